// A stream buffer that keeps everything written to it, to stand in for the
// console device under std::cout.
#pragma once

#include <streambuf>
#include <string>

struct CaptureBuf : std::streambuf {
    std::string bytes;
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            bytes += traits_type::to_char_type(ch);
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        bytes.append(s, static_cast<std::size_t>(n));
        return n;
    }
};
