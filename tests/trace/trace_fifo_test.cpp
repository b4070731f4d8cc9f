// The sample FIFO buffer: sizes, writing past the end, its section of session
// files (through a session file in memory), a section laid out by Python,
// and the sections that must be refused (oversized, damaged, inconsistent).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "memory_session_stream.h"
#include "trace_fifo.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kelvo::test::MemoryStream;

std::string ErrorText() { return MemoryStream().errorText; }

Bytes Content(const TraceFifo& f) { return f.buffer ? Bytes(f.buffer, f.buffer + f.size) : Bytes{}; }

class TraceFifoTest : public ::testing::Test {
protected:
    void SetUp() override { kelvo::test::InstallMemorySessionStream(); }
    void TearDown() override { kelvo::test::RemoveSessionStream(); }
    // The section and a tail behind it, then the file opened again for reading.
    static void Write(const TraceFifo& f) {
        MemoryStream().bytes.clear();
        EXPECT_EQ(f.Save(nullptr), 0);
        EXPECT_EQ(UTIL_SessionStream().write(nullptr, "tail", 4), 0);
        kelvo::test::RewindMemoryStream();
    }
    static void WriteRaw(const Bytes& body) { kelvo::test::SetMemoryStreamBytes(body); }
    static int Read(void* destination, uint32_t count) { return UTIL_SessionStream().read(nullptr, destination, count); }
    kelvo::test::TempDir dir;
};

TEST_F(TraceFifoTest, SizesFollowTheItemSize) {
    struct Case {
        uint64_t item, request, size, capacity;
    };
    const Case cases[] = {{8, 13, 16, 2}, {8, 16, 16, 2}, {8, 0, 0, 0}, {0, 13, 13, 0}, {3, 1, 3, 1}};
    for (const Case& c : cases) {
        TraceFifo f;
        f.itemSize = c.item;
        EXPECT_EQ(f.Resize(c.request), 0);
        EXPECT_EQ(f.size, c.size) << c.item << " " << c.request;
        EXPECT_EQ(f.capacity, c.capacity) << c.item << " " << c.request;
        EXPECT_EQ(f.buffer != nullptr, c.size != 0);
    }
    // The same size keeps the content; another releases it; 0 empties it.
    TraceFifo f;
    f.itemSize = 8;
    f.Resize(16);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.Write(bytes, 10);
    f.Resize(16);
    EXPECT_EQ(f.total, 10u);
    EXPECT_EQ(f.buffer[9], 10);
    f.Resize(0);
    EXPECT_EQ(f.buffer, nullptr);
    EXPECT_EQ(f.valid, 0u);
    EXPECT_EQ(f.total, 0u);
}

TEST_F(TraceFifoTest, WritingWrapsAndKeepsTheNewest) {
    TraceFifo f;
    f.itemSize = 8;
    f.Resize(16);
    Bytes all(24);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i + 1);
    f.Write(all.data(), 10);
    EXPECT_EQ(f.valid, 10u);
    EXPECT_EQ(f.readPos, 0u);
    EXPECT_EQ(f.writePos, 10u);
    f.Write(all.data() + 10, 14);
    EXPECT_EQ(f.total, 24u);
    EXPECT_EQ(f.valid, 16u);
    EXPECT_EQ(f.readPos, 8u);
    EXPECT_EQ(f.writePos, 8u);
    // Physical order: bytes 17..24 at 0..7, bytes 9..16 at 8..15.
    Bytes want(16);
    for (int i = 0; i < 8; ++i) want[i] = uint8_t(17 + i), want[8 + i] = uint8_t(9 + i);
    EXPECT_EQ(Content(f), want);
    // More than the buffer at once: only its newest bytes remain, at their places.
    TraceFifo g;
    g.itemSize = 4;
    g.Resize(8);
    g.Write(all.data(), 3);
    g.Write(all.data() + 3, 13);  // bytes 4..16; positions continue at 3
    Bytes wantG = {9, 10, 11, 12, 13, 14, 15, 16};
    // Byte k (1-based) sits at (k - 1) mod 8.
    EXPECT_EQ(Content(g), wantG);
    EXPECT_EQ(g.readPos, 0u);
    EXPECT_EQ(g.writePos, 0u);
    TraceFifo none;
    none.Write(all.data(), 4);
    EXPECT_EQ(none.total, 0u) << "no buffer, nothing written";
}

TEST_F(TraceFifoTest, SectionRoundTripAndLayout) {
    TraceFifo f;
    f.itemSize = 8;
    f.layout0 = -7;
    f.layout1 = 4;
    f.Resize(16);
    Bytes all(24);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(0xA0 + i);
    f.Write(all.data(), 24);
    Write(f);
    // tag, length 48, size 16, total 24, item size 8, the two words, 16 bytes.
    Bytes head(48 + 8 + 8);
    ASSERT_EQ(Read(head.data(), uint32_t(head.size())), 0);
    auto u64 = [&](size_t at) {
        uint64_t v;
        std::memcpy(&v, head.data() + at, 8);
        return v;
    };
    EXPECT_EQ(u64(0), TRACE_FIFO_TAG);
    EXPECT_EQ(u64(8), 48u);
    EXPECT_EQ(u64(16), 16u);
    EXPECT_EQ(u64(24), 24u);
    EXPECT_EQ(u64(32), 8u);
    int32_t w0;
    uint32_t w1;
    std::memcpy(&w0, head.data() + 40, 4);
    std::memcpy(&w1, head.data() + 44, 4);
    EXPECT_EQ(w0, -7);
    EXPECT_EQ(w1, 4u);
    EXPECT_EQ(Bytes(head.begin() + 48, head.end()), Content(f));

    TraceFifo g;
    g.itemSize = 8;
    kelvo::test::RewindMemoryStream();
    ASSERT_EQ(g.Load(nullptr), 0);
    char tail[4];
    EXPECT_EQ(Read(tail, 4), 0);
    EXPECT_EQ(std::memcmp(tail, "tail", 4), 0) << "the section is read exactly";
    EXPECT_EQ(g.valid, 16u);
    EXPECT_EQ(g.readPos, 8u);
    EXPECT_EQ(g.writePos, 8u);
    EXPECT_EQ(g.total, 24u);
    EXPECT_EQ(g.capacity, 2u);
    EXPECT_EQ(g.layout0, -7);
    EXPECT_EQ(g.layout1, 4u);
    EXPECT_EQ(Content(g), Content(f));
    EXPECT_EQ(ErrorText(), "");

    // Another tag: -2, the buffer untouched.
    WriteRaw(Bytes(64, 0x11));
    EXPECT_EQ(g.Load(nullptr), -2);
    EXPECT_EQ(Content(g), Content(f));
}

// A section as Python's struct module lays it out from the documented format loads
// (as the session-file layer hands it on): a buffer that is not full yet, so
// only the bytes written are in the section.
TEST_F(TraceFifoTest, ASectionWrittenByPythonLoads) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    const std::string script =
        "import struct, sys\n"
        "data = bytes(range(1, 11))\n"
        "body = struct.pack('<QQQQQiI', 0xC4745ABF29951334, 32 + len(data), 24, len(data), 8, 0, 4) + data\n"
        "open(sys.argv[1], 'wb').write(body)\n";
    const std::string raw = (dir / "section.bin").string();
    const auto r0 = kelvo::test::RunTool({KELVO_PEER_PYTHON3, "-c", script, raw});
    ASSERT_EQ(r0.exitCode, 0) << r0.err;
    const std::string bytes = kelvo::test::ReadFile(raw);
    ASSERT_EQ(bytes.size(), 58u);
    WriteRaw(Bytes(bytes.begin(), bytes.end()));
    TraceFifo f;
    f.itemSize = 8;
    f.loadLimit = 1024;  // the owner's limit: the buffer may be larger than the section
    ASSERT_EQ(f.Load(nullptr), 0) << ErrorText();
    EXPECT_EQ(f.size, 24u);
    EXPECT_EQ(f.capacity, 3u);
    EXPECT_EQ(f.valid, 10u);
    EXPECT_EQ(f.writePos, 10u);
    EXPECT_EQ(f.readPos, 0u);
    EXPECT_EQ(f.layout1, 4u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.buffer[i], i + 1);
    EXPECT_EQ(f.buffer[10], 0);
}

// Refused sections leave an empty buffer with item size 0 and say why.
TEST_F(TraceFifoTest, OversizedAndDamagedSectionsAreRefused) {
    auto section = [](uint64_t length, uint64_t size, uint64_t total, uint64_t item, size_t dataBytes) {
        Bytes b;
        for (uint64_t v : {TRACE_FIFO_TAG, length, size, total, item})
            for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
        for (int i = 0; i < 8; ++i) b.push_back(0);
        b.insert(b.end(), dataBytes, 0x33);
        return b;
    };
    struct Case {
        const char* what;
        Bytes body;
        uint64_t limit;
    };
    const Case cases[] = {
        {"a size far beyond the section", section(32 + 16, uint64_t(1) << 50, 16, 8, 16), 0},
        {"a size beyond the owner's limit", section(32 + 16, 4096, 16, 8, 16), 1024},
        {"item size above the size", section(32 + 8, 8, 8, 16, 8), 0},
        {"fewer bytes than announced", section(32 + 16, 16, 24, 8, 4), 0},
        {"a length that disagrees with the counts", section(32 + 8, 16, 24, 8, 16), 0},
        {"cut inside the header", section(48, 16, 24, 8, 16), 0},
    };
    for (Case c : cases) {
        if (std::string(c.what) == "cut inside the header") c.body.resize(20);
        TraceFifo f;
        f.itemSize = 8;
        f.layout0 = 5;
        f.loadLimit = c.limit;
        f.Resize(64);
        MemoryStream().errorText.clear();
        WriteRaw(c.body);
        EXPECT_EQ(f.Load(nullptr), -1) << c.what;
        EXPECT_EQ(f.buffer, nullptr) << c.what;
        EXPECT_EQ(f.size, 0u) << c.what;
        EXPECT_EQ(f.itemSize, 0u) << c.what;
        EXPECT_EQ(f.layout0, 0) << c.what;
        EXPECT_EQ(ErrorText(), "failed to read FIFO buffer data from file") << c.what;
    }
}

}  // namespace
