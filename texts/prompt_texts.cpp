#include "texts/prompt_texts.h"

#include <cstddef>
#include <string>

#include "platform/files/files.h"
#include "records/session.h"
#include "util/byte_image.h"
#include "util/text.h"

bool ColourPromptTexts = true;

namespace {

constexpr char kNul = '\x00';
constexpr char kKeyMark = '\xFF';

// RemoteAccess's index quirk: a stored value S stands for the offset S - S / 256.
std::uint32_t DecodeStart(std::uint16_t stored) {
    return static_cast<std::uint32_t>(stored - (stored >> 8));
}

bool ReadExactly(platform::DosFile& file, void* buf, std::size_t n) {
    std::size_t got = 0;
    return platform::ReadBlock(file, buf, n, &got) == platform::kDosOk && got == n;
}

bool ReadWord(platform::DosFile& file, std::uint16_t* word) {
    std::uint8_t bytes[2];
    if (!ReadExactly(file, bytes, sizeof bytes)) return false;
    *word = LoadU16(bytes);
    return true;
}

struct RawEntry {
    std::uint8_t colour = 0;
    std::string text;
};

// Reads entry `number` (1..count) of the open language file. False for any
// failed seek or read, and for an index that cannot be right: an entry that
// starts inside the index or ends before it begins. Reads never pass the end
// of the file, so a damaged index costs at most one short read.
bool ReadEntry(platform::DosFile& file, std::uint16_t number, std::uint16_t count,
               RawEntry* entry) {
    std::uint16_t stored = 0;
    if (platform::SeekFile(file, 2u * number) != platform::kDosOk) return false;
    if (!ReadWord(file, &stored)) return false;
    std::uint32_t start = DecodeStart(stored);

    // The next word is read for the last text too, though the end of the file
    // then takes its place: a file too short to hold it has no usable text.
    if (!ReadWord(file, &stored)) return false;
    std::uint32_t end = DecodeStart(stored);
    if (number == count && platform::FileSize(file, &end) != platform::kDosOk) return false;

    std::uint32_t firstText = 2u * count + 2u;
    if (start < firstText || end <= start) return false;

    // The length is a counted string's length byte, so a longer entry wraps
    // modulo 256 instead of being read whole.
    std::size_t length = static_cast<std::uint8_t>(end - start - 1);
    if (platform::SeekFile(file, start) != platform::kDosOk) return false;
    if (!ReadExactly(file, &entry->colour, 1)) return false;
    entry->text.assign(length, '\0');
    if (length > 0 && !ReadExactly(file, entry->text.data(), length)) return false;
    return true;
}

std::string ColourCode(std::uint8_t colour) {
    return "`A" + IntToText(colour) + ":";
}

}  // namespace

namespace {

// The text with its colour code, or (withColour false) as it would be shown by a
// place that has no colours: the same text without the code.
std::string LookUp(std::uint16_t number, bool withColour) {
    std::string text;
    bool colourOfItsOwn = false;
    std::uint16_t count = session.languageTextCount;
    if (number > 0 && number <= count) {
        RawEntry entry;
        if (!ReadEntry(session.languageFile, number, count, &entry)) return {};
        text = std::move(entry.text);

        // A 0xFF anywhere marks a text that begins with answer keys: the colour
        // code then goes after the keys, which callers read by position.
        bool keyPrefixed = text.find(kKeyMark) != std::string::npos;
        while (!text.empty() && (text.back() == kNul || text.back() == kKeyMark)) {
            text.pop_back();
        }
        colourOfItsOwn = ColourPromptTexts && entry.colour != 0;
        if (colourOfItsOwn && withColour) {
            std::string code = ColourCode(entry.colour);
            std::size_t space = keyPrefixed ? text.find(' ') : std::string::npos;
            if (space == std::string::npos) {
                text.insert(0, code);
            } else {
                text.insert(space + 1, code);
            }
        }
    }
    // An entry that holds only its colour is a text of its own, not a missing one.
    if (text.empty() && !colourOfItsOwn) text = DefaultPromptText(number);
    return CutTo(text, kMaxText);
}

}  // namespace

std::string PromptText(std::uint16_t number) {
    return LookUp(number, true);
}

std::string PlainPromptText(std::uint16_t number) {
    return LookUp(number, false);
}
