// The built door run as a BBS runs it: a copy of fortuinv started in a scratch
// node directory, the sysop's terminal a pseudo-terminal (TAVO_LOCAL), the
// caller on another pseudo-terminal or a socket (TAVO_COM1), and both sides'
// bytes collected for the test to look into. No screen model: tests look for
// substrings in what each side received and at the files after the exit.
//
//   doorproc::ScratchNode node({"--remote"});
//   doorproc::DoorProcess door(node.Options(doorproc::CallerLink::Pty));
//   ASSERT_TRUE(door.WaitForCaller("Begin spel"));
//   door.TypeCaller("4");
//   ASSERT_TRUE(door.WaitExit());
//   EXPECT_EQ(door.exitCode, 0);
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace doorproc {

inline constexpr int kDefaultTimeoutMs = 15000;

// How the caller reaches the door.
enum class CallerLink {
    None,    // a local call: no TAVO_COM1
    Pty,     // TAVO_COM1 = the slave of a pseudo-terminal; the test holds the master
    Socket,  // TAVO_COM1 = fd:3, one end of a socket pair; the test holds the other
    Telnet,  // TAVO_COM1 = telnet:3, the same with the telnet protocol
    Stdio,   // TAVO_COM1 = stdio: the door's standard input and output are pipes to the test
    // The test listens on a loopback port and the door is given --link tcp:127.0.0.1:PORT;
    // the connection it makes is the caller's end.
    ConnectBack,
    // The same over a Unix-domain socket the test listens on at unixSocketPath (default
    // the start directory's "caller.sock"), given to the door as --link unix:PATH.
    UnixConnectBack,
    // The door's standard input and output are a pseudo-terminal whose master the test
    // holds, as a BBS that runs its stdio doors on one; TAVO_LOCAL is left unset.
    StdioPty,
};
// The link's name in test output.
void PrintTo(CallerLink link, std::ostream* os);

struct DoorOptions {
    std::string startDir;    // the node directory the door starts in
    std::string programDir;  // where the copy of fortuinv goes (its fortuinv.sco, TAVO.LOG)
    CallerLink link = CallerLink::None;
    bool sysopTerminal = true;           // false: TAVO_LOCAL=none
    int sysopRows = 25, sysopCols = 80;  // the size of the sysop's pseudo-terminal
    // A sysop's terminal that is not read (a stopped terminal program): full
    // before the door starts, and not read until ReadSysopTerminal(true).
    bool sysopTerminalFull = false;
    // Extra environment (RA, TAVOOPT, COMSPEC, ...); everything TAVO_*, RA,
    // TAVOOPT and COMSPEC of the test's own environment is removed first.
    std::vector<std::pair<std::string, std::string>> env;
    // The door's command-line arguments (none, as RemoteAccess starts it).
    std::vector<std::string> args;
    // When 0 or above and the test runs as root: the door runs as this user (and
    // group), as a door run by another account than the one owning the files.
    int runAsUser = -1;
    // The link is made as `link` says, but TAVO_COM1 is left unset: a drop file names it.
    bool linkFromDropFile = false;
    // The descriptor number of the door's end of a Socket or Telnet link.
    int socketFd = 3;
    // StdioPty: standard error is the caller's terminal too, as a line's getty
    // leaves all three streams.
    bool standardErrorOnCaller = false;
    // UnixConnectBack: where the test listens.
    std::string unixSocketPath;
    // A device the door's standard input and output are opened on (a terminal
    // the test holds, as a BBS run in a terminal hands it to its doors);
    // TAVO_LOCAL is then left unset.
    std::string standardStreams;
    // The door starts with standard input closed.
    bool standardInputClosed = false;
    // Descriptors of the test's passed to the door: (the test's, the door's number).
    std::vector<std::pair<int, int>> passFds;
    // Numbers closed in the door whatever the test's runner left open under them.
    std::vector<int> closedFds;
};

// The path of a program next to the test binary's build (make-sample-node, ...).
std::string ToolPath(std::string_view name);
std::string FortuinvPath();

// Runs make-sample-node for `dir` with the options; false (and a test failure
// with its output) when it fails.
bool MakeSampleNode(const std::string& dir, const std::vector<std::string>& args);

// A scratch BBS made by make-sample-node; removed with everything in it at the end.
struct ScratchNode {
    explicit ScratchNode(const std::vector<std::string>& args = {}, std::string_view tag = "node");
    ~ScratchNode();
    ScratchNode(const ScratchNode&) = delete;
    ScratchNode& operator=(const ScratchNode&) = delete;

    std::string File(std::string_view name) const { return dir + std::string(name); }
    // The door's options for this node: start in `nodeDir`, program in dir/PROG/.
    DoorOptions Options(CallerLink link = CallerLink::None) const;

    std::string dir;      // the system directory, ends in '/'
    std::string nodeDir;  // where the drop files are (dir, or dir/NODEn/ on a multi-line node)
    bool ok = false;
};

struct DoorProcess {
    explicit DoorProcess(const DoorOptions& options);
    ~DoorProcess();  // a door still running is killed
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    bool started() const { return pid > 0; }

    // Collect output until the text has come on that side (counted from the
    // side's mark), the door has ended, or the time is up.
    bool WaitForLocal(std::string_view text, int timeoutMs = kDefaultTimeoutMs);
    bool WaitForCaller(std::string_view text, int timeoutMs = kDefaultTimeoutMs);
    // From here on, waits only look at output that comes after this moment.
    void MarkLocal() { localMark = localOutput.size(); }
    void MarkCaller() { callerMark = callerOutput.size(); }

    void TypeLocal(std::string_view bytes);
    void TypeCaller(std::string_view bytes);
    // Collects output for a while (a plain pause that keeps both sides drained).
    void Pump(int ms);
    // At most `reads` reads of what waits now, without waiting: a slow reader.
    void PumpReads(int reads) {
        for (int i = 0; i < reads; ++i) Collect(0);
    }

    void Signal(int sig);
    // The sysop's terminal gets a new size, and the door the SIGWINCH a terminal sends.
    void ResizeSysopTerminal(int rows, int cols);
    // false: the sysop's terminal is not read, so that what the door writes to
    // it piles up until the terminal is full.
    void ReadSysopTerminal(bool on) { readLocal = on; }
    // The caller goes away: the caller's end of the link is closed.
    void HangUpCaller();
    // A socket caller closes its sending side and goes on reading.
    void CallerStopsSending();
    // What the door has sent on a socket link that the caller has not read yet.
    int CallerUnread() const;
    // False: a caller who stays connected but reads nothing (his side is not
    // collected until this is true again).
    bool callerReading = true;
    // The caller's terminal: given each piece of the door's output as it comes,
    // it returns what the terminal answers (cursor reports), sent back at once.
    std::function<std::string(std::string_view)> callerTerminal;

    // Waits for the door to end; fills exited / exitCode / termSignal.
    bool WaitExit(int timeoutMs = kDefaultTimeoutMs);
    // The sysop's terminal mode after the door: true when it is the mode it had
    // before (canonical input and echo), as a restored terminal has.
    bool SysopTerminalRestored() const;

    // Everything each side received, and what the door wrote on stdout/stderr.
    std::string localOutput;
    std::string callerOutput;
    std::string stdOutput;
    std::size_t localMark = 0;
    std::size_t callerMark = 0;

    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
    int termSignal = 0;

   private:
    bool WaitFor(const std::string& buffer, const std::size_t& mark, std::string_view text,
                 int timeoutMs);
    void Collect(int timeoutMs);
    void Reap(bool block);

    bool readLocal = true;
    int localMaster = -1;
    int localSlave = -1;
    int callerFd = -1;     // pty master or socket end
    int callerSlave = -1;  // held so the master reads nothing but the door's bytes
    int callerInput = -1;  // the stdio caller's keys go in here; callerFd reads the door's output
    int doorStdin = -1;
    int doorStdout = -1;
    int outPipe = -1;
    int listenFd = -1;  // ConnectBack: until the door has connected
};

// The minutes the game shows the caller last ("U heeft nog N"), read off the
// sysop's screen; -1 when it shows none.
int MinutesShown(const DoorProcess& door);

}  // namespace doorproc
