// Memory blocks, dynamic buffers and pools (normal mode).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys_dynbuf.h"
#include "sys_mem.h"
#include "sys_pool.h"

namespace {

// Checks the block allocator, the growing DYNBUF and the POOL_BLOCK allocator through their return
// values and their visible record fields. The DYNBUF tests share a fixture: its buffer is released
// after each test, and messages sent to Collect land in g_messages, which is emptied before each
// test. A buffer must be initialised before puts, and a refused put must leave its content as it
// was. The pool tests follow how requests are rounded and which block in the chain serves them,
// then release the whole chain at once.
TEST(Mem, AllocFreeAndNull) {
    SYS_MEM_Free(nullptr);
    auto* p = static_cast<char*>(SYS_MEM_AllocEx(100, "test block"));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 100);
    SYS_MEM_Free(p);
    void* q = SYS_MEM_Alloc(1);
    EXPECT_NE(q, nullptr);
    SYS_MEM_Free(q);
    EXPECT_EQ(SYS_MEM_Check(nullptr), 0);
}

// Global because Collect receives nothing but the text and has no other way to reach the running
// test.
std::vector<std::string> g_messages;
void Collect(const char* text) { g_messages.emplace_back(text); }

class DynBufTest : public testing::Test {
protected:
    void SetUp() override { g_messages.clear(); }
    // Runs even when an ASSERT ends the test early. A test that never initialises buf_ passes an
    // all-zero record here, which the free must accept.
    void TearDown() override { DYNBUF_Free(&buf_); }
    DYNBUF buf_{};
};

TEST_F(DynBufTest, PutsAppendBehindTheLastByte) {
    ASSERT_EQ(DYNBUF_Init(&buf_, Collect, 1 << 20, 4096, 0), 0);
    char ten[10], five[5];
    std::memset(ten, 'a', 10);
    std::memset(five, 'b', 5);
    ASSERT_EQ(DYNBUF_Put(&buf_, ten, 10), 0);
    // lastIndex is the index of the last byte and not a count: 10 bytes give 9, and 5 more give
    // 14.
    EXPECT_EQ(buf_.lastIndex, 9u);
    EXPECT_EQ(buf_.hasData, 1);
    ASSERT_EQ(DYNBUF_Put(&buf_, five, 5), 0);
    EXPECT_EQ(buf_.lastIndex, 14u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_.data), 15), "aaaaaaaaaabbbbb");
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(DynBufTest, GrowthDoublesOrTakesWhatIsNeededCappedByTheLimit) {
    struct Case {
        // offset is an index that must become valid, so the buffer needs at least offset + 1
        // bytes.
        uint32_t offset, maxSize, expected;
    };
    // From 4096 bytes, offset 5000 is covered by doubling to 8192. Offset 20000 is not, so the
    // size becomes 20001. With a limit of 6000 the doubling is cut to 6000, and offset 100 already
    // fits, so nothing changes.
    for (const Case& c : {Case{5000, 1 << 20, 8192}, Case{20000, 1 << 20, 20001}, Case{5000, 6000, 6000},
                          Case{100, 1 << 20, 4096}}) {
        SCOPED_TRACE(c.offset);
        DYNBUF b{};
        ASSERT_EQ(DYNBUF_Init(&b, nullptr, c.maxSize, 4096, 0x11), 0);
        EXPECT_EQ(DYNBUF_Grow(&b, c.offset), 0);
        EXPECT_EQ(b.size, c.expected);
        EXPECT_EQ(b.data[b.size - 1], 0x11);  // new space takes the fill byte
        DYNBUF_Free(&b);
    }
}

TEST_F(DynBufTest, PutPastTheLimitIsRefusedWhole) {
    ASSERT_EQ(DYNBUF_Init(&buf_, Collect, 16, 8, -1), 0);
    ASSERT_EQ(DYNBUF_Put(&buf_, "0123456789", 10), 0);
    // Bytes 10 to 16 would be needed, but a limit of 16 makes 15 the last valid index. The message
    // names that offset, 0x10, and none of the seven bytes is stored.
    EXPECT_EQ(DYNBUF_Put(&buf_, "abcdefg", 7), -3);
    EXPECT_EQ(buf_.lastError, -3);
    EXPECT_EQ(buf_.lastIndex, 9u);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0],
              "Debugger accesses memory in dynamic buffer at offset 0x00000010 which is out of array bounds.");
    // The buffer keeps working after a failed put.
    EXPECT_EQ(DYNBUF_Put(&buf_, "abcdef", 6), 0);
    EXPECT_EQ(buf_.lastIndex, 15u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_.data), 16), "0123456789abcdef");
}

TEST_F(DynBufTest, EmptyPutIntoAnEmptyBufferAsksForTheLastOffset) {
    ASSERT_EQ(DYNBUF_Init(&buf_, Collect, 4096, 16, 0), 0);
    // The last offset is 0 + 0 - 1, which wraps to 0xFFFFFFFF in 32 bits and so lies past any
    // limit.
    EXPECT_EQ(DYNBUF_Put(&buf_, "", 0), -3);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("0xFFFFFFFF"), std::string::npos);
    EXPECT_EQ(buf_.hasData, 0);
}

// A count so large that position + count - 1 wraps 32 bits must be refused,
// not turned into a small index and copied past the allocation.
TEST_F(DynBufTest, HugeCountDoesNotWrapIntoASmallIndex) {
    ASSERT_EQ(DYNBUF_Init(&buf_, nullptr, 4096, 16, 0), 0);
    ASSERT_EQ(DYNBUF_Put(&buf_, "0123456789A", 11), 0);
    const char byte = 'x';
    // With 11 bytes stored, 11 + 0xFFFFFFF6 - 1 is 2^32, which wraps to index 0 and would pass a
    // plain limit check.
    EXPECT_EQ(DYNBUF_Put(&buf_, &byte, 0xFFFFFFF6u), -3);
    EXPECT_EQ(buf_.lastIndex, 10u);
}

TEST_F(DynBufTest, FreeClearsTheRecord) {
    ASSERT_EQ(DYNBUF_Init(&buf_, Collect, 64, 8, 0), 0);
    EXPECT_EQ(DYNBUF_Free(&buf_), 0);
    EXPECT_EQ(buf_.data, nullptr);
    EXPECT_EQ(buf_.onMessage, nullptr);
    // A second free of the cleared record succeeds, which TearDown also relies on when it frees
    // buf_ again.
    EXPECT_EQ(DYNBUF_Free(&buf_), 0);
}

TEST(Pool, SmallPiecesAreEightByteAlignedAndAdjacent) {
    POOL_BLOCK* pool = POOL_Create();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->capacity, POOL_BLOCK_SIZE);
    // The payload starts right behind a 24-byte header, a multiple of 8, so the header does not
    // disturb the alignment.
    EXPECT_EQ(pool->payload, reinterpret_cast<uint8_t*>(pool) + 24);
    auto* a = static_cast<uint8_t*>(POOL_Alloc(pool, 1));
    auto* b = static_cast<uint8_t*>(POOL_Alloc(pool, 1));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    auto* c = static_cast<uint8_t*>(POOL_Alloc(pool, 13));
    EXPECT_EQ(c - b, 8);
    // Sizes round up to multiples of 8: 1, 1 and 13 bytes take 8 + 8 + 16 = 32.
    EXPECT_EQ(pool->used, 32u);
    // Checks all 16 bytes of the rounded piece, including the three beyond the 13 requested.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], 0);
    EXPECT_EQ(POOL_FreeAll(pool), nullptr);
}

TEST(Pool, LargeRequestsGetDedicatedBlocksAndSmallOnesStillFillTheFirst) {
    POOL_BLOCK* pool = POOL_Create();
    void* big = POOL_Alloc(pool, POOL_BLOCK_SIZE);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(pool->next, nullptr);
    EXPECT_EQ(pool->next->capacity, POOL_BLOCK_SIZE);
    EXPECT_EQ(pool->next->used, POOL_BLOCK_SIZE);
    EXPECT_EQ(big, pool->next->payload);
    // The dedicated block is linked behind the first one, whose space stays free for small
    // requests.
    EXPECT_EQ(pool->used, 0u);
    void* small = POOL_Alloc(pool, 16);
    EXPECT_EQ(small, pool->payload);

    // Just below the dedicated size comes from a standard block: a new one,
    // as the first has 16 bytes less room.
    void* almost = POOL_Alloc(pool, POOL_BLOCK_SIZE - 1);
    ASSERT_NE(pool->next->next, nullptr);
    EXPECT_EQ(almost, pool->next->next->payload);
    EXPECT_EQ(pool->next->next->capacity, POOL_BLOCK_SIZE);
    EXPECT_EQ(pool->next->next->used, POOL_BLOCK_SIZE);
    POOL_FreeAll(pool);
}

TEST(Pool, RejectsWhatCannotBeServed) {
    EXPECT_EQ(POOL_Alloc(nullptr, 8), nullptr);
    POOL_BLOCK* pool = POOL_Create();
    // The next multiple of 8 above 0xFFFFFFFD is 2^32, which would wrap to a request for 0 bytes.
    EXPECT_EQ(POOL_Alloc(pool, 0xFFFFFFFDu), nullptr);  // rounding up would not fit 32 bits
    EXPECT_EQ(POOL_FreeAll(nullptr), nullptr);
    POOL_FreeAll(pool);
}

}  // namespace
