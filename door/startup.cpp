#include "door/startup.h"

#include <iostream>
#include <string>

#include "console/console_device.h"
#include "console/fossil.h"
#include "console/key_input.h"
#include "console/screen_output.h"
#include "door/bbs_log.h"
#include "door/bbs_types.h"
#include "door/caller_charset.h"
#include "door/config_files.h"
#include "door/drop_file_place.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/halt_message.h"
#include "door/language.h"
#include "door/node_files.h"
#include "door/session.h"
#include "door/watch_info.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/standard_error.h"
#include "platform/terminal.h"
#include "platform/watch_socket.h"
#include "supervision/hot_keys.h"
#include "supervision/session_watch.h"
#include "supervision/status_line.h"
#include "texts/prompt_texts.h"
#include "util/text.h"

namespace {

constexpr std::string_view kNoRaOption = "NORA";

void DoNothing() {}

void DetectBbs() {
    if (session.bbsKind == BbsKind::Undetected &&
        session.doorOptions.find(kNoRaOption) == std::string::npos &&
        FileHereOrInEnvDir("Config.RA", "RA")) {
        session.bbsKind = BbsKind::RemoteAccess;
        session.systemDir = WithBackslash(platform::GetEnv("RA").value_or(""));
        ReadConfigFiles();
    }

    if (session.bbsKind == BbsKind::Undetected && session.bbsTypeCount > 0) {
        for (std::int16_t i = 1; i <= session.bbsTypeCount; ++i) {
            if (static_cast<std::size_t>(i) >= session.bbsTable.size()) break;
            session.bbsIndex = i;
            auto detect = session.bbsTable[static_cast<std::size_t>(i)].detect;
            if (detect && detect()) {
                session.bbsKind = BbsKind::OtherBbs;
                break;
            }
        }
    }

    if (session.bbsKind == BbsKind::Undetected) {
        session.bbsIndex = 0;
        if (session.configRaRead) {
            ShowHaltMessage(" \xFE Incompatible Remote Access version\r\n");
        } else {
            ShowHaltMessage(" \xFE No BBS system detected, halting !\r\n");
        }
        EndProgram(0);
    }
}

// Nobody could type in a local call without the sysop's keyboard (no terminal,
// or TAVO_LOCAL a device that is not one) and without a watch socket for
// fortuinv-watch: rather than wait out the inactivity limit, the door says so
// and goes back at once. The visit changed nothing, so the BBS keeps its drop
// file as it was. With a watch socket the sysop is told where to attach.
void CheckLocalCallHasASysop() {
    if (!session.localMode || platform::TerminalInputFd() >= 0) return;
    std::string socket = platform::WatchSocketPath();
    if (!socket.empty()) {
        // The watcher is built beside the door; named by its path it can be run as given.
        std::string watcher = session.programDir + "fortuinv-watch";
        if (!platform::FileExists(watcher)) watcher = "fortuinv-watch";
        platform::ReportOnStandardError(
            "fortuinv: a local call without the sysop's terminal waits for the sysop: " + watcher +
            " " + socket);
        return;
    }
    platform::ReportOnStandardError(
        "fortuinv: a local call needs the sysop's terminal (TAVO_LOCAL=none, or standard output "
        "is no terminal); ending at once.");
    LogLine("Local call without the sysop's terminal, back to the BBS.");
    EndLeavingDropFile();
}

// The BBSes of today never hand a door their console: the standard streams of a
// remote call are the caller's, or nobody's. Only a terminal TAVO_LOCAL names is
// the sysop's then.
void LeaveTheStandardStreamsToTheCaller() {
    if (session.bbsKind == BbsKind::OtherBbs && Get(session.exitInfo, exitinfo::baudRate) != 0)
        platform::TerminalLetGoOfStandardOutput();
}

// The sysop's keys come only from a terminal that is not the caller's: one that
// is the caller's line, socket or standard streams, whatever named it, is let go
// before the link opens, and the sysop is told where he looks.
void KeepTheCallerOffTheSysopsKeys() {
    if (session.localMode || session.comPort == 0) return;
    if (!platform::TerminalLetGoIfCallersLink(static_cast<unsigned>(session.comPort - 1))) return;
    const std::string line =
        "The sysop's terminal is the caller's link: running without it, so that the caller's "
        "keys are never the sysop's.";
    platform::WarnOnStandardError("fortuinv: " + line + "\n");
    LogLine(line);
}

}  // namespace

void EnvironmentProbe() {
    // No monochrome adapter and no DESQview on this platform.
    session.videoSegment = 0xB800;
    session.desqviewPresent = false;
}

void DoorInit() {
    auto options = platform::GetEnv("TAVOOPT");
    if (!options) options = platform::GetEnv("tavoopt");
    session.doorOptions = UpCaseText(options.value_or(""));

    platform::TerminalOpen();
    InstallWatchInfo();
    InstallLocalConsoleStreams();
    session.savedExitHandler = nullptr;
    InstallExitPaths();

    EmptyKeyQueues();

    session.programDir = DirectoryOf(platform::ProgramFilePath());
    EnterNodeDirectoryGiven();
    session.startDir = platform::CurrentDirectory();
    session.startDirSlash = WithBackslash(session.startDir);

    InstallDefaultHotKeys();
    keyInput.hotKeysEnabled = true;
    session.clockPaused = false;

    if (session.bbsTable.empty()) session.bbsTable.resize(1);
    session.bbsTable[0].detect = nullptr;
    session.bbsTable[0].writeBack = DoNothing;
    session.bbsTable[0].name = "RA v2.00";
    RegisterBbsTypes();

    session.sendCharHook = nullptr;
    session.externalRunHook = nullptr;
    session.comPort = 0;
    session.nodeNumber = 1;
}

void DoorStartUp() {
    // Ctrl-Break cannot end the door here: the terminal runs raw.
    session.remoteOutputOff = false;
    session.statusLineFrozen = false;
    session.configRaRead = false;
    session.exitInfoRead = false;
    session.dorInfoRead = false;

    session.exitInfoPath =
        WithBackslash(platform::FullPath(session.startDirSlash)) + "EXITINFO.BBS";

    session.exitInfo = ExitInfoImage{};
    session.configRa = ConfigRaImage{};
    session.modemRa = ModemRaImage{};

    // Defaults for the fields a short CONFIG.RA does not reach.
    // A name cut to the field's 60 characters would name some other file, in
    // some other directory; a program directory that long logs beside the node.
    std::string defaultLog = session.programDir + "TAVO.LOG";
    if (defaultLog.size() > configra::logFileName.max) defaultLog = "TAVO.LOG";
    Set(session.configRa, configra::logFileName, defaultLog);
    Set(session.configRa, configra::statusBackground, 7);
    Set(session.configRa, configra::chatForeground, 7);

    session.ansiEnabled = true;

    DetectBbs();
    LeaveTheStandardStreamsToTheCaller();
    PlaceWatchSocket();

    // Direct video and snow checking have no counterpart here.

    if (session.doorActive) return;
    session.doorActive = true;

    SetLocalTextAttr(7);
    console.remoteAttr = 7;
    platform::ScreenClrScr();

    if (session.bbsKind == BbsKind::RemoteAccess) {
        ReadExitInfo();
        ArmEmergencyDropFile();
        ReadDorInfo();
    }

    // The other BBSes have no RemoteAccess language files: the built-in texts serve.
    if (session.bbsKind == BbsKind::RemoteAccess) LoadLanguage();

    session.shellStartText = CutTo("\r\n" + PromptText(72) + "\r\n", kMaxText);
    session.shellEndText = CutTo("\r\n" + PromptText(73) + "\r\n", kMaxText);

    session.localMode = Get(session.exitInfo, exitinfo::baudRate) == 0;
    CheckLocalCallHasASysop();

    KeepTheCallerOffTheSysopsKeys();
    OpenCallerLink();

    InstallConsoleDevice();
    WatchSession();
    ShowStatusPage(Get(session.exitInfo, exitinfo::statusLinePage) + 10);

    session.timeWarningHook = WarnTimeLeft;
    session.idleWarningHook = WarnInactivity;

    PostActivity("Using a door created with TAVO v3.00");

    session.ansiEnabled = (Get(session.exitInfo, exitinfo::userAttribute) & 0x08) != 0;
    session.avatarEnabled = (Get(session.exitInfo, exitinfo::userAttribute2) & 0x02) != 0;

    ChooseCallerCharset();
    ConsoleClrScr();
}

void OpenCallerLink() {
    if (session.localMode || Get(session.exitInfo, exitinfo::userName).empty()) return;
    // A remote caller on no port at all (COM0, no DORINFO1.DEF or no port line)
    // cannot be reached: no driver answers for such a port.
    if (session.comPort == 0) FossilUnavailable();
    SetComPort(static_cast<std::uint16_t>(session.comPort - 1));
    FossilInit();
}

bool FileHereOrInEnvDir(std::string_view fileName, std::string_view envName) {
    if (platform::FileExists(fileName)) return true;
    std::string dir = platform::GetEnv(envName).value_or("");
    return platform::FileExists(WithBackslash(dir) + std::string(fileName));
}
