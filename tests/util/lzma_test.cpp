// LZMA codec: stream format details, round trips under many parameter sets and
// buffer sizes, and the decoder's answers to damaged streams.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "lzma.h"
#include "lzma_codec.h"

using kelvo::test::Bytes;
using kelvo::test::Decode;
using kelvo::test::Encode;
using kelvo::test::EncodeOptions;

namespace {

Bytes RandomBytes(size_t n, uint32_t seed) {
    // mt19937 gives the same sequence for a seed everywhere, so a failure can be repeated.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

/// Looks like a memory image: instruction-like words with repeating opcodes,
/// zero-filled areas, tables of small integers and some noise.
Bytes ImageLike(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    const uint16_t ops[] = {0xB580, 0x4770, 0xE92D, 0x4FF0, 0xF000, 0xF800, 0x6800, 0x6008, 0x2000, 0xBD80};
    while (b.size() < n) {
        const uint32_t kind = rng() % 4;
        const size_t len = 64 + rng() % 4096;
        for (size_t i = 0; i < len && b.size() < n; i += 2) {
            uint16_t v = 0;
            if (kind == 0) v = ops[rng() % 10] | (rng() % 4 == 0 ? (rng() & 0xFF) : 0);
            if (kind == 1) v = 0;
            if (kind == 2) v = static_cast<uint16_t>(i / 2 % 37);
            if (kind == 3) v = static_cast<uint16_t>(rng());
            b.push_back(static_cast<uint8_t>(v));
            // With an odd n the last word loses its high byte, so the size is exactly n.
            if (b.size() < n) b.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return b;
}

Bytes Text(size_t n) {
    const std::string words[] = {"breakpoint ", "register ", "memory ", "0x20000000 ", "\n", "step ", "halt "};
    Bytes b;
    for (size_t i = 0; b.size() < n; ++i) {
        // i * 7 is divisible by 7, so i / 3 alone picks the word: each comes three times in a row
        // and the order repeats after 21 words. Nothing is random, so a longer text starts with
        // the shorter one.
        const std::string& w = words[(i * 7 + i / 3) % 7];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(n);
    return b;
}

}  // namespace

TEST(LzmaHeader, SessionSettingsGivePropertiesAndDictionaryBytes) {
    const Bytes s = Encode(Bytes{'a', 'b', 'c'});
    // 13 header bytes and the 5 bytes a range decoder reads at its start.
    ASSERT_GE(s.size(), 18u);
    EXPECT_EQ(s[0], 0x00);
    EXPECT_EQ((Bytes{s[1], s[2], s[3], s[4]}), (Bytes{0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(s[5], 3);
    EXPECT_EQ(s[13], 0x00) << "the range coder's first byte is always 0";

    uint8_t h[LZMA_HEADER_SIZE];
    LZMA_WriteHeader(h, 3, 0, 2, 1u << 16, 0);
    // The properties byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93.
    EXPECT_EQ(h[0], 3 + 2 * 45);  // the usual 0x5D
}

TEST(LzmaHeader, SizesAboveFourGigabytesKeepAllBits) {
    // The size field is 64 bits wide in both directions.
    const uint64_t sizes[] = {0xFFFFFFFFull, 0x100000000ull, 0x123456789ABull, 0xFFFFFFFFFFFFFFFEull};
    // The values lie on both sides of 2^32; the last is one below all ones, which the format keeps
    // for an unknown size.
    for (uint64_t size : sizes) {
        uint8_t h[LZMA_HEADER_SIZE];
        LZMA_WriteHeader(h, 0, 0, 0, 1024, size);
        LZMA_HEADER parsed;
        ASSERT_EQ(LZMA_ReadHeader(h, &parsed), 0);
        EXPECT_EQ(parsed.uncompressedSize, size);
    }

    // The encoder counts coded bytes in 64 bits: start it just below 2^32.
    LZMA_ENCODER& enc = kelvo::test::SharedEncoder();
    ASSERT_EQ(LZMA_EncInit(&enc, &LZMA_SESSION_PARAMS), 0);
    // Set after LZMA_EncInit and before the first run: the counter passes 2^32 after 16 of the 100
    // bytes.
    enc.totalPos = 0xFFFFFFF0ull;
    const Bytes data = Text(100);
    Bytes out(4096);
    LZMA_STREAM s{100, data.data(), 4096, out.data()};
    ASSERT_EQ(LZMA_EncRun(&enc, &s, 1), 1);
    EXPECT_EQ(enc.totalPos, 0xFFFFFFF0ull + 100);

    // The decoder keeps a size above 4 GiB: it produces the real bytes and then
    // still expects 2^32 more rather than a truncated count.
    Bytes stream = Encode(data);
    const uint64_t big = 0x100000000ull + 100;
    // Bytes 5 to 12 hold the size, low byte first. Cut to 32 bits it would be 100, and decoding
    // would end with success.
    for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<uint8_t>(big >> (8 * i));
    const auto r = Decode(stream);
    EXPECT_EQ(r.step, LZMA_DEC_FAILED);
    EXPECT_EQ(r.error, LZMA_ERR_DATA);  // the input ends long before
    ASSERT_GE(r.out.size(), 100u);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 100), data);
    // The flush bytes may decode to a few bytes beyond the real data; up to 100 of them are
    // accepted.
    EXPECT_GT(r.remaining, 0xFFFFFFFFull - 100);
}

TEST(LzmaEncoder, EmptyInputGivesFiveFlushBytes) {
    const Bytes s = Encode({});
    ASSERT_EQ(s.size(), LZMA_HEADER_SIZE + 5u);
    for (int i = 5; i < 13; ++i) EXPECT_EQ(s[i], 0) << "size byte " << i;
    const auto r = Decode(s);
    EXPECT_EQ(r.step, LZMA_DEC_DONE);
    EXPECT_TRUE(r.out.empty());
}

namespace {

struct Event {
    int32_t kind;
    uint32_t distance, length;
    uint8_t literal;
};

// Runs the match finder alone, without range coding, and records its events. A step may return no
// event, which is not recorded.
std::vector<Event> MatchFinderEvents(const Bytes& data, const LZMA_ENC_PARAMS& p) {
    LZMA_ENCODER& enc = kelvo::test::SharedEncoder();
    EXPECT_EQ(LZMA_EncInit(&enc, &p), 0);
    std::vector<Event> events;
    size_t i = 0;
    for (;;) {
        LZMA_MF_EVENT ev{};
        // 256 lies outside the byte range and stands for the end of the input; it is passed again
        // until the finder returns LZMA_EVENT_END.
        const int next = i < data.size() ? data[i] : 256;
        const int32_t kind = LZMA_MatchFinderStep(&enc.mf, &ev, next);
        if (next < 256 && kind != LZMA_EVENT_END) ++i;
        if (kind != LZMA_EVENT_NONE) events.push_back({kind, ev.distance, ev.length, ev.literal});
        if (kind == LZMA_EVENT_END) break;
    }
    return events;
}

}  // namespace

TEST(LzmaMatchFinder, RunOfEqualBytesIsOneLiteralThenDistanceOneMatches) {
    // One literal and matches of 273, 273, 273 and 180 would cover the 1000 bytes; of the lengths,
    // only the first and the total are fixed below.
    const auto events = MatchFinderEvents(Bytes(1000, 0x5A), LZMA_SESSION_PARAMS);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, LZMA_EVENT_LITERAL);
    EXPECT_EQ(events[0].literal, 0x5A);
    uint32_t covered = 1;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, LZMA_EVENT_MATCH) << i;
        EXPECT_EQ(events[i].distance, 1u);
        EXPECT_LE(events[i].length, 273u);
        covered += events[i].length;
    }
    EXPECT_EQ(events[1].length, 273u);
    EXPECT_EQ(covered, 1000u);
    EXPECT_EQ(events.back().kind, LZMA_EVENT_END);
}

TEST(LzmaMatchFinder, ThreeByteMatchIsTakenOnlyWhenNear) {
    // "XYZ" repeated at distance 600 (coded as literals) or 100 (coded as a match);
    // the filler has no 3-byte sequence in common with it.
    for (uint32_t distance : {600u, 100u}) {
        // The fourth bytes, 1 and 2, differ, which limits the match to 3 bytes.
        Bytes data = {'X', 'Y', 'Z', '1'};
        while (data.size() < distance) data.push_back(static_cast<uint8_t>('a' + data.size() % 26));
        // Lands at index distance, so a match starting at that position is the one in question.
        data.insert(data.end(), {'X', 'Y', 'Z', '2'});
        const auto events = MatchFinderEvents(data, LZMA_SESSION_PARAMS);
        uint32_t pos = 0;
        bool sawMatch = false;
        for (const Event& e : events) {
            if (e.kind == LZMA_EVENT_MATCH && pos == distance) {
                sawMatch = true;
                EXPECT_EQ(e.distance, distance);
                EXPECT_EQ(e.length, 3u);
            }
            pos += e.kind == LZMA_EVENT_MATCH ? e.length : 1;
        }
        EXPECT_EQ(sawMatch, distance == 100u) << "distance " << distance;
    }
}

TEST(LzmaEncoder, RejectsParametersOutsideTheirRanges) {
    // Each row breaks one rule: lc above 8, lp or pb above 4, the fourth value below 2, the fifth
    // below the fourth or above 273, dictSize not above the fifth or over 1 MiB, the last value
    // above 9. The sets named tiny and noMatch further down lie just inside.
    const LZMA_ENC_PARAMS bad[] = {
        {9, 0, 0, 3, 273, 1024, 0},     {0, 5, 0, 3, 273, 1024, 0},   {0, 0, 5, 3, 273, 1024, 0},
        {0, 0, 0, 1, 273, 1024, 0},     {0, 0, 0, 3, 2, 1024, 0},     {0, 0, 0, 3, 274, 1024, 0},
        {0, 0, 0, 3, 273, 273, 0},      {0, 0, 0, 3, 273, 0, 0},      {0, 0, 0, 3, 273, (1u << 20) + 1, 0},
        {0, 0, 0, 3, 273, 1024, 10},
    };
    for (const auto& p : bad) EXPECT_EQ(LZMA_EncInit(&kelvo::test::SharedEncoder(), &p), LZMA_ERR_PARAM);
    int rc = 0;
    EXPECT_TRUE(Encode({1, 2, 3}, {bad[0]}, &rc).empty());
    EXPECT_EQ(rc, LZMA_ERR_PARAM);
}

TEST(LzmaEncoder, UsageErrors) {
    LZMA_ENCODER& enc = kelvo::test::SharedEncoder();
    ASSERT_EQ(LZMA_EncInit(&enc, &LZMA_SESSION_PARAMS), 0);
    uint8_t in[4] = {1, 2, 3, 4}, out[64];
    LZMA_STREAM noRoom{4, in, 0, out};
    // A call has to be able to make progress: without output room, or without input before the
    // end, it is refused. Neither error spoils the state, as the next run on it succeeds.
    EXPECT_EQ(LZMA_EncRun(&enc, &noRoom, 0), LZMA_ERR_USAGE);
    LZMA_STREAM noInput{0, in, 64, out};
    EXPECT_EQ(LZMA_EncRun(&enc, &noInput, 0), LZMA_ERR_USAGE);
    LZMA_STREAM all{4, in, 64, out};
    EXPECT_EQ(LZMA_EncRun(&enc, &all, 1), 1);
    LZMA_STREAM more{4, in, 64, out};
    EXPECT_EQ(LZMA_EncRun(&enc, &more, 1), LZMA_ERR_USAGE) << "input after the end of the stream";
}

struct RoundTripCase {
    const char* name;
    Bytes data;
    EncodeOptions options;
    uint32_t decodeRoom;
};

TEST(LzmaRoundTrip, ParameterSetsAndBufferSizes) {
    const Bytes image = ImageLike(300000, 7);
    const Bytes text = Text(50000);
    const Bytes noise = RandomBytes(20000, 3);
    Bytes mixed = text;
    // The second copy of the text starts 140,000 bytes after the first: within reach of the 1 MiB
    // dictionary, far beyond the session's 1024 bytes.
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 70000, 0);
    mixed.insert(mixed.end(), text.begin(), text.end());

    const LZMA_ENC_PARAMS big = {3, 0, 2, 2, 273, 1u << 20, 5};
    const LZMA_ENC_PARAMS wide = {8, 4, 4, 2, 64, 4096, 9};
    const LZMA_ENC_PARAMS tiny = {2, 1, 1, 2, 2, 3, 0};  // smallest window that still codes matches
    const LZMA_ENC_PARAMS noMatch = {1, 0, 0, 3, 273, 274, 0};  // dictionary too small for any match
    // Options left out keep their defaults. The cases with tiny rooms and chunks force the coders
    // to stop in the middle of their work and resume without losing state.
    const std::vector<RoundTripCase> cases = {
        {"session image", image, {}, 1 << 16},
        {"session text", text, {}, 1 << 16},
        {"session mixed", mixed, {}, 1 << 16},
        {"session noise", noise, {}, 1 << 16},
        {"one-byte output room", text, {LZMA_SESSION_PARAMS, 1u << 20, 1}, 1},
        {"input in 7-byte chunks", mixed, {LZMA_SESSION_PARAMS, 7, 100}, 3},
        {"1 MiB dictionary", mixed, {big}, 1 << 16},
        {"lc 8 lp 4 pb 4", image, {wide}, 1000},
        {"tiny window", text, {tiny}, 1 << 16},
        {"no match possible", text, {noMatch}, 1 << 16},
        {"single byte", Bytes{42}, {}, 1},
        {"long zero run", Bytes(200000, 0), {}, 1 << 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int rc = 0;
        const Bytes stream = Encode(c.data, c.options, &rc);
        ASSERT_EQ(rc, 1);
        LZMA_HEADER h;
        ASSERT_EQ(LZMA_ReadHeader(stream.data(), &h), 0);
        EXPECT_EQ(h.uncompressedSize, c.data.size());
        const auto r = Decode(stream, c.decodeRoom);
        EXPECT_EQ(r.step, LZMA_DEC_DONE);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(r.out == c.data);
    }
}

TEST(LzmaRoundTrip, CompressesRedundantData) {
    const Bytes zeros(100000, 0);
    EXPECT_LT(Encode(zeros).size(), 1000u);
    const Bytes text = Text(100000);
    EXPECT_LT(Encode(text).size(), text.size() / 5);
}

// --- damaged streams --------------------------------------------------------

TEST(LzmaDecoder, HeaderValuesOutsideTheLimits) {
    Bytes s = Encode(Text(500));
    struct Patch {
        const char* what;
        size_t offset;
        Bytes bytes;
        int32_t error;
    };
    // Bad header fields answer LZMA_ERR_PARAM, bad range coder bytes LZMA_ERR_DATA. 224 (4 * 45 +
    // 4 * 9 + 8) is the largest valid properties byte, so 225 is the first refused. The range
    // starts at 0xFFFFFFFF and the code has to stay below it.
    const Patch patches[] = {
        {"dictionary 2 MiB", 1, {0x00, 0x00, 0x20, 0x00}, LZMA_ERR_PARAM},
        {"dictionary 0", 1, {0, 0, 0, 0}, LZMA_ERR_PARAM},
        {"dictionary all ones", 1, {0xFF, 0xFF, 0xFF, 0xFF}, LZMA_ERR_PARAM},
        {"properties 225 (pb 5)", 0, {225}, LZMA_ERR_PARAM},
        {"properties 255", 0, {255}, LZMA_ERR_PARAM},
        {"first range byte not 0", 13, {1}, LZMA_ERR_DATA},
        {"range code equal to the range", 14, {0xFF, 0xFF, 0xFF, 0xFF}, LZMA_ERR_DATA},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.what);
        Bytes d = s;
        std::copy(p.bytes.begin(), p.bytes.end(), d.begin() + p.offset);
        const auto r = Decode(d);
        EXPECT_EQ(r.step, LZMA_DEC_FAILED);
        EXPECT_EQ(r.error, p.error);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(LzmaDecoder, TruncatedStreamsFailWhereTheInputRunsDry) {
    const Bytes data = ImageLike(20000, 11);
    const Bytes s = Encode(data);
    // The header and the range coder's start take 13 + 5 = 18 bytes, so 17 stops before the first
    // symbol can be decoded and 18 right behind the start.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{17}, size_t{18}, s.size() / 2, s.size() - 1}) {
        SCOPED_TRACE(cut);
        const auto r = Decode(Bytes(s.begin(), s.begin() + cut));
        EXPECT_EQ(r.step, LZMA_DEC_FAILED);
        EXPECT_EQ(r.error, LZMA_ERR_DATA);
        // ASSERT, because std::equal would read past the end of data if more came out.
        ASSERT_LE(r.out.size(), data.size());
        EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin())) << "what comes out before the cut is right";
    }
}

namespace {

/// Builds a stream by hand: a header, then the symbols a callback codes.
template <typename F>
Bytes Craft(uint64_t size, F code) {
    LZMA_ENCODER& enc = kelvo::test::SharedEncoder();
    const LZMA_ENC_PARAMS p = {0, 0, 0, 2, 273, 4096, 0};
    EXPECT_EQ(LZMA_EncInit(&enc, &p), 0);
    constexpr uint32_t kRoom = 1 << 16;
    Bytes out(LZMA_HEADER_SIZE + kRoom);
    LZMA_STREAM s{0, nullptr, kRoom, out.data() + LZMA_HEADER_SIZE};
    enc.out = &s;
    code(enc);
    // Pushes out the bytes the range coder still holds back, as at the end of a normal stream.
    for (int i = 0; i < 5; ++i) LZMA_RcShiftLow(&enc);
    out.resize(LZMA_HEADER_SIZE + kRoom - s.outAvail);
    // size goes in as given and need not fit the symbols, which is how the cases build
    // contradictory streams.
    LZMA_WriteHeader(out.data(), 0, 0, 0, 4096, size);
    // s lives in this call only, while the encoder is shared and lives on.
    enc.out = nullptr;
    return out;
}

// Codes a plain literal. Valid only while state is below 7: right after a match the format codes a
// literal with the help of the byte at rep0. With lc, lp and pb 0 a single context table serves
// all positions.
void Literal(LZMA_ENCODER& e, uint8_t byte) {
    LZMA_RcEncodeBit(&e, &e.model.isMatch[e.state][0], 0);
    uint32_t m = 1;
    // Walks the bit tree from the top bit: 'a' (01100001) uses the entries 1, 2, 5, 11, 22, 44, 88
    // and 176.
    for (int i = 7; i >= 0; --i) {
        const uint32_t bit = (byte >> i) & 1;
        LZMA_RcEncodeBit(&e, &e.model.literal[m], bit);
        m = (m << 1) | bit;
    }
    e.state = e.state < 4 ? 0 : (e.state < 10 ? e.state - 3 : e.state - 6);
}

// Distance and length are given as real values and coded less 1 and less 2, the smallest of each.
// The last line keeps the state in step with the decoder's.
void Match(LZMA_ENCODER& e, uint32_t distance, uint32_t length) {
    LZMA_RcEncodeBit(&e, &e.model.isMatch[e.state][0], 1);
    LZMA_RcEncodeBit(&e, &e.model.isRep[e.state], 0);
    LZMA_LenEncode(&e, &e.model.lenCoder, length - 2, 0);
    LZMA_DistEncode(&e, distance - 1, length - 2);
    e.state = e.state < 7 ? 7 : 10;
}

/// The format's end marker: a match whose distance field is all ones.
void EndMarker(LZMA_ENCODER& e) {
    LZMA_RcEncodeBit(&e, &e.model.isMatch[e.state][0], 1);
    LZMA_RcEncodeBit(&e, &e.model.isRep[e.state], 0);
    // 0 codes the shortest length, 2; the distance below goes in unchanged, without the
    // subtraction Match does.
    LZMA_LenEncode(&e, &e.model.lenCoder, 0, 0);
    LZMA_DistEncode(&e, 0xFFFFFFFFu, 0);
}

// Repeats one byte at the latest distance: a rep, of rep0, not long.
void ShortRep(LZMA_ENCODER& e) {
    LZMA_RcEncodeBit(&e, &e.model.isMatch[e.state][0], 1);
    LZMA_RcEncodeBit(&e, &e.model.isRep[e.state], 1);
    LZMA_RcEncodeBit(&e, &e.model.isRepG0[e.state], 0);
    LZMA_RcEncodeBit(&e, &e.model.isRep0Long[e.state][0], 0);
    e.state = e.state < 7 ? 9 : 11;
}

}  // namespace

TEST(LzmaDecoder, HandMadeStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        int32_t step;
        Bytes out;
    };
    // The first argument of Craft is the size announced: in the first case 2 literals and 4 copied
    // bytes make 6, the last two copied from bytes the match itself wrote. A match that does not
    // fit yields nothing, so 'a' and a match of 10 for size 5 leave only 'a'. An end marker is
    // refused even when the size is all ones.
    const Case cases[] = {
        {"literals and a match that overlaps itself",
         Craft(6, [](LZMA_ENCODER& e) { Literal(e, 'a'), Literal(e, 'b'), Match(e, 2, 4); }), LZMA_DEC_DONE,
         Bytes{'a', 'b', 'a', 'b', 'a', 'b'}},
        {"short rep repeats the byte at rep0",
         Craft(4, [](LZMA_ENCODER& e) { Literal(e, 'x'), Match(e, 1, 2), ShortRep(e); }), LZMA_DEC_DONE,
         Bytes{'x', 'x', 'x', 'x'}},
        {"match reaching before the first byte",
         Craft(10, [](LZMA_ENCODER& e) { Literal(e, 'a'), Literal(e, 'b'), Match(e, 3, 2); }), LZMA_DEC_FAILED,
         Bytes{'a', 'b'}},
        {"match as the first symbol", Craft(10, [](LZMA_ENCODER& e) { Match(e, 1, 2); }), LZMA_DEC_FAILED, Bytes{}},
        {"rep match as the first symbol", Craft(10, [](LZMA_ENCODER& e) { ShortRep(e); }), LZMA_DEC_FAILED, Bytes{}},
        {"match beyond the dictionary",
         Craft(10000,
               [](LZMA_ENCODER& e) {
                   // More literals than 4097, so the distance stays within the output and only the
                   // 4096-byte dictionary can refuse it.
                   for (int i = 0; i < 5000; ++i) Literal(e, static_cast<uint8_t>(i));
                   Match(e, 4097, 2);
               }),
         LZMA_DEC_FAILED, Bytes{}},
        {"match longer than the rest of the size",
         Craft(5, [](LZMA_ENCODER& e) { Literal(e, 'a'), Match(e, 1, 10); }), LZMA_DEC_FAILED, Bytes{'a'}},
        {"end marker", Craft(~0ull, [](LZMA_ENCODER& e) { Literal(e, 'a'), EndMarker(e); }),
         LZMA_DEC_FAILED, Bytes{'a'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte of room per step makes the decoder stop and resume inside matches.
        const auto r = Decode(c.stream, 1);
        EXPECT_EQ(r.step, c.step);
        if (c.step == LZMA_DEC_FAILED) {
            EXPECT_EQ(r.error, LZMA_ERR_DATA);
        }
        if (std::string(c.what) == "match beyond the dictionary") {
            EXPECT_EQ(r.out.size(), 5000u);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
}
