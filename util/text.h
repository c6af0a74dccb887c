// Text and number helpers. Texts are std::string holding code page 437 bytes;
// results are cut at 255 characters, the counted-string limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxText = 255;

std::string IntToText(std::int32_t value);  // "0" for 0 and below
std::string RepeatChar(char ch, int count);
std::string PadLeftWith(std::string_view text, int width, char ch);
std::string PadLeft(std::string_view text, int width);
std::string PadRightWith(std::string_view text, int width, char ch);
std::string PadRight(std::string_view text, int width);
char LastChar(std::string_view text);
bool IsBlank(char ch);  // 0, tab, space, 255
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
std::string WithBackslash(std::string_view directory);
// Everything of a DOS or Linux path up to and including its last separator; ""
// for a bare name. Not cut.
std::string DirectoryOf(std::string_view path);
char UpCaseChar(char ch);
std::string UpCaseText(std::string_view text);
std::int32_t TextToNumber(std::string_view text);
std::string ByteToHex(std::uint8_t value);
std::uint8_t HexToByte(std::string_view text);
// Keeps the first n characters.
std::string CutTo(std::string_view text, std::size_t n);
