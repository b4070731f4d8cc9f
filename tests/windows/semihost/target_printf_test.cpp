// The SYS_WRITEF formatter on a memory image: conversions against the host's
// printf, argument slots as the ARM and RISC-V calling conventions lay them
// out (the offsets written by hand), big-endian targets, unreadable memory and
// output in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "target_printf.h"

namespace {

constexpr uint64_t kFormat = 0x1000, kArgs = 0x2000, kStrings = 0x3000;

/// Target memory: byte by byte; anything not written cannot be read.
struct Image {
    std::map<uint64_t, uint8_t> bytes;
    bool big = false;
    void Put(uint64_t at, const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<const uint8_t*>(data)[i];
    }
    void PutText(uint64_t at, const std::string& s) { Put(at, s.c_str(), s.size() + 1); }
    /// An integer of n bytes in the target's byte order.
    void PutInt(uint64_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + (big ? n - 1 - i : i)] = uint8_t(v >> (8 * i));
    }
    void PutDouble(uint64_t at, double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        PutInt(at, v, 8);
    }
    static int Read(void* context, uint64_t addr, uint8_t* dst, uint32_t count) {
        auto* self = static_cast<Image*>(context);
        for (uint32_t i = 0; i < count; ++i) {
            auto it = self->bytes.find(addr + i);
            if (it == self->bytes.end()) return -1;
            dst[i] = it->second;
        }
        return int(count);
    }
};

struct Sink {
    std::vector<std::string> pieces;
    static int Flush(TargetPrintfOutput* out) {
        auto* self = static_cast<Sink*>(out->context);
        std::string piece(out->buffer, size_t(out->length));
        piece = piece.substr(0, piece.find('\0'));
        if (!piece.empty()) self->pieces.push_back(piece);
        return 0;
    }
    std::string Text() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
};

struct Result {
    int count;
    std::string text;
    size_t pieces;
};

Result Format(Image& image, const TargetArgLayout& layout, const std::string& format, int bufferSize = 512) {
    image.PutText(kFormat, format);
    std::vector<char> buffer(size_t(bufferSize), 0);
    Sink sink;
    TargetPrintfOutput out{buffer.data(), bufferSize, 0, 0, &Sink::Flush, &sink};
    TargetPrintfReader reader{&Image::Read, &image, 100000, image.big ? uint32_t(TP_BIG_ENDIAN) : 0u};
    const int n = TargetPrintf(&out, &reader, &layout, kFormat, kArgs);
    return {n, sink.Text(), sink.pieces.size()};
}

std::string Host(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Host(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const TargetArgLayout kArm = MakeTargetArgLayout(false, 4);
const TargetArgLayout kRv32 = MakeTargetArgLayout(true, 4);
const TargetArgLayout kRv64 = MakeTargetArgLayout(true, 8);

TEST(TargetPrintf, IntegerConversionsAsTheHostPrintsThem) {
    struct Case {
        const char* format;
        int32_t value;
    } cases[] = {
        {"%d", -5},    {"%u", 5},      {"%5d", 42},    {"%-5d|", 42},  {"%05d", 42},    {"%+d", 7},
        {"% d", 7},    {"%x", 255},    {"%X", 255},    {"%#x", 255},   {"%#X", 255},    {"%08x", 0xbeef},
        {"%.3d", 7},   {"%8.3d", -7},  {"%-8.3d|", 7}, {"%d", INT32_MIN}, {"%u", -1},    {"%+05d", -42},
        {"%#10x", 255}, {"%#-10x|", 255}, {"% 05d", 42},
    };
    for (const bool big : {false, true}) {
        for (const Case& c : cases) {
            Image image;
            image.big = big;
            image.PutInt(kArgs, uint32_t(c.value), 4);
            const Result r = Format(image, kArm, c.format);
            const std::string expected = Host(c.format, c.value);
            EXPECT_EQ(r.text, expected) << c.format << " big=" << big;
            EXPECT_EQ(r.count, int(expected.size())) << c.format;
        }
    }
}

TEST(TargetPrintf, DocumentedDifferencesFromTheHostPrintf) {
    struct Case {
        const char* format;
        uint32_t value;
        const char* expected;
    } cases[] = {
        {"%#x", 0, "0x0"},       // the alternate form keeps its prefix for 0
        {"%.0d", 0, "0"},        // precision 0 still prints the digit
        {"%p", 16, "0010"},      // four digits for a 4-byte pointer
        {"%i", 5, "%i"},         // not supported: printed, no argument taken
        {"%o|%d", 5, "%o|5"},
        {"100%%", 0, "100%"},
    };
    for (const Case& c : cases) {
        Image image;
        image.PutInt(kArgs, c.value, 4);
        EXPECT_EQ(Format(image, kArm, c.format).text, c.expected) << c.format;
    }
}

TEST(TargetPrintf, StringsWidthPrecisionAndNull) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"[%s]", "[abc]"},       {"[%8s]", "[     abc]"}, {"[%-8s]", "[abc     ]"},
        {"[%.1s]", "[a]"},       {"[%.0s]", "[abc]"},     {"[%8.1s]", "[       a]"},
        {"[%2s]", "[abc]"},
    };
    for (const Case& c : cases) {
        Image image;
        image.PutText(kStrings, "abc");
        image.PutInt(kArgs, kStrings, 4);
        EXPECT_EQ(Format(image, kArm, c.format).text, c.expected) << c.format;
    }
    Image image;
    image.PutInt(kArgs, 0, 4);
    EXPECT_EQ(Format(image, kArm, "[%8s]").text, "[(NULL)]");
}

TEST(TargetPrintf, FloatingPointAsTheHostPrintsIt) {
    for (const char* format : {"%f", "%.2f", "%10.3e", "%-10.1f|", "%+g", "%G", "%E", "%08.2f"}) {
        for (const bool big : {false, true}) {
            Image image;
            image.big = big;
            image.PutDouble(kArgs, -1234.5678);
            EXPECT_EQ(Format(image, kArm, format).text, Host(format, -1234.5678)) << format << " big=" << big;
        }
    }
}

// Argument slots: the offsets of each argument written out for each ABI.
TEST(TargetPrintf, ArgumentSlotsOfEachCallingConvention) {
    {
        // ARM: a char takes a 4-byte slot, a long long starts at the next multiple of 8.
        Image image;
        image.PutInt(kArgs + 0, 'A', 4);
        image.PutInt(kArgs + 4, 17, 4);
        image.PutInt(kArgs + 8, 0x123456789ull, 8);
        image.PutInt(kArgs + 16, 0xFFFF, 4);  // %hd: -1
        image.PutDouble(kArgs + 24, 2.5);
        image.PutInt(kArgs + 32, 0x20001000, 4);
        EXPECT_EQ(Format(image, kArm, "%c %d %lld %hd %.1f %p").text, "A 17 4886718345 -1 2.5 20001000");
    }
    {
        // The same on a big-endian ARM: each value swapped in its own slot.
        Image image;
        image.big = true;
        image.PutInt(kArgs + 0, 'A', 4);  // the character is the last byte of its slot
        image.PutInt(kArgs + 4, uint32_t(-17), 4);
        image.PutInt(kArgs + 8, 0x123456789ull, 8);
        image.PutInt(kArgs + 16, 0xFFFE, 4);
        EXPECT_EQ(Format(image, kArm, "%c %d %lld %hd").text, "A -17 4886718345 -2");
    }
    {
        // RV32: as ARM for these; long double is a 16-byte quad aligned to 16.
        Image image;
        image.PutInt(kArgs + 0, 5, 4);
        image.PutInt(kArgs + 8, 0xFFFFFFFFFFFFFFFEull, 8);
        // 1.5 as binary128: sign 0, exponent 0x3FFF, fraction 0x8000...
        image.PutInt(kArgs + 16, 0, 8);
        image.PutInt(kArgs + 24, 0x3FFF800000000000ull, 8);
        EXPECT_EQ(Format(image, kRv32, "%d %lld %.2Lf").text, "5 -2 1.50");
    }
    {
        // A quad just above the half-way point between two doubles rounds up, once:
        // 1 + 2^-53 + 2^-112 is nearest to 1 + 2^-52 (rounded in steps it tied to 1).
        Image image;
        image.PutInt(kArgs + 0, (1ull << 59) | 1, 8);
        image.PutInt(kArgs + 8, 0x3FFF000000000000ull, 8);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.17g", std::nextafter(1.0, 2.0));
        EXPECT_EQ(Format(image, kRv32, "%.17Lg").text, expected);
    }
    {
        // RV64: every argument takes an 8-byte slot; int and char sit in its low half.
        Image image;
        image.PutInt(kArgs + 0, 'z', 8);
        image.PutInt(kArgs + 8, uint64_t(int64_t(-3)), 8);  // an int, sign-extended by the caller
        image.PutInt(kArgs + 16, 0x8000000000000000ull, 8);
        image.PutInt(kArgs + 24, 0x80001234ull, 8);
        EXPECT_EQ(Format(image, kRv64, "%c %d %ld %p").text, "z -3 -9223372036854775808 80001234");
    }
}

TEST(TargetPrintf, UnreadableArgumentsPrintNothingAndTheRunGoesOn) {
    Image image;
    image.PutInt(kArgs, 7, 4);  // only the first argument exists
    const Result r = Format(image, kArm, "a%db%dc%sd");
    EXPECT_EQ(r.text, "a7bcd");
    EXPECT_EQ(r.count, 5);
    // A string whose memory ends without a zero byte prints what could be read.
    Image cut;
    cut.Put(kStrings, "xyz", 3);
    cut.PutInt(kArgs, kStrings, 4);
    EXPECT_EQ(Format(cut, kArm, "<%s>").text, "<xyz>");
}

TEST(TargetPrintf, FailuresAndLongOutput) {
    Image image;
    TargetPrintfReader reader{&Image::Read, &image, 100000, 0};
    char buffer[512] = {};
    TargetPrintfOutput out{buffer, 512, 0, 0, nullptr, nullptr};
    // No format in memory.
    EXPECT_EQ(TargetPrintf(&out, &reader, &kArm, kFormat, kArgs), -1);
    TargetPrintfOutput tiny{buffer, 1, 0, 0, nullptr, nullptr};
    EXPECT_EQ(TargetPrintf(&tiny, &reader, &kArm, kFormat, kArgs), -1);
    TargetArgLayout bad = kArm;
    bad.longSize = 16;
    image.PutText(kFormat, "x");
    EXPECT_EQ(TargetPrintf(&out, &reader, &bad, kFormat, kArgs), -2);
    TargetPrintfReader none{};
    EXPECT_EQ(TargetPrintf(&out, &none, &kArm, kFormat, kArgs), -3);

    // 1200 characters reach the flush in pieces of at most 511, all counted.
    const std::string longText(1200, 'q');
    const Result r = Format(image, kArm, longText);
    EXPECT_EQ(r.text, longText);
    EXPECT_EQ(r.count, 1200);
    EXPECT_EQ(r.pieces, 3u);
    // A format near the end of readable memory is still read whole.
    Image edge;
    edge.Put(kFormat, "end\0", 4);
    Sink sink;
    TargetPrintfOutput o{buffer, 512, 0, 0, &Sink::Flush, &sink};
    TargetPrintfReader rd{&Image::Read, &edge, 100000, 0};
    EXPECT_EQ(TargetPrintf(&o, &rd, &kArm, kFormat, kArgs), 3);
    EXPECT_EQ(sink.Text(), "end");
}

}  // namespace
