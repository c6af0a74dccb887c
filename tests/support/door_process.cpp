/*
 * Runs the door program in a child process and plays both people at its ends, the sysop at a
 * pseudo-terminal and the caller over the link a test picks. The constructor builds the channels,
 * arguments and environment before it forks; the parent then keeps the test's ends as descriptors.
 * Nothing reads in the background: output reaches the buffers only while Collect runs, which
 * WaitFor, Pump and WaitExit call in slices of at most 50 ms, with Reap after each slice to notice
 * the door's end. A closed descriptor is set to -1, and the methods skip such a channel.
 */
#include "support/door_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/bbs_files.h"
#include "support/vt_screen.h"

extern char** environ;

namespace doorproc {

namespace fs = std::filesystem;

namespace {

// Taken from the steady clock, so a change of the system's time neither stretches nor cuts a
// timeout.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetSize(int fd, int rows, int cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(fd, TIOCSWINSZ, &ws);
}

// Gives both ends and the slave's path, which the door is given so it can open the terminal by
// name. Both descriptors are close-on-exec, so the door does not inherit the test's copies; a
// master left open in the door would keep the line from reading as hung up.
bool OpenPty(int* master, int* slave, std::string* slaveName, int rows = 25, int cols = 80) {
    char name[256] = {};
    if (::openpty(master, slave, name, nullptr, nullptr) != 0) return false;
    SetSize(*master, rows, cols);
    ::fcntl(*master, F_SETFD, FD_CLOEXEC);
    ::fcntl(*slave, F_SETFD, FD_CLOEXEC);
    *slaveName = name;
    return true;
}

// Tells which inherited variables the door must not see, so settings in the developer's own shell
// cannot change a test. "TAVO_COM1=stdio" is cut to "TAVO_COM1" and dropped by its prefix;
// "RA=/bbs" goes, but "RATE=5" stays because that name must match whole. An entry without '=' is
// taken as a name in full.
bool DropFromEnvironment(std::string_view entry) {
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    return name.starts_with("TAVO") || name == "tavoopt" || name == "RA" || name == "COMSPEC";
}

// One write may take only part of the bytes, so the loop goes on from where the last one stopped,
// and a write broken off by a signal is tried again. Any other error fails the test without ending
// it, and the rest of the bytes is dropped.
void WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ADD_FAILURE() << "cannot write to the door: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(w);
    }
}

// Makes terminal output readable in a failure message: ESC becomes \e, other control bytes except
// the line feed become a dot, and bytes from 20h up pass unchanged. Only the last 3000 bytes are
// kept, as the end shows where the door stopped.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes.substr(bytes.size() > 3000 ? bytes.size() - 3000 : 0)) {
        if (c == '\x1b') {
            out += "\\e";
        } else if (c < 0x20 && c != '\n') {
            out += '.';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// GoogleTest finds this by its name and the enum's namespace, and uses it to show a link by name
// instead of as a number. A new CallerLink value needs its own case, or nothing is printed for it.
void PrintTo(CallerLink link, std::ostream* os) {
    switch (link) {
        case CallerLink::None:
            *os << "None";
            return;
        case CallerLink::Pty:
            *os << "Pty";
            return;
        case CallerLink::Socket:
            *os << "Socket";
            return;
        case CallerLink::Telnet:
            *os << "Telnet";
            return;
        case CallerLink::Stdio:
            *os << "Stdio";
            return;
        case CallerLink::ConnectBack:
            *os << "ConnectBack";
            return;
        case CallerLink::UnixConnectBack:
            *os << "UnixConnectBack";
            return;
        case CallerLink::StdioPty:
            *os << "StdioPty";
            return;
    }
}

std::string ToolPath(std::string_view name) {
    return std::string(TOOLS_DIR) + "/" + std::string(name);
}
std::string FortuinvPath() {
    return FORTUINV_PATH;
}

// Runs the tool through the shell and takes only a normal exit with code 0 as success. Error
// output is joined to standard output so that the failure message can show both.
bool MakeSampleNode(const std::string& dir, const std::vector<std::string>& args) {
    std::string command = "'" + ToolPath("make-sample-node") + "' '" + dir + "'";
    for (const auto& a : args) {
        std::string quoted;
        // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
        // opens them again: it's becomes 'it'\''s'.
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " '" + quoted + "'";
    }
    command += " 2>&1";
    std::string output;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        int status = ::pclose(p);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    }
    ADD_FAILURE() << "make-sample-node failed: " << command << "\n" << output;
    return false;
}

ScratchNode::ScratchNode(const std::vector<std::string>& args, std::string_view tag)
    : dir(bbsfiles::MakeScratchDir(tag)), nodeDir(dir) {
    // A failure is kept in `ok` as well as reported, since a constructor has no result to give.
    ok = MakeSampleNode(dir, args);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--multiline") nodeDir = dir + "NODE1/";
    }
    // A second pass, so --node counts whether it stands before or after --multiline. With
    // --multiline --node 3 the node directory goes from NODE1/ to NODE3/; without --multiline it
    // stays the system directory. The loop stops one short of the end because the value is read
    // from the next argument.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--node" && nodeDir != dir) nodeDir = dir + "NODE" + args[i + 1] + "/";
    }
}

ScratchNode::~ScratchNode() {
    bbsfiles::RemoveScratchDir(dir);
}

DoorOptions ScratchNode::Options(CallerLink link) const {
    DoorOptions o;
    o.startDir = nodeDir;
    o.programDir = dir + "PROG/";
    o.link = link;
    // Only a multi-line node starts outside the system directory, so only then is RA set to point
    // back to it.
    if (nodeDir != dir) o.env.emplace_back("RA", dir);
    return o;
}

// Each setup failure is reported and returns before the fork, so no door is started. Descriptors
// opened up to then stay in the members, where the destructor closes them.
DoorProcess::DoorProcess(const DoorOptions& options) {
    // A copy of the program, so its own directory (score file, default log) is the test's.
    std::string program = FortuinvPath();
    if (!options.programDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.programDir, ec);
        program = options.programDir + "fortuinv";
        // Doors sharing one program directory share its copy (a running one cannot be overwritten).
        if (!fs::exists(program, ec)) fs::copy_file(FortuinvPath(), program, ec);
        if (ec) {
            ADD_FAILURE() << "cannot copy fortuinv: " << ec.message();
            return;
        }
    }

    std::string localName;
    if (options.sysopTerminal &&
        !OpenPty(&localMaster, &localSlave, &localName, options.sysopRows, options.sysopCols)) {
        ADD_FAILURE() << "no pseudo-terminal for the sysop";
        return;
    }
    // Fills the terminal's output queue so that the door meets a sysop screen that takes no more.
    // Reading is switched off because Collect would drain the queue again. The slave is opened
    // anew for this: O_NONBLOCK ends the loop when the queue is full, and stays off the descriptor
    // the test holds.
    if (options.sysopTerminalFull) {
        readLocal = false;
        int fill = ::open(localName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const std::string block(1024, 'x');
        while (fill >= 0 && ::write(fill, block.data(), block.size()) > 0) {
        }
        if (fill >= 0) ::close(fill);
    }
    int doorSocket = -1;
    std::string callerName;
    if (options.link == CallerLink::Pty) {
        if (!OpenPty(&callerFd, &callerSlave, &callerName)) {
            ADD_FAILURE() << "no pseudo-terminal for the caller";
            return;
        }
    } else if (options.link == CallerLink::Socket || options.link == CallerLink::Telnet) {
        // The test keeps one end; the child puts the other under options.socketFd.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ADD_FAILURE() << "no socket pair";
            return;
        }
        callerFd = pair[0];
        doorSocket = pair[1];
    } else if (options.link == CallerLink::StdioPty) {
        if (!OpenPty(&callerFd, &callerSlave, &callerName)) {
            ADD_FAILURE() << "no pseudo-terminal for the caller";
            return;
        }
        // Two separate copies of the slave, because the parent closes both after the fork while
        // callerSlave has to stay open.
        doorStdin = ::fcntl(callerSlave, F_DUPFD_CLOEXEC, 0);
        doorStdout = ::fcntl(callerSlave, F_DUPFD_CLOEXEC, 0);
    } else if (options.link == CallerLink::Stdio) {
        int toDoor[2], fromDoor[2];
        if (::pipe2(toDoor, O_CLOEXEC) != 0 || ::pipe2(fromDoor, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes for the caller";
            return;
        }
        // Two one-way pipes, so here the caller writes to callerInput and reads from callerFd; on
        // the other links callerFd serves both ways.
        callerInput = toDoor[1];
        doorStdin = toDoor[0];
        callerFd = fromDoor[0];
        doorStdout = fromDoor[1];
    }

    std::vector<std::string> args = options.args;
    if (options.link == CallerLink::ConnectBack) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 in addr, so the kernel picks a free one at bind, and getsockname
        // reads it back for the --link argument. Tests that run side by side therefore do not
        // fight over a number.
        socklen_t len = sizeof addr;
        if (listenFd < 0 ||
            ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd, 1) != 0 ||
            ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "no listening socket for the caller";
            return;
        }
        args.push_back("--link");
        args.push_back("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    }
    if (options.link == CallerLink::UnixConnectBack) {
        std::string path = options.unixSocketPath.empty() ? options.startDir + "caller.sock"
                                                          : options.unixSocketPath;
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must leave room for the closing zero byte, which the zeroed addr supplies since
        // copy adds none. With the 108 bytes Linux gives sun_path, 107 characters fit and 108 are
        // refused.
        if (path.size() >= sizeof addr.sun_path || listenFd < 0) {
            ADD_FAILURE() << "no Unix socket for the caller at " << path;
            return;
        }
        path.copy(addr.sun_path, path.size());
        ::unlink(path.c_str());
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd, 1) != 0) {
            ADD_FAILURE() << "no listening Unix socket for the caller at " << path;
            return;
        }
        args.push_back("--link");
        args.push_back("unix:" + path);
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!DropFromEnvironment(*e)) env.emplace_back(*e);
    }
    // The door is told which sysop terminal to open, or "none". The variable is left out when
    // standard input and output are themselves a terminal or a file the test chose.
    if (options.link != CallerLink::StdioPty && options.standardStreams.empty())
        env.push_back("TAVO_LOCAL=" + (options.sysopTerminal ? localName : std::string("none")));
    if (!options.linkFromDropFile) {
        std::string fd = std::to_string(options.socketFd);
        if (options.link == CallerLink::Pty) env.push_back("TAVO_COM1=" + callerName);
        if (options.link == CallerLink::Socket) env.push_back("TAVO_COM1=fd:" + fd);
        if (options.link == CallerLink::Telnet) env.push_back("TAVO_COM1=telnet:" + fd);
        if (options.link == CallerLink::Stdio || options.link == CallerLink::StdioPty)
            env.push_back("TAVO_COM1=stdio");
    }
    // Comes last, so a test can also replace the TAVO_ values set above. The '=' in the comparison
    // keeps RA from removing a longer name such as RATE.
    for (const auto& [name, value] : options.env) {
        // A variable of the test's own environment is replaced, not doubled.
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
        env.push_back(name + "=" + value);
    }
    // envp and argv point into the strings of env, program and args, so none of these may change
    // from here until execve.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }

    // The child leaves with 121 when it cannot enter startDir, 122 when the program cannot be run
    // and 123 when it cannot change user, so WaitExit followed by a look at exitCode tells these
    // apart.
    pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (::chdir(options.startDir.c_str()) != 0) ::_exit(121);
        // Close-on-exec: only the numbers dup2 puts them under reach the door.
        int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int streams = options.standardStreams.empty()
                          ? -1
                          : ::open(options.standardStreams.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Changes the child's copy of the members only; the parent still closes the descriptors it
        // opened itself.
        if (streams >= 0) doorStdin = doorStdout = streams;
        ::dup2(doorStdin >= 0 ? doorStdin : devNull, 0);
        ::dup2(doorStdout >= 0 ? doorStdout : out[1], 1);
        ::dup2(options.standardErrorOnCaller && doorStdout >= 0 ? doorStdout : out[1], 2);
        if (doorSocket >= 0) ::dup2(doorSocket, options.socketFd);  // dup2 clears close-on-exec
        for (auto [theirs, number] : options.passFds) {
            if (theirs == number) ::fcntl(number, F_SETFD, 0);  // dup2 would leave close-on-exec
            ::dup2(theirs, number);
        }
        // Closing comes after all the dup2 calls, which would otherwise open the same numbers
        // again.
        if (options.standardInputClosed) ::close(0);
        for (int fd : options.closedFds) ::close(fd);
        // Groups go before the user, since a process that has given up root may no longer change
        // them. When the test does not run as root the option has no effect and the door keeps the
        // test's user.
        if (options.runAsUser >= 0 && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 ||
                ::setgid(static_cast<gid_t>(options.runAsUser)) != 0 ||
                ::setuid(static_cast<uid_t>(options.runAsUser)) != 0)
                ::_exit(123);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(122);
    }
    ::close(out[1]);
    outPipe = out[0];
    // The parent lets go of the door's ends; as long as it held them, the test would not see end
    // of file after the door closed its side.
    if (doorSocket >= 0) ::close(doorSocket);
    for (int* fd : {&doorStdin, &doorStdout}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (pid < 0) ADD_FAILURE() << "fork failed";
}

DoorProcess::~DoorProcess() {
    // A door still running is killed and then waited for, so that no process outlives its test.
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        Reap(true);
    }
    for (int fd :
         {localMaster, localSlave, callerFd, callerSlave, callerInput, outPipe, listenFd}) {
        if (fd >= 0) ::close(fd);
    }
}

// One round of input: it takes a waiting connection, waits up to timeoutMs for output, then reads
// at most 4096 bytes from each ready channel. Longer output needs further rounds, which the
// waiting methods make by calling this in a loop.
void DoorProcess::Collect(int timeoutMs) {
    if (listenFd >= 0) {
        pollfd p{listenFd, POLLIN, 0};
        // Asks without waiting. A connection made during the longer poll below is therefore
        // accepted in the next round. One caller is enough, so the listening socket is closed
        // after it.
        if (::poll(&p, 1, 0) == 1) {
            callerFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listenFd);
            listenFd = -1;
        }
    }
    struct pollfd fds[3];
    std::string* sinks[3];
    int* owners[3];
    int n = 0;
    // Keeps the address of the member, not just its value, so that the read loop can set it to -1
    // when the channel ends.
    auto add = [&](int& fd, std::string& sink) {
        if (fd < 0) return;
        fds[n] = {fd, POLLIN, 0};
        sinks[n] = &sink;
        owners[n] = &fd;
        ++n;
    };
    if (readLocal) add(localMaster, localOutput);
    if (callerReading) add(callerFd, callerOutput);
    add(outPipe, stdOutput);
    // With nothing to read, the time is still spent, or the loops that call this would spin.
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            sinks[i]->append(buf, static_cast<std::size_t>(got));
            // A simulated terminal sees the caller's bytes piece by piece as they arrive and may
            // answer, as a real one does to a cursor position query. A sequence can be split over
            // two pieces, so the function has to remember what it has seen.
            if (sinks[i] == &callerOutput && callerTerminal) {
                std::string_view piece(buf, static_cast<std::size_t>(got));
                std::string answer = callerTerminal(piece);
                if (!answer.empty()) TypeCaller(answer);
            }
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The test holds each pty's slave, so only a pipe or socket comes to an end.
            bool isPty = owners[i] == &localMaster || (owners[i] == &callerFd && callerSlave >= 0);
            if (!isPty) {
                ::close(*owners[i]);
                *owners[i] = -1;
            }
        }
    }
}

// Collects the exit status once; after that `exited` stops further calls, as the pid may by then
// belong to another process. exitCode is set only for a normal exit and termSignal only for a
// death by signal.
void DoorProcess::Reap(bool block) {
    if (pid <= 0 || exited) return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return;
    exited = true;
    if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) termSignal = WTERMSIG(status);
}

// Looks for `text` from `mark` on and leaves the mark where it is, so a second wait for the same
// text succeeds at once unless the mark has been moved.
bool DoorProcess::WaitFor(const std::string& buffer, const std::size_t& mark, std::string_view text,
                          int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    for (;;) {
        if (buffer.size() > mark && buffer.find(text, mark) != std::string::npos) return true;
        // The door may have written between the last read and its end, so one more round is read
        // before the answer is given. This way out returns false without failing the test, unlike
        // a timeout.
        if (exited) {
            Collect(0);
            return buffer.find(text, mark) != std::string::npos;
        }
        long long left = end - NowMs();
        if (left <= 0) break;
        // Short slices let Reap notice a door that ends in silence: 120 ms are waited as 50, 50
        // and 20.
        Collect(static_cast<int>(left < 50 ? left : 50));
        Reap(false);
    }
    ADD_FAILURE() << "no \"" << Printable(text) << "\" within " << timeoutMs << " ms; got:\n"
                  << Printable(buffer.substr(mark)) << "\nstdout/stderr:\n"
                  << Printable(stdOutput);
    return false;
}

bool DoorProcess::WaitForLocal(std::string_view text, int timeoutMs) {
    return WaitFor(localOutput, localMark, text, timeoutMs);
}

bool DoorProcess::WaitForCaller(std::string_view text, int timeoutMs) {
    return WaitFor(callerOutput, callerMark, text, timeoutMs);
}

void DoorProcess::TypeLocal(std::string_view bytes) {
    if (localMaster >= 0) WriteAll(localMaster, bytes);
}

void DoorProcess::TypeCaller(std::string_view bytes) {
    // callerInput is open only on the two-pipe link. With neither descriptor open, as before a
    // connect-back door has connected, the bytes are dropped.
    int fd = callerInput >= 0 ? callerInput : callerFd;
    if (fd >= 0) WriteAll(fd, bytes);
}

// Runs for the whole time, even when the door ends earlier.
void DoorProcess::Pump(int ms) {
    long long end = NowMs() + ms;
    for (long long left = ms; left > 0; left = end - NowMs()) {
        Collect(static_cast<int>(left < 50 ? left : 50));
        Reap(false);
    }
}

void DoorProcess::Signal(int sig) {
    // Once the door has been reaped its pid may be given to another process, so nothing is sent
    // any more.
    if (pid > 0 && !exited) ::kill(pid, sig);
}

void DoorProcess::ResizeSysopTerminal(int rows, int cols) {
    if (localMaster < 0) return;
    SetSize(localMaster, rows, cols);
    // The door does not have the pseudo-terminal as its controlling terminal
    // (it opens TAVO_LOCAL without one), so the test sends the signal itself.
    Signal(SIGWINCH);
}

// Closes all the caller's ends, after which Collect skips the caller and TypeCaller does nothing.
// What callerOutput already holds stays.
void DoorProcess::HangUpCaller() {
    if (callerInput >= 0) {
        ::close(callerInput);
        callerInput = -1;
    }
    if (callerFd >= 0) {
        ::close(callerFd);
        callerFd = -1;
    }
    // With no master left the slave reads as hung up; the test's own copy goes too.
    if (callerSlave >= 0) {
        ::close(callerSlave);
        callerSlave = -1;
    }
}

// Half-closes a socket: the door reads end of file while the caller can still receive. On a
// pseudo-terminal or pipe shutdown fails and nothing changes.
void DoorProcess::CallerStopsSending() {
    if (callerFd >= 0) ::shutdown(callerFd, SHUT_WR);
}

// Counts the bytes the door has sent that still wait in the kernel. It tells most with
// callerReading off, as Collect otherwise moves them into callerOutput.
int DoorProcess::CallerUnread() const {
    int n = 0;
    if (callerFd < 0 || ::ioctl(callerFd, FIONREAD, &n) != 0) return 0;
    return n;
}

bool DoorProcess::WaitExit(int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (!exited) {
        long long left = end - NowMs();
        if (left <= 0) {
            ADD_FAILURE() << "the door did not end within " << timeoutMs << " ms; sysop saw:\n"
                          << Printable(localOutput) << "\nstdout/stderr:\n"
                          << Printable(stdOutput);
            return false;
        }
        Collect(static_cast<int>(left < 50 ? left : 50));
        Reap(false);
    }
    // A last round for output written just before the end.
    Collect(0);
    return true;
}

// The test's own slave descriptor still shows the terminal's modes after the door has gone. Line
// input and echo must both be on; without a sysop terminal there is nothing to restore and the
// answer is true.
bool DoorProcess::SysopTerminalRestored() const {
    if (localSlave < 0) return true;
    struct termios mode {};
    if (::tcgetattr(localSlave, &mode) != 0) return false;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

// Replays all the sysop output on a 25 by 80 screen, the default size of the terminal, so a figure
// that was overwritten later does not count. "U heeft nog 27 min" gives 27, as atoi stops at the
// space; -1 means the label is not on the screen.
int MinutesShown(const DoorProcess& door) {
    vt::Screen screen(25, 80);
    screen.Feed(door.localOutput);
    const std::string label = "U heeft nog ";
    std::string text = screen.Text();
    std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

}  // namespace doorproc
