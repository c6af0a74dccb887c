// UserOn.BBS and LANGUAGE.RA records.
#pragma once

#include "util/byte_image.h"

// Maps byte offsets to typed fields for two fixed-size records, one of 214 bytes and one of 466.
struct UserOnRecord : ByteImage<UserOnRecord, 214> {};
struct LanguageRecord : ByteImage<LanguageRecord, 466> {};

namespace useron {
using Img = UserOnRecord;
inline constexpr TextField<Img> name{0, 35};
// Starts at 36 because name takes a length byte and 35 characters, offsets 0 to 35.
inline constexpr TextField<Img> alias{36, 35};
inline constexpr U8Field<Img> line{72};
inline constexpr TextField<Img> city{75, 25};
}  // namespace useron

namespace languagera {
using Img = LanguageRecord;
inline constexpr TextField<Img> name{0, 20};
inline constexpr TextField<Img> ralFile{22, 60};
inline constexpr TextField<Img> textPath{144, 60};
}  // namespace languagera
