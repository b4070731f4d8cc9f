// The GDB remote-protocol framing both programs share: the frames gdb itself sends for
// these payloads ("$vMustReplyEmpty#3a" is the first packet of every gdb session), and
// the checksum digits of a received frame in either case, or none.

#include <gtest/gtest.h>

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

}  // namespace
