#include "door/language.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "door/bbs_log.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "records/session.h"

void (*languageWait)(unsigned ms) = platform::DelayMs;

namespace {

using platform::Access;
using platform::DosFile;
using platform::kDosOk;
using platform::Share;

constexpr const char* kLineEnd = "\r\n";  // a console line ends as under DOS
constexpr const char* kFallbackFile = "ENGLISH.RAL";
constexpr const char* kNoRalWarning =
    "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
constexpr unsigned kFallbackPauseMs = 1000;

void Say(const std::string& line) {
    std::cout << line << kLineEnd << std::flush;
}

// An empty name would leave the choice of file to the resolver; it names none.
bool OpenRal(DosFile& file, const std::string& name) {
    if (name.empty()) return false;
    return platform::OpenFile(file, name, Access::Read, Share::DenyWrite) == kDosOk;
}

// Keeps the opened .RAL file for the run. A file too short to hold its count
// (or unreadable) has no texts and is closed again.
void KeepLanguageFile(DosFile& file) {
    std::uint8_t word[2];
    std::size_t got = 0;
    if (platform::ReadBlock(file, word, sizeof word, &got) != kDosOk || got != sizeof word) {
        platform::CloseFile(file);
        session.languageTextCount = 0;
        return;
    }
    session.languageFile = file;
    session.languageTextCount = LoadU16(word);
}

void UseDefaultEntry() {
    session.languageEntry = LanguageRecord{};
    Set(session.languageEntry, languagera::name, "Default");
    Set(session.languageEntry, languagera::ralFile, kFallbackFile);
}

}  // namespace

bool FindLanguageEntry(unsigned n) {
    if (n == 0) return false;
    DosFile file;
    if (platform::OpenFile(file, session.startDirSlash + "Language.Ra", Access::Read,
                           Share::DenyWrite) != kDosOk &&
        platform::OpenFile(file, session.systemDir + "Language.Ra", Access::Read,
                           Share::DenyWrite) != kDosOk) {
        return false;
    }
    // Only whole records count; half a record at the end is none.
    std::uint32_t size = 0;
    bool have = platform::FileSize(file, &size) == kDosOk && size / LanguageRecord::kSize >= n;
    LanguageRecord record;
    std::size_t got = 0;
    if (have) {
        have =
            platform::SeekFile(file, static_cast<std::uint32_t>((n - 1) * LanguageRecord::kSize)) ==
                kDosOk &&
            platform::ReadBlock(file, record.bytes.data(), LanguageRecord::kSize, &got) == kDosOk &&
            got == LanguageRecord::kSize;
    }
    platform::CloseFile(file);
    if (!have) return false;

    session.languageEntry = record;
    DosFile ral;
    if (!OpenRal(ral, Get(session.languageEntry, languagera::ralFile))) return false;
    platform::CloseFile(ral);
    return true;
}

void LoadLanguage() {
    if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
    session.languageTextCount = 0;

    if (Get(session.exitInfo, exitinfo::userLanguage) == 0)
        Set(session.exitInfo, exitinfo::userLanguage, 1);

    bool found = FindLanguageEntry(Get(session.exitInfo, exitinfo::userLanguage));
    if (!found) {
        Say("Unable to use requested .RAL file. Trying language 1.");
        languageWait(kFallbackPauseMs);
        found = FindLanguageEntry(1);
    }

    DosFile file;
    if (found) {
        // Opened once more for good; a file gone since the test open gives no texts.
        if (!OpenRal(file, Get(session.languageEntry, languagera::ralFile))) return;
        KeepLanguageFile(file);
        return;
    }

    Say(std::string("Unable to use language 1. Trying ") + kFallbackFile);
    Set(session.exitInfo, exitinfo::userLanguage, 0);
    UseDefaultEntry();
    if (OpenRal(file, kFallbackFile) || OpenRal(file, session.programDir + kFallbackFile) ||
        OpenRal(file, session.systemDir + kFallbackFile)) {
        KeepLanguageFile(file);
        return;
    }

    Say(kNoRalWarning);
    languageWait(kFallbackPauseMs);
    LogLine(kNoRalWarning);
}

void CloseLanguage() {
    // Closed whenever it is open, also when its count was 0.
    if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
    session.languageTextCount = 0;
}
