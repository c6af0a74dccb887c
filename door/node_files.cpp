#include "door/node_files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/bbs_log.h"
#include "door/drop_files.h"
#include "door/session.h"
#include "platform/files.h"
#include "texts/dates.h"
#include "util/text.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::kDosOk;
using platform::Share;

constexpr std::size_t kActivityMax = 70;
constexpr std::size_t kPageLineMax = 255;

std::string UserDoesPath() {
    std::string dir = WithBackslash(configra::NodeFilesPath(session.configRa));
    if (dir.empty()) dir = session.systemDir;
    return dir + "UserDoes." + IntToText(session.nodeNumber);
}

std::string UserOnPath() {
    return session.systemDir + "UserOn.BBS";
}
std::string PageStatPath() {
    return session.systemDir + "PageStat.RA";
}

bool IsDecimalDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
bool IsHexDigit(char ch) {
    return IsDecimalDigit(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// The whole line as an integer: an optional sign and decimal digits, or "$" and
// hexadecimal digits, within a 32-bit integer. Anything else is no number.
bool ReadInteger(std::string_view text, std::int64_t* value) {
    if (text.empty()) return false;
    std::int64_t v = 0;
    if (text.front() == '$') {
        text.remove_prefix(1);
        if (text.empty() || text.size() > 8) return false;
        for (char ch : text) {
            if (!IsHexDigit(ch)) return false;
            int digit = IsDecimalDigit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10;
            v = v * 16 + digit;
        }
        *value = v;
        return true;
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    for (char ch : text) {
        if (!IsDecimalDigit(ch)) return false;
        v = v * 10 + (ch - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    *value = v;
    return true;
}

}  // namespace

void PostActivity(std::string_view text) {
    if (Get(session.configRa, configra::multiLine) == 0) return;
    // Without the caller's own entry, node 1 is a guess: its file is another node's.
    if (!session.nodeKnown) return;
    std::string line = CutTo(text, kActivityMax) + "\r\n";
    std::string path = UserDoesPath();
    DosFile file;
    if (platform::CreateFile(file, path, Share::Compat) != kDosOk) return;
    session.activityPath = path;
    platform::WriteBlock(file, line.data(), line.size());
    platform::CloseFile(file);
}

void RemoveActivity() {
    // A single-line system has one node, 1: a UserDoes.1 left over from before is
    // its own. On a multi-line one only the file this door wrote is removed: any
    // other is another node's news.
    if (session.activityPath.empty() && session.bbsKind == BbsKind::RemoteAccess &&
        Get(session.configRa, configra::multiLine) == 0 && session.nodeNumber == 1) {
        session.activityPath = UserDoesPath();
    }
    if (session.activityPath.empty()) return;
    platform::DeleteFile(session.activityPath);
    session.activityPath.clear();
}

void RewriteUserOnEntry() {
    if (session.bbsKind != BbsKind::RemoteAccess) return;
    // Without an entry of the caller's own, record userOnIndex is someone else's.
    if (!UserOnEntryFound()) return;

    Set(session.userOnEntry, useron::name, Get(session.exitInfo, exitinfo::userName));
    Set(session.userOnEntry, useron::alias, Get(session.exitInfo, exitinfo::userHandle));
    Set(session.userOnEntry, useron::city, Get(session.exitInfo, exitinfo::userLocation));

    DosFile file;
    if (platform::OpenFile(file, UserOnPath(), Access::ReadWrite, Share::DenyNone) != kDosOk)
        return;
    // The record is written only while it still belongs to this line: the BBS
    // may have given the slot to another node since the lookup (or shortened
    // the file, when a write would leave a gap of garbage records).
    const auto position = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(session.userOnIndex) * UserOnRecord::kSize);
    UserOnRecord current;
    std::size_t got = 0;
    bool ours =
        session.userOnIndex >= 0 && platform::SeekFile(file, position) == kDosOk &&
        platform::ReadBlock(file, current.bytes.data(), UserOnRecord::kSize, &got) == kDosOk &&
        got == UserOnRecord::kSize &&
        Get(current, useron::line) == Get(session.userOnEntry, useron::line);
    if (ours && platform::SeekFile(file, position) == kDosOk) {
        platform::WriteBlock(file, session.userOnEntry.bytes.data(), UserOnRecord::kSize);
    }
    platform::CloseFile(file);
}

std::uint8_t ReadPageStatus() {
    DosFile file;
    if (platform::OpenFile(file, PageStatPath(), Access::Read, Share::Compat) != kDosOk)
        return PagingHours;
    std::string line;
    bool gotLine = platform::ReadTextLine(file, line, kPageLineMax);
    platform::CloseFile(file);
    std::int64_t value = 0;
    if (!gotLine || !ReadInteger(line, &value)) return PagingHours;
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0xFF);
}

void SetPageStatus(std::uint8_t value) {
    // Rewritten whole through a new file, so another node never reads it empty;
    // in place when the system directory takes no new file.
    std::string text = IntToText(value) + "\r\n";
    bool inPlace = false;
    std::string path = PageStatPath();
    int rc = platform::ReplaceFile(path, text.data(), text.size(), &inPlace);
    if (rc != kDosOk) {
        LogLine("Cannot write " + path + ": the page status is not saved.");
    } else if (inPlace) {
        LogWrittenInPlace(path);
    }
}

bool SysopPageable() {
    std::uint8_t status = ReadPageStatus();
    if (status == PagingOff) return false;
    if (status == PagingOn) return true;

    // Paging hours; a status outside 1 to 3 is read as this one, as a missing or
    // garbled PageStat.RA is. Texts compare as bytes, a prefix being smaller.
    platform::DateTime now = dateTimeSource();
    int day = (now.dayOfWeek >= 0 && now.dayOfWeek <= 6) ? now.dayOfWeek : 0;
    std::string start = configra::PagingStart(session.configRa, day);
    std::string end = configra::PagingEnd(session.configRa, day);
    std::string time =
        PadLeftWith(IntToText(now.hour), 2, '0') + ":" + PadLeftWith(IntToText(now.minute), 2, '0');
    if (start < end) return time > start && time < end;
    return time > start || time < end;
}
