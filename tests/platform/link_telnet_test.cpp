// telnet:N: the input filter as a machine fed byte by byte, and the whole back
// end over a real socket pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/link.h"
#include "platform/link_backend.h"
#include "support/link_fixture.h"

namespace {

using linktest::Show;
using platform::link_detail::TelnetDecodeByte;
using platform::link_detail::TelnetDecoder;

// Builds the string byte by byte, so a 0 in the list is kept; a plain string literal would be cut
// at its first NUL on conversion to std::string.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249,
              NOP = 241, SE = 240;

// Appends a byte only when the decoder reports one, so commands leave no trace in the result. The
// decoder comes in by reference and keeps its state between calls, which lets a test feed one wire
// stream in several pieces.
std::string Decode(TelnetDecoder& d, const std::string& wire) {
    std::string out;
    for (char c : wire) {
        std::uint8_t b = 0;
        if (TelnetDecodeByte(d, static_cast<std::uint8_t>(c), &b)) out += static_cast<char>(b);
    }
    return out;
}

struct TelnetCase {
    const char* name;
    std::string wire;
    std::string keys;
};

TEST(TelnetInput, CommandsNeverBecomeKeys) {
    // Some cases pin down what the decoder remembers: a NUL is dropped only directly after CR, so
    // a negotiation between the two leaves the NUL in the keys. An IAC before an ordinary byte
    // takes that byte with it, hence "ac" from a, IAC, b, c.
    const std::vector<TelnetCase> cases = {
        {"plain bytes", "abc", "abc"},
        {"doubled IAC is one 0xFF", Bytes({'a', IAC, IAC, 'b'}), Bytes({'a', 255, 'b'})},
        {"option negotiations",
         Bytes({IAC, WILL, 1, 'x', IAC, WONT, 3, IAC, DO, 24, IAC, DONT, 31, 'y'}), "xy"},
        {"negotiation of option 255", Bytes({IAC, DO, 255, 'k'}), "k"},
        {"subnegotiation", Bytes({'a', IAC, SB, 24, 0, 'x', 't', 'e', 'r', 'm', IAC, SE, 'b'}),
         "ab"},
        {"IAC IAC inside a subnegotiation", Bytes({IAC, SB, 31, IAC, IAC, 80, IAC, SE, 'z'}), "z"},
        {"subnegotiation cut short by a command", Bytes({IAC, SB, 24, 'v', IAC, WILL, 1, 'q'}),
         "q"},
        {"two-byte commands", Bytes({IAC, NOP, 'a', IAC, GA, IAC, 246, 'b'}), "ab"},
        {"stray IAC before a byte", Bytes({'a', IAC, 'b', 'c'}), "ac"},
        {"CR NUL is CR", Bytes({'\r', 0, 'x'}), "\rx"},
        {"CR LF stays", "\r\n", "\r\n"},
        {"NUL alone stays", Bytes({0, 'H'}), Bytes({0, 'H'})},
        {"CR then IAC IAC", Bytes({'\r', IAC, IAC}), Bytes({'\r', 255})},
        {"CR then a negotiation then NUL", Bytes({'\r', IAC, WILL, 1, 0}), Bytes({'\r', 0})},
    };
    for (const TelnetCase& c : cases) {
        TelnetDecoder whole;
        EXPECT_EQ(Show(Decode(whole, c.wire)), Show(c.keys)) << c.name;
        // The same wire bytes cut in two anywhere give the same keys.
        for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
            // A fresh decoder for each cut, so that nothing left over from the previous one can
            // affect the result. With a, IAC, IAC, b cut at 2, the first half ends on a lone IAC,
            // which must be remembered for the second half to yield 255.
            TelnetDecoder split;
            std::string keys = Decode(split, c.wire.substr(0, cut));
            keys += Decode(split, c.wire.substr(cut));
            EXPECT_EQ(Show(keys), Show(c.keys)) << c.name << " cut at " << cut;
        }
    }
}

TEST(TelnetInput, ASubnegotiationIsDroppedUpToItsEndHoweverLong) {
    for (std::size_t length : {std::size_t{1100}, std::size_t{1} << 20}) {
        TelnetDecoder d;
        std::string wire = Bytes({IAC, SB, 24});
        wire += std::string(length, '3');
        // A doubled IAC is data here and must not end the subnegotiation, or the run of 'g' after
        // it would come out as keys.
        wire += Bytes({IAC, IAC});
        wire += std::string(length, 'g');
        EXPECT_EQ(Decode(d, wire), "") << length;
        // Same decoder, still inside the subnegotiation: IAC SE ends it and the very next byte is
        // a key again.
        EXPECT_EQ(Decode(d, Bytes({IAC, SE}) + "keys"), "keys") << length;
    }
}

TEST(LinkTelnet, NegotiationsAreStrippedAnd0xFFIsDoubledOnTheWire) {
    linktest::CallerSocket caller("telnet");
    ASSERT_TRUE(platform::LinkOpen(0));
    // A negotiation split over two packets.
    caller.Send(Bytes({'a', IAC, SB, 24, 0}));
    std::string got;
    // Only 'a' can come out yet, as the subnegotiation is still open. The bounded rounds make a
    // missing byte fail the test instead of hanging it.
    for (int i = 0; i < 20 && got.size() < 1; ++i) {
        platform::LinkPoll();
        while (auto b = platform::LinkReadByte()) got += static_cast<char>(*b);
        platform::LinkWaitInput(5000);
    }
    caller.Send(Bytes({'v', 't', IAC, SE, IAC, IAC, '\r', 0, IAC, DO, 1}));
    // The count includes the 'a' from before: IAC IAC adds 255 and CR NUL adds CR, making three.
    for (int i = 0; i < 40 && got.size() < 3; ++i) {
        platform::LinkPoll();
        while (auto b = platform::LinkReadByte()) got += static_cast<char>(*b);
        platform::LinkWaitInput(5000);
    }
    EXPECT_EQ(Show(got), Show(Bytes({'a', 255, '\r'})));
    // Only negotiation bytes waiting: no key is reported.
    caller.Send(Bytes({IAC, WILL, 3}));
    platform::LinkWaitInput(50000);
    EXPECT_FALSE(platform::LinkPoll().dataReady);

    // The braces turn the characters into int, since a braced list in a range-for needs a single
    // element type.
    for (int b : {int{'x'}, 0xFF, int{'y'}, 0xFF})
        platform::LinkWriteByte(static_cast<std::uint8_t>(b));
    platform::LinkPoll();
    // Four bytes written are six on the wire: 1 + 2 + 1 + 2.
    EXPECT_EQ(Show(linktest::ReadExactly(caller.caller, 6)),
              Show(Bytes({'x', IAC, IAC, 'y', IAC, IAC})));
}

}  // namespace
