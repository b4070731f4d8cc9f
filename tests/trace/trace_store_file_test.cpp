// The trace store's section of session files: written and read back (through a
// session file in memory), the byte layout, sections of another tag, damaged
// array images, and the error texts of failed writes. The section in real
// snapshot files: tests/project/trace_snapshot_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_session_stream.h"
#include "session_stream.h"
#include "trace_store.h"

namespace {

using Bytes = std::vector<uint8_t>;
using U64s = std::vector<uint64_t>;

void PutU64(Bytes& b, uint64_t v, int n = 8) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What the store holds, array by array, as raw bytes.
struct Image {
    Bytes insts, stamps, ends, values;
    bool operator==(const Image&) const = default;
};

Bytes Raw(const SARRAY& a) {
    Bytes b(static_cast<size_t>(a.count) * a.elemSize);
    if (!b.empty()) SARRAY_GetRange(&a, 0, a.count, b.data());
    return b;
}

Image Take() { return {Raw(TRC_Insts), Raw(TRC_Timestamps), Raw(TRC_BlockEnds), Raw(TRC_BlockValues)}; }

using kelvo::test::MemoryStream;

std::string ErrorText() { return MemoryStream().errorText; }

class TraceStoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        kelvo::test::InstallMemorySessionStream();
        TRC_InitStore();
    }
    void TearDown() override {
        TRC_FreeStore();
        kelvo::test::RemoveSessionStream();
    }

    // Two runs, the second continued and then one partial read, with records.
    void Fill() {
        std::vector<TRC_TIMESTAMP> a = {{5000, 0, 0}, {4000, 2, 0}};
        std::vector<TRC_TIMESTAMP> b = {{9000, 1, 0}};
        const U64s run1 = {0x08000100, 0x080000FC, 0x080000F8};
        const U64s run2 = {0x08000200, 0x080001FE};
        const U64s more = {0x080001F0};
        TRC_AppendTrace(run1.size(), run1.data(), a.size(), a.data(), true, false, 3, nullptr);
        TRC_AppendTrace(run2.size(), run2.data(), b.size(), b.data(), true, false, 5, nullptr);
        TRC_AppendTrace(more.size(), more.data(), 0, nullptr, false, false, 0, nullptr);
        ASSERT_EQ(TRC_Insts.count, 6);
        ASSERT_EQ(TRC_Timestamps.count, 3);
        ASSERT_EQ(TRC_BlockEnds.count, 2);
    }

    // The body bytes as the file to read.
    static void OpenWith(const Bytes& body) { kelvo::test::SetMemoryStreamBytes(body); }
    static int Read(void* destination, uint32_t count) { return UTIL_SessionStream().read(nullptr, destination, count); }
};

TEST_F(TraceStoreFileTest, AFilledStoreComesBackWhole) {
    Fill();
    const Image saved = Take();
    ASSERT_EQ(TRC_SaveStore(nullptr), 0);
    // Header, size and four array headers, then 6 * 8 + 3 * 16 + 2 * 8 + 2 * 4 data bytes.
    EXPECT_EQ(MemoryStream().bytes.size(), 16u + 112u + 48u + 48u + 16u + 8u);
    ASSERT_EQ(UTIL_SessionStream().write(nullptr, "tail", 4), 0);

    TRC_FreeStore();
    kelvo::test::RewindMemoryStream();
    ASSERT_EQ(TRC_LoadStore(nullptr), 0);
    char tail[4];
    EXPECT_EQ(Read(tail, 4), 0) << "the section is read exactly";
    EXPECT_EQ(std::memcmp(tail, "tail", 4), 0);
    EXPECT_EQ(Take(), saved);
    EXPECT_EQ(TRC_GetInstsToBlockEnd(0), 3u);
    EXPECT_EQ(TRC_GetBlockValue(1), 3u);
    EXPECT_EQ(ErrorText(), "");
}

TEST_F(TraceStoreFileTest, AnEmptyStoreIs128Bytes) {
    ASSERT_EQ(TRC_SaveStore(nullptr), 0);
    EXPECT_EQ(MemoryStream().bytes.size(), 128u);

    Bytes expected;
    PutU64(expected, 0xCB43CDDD93231053ull);
    PutU64(expected, 112);
    for (const uint64_t size : {8, 4, 8, 16}) {
        PutU64(expected, 0xFA347236356DEBAAull);
        PutU64(expected, 12);
        PutU64(expected, 0);
        PutU64(expected, size, 4);
    }
    Bytes body(128);
    ASSERT_EQ(Read(body.data(), 128), 0);
    EXPECT_EQ(body, expected);

    Fill();
    kelvo::test::RewindMemoryStream();
    ASSERT_EQ(TRC_LoadStore(nullptr), 0);
    EXPECT_EQ(Take(), Image{});
}

TEST_F(TraceStoreFileTest, ASectionOfAnotherTagLeavesTheStoreAlone) {
    Fill();
    const Image before = Take();
    Bytes body;
    PutU64(body, 0xCBC123CDA32102ABull);  // the code-profile counters' tag
    PutU64(body, 0);
    OpenWith(body);
    EXPECT_EQ(TRC_LoadStore(nullptr), -2);
    EXPECT_EQ(Take(), before);

    OpenWith(Bytes{1, 2, 3});  // not even a tag
    EXPECT_EQ(TRC_LoadStore(nullptr), -1);
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(ErrorText(), "");
}

TEST_F(TraceStoreFileTest, DamagedArrayImagesFailWithTheirText) {
    // An image whose element size differs from its array's, at each place in turn.
    const struct {
        int damaged;
        uint64_t size;
        const char* text;
    } kCases[] = {
        {0, 4, "error loading block layout"},
        {1, 8, "error loading block layout"},
        {2, 4, "error loading instruction trace data"},
        {3, 12, "error loading instruction trace data"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.damaged);
        const uint64_t sizes[4] = {8, 4, 8, 16};
        Bytes body;
        PutU64(body, 0xCB43CDDD93231053ull);
        PutU64(body, 112 + 8);
        for (int i = 0; i < 4; ++i) {
            const uint64_t size = i == c.damaged ? c.size : sizes[i];
            PutU64(body, 0xFA347236356DEBAAull);
            PutU64(body, i == 0 ? 8 + 12 : 12);
            PutU64(body, i == 0 ? 1 : 0);
            PutU64(body, size, 4);
            if (i == 0) PutU64(body, 42, static_cast<int>(size));
        }
        Fill();
        MemoryStream().errorText.clear();
        OpenWith(body);
        EXPECT_EQ(TRC_LoadStore(nullptr), -1);
        EXPECT_EQ(ErrorText(), c.text);
        // The images before the damaged one stay loaded, the rest is empty.
        EXPECT_EQ(TRC_BlockEnds.count, c.damaged > 0 ? 1 : 0);
        EXPECT_EQ(TRC_Insts.count, 0);
        TRC_FreeStore();
    }
}

TEST_F(TraceStoreFileTest, FailedWritesNameThePartThatFailed) {
    // Empty arrays: tag and size, then four writes for each image header.
    const struct {
        int failAt;
        const char* text;
    } kCases[] = {
        {1, ""},  // the store's tag
        {2, ""},  // its size
        {3, "error saving block layout"},
        {10, "error saving block layout"},
        {11, "error saving instruction trace data"},
        {15, "error saving timestamp data"},
        {18, "error saving timestamp data"},
    };
    // The nth write fails, to see which text each failing image gives.
    for (const auto& c : kCases) {
        kelvo::test::MemorySessionStream& stream = kelvo::test::InstallMemorySessionStream();
        stream.failingWrite = c.failAt;
        EXPECT_EQ(TRC_SaveStore(nullptr), -1) << c.failAt;
        EXPECT_EQ(stream.errorText, c.text) << c.failAt;
    }
    kelvo::test::MemorySessionStream& stream = kelvo::test::InstallMemorySessionStream();
    stream.failingWrite = 19;
    EXPECT_EQ(TRC_SaveStore(nullptr), 0);
    EXPECT_EQ(stream.writes, 18);
}

}  // namespace
