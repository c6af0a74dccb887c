// Standard error as a channel of its own: never the sysop's terminal, where the
// message stands already, nor the caller's link.
#include "platform/process/standard_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/link/link.h"
#include "platform/terminal/terminal.h"
#include "support/bbs_files.h"

namespace {

// Runs the check in a child with standard error set up by `arrange`; the child
// prints 1 or 0 on standard output.
std::string OwnChannelWhen(void (*arrange)()) {
    // A child process is used because the arrangements replace descriptor 2, set variables and
    // register links, none of which may reach the other tests. The two variables are cleared first
    // so that an inherited terminal or link cannot decide a case.
    return bbsfiles::RunInChild([&] {
               ::unsetenv("TAVO_LOCAL");
               ::unsetenv("TAVO_COM1");
               arrange();
               // Asked before TerminalRestore, which lets go of the terminal the answer may depend
               // on.
               bool own = platform::StandardErrorIsOwnChannel();
               platform::TerminalRestore();
               std::printf("%d", own ? 1 : 0);
               // _exit does not flush stdio buffers, so without this the digit could be lost.
               std::fflush(stdout);
               ::_exit(0);
           })
        .output;
}

TEST(StandardError, OwnChannelOnlyWhenNeitherTerminalNorLink) {
    struct Case {
        const char* name;
        void (*arrange)();
        // Compared with the child's whole output, so a child that dies without printing matches
        // neither answer.
        const char* own;
    };
    const Case cases[] = {
        {"a pipe, as a BBS that logs it has",
         [] {
             int p[2];
             if (::pipe(p) == 0) ::dup2(p[1], 2);
         },
         "1"},
        {"the sysop's terminal",
         [] {
             int master = -1, slave = -1;
             char name[256] = {};
             if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
             ::setenv("TAVO_LOCAL", name, 1);
             ::dup2(slave, 2);
             // Has to follow the setenv, as TAVO_LOCAL names the device to open.
             platform::TerminalOpen();
         },
         "0"},
        {"the caller's socket (fd:5)",
         [] {
             // Descriptors 5 and 2 are duplicates of one socket, so the link must be recognised
             // although its number differs from 2.
             int sv[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
             ::dup2(sv[0], 5);
             ::dup2(sv[0], 2);
             ::setenv("TAVO_COM1", "fd:5", 1);
         },
         "0"},
        {"the caller's socket named on the command line (fd:5)",
         [] {
             int sv[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
             ::dup2(sv[0], 5);
             ::dup2(sv[0], 2);
             // TAVO_COM1 is unset here, so the link is known only from this call.
             platform::SetCommandLineLink("fd:5");
         },
         "0"},
        {"the caller's socket named by the drop file (telnet:5)",
         [] {
             int sv[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
             ::dup2(sv[0], 5);
             ::dup2(sv[0], 2);
             platform::SetDropFileLink(0, "telnet:5");
         },
         "0"},
        {"closed", [] { ::close(2); }, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(OwnChannelWhen(c.arrange), c.own) << c.name;
}

}  // namespace
