// fortuinv-watch run by a test on a pseudo-terminal of its own, its screen kept
// in a VtScreen. Waits pump a door process too, so that neither side stalls.
//
//   doorproc::WatcherProcess watcher({node.nodeDir});
//   ASSERT_TRUE(watcher.WaitForScreen("Begin spel", &door));
//   watcher.Type("\x1d");  // Ctrl-] detaches
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/door_process.h"
#include "support/vt_cell_screen.h"

namespace doorproc {

struct WatcherOptions {
    std::vector<std::string> args;  // after the program name
    std::vector<std::pair<std::string, std::string>>
        env;                    // LANG, ... (TAVO_* of the test are dropped)
    bool stdinTerminal = true;  // false: keys come through a pipe, only the output is a terminal
    uid_t uid = static_cast<uid_t>(-1);  // run as this user (the test must be root)
    std::string program;                 // empty: the built fortuinv-watch
    bool utf8Screen =
        true;  // the screen model decodes UTF-8 (as the locale given makes the watcher send)
};

struct WatcherProcess {
    explicit WatcherProcess(const WatcherOptions& options);
    ~WatcherProcess();  // a watcher still running is killed
    WatcherProcess(const WatcherProcess&) = delete;
    WatcherProcess& operator=(const WatcherProcess&) = delete;

    void Type(std::string_view bytes);
    // Collects until the condition holds (or the text is on the screen), the
    // watcher has ended, or the time is up; `door` is drained meanwhile.
    bool WaitUntil(const std::function<bool()>& done, DoorProcess* door,
                   int timeoutMs = kDefaultTimeoutMs);
    bool WaitForScreen(std::string_view text, DoorProcess* door, int timeoutMs = kDefaultTimeoutMs);
    bool WaitForOutput(std::string_view text, DoorProcess* door, int timeoutMs = kDefaultTimeoutMs);
    void Pump(int ms, DoorProcess* door);
    bool WaitExit(DoorProcess* door, int timeoutMs = kDefaultTimeoutMs);
    // The terminal changes size (and the watcher gets SIGWINCH).
    void Resize(int cols, int rows);
    // Closes the terminal: the watcher's side hangs up.
    void CloseTerminal();

    VtScreen screen;
    std::string output;  // everything the terminal received
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;

   private:
    void Collect(int timeoutMs);
    void Reap();
    int master = -1;
    int keysPipe = -1;
    bool utf8Screen = true;
};

// What `fortuinv-watch --list DIR` prints, with its standard error when asked.
std::string ListNodes(const std::string& dir, bool withStandardError = true);
// A Unix-domain socket bound at `path`, listening with that backlog when it is
// above 0; -1 when it cannot be.
int BoundUnixSocket(const std::string& path, int listenBacklog = 0);

// The door on a socket with no sysop's terminal: the watcher is the sysop's side.
DoorOptions Headless(const ScratchNode& node);
// fortuinv-watch on the node's directory, in `locale`.
WatcherOptions WatchNode(const ScratchNode& node, const std::string& locale = "C.UTF-8");

}  // namespace doorproc
