#include "texts/text_files.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>

#include "console/console_device.h"
#include "console/console_hooks.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/local_screen.h"
#include "console/screen_output.h"
#include "platform/files/files.h"
#include "records/session.h"
#include "texts/control_codes.h"
#include "texts/prompt_texts.h"
#include "util/text.h"

bool displayRunning = false;
std::uint8_t runningDisplayPaging = 0;

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::uint16_t kPagingPromptText = 68;
constexpr std::size_t kPromptMax = 80;
constexpr std::uint8_t kResultShown = 0;
constexpr std::uint8_t kResultNoFile = 1;
constexpr std::uint8_t kResultStopAnswer = 2;
// The transmitter-empty and carrier bits of the FOSSIL status.
constexpr std::uint16_t kSentMask = kStatusTransmitterEmpty | kStatusCarrier;

bool TryOpen(platform::DosFile& f, const std::string& path) {
    return platform::OpenFile(f, path, platform::Access::Read, platform::Share::DenyWrite) ==
           platform::kDosOk;
}

// One place: the best format the caller's terminal takes first, plain text last.
bool OpenInPlace(platform::DosFile& f, const std::string& base) {
    if (Get(session.exitInfo, exitinfo::ripGraphics) && TryOpen(f, base + ".RIP")) return true;
    if (session.avatarEnabled && TryOpen(f, base + ".AVT")) return true;
    if (session.ansiEnabled && TryOpen(f, base + ".ANS")) return true;
    return TryOpen(f, base + ".ASC");
}

bool FindTextFile(platform::DosFile& f, std::string_view name) {
    std::string bare(name);
    if (bare.find_first_of("\\/.") != std::string::npos) return TryOpen(f, bare);
    const std::string places[] = {
        WithBackslash(Get(session.languageEntry, languagera::textPath)),
        session.programDir,
        std::string(),
        WithBackslash(Get(session.configRa, configra::textFilesPath)),
    };
    for (const std::string& place : places)
        if (OpenInPlace(f, place + bare)) return true;
    return TryOpen(f, bare);
}

// The paging prompt: its first three characters answer (continue, stop,
// non-stop), the rest is shown. Missing answer keys read as NUL, which no
// typed key equals.
struct PagingPrompt {
    std::string text;
    char keys[3] = {0, 0, 0};
};

PagingPrompt FetchPagingPrompt() {
    PagingPrompt prompt;
    prompt.text = CutTo(PromptText(kPagingPromptText), kPromptMax);
    for (std::size_t i = 0; i < 3 && i < prompt.text.size(); ++i)
        prompt.keys[i] = UpCaseChar(prompt.text[i]);
    return prompt;
}

void Write(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    std::cout.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    std::cout.flush();
}
void Write(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

enum class Answer { Continue, Stop, NonStop };

// Asks at the end of a screenful; the caller's keys other than the three
// answers (Enter being the first) are passed over.
Answer AskToContinue(const PagingPrompt& prompt) {
    std::uint8_t attr = LocalTextAttr();
    bool backquotes = BackquoteCodes;
    BackquoteCodes = true;
    Write("`A3:");
    if (prompt.text.size() > 4) Write(std::string_view(prompt.text).substr(4));

    Answer answer;
    for (;;) {
        char key = static_cast<char>(GetKey());
        if (key == 0) {  // an extended key reads as nothing
            GetKey();
            continue;
        }
        key = UpCaseChar(key);
        if (key == '\r') key = prompt.keys[0];
        if (key == 0) continue;
        if (key == prompt.keys[0]) {
            answer = Answer::Continue;
            break;
        }
        if (key == prompt.keys[1]) {
            answer = Answer::Stop;
            break;
        }
        if (key == prompt.keys[2]) {
            answer = Answer::NonStop;
            break;
        }
    }

    Write("`A" + IntToText(attr) + ":");
    BackquoteCodes = backquotes;
    std::string erase;
    for (std::size_t i = 4; i < prompt.text.size(); ++i) erase += "\b \b";
    Write(erase);
    return answer;
}

// Lines and columns as the caller's screen counts them: a byte at column 80
// starts a new line, a form feed starts a new page. Both are bytes, so a screen
// length above 255 is never reached and such a caller is not paged.
struct PageCounter {
    std::uint8_t line = 1;
    std::uint8_t column = 1;

    void Count(std::uint8_t b) {
        if (column == 80) {
            ++line;
            column = 0;
            return;
        }
        switch (b) {
            case 7:
                break;
            case 8:
                if (column > 1) --column;
                break;
            case 10:
                ++line;
                break;
            case 12:
                line = 0;
                column = 0;
                break;
            case 13:
                column = 1;
                break;
            default:
                ++column;
                break;
        }
    }
};

// The file is shown a block at a time but read many blocks at a time: a system
// call per block would cost more than showing it. The file cannot change
// meanwhile (it is open deny-write), and a read error still ends the display at
// the block it falls in.
constexpr std::size_t kReadAheadSize = 64 * kBlockSize;

struct Display {
    platform::DosFile file;
    std::array<std::uint8_t, kBlockSize> buffer{};
    std::size_t start = 0;  // first byte not yet written
    std::size_t end = 0;
    bool atEnd = false;
    std::array<std::uint8_t, kReadAheadSize> ahead{};
    std::size_t aheadStart = 0;
    std::size_t aheadEnd = 0;
    bool fileDone = false;
    bool readFailed = false;

    bool Empty() const { return start == end; }
    void ReadAhead() {
        std::size_t rest = aheadEnd - aheadStart;
        std::memmove(ahead.data(), ahead.data() + aheadStart, rest);
        aheadStart = 0;
        aheadEnd = rest;
        std::size_t got = 0;
        int error = platform::ReadBlock(file, ahead.data() + rest, ahead.size() - rest, &got);
        aheadEnd += got;
        if (error != platform::kDosOk) readFailed = true;
        if (error != platform::kDosOk || got < ahead.size() - rest) fileDone = true;
    }
    void Refill() {
        if (aheadEnd - aheadStart < kBlockSize && !fileDone) ReadAhead();
        std::size_t got = aheadEnd - aheadStart < kBlockSize ? aheadEnd - aheadStart : kBlockSize;
        if (readFailed && got < kBlockSize) {
            platform::CloseFile(file);
            ConsoleRunTimeError(100, TAVO_CODE_LOCATION);
        }
        std::memcpy(buffer.data(), ahead.data() + aheadStart, got);
        aheadStart += got;
        start = 0;
        end = got;
        if (got < buffer.size()) atEnd = true;
    }
};

void FinishDisplay(bool nested) {
    if (nested) return;
    SetStopKeys("");
    FlushKeys();
    displayRunning = false;
}

}  // namespace

std::uint8_t ShowTextFile(std::string_view name, std::string_view stopKeysArg,
                          std::uint8_t paging) {
    bool nested = displayRunning;
    displayRunning = true;
    runningDisplayPaging = paging;

    Display d;
    if (name.empty() || !FindTextFile(d.file, name)) {
        displayRunning = nested;
        return kResultNoFile;
    }

    PagingPrompt prompt = FetchPagingPrompt();
    if (!nested) SetStopKeys(stopKeysArg);
    bool stopKeysGiven = !stopKeysArg.empty();
    // A screen of 0 or 1 lines leaves no room to page in: the text runs straight through.
    int screenLength = Get(session.exitInfo, exitinfo::userScreenLength);
    bool paged = paging != 0 && screenLength > 1;
    PageCounter counter;

    for (;;) {
        if (d.atEnd && d.Empty()) break;
        if (stopKeysGiven && StopKeyPending()) break;
        if (d.Empty()) d.Refill();
        if (!paged) {
            Write(&d.buffer[d.start], d.end - d.start);
            d.start = d.end;
            continue;
        }
        std::size_t from = d.start;
        while (d.start < d.end && counter.line < screenLength) counter.Count(d.buffer[d.start++]);
        Write(&d.buffer[from], d.start - from);
        if (counter.line == screenLength) {
            Answer answer = AskToContinue(prompt);
            if (answer == Answer::Continue) counter.line = 1;
            if (answer == Answer::NonStop) paged = false;
            if (answer == Answer::Stop) {
                platform::CloseFile(d.file);
                FinishDisplay(nested);
                return kResultStopAnswer;
            }
        }
    }

    platform::CloseFile(d.file);
    std::uint8_t result = kResultShown;
    if (stopKeysGiven && !nested && StopKeyPending())
        result = static_cast<std::uint8_t>(TakeStopKey());
    if (!nested) {
        // Until the caller has all of it (or is gone); a stop key may still cut it short.
        while ((FossilStatus() & kSentMask) == kStatusCarrier) {
            if (stopKeysGiven && StopKeyPending()) break;
            MultitaskerPause();
        }
        // A key that already stopped the display stays its result.
        if (result == kResultShown && StopKeyPending())
            result = static_cast<std::uint8_t>(TakeStopKey());
    }
    FinishDisplay(nested);
    return result;
}
