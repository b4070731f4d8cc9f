// Seeded random mutations of real streams (ours and, when present, xz's): the decoder
// must end every run with success or a clear error code, never read or write out of
// bounds (this test runs under AddressSanitizer), and never produce more than the
// header's size.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kelvo_test_support.h"
#include "lzma.h"
#include "lzma_codec.h"

using kelvo::test::Bytes;

namespace {

Bytes Seed(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const size_t run = 16 + rng() % 300;
        const uint32_t kind = rng() % 3;
        for (size_t i = 0; i < run; ++i)
            b.push_back(kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>("abcdefgh"[(i * 3) % 8]) : static_cast<uint8_t>(rng()));
    }
    b.resize(n);
    return b;
}

Bytes Mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng() % b.size();
        switch (rng() % 6) {
        case 0: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: b[at] = static_cast<uint8_t>(rng()); break;
        case 2: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        case 3: b.erase(b.begin() + static_cast<long>(at)); break;
        case 4: b.resize(at); break;
        default: {  // header fields: properties, dictionary, size
            const size_t h = rng() % LZMA_HEADER_SIZE;
            if (h < b.size()) b[h] = static_cast<uint8_t>(rng());
        }
        }
    }
    return b;
}

/// Output cap per run: mutated sizes may announce far more than the 30 KB seeds hold.
constexpr size_t kOutLimit = 256u << 10;

void Check(const Bytes& stream, const char* what, int iterations, uint32_t seed) {
    std::mt19937 rng(seed);
    int done = 0, failed = 0;
    for (int i = 0; i < iterations; ++i) {
        const Bytes m = Mutate(stream, rng);
        const uint32_t room = 1 + rng() % 4096;
        const auto r = kelvo::test::Decode(m, room, kOutLimit);
        if (r.step == LZMA_DEC_DONE) {
            ++done;
            LZMA_HEADER h;
            ASSERT_EQ(LZMA_ReadHeader(m.data(), &h), 0);
            ASSERT_EQ(r.out.size(), h.uncompressedSize) << what << " iteration " << i;
        } else if (r.step == LZMA_DEC_FAILED) {
            ++failed;
            ASSERT_TRUE(r.error == LZMA_ERR_DATA || r.error == LZMA_ERR_PARAM) << what << " iteration " << i;
        } else {
            // Still decoding when the output limit stopped it (a size made huge by a mutation).
            ASSERT_GE(r.out.size(), kOutLimit) << what << " iteration " << i;
        }
    }
    EXPECT_GT(failed, 0) << what;
    ::testing::Test::RecordProperty(std::string(what) + "_done", done);
}

}  // namespace

TEST(LzmaFuzz, MutatedSessionStreams) {
    const Bytes data = Seed(5, 30000);
    Check(kelvo::test::Encode(data), "session", 1000, 1234);
}

TEST(LzmaFuzz, MutatedWideContextStreams) {
    const LZMA_ENC_PARAMS p = {8, 4, 4, 2, 273, 1u << 20, 3};
    Check(kelvo::test::Encode(Seed(6, 30000), {p}), "lc8", 1000, 99);
}

TEST(LzmaFuzz, MutatedXzStreams) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XZ);
    const Bytes data = Seed(7, 30000);
    const auto xz = kelvo::test::RunTool({KELVO_PEER_XZ, "--format=lzma", "-c", "--lzma1=preset=6,dict=64KiB"},
                                         std::string(data.begin(), data.end()));
    ASSERT_EQ(xz.exitCode, 0) << xz.err;
    Bytes stream(xz.out.begin(), xz.out.end());
    for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<uint8_t>(uint64_t{data.size()} >> (8 * i));
    ASSERT_EQ(kelvo::test::Decode(stream).out, data);
    Check(stream, "xz", 1000, 4321);
}

TEST(LzmaFuzz, RandomBytesBehindAValidHeader) {
    std::mt19937 rng(77);
    for (int i = 0; i < 500; ++i) {
        Bytes b(18 + rng() % 2000);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        LZMA_WriteHeader(b.data(), rng() % 9, rng() % 5, rng() % 5, 1 + rng() % LZMA_DICT_MAX, rng() % 100000);
        b[13] = 0;
        const auto r = kelvo::test::Decode(b, 1 + rng() % 300);
        ASSERT_TRUE(r.step == LZMA_DEC_DONE || (r.step == LZMA_DEC_FAILED && r.error == LZMA_ERR_DATA)) << i;
    }
}
