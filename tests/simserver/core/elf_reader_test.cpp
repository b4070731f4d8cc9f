// ELF reader against binutils' readelf on cross-built ARM (both byte orders),
// RV32 and RV64 executables; header edge cases; and a seeded mutation run over the
// same files (under ASan an out-of-bounds read fails the test).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "elf_reader.h"
#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

// Tests the reader from three sides. The parameterised suite runs readelf on each table entry,
// picks its text apart with regular expressions and compares the result field by field with an
// opened ElfReader. The error tests build a tiny header in memory, damage chosen bytes and expect
// an exact errorText; WriteTemp puts the bytes on disk, since ELFREADER_Open takes a path. The
// mutation run damages the table's files at random and walks whatever an accepted variant exposes,
// so that a bad pointer or size is really followed.
struct Fixture {
    const char* elf;
    const char* readelf;
};

const Fixture kFixtures[] = {
    {KELVO_FIXTURE_ELF_ARM_LE, KELVO_PEER_ARM_READELF},
    {KELVO_FIXTURE_ELF_ARM_BE, KELVO_PEER_ARM_READELF},
    {KELVO_FIXTURE_ELF_RV32, KELVO_PEER_RISCV_READELF},
    {KELVO_FIXTURE_ELF_RV64, KELVO_PEER_RISCV_READELF},
};

class ElfAgainstReadelf : public ::testing::TestWithParam<Fixture> {};

// Accepts digits with or without 0x, but std::stoull throws when there are none; the callers pass
// only groups that a regex matched as hex digits.
u64 Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

TEST_P(ElfAgainstReadelf, HeaderSegmentsAndSymbolsAgree) {
    const Fixture f = GetParam();
    KELVO_REQUIRE_PEER(f.elf);
    KELVO_REQUIRE_PEER(f.readelf);
    // -W keeps each program header on one line; the patterns below are matched line by line and
    // would miss a wrapped 64-bit entry.
    const auto r = RunTool({f.readelf, "-h", "-l", "-s", "-W", f.elf});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ElfReader reader;
    ASSERT_EQ(ELFREADER_Open(&reader, f.elf), 0) << reader.errorText;

    // The match holds iterators into the searched string, so that string must outlive each use of
    // m; out refers to r.out for this reason.
    std::smatch m;
    const std::string& out = r.out;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Class:\s+ELF(32|64))")));
    EXPECT_EQ(reader.is64, m[1] == "64");
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Data:\s+2's complement, (little|big) endian)")));
    EXPECT_EQ(reader.bigEndianFile, m[1] == "big");
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Entry point address:\s+0x([0-9a-f]+))")));
    EXPECT_EQ(reader.entry, Hex(m[1]));
    const u16 machine = reader.machine;
    EXPECT_TRUE(machine == 40 || machine == 243) << machine;
    // The search covers the whole readelf output, symbol names included, so a RISC-V fixture must
    // not contain the text ARM anywhere.
    EXPECT_EQ(out.find("ARM") != std::string::npos, machine == 40);

    // LOAD and TLS program headers, in order.
    std::vector<ElfSegment> expect;
    // Groups in order: type, file offset, virtual address, physical address, file size, memory
    // size, flags. The flag group admits spaces because readelf leaves a blank for a missing
    // permission.
    static const std::regex ph(
        R"(^\s+(LOAD|TLS)\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) ([RWE ]+) 0x)");
    for (const std::string& line : SplitLines(out)) {
        if (!std::regex_search(line, m, ph)) continue;
        ElfSegment s;
        s.address = Hex(m[3]);
        s.loadAddress = Hex(m[4]);
        s.fileSize = static_cast<u32>(Hex(m[5]));
        s.memorySize = static_cast<u32>(Hex(m[6]));
        const std::string fl = m[7];
        // Rebuilds the ELF permission bits from the letters: "R E" gives 4 | 1 = 5, "RW" gives 4 |
        // 2 = 6.
        s.flags = (fl.find('R') != std::string::npos ? 4 : 0) | (fl.find('W') != std::string::npos ? 2 : 0) |
                  (fl.find('E') != std::string::npos ? 1 : 0);
        // The pointers themselves are compared later, so contents must point into the reader's
        // view at the file offset, not to a copy, and must be null for a segment without file
        // bytes.
        s.contents = s.fileSize != 0 ? reader.view + Hex(m[2]) : nullptr;
        expect.push_back(s);
    }
    // Guards the pattern: if readelf's layout stopped matching, two empty lists would otherwise
    // agree.
    ASSERT_FALSE(expect.empty());
    ASSERT_EQ(reader.segments.size(), expect.size());
    for (size_t k = 0; k < expect.size(); ++k) {
        EXPECT_EQ(reader.segments[k].address, expect[k].address) << k;
        EXPECT_EQ(reader.segments[k].loadAddress, expect[k].loadAddress) << k;
        EXPECT_EQ(reader.segments[k].fileSize, expect[k].fileSize) << k;
        EXPECT_EQ(reader.segments[k].memorySize, expect[k].memorySize) << k;
        EXPECT_EQ(reader.segments[k].flags, expect[k].flags) << k;
        EXPECT_EQ(reader.segments[k].contents, expect[k].contents) << k;
    }

    // Symbols: global and weak ones are found with readelf's value, local ones never.
    static const std::regex sym(R"(^\s+\d+: ([0-9a-f]+)\s+\d+\s+\w+\s+(GLOBAL|WEAK|LOCAL)\s+\w+\s+\S+\s+(\S+)$)");
    int globals = 0, locals = 0;
    for (const std::string& line : SplitLines(out)) {
        if (!std::regex_search(line, m, sym)) continue;
        const std::string name = m[3];
        u64 value = 0;
        // Of the local symbols only local_state is looked up; other local names are passed over
        // unchecked.
        if (m[2] == "LOCAL") {
            if (name == "local_state") {
                EXPECT_FALSE(ELFREADER_FindSymbol(&reader, name.c_str(), &value));
                ++locals;
            }
            continue;
        }
        ASSERT_TRUE(ELFREADER_FindSymbol(&reader, name.c_str(), &value)) << name;
        EXPECT_EQ(value, Hex(m[1])) << name;
        ++globals;
    }
    // These counts prove that the symbol pattern matched at all. Each fixture needs at least four
    // global or weak symbols and exactly one local_state.
    EXPECT_GE(globals, 4);
    EXPECT_EQ(locals, 1);
    u64 v;
    EXPECT_FALSE(ELFREADER_FindSymbol(&reader, "no_such_symbol", &v));
    EXPECT_TRUE(ELFREADER_FindSymbol(&reader, "weak_value", &v));

    // .bss appears among the uninitialised-data sections.
    const auto& bss = ELFREADER_GetBssSegments(&reader);
    ASSERT_FALSE(bss.empty());
    // 6 is 4 | 2, readable and writable but not executable.
    EXPECT_EQ(bss[0].flags, 6u);
    ELFREADER_Close(&reader);
    EXPECT_EQ(reader.view, nullptr);
}

INSTANTIATE_TEST_SUITE_P(CrossBuilt, ElfAgainstReadelf, ::testing::ValuesIn(kFixtures));

// A new file each time, also under a name used before: truncating the last one would wait
// for the disk to take its bytes first (the file system writes out a file that is
// rewritten in place when it is closed).
std::string WriteTemp(const kelvo::test::TempDir& dir, const std::string& name, const std::vector<u8>& bytes) {
    const auto path = dir / name;
    // A missing file is the normal case on first use of a name, so the result of the removal does
    // not matter.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    kelvo::test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
}

// The smallest header the reader accepts: 52 bytes, 32-bit, little-endian, with all table offsets
// and counts zero, hence no segments. Only the low byte of type is stored.
std::vector<u8> MinimalHeader32(u16 type) {
    std::vector<u8> h(52, 0);
    h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = 1, h[5] = 1, h[6] = 1;
    h[16] = static_cast<u8>(type);
    h[18] = 40;
    h[20] = 1;
    h[24] = 0x01, h[25] = 0x80;  // entry 0x8001
    return h;
}

TEST(ElfReaderErrors, HeaderChecksInOrder) {
    kelvo::test::TempDir dir;
    ElfReader r;
    EXPECT_EQ(ELFREADER_Open(&r, (dir / "missing").c_str()), -1);
    EXPECT_STREQ(r.errorText, "Can't open file");
    EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "empty", {}).c_str()), -1);
    EXPECT_STREQ(r.errorText, "File is empty");
    std::vector<u8> h = MinimalHeader32(2);
    // 51 bytes, one short of a full 32-bit header, though every byte present is valid.
    EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "short", std::vector<u8>(h.begin(), h.begin() + 51)).c_str()), -1);
    EXPECT_STREQ(r.errorText, "No valid ELF file");
    ASSERT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "ok", h).c_str()), 0);
    EXPECT_EQ(r.entry, 0x8001u);
    EXPECT_TRUE(r.segments.empty());
    // Each call damages one byte of a fresh copy of the accepted header, so the message can only
    // come from that byte.
    auto bad = [&](size_t at, u8 value, const char* text) {
        std::vector<u8> b = h;
        b[at] = value;
        EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "bad", b).c_str()), -1);
        EXPECT_STREQ(r.errorText, text);
    };
    bad(4, 3, "Illegal ELF class");
    bad(5, 0, "Illegal ELF endianness");
    bad(20, 2, "Invalid ELF version");
    bad(16, 1, "ELF file not executable");
    // The version stands in two places with different messages: byte 6 belongs to the
    // identification, byte 20 is the separate field tested above.
    bad(6, 2, "No valid ELF file");
}

TEST(ElfReaderErrors, TablesPastTheEndAndHugeSegmentsAreRefused) {
    kelvo::test::TempDir dir;
    ElfReader r;
    std::vector<u8> h = MinimalHeader32(2);
    // One program header claimed at offset 52 but the file ends there.
    h[28] = 52, h[42] = 32, h[44] = 1;
    // The claimed table would take bytes 52 to 83 of a file that is 52 bytes long.
    EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "ph", h).c_str()), -1);
    EXPECT_STREQ(r.errorText, "Truncated ELF file");
    // A PT_LOAD with a memory size near 2^32.
    h.resize(52 + 32, 0);
    h[52] = 1;                                     // PT_LOAD
    h[52 + 20] = 0xFF, h[52 + 21] = 0xFF, h[52 + 22] = 0xFF, h[52 + 23] = 0xFF;  // p_memsz
    EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "huge", h).c_str()), -1);
    EXPECT_STREQ(r.errorText, "ELF segment too large");
    // Contents past the end of the file.
    h[52 + 20] = 0x10, h[52 + 21] = 0, h[52 + 22] = 0, h[52 + 23] = 0;
    // The contents start inside the 84-byte file but end at 0x50 + 0x10 = 96. The memory size was
    // lowered to 0x10 first, or the size check could refuse the file instead.
    h[52 + 4] = 0x50;        // p_offset
    h[52 + 16] = 0x10;       // p_filesz
    EXPECT_EQ(ELFREADER_Open(&r, WriteTemp(dir, "past", h).c_str()), -1);
    EXPECT_STREQ(r.errorText, "Truncated ELF file");
}

// Seeded random mutations of the real fixtures: the reader must refuse or accept
// each variant without reading outside the file.
TEST(ElfReaderFuzz, MutatedFixturesNeverReadOutOfBounds) {
    kelvo::test::TempDir dir;
    // A fixed seed, and plain remainders instead of library distributions, give the same variants
    // on every platform for the same fixtures. Adding or moving an rng call changes all variants
    // after it.
    std::mt19937 rng(20240611);
    int opened = 0, refused = 0, files = 0;
    for (const Fixture& f : kFixtures) {
        if (std::string(f.elf).empty() || !std::filesystem::exists(f.elf)) continue;
        ++files;
        const std::string original = kelvo::test::ReadFile(f.elf);
        for (int iter = 0; iter < 300; ++iter) {
            std::vector<u8> b(original.begin(), original.end());
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // Favour the headers, where the offsets and counts live.
                const size_t limit = (rng() % 4) ? std::min<size_t>(b.size(), 0x200) : b.size();
                const size_t at = rng() % limit;
                switch (rng() % 4) {
                case 0: b[at] = static_cast<u8>(rng()); break;
                case 1: b[at] = 0xFF; break;
                case 2: b[at] ^= static_cast<u8>(1u << (rng() % 8)); break;
                default:
                    // Up to four bytes of ones, cut at the end of the file, can turn a whole
                    // 32-bit offset or count into its largest value.
                    for (size_t k = at; k < std::min(b.size(), at + 4); ++k) b[k] = 0xFF;
                    break;
                }
            }
            // About one variant in ten is also cut to between 1 byte and its full length, so it is
            // never empty.
            if (rng() % 10 == 0) b.resize(rng() % b.size() + 1);
            ElfReader r;
            if (ELFREADER_Open(&r, WriteTemp(dir, "m.elf", b).c_str()) != 0) {
                ++refused;
                continue;
            }
            ++opened;
            // The sum is never checked; it exists so that the bytes behind each returned pointer
            // are read. Being unsigned, it may wrap.
            u32 sum = 0;
            for (const ElfSegment& s : r.segments)
                if (s.contents)
                    for (u32 k = 0; k < s.fileSize; ++k) sum += s.contents[k];
            // The results are ignored, since a damaged symbol table may give either answer; only
            // the walk through it matters.
            u64 v;
            ELFREADER_FindSymbol(&r, "global_function", &v);
            ELFREADER_FindSymbol(&r, "counter", &v);
            ELFREADER_GetBssSegments(&r);
            // A mutated count or size can be huge, so the walk stops at 64 sections and 4096 bytes
            // of each.
            for (u32 k = 0; k < r.sectionCount && k < 64; ++k) {
                ElfSectionInfo s;
                if (ELFREADER_GetSectionHeader(&r, k, &s, false) && s.data)
                    for (u32 j = 0; j < s.size && j < 4096; ++j) sum += s.data[j];
            }
            (void)sum;
        }
    }
    if (files == 0) KELVO_SKIP_WITHOUT_PEER("needs the cross-built ELF fixtures");
    // Both outcomes must occur: without an accepted variant the walk above never ran, without a
    // refused one no check was triggered.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
