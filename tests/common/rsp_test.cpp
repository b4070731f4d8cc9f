// The GDB remote-protocol framing both programs share: the frames gdb itself sends for
// these payloads ("$vMustReplyEmpty#3a" is the first packet of every gdb session), the
// checksum digits of a received frame in either case, or none, and the receiver both
// sides feed: what it makes of gdb's own frames, acknowledgements, noise, a frame cut
// short by a new one and a payload longer than it keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "sys_rsp.h"

namespace {

TEST(RspFraming, SealsThePayloadAsGdbFramesIt) {
    // payload, the frame gdb sends for it
    const std::pair<std::string, std::string> cases[] = {
        {"", "$#00"},
        {"OK", "$OK#9a"},
        {"g", "$g#67"},
        {"vMustReplyEmpty", "$vMustReplyEmpty#3a"},
        {"qSupported:multiprocess+;swbreak+", "$qSupported:multiprocess+;swbreak+#1b"},
    };
    for (const auto& [payload, sent] : cases) {
        SCOPED_TRACE(payload);
        const uint32_t length = static_cast<uint32_t>(payload.size());
        std::string frame(length + 4, '?');
        std::memcpy(frame.data() + 1, payload.data(), length);
        EXPECT_EQ(RSP_SealFrame(frame.data(), length), length + 4);
        EXPECT_EQ(frame, sent);
        EXPECT_EQ(RSP_ReceivedChecksum(frame[length + 2], frame[length + 3]), RSP_Checksum(payload.data(), length));
    }
}

TEST(RspFraming, ReadsTheChecksumDigitsOfAReceivedFrame) {
    const struct {
        char high, low;
        int checksum;
    } cases[] = {{'9', 'a', 0x9a}, {'9', 'A', 0x9a}, {'0', '0', 0}, {'f', 'F', 0xff}, {'g', '0', -1}, {'0', '#', -1},
                 {'\0', '0', -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.high) + c.low);
        EXPECT_EQ(RSP_ReceivedChecksum(c.high, c.low), c.checksum);
    }
}

// Feeds `bytes` and writes each result as a letter: o outside, . more, F frame,
// B bad checksum, R restarted.
std::string Feed(RspReceiver* rx, const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        switch (RSP_Feed(rx, static_cast<uint8_t>(c))) {
        case RSP_OUTSIDE: out += 'o'; break;
        case RSP_MORE: out += '.'; break;
        case RSP_FRAME: out += 'F'; break;
        case RSP_BAD_CHECKSUM: out += 'B'; break;
        case RSP_RESTARTED: out += 'R'; break;
        }
    }
    return out;
}

TEST(RspFraming, TheReceiverTakesFramesByteByByte) {
    const struct {
        std::string bytes, results, payload;
        bool overflowed;
    } cases[] = {
        {"$vMustReplyEmpty#3a", "..................F", "vMustReplyEmpty", false},
        {"+$OK#9A", "o.....F", "OK", false},
        {"\x03-\r\n$#00", "oooo...F", "", false},
        {"$OK#00", ".....B", "OK", false},
        {"$OK#zz", ".....B", "OK", false},
        {"$O$OK#9a", "..R....F", "OK", false},
        {"$0123456789abcdefgh#31", ".....................F", "0123456789abcdef", true},
        {"$OK#9", ".....", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        char payload[16];
        RspReceiver rx;
        RSP_InitReceiver(&rx, payload, sizeof payload);
        EXPECT_EQ(Feed(&rx, c.bytes), c.results);
        if (c.results.back() == 'F' || c.results.back() == 'B') {
            EXPECT_FALSE(RSP_InFrame(&rx));
            EXPECT_EQ(std::string(payload, std::min<uint32_t>(rx.length, sizeof payload)), c.payload);
            EXPECT_EQ(RSP_Overflowed(&rx), c.overflowed);
        } else {
            EXPECT_TRUE(RSP_InFrame(&rx));
        }
    }
}

}  // namespace
