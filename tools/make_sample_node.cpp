// make-sample-node: writes a small, complete RemoteAccess 2.x system into a
// directory, with one caller waiting on node 1, so the door can be started there
// as a BBS would start it.
//
//   make-sample-node DIR [options]
//
// Options:
//   --remote             the caller is on COM1 at 38400 bps (else a local call)
//   --baud N             the caller's speed for --remote (default 38400)
//   --multiline          a multi-line system: the drop files go to DIR/NODE<n>/
//   --node N             the caller's node (default 1)
//   --name "FIRST LAST"  the caller's name (default "Jan Jansen")
//   --time MINUTES       minutes left in this call (default 60)
//   --elapsed MINUTES    minutes used today (default 10)
//   --security LEVEL     the caller's security level (default 100)
//   --avatar             the caller's terminal takes AVATAR as well as ANSI
//   --no-ansi            the caller's terminal takes plain text only
//   --sysop-key N=CMD    the command of the sysop's Alt-F<N> key (1-10)
//   --screen-length N    the caller's screen length in lines (default 24; 0 or
//                        1: text files are shown without paging)
//   --system-path TEXT   the system path written into CONFIG.RA (default: DIR,
//                        absolute, or relative to the node directory when DIR is
//                        too long for CONFIG.RA's 60 characters); for example
//                        C:\RA\ with TAVO_DRIVE_C set
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/config_records.h"
#include "records/exit_info_record.h"
#include "records/node_records.h"
#include "texts/prompt_texts.h"
#include "tools/support/tool_args.h"

namespace fs = std::filesystem;

namespace {

// Filled once by ParseOptions, completed by main (dir made canonical, systemPath settled), then
// read by the Make functions. The ranges are checked while parsing, so the later casts to 8 and 16
// bit record fields lose nothing; a new way of filling this struct has to keep the same limits.
struct Options {
    fs::path dir;
    bool remote = false;
    // Counts only together with remote: a local call is written with speed 0 whatever stands here.
    std::uint16_t baud = 38400;
    bool multiLine = false;
    // Also names the NODE<n> directory when multiLine is set; on a single-line system it only goes
    // into USERON.BBS.
    int node = 1;
    std::string name = "Jan Jansen";
    int timeLeft = 60;
    int elapsed = 10;
    int security = 100;
    int screenLength = 24;
    bool avatar = false;
    bool ansi = true;
    // Key number, counted from 1, and its command, in command line order. MakeConfig writes them
    // in that order, so for a key given twice the last command is written last.
    std::vector<std::pair<int, std::string>> sysopKeys;
    // The path as the door will read it, not where this tool writes; the files go to dir. File
    // names are glued straight onto it, so it has to end in its own separator. Empty after parsing
    // means main derives it from dir.
    std::string systemPath;
};

constexpr std::size_t kPathMax = 60;  // text [60] in CONFIG.RA and LANGUAGE.RA

// Texts RemoteAccess has that the door has no English default for.
std::string OwnText(std::uint16_t n) {
    // Only these three numbers are answered here; CompileLanguage asks for every number from 1 to
    // 999, and the rest go to DefaultPromptText.
    switch (n) {
        case 72:
            return "The sysop has gone to DOS for a moment. Please wait...";
        case 73:
            return "The sysop is back. Thank you for waiting.";
        case 473:
            return "Running an external program. Please wait...";
        default:
            return DefaultPromptText(n);
    }
}

// Texts that begin with their answer keys carry the 0xFF mark.
bool KeyPrefixed(std::uint16_t n) {
    // Has to stay in step with the texts themselves: a text changed to begin with its answer keys
    // needs its number here, because CompileLanguage picks the closing byte from this test alone.
    return n == 1 || n == 2 || n == 68 || (n >= 289 && n <= 297);
}

// The .RAL index stores an offset S as the value V with V - V / 256 = S.
std::uint16_t EncodeStart(std::uint32_t offset) {
    // Counts up from the offset to the smallest V that fits. V - V / 256 grows by 1 or stands
    // still at a multiple of 256, so it can't jump past the offset and the match is exact. For
    // offset 2000, V = 2006 gives 2006 - 7 = 1999, and V = 2007 gives 2000.
    std::uint32_t v = offset;
    while (v - (v >> 8) < offset) ++v;
    // V fits 16 bits for offsets up to 65280, which encodes as 65535. That bounds where the last
    // text may start.
    return static_cast<std::uint16_t>(v);
}

// Builds the file in memory in one pass: a 16-bit count, one 16-bit start per text, then the
// texts. Each text is a zero byte, its characters and a closing byte, so an empty text still takes
// two bytes and has a start of its own.
std::vector<std::uint8_t> CompileLanguage() {
    constexpr std::uint16_t kCount = 999;
    // The count takes bytes 0 and 1 and entry n lies at 2 * n, so the last one, 999, fills bytes
    // 1998 and 1999 and the first text starts at 2000. The zeros reserve this space until the loop
    // fills it.
    std::vector<std::uint8_t> file(2u * kCount + 2u, 0);
    StoreU16(file.data(), kCount);
    for (std::uint16_t n = 1; n <= kCount; ++n) {
        // Must come before the text is appended, as the current size is the offset where this text
        // will start. The address is taken anew on each round because growing the vector can move
        // its bytes.
        StoreU16(&file[2u * n], EncodeStart(static_cast<std::uint32_t>(file.size())));
        std::string text = OwnText(n);
        file.push_back(0);  // no colour of its own
        file.insert(file.end(), text.begin(), text.end());
        // This byte ends the text and also carries the key mark, so exactly one is written either
        // way.
        file.push_back(KeyPrefixed(n) ? 0xFF : 0x00);
    }
    return file;
}

// Takes any record type with a contiguous bytes member and writes it as it stands, replacing an
// earlier file of that name.
template <class Img>
void WriteImage(const fs::path& path, const Img& img) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(img.bytes.data()),
              static_cast<std::streamsize>(img.bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test covers both. The exception ends up in main, which reports it and returns 1.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The counterpart of WriteImage for files put together from several records or of varying length,
// which have no image type.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Opened as binary so that the CR LF written here reaches the file unchanged; text mode on some
// systems would add a second CR.
void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) out << line << "\r\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string TimeNowText() {
    std::time_t now = std::time(nullptr);
    // "HH:MM" and its closing null take 6 bytes, so 8 are enough.
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", std::localtime(&now));
    return buf;
}

// Splits at the first space: "Jan van Dijk" gives "Jan" here and "van Dijk" from LastName. A name
// without a space comes back whole from both, so DORINFO1.DEF then holds it on both name lines.
std::string FirstName(const std::string& name) {
    auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(0, space);
}
std::string LastName(const std::string& name) {
    auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}
// Changes only a to z and leaves other bytes alone, whatever the locale, so accented letters in a
// name stay as given.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Needs o.systemPath in its final form, so main settles the path before calling this.
ConfigRaImage MakeConfig(const Options& o) {
    ConfigRaImage c;
    Set(c, configra::version, 0x0202);
    for (int day = 0; day < 7; ++day) {
        // Each day's text holds up to 5 characters in a slot of 6 bytes, so day 6 starts 36 bytes
        // past day 0.
        SetTextAt(c, configra::pagingStartOffset + 6 * day, 5, "08:00");
        SetTextAt(c, configra::pagingEndOffset + 6 * day, 5, "22:00");
    }
    Set(c, configra::textFilesPath, o.systemPath);
    Set(c, configra::msgBasePath, o.systemPath);
    Set(c, configra::systemPath, o.systemPath);
    Set(c, configra::logFileName, o.systemPath + "RA.LOG");
    Set(c, configra::directVideo, 1);
    Set(c, configra::snowCheck, 0);
    Set(c, configra::runCommandSwitch, 0);
    Set(c, configra::statusForeground, 15);
    Set(c, configra::statusBackground, 1);
    Set(c, configra::chatForeground, 14);
    Set(c, configra::chatBackground, 4);
    Set(c, configra::multiLine, o.multiLine ? 1 : 0);
    Set(c, configra::logStyle, 0);
    for (const auto& [n, command] : o.sysopKeys) {
        // Keys count from 1 but the slots from 0. A slot is 61 bytes for a command of at most 60,
        // the length ParseOptions enforces, so key 10 starts 549 bytes past key 1.
        SetTextAt(c, configra::sysopKeysOffset + 61 * static_cast<std::size_t>(n - 1), 60, command);
    }
    Set(c, configra::shellSwitch, 0);
    SetTextAt(c, configra::nodeFilesPathOffset, 255, "");
    return c;
}

ModemRaImage MakeModem() {
    ModemRaImage m;
    Set(m, modemra::breakSwitch, 0);
    SetTextAt(m, modemra::errorFreeSuffixOffset, 255, "ARQ/V42BIS");
    return m;
}

// Writes one record per level, back to back, in rising order of security. The default --security
// of 100 has a row of its own, with 90 minutes and a download limit of 2000.
std::vector<std::uint8_t> MakeLimits() {
    struct Level {
        std::uint16_t security, minutes, download;
    };
    const Level levels[] = {{10, 30, 100}, {50, 60, 500}, {100, 90, 2000}, {32000, 999, 65000}};
    // Download limits by speed, at their offsets (31200 and 33600 at odd ones).
    const std::size_t speedOffsets[] = {4,  6,  8,  10, 12, 14, 16, 18, 20, 22,
                                        24, 26, 38, 40, 42, 44, 46, 48, 63, 65};
    std::vector<std::uint8_t> file;
    for (const Level& level : levels) {
        LimitsRecord r;
        Set(r, limitsra::security, level.security);
        Set(r, limitsra::minutesPerDay, level.minutes);
        // A level gets the same download limit at every speed, so the caller's --baud makes no
        // difference to it.
        for (std::size_t off : speedOffsets) StoreU16(&r.bytes[off], level.download);
        file.insert(file.end(), r.bytes.begin(), r.bytes.end());
    }
    return file;
}

LanguageRecord MakeLanguage(const Options& o) {
    LanguageRecord l;
    Set(l, languagera::name, "English");
    // The file name must match the one main writes. At 11 characters it is the longest name added
    // to the system path, which is where the 11 in main's length checks comes from; a longer name
    // here means changing those too.
    Set(l, languagera::ralFile, o.systemPath + "ENGLISH.RAL");
    Set(l, languagera::textPath, o.systemPath);
    return l;
}

// Describes the same caller as MakeUserOn and MakeDorInfo, so name, city, security, time and speed
// have to agree across the three. What no option sets is fixed sample data.
ExitInfoImage MakeExitInfo(const Options& o) {
    using namespace exitinfo;
    ExitInfoImage e;
    // A local call is speed 0 here and in DORINFO1.DEF; errorFreeConnect below follows the same
    // flag.
    Set(e, baudRate, o.remote ? o.baud : 0);
    Set(e, systemTotalCalls, 1234);
    Set(e, lastCaller, "Piet Pieters");
    Set(e, userName, o.name);
    Set(e, userLocation, "Amsterdam");
    Set(e, userAddress1, "Kalverstraat 1");
    Set(e, userAddress2, "1012 NX Amsterdam");
    Set(e, userAddress3, "");
    Set(e, userHandle, FirstName(o.name));
    Set(e, userComment, "Sample caller of the sample node");
    Set(e, userDataPhone, "020-1234567");
    Set(e, userVoicePhone, "020-7654321");
    Set(e, userLastTime, "20:15");
    Set(e, userLastDate, "12-01-24");
    // Clear screen, more prompt, and ANSI unless plain text.
    Set(e, userAttribute, static_cast<std::uint8_t>(0x06 | (o.ansi ? 0x08 : 0)));
    // Gives 0x03 with --avatar and 0x01 without. It is independent of --no-ansi, so the two
    // options together set the AVATAR bit and leave the ANSI bit clear.
    Set(e, userAttribute2, static_cast<std::uint8_t>(0x01 | (o.avatar ? 0x02 : 0)));
    Set(e, userFlagsA, 0x05);
    Set(e, userCredit, 0);
    Set(e, userMsgsPosted, 12);
    Set(e, userSecurity, static_cast<std::uint16_t>(o.security));
    Set(e, userCalls, 42);
    Set(e, userUploads, 3);
    Set(e, userDownloads, 7);
    Set(e, userUploadsK, 150);
    Set(e, userDownloadsK, 900);
    // Signed, unlike timeLimit below, which is why --elapsed accepts negative numbers and --time
    // doesn't.
    Set(e, userElapsed, static_cast<std::int16_t>(o.elapsed));
    Set(e, userScreenLength, static_cast<std::uint16_t>(o.screenLength));
    Set(e, userGroup, 1);
    Set(e, userFirstDate, "01-15-94");
    Set(e, userBirthDate, "05-23-70");
    Set(e, userSubDate, "01-01-99");
    Set(e, userLanguage, 1);
    Set(e, userDateFormat, 1);
    Set(e, userMsgArea, 1);
    Set(e, userFileArea, 1);
    Set(e, userDefaultProtocol, 'Z');
    Set(e, userFileGroup, 1);
    Set(e, userSex, 1);
    Set(e, userMsgGroup, 1);
    Set(e, eventStatus, 1);
    Set(e, eventStartTime, "04:00");
    Set(e, eventErrorLevel, 100);
    Set(e, timeLimit, static_cast<std::uint16_t>(o.timeLeft));
    Set(e, userRecordNumber, 5);
    // The figure MakeLimits gives level 100, the default security. It is a constant and doesn't
    // follow --security.
    Set(e, downloadLimit, 2000);
    Set(e, timeOfCreation, TimeNowText());
    Set(e, errorFreeConnect, o.remote);
    Set(e, statusLinePage, 1);
    return e;
}

std::vector<std::uint8_t> MakeUserOn(const Options& o) {
    std::vector<std::uint8_t> file;
    auto add = [&](const std::string& name, const std::string& alias, int line,
                   const std::string& city) {
        UserOnRecord r;
        Set(r, useron::name, name);
        Set(r, useron::alias, alias);
        Set(r, useron::line, static_cast<std::uint8_t>(line));
        Set(r, useron::city, city);
        file.insert(file.end(), r.bytes.begin(), r.bytes.end());
    };
    // The second user must not share the caller's line: a caller on node 2 puts Piet on 1, and any
    // other node puts him on 2.
    if (o.multiLine) add("Piet Pieters", "Piet", o.node == 2 ? 1 : 2, "Utrecht");
    add(o.name, FirstName(o.name), o.node, "Amsterdam");
    return file;
}

// The order is the format: a reader knows each value by its line number, so lines can't be moved,
// dropped or inserted. A default remote call gives "COM1" and "38400 BAUD,N,8,1", a local one
// "COM0" and "0 BAUD,N,8,1".
std::vector<std::string> MakeDorInfo(const Options& o) {
    return {"Fortuinvenster Sample BBS",
            "SYSOP",
            "SAMPLE",
            o.remote ? "COM1" : "COM0",
            std::to_string(o.remote ? o.baud : 0) + " BAUD,N,8,1",
            "0",
            Upper(FirstName(o.name)),
            Upper(LastName(o.name)),
            "Amsterdam",
            o.ansi ? "1" : "0",
            std::to_string(o.security),
            std::to_string(o.timeLeft),
            "-1"};
}

// Printed on bad arguments and also handed to the help answer. This text, kOptions and the
// branches in ParseOptions are kept in step by hand.
constexpr char kUsage[] =
    "usage: make-sample-node DIR [--remote] [--baud N] [--multiline] [--node N]\n"
    "       [--name \"FIRST LAST\"] [--time MINUTES] [--elapsed MINUTES]\n"
    "       [--security LEVEL] [--avatar] [--no-ansi] [--sysop-key N=COMMAND]...\n"
    "       [--system-path TEXT] [--screen-length LINES]\n";

constexpr char kOptions[] =
    "Writes a small, complete RemoteAccess 2.x system into DIR, with one caller\n"
    "waiting on node 1, so the door can be started there as a BBS would start it.\n"
    "  --remote             the caller is on COM1 at 38400 bps (else a local call)\n"
    "  --baud N             the caller's speed for --remote (default 38400)\n"
    "  --multiline          a multi-line system: the drop files go to DIR/NODE<n>/\n"
    "  --node N             the caller's node (default 1)\n"
    "  --name \"FIRST LAST\"  the caller's name (default \"Jan Jansen\")\n"
    "  --time MINUTES       minutes left in this call (default 60)\n"
    "  --elapsed MINUTES    minutes used today (default 10)\n"
    "  --security LEVEL     the caller's security level (default 100)\n"
    "  --avatar             the caller's terminal takes AVATAR as well as ANSI\n"
    "  --no-ansi            the caller's terminal takes plain text only\n"
    "  --sysop-key N=CMD    the command of the sysop's Alt-F<N> key (1-10)\n"
    "  --screen-length N    the caller's screen length in lines (default 24)\n"
    "  --system-path TEXT   the system path written into CONFIG.RA (default: DIR)\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n";

// Exits with status 2 for wrong arguments, where main returns 1 for failures while writing. Being
// noreturn, it lets callers go on as if the check had passed. An empty problem prints the usage
// alone.
[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "make-sample-node: " << problem << "\n";
    std::cerr << kUsage;
    std::exit(2);
}

int Number(const std::string& text, int low, int high, const std::string& what) {
    // Tests whether there is a number, not its value, so 0 is accepted where the range allows it.
    // Without one, Usage ends the program, so no return is needed after it.
    if (std::optional<int> v = toolargs::WholeNumber(text, low, high)) return *v;
    Usage(what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
}

// Walks the arguments once, left to right. Options and the directory may come in any order, a
// repeated option overrides the earlier one except --sysop-key, which adds up, and the first
// mistake ends the program.
Options ParseOptions(int argc, char** argv) {
    Options o;
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on through the reference, so the loop doesn't see the value as an argument of
        // its own. The value may begin with a dash, which lets "--elapsed -5" work.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        // Comes before the option tests because none of the branches below knows -h or -V; they
        // would end as unknown options.
        toolargs::AnswerHelpOrVersion(a, "make-sample-node", kUsage, kOptions);
        if (a == "--remote") {
            o.remote = true;
        } else if (a == "--baud") {
            // The upper limit is that of the 16-bit speed field. The option doesn't switch on
            // --remote by itself.
            o.baud = static_cast<std::uint16_t>(Number(value(), 1, 65535, "--baud"));
        } else if (a == "--multiline") {
            o.multiLine = true;
        } else if (a == "--node") {
            o.node = Number(value(), 1, 250, "--node");
        } else if (a == "--name") {
            o.name = value();
            if (o.name.empty() || o.name.size() > 35) Usage("--name takes 1 to 35 characters");
        } else if (a == "--time") {
            o.timeLeft = Number(value(), 0, 65535, "--time");
        } else if (a == "--elapsed") {
            o.elapsed = Number(value(), -32768, 32767, "--elapsed");
        } else if (a == "--security") {
            o.security = Number(value(), 0, 65535, "--security");
        } else if (a == "--screen-length") {
            o.screenLength = Number(value(), 0, 255, "--screen-length");
        } else if (a == "--avatar") {
            o.avatar = true;
        } else if (a == "--no-ansi") {
            o.ansi = false;
        } else if (a == "--sysop-key") {
            std::string v = value();
            // Only the first = separates, so the command may hold more of them: "3=SET A=B" gives
            // key 3 the command "SET A=B".
            auto eq = v.find('=');
            if (eq == std::string::npos) Usage("--sysop-key takes N=COMMAND");
            int n = Number(v.substr(0, eq), 1, 10, "the sysop key number");
            std::string command = v.substr(eq + 1);
            if (command.size() > 60) Usage("a sysop key command holds at most 60 characters");
            o.sysopKeys.emplace_back(n, command);
        } else if (a == "--system-path") {
            o.systemPath = value();
        } else if (!a.empty() && a[0] == '-') {
            Usage("unknown option " + a);
        } else if (!haveDir) {
            o.dir = a;
            haveDir = true;
        } else {
            Usage("only one directory");
        }
    }
    if (!haveDir) Usage("");
    return o;
}

// A program built beside this one, by the path that starts it from anywhere;
// the bare name where there is none.
std::string BesideThisTool(const std::string& name) {
    std::error_code ec;
    // The link names the running program itself, where argv[0] may be a bare name found through
    // PATH. Both file system calls report through ec, so where /proc is missing the result is the
    // bare name and not an exception.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    fs::path program = self.parent_path() / name;
    return fs::exists(program, ec) ? program.string() : name;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    try {
        fs::create_directories(o.dir);
        // The directory has to exist before canonical can resolve it, hence the order. The
        // absolute form keeps the printed commands valid from any directory.
        o.dir = fs::canonical(o.dir);
        if (o.systemPath.empty()) {
            o.systemPath = o.dir.string();
            // A canonical path has no closing slash except for the root itself, which must not get
            // a second one.
            if (o.systemPath.back() != '/') o.systemPath += '/';
            // Too long for CONFIG.RA: relative to the node directory the door starts in.
            if (o.systemPath.size() + 11 > kPathMax) {
                // In a multi-line system the door starts in NODE<n>, one level below DIR, so the
                // path goes up one; otherwise it starts in DIR itself. With the slash, 49
                // characters still fit (49 + 11 = 60) and 50 don't.
                o.systemPath = o.multiLine ? "../" : "./";
                std::cout << "The directory is too long to name in CONFIG.RA; the system path is "
                          << o.systemPath
                          << ", relative to the node directory the door starts in.\n";
            }
        }
        // Only a path given with --system-path can fail here, as the relative ones chosen above
        // are 2 or 3 characters long.
        if (o.systemPath.size() + 11 > kPathMax) {
            Usage("the system path " + o.systemPath + " is too long for CONFIG.RA (at most " +
                  std::to_string(kPathMax - 11) +
                  " characters); use a shorter directory, or --system-path "
                  "with a drive letter mapped by TAVO_DRIVE_<letter>");
        }

        // Only the two drop files, EXITINFO.BBS and DORINFO1.DEF, go here; the system files stay
        // in DIR. The drop file names are the same for every node, so the directory is what keeps
        // nodes apart.
        fs::path nodeDir = o.dir;
        if (o.multiLine) {
            nodeDir = o.dir / ("NODE" + std::to_string(o.node));
            fs::create_directories(nodeDir);
        }

        // All paths written to are built from o.dir. A --system-path changes only the text inside
        // CONFIG.RA and LANGUAGE.RA, never where the files land.
        WriteImage(o.dir / "CONFIG.RA", MakeConfig(o));
        WriteImage(o.dir / "MODEM.RA", MakeModem());
        WriteBytes(o.dir / "LIMITS.RA", MakeLimits());
        WriteImage(o.dir / "LANGUAGE.RA", MakeLanguage(o));
        WriteBytes(o.dir / "ENGLISH.RAL", CompileLanguage());
        WriteBytes(o.dir / "USERON.BBS", MakeUserOn(o));
        WriteImage(nodeDir / "EXITINFO.BBS", MakeExitInfo(o));
        WriteLines(nodeDir / "DORINFO1.DEF", MakeDorInfo(o));

        std::cout << "Sample RemoteAccess node written to " << o.dir.string() << "\n";
        std::cout << "Start the door there as the BBS would:\n";
        if (o.multiLine) {
            // The door starts in the node directory while CONFIG.RA lies in DIR, so the command
            // hands it DIR through RA. The single-line command needs no such setting, as both are
            // the same directory.
            std::cout << "  cd " << nodeDir.string() << " && RA=" << o.dir.string();
        } else {
            std::cout << "  cd " << o.dir.string() << " &&";
        }
        // Each further piece brings its own leading space, so the line reads well with or without
        // this one.
        if (o.remote) std::cout << " TAVO_COM1=<caller's link>";
        std::cout << " " << BesideThisTool("fortuinv") << "\n";
        if (o.remote) {
            std::cout << "or let a caller come over telnet:\n  " << BesideThisTool("serve-door")
                      << " " << o.dir.string() << "\n";
        }
    } catch (const std::exception& e) {
        // Takes file system errors as well as those from the Write functions. Files written before
        // the failure stay, and a new run overwrites them.
        std::cerr << "make-sample-node: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
