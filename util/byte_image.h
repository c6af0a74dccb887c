// Fixed-size binary records of the BBS files, kept as byte images.
// Fields are named offsets into the image; each field type checks at compile
// time that it lies inside its record, and all integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A record type: `struct Foo : ByteImage<Foo, 214> {};` gives each file its own
// type, so a field of one record cannot be used on another.
template <class Self, std::size_t N>
struct ByteImage {
    static constexpr std::size_t kSize = N;
    std::array<std::uint8_t, N> bytes{};
};

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace image_detail {
// Evaluated at compile time (consteval); a field outside its record does not compile.
consteval std::size_t CheckedOffset(std::size_t offset, std::size_t width, std::size_t recordSize) {
    if (offset + width > recordSize) throw "field lies outside its record";
    return offset;
}
}  // namespace image_detail

template <class Img>
struct U8Field {
    std::size_t offset;
    consteval U8Field(std::size_t o) : offset(image_detail::CheckedOffset(o, 1, Img::kSize)) {}
};
template <class Img>
struct BoolField {
    std::size_t offset;
    consteval BoolField(std::size_t o) : offset(image_detail::CheckedOffset(o, 1, Img::kSize)) {}
};
template <class Img>
struct U16Field {
    std::size_t offset;
    consteval U16Field(std::size_t o) : offset(image_detail::CheckedOffset(o, 2, Img::kSize)) {}
};
template <class Img>
struct I16Field {
    std::size_t offset;
    consteval I16Field(std::size_t o) : offset(image_detail::CheckedOffset(o, 2, Img::kSize)) {}
};
template <class Img>
struct I32Field {
    std::size_t offset;
    consteval I32Field(std::size_t o) : offset(image_detail::CheckedOffset(o, 4, Img::kSize)) {}
};
// A counted string: one length byte, then `max` character bytes.
template <class Img>
struct TextField {
    std::size_t offset;
    std::size_t max;
    consteval TextField(std::size_t o, std::size_t m)
        : offset(image_detail::CheckedOffset(o, m + 1, Img::kSize)), max(m) {}
};

template <class Img>
std::uint8_t Get(const Img& img, U8Field<Img> f) {
    return img.bytes[f.offset];
}
template <class Img>
void Set(Img& img, U8Field<Img> f, std::uint8_t v) {
    img.bytes[f.offset] = v;
}
template <class Img>
bool Get(const Img& img, BoolField<Img> f) {
    return img.bytes[f.offset] != 0;
}
template <class Img>
void Set(Img& img, BoolField<Img> f, bool v) {
    img.bytes[f.offset] = v ? 1 : 0;
}
template <class Img>
std::uint16_t Get(const Img& img, U16Field<Img> f) {
    return LoadU16(&img.bytes[f.offset]);
}
template <class Img>
void Set(Img& img, U16Field<Img> f, std::uint16_t v) {
    StoreU16(&img.bytes[f.offset], v);
}
template <class Img>
std::int16_t Get(const Img& img, I16Field<Img> f) {
    return static_cast<std::int16_t>(LoadU16(&img.bytes[f.offset]));
}
template <class Img>
void Set(Img& img, I16Field<Img> f, std::int16_t v) {
    StoreU16(&img.bytes[f.offset], static_cast<std::uint16_t>(v));
}
template <class Img>
std::int32_t Get(const Img& img, I32Field<Img> f) {
    return static_cast<std::int32_t>(LoadU32(&img.bytes[f.offset]));
}
template <class Img>
void Set(Img& img, I32Field<Img> f, std::int32_t v) {
    StoreU32(&img.bytes[f.offset], static_cast<std::uint32_t>(v));
}
// A length byte above the field's maximum is read as the maximum.
template <class Img>
std::string Get(const Img& img, TextField<Img> f) {
    std::size_t len = img.bytes[f.offset];
    if (len > f.max) len = f.max;
    return std::string(reinterpret_cast<const char*>(&img.bytes[f.offset + 1]), len);
}
// Longer texts are cut to the field's maximum; bytes past the length are left as they were.
template <class Img>
void Set(Img& img, TextField<Img> f, std::string_view v) {
    std::size_t len = v.size() < f.max ? v.size() : f.max;
    img.bytes[f.offset] = static_cast<std::uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i)
        img.bytes[f.offset + 1 + i] = static_cast<std::uint8_t>(v[i]);
}

// A counted string at an offset chosen at run time: the text is cut where the image ends.
template <class Img>
std::string GetTextAt(const Img& img, std::size_t offset, std::size_t max) {
    if (offset >= Img::kSize) return {};
    std::size_t len = img.bytes[offset];
    if (len > max) len = max;
    if (len > Img::kSize - offset - 1) len = Img::kSize - offset - 1;
    return std::string(reinterpret_cast<const char*>(&img.bytes[offset + 1]), len);
}
template <class Img>
void SetTextAt(Img& img, std::size_t offset, std::size_t max, std::string_view v) {
    if (offset >= Img::kSize) return;
    std::size_t len = v.size() < max ? v.size() : max;
    if (len > Img::kSize - offset - 1) len = Img::kSize - offset - 1;
    img.bytes[offset] = static_cast<std::uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i)
        img.bytes[offset + 1 + i] = static_cast<std::uint8_t>(v[i]);
}
