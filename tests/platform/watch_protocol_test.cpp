// The frames between the door and fortuinv-watch: whole or in pieces, and what
// a peer that sends garbage gets.
#include "platform/watch/watch_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;
using namespace platform::watch;

TEST(WatchFrames, ComeOffTheFrontWholeAndOnlyWhenComplete) {
    std::string wire;
    AppendFrame(wire, Type::Keys, "\x1b[A");
    AppendFrame(wire, Type::Query);
    // On the wire a frame is the type's letter, the payload length in two bytes, low byte first,
    // then the payload: three bytes of payload give 03 00. The explicit sizes 6 and 3 keep the NUL
    // bytes in the expected string.
    EXPECT_EQ(wire, std::string("K\x03\x00\x1b[A", 6) + std::string("Q\x00\x00", 3));

    // Fed a byte at a time, each frame appears once its last byte is there.
    std::string in;
    std::vector<Frame> got;
    for (char c : wire) {
        in += c;
        Frame f;
        while (TakeFrame(in, f) == ParseResult::Frame) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, Type::Keys);
    EXPECT_EQ(got[0].payload, "\x1b[A");
    EXPECT_EQ(got[1].type, Type::Query);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_TRUE(in.empty());
}

TEST(WatchFrames, GarbageIsToldApartFromAnUnfinishedFrame) {
    // A length past the limit is refused as soon as its two bytes are in; answering NeedMore there
    // would leave the reader waiting for a payload it can never accept.
    struct Case {
        const char* name;
        std::string bytes;
        ParseResult expected;
    } cases[] = {
        {"nothing", "", ParseResult::NeedMore},
        {"a type alone", "K", ParseResult::NeedMore},
        {"half a length", std::string("K\x05", 2), ParseResult::NeedMore},
        {"an unknown type", "Z\x00\x00", ParseResult::Garbage},
        {"a text line", "hello\n", ParseResult::Garbage},
        {"a length past the limit", std::string("K\xff\xff", 3), ParseResult::Garbage},
    };
    for (const Case& c : cases) {
        std::string in = c.bytes;
        Frame f;
        EXPECT_EQ(TakeFrame(in, f), c.expected) << c.name;
    }
}

TEST(WatchFrames, ALongPayloadIsCutToTheLimit) {
    std::string wire;
    // The length in the header has to be that of the cut payload, or TakeFrame would not return
    // this as a whole frame.
    AppendFrame(wire, Type::Keys, std::string(kMaxPayload + 10, 'x'));
    Frame f;
    ASSERT_EQ(TakeFrame(wire, f), ParseResult::Frame);
    EXPECT_EQ(f.payload.size(), kMaxPayload);
}

LocalScreen Screen(char fill, std::uint8_t attr) {
    LocalScreen s;
    for (Cell& c : s.cells) c = Cell{static_cast<std::uint8_t>(fill), attr};
    return s;
}

TEST(WatchScreen, ChangedRowsCarryTheirCellsAndTheCursor) {
    LocalScreen door = Screen('.', 7);
    LocalScreen copy;
    ASSERT_TRUE(ApplyScreen(EncodeScreen(door, kAllRows), copy));
    EXPECT_EQ(ChangedRows(door, copy), 0u);

    // Cells lie row by row and count from 0, so index 2 * kScreenCols + 5 is the sixth cell of row
    // 3, which ChangedRows reports as bit 2.
    door.cells[2 * kScreenCols + 5] = Cell{0xDB, 0x1E};    // row 3
    door.cells[24 * kScreenCols + 79] = Cell{0x00, 0x70};  // row 25, last cell
    // The cursor counts from 1, so 80 and 25 are the last column and row and must still be
    // accepted.
    door.curX = 80;
    door.curY = 25;
    std::uint32_t rows = ChangedRows(door, copy);
    EXPECT_EQ(rows, (1u << 2) | (1u << 24));
    std::string message = EncodeScreen(door, rows);
    // Two cursor bytes lead the message, then one block of kRowBytes for each bit set in rows.
    EXPECT_EQ(message.size(), 2 + 2 * kRowBytes);
    ASSERT_TRUE(ApplyScreen(message, copy));
    EXPECT_EQ(ChangedRows(door, copy), 0u);
    EXPECT_EQ(copy.curX, 80);
    EXPECT_EQ(copy.curY, 25);
}

TEST(WatchScreen, AMalformedScreenLeavesTheCopyAlone) {
    LocalScreen good = Screen('g', 7);
    std::string whole = EncodeScreen(good, kAllRows);
    std::string badRow = EncodeScreen(good, 1);
    // Byte 2, right after the cursor, is the first block's row number; 26 is past the 25 rows.
    badRow[2] = 26;
    std::string badCursor = whole;
    badCursor[0] = 81;
    for (const std::string& payload : {std::string(), whole.substr(0, 100), badRow, badCursor}) {
        LocalScreen copy = Screen('c', 7);
        EXPECT_FALSE(ApplyScreen(payload, copy));
        // With badCursor every row is valid, so the first cell stays 'c' only if ApplyScreen
        // checks the whole message before it writes.
        EXPECT_EQ(copy.cells[0].ch, 'c');
    }
}

TEST(WatchInfo, RoundTripsAndKeepsItsFieldsApart) {
    // Tabs separate the fields on the wire, so a tab inside the name, like the CR and LF below,
    // comes back as one space each.
    NodeInfo info{3, "Jan\tJansen", 42, "in the menu\r\n"};
    NodeInfo back;
    ASSERT_TRUE(DecodeInfo(EncodeInfo(info), back));
    EXPECT_EQ(back.node, 3);
    EXPECT_EQ(back.caller, "Jan Jansen");
    EXPECT_EQ(back.minutesLeft, 42);
    EXPECT_EQ(back.doing, "in the menu  ");
    for (const char* bad : {"", "1\tx", "x\tname\t5\tdoing", "1\tname\t-5\tdoing"}) {
        EXPECT_FALSE(DecodeInfo(bad, back)) << bad;
    }
}

}  // namespace
