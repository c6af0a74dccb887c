// libFuzzer target over the readers of the BBS files. Each input is cut into the
// files of one node (EXITINFO.BBS, CONFIG.RA, LIMITS.RA, LANGUAGE.RA, UserOn.BBS,
// DORINFO1.DEF, PageStat.RA and an ENGLISH.RAL), written into a scratch
// directory, and the door reads them as start-up, the sysop's keys and the exit
// do. Whatever the bytes, nothing may crash or overrun, and the drop file must
// go back whole. Then the same for the drop files of the other BBSes (DOOR32.SYS,
// DOOR.SYS) in a directory of their own: whatever BBS type takes them, the
// session holds sound values, DOOR32.SYS is never written and DOOR.SYS goes back
// with no line but 18, 19 and 42 changed.
//
// Input layout: one byte saying which files exist (bit n for file n; EXITINFO.BBS
// always does), two bytes of a new security level, then per file a 16-bit
// little-endian length and that many bytes (cut where the input ends). After
// them: one byte for the other BBSes' files (bit 0 DOOR32.SYS, bit 1 DOOR.SYS,
// bit 2 their names in lower case, bit 3 SBBSNODE set), two bytes of the minutes
// left and two of the minutes won (signed) at the end, then DOOR32.SYS and
// DOOR.SYS as the files above.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "door/bbs_log.h"
#include "door/bbs_types.h"
#include "door/command_line.h"
#include "door/config_files.h"
#include "door/drop_file_check.h"
#include "door/drop_file_lines.h"
#include "door/drop_file_place.h"
#include "door/drop_files.h"
#include "door/language.h"
#include "door/node_files.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/link.h"
#include "texts/prompt_texts.h"

namespace {

namespace fs = std::filesystem;

const char* const kFileNames[] = {"EXITINFO.BBS", "CONFIG.RA",    "LIMITS.RA",   "LANGUAGE.RA",
                                  "UserOn.BBS",   "DORINFO1.DEF", "PageStat.RA", "ENGLISH.RAL"};
constexpr std::size_t kFileCount = sizeof kFileNames / sizeof kFileNames[0];

struct NullBuf : std::streambuf {
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};

void NoWait(unsigned) {}

[[noreturn]] void Fail(const char* what) {
    std::cerr << "file_readers_fuzz: " << what << "\n";
    std::abort();
}

// Kept for the whole run (never freed, so the removal at exit still has it).
const std::string& ScratchDir() {
    static const std::string* dir = [] {
        std::string templ = (fs::temp_directory_path() / "file-readers-fuzz-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) Fail("no scratch directory");
        auto* made = new std::string(templ + "/");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(ScratchDir(), ec);
        });
        return made;
    }();
    return *dir;
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::uint16_t Word() {
        std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    std::string Bytes(std::size_t n) {
        if (n > size - pos) n = size - pos;
        std::string out(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return out;
    }
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// DOOR32.SYS and DOOR.SYS through the BBS type table, as start-up and the exit do.
void OtherBbsFiles(Reader& in, const std::string& dir) {
    std::uint8_t present = in.Byte();
    auto minutesLeft = static_cast<std::uint16_t>(in.Word() % 32768);
    auto net = static_cast<std::int16_t>(in.Word());
    const bool lower = present & 4;
    const std::string door32 = dir + (lower ? "door32.sys" : "DOOR32.SYS");
    const std::string doorSys = dir + (lower ? "door.sys" : "DOOR.SYS");
    std::string door32Bytes = in.Bytes(in.Word());
    std::string doorSysBytes = in.Bytes(in.Word());
    // A file whose line 1 is not its kind's ends the door at start-up (the process
    // tests see that): here only the files the door goes on with.
    if (present & 3) {
        const bool first = present & 1;
        DropFileLines chosen = SplitDropFileLines(first ? door32Bytes : doorSysBytes);
        if (!DropFileLineWrong(first ? DropFileKind::Door32Sys : DropFileKind::DoorSys, chosen)
                 .empty())
            return;
    }
    if (present & 1) WriteFile(door32, door32Bytes);
    if (present & 2) WriteFile(doorSys, doorSysBytes);

    session = SessionRecord{};
    session.startDir = dir;
    session.startDirSlash = dir;
    session.programDir = dir;
    Set(session.configRa, configra::logFileName, dir + "TAVO.LOG");
    commandLine = CommandLine{};
    platform::SetCommandLineLink("");
    platform::SetDropFileLink(0, "");
    // The link the file names is not opened here: descriptors are the fuzzer's own.
    ::setenv("TAVO_COM1", "fuzz-link", 1);
    if (present & 8) {
        ::setenv("SBBSNODE", dir.c_str(), 1);
    } else {
        ::unsetenv("SBBSNODE");
    }
    RegisterBbsTypes();
    ForgetDropFile();
    for (std::int16_t i = 1; i <= session.bbsTypeCount; ++i) {
        session.bbsIndex = i;
        if (session.bbsTable[static_cast<std::size_t>(i)].detect()) {
            session.bbsKind = BbsKind::OtherBbs;
            break;
        }
    }
    if (session.bbsKind != BbsKind::OtherBbs) {
        if (present & 3) Fail("a drop file not taken");
        return;
    }
    const ExitInfoImage& x = session.exitInfo;
    std::uint16_t limit = Get(x, exitinfo::timeLimit);
    if (limit < 1 || limit > 32767) Fail("minutes left out of range");
    if (Get(x, exitinfo::userName).empty()) Fail("no caller's name");
    if (session.nodeNumber < 1) Fail("node 0");
    if (Get(x, exitinfo::userScreenLength) < 1) Fail("no screen length");

    Set(session.exitInfo, exitinfo::timeLimit, minutesLeft);
    session.gameMinutesNet = net;
    session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].writeBack();

    if ((present & 1) && ReadFile(door32) != door32Bytes) Fail("DOOR32.SYS written");
    const bool fromDoorSys = LocateDropFile().kind == DropFileKind::DoorSys;
    if (fromDoorSys) {
        DropFileLines before = SplitDropFileLines(doorSysBytes);
        DropFileLines after = SplitDropFileLines(ReadFile(doorSys));
        if (before.lines.size() != after.lines.size() || before.tail != after.tail)
            Fail("DOOR.SYS not whole");
        for (std::size_t n = 1; n <= before.lines.size(); ++n) {
            const DropFileLine& a = before.lines[n - 1];
            const DropFileLine& b = after.lines[n - 1];
            if (a.end != b.end) Fail("DOOR.SYS line end changed");
            if (n != 18 && n != 19 && n != 42 && a.text != b.text) Fail("DOOR.SYS line changed");
        }
    } else if ((present & 2) && ReadFile(doorSys) != doorSysBytes) {
        Fail("DOOR.SYS written under DOOR32.SYS");
    }
    const bool modUser = platform::FileExists(dir + "MODUSER.DAT");
    const bool synchronet = session.bbsTable[static_cast<std::size_t>(session.bbsIndex)].name ==
                            std::string("Synchronet");
    if (modUser != (synchronet && net != 0)) Fail("MODUSER.DAT where it does not belong");
}

// The fuzzed CONFIG.RA and LANGUAGE.RA may name any directory or file. Reads of
// those names stay in (the resolver walks whatever they name), but everything
// the door writes, and the drop file, is kept inside the scratch directory.
void KeepInsideScratch(const std::string& dir) {
    session.systemDir = dir;
    session.exitInfoPath = dir + "EXITINFO.BBS";
    Set(session.configRa, configra::logFileName, dir + "RA*N.LOG");
    SetTextAt(session.configRa, configra::nodeFilesPathOffset, 255, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = ScratchDir();
    Reader in{data, size};
    std::uint8_t present = static_cast<std::uint8_t>(in.Byte() | 1);
    std::uint16_t newLevel = in.Word();
    // Whatever the last input left (logs and UserDoes files too) goes first.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
    for (std::size_t i = 0; i < kFileCount; ++i) {
        std::string path = dir + kFileNames[i];
        std::string bytes = in.Bytes(in.Word());
        if (present & (1u << i)) WriteFile(path, bytes);
    }
    // LANGUAGE.RA's .RAL names would open files anywhere: each whole record
    // names the scratch ENGLISH.RAL, a missing file or nothing.
    {
        std::string path = dir + "LANGUAGE.RA";
        std::ifstream lang(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(lang)), std::istreambuf_iterator<char>());
        lang.close();
        for (std::size_t r = 0; (r + 1) * LanguageRecord::kSize <= bytes.size(); ++r) {
            LanguageRecord rec;
            for (std::size_t k = 0; k < LanguageRecord::kSize; ++k)
                rec.bytes[k] = static_cast<std::uint8_t>(bytes[r * LanguageRecord::kSize + k]);
            const char* names[] = {"ENGLISH.RAL", "MISSING.RAL", ""};
            std::string name = names[rec.bytes[22] % 3];
            Set(rec, languagera::ralFile, name.empty() ? name : dir + name);
            for (std::size_t k = 0; k < LanguageRecord::kSize; ++k)
                bytes[r * LanguageRecord::kSize + k] = static_cast<char>(rec.bytes[k]);
        }
        if (present & (1u << 3)) WriteFile(path, bytes);
    }

    if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
    session = SessionRecord{};
    session.bbsKind = BbsKind::RemoteAccess;
    session.startDir = dir;
    session.startDirSlash = dir;
    session.programDir = dir;
    session.systemDir = dir;
    session.exitInfoPath = dir + "EXITINFO.BBS";
    Set(session.configRa, configra::logFileName, dir + "TAVO.LOG");
    SetUserOnEntryFound(false);
    languageWait = NoWait;

    NullBuf null;
    std::streambuf* saved = std::cout.rdbuf(&null);

    ReadConfigFiles();
    KeepInsideScratch(dir);
    if (session.bbsKind == BbsKind::Undetected) session.bbsKind = BbsKind::RemoteAccess;
    ReadExitInfo();
    if (!session.exitInfoRead) Fail("EXITINFO.BBS not read");
    if (Get(session.exitInfo, exitinfo::timeLimit) == 0) Fail("timeLimit 0 after the read");
    ReadDorInfo();
    LoadLanguage();
    if (session.languageTextCount > 0 && !platform::IsOpen(session.languageFile))
        Fail("texts without a file");
    for (std::uint16_t n : {std::uint16_t{1}, std::uint16_t{2}, session.languageTextCount})
        PromptText(n);
    ApplySecurityLimits(newLevel);
    if (Get(session.exitInfo, exitinfo::userSecurity) != newLevel) Fail("level not set");
    if (Get(session.exitInfo, exitinfo::timeLimit) == 0) Fail("timeLimit 0 after the limits");
    SysopPageable();
    RewriteUserOnEntry();
    PostActivity(Get(session.exitInfo, exitinfo::userName));
    LogLine(Get(session.exitInfo, exitinfo::userName));

    ExitInfoImage before = session.exitInfo;
    WriteExitInfo();
    std::ifstream back(session.exitInfoPath, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    if (written.size() != ExitInfoImage::kSize) Fail("drop file not whole");
    for (std::size_t i = 0; i < ExitInfoImage::kSize; ++i) {
        bool creation = i >= 1307 && i < 1313;  // timeOfCreation is set by the write
        if (!creation && static_cast<std::uint8_t>(written[i]) != before.bytes[i])
            Fail("drop file changed");
    }
    ReadExitInfo();

    RemoveActivity();
    CloseLanguage();

    std::string other = dir + "other/";
    fs::remove_all(other, ec);
    fs::create_directories(other, ec);
    OtherBbsFiles(in, other);

    std::cout.rdbuf(saved);
    return 0;
}
