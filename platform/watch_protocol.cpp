#include "platform/watch_protocol.h"

namespace platform::watch {
namespace {

bool KnownType(std::uint8_t t) {
    switch (static_cast<Type>(t)) {
        case Type::Attach:
        case Type::Query:
        case Type::Keys:
        case Type::Resize:
        case Type::ProgramOutput:
        case Type::Welcome:
        case Type::Screen:
        case Type::ProgramStarts:
        case Type::ProgramEnded:
        case Type::Info:
        case Type::Refused:
            return true;
    }
    return false;
}

// Info fields are separated by a tab; a field's own tabs and line ends become blanks.
void AppendField(std::string& out, std::string_view text) {
    for (char c : text) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

// Returns -1 for anything but one to nine digits. Nine digits reach 999999999 at most, so v cannot
// overflow an int of 32 bits.
int ToNumber(std::string_view s) {
    if (s.empty() || s.size() > 9) return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

int Take16(std::string_view s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8);
}

void Put16(std::string& out, int v) {
    v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

}  // namespace

// The length goes low byte first: 300 bytes are sent as 0x2C, 0x01.
void AppendFrame(std::string& out, Type type, std::string_view payload) {
    if (payload.size() > kMaxPayload) payload = payload.substr(0, kMaxPayload);
    out += static_cast<char>(type);
    out += static_cast<char>(payload.size() & 0xFF);
    out += static_cast<char>(payload.size() >> 8);
    out.append(payload);
}

ParseResult TakeFrame(std::string& in, Frame& frame) {
    if (in.empty()) return ParseResult::NeedMore;
    // The type is judged from the first byte alone, so a stream of nonsense is refused without
    // waiting for a whole header.
    if (!KnownType(static_cast<std::uint8_t>(in[0]))) return ParseResult::Garbage;
    if (in.size() < kHeaderSize) return ParseResult::NeedMore;
    // The casts to an unsigned byte matter where char is signed: a byte from 0x80 up would
    // otherwise turn negative and spoil the length.
    std::size_t length = static_cast<std::uint8_t>(in[1]) |
                         (static_cast<std::size_t>(static_cast<std::uint8_t>(in[2])) << 8);
    if (length > kMaxPayload) return ParseResult::Garbage;
    if (in.size() < kHeaderSize + length) return ParseResult::NeedMore;
    frame.type = static_cast<Type>(in[0]);
    frame.payload.assign(in, kHeaderSize, length);
    in.erase(0, kHeaderSize + length);
    return ParseResult::Frame;
}

// The cursor is clamped because ApplyScreen refuses one outside the screen. With rows = 5 (bits 0
// and 2), rows 1 and 3 follow it.
std::string EncodeScreen(const LocalScreen& screen, std::uint32_t rows) {
    std::string out;
    out += static_cast<char>(
        screen.curX < 1 ? 1 : (screen.curX > kScreenCols ? kScreenCols : screen.curX));
    out += static_cast<char>(
        screen.curY < 1 ? 1 : (screen.curY > kScreenRows ? kScreenRows : screen.curY));
    for (int row = 1; row <= kScreenRows; ++row) {
        if (!(rows & (1u << (row - 1)))) continue;
        out += static_cast<char>(row);
        for (int col = 0; col < kScreenCols; ++col) {
            const Cell& c = screen.cells[static_cast<std::size_t>((row - 1) * kScreenCols + col)];
            out += static_cast<char>(c.ch);
            out += static_cast<char>(c.attr);
        }
    }
    return out;
}

// Compares cells only; a caller that cares about a moved cursor has to compare that itself, as
// SendScreen does.
std::uint32_t ChangedRows(const LocalScreen& a, const LocalScreen& b) {
    std::uint32_t rows = 0;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int col = 0; col < kScreenCols; ++col) {
            std::size_t i = static_cast<std::size_t>(row * kScreenCols + col);
            if (a.cells[i].ch != b.cells[i].ch || a.cells[i].attr != b.cells[i].attr) {
                rows |= 1u << row;
                break;
            }
        }
    }
    return rows;
}

bool ApplyScreen(std::string_view payload, LocalScreen& screen) {
    if (payload.size() < 2 || (payload.size() - 2) % kRowBytes != 0) return false;
    int x = static_cast<std::uint8_t>(payload[0]);
    int y = static_cast<std::uint8_t>(payload[1]);
    if (x < 1 || x > kScreenCols || y < 1 || y > kScreenRows) return false;
    // All row numbers are checked before the first cell is written, so a bad last row cannot leave
    // half an update behind.
    for (std::size_t at = 2; at < payload.size(); at += kRowBytes) {
        int row = static_cast<std::uint8_t>(payload[at]);
        if (row < 1 || row > kScreenRows) return false;
    }
    for (std::size_t at = 2; at < payload.size(); at += kRowBytes) {
        int row = static_cast<std::uint8_t>(payload[at]);
        for (int col = 0; col < kScreenCols; ++col) {
            Cell& c = screen.cells[static_cast<std::size_t>((row - 1) * kScreenCols + col)];
            c.ch = static_cast<std::uint8_t>(payload[at + 1 + 2 * col]);
            c.attr = static_cast<std::uint8_t>(payload[at + 2 + 2 * col]);
        }
    }
    screen.curX = x;
    screen.curY = y;
    return true;
}

std::string EncodeSize(TerminalSize size) {
    std::string out;
    Put16(out, size.cols);
    Put16(out, size.rows);
    return out;
}

bool DecodeSize(std::string_view payload, TerminalSize& size) {
    if (payload.size() != 4) return false;
    size.cols = Take16(payload, 0);
    size.rows = Take16(payload, 2);
    return true;
}

std::string EncodeAttach(bool haveTerminal, TerminalSize size) {
    std::string out;
    out += static_cast<char>(kVersion);
    out += static_cast<char>(haveTerminal ? 1 : 0);
    return out + EncodeSize(size);
}

bool DecodeAttach(std::string_view payload, bool& haveTerminal, TerminalSize& size) {
    if (payload.size() != 6 || static_cast<std::uint8_t>(payload[0]) != kVersion) return false;
    haveTerminal = payload[1] == 1;
    return DecodeSize(payload.substr(2), size);
}

// Negative numbers are sent as 0, since DecodeInfo accepts digits only.
std::string EncodeInfo(const NodeInfo& info) {
    std::string out = std::to_string(info.node < 0 ? 0 : info.node) + '\t';
    AppendField(out, info.caller);
    out += '\t' + std::to_string(info.minutesLeft < 0 ? 0 : info.minutesLeft) + '\t';
    AppendField(out, info.doing);
    return out;
}

bool DecodeInfo(std::string_view payload, NodeInfo& info) {
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        std::size_t tab = payload.find('\t');
        if (tab == std::string_view::npos) return false;
        parts[i] = payload.substr(0, tab);
        payload.remove_prefix(tab + 1);
    }
    // The last field is whatever follows the third tab.
    parts[3] = payload;
    int node = ToNumber(parts[0]);
    int minutes = ToNumber(parts[2]);
    if (node < 0 || minutes < 0) return false;
    info.node = node;
    info.caller = std::string(parts[1]);
    info.minutesLeft = minutes;
    info.doing = std::string(parts[3]);
    return true;
}

}  // namespace platform::watch
