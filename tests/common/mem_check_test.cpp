// Memory blocks in checking mode: guard damage is found and reported when the
// block is freed, and the block is still released correctly (AddressSanitizer
// and LeakSanitizer watch that).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sys_dynbuf.h"
#include "sys_mem.h"
#include "sys_pool.h"
#include "sys_xml.h"

static_assert(SYS_MEM_CHECKING == 1, "this test needs the checking build of the block layer");

namespace {

std::string FreeAndCaptureReport(void* p) {
    testing::internal::CaptureStderr();
    SYS_MEM_Free(p);
    return testing::internal::GetCapturedStderr();
}

TEST(MemCheck, IntactBlockIsFreedSilently) {
    auto* p = static_cast<uint8_t*>(SYS_MEM_AllocEx(40, "intact"));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x77, 40);
    EXPECT_EQ(SYS_MEM_Check(p - 32), 0);
    EXPECT_EQ(FreeAndCaptureReport(p), "");
}

TEST(MemCheck, OverflowIsReportedWithTheFirstDamagedGuardByte) {
    struct Case {
        int damaged;  // index behind the user area
        const char* report;
    };
    for (const Case& c : {Case{0, " Debug Error: Buffer overflow in memory block. 1 bytes overflowed.\n"},
                          Case{2, " Debug Error: Buffer overflow in memory block. 3 bytes overflowed.\n"},
                          Case{31, " Debug Error: Buffer overflow in memory block. 32 bytes overflowed.\n"}}) {
        SCOPED_TRACE(c.damaged);
        auto* p = static_cast<uint8_t*>(SYS_MEM_AllocEx(24, "overflowed"));
        ASSERT_NE(p, nullptr);
        p[24 + c.damaged] = 0;  // inside the guard, so no sanitizer report
        EXPECT_EQ(FreeAndCaptureReport(p), c.report);
    }
}

TEST(MemCheck, WrongSignatureIsReported) {
    // A fake header: size, signature, description, neighbours.
    alignas(16) uint8_t fake[64] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(SYS_MEM_Check(fake), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " Debug Error: Wrong alloc signature in memory block !\n");
}

TEST(MemCheck, BlocksFreedInAnyOrderKeepTheListIntact) {
    void* blocks[5];
    for (int i = 0; i < 5; ++i) blocks[i] = SYS_MEM_AllocEx(static_cast<uint32_t>(8 * (i + 1)), "list");
    testing::internal::CaptureStderr();
    for (int i : {2, 0, 4, 1, 3}) SYS_MEM_Free(blocks[i]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The library's own users of the block layer stay inside their blocks.
TEST(MemCheck, BuffersPoolsAndXmlStayInsideTheirBlocks) {
    testing::internal::CaptureStderr();
    DYNBUF buf{};
    ASSERT_EQ(DYNBUF_Init(&buf, nullptr, 1 << 16, 4, 0), 0);
    for (int i = 0; i < 1000; ++i) DYNBUF_Put(&buf, "0123456789", 10);
    DYNBUF_Free(&buf);

    POOL_BLOCK* pool = POOL_Create();
    for (int i = 0; i < 100; ++i) std::memset(POOL_Alloc(pool, 1000), 1, 1000);
    std::memset(POOL_Alloc(pool, POOL_BLOCK_SIZE + 5), 2, POOL_BLOCK_SIZE + 5);
    POOL_FreeAll(pool);

    XML_TREE* tree = XML_Create("target");
    XML_NODE* feature = XML_AddChild(tree, XML_GetRoot(tree), "feature");
    for (int i = 0; i < 200; ++i) XML_SetAttribute(tree, XML_AddChild(tree, feature, "reg"), "name", "r0");
    static char out[1 << 16];
    EXPECT_GT(XML_Write(tree, out, sizeof out, 0), 0);
    XML_Delete(tree);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
