// Semihosting terminal text and the instruction trace's pending-read table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "semihost_callbacks.h"
#ifdef KELVO_WITH_INSTINFO
#include "instinfo_pending.h"
#endif

namespace {

// Shared by the sink and the test body. Each case empties it before flushing, so its size
// afterwards is the number of deliveries that flush made.
std::vector<std::u32string> g_texts;
void Collect(const std::u32string& t) { g_texts.push_back(t); }

TEST(SemihostFlushText, TextsAsTheTerminalReceivesThem) {
    SemihostSetTerminalSink(&Collect);
    char buf[512];
    SemihostPrintContext ctx;
    ctx.buffer = buf;
    ctx.capacity = 512;
    struct Case {
        std::string bytes;
        int32_t fill;
        std::u32string expected;  // empty: nothing shown
    } cases[] = {
        {"0123456789", 11, U"0123456789"},      // the counted terminating zero is not shown
        {"ab\0cd", 5, U"ab"},                   // a zero byte ends the text
        {"\xe9t\xe9", 3, U"\u00e9t\u00e9"},     // ISO 8859-1
        {"x", 0, U""},                          // nothing buffered, nothing shown
        {std::string(600, 'q'), 600, std::u32string(512, U'q')},  // cut at the capacity
    };
    for (const Case& c : cases) {
        g_texts.clear();
        // Wipes the previous case's bytes. It also supplies the terminating zero: with ten digits
        // and a fill of 11, the eleventh byte is the zero written here.
        std::memset(buf, 0, sizeof buf);
        // Only the copy is limited to the buffer. The fill of the last case stays 600, so the
        // flush itself has to stop at 512.
        std::memcpy(buf, c.bytes.data(), std::min<size_t>(c.bytes.size(), sizeof buf));
        ctx.fill = c.fill;
        EXPECT_EQ(SemihostFlushText(&ctx), 0);
        // An empty text must not reach the sink at all, not even as an empty string.
        if (c.expected.empty()) {
            EXPECT_TRUE(g_texts.empty());
        } else {
            ASSERT_EQ(g_texts.size(), 1u);
            EXPECT_EQ(g_texts[0], c.expected);
        }
    }
    EXPECT_EQ(SemihostFlushText(nullptr), -1);
    uint8_t dst[4];
    EXPECT_EQ(SemihostReadTargetMem(0x20000000, dst, 0), 0);
    EXPECT_EQ(SemihostReadTargetMem(0x20000000, nullptr, 4), 0);
    // The sink outlives this test, so it is removed to keep later flushes out of g_texts.
    SemihostSetTerminalSink(nullptr);
}

#ifdef KELVO_WITH_INSTINFO
TEST(InstInfoPendingReads, LookupsFindExactlyTheListedBlocks) {
    EXPECT_EQ(INSTINFO_FindPendingRead(0x1000, 16), -1);  // never set up
    // Blocks of 0x40 bytes start 0x100 apart, which leaves gaps for the misses below. Handles
    // count up from 0 in the order added.
    for (uint64_t i = 0; i < 50; ++i) ASSERT_GE(INSTINFO_AddPendingRead(0x08000000 + i * 0x100, 0x40, 0), 0);
    // A signed comparison would sort this address first instead of last.
    ASSERT_GE(INSTINFO_AddPendingRead(0x8000000000000000ull, 8, 1), 0);  // top bit: above every other address
    EXPECT_EQ(INSTINFO_FindPendingRead(0x08000000, 0x40), 0);
    EXPECT_EQ(INSTINFO_FindPendingRead(0x08000000 + 41 * 0x100, 0x40), 41);  // second chunk, position 0
    EXPECT_EQ(INSTINFO_FindPendingRead(0x08000000 + 0x80, 0x40), -1);       // between two entries
    EXPECT_EQ(INSTINFO_FindPendingRead(0x07FFFF00, 0x40), -1);              // below every entry
    EXPECT_EQ(INSTINFO_FindPendingRead(0x08000100, 0x20), -1);              // another length
    EXPECT_EQ(INSTINFO_FindPendingRead(0x8000000000000000ull, 8), 50);
    uint64_t a = 5, b = 7;
    // Cleared so that the next comparison can be seen to leave it alone: 5 against 7 gives -1 and
    // records nothing, while 7 against 5 gives 1 and records the second argument.
    INSTINFO_LastBelow = nullptr;
    EXPECT_EQ(INSTINFO_CompareAddr(&a, &b), -1);
    EXPECT_EQ(INSTINFO_LastBelow, nullptr);
    EXPECT_EQ(INSTINFO_CompareAddr(&b, &a), 1);
    EXPECT_EQ(INSTINFO_LastBelow, &a);
    // A null first argument sorts below, a null second one above.
    EXPECT_EQ(INSTINFO_CompareAddr(nullptr, &a), -1);
    EXPECT_EQ(INSTINFO_CompareAddr(&a, nullptr), 1);
    INSTINFO_ReleasePendingReads();
    EXPECT_EQ(INSTINFO_FindPendingRead(0x08000000, 0x40), -1);
}
#endif

}  // namespace
