// Session files: bodies written and read back through the LZMA layer, the section
// test, slot handling, and damaged files. A session file is a plain ".lzma" stream,
// so xz reads its body too.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "lzma.h"
#include "sfile.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Builds n bytes from runs of 100 to 20,099 bytes, each run zeros, a ramp from 0 to 250 or random
// values, so the coder meets stretches that compress well and stretches that do not. The sequence
// of mt19937 is fixed by the C++ standard, so the same n and seed give the same body on each
// platform.
Bytes Body(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const size_t run = 100 + rng() % 20000;
        const uint32_t kind = rng() % 3;
        for (size_t i = 0; i < run; ++i)
            b.push_back(kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>(i % 251) : static_cast<uint8_t>(rng()));
    }
    // The last run usually overshoots n and is cut here.
    b.resize(n);
    return b;
}

// The chunk must not be 0, or the loop would not advance. An empty body makes no SFILE_Write call
// at all, so the file is only opened and closed. A failed ASSERT leaves this helper, not the test
// that called it.
void WriteFileBody(const std::string& path, const Bytes& body, size_t chunk) {
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < body.size(); at += chunk) {
        const size_t n = std::min(chunk, body.size() - at);
        ASSERT_EQ(SFILE_Write(f, body.data() + at, static_cast<uint32_t>(n)), 0);
    }
    ASSERT_EQ(SFILE_Close(f), 0);
}

/// Reads the whole body in chunks; returns what was read and the failing code.
Bytes ReadFileBody(const std::string& path, size_t chunk, int* failure) {
    *failure = 0;
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    if (!f) {
        *failure = SFILE_LastError;
        return {};
    }
    Bytes out;
    Bytes buf(chunk);
    // Only a failed read ends the loop, so a sound file also finishes with a failure code,
    // SFILE_ERR_PAST_END. Bytes of a chunk that could not be read in full are dropped, so callers
    // that compare the result pick a chunk that divides the body length.
    for (;;) {
        // Cleared before each read so that the code picked up below belongs to this read and not
        // to an earlier call.
        SFILE_LastError = 0;
        if (SFILE_Read(f, buf.data(), static_cast<uint32_t>(chunk)) != 0) {
            *failure = SFILE_LastError;
            break;
        }
        out.insert(out.end(), buf.begin(), buf.end());
    }
    SFILE_Close(f);
    return out;
}

}  // namespace

TEST(SessionFile, SmallBodyRoundTripAndReadPastEnd) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "a.hsnap").string();
    const Bytes body = {'k', 'e', 'l', 'v', 'o'};
    WriteFileBody(path, body, 5);
    const std::string raw = kelvo::test::ReadFile(path);
    // 18 is the 13-byte .lzma header (properties, dictionary size, 64-bit length) plus the 5 bytes
    // that start the range coder.
    ASSERT_GE(raw.size(), 18u);
    LZMA_HEADER h;
    ASSERT_EQ(LZMA_ReadHeader(reinterpret_cast<const uint8_t*>(raw.data()), &h), 0);
    EXPECT_EQ(h.uncompressedSize, 5u);
    EXPECT_EQ(h.dictSize, 1024u);

    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    uint8_t got[6] = {};
    ASSERT_EQ(SFILE_Read(f, got, 5), 0);
    EXPECT_EQ(Bytes(got, got + 5), body);
    // The five body bytes are used up, so a single further byte is already past the end.
    EXPECT_EQ(SFILE_Read(f, got, 1), -1);
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_PAST_END);
    EXPECT_EQ(SFILE_Close(f), 0);
    EXPECT_EQ(SFILE_Close(f), -1) << "unknown handle after close";
}

TEST(SessionFile, LargeBodyInManyChunkSizes) {
    kelvo::test::TempDir dir;
    const Bytes body = Body(4096 * 300, 5);  // more than the 1,000,000-byte coded buffer
    // Chunks around the 10,000-byte staging buffer, and the whole body at once.
    for (size_t wp : {size_t{9999}, size_t{10000}, size_t{10001}, body.size()}) {
        SCOPED_TRACE(wp);
        const std::string path = (dir / ("b" + std::to_string(wp))).string();
        WriteFileBody(path, body, wp);
        int failure = 0;
        // Both read sizes divide the 1,228,800 bytes evenly, 409,600 reads of 3 or 300 of 4096, so
        // ReadFileBody loses no partial chunk at the end.
        const size_t rp = wp == 10000 ? 3 : 4096;
        Bytes back = ReadFileBody(path, rp, &failure);
        EXPECT_EQ(failure, SFILE_ERR_PAST_END);
        EXPECT_TRUE(back == body) << back.size();
    }
}

TEST(SessionFile, XzReadsTheBody) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    kelvo::test::TempDir dir;
    const std::string path = (dir / "c.hsnap").string();
    const Bytes body = Body(500000, 8);
    // 7777 does not divide 500,000: 64 full writes are followed by one of 2,272 bytes.
    WriteFileBody(path, body, 7777);
    const auto r = kelvo::test::RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == body);

    // An empty body is a valid stream as well.
    WriteFileBody(path, {}, 1);
    const auto e = kelvo::test::RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc", path});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_TRUE(e.out.empty());
}

TEST(SessionFile, ExpectTagLeavesAForeignTagUnread) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "d.hsnap").string();
    Bytes body;
    // The bytes 0x10 to 0x17, taken as a little-endian number, are the tag 0x1716151413121110
    // expected below.
    for (int i = 0; i < 8; ++i) body.push_back(static_cast<uint8_t>(0x10 + i));
    body.push_back(0xEE);
    WriteFileBody(path, body, 100);
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    // A mismatch gives -2 and must leave the position alone: the next call finds its tag only if
    // the same 8 bytes are still unread.
    EXPECT_EQ(SFILE_ExpectTag(f, 0x1234), -2);
    EXPECT_EQ(SFILE_ExpectTag(f, 0x1716151413121110ull), 0);
    // One byte is left, too few for a tag. The call must not consume it, as the read of 0xEE below
    // shows.
    EXPECT_EQ(SFILE_ExpectTag(f, 0), -1) << "fewer than 8 bytes left";
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_PAST_END);
    uint8_t last = 0;
    EXPECT_EQ(SFILE_Read(f, &last, 1), 0);
    EXPECT_EQ(last, 0xEE);
    SFILE_Close(f);
}

TEST(SessionFile, SlotsAndOpenFailures) {
    kelvo::test::TempDir dir;
    std::vector<SFILE_HANDLE> open;
    for (int i = 0; i < 10; ++i) {
        SFILE_HANDLE f = SFILE_Open((dir / ("s" + std::to_string(i))).string().c_str(), SFILE_MODE_WRITE);
        ASSERT_NE(f, nullptr) << i;
        open.push_back(f);
    }
    // All ten slots are taken, yet this succeeds: a path that is already open gives back its
    // existing handle and needs no new slot.
    EXPECT_EQ(SFILE_Open((dir / "s3").string().c_str(), SFILE_MODE_WRITE), open[3]);
    EXPECT_EQ(SFILE_Open((dir / "eleventh").string().c_str(), SFILE_MODE_WRITE), nullptr);
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_TOO_MANY);
    // The second open of s3 added nothing to undo, so one close per handle is enough.
    for (SFILE_HANDLE f : open) EXPECT_EQ(SFILE_Close(f), 0);

    EXPECT_EQ(SFILE_Open((dir / "missing").string().c_str(), SFILE_MODE_READ), nullptr);
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_OPEN);
    EXPECT_EQ(SFILE_Open((dir / "no/such/folder/x").string().c_str(), SFILE_MODE_WRITE), nullptr);
    EXPECT_EQ(SFILE_Write(nullptr, "x", 1), -1);
    EXPECT_EQ(SFILE_Read(nullptr, open.data(), 1), -1);
}

TEST(SessionFile, DamagedFilesFailWithAReason) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "e.hsnap").string();
    const Bytes body = Body(200000, 9);
    WriteFileBody(path, body, 50000);
    const std::string good = kelvo::test::ReadFile(path);

    std::mt19937 rng(1);
    for (int i = 0; i < 40; ++i) {
        std::string bad = good;
        if (i < 20) {
            bad.resize(rng() % good.size());  // truncated anywhere
        } else {
            // Picks an index from 18 to the last byte, which spares the header and the coder's
            // start bytes. The XOR value is 1 to 255 and never 0, so the byte really changes.
            bad[LZMA_HEADER_SIZE + 5 + rng() % (good.size() - 18)] ^= static_cast<char>(1 + rng() % 255);
        }
        kelvo::test::WriteFile(path, bad);
        int failure = 0;
        const Bytes back = ReadFileBody(path, 10000, &failure);
        // The .lzma format carries no checksum, so a changed byte can still decode to a body of
        // full length with other contents.
        if (failure == SFILE_ERR_PAST_END && back.size() == body.size()) continue;  // a flip that decodes
        EXPECT_TRUE(failure == SFILE_ERR_PAST_END || failure == SFILE_ERR_BITSTREAM) << i << ": " << failure;
    }

    std::string big = good;
    // The dictionary size is stored little-endian in bytes 1 to 4, so 0x20 in byte 3 adds 0x20 <<
    // 16, or 2 MiB.
    big[3] = 0x20;  // dictionary of 2 MiB
    kelvo::test::WriteFile(path, big);
    int failure = 0;
    ReadFileBody(path, 100, &failure);
    EXPECT_EQ(failure, SFILE_ERR_PARAMS);
}
