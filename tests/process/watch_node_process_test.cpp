// Where a door's watch socket goes when several nodes of one BBS run at once:
// beside each node's drop file, or under the node's own name beside another
// node's socket, and `fortuinv-watch --list` finds every one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_files.h"
#include "support/door_process.h"
#include "support/watcher_process.h"

namespace {

namespace fs = std::filesystem;
using doorproc::CallerLink;
using doorproc::DoorOptions;
using doorproc::DoorProcess;

// Synchronet's DOOR32.SYS for a stdio door on `node`.
std::string Door32For(int node, const std::string& alias) {
    return "0\n-1\n38400\nSynchronet 3.20a\n7\n" + alias + " Real\n" + alias + "\n50\n45\n1\n" +
           std::to_string(node) + "\n";
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A door started in the BBS's shared directory with the node's drop file as
// its argument, as Synchronet with an empty start-up directory runs it.
DoorOptions NodeDoor(const std::string& startDir, const std::string& nodeDir, int node,
                     const std::string& alias) {
    fs::create_directories(nodeDir);
    bbsfiles::WriteTextFile(nodeDir + "DOOR32.SYS", Door32For(node, alias));
    DoorOptions o;
    o.startDir = startDir;
    o.programDir = startDir + "prog/";
    o.link = CallerLink::StdioPty;
    o.linkFromDropFile = true;
    o.args = {nodeDir + "DOOR32.SYS"};
    return o;
}

TEST(WatchSocketPerNode, TwoNodesSharingAStartDirectoryEachGetOneAndTheListShowsBoth) {
    bbsfiles::ScratchDir dir{"twonodes"};
    DoorProcess one(NodeDoor(dir.path, dir.path + "node1/", 1, "Eerste"));
    ASSERT_TRUE(one.WaitForCaller("4. Stoppen"));
    DoorProcess two(NodeDoor(dir.path, dir.path + "node2/", 2, "Tweede"));
    ASSERT_TRUE(two.WaitForCaller("4. Stoppen"));
    EXPECT_TRUE(IsSocket(dir.File("node1/fortuinv.watch")));
    EXPECT_TRUE(IsSocket(dir.File("node2/fortuinv.watch")));
    EXPECT_FALSE(IsSocket(dir.File("fortuinv.watch")));

    std::string listing = doorproc::ListNodes(dir.path);
    EXPECT_NE(listing.find("Eerste"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Tweede"), std::string::npos) << listing;
    EXPECT_NE(listing.find("node2/fortuinv.watch"), std::string::npos) << listing;
    for (DoorProcess* door : {&one, &two}) {
        door->TypeCaller("4");
        EXPECT_TRUE(door->WaitExit());
    }
    EXPECT_FALSE(IsSocket(dir.File("node1/fortuinv.watch")));
    EXPECT_FALSE(IsSocket(dir.File("node2/fortuinv.watch")));
}

// Another node's live door at fortuinv.watch: the node's own name beside it,
// said on standard error and in the log, and found by the list.
TEST(WatchSocketPerNode, BesideAnotherNodesLiveSocketItTakesTheNodesOwnName) {
    bbsfiles::ScratchDir dir{"sharednode"};
    fs::create_directories(dir.path + "node3/");
    int other = doorproc::BoundUnixSocket(dir.File("node3/fortuinv.watch"), 4);
    ASSERT_GE(other, 0);
    DoorOptions options = NodeDoor(dir.path, dir.path + "node3/", 3, "Derde");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    const std::string own = dir.File("node3/fortuinv.3.watch");
    EXPECT_TRUE(IsSocket(own));
    EXPECT_NE(door.stdOutput.find(own), std::string::npos) << door.stdOutput;
    std::string listing = doorproc::ListNodes(dir.path);
    EXPECT_NE(listing.find("Derde"), std::string::npos) << listing;
    EXPECT_NE(listing.find("fortuinv.3.watch"), std::string::npos) << listing;
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
    std::string log = bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG");
    EXPECT_NE(log.find(own), std::string::npos) << log;
    EXPECT_NE(log.find("another door answers on it"), std::string::npos) << log;
    EXPECT_FALSE(IsSocket(own));
    ::close(other);
}

// A node directory whose path is too long for a socket: the node's own name in
// the start directory.
TEST(WatchSocketPerNode, WhenTheDropFilesDirectoryCannotTakeItTheStartDirectoryDoes) {
    bbsfiles::ScratchDir dir{"longnode"};
    const std::string deep = dir.path + std::string(60, 'd') + "/" + std::string(60, 'e') + "/";
    DoorOptions options = NodeDoor(dir.path, deep, 4, "Vierde");
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForCaller("4. Stoppen"));
    const std::string own = dir.File("fortuinv.4.watch");
    EXPECT_TRUE(IsSocket(own));
    EXPECT_NE(door.stdOutput.find("too long for a socket"), std::string::npos) << door.stdOutput;
    std::string listing = doorproc::ListNodes(dir.path);
    EXPECT_NE(listing.find("Vierde"), std::string::npos) << listing;
    {
        // The directory alone names it: the only door's socket there.
        doorproc::WatcherOptions wo;
        wo.args = {dir.path};
        doorproc::WatcherProcess watcher(wo);
        EXPECT_TRUE(watcher.WaitForScreen("Stoppen", &door));
        watcher.Type("\x1d");
        EXPECT_TRUE(watcher.WaitExit(&door));
    }
    door.TypeCaller("4");
    EXPECT_TRUE(door.WaitExit());
    EXPECT_NE(bbsfiles::ReadTextFile(options.programDir + "TAVO.LOG").find(own), std::string::npos);
}

}  // namespace
