// Program segment and section reports against "size -A -x" and readelf, and
// their exact layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "core_support.h"
#include "elf_file.h"
#include "elf_open.h"
#include "elf_query.h"
#include "elf_test_util.h"
#include "elfw_reports.h"

using namespace elftest;

namespace {

struct SizeRow {
    uint64_t size, addr;
};

// size -A -x: "name  0xsize  0xaddr" per section.
std::map<std::string, SizeRow> ParseSize(const std::string& text) {
    std::map<std::string, SizeRow> out;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        std::istringstream in(line);
        std::string name, size, addr;
        // The column heading is dropped because its second word lacks "0x", and the file's title
        // and the "Total" line because they have fewer than three words.
        if (!(in >> name >> size >> addr) || size.rfind("0x", 0) != 0) continue;
        // A name that occurs twice keeps the later row, so lookups by name assume the allocated
        // sections of a fixture have distinct names.
        out[name] = {std::stoull(size, nullptr, 16), std::stoull(addr, nullptr, 16)};
    }
    return out;
}

// Cuts one fixed-width column out of a report line. A line can end before its last columns when
// those are blank. Such a column reads as empty here, where substr alone would throw for a start
// past the end.
std::string Field(const std::string& line, size_t start, size_t width) {
    return start < line.size() ? line.substr(start, width) : std::string();
}

// Reads a report number by removing the blanks between digit groups, so "12 345" gives 12345. A
// blank column counts as 0, which lets the sums below add up empty columns without a special case.
uint64_t Number(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s.empty() ? 0 : std::stoull(s);
}

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Builds an expected line with printf rules and then drops trailing blanks, while leading blanks
// stay because they carry the column alignment. Text beyond 511 characters is cut off by
// vsnprintf.
std::string Format(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return Trimmed(buf);
}

class Reports : public ::testing::TestWithParam<ElfFixture> {};

// Checks the section report row by row: readelf gives the order, names, types and flags of the
// allocated sections, and size gives their addresses and sizes. The totals line is then checked
// against sums of the printed columns.
TEST_P(Reports, SectionReportEqualsSize) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, size);
    const auto sizes = ParseSize(RunPeer({PeersOf(fx).size, "-A", "-x", fx.path}));
    const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    // The session must exist before ELF_Open, since its constructor closes open files and sets the
    // code alignment. It is declared before the log, so the log sink is removed first at the end
    // of the test.
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    // File class 2 is 64-bit ELF. The report takes its address width from this global, so it has
    // to be set before printing.
    CORE_AddrSize = ELF_GetFileClass(f) == 2 ? 8 : 4;
    // a is the number of address digits and w the column width: 4-byte addresses give 8 digits in
    // a column of 9, 8-byte addresses give 16 digits in a column of 16.
    const int a = static_cast<int>(2 * CORE_AddrSize), w = a < 10 ? 9 : a;
    LogCapture log;
    ELFW_PrintSections(false);
    // Reset before the first assertion on the output, because a failing ASSERT leaves the function
    // at once and would carry the width into the next test.
    CORE_AddrSize = 0;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Data sections:");
    size_t l = 0;
    std::vector<const SectionRow*> alloc;
    for (const SectionRow& s : sections)
        if (s.flags.find('A') != std::string::npos) {
            alloc.push_back(&s);
            // The name column is as wide as the longest allocated name, so l shifts the columns
            // that follow it.
            l = std::max(l, s.name.size());
        }
    EXPECT_EQ(lines[1], Format("%-*s    %*s    %*s    %*s    %*s    %*s", int(l), "Name", w, "Address", w, "Code", w,
                               "RO Data", w, "RW Data", w, "ZI Data"));
    // Three lines come before the rows and three after them. Sections with no counted size still
    // get a row.
    ASSERT_EQ(lines.size(), alloc.size() + 6);
    uint64_t sums[4] = {};
    for (size_t i = 0; i < alloc.size(); i++) {
        const SectionRow& s = *alloc[i];
        const std::string& line = lines[3 + i];
        SCOPED_TRACE(line);
        EXPECT_EQ(Trimmed(Field(line, 0, l)), s.name);
        const std::string addr = Field(line, l + 4, w);
        // With 32-bit addresses this is one leading blank; with 64-bit addresses w equals a and
        // both sides are empty.
        EXPECT_EQ(addr.substr(0, w - a), std::string(w - a, ' '));
        EXPECT_EQ(addr.substr(w - a), Format("%0*llX", a, static_cast<unsigned long long>(s.addr)));
        uint64_t v[4];
        // Columns are w wide with four blanks between them. With l = 11 and w = 9 the address
        // starts at 15 and the four sizes at 28, 41, 54 and 67.
        for (int k = 0; k < 4; k++) v[k] = Number(Field(line, l + 4 + (w + 4) * (k + 1), w));
        ASSERT_TRUE(sizes.count(s.name));
        EXPECT_EQ(sizes.at(s.name).addr, s.addr);
        // An allocated section of another type without the X flag, such as INIT_ARRAY, is listed,
        // but its four columns must add up to 0.
        const bool counted = s.type == "PROGBITS" || s.type == "NOBITS" || s.flags.find('X') != std::string::npos;
        // Together with the check of the chosen column below, this sum proves that the other three
        // columns are blank or zero.
        EXPECT_EQ(v[0] + v[1] + v[2] + v[3], counted ? sizes.at(s.name).size : 0);
        // X wins over the type, so executable code counts as Code even if writable. PROGBITS goes
        // to RW Data with W and to RO Data without it. NOBITS is ZI Data if the name contains
        // "bss"; otherwise, as with ".noinit", it is RW Data.
        const int column = s.flags.find('X') != std::string::npos ? 0
                           : s.type == "PROGBITS"                 ? (s.flags.find('W') != std::string::npos ? 2 : 1)
                           : s.name.find("bss") != std::string::npos ? 3  // .bss, .sbss, .tbss
                                                                     : 2;
        if (counted) {
            EXPECT_EQ(v[column], sizes.at(s.name).size);
        }
        for (int k = 0; k < 4; k++) sums[k] += v[k];
    }
    // The totals are the second line after the rows; the line between them is not checked.
    const std::string& totals = lines[3 + alloc.size() + 1];
    // "Total:" is right-aligned in the name column: with l = 11 five blanks come first. The
    // longest name must have at least the label's 6 characters.
    EXPECT_EQ(Trimmed(Field(totals, 0, l)), std::string(l - 6, ' ') + "Total:");
    for (int k = 0; k < 4; k++) EXPECT_EQ(Number(Field(totals, l + 4 + (w + 4) * (k + 1), w)), sums[k]) << k;
}

// Rebuilds the expected segment rows from readelf and size, by assigning sections to program
// headers by address, and compares them with the printed rows.
TEST_P(Reports, SegmentReportEqualsSize) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, size);
    const auto sizes = ParseSize(RunPeer({PeersOf(fx).size, "-A", "-x", fx.path}));
    const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    const auto segments = ParseSegments(RunPeer({PeersOf(fx).readelf, "-lW", fx.path}));
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    CORE_AddrSize = ELF_GetFileClass(f) == 2 ? 8 : 4;
    const int a = static_cast<int>(2 * CORE_AddrSize), w = std::max(9, a);
    LogCapture log;
    ELFW_PrintSegments();
    CORE_AddrSize = 0;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Program segments:");
    EXPECT_EQ(lines[1], Format("%*s    %*s    %*s    %*s    %*s    %*s    %*s", w, "Address", w, "Size", w, "Code", w,
                               "RO Data", w, "RW Data", w, "ZI Data", 3, "Flg"));
    EXPECT_EQ(lines[2], Format("%s    %s    %s    %s    %s    %s    ---", std::string(w, '-').c_str(),
                               std::string(w, '-').c_str(), std::string(w, '-').c_str(), std::string(w, '-').c_str(),
                               std::string(w, '-').c_str(), std::string(w, '-').c_str()));
    EXPECT_EQ(lines.back(),
              "For further information on ELF file data sections, execute command Elf.PrintSectionInfo(0).");

    // Expected per program header: the sizes of the allocated sections it holds.
    std::vector<std::string> expected;
    // Sums the expected rows for the check of the totals line at the end.
    uint64_t grand = 0;
    for (const SegmentRow& seg : segments) {
        uint64_t total = 0;
        for (const SectionRow& s : sections) {
            // Besides unallocated and empty sections, this skips names that size did not list, so
            // that at() below cannot throw.
            if (s.flags.find('A') == std::string::npos || !sizes.count(s.name) || s.size == 0) continue;
            // The same rule as in the section report: other types count only if they are
            // executable.
            if (s.type != "PROGBITS" && s.type != "NOBITS" && s.flags.find('X') == std::string::npos) continue;
            // The first program header whose memory holds the section's address gets it.
            const SegmentRow* holder = nullptr;
            // Program headers may overlap, so stopping at the first match keeps a section from
            // being counted twice. The end is exclusive: a header at 0x8000 with size 0x100 holds
            // 0x80FF but not 0x8100.
            for (const SegmentRow& g : segments)
                if (g.memsz && g.vaddr <= s.addr && s.addr < g.vaddr + g.memsz) {
                    holder = &g;
                    break;
                }
            // Comparing addresses works because seg and holder both refer to elements of the same
            // vector.
            if (holder == &seg) total += sizes.at(s.name).size;
        }
        // A program header that holds no counted section gets no row, so the row count can be
        // lower than readelf's.
        if (!total) continue;
        grand += total;
        expected.push_back(Format("%*s%0*llX", w - a, "", a, static_cast<unsigned long long>(seg.vaddr)));
        // Each flag keeps its own place and a missing one leaves a blank: read and execute give "R
        // E", not "RE".
        const std::string flags = (seg.flags.find('R') != std::string::npos ? "R" : " ") +
                                  std::string(seg.flags.find('W') != std::string::npos ? "W" : " ") +
                                  std::string(seg.flags.find('E') != std::string::npos ? "E" : " ");
        // Address, size and flags are joined into one string, so that a mismatch shows the whole
        // row at once.
        expected.back() += "|" + std::to_string(total) + "|" + Trimmed(flags);
    }
    ASSERT_EQ(lines.size(), expected.size() + 7);
    for (size_t i = 0; i < expected.size(); i++) {
        const std::string& line = lines[3 + i];
        // The flags follow six columns of w + 4 characters, so they start at 78 for w = 9.
        const std::string flags = Trimmed(line.size() > size_t(6 * (w + 4)) ? line.substr(6 * (w + 4)) : "");
        const std::string got = Field(line, 0, w) + "|" + std::to_string(Number(Field(line, w + 4, w))) + "|" + flags;
        EXPECT_EQ(got, expected[i]);
        uint64_t parts = 0;
        // Columns 0 and 1 are address and size, so the four parts are columns 2 to 5. Their sum
        // must equal the printed size.
        for (int k = 0; k < 4; k++) parts += Number(Field(line, (w + 4) * (k + 2), w));
        EXPECT_EQ(parts, Number(Field(line, w + 4, w))) << line;
    }
    // Four lines follow the rows, and the totals are the second of them, which is third from the
    // end.
    EXPECT_EQ(Number(Field(lines[lines.size() - 3], w + 4, w)), grand);
}

// gtest uses this as the suffix of the test name, so fixture names must be unique and made of
// characters it accepts.
std::string FixtureName(const ::testing::TestParamInfo<ElfFixture>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Fixtures, Reports, ::testing::ValuesIn(AllFixtures()), FixtureName);

// Expected numbers come from the parser itself, so this test checks layout and order, not the
// sizes.
TEST(ReportsLayout, ThirtyTwoBitColumnsAndSortOrder) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    CORE_AddrSize = 4;
    LogCapture log;
    ELFW_PrintSegments();
    // The code segment: ".text" and ".rodata"; one blank then eight digits, the
    // numbers grouped by three, empty columns blank, flags "R E".
    const uint32_t text = static_cast<uint32_t>(ELF_FindSectionByName(f, ".text"));
    const uint32_t rodata = static_cast<uint32_t>(ELF_FindSectionByName(f, ".rodata"));
    const uint64_t code = ELF_GetSectionSize(f, text), ro = ELF_GetSectionSize(f, rodata);
    char want[256];
    std::snprintf(want, sizeof want, " %08llX    %9llu    %9llu    %9llu    %9s    %9s    R E",
                  static_cast<unsigned long long>(ELF_GetSectionAddr(f, text)),
                  static_cast<unsigned long long>(code + ro), static_cast<unsigned long long>(code),
                  static_cast<unsigned long long>(ro), "", "");
    ASSERT_LT(code + ro, 1000u);  // no group blanks in these small numbers
    EXPECT_EQ(log.Lines().at(3), want);

    // Captured lines accumulate, so without clearing, index 3 would still point into the segment
    // report.
    log.Clear();
    // true sorts by name; false, tested next, keeps the section order of the file.
    ELFW_PrintSections(true);
    std::vector<std::string> names;
    // The name column is 11 wide, the length of ".persistent". Writing i + 3 on the left avoids an
    // unsigned wrap when fewer than three lines were printed.
    for (size_t i = 3; i + 3 < log.Lines().size(); i++) names.push_back(Trimmed(log.Lines()[i].substr(0, 11)));
    EXPECT_EQ(names, (std::vector<std::string>{".bss", ".data", ".noinit", ".persistent", ".rodata", ".text"}));
    log.Clear();
    ELFW_PrintSections(false);
    names.clear();
    for (size_t i = 3; i + 3 < log.Lines().size(); i++) names.push_back(Trimmed(log.Lines()[i].substr(0, 11)));
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".rodata", ".data", ".persistent", ".bss", ".noinit"}));
    CORE_AddrSize = 0;

    // Nothing is printed without a program file.
    ELF_Close(f);
    log.Clear();
    ELFW_PrintSegments();
    ELFW_PrintSections(false);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ReportsLayout, GroupedNumbersAndUnknownAddressSize) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    CORE_AddrSize = 0;  // not known yet: eight digits
    LogCapture log;
    ELFW_PrintSections(false);
    // Despite its name, this variable holds the index of ".text".
    const uint32_t debug = static_cast<uint32_t>(ELF_FindSectionByName(f, ".text"));
    const uint64_t size = ELF_GetSectionSize(f, debug);
    // Below 1000 there would be no group blank to look for.
    ASSERT_GE(size, 1000u);
    // The zero padding matters: 1005 must appear as "1 005", not "1 5".
    const std::string grouped = std::to_string(size / 1000) + " " + Format("%03llu", static_cast<unsigned long long>(size % 1000));
    // Without this flag the test would pass if the report had no ".text" row.
    bool found = false;
    for (const std::string& line : log.Lines())
        if (line.rfind(".text ", 0) == 0) {
            found = true;
            EXPECT_NE(line.find(Format(" %08llX", static_cast<unsigned long long>(ELF_GetSectionAddr(f, debug)))),
                      std::string::npos) << line;
            EXPECT_NE(line.find(grouped), std::string::npos) << line;
        }
    EXPECT_TRUE(found);
}

}  // namespace
