// Interoperation with xz's ".lzma" format: our streams decode with xz, and xz's
// streams (which carry an unknown size and an end marker) decode with ours once the
// real size is written into the header.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kelvo_test_support.h"
#include "lzma.h"
#include "lzma_codec.h"

using kelvo::test::Bytes;
using kelvo::test::RunTool;

namespace {

Bytes Sample(size_t n, uint32_t seed) {
    // Mixed content: text-like runs, zero areas, repeated records and noise, so that
    // xz's encoder uses literals, matches and every kind of repeated match.
    std::mt19937 rng(seed);
    Bytes b;
    const std::string words[] = {"ldr r0, [r1, #4]\n", "bl  printf\n", "str r2, [sp]\n", "push {r4-r7, lr}\n"};
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0:
            for (int i = 0; i < 40; ++i) {
                const std::string& w = words[rng() % 4];
                b.insert(b.end(), w.begin(), w.end());
            }
            break;
        case 1:
            b.insert(b.end(), 1000 + rng() % 5000, 0);
            break;
        case 2:
            for (int i = 0; i < 200; ++i) {
                const uint32_t rec[4] = {0x08000000u + 4u * i, 0x20000000u, static_cast<uint32_t>(i % 7), 0xFFu};
                const auto* p = reinterpret_cast<const uint8_t*>(rec);
                b.insert(b.end(), p, p + sizeof rec);
            }
            break;
        default:
            for (int i = 0; i < 500; ++i) b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(n);
    return b;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(LzmaXz, OurStreamsDecodeWithXz) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    const Bytes data = Sample(400000, 1);
    const LZMA_ENC_PARAMS sets[] = {
        LZMA_SESSION_PARAMS,
        {3, 0, 2, 2, 273, 1u << 20, 5},
        {0, 2, 0, 3, 128, 65536, 9},
        {4, 0, 4, 4, 32, 4096, 2},
    };
    for (const auto& p : sets) {
        SCOPED_TRACE("dict " + std::to_string(p.dictSize) + " lc " + std::to_string(p.lc));
        int rc = 0;
        const Bytes stream = kelvo::test::Encode(data, {p}, &rc);
        ASSERT_EQ(rc, 1);
        const auto r = RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc"}, AsString(stream));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(AsBytes(r.out) == data) << "xz decoded " << r.out.size() << " bytes";
    }
    // An empty body is a valid stream too.
    const auto r = RunTool({KELVO_PEER_XZ, "--format=lzma", "-dc"}, AsString(kelvo::test::Encode({})));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(LzmaXz, XzStreamsDecodeWithOursOnceTheSizeIsKnown) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    const Bytes data = Sample(500000, 2);
    const char* settings[] = {
        "-0",                                    // 256 KiB dictionary, fast mode
        "--lzma1=preset=6,dict=1MiB",            // normal mode: all kinds of repeated matches
        "--lzma1=preset=9e,dict=1MiB,lc=4,lp=0", // best compression, wide literal context
        "--lzma1=preset=3,dict=64KiB,lc=0,lp=2,pb=0",
        "--lzma1=preset=1,dict=4KiB,pb=4",
    };
    for (const char* s : settings) {
        SCOPED_TRACE(s);
        const auto xz = RunTool({KELVO_PEER_XZ, "--format=lzma", "-c", s}, AsString(data));
        ASSERT_EQ(xz.exitCode, 0) << xz.err;
        Bytes stream = AsBytes(xz.out);
        ASSERT_GT(stream.size(), 18u);
        for (int i = 5; i < 13; ++i) ASSERT_EQ(stream[i], 0xFF) << "xz writes an unknown size";

        // As xz wrote it: everything comes out, then the end marker is refused.
        auto r = kelvo::test::Decode(stream);
        EXPECT_EQ(r.step, LZMA_DEC_FAILED);
        EXPECT_EQ(r.error, LZMA_ERR_DATA);
        EXPECT_TRUE(r.out == data);

        // With the size written in, the decoder stops before the end marker.
        for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<uint8_t>(uint64_t{data.size()} >> (8 * i));
        r = kelvo::test::Decode(stream, 777);
        EXPECT_EQ(r.step, LZMA_DEC_DONE);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(r.out == data);
    }
}

TEST(LzmaXz, DictionaryAboveTheLimitIsRefused) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    const auto xz = RunTool({KELVO_PEER_XZ, "--format=lzma", "-c", "-6"}, "some text");
    ASSERT_EQ(xz.exitCode, 0) << xz.err;
    const auto r = kelvo::test::Decode(AsBytes(xz.out));  // xz -6 uses an 8 MiB dictionary
    EXPECT_EQ(r.step, LZMA_DEC_FAILED);
    EXPECT_EQ(r.error, LZMA_ERR_PARAM);
}
