// The trace store's section of session files: written and read back through real
// session files, the byte layout, sections of another tag, damaged array images,
// and the error texts of failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "project_services.h"
#include "session_stream.h"
#include "sfile.h"
#include "snapshot.h"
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

std::string ErrorText() {
    char text[256];
    SNAP_GetErrorText(text);
    return text;
}

class TraceStoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        PROJECT_RegisterServices();
        TRC_InitStore();
        SNAP_SetErrorText("");
    }
    void TearDown() override { TRC_FreeStore(); }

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

    // Writes the body bytes as a session file and opens it for reading.
    SFILE_HANDLE OpenWith(const Bytes& body) {
        SFILE_HANDLE w = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
        EXPECT_NE(w, nullptr);
        EXPECT_EQ(SFILE_Write(w, body.data(), static_cast<uint32_t>(body.size())), 0);
        EXPECT_EQ(SFILE_Close(w), 0);
        return SFILE_Open(path.c_str(), SFILE_MODE_READ);
    }

    kelvo::test::TempDir dir;
    std::string path = (dir / "trace.hsnap").string();
};

TEST_F(TraceStoreFileTest, AFilledStoreComesBackWhole) {
    Fill();
    const Image saved = Take();
    SFILE_HANDLE w = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TRC_SaveStore(w), 0);
    // Header, size and four array headers, then 6 * 8 + 3 * 16 + 2 * 8 + 2 * 4 data bytes.
    EXPECT_EQ(SFILE_BodyLength(w), 16u + 112u + 48u + 48u + 16u + 8u);
    ASSERT_EQ(SFILE_Write(w, "tail", 4), 0);
    ASSERT_EQ(SFILE_Close(w), 0);

    TRC_FreeStore();
    SFILE_HANDLE r = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(TRC_LoadStore(r), 0);
    char tail[4];
    EXPECT_EQ(SFILE_Read(r, tail, 4), 0) << "the section is read exactly";
    EXPECT_EQ(std::memcmp(tail, "tail", 4), 0);
    SFILE_Close(r);
    EXPECT_EQ(Take(), saved);
    EXPECT_EQ(TRC_GetInstsToBlockEnd(0), 3u);
    EXPECT_EQ(TRC_GetBlockValue(1), 3u);
    EXPECT_EQ(ErrorText(), "");
}

TEST_F(TraceStoreFileTest, AnEmptyStoreIs128Bytes) {
    SFILE_HANDLE w = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TRC_SaveStore(w), 0);
    EXPECT_EQ(SFILE_BodyLength(w), 128u);
    ASSERT_EQ(SFILE_Close(w), 0);

    Bytes expected;
    PutU64(expected, 0xCB43CDDD93231053ull);
    PutU64(expected, 112);
    for (const uint64_t size : {8, 4, 8, 16}) {
        PutU64(expected, 0xFA347236356DEBAAull);
        PutU64(expected, 12);
        PutU64(expected, 0);
        PutU64(expected, size, 4);
    }
    SFILE_HANDLE r = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(r, nullptr);
    Bytes body(128);
    ASSERT_EQ(SFILE_Read(r, body.data(), 128), 0);
    SFILE_Close(r);
    EXPECT_EQ(body, expected);

    Fill();
    r = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_EQ(TRC_LoadStore(r), 0);
    SFILE_Close(r);
    EXPECT_EQ(Take(), Image{});
}

TEST_F(TraceStoreFileTest, ASectionOfAnotherTagLeavesTheStoreAlone) {
    Fill();
    const Image before = Take();
    Bytes body;
    PutU64(body, 0xCBC123CDA32102ABull);  // the code-profile counters' tag
    PutU64(body, 0);
    SFILE_HANDLE r = OpenWith(body);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TRC_LoadStore(r), -2);
    SFILE_Close(r);
    EXPECT_EQ(Take(), before);

    r = OpenWith(Bytes{1, 2, 3});  // not even a tag
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TRC_LoadStore(r), -1);
    SFILE_Close(r);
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
        SNAP_SetErrorText("");
        SFILE_HANDLE r = OpenWith(body);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(TRC_LoadStore(r), -1);
        SFILE_Close(r);
        EXPECT_EQ(ErrorText(), c.text);
        // The images before the damaged one stay loaded, the rest is empty.
        EXPECT_EQ(TRC_BlockEnds.count, c.damaged > 0 ? 1 : 0);
        EXPECT_EQ(TRC_Insts.count, 0);
        TRC_FreeStore();
    }
}

// A stream whose nth write fails, to see which text each failing image gives.
int g_writes = 0;
int g_failAt = 0;
std::string g_errorText;
const UTIL_SESSION_STREAM kFailingStream = {
    [](SFILE_HANDLE, const void*, uint32_t) { return ++g_writes == g_failAt ? -1 : 0; },
    [](SFILE_HANDLE, void*, uint32_t) { return -1; },
    [](SFILE_HANDLE, uint64_t) { return -1; },
    [](uint64_t) { return 0; },
    [](const char* text) { g_errorText = text; },
};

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
    UTIL_SetSessionStream(kFailingStream);
    for (const auto& c : kCases) {
        g_writes = 0;
        g_failAt = c.failAt;
        g_errorText.clear();
        EXPECT_EQ(TRC_SaveStore(nullptr), -1) << c.failAt;
        EXPECT_EQ(g_errorText, c.text) << c.failAt;
    }
    g_writes = 0;
    g_failAt = 19;
    EXPECT_EQ(TRC_SaveStore(nullptr), 0);
    EXPECT_EQ(g_writes, 18);
    PROJECT_RegisterServices();
}

}  // namespace
