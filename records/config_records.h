// CONFIG.RA, MODEM.RA and LIMITS.RA: the RemoteAccess configuration records the door reads.
#pragma once

#include <string>

#include "util/byte_image.h"

struct ConfigRaImage : ByteImage<ConfigRaImage, 6331> {};
struct ModemRaImage : ByteImage<ModemRaImage, 1287> {};
struct LimitsRecord : ByteImage<LimitsRecord, 80> {};

namespace configra {
using Img = ConfigRaImage;
inline constexpr U16Field<Img> version{0};
inline constexpr std::size_t pagingStartOffset = 595;  // 7 x text[5], Sunday first
inline constexpr std::size_t pagingEndOffset = 637;
inline constexpr TextField<Img> textFilesPath{812, 60};
inline constexpr TextField<Img> msgBasePath{995, 60};
inline constexpr TextField<Img> systemPath{1056, 60};
inline constexpr TextField<Img> logFileName{1410, 60};
inline constexpr U8Field<Img> directVideo{1475};
inline constexpr U8Field<Img> snowCheck{1476};
inline constexpr U8Field<Img> runCommandSwitch{1496};  // allows the Ctrl-X run-program code
inline constexpr U8Field<Img> statusForeground{1524};
inline constexpr U8Field<Img> statusBackground{1525};
inline constexpr U8Field<Img> chatForeground{1528};
inline constexpr U8Field<Img> chatBackground{1529};
inline constexpr U8Field<Img> multiLine{1538};
inline constexpr U8Field<Img> logStyle{1547};
inline constexpr std::size_t sysopKeysOffset = 1552;  // 10 x text[60], Alt-F1 to Alt-F10
inline constexpr U8Field<Img> shellSwitch{3026};
// The node files path has no fixed maximum; its length byte may run to 255 within the image.
inline constexpr std::size_t nodeFilesPathOffset = 3027;
// Fields chosen at run time (a weekday, a function key); offsets stay inside the image.
inline std::string PagingStart(const Img& img, int day) {
    return GetTextAt(img, 595 + 6 * day, 5);
}
inline std::string PagingEnd(const Img& img, int day) {
    return GetTextAt(img, 637 + 6 * day, 5);
}
inline std::string SysopKeyCommand(const Img& img, int n) {  // n from 1 to 10
    return GetTextAt(img, sysopKeysOffset + 61 * (n - 1), 60);
}
inline std::string NodeFilesPath(const Img& img) {
    return GetTextAt(img, nodeFilesPathOffset, 255);
}
}  // namespace configra

namespace modemra {
using Img = ModemRaImage;
inline constexpr U8Field<Img> breakSwitch{10};
inline constexpr std::size_t errorFreeSuffixOffset = 843;
inline std::string ErrorFreeSuffix(const Img& img) {
    return GetTextAt(img, errorFreeSuffixOffset, 255);
}
}  // namespace modemra

namespace limitsra {
using Img = LimitsRecord;
inline constexpr U16Field<Img> security{0};
inline constexpr U16Field<Img> minutesPerDay{2};
}  // namespace limitsra
