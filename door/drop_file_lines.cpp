/*
 * Reads a text drop file into lines and gives them back as cleaned text or as numbers.
 * ReadDropFileLines loads the bytes and SplitDropFileLines cuts them up without losing any, so
 * that JoinDropFileLines can rebuild the same file. The cleaning happens on access, in
 * DropFileText and ParseDropFileNumber, and leaves the stored lines untouched.
 */
#include "door/drop_file_lines.h"

#include <cstdint>

#include "platform/files/files.h"

namespace {

constexpr char kDosEndOfFile = '\x1A';

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Fills *out only when the result is Ok; on the other results it stays as it was.
DropFileRead ReadDropFileLines(const std::string& path, DropFileLines* out) {
    platform::DosFile file;
    int opened = platform::OpenFile(file, path, platform::Access::Read, platform::Share::DenyWrite);
    if (opened == platform::kDosFileNotFound || opened == platform::kDosPathNotFound)
        return DropFileRead::Missing;
    if (opened != platform::kDosOk) return DropFileRead::Unreadable;
    std::uint32_t size = 0;
    if (platform::FileSize(file, &size) != platform::kDosOk) {
        platform::CloseFile(file);
        return DropFileRead::Unreadable;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > kDropFileMaxBytes) {
        platform::CloseFile(file);
        return DropFileRead::TooLarge;
    }
    std::string bytes(size, '\0');
    std::size_t got = 0;
    int result = platform::ReadBlock(file, bytes.data(), bytes.size(), &got);
    platform::CloseFile(file);
    if (result != platform::kDosOk) return DropFileRead::Unreadable;
    // The read may yield fewer bytes than the size asked for; the unread zeros are cut off.
    bytes.resize(got);
    *out = SplitDropFileLines(bytes);
    return DropFileRead::Ok;
}

DropFileLines SplitDropFileLines(std::string_view bytes) {
    DropFileLines file;
    // What follows a DOS end-of-file mark is no part of the text.
    if (std::size_t eof = bytes.find(kDosEndOfFile); eof != std::string_view::npos) {
        // The mark itself goes into the tail, so joining puts it back.
        file.tail = std::string(bytes.substr(eof));
        bytes = bytes.substr(0, eof);
    }
    // "0\r\n5\n7" gives 0, 5 and 7 with the ends "\r\n", "\n" and "". A final line feed adds no
    // empty line after it.
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        std::string_view text = bytes.substr(0, lf);
        std::string_view end;
        if (lf == std::string_view::npos) {
            bytes = {};
        } else {
            bytes.remove_prefix(lf + 1);
            bool cr = !text.empty() && text.back() == '\r';
            if (cr) text.remove_suffix(1);
            end = cr ? "\r\n" : "\n";
        }
        file.lines.push_back({std::string(text), std::string(end)});
    }
    return file;
}

std::string JoinDropFileLines(const DropFileLines& file) {
    std::string bytes;
    for (const DropFileLine& line : file.lines) bytes += line.text + line.end;
    return bytes + file.tail;
}

std::string DropFileText(const DropFileLines& file, std::size_t n) {
    if (n == 0 || n > file.lines.size()) return {};
    std::string_view text = file.lines[n - 1].text;
    text = text.substr(0, text.find('\0'));
    std::string kept;
    for (char c : text) {
        // Unsigned, so that characters from 0x80 up are kept; as a signed char they would compare
        // below 0x20.
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            kept += c;
        else if (c == '\t')
            kept += ' ';
    }
    // Trimming comes after the control characters are gone, so blanks that stood behind one are
    // trimmed too.
    std::size_t first = 0;
    while (first < kept.size() && IsBlank(kept[first])) ++first;
    std::size_t last = kept.size();
    while (last > first && IsBlank(kept[last - 1])) --last;
    return kept.substr(first, last - first);
}

std::optional<long long> ParseDropFileNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        // Growth stops once the limit is reached, so value stays below ten times the limit plus
        // ten and cannot overflow; further digits are still consumed, and the clamp below brings
        // the result down to the limit.
        if (value < kDropFileNumberLimit) value = value * 10 + (text[i] - '0');
    }
    if (!digits) return std::nullopt;
    if (value > kDropFileNumberLimit) value = kDropFileNumberLimit;
    return negative ? -value : value;
}

std::optional<long long> DropFileNumber(const DropFileLines& file, std::size_t n) {
    if (n == 0 || n > file.lines.size()) return std::nullopt;
    // Parses the raw line, not DropFileText: a control character other than a tab before the
    // digits gives nullopt.
    return ParseDropFileNumber(file.lines[n - 1].text);
}
