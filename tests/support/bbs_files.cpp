/*
 * Builds the files a bulletin board leaves for a door, reads results back, and sets up the global
 * state the code under test works on. Sample images and records are filled in memory, changed by a
 * test where needed, and then written as raw bytes into a scratch directory. Text files go through
 * JoinLines, and much of the rest ends in WriteFileBytes, which reports a failed write to the
 * running test. The later helpers replace process-wide things for a while: the session, std::cout,
 * the clock source, and the whole process for code that may exit.
 */
#include "support/bbs_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include "door/drop_files.h"
#include "records/session.h"
#include "texts/dates.h"

namespace bbsfiles {

namespace fs = std::filesystem;

// ---- Scratch directories -------------------------------------------------

std::string MakeScratchDir(std::string_view tag) {
    // Seeded once per process and then carried on, so successive calls get different names.
    static std::mt19937 names(std::random_device{}());
    fs::path base = fs::path(::testing::TempDir());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = base / (std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                               std::to_string(names() % 1000000000u));
        std::error_code ec;
        // create_directory returns false when the name is already taken, and the loop then tries
        // another number, so a directory is never shared with an earlier run. The slash at the end
        // lets callers append a file name directly.
        if (fs::create_directory(dir, ec)) return fs::absolute(dir).string() + "/";
    }
    ADD_FAILURE() << "cannot make a scratch directory under " << base;
    return base.string() + "/";
}

// Errors are dropped because this also runs from a destructor, where a throw would end the
// program, and because a directory that is already gone is no problem.
void RemoveScratchDir(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

ScratchDir::ScratchDir(std::string_view tag) : path(MakeScratchDir(tag)) {}
ScratchDir::~ScratchDir() {
    RemoveScratchDir(path);
}

// The name may hold several levels, and a directory that already exists is fine. The result ends
// in exactly one added slash if the name had none, so it can be used like the scratch path itself.
std::string ScratchDir::Subdir(std::string_view name) const {
    std::string dir = path + std::string(name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) ADD_FAILURE() << "cannot make " << dir << ": " << ec.message();
    if (dir.back() != '/') dir += '/';
    return dir;
}

// ---- Raw files -------------------------------------------------------------

void WriteFileBytes(const std::string& path, const void* data, std::size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    // Closing before the check matters: buffered bytes may reach the disk only now, and a failure
    // there sets the stream's state like a failed open or write does. The test is marked as failed
    // but runs on.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    WriteFileBytes(path, bytes.data(), bytes.size());
}

// Bytes are written as given; line ends are up to the caller.
void WriteTextFile(const std::string& path, std::string_view text) {
    WriteFileBytes(path, text.data(), text.size());
}

void WriteScriptFile(const std::string& path, std::string_view body, mode_t mode) {
    WriteTextFile(path, "#!/bin/sh\n" + std::string(body));
    // chmod sets the mode exactly, whatever the umask is, and comes after the writing so that a
    // mode without write permission can be asked for too.
    if (::chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "cannot chmod " << path;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one both give no bytes; FileExistsAt tells them apart.
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string& path) {
    Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool FileExistsAt(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself and not at its target, so a symbolic link that points nowhere still
    // counts as present.
    return fs::exists(fs::symlink_status(path, ec));
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The C++ standard fixes the output of mt19937, so one seed gives the same bytes on each run and
// platform, and a failing test can be repeated. The low byte of each number is used.
void FillRandom(std::uint8_t* p, std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(gen());
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    FillRandom(out.data(), n, seed);
    return out;
}

// ---- EXITINFO.BBS ----------------------------------------------------------

const std::vector<ByteRange>& ExitInfoUninterpretedRanges() {
    // Each pair is a zero-based offset and a size: {42, 199} covers bytes 42 to 240. The ranges
    // rise and do not overlap, and the last one ends at byte 2362, so the image must be at least
    // 2363 bytes long.
    static const std::vector<ByteRange> ranges = {
        {42, 199}, {303, 51},   {624, 4},    {685, 4},   {717, 4},   {725, 1},   {728, 400},
        {1155, 1}, {1201, 1},   {1203, 4},   {1209, 48}, {1265, 28}, {1295, 4},  {1301, 2},
        {1313, 4}, {1318, 653}, {1974, 123}, {2179, 84}, {2264, 12}, {2277, 86},
    };
    return ranges;
}

// The seed goes up by one per range, so with seed 10 the first range uses 10 and the second 11. A
// test can make the same image twice, and equal-sized ranges do not hold equal bytes by design.
void FillUninterpreted(ExitInfoImage& img, std::uint32_t seed) {
    for (const ByteRange& r : ExitInfoUninterpretedRanges()) {
        FillRandom(&img.bytes[r.offset], r.size, seed++);
    }
}

ExitInfoImage SampleExitInfo() {
    // Returned by value, so a test can alter its copy without touching another test's sample.
    // Dates are month-day-year, as 07-14-70 shows.
    ExitInfoImage img;
    Set(img, exitinfo::baudRate, 0);
    Set(img, exitinfo::systemTotalCalls, 1234);
    Set(img, exitinfo::lastCaller, "Piet Pietersen");
    Set(img, exitinfo::userName, "Jan Jansen");
    Set(img, exitinfo::userLocation, "Utrecht");
    Set(img, exitinfo::userHandle, "JJ");
    Set(img, exitinfo::userDataPhone, "030-1234567");
    Set(img, exitinfo::userVoicePhone, "030-7654321");
    Set(img, exitinfo::userLastTime, "20:15");
    Set(img, exitinfo::userLastDate, "12-20-94");
    Set(img, exitinfo::userAttribute, 0x08);
    Set(img, exitinfo::userSecurity, 100);
    Set(img, exitinfo::userCalls, 42);
    Set(img, exitinfo::userElapsed, 10);
    Set(img, exitinfo::userScreenLength, 24);
    Set(img, exitinfo::userFirstDate, "01-05-93");
    Set(img, exitinfo::userBirthDate, "07-14-70");
    Set(img, exitinfo::userSubDate, "01-01-99");
    Set(img, exitinfo::userLanguage, 1);
    Set(img, exitinfo::userDateFormat, 1);
    Set(img, exitinfo::eventStartTime, "04:00");
    Set(img, exitinfo::timeLimit, 60);
    Set(img, exitinfo::userRecordNumber, 7);
    Set(img, exitinfo::downloadLimit, 500);
    Set(img, exitinfo::timeOfCreation, "21:30");
    return img;
}

void WriteExitInfoFile(const std::string& path, const ExitInfoImage& img) {
    WriteImageFile(path, img);
}

ExitInfoImage ReadExitInfoFile(const std::string& path) {
    // A file that cannot be opened arrives here as zero bytes, so no separate error is reported.
    return ImageFromBytes<ExitInfoImage>(ReadFileBytes(path));
}

// ---- DORINFO1.DEF ----------------------------------------------------------

std::vector<std::string> SampleDorInfoLines(std::string_view comLine) {
    // The order is the format: readers of this file go by line number, not by label. First and
    // last name have a line each. As a vector, one line can be changed by index before
    // WriteDorInfoFile adds the line ends.
    return {"Fortuin BBS",
            "SYSOP",
            "DE",
            std::string(comLine),
            "2400 BAUD,N,8,1",
            " 0",
            "JAN",
            "JANSEN",
            "Utrecht",
            "1",
            "100",
            "60",
            "-1"};
}

// Each line ends in CR LF, the last one too, as DOS programs write it.
void WriteDorInfoFile(const std::string& path, const std::vector<std::string>& lines) {
    WriteTextFile(path, JoinLines(lines, "\r\n"));
}

// ---- DOOR.SYS and DOOR32.SYS ------------------------------------------------

std::string JoinLines(const std::vector<std::string>& lines, std::string_view eol) {
    std::string text;
    // The line end follows each line and does not just stand between them; an empty list gives an
    // empty text.
    for (const std::string& line : lines) text += line + std::string(eol);
    return text;
}

std::vector<std::string> DoorSysHead() {
    return {"COM1:",
            "38400",
            "8",
            "1",
            "38400",
            "Y",
            "Y",
            "Y",
            "Y",
            "Piet Pietersen",
            "Amsterdam",
            "020 555-1212",
            "020 555-1213",
            "SECRET",
            "50",
            "12",
            "01-01-26",
            "1800",
            "30",
            "GR",
            "24"};
}

// ---- CONFIG.RA and MODEM.RA ------------------------------------------------

ConfigRaImage SampleConfigRa(std::string_view systemPath) {
    ConfigRaImage img;
    Set(img, configra::version, kConfigVersion);
    Set(img, configra::systemPath, systemPath);
    // The log name is put straight behind the path, so systemPath needs its closing slash.
    Set(img, configra::logFileName, std::string(systemPath) + "RA.LOG");
    // Gives the usual bar colours: 0 on 7 makes attribute 0x70.
    Set(img, configra::statusForeground, 0);
    Set(img, configra::statusBackground, 7);
    Set(img, configra::chatForeground, 7);
    Set(img, configra::chatBackground, 4);
    Set(img, configra::multiLine, 0);
    Set(img, configra::logStyle, 0);
    SetPagingHoursAllDays(img, "08:00", "22:00");
    return img;
}

void SetPagingHours(ConfigRaImage& img, int day, std::string_view start, std::string_view end) {
    // The seven entries lie six bytes apart, one more than the five characters of a time such as
    // 08:00. Day 2 therefore starts 12 bytes into each table. The day is not checked here and must
    // be 0 to 6.
    SetTextAt(img, configra::pagingStartOffset + 6 * static_cast<std::size_t>(day), 5, start);
    SetTextAt(img, configra::pagingEndOffset + 6 * static_cast<std::size_t>(day), 5, end);
}

void SetPagingHoursAllDays(ConfigRaImage& img, std::string_view start, std::string_view end) {
    for (int day = 0; day < 7; ++day) SetPagingHours(img, day, start, end);
}

void SetNodeFilesPath(ConfigRaImage& img, std::string_view path) {
    SetTextAt(img, configra::nodeFilesPathOffset, 255, path);
}

void SetSysopKeyCommand(ConfigRaImage& img, int n, std::string_view command) {
    // Keys count from 1, so key 1 is at the start of the table and key 3 is 122 bytes in. A key of
    // 0 would land 61 bytes before the table. Commands hold at most 60 characters.
    SetTextAt(img, configra::sysopKeysOffset + 61 * static_cast<std::size_t>(n - 1), 60, command);
}

void WriteConfigRaFile(const std::string& path, const ConfigRaImage& img) {
    WriteImageFile(path, img);
}

ModemRaImage SampleModemRa() {
    return ModemRaImage{};
}

void SetErrorFreeSuffix(ModemRaImage& img, std::string_view suffix) {
    SetTextAt(img, modemra::errorFreeSuffixOffset, 255, suffix);
}

void WriteModemRaFile(const std::string& path, const ModemRaImage& img) {
    WriteImageFile(path, img);
}

// ---- LIMITS.RA -------------------------------------------------------------

const std::vector<SpeedOffset>& LimitsSpeedOffsets() {
    // Maps a line speed to the offset of its two-byte limit in the record. The offsets do not
    // follow the speeds: 38400 is at 24 but 21600 at 38, so a place cannot be computed and has to
    // be looked up.
    static const std::vector<SpeedOffset> table = {
        {0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},  {7200, 12},  {9600, 14},
        {12000, 16}, {14400, 18}, {16800, 20}, {19200, 22}, {38400, 24}, {21600, 38}, {24000, 40},
        {26400, 42}, {28800, 44}, {57600, 46}, {31200, 63}, {33600, 65},
    };
    return table;
}

LimitsRecord MakeLimits(std::uint16_t level, std::uint16_t minutesPerDay) {
    LimitsRecord rec;
    Set(rec, limitsra::security, level);
    Set(rec, limitsra::minutesPerDay, minutesPerDay);
    return rec;
}

void SetDownloadLimit(LimitsRecord& rec, std::uint16_t speed, std::uint16_t kilobytes) {
    // Starts at the slot for other speeds, and a match in the table replaces it. 9600 goes to
    // offset 14; a speed that is not listed, such as 12345, keeps the starting slot.
    std::size_t offset = kLimitsOtherSpeedOffset;
    for (const SpeedOffset& s : LimitsSpeedOffsets()) {
        if (s.speed == speed) offset = s.offset;
    }
    StoreU16(&rec.bytes[offset], kilobytes);
}

// Makes each slot's value tell where it came from: with base 1000, 2400 gets 1008 and 9600 gets
// 1014, so a lookup in the wrong slot shows which one was read. Keep the base low enough that the
// sums stay within 16 bits.
void SetDistinctDownloadLimits(LimitsRecord& rec, std::uint16_t base) {
    for (const SpeedOffset& s : LimitsSpeedOffsets()) {
        StoreU16(&rec.bytes[s.offset], static_cast<std::uint16_t>(base + s.offset));
    }
    StoreU16(&rec.bytes[kLimitsOtherSpeedOffset],
             static_cast<std::uint16_t>(base + kLimitsOtherSpeedOffset));
}

void WriteLimitsFile(const std::string& path, const std::vector<LimitsRecord>& records) {
    WriteFileBytes(path, RecordBytes(records));
}

// ---- LANGUAGE.RA and .RAL --------------------------------------------------

LanguageRecord MakeLanguage(std::string_view name, std::string_view ralFile,
                            std::string_view textPath) {
    LanguageRecord rec;
    Set(rec, languagera::name, name);
    Set(rec, languagera::ralFile, ralFile);
    Set(rec, languagera::textPath, textPath);
    return rec;
}

void WriteLanguageRaFile(const std::string& path, const std::vector<LanguageRecord>& records) {
    WriteFileBytes(path, RecordBytes(records));
}

// Writes the offset in base 255: the high byte is offset / 255 and the low byte the remainder, so
// the low byte is never 255. Offset 254 stays 254, 255 becomes 256 and 600 becomes 602. The
// largest offset that still fits 16 bits this way is 65279.
std::uint16_t EncodeRalStart(std::uint32_t offset) {
    // Every 255 bytes of offset gain one in the stored form.
    return static_cast<std::uint16_t>(offset + offset / 255);
}

Bytes BuildRal(const std::vector<RalText>& texts) {
    // Space for the count and one start per text is reserved first, because the starts must count
    // the header too. Two texts make a header of 6 bytes.
    Bytes file(2 + 2 * texts.size(), 0);
    StoreU16(&file[0], static_cast<std::uint16_t>(texts.size()));
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The file's present size is where this text will begin, so it has to be stored before the
        // colour byte is added. With "Ja" and "Nee", both terminated, the first starts at 6 and
        // takes 4 bytes, the second starts at 10 and the file ends at 15.
        StoreU16(&file[2 * (k + 1)], EncodeRalStart(static_cast<std::uint32_t>(file.size())));
        file.push_back(texts[k].colour);
        file.insert(file.end(), texts[k].text.begin(), texts[k].text.end());
        // Leaving the zero out makes the text run on into the next entry or the end of the file,
        // for tests of damaged files.
        if (texts[k].terminator) file.push_back(0);
    }
    return file;
}

Bytes BuildRal(const std::vector<std::string>& texts) {
    std::vector<RalText> entries;
    // Only the text is given; colour and terminator take the defaults of RalText.
    for (const std::string& t : texts) entries.push_back(RalText{t});
    return BuildRal(entries);
}

void WriteRalFile(const std::string& path, const std::vector<RalText>& texts) {
    WriteFileBytes(path, BuildRal(texts));
}

void WriteRalFile(const std::string& path, const std::vector<std::string>& texts) {
    WriteFileBytes(path, BuildRal(texts));
}

// ---- UserOn.BBS ------------------------------------------------------------

UserOnRecord MakeUserOn(std::string_view name, std::uint8_t line, std::string_view alias,
                        std::string_view city) {
    UserOnRecord rec;
    Set(rec, useron::name, name);
    Set(rec, useron::alias, alias);
    Set(rec, useron::line, line);
    Set(rec, useron::city, city);
    return rec;
}

void WriteUserOnFile(const std::string& path, const std::vector<UserOnRecord>& records) {
    WriteFileBytes(path, RecordBytes(records));
}

UserOnRecord ReadUserOnRecord(const std::string& path, std::size_t index) {
    Bytes all = ReadFileBytes(path);
    UserOnRecord rec;
    std::size_t start = index * UserOnRecord::kSize;
    // Stops at the end of the file, so a record cut short keeps its initial bytes after the cut.
    // An index past the end gives an untouched record and no failure.
    for (std::size_t i = 0; i < UserOnRecord::kSize && start + i < all.size(); ++i)
        rec.bytes[i] = all[start + i];
    return rec;
}

// ---- Session helpers -------------------------------------------------------

void ResetSession(const std::string& startDir, const std::string& systemDir,
                  const std::string& programDir) {
    // Has to come before the assignment below, which overwrites the file's handle and would leave
    // the file open with nothing to close it by.
    if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
    session = SessionRecord{};
    session.bbsKind = BbsKind::RemoteAccess;
    session.startDir = startDir;
    session.startDirSlash = startDir;
    session.systemDir = systemDir;
    session.programDir = programDir;
    // Joined without a separator, so startDir must end in a slash; the same goes for programDir in
    // the log name.
    session.exitInfoPath = startDir + "EXITINFO.BBS";
    Set(session.configRa, configra::logFileName, programDir + "TAVO.LOG");
    Set(session.configRa, configra::statusBackground, 7);
    Set(session.configRa, configra::chatForeground, 7);
    // This flag is reset by its own call next to the session, so that an earlier test's result
    // does not linger.
    SetUserOnEntryFound(false);
}

void ClearSession() {
    // The same order as in ResetSession: first close the file, then drop its handle.
    if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
    session = SessionRecord{};
    SetUserOnEntryFound(false);
}

// rdbuf swaps the buffer and returns the former one in a single step, which is what gets saved.
// Nested captures must end in reverse order.
CoutCapture::CoutCapture() : saved(std::cout.rdbuf(buffer.rdbuf())) {}
CoutCapture::~CoutCapture() {
    // Without this, std::cout would go on pointing at a buffer that is being destroyed.
    std::cout.rdbuf(saved);
}

namespace {
// There is a single time for the whole process, so setting it through one FixedClock changes what
// another one reports.
platform::DateTime fixedNow{};

// The child's std::cout goes to fd 1 whatever buffer the parent had put in its place.
struct FdOneBuf : std::streambuf {
    int_type overflow(int_type ch) override {
        // A call with eof carries no character to write; not_eof reports success, since eof itself
        // would mean an error.
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        return ::write(1, &c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        // write may accept only part of the block, so the rest is offered again. If it stops
        // early, the smaller count makes the stream mark itself as failed.
        while (done < n) {
            ssize_t w = ::write(1, s + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
        return done;
    }
};
platform::DateTime FixedNow() {
    return fixedNow;
}

int DayOfWeek(int year, int month, int day) {
    using namespace std::chrono;
    sys_days d{std::chrono::year{year} / month / day};
    // Sunday is 0 and Saturday 6; 15 June 1996 gives 6.
    return static_cast<int>(weekday{d}.c_encoding());
}
}  // namespace

FixedClock::FixedClock(platform::DateTime when) : saved(dateTimeSource) {
    // The time is set before the source is switched, so the first reading through it is already
    // the wanted one.
    SetTime(when);
    dateTimeSource = FixedNow;
}

// Works out the weekday itself, so it cannot disagree with the date.
FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second)
    : FixedClock(platform::DateTime{year, month, day, DayOfWeek(year, month, day), hour, minute,
                                    second, 0}) {}

FixedClock::~FixedClock() {
    dateTimeSource = saved;
}

void FixedClock::SetTime(platform::DateTime when) {
    fixedNow = when;
}

// Runs code that may end the process, and reports its output, its exit code and whether it came
// back. Memory belongs to the child, so changes the body makes to globals, and expectations that
// fail in it, are not seen by the calling test; check the returned ChildRun instead.
ChildRun RunInChild(const std::function<void()>& body) {
    ChildRun run;
    std::string outPath = MakeScratchDir("child") + "stdout";
    // Text still waiting in these buffers would be copied by fork and written by both processes.
    std::cout.flush();
    std::fflush(stdout);
    int marker[2];
    if (::pipe(marker) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (pid == 0) {
        ::close(marker[0]);
        std::FILE* out = std::fopen(outPath.c_str(), "wb");
        // Output goes to a file, not a pipe, since the parent reads only after the child has ended
        // and a full pipe would block the child.
        if (out != nullptr) ::dup2(::fileno(out), 1);
        static FdOneBuf fdOne;
        std::cout.rdbuf(&fdOne);
        body();
        std::cout.flush();
        std::fflush(stdout);
        char returned = 'R';
        // Reached only when the body returns. If it calls exit or is killed, the pipe closes
        // without a byte, and that is how the parent tells a return from an exit with code 0.
        if (::write(marker[1], &returned, 1) != 1) {
        }
        ::_exit(0);
    }
    ::close(marker[1]);
    int status = 0;
    // A signal can interrupt the wait before the child has ended; just then it is tried again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    char flag = 0;
    // With both write ends closed by now, read gives 0 at once if no marker was sent, and cannot
    // hang.
    run.returned = ::read(marker[0], &flag, 1) == 1;
    ::close(marker[0]);
    run.exited = WIFEXITED(status);
    // A child ended by a signal has no exit code, so -1 stands in and exited is false.
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.output = ReadTextFile(outPath);
    // Cutting "stdout" off the path leaves the scratch directory. The output has to be read before
    // this.
    RemoveScratchDir(outPath.substr(0, outPath.size() - std::string("stdout").size()));
    return run;
}

}  // namespace bbsfiles
