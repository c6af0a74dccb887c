// The files the Ctrl-F and Ctrl-K codes read: MsgInfo.Bbs and Users.Bbs in the
// message base, FGROUPS.RA and MGROUPS.RA beside the program or in the system
// directory. Each is opened, read and closed again on every use.
#include <algorithm>
#include <array>
#include <string>

#include "platform/files/files.h"
#include "records/config_records.h"
#include "records/session.h"
#include "texts/control_codes_internal.h"
#include "util/byte_image.h"
#include "util/text.h"

namespace codes {

namespace {

bool OpenShared(platform::DosFile& file, const std::string& path) {
    return platform::OpenFile(file, path, platform::Access::Read, platform::Share::DenyWrite) ==
           platform::kDosOk;
}

std::string MessageBaseFile(const char* name) {
    return WithBackslash(Get(session.configRa, configra::msgBasePath)) + name;
}

}  // namespace

// Word 0 lowest, 1 highest, 2 total; 0 when the file is missing or holds less
// than its one record.
std::int32_t MsgInfoWord(int index) {
    platform::DosFile file;
    if (!OpenShared(file, MessageBaseFile("MsgInfo.Bbs"))) return 0;
    std::uint8_t record[6] = {};
    std::size_t got = 0;
    int rc = platform::ReadBlock(file, record, sizeof record, &got);
    platform::CloseFile(file);
    if (rc != platform::kDosOk || got != sizeof record) return 0;
    return LoadU16(record + 2 * index);
}

std::int32_t UserRecordCount() {
    constexpr std::uint32_t kUserRecordSize = 1016;
    platform::DosFile file;
    if (!OpenShared(file, MessageBaseFile("Users.Bbs"))) return 0;
    std::uint32_t size = 0;
    int rc = platform::FileSize(file, &size);
    platform::CloseFile(file);
    if (rc != platform::kDosOk) return 0;
    return static_cast<std::int32_t>(size / kUserRecordSize);
}

// `kind` is 'F' (file groups) or 'M' (message groups); groups count from 1.
std::string GroupName(char kind, std::uint16_t group) {
    constexpr std::size_t kGroupRecordSize = 153;
    constexpr std::size_t kNameOffset = 2;
    const std::string name = std::string(1, kind) + "GROUPS.RA";
    platform::DosFile file;
    if (!OpenShared(file, session.startDirSlash + name) &&
        !OpenShared(file, session.systemDir + name)) {
        return {};
    }
    std::string value;
    std::array<std::uint8_t, kGroupRecordSize> record{};
    std::size_t got = 0;
    if (group > 0 &&
        platform::SeekFile(file, static_cast<std::uint32_t>(group - 1) * kGroupRecordSize) ==
            platform::kDosOk &&
        platform::ReadBlock(file, record.data(), record.size(), &got) == platform::kDosOk &&
        got == record.size()) {
        std::size_t length =
            std::min<std::size_t>(record[kNameOffset], kGroupRecordSize - kNameOffset - 1);
        value.assign(reinterpret_cast<const char*>(record.data() + kNameOffset + 1), length);
    }
    platform::CloseFile(file);
    return value;
}

}  // namespace codes
