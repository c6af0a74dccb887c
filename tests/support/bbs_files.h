// RemoteAccess files built byte by byte for tests, scratch directories to hold
// them, and a few session helpers around them.
//
// Records are the door's own byte images (door/*_records.h): build one with a
// Make*/Sample* function, change any field with Set(img, exitinfo::timeLimit, 5)
// and the like, then write it with a Write*File function. Writers take a Linux
// path; they overwrite the file whole and fail the current test on an I/O error.
//
//   bbsfiles::ScratchDir dir;
//   ExitInfoImage info = bbsfiles::SampleExitInfo();
//   Set(info, exitinfo::timeLimit, 0);
//   bbsfiles::WriteExitInfoFile(dir.File("EXITINFO.BBS"), info);
//   bbsfiles::WriteLimitsFile(dir.File("LIMITS.RA"), {bbsfiles::MakeLimits(10, 30)});
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/node_records.h"

namespace bbsfiles {

using Bytes = std::vector<std::uint8_t>;

// ---- Scratch directories -------------------------------------------------

// A new empty directory under the test temp directory; its path ends in '/'.
std::string MakeScratchDir(std::string_view tag = "bbs");
// Removes a directory and everything below it; a missing one is no error.
void RemoveScratchDir(const std::string& path);

// A scratch directory that removes itself when it goes out of scope.
struct ScratchDir {
    explicit ScratchDir(std::string_view tag = "bbs");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(std::string_view name) const { return path + std::string(name); }
    // Creates a subdirectory (and its parents) and gives its path, ending in '/'.
    std::string Subdir(std::string_view name) const;

    std::string path;  // absolute, ends in '/'
};

// ---- Raw files -------------------------------------------------------------

void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileBytes(const std::string& path, const void* data, std::size_t n);
void WriteTextFile(const std::string& path, std::string_view text);
// A shell script: "#!/bin/sh" and a line break, then `body`, in a file of that mode.
void WriteScriptFile(const std::string& path, std::string_view body, mode_t mode = 0755);
// The whole file; empty when it is missing.
Bytes ReadFileBytes(const std::string& path);
std::string ReadTextFile(const std::string& path);
bool FileExistsAt(const std::string& path);
void RemoveFile(const std::string& path);

// Bytes from a fixed seed, so a failing case can be rerun.
Bytes RandomBytes(std::size_t n, std::uint32_t seed);
void FillRandom(std::uint8_t* p, std::size_t n, std::uint32_t seed);

template <class Img>
Bytes ImageBytes(const Img& img) {
    return Bytes(img.bytes.begin(), img.bytes.end());
}
// An image from a file's bytes: a shorter input leaves the rest zero, a longer one is cut.
template <class Img>
Img ImageFromBytes(const Bytes& bytes) {
    Img img;
    for (std::size_t i = 0; i < Img::kSize && i < bytes.size(); ++i) img.bytes[i] = bytes[i];
    return img;
}
// The image as a file of `length` bytes: cut short, or padded with `pad` past the record.
template <class Img>
Bytes ImageBytes(const Img& img, std::size_t length, std::uint8_t pad = 0) {
    Bytes out(length, pad);
    for (std::size_t i = 0; i < length && i < Img::kSize; ++i) out[i] = img.bytes[i];
    return out;
}
template <class Img>
void WriteImageFile(const std::string& path, const Img& img) {
    WriteFileBytes(path, img.bytes.data(), img.bytes.size());
}
template <class Img>
void WriteImageFile(const std::string& path, const Img& img, std::size_t length) {
    WriteFileBytes(path, ImageBytes(img, length));
}
// Records one after the other, as UserOn.BBS, LIMITS.RA and LANGUAGE.RA hold them.
template <class Img>
Bytes RecordBytes(const std::vector<Img>& records) {
    Bytes out;
    out.reserve(records.size() * Img::kSize);
    for (const Img& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// ---- EXITINFO.BBS ----------------------------------------------------------

// A byte range of a record: [offset, offset + size).
struct ByteRange {
    std::size_t offset;
    std::size_t size;
};
// Every range of EXITINFO.BBS the door does not interpret (they go back untouched).
const std::vector<ByteRange>& ExitInfoUninterpretedRanges();
// Fills each uninterpreted range with seeded random bytes.
void FillUninterpreted(ExitInfoImage& img, std::uint32_t seed);

// A local caller, "Jan Jansen" of Utrecht: security 100, 60 minutes left, 10 used
// today, language 1, ANSI terminal, date format 1, paging wish off.
ExitInfoImage SampleExitInfo();
void WriteExitInfoFile(const std::string& path, const ExitInfoImage& img);
// The file as an image: a short one leaves the rest zero, a missing one is all zero.
ExitInfoImage ReadExitInfoFile(const std::string& path);

// ---- DORINFO1.DEF ----------------------------------------------------------

// The thirteen lines RemoteAccess writes, with `comLine` ("COM1", "COM0") as line 4.
std::vector<std::string> SampleDorInfoLines(std::string_view comLine = "COM1");
// Lines ended by CR LF.
void WriteDorInfoFile(const std::string& path, const std::vector<std::string>& lines);

// ---- DOOR.SYS and DOOR32.SYS ------------------------------------------------

// Each line followed by `eol`, as drop files of the other BBSes are written.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view eol = "\r\n");
// The first 21 lines of a GAP DOOR.SYS as Synchronet writes them for a caller
// on COM1: the link, Piet Pietersen, his 30 minutes and his screen.
std::vector<std::string> DoorSysHead();

// ---- CONFIG.RA and MODEM.RA ------------------------------------------------

inline constexpr std::uint16_t kConfigVersion = 0x0202;  // a RemoteAccess 2.02 CONFIG.RA

// A single-line system in `systemPath` (a DOS or Linux directory, kept as given):
// version 2.02, log `systemPath`RA.LOG in dated style, paging hours 08:00 to 22:00
// every day, status line black on light grey.
ConfigRaImage SampleConfigRa(std::string_view systemPath);
// Day 0 is Sunday.
void SetPagingHours(ConfigRaImage& img, int day, std::string_view start, std::string_view end);
void SetPagingHoursAllDays(ConfigRaImage& img, std::string_view start, std::string_view end);
void SetNodeFilesPath(ConfigRaImage& img, std::string_view path);
void SetSysopKeyCommand(ConfigRaImage& img, int n, std::string_view command);  // n from 1 to 10
void WriteConfigRaFile(const std::string& path, const ConfigRaImage& img);

ModemRaImage SampleModemRa();  // break switch off, no error-correction suffix
void SetErrorFreeSuffix(ModemRaImage& img, std::string_view suffix);
void WriteModemRaFile(const std::string& path, const ModemRaImage& img);

// ---- LIMITS.RA -------------------------------------------------------------

// The speeds LIMITS.RA has a download limit for, with the offset of each; speed 0
// is a local call. Any other speed uses kLimitsOtherSpeedOffset.
struct SpeedOffset {
    std::uint16_t speed;
    std::size_t offset;
};
const std::vector<SpeedOffset>& LimitsSpeedOffsets();
inline constexpr std::size_t kLimitsOtherSpeedOffset = 48;

// A record with the level and minutes set and every download limit 0.
LimitsRecord MakeLimits(std::uint16_t level, std::uint16_t minutesPerDay);
// The limit for a listed speed; an unlisted speed sets the "any other speed" slot.
void SetDownloadLimit(LimitsRecord& rec, std::uint16_t speed, std::uint16_t kilobytes);
// Every speed's slot (and the other-speed slot) set to a value unique to it:
// base + the slot's offset, so a test can tell which slot was taken.
void SetDistinctDownloadLimits(LimitsRecord& rec, std::uint16_t base);
void WriteLimitsFile(const std::string& path, const std::vector<LimitsRecord>& records);

// ---- LANGUAGE.RA and .RAL --------------------------------------------------

LanguageRecord MakeLanguage(std::string_view name, std::string_view ralFile,
                            std::string_view textPath = "");
void WriteLanguageRaFile(const std::string& path, const std::vector<LanguageRecord>& records);

// One text of a .RAL file: its colour byte (0 = none) and characters; RemoteAccess
// ends each stored entry with a 00h byte, which `terminator` adds.
struct RalText {
    std::string text;
    std::uint8_t colour = 0;
    bool terminator = true;
};
// The stored form of a text start: S with S - S / 256 == offset.
std::uint16_t EncodeRalStart(std::uint32_t offset);
// The count word, the index of stored starts, then the entries (text 1 first).
Bytes BuildRal(const std::vector<RalText>& texts);
Bytes BuildRal(const std::vector<std::string>& texts);
void WriteRalFile(const std::string& path, const std::vector<RalText>& texts);
void WriteRalFile(const std::string& path, const std::vector<std::string>& texts);

// ---- UserOn.BBS ------------------------------------------------------------

UserOnRecord MakeUserOn(std::string_view name, std::uint8_t line, std::string_view alias = "",
                        std::string_view city = "");
void WriteUserOnFile(const std::string& path, const std::vector<UserOnRecord>& records);
// Record `index` of a UserOn.BBS file as it is now on disk (zero when missing).
UserOnRecord ReadUserOnRecord(const std::string& path, std::size_t index);

// ---- Session helpers -------------------------------------------------------

// Puts the session record back to its program-start state, with the CONFIG.RA
// defaults start-up gives the image (log programDir + "TAVO.LOG", status line
// background 7, chat marker foreground 7), bbsKind RemoteAccess and the given
// directories (each ending in '/', or empty). Closes a language file left open
// and forgets the UserOn.BBS lookup.
void ResetSession(const std::string& startDir = "", const std::string& systemDir = "",
                  const std::string& programDir = "");

// The session record exactly as at program start (for a fixture's TearDown),
// with any language file closed and the UserOn.BBS lookup forgotten.
void ClearSession();

// Holds std::cout's output while it lives (its rdbuf is swapped).
struct CoutCapture {
    CoutCapture();
    ~CoutCapture();
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string Text() const { return buffer.str(); }

    std::ostringstream buffer;
    std::streambuf* saved;
};

// Fixes the clock DateNow and TimeNow read while it lives.
struct FixedClock {
    explicit FixedClock(platform::DateTime when);
    FixedClock(int year, int month, int day, int hour, int minute, int second = 0);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    void SetTime(platform::DateTime when);

    platform::DateTime (*saved)();
};

// The result of running code in a forked child (for code that ends the program).
struct ChildRun {
    bool exited = false;  // ended by exit, not by a signal
    int exitCode = -1;
    bool returned = false;  // the body came back instead of ending the program
    std::string output;     // what it wrote on standard output (std::cout and fd 1)
};
// Runs `body` in a child process with its standard output caught; a body that
// returns ends the child with its own code, shown as `returned`.
ChildRun RunInChild(const std::function<void()>& body);

}  // namespace bbsfiles
