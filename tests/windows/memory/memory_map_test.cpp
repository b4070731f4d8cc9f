// The memory map without widgets: nesting, squeezed display addresses and
// lookups as table cases; memory-map files (64-bit numbers, duplicates,
// missing attributes) and the script lines that rebuild the same map; the
// program's sections and symbols compared with readelf and their C++ names
// with c++filt, on a C++ program cross-built here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "memory_map.h"

using namespace kelvo::test;

namespace {

// Drives the static MemoryMap interface directly and compares plain values. Map messages go
// through Collect into g_messages, which the tests read back. The fixture resets the process-wide
// map around every test, and Segments() flattens the segment list into tuples that one EXPECT_EQ
// can compare. The first tests build maps by hand, from XML files or from command lines; the last
// two load an ELF program, and there the program must be opened before its regions are loaded and
// closed at the end.
std::vector<std::string> g_messages;
// Every message that reaches the callback must carry the flags 0x1A, so a message with other flags
// fails whichever test provoked it.
int Collect(const char* text, uint32_t flags) {
    EXPECT_EQ(flags, 0x1Au);
    g_messages.emplace_back(text);
    return 0;
}

class MemoryMapTest : public ::testing::Test {
protected:
    // The list is cleared last, so anything reported while the map is reset or the callback
    // installed does not count against the test.
    void SetUp() override {
        MemoryMap::ResetMemoryMap();
        MemoryMap::SetMapMessageCallback(Collect);
        g_messages.clear();
    }
    void TearDown() override { MemoryMap::ResetMemoryMap(); }
    // EXPECT is used because ASSERT needs a function returning void. A failed lookup therefore
    // does not stop the test, and callers dereference the result at once: keep i below
    // GetRegionCount(type).
    static MemMapRegion* Region(int type, uint32_t i) {
        MemMapRegion* r = nullptr;
        EXPECT_EQ(MemoryMap::GetRegion(type, i, &r), 0);
        return r;
    }
    // The segments as (name, start, size, depth, display start).
    static std::vector<std::tuple<std::string, uint64_t, uint64_t, int, uint64_t>> Segments() {
        // The values are copied out, so a result stays usable after the map is cleared or rebuilt.
        std::vector<std::tuple<std::string, uint64_t, uint64_t, int, uint64_t>> v;
        for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SEGMENT); ++i) {
            const MemMapRegion* r = Region(REGION_SEGMENT, i);
            v.emplace_back(MemoryMap::RegionName(*r).toStdString(), r->Start, r->Size, r->Depth, r->DisplayStart);
        }
        return v;
    }
};

// Segments are added out of order, and the map has to sort them by start, with the larger first
// where starts are equal. That is why RAM is index 3 and RAM low is index 4.
TEST_F(MemoryMapTest, NestingDisplayStartsAndLookups) {
    ASSERT_EQ(MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x10000), 0);
    ASSERT_EQ(MemoryMap::AddMemorySegment("RAM low", 0x20000000, 0x1000), 0);
    ASSERT_EQ(MemoryMap::AddMemorySegment("FLASH", 0x08000000, 0x1000), 0);
    ASSERT_EQ(MemoryMap::AddMemorySegment("A", 0x0, 0x100), 0);
    ASSERT_EQ(MemoryMap::AddMemorySegment("B", 0x100, 0x100), 0);  // touching is not nesting
    using S = std::tuple<std::string, uint64_t, uint64_t, int, uint64_t>;
    // Display addresses leave out the gaps. B ends at display 0x200, so FLASH starts there
    // although its address is 0x08000000; RAM follows at 0x200 + 0x1000 = 0x1200. RAM low begins
    // where its parent does and takes no display space of its own.
    EXPECT_EQ(Segments(), (std::vector<S>{{"A", 0, 0x100, 0, 0},
                                          {"B", 0x100, 0x100, 0, 0x100},
                                          {"FLASH", 0x08000000, 0x1000, 0, 0x200},
                                          {"RAM", 0x20000000, 0x10000, 0, 0x1200},
                                          {"RAM low", 0x20000000, 0x1000, 1, 0x1200}}));
    EXPECT_EQ(Region(REGION_SEGMENT, 3)->SubtreeDepth, 1);
    EXPECT_EQ(Region(REGION_SEGMENT, 2)->FollowsGap, 1);
    EXPECT_EQ(Region(REGION_SEGMENT, 3)->FollowsGap, 1);
    EXPECT_EQ(Region(REGION_SEGMENT, 0)->FollowsGap, 0) << "never on the first region";
    // RAM's display start plus its size: 0x1200 + 0x10000. The nested RAM low adds nothing.
    EXPECT_EQ(MemoryMap::MapDisplayEnd(), 0x11200u);
    EXPECT_EQ(MemoryMap::MapMinStart(), 0u);
    // The highest start, not the highest end; RAM itself runs to 0x2000FFFF.
    EXPECT_EQ(MemoryMap::MapMaxStart(), 0x20000000u);
    EXPECT_EQ(MemoryMap::MaxDepth(REGION_SEGMENT), 1);
    // Where regions nest, the deepest wins: 0x20000000 lies in both RAM and RAM low and gives 4.
    // An address outside every region still gives an index: 0xFFFFFFFF is past RAM's end and also
    // gives 4. Kind 2 takes display addresses, so 0x250 falls in FLASH (0x200 to 0x11FF), though
    // as a target address it would lie in the gap after B.
    const struct {
        int kind;
        uint64_t address;
        int index;
    } finds[] = {{0, 0x50, 0},          {0, 0x100, 1},        {0, 0x08000800, 2}, {0, 0x20000000, 4},
                 {0, 0xFFFFFFFF, 4},    {2, 0x250, 2},        {2, 0x1200, 4},     {1, 0x200, 1}};
    for (const auto& f : finds) EXPECT_EQ(MemoryMap::FindRegionIndex(REGION_SEGMENT, f.kind, f.address), f.index) << f.address;
    EXPECT_EQ(MemoryMap::FindRegionIndex(REGION_SECTION, 0, 0), -1) << "an empty list";
    uint32_t inside[4];
    // RAM, index 3, holds one region at depth 1. The output array receives region indices, here 4
    // for RAM low.
    EXPECT_EQ(MemoryMap::FindRegionsAtDepth(REGION_SEGMENT, 3, 1, 4, inside), 1u);
    EXPECT_EQ(inside[0], 4u);
    // Type 4 counts symbols, then sections, then segments; type 3 names nothing.
    EXPECT_EQ(MemoryMap::GetRegionCount(REGION_ALL), 5u);
    EXPECT_EQ(MemoryMap::GetRegionCount(3), 0u);
    MemMapRegion bad;
    bad.Type = 3;
    // A size above 0 leaves the unknown type as the only ground for refusal; below, the type is a
    // known one and the size is 0.
    bad.Size = 1;
    EXPECT_EQ(MemoryMap::AddRegion(&bad, "RAM"), -1);
    EXPECT_EQ(g_messages.back(), "cannot add region RAM to the memory map: unknown region type");
    bad.Type = 0, bad.Size = 0;
    EXPECT_EQ(MemoryMap::AddRegion(&bad, "empty"), -1);
}

TEST_F(MemoryMapTest, MemoryMapFilesAndTheirRules) {
    TempDir dir;
    // segments and access are both in map order, sorted by start, not in file order. A null
    // message means the load must report nothing.
    struct Case {
        const char* name;
        const char* xml;
        std::vector<std::tuple<std::string, uint64_t, uint64_t, int, uint64_t>> segments;
        std::vector<uint32_t> access;
        const char* message;
    };
    // The access codes expected are none 0, ReadOnly 1, Read/Write 2 and WriteOnly 4. In the third
    // row "x" reads as 0, so "zero" sorts ahead of "odd": the codes become {1, 0}, and "odd" has
    // display start 1, right after the single byte of "zero".
    const Case cases[] = {
        {"hex, decimal, access in any case",
         "<?xml version=\"1.0\"?><MemoryMap><!-- a comment -->"
         "<MemorySegment start=\"0x1000\" size=\"4096\" access=\"readonly\" name=\"ROM\"/>"
         "<MemorySegment START=\"0X20000000\" Size=\"0x100\" access=\"Read/Write\" name=\"RAM\"/></MemoryMap>",
         {{"ROM", 0x1000, 0x1000, 0, 0}, {"RAM", 0x20000000, 0x100, 0, 0x1000}},
         {1, 2},
         nullptr},
        {"64-bit numbers keep their upper half",
         "<MemoryMap><MemorySegment start=\"0x100000000\" size=\"0x180000000\" access=\"WriteOnly\" name=\"High\"/>"
         "</MemoryMap>",
         {{"High", 0x100000000ull, 0x180000000ull, 0, 0}},
         {4},
         nullptr},
        {"digits up to the first other character; no digit gives 0",
         "<MemoryMap><MemorySegment start=\"0x40zz\" size=\"12kB\" access=\"none\" name=\"odd\"/>"
         "<MemorySegment start=\"x\" size=\"1\" access=\"ReadOnly\" name=\"zero\"/></MemoryMap>",
         {{"zero", 0, 1, 0, 0}, {"odd", 0x40, 12, 0, 1}},
         {1, 0},
         nullptr},
        {"the same segment twice stays once",
         "<MemoryMap><MemorySegment start=\"0x0\" size=\"0x10\" access=\"ReadOnly\" name=\"first\"/>"
         "<MemorySegment start=\"0x0\" size=\"0x10\" access=\"ReadOnly\" name=\"second\"/></MemoryMap>",
         {{"second", 0, 0x10, 0, 0}},
         {1},
         nullptr},
        {"a missing attribute skips the element with its message",
         "<MemoryMap><MemorySegment start=\"0x0\" size=\"0x10\" name=\"no access\"/>"
         "<OtherThing start=\"0x0\" size=\"0x10\" access=\"ReadOnly\" name=\"not a segment\"/></MemoryMap>",
         {},
         {},
         "Cannot parse segment description. 'access' attribute expected but missing."},
    };
    // The map is not reset between rows, so each load also has to replace the segments of the file
    // before it; the last row must leave none.
    for (const Case& c : cases) {
        g_messages.clear();
        WriteFile(dir / "map.xml", c.xml);
        QString error;
        // Skipping a bad element is not a failed load: the row with the missing attribute returns
        // 0 as well and shows only in the message.
        ASSERT_EQ(MemoryMap::LoadMemoryMapFile(QString::fromStdString((dir / "map.xml").string()), &error), 0)
            << c.name << error.toStdString();
        EXPECT_EQ(Segments(), c.segments) << c.name;
        for (size_t i = 0; i < c.access.size(); ++i) EXPECT_EQ(Region(REGION_SEGMENT, uint32_t(i))->Access, c.access[i]) << c.name;
        if (c.message) {
            // ASSERT, because the next line indexes the list.
            ASSERT_EQ(g_messages.size(), 1u) << c.name;
            EXPECT_EQ(g_messages[0], c.message);
        } else {
            // The streamed text is evaluated only when the check fails, and then the list has an
            // element, so front() is valid.
            EXPECT_TRUE(g_messages.empty()) << c.name << ": " << g_messages.front();
        }
    }
    // The duplicate carries the name of the one it replaced.
    WriteFile(dir / "map.xml", cases[3].xml);
    MemoryMap::LoadMemoryMapFile(QString::fromStdString((dir / "map.xml").string()), nullptr);
    EXPECT_EQ(Region(REGION_SEGMENT, 0)->AliasIndex, 0) << "the first name has index 0";
    QString error;
    // A file that cannot be found is the case that does fail: -1, with the reason in error.
    EXPECT_EQ(MemoryMap::LoadMemoryMapFile(QString::fromStdString((dir / "missing.xml").string()), &error), -1);
    EXPECT_TRUE(error.startsWith("File not found"));
}

TEST_F(MemoryMapTest, SavedSegmentLinesRebuildTheSameMap) {
    MemoryMap::AddMemorySegment("FLASH", 0x08000000, 0x100000);
    MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x20000);
    MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x20000);  // the command keeps duplicates (nested)
    // Start above 32 bits, so the saved line has to keep all nine hex digits.
    MemoryMap::AddMemorySegment("High", 0x180000000ull, 0x1000);
    const auto before = Segments();
    const QStringList lines = MemoryMap::SegmentCommandLines();
    // Four lines for four segments: the duplicate RAM gets a line of its own, or the rebuilt map
    // would lack the nested one.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Target.AddMemorySegment(\"FLASH\", 0x8000000, 0x100000);"));
    // Without this the replayed lines would add to the segments already there, since the command
    // keeps duplicates.
    MemoryMap::ClearRegions(REGION_SEGMENT);
    // Accepts uppercase hex digits only, and regex_match demands that the whole line fit, so stray
    // text before or after the command fails.
    std::regex line("Target\\.AddMemorySegment\\(\"([^\"]*)\", 0x([0-9A-F]+), 0x([0-9A-F]+)\\);");
    for (const QString& l : lines) {
        std::smatch m;
        // A named string, because the smatch holds iterators into it and must not outlive it.
        const std::string s = l.toStdString();
        ASSERT_TRUE(std::regex_match(s, m, line)) << s;
        MemoryMap::AddMemorySegment(QString::fromStdString(m[1]), std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16));
    }
    // Depth and display start are compared too, so the nesting has to come back as well as the
    // ranges.
    EXPECT_EQ(Segments(), before);
    EXPECT_EQ(std::get<3>(before[2]), 1) << "the second RAM nests in the first";
}

// Sections and symbols of a C++ program for a Cortex-M4, against readelf and c++filt.
TEST_F(MemoryMapTest, ProgramRegionsEqualReadelf) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    const std::string elf = MEMMAP_CPP_ELF;
    KELVO_REQUIRE_PEER(elf);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
    MemoryMap::LoadProgramRegions(ELFW_File);
    // Sections: allocated, size above 0.
    std::set<std::tuple<std::string, uint64_t, uint64_t>> sections, theirs;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SECTION); ++i) {
        const MemMapRegion* r = Region(REGION_SECTION, i);
        sections.insert({MemoryMap::RegionName(*r).toStdString(), r->Start, r->Size});
    }
    // Captures name, address, size and flags from a section row; type, offset and entry size are
    // passed over. Exactly eight address digits fit a 32-bit ELF, and the flags may be empty, as
    // for sections that are not loaded.
    std::regex sectionLine(R"(\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+([A-Z]*)\s)");
    for (const std::string& l : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-SW", elf}).out)) {
        std::smatch m;
        if (!std::regex_search(l, m, sectionLine)) continue;
        const uint64_t size = std::stoull(m[3], nullptr, 16);
        // Keeps rows with an A or X flag and a size above 0, which drops debug and symbol table
        // sections.
        if (m[4].str().find_first_of("AX") == std::string::npos || size == 0) continue;
        theirs.insert({m[1], std::stoull(m[2], nullptr, 16), size});
    }
    // If the pattern stopped matching readelf's layout, two empty sets would compare equal; this
    // rules that out.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(sections, theirs);
    // Symbols: FUNC and OBJECT with a size, the Thumb bit cleared, names as c++filt gives them.
    std::multiset<std::tuple<std::string, uint64_t, uint64_t>> symbols, readelf;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SYMBOL); ++i) {
        const MemMapRegion* r = Region(REGION_SYMBOL, i);
        symbols.insert({MemoryMap::RegionName(*r).toStdString(), r->Start, r->Size});
    }
    // Captures value, size, type and name of a symbol row, skipping binding, visibility and
    // section index.
    std::regex symbolLine(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+(FUNC|OBJECT)\s+\S+\s+\S+\s+\S+\s+(\S+))");
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> raw;
    std::set<std::pair<std::string, uint64_t>> unsized;  // the program-file layer infers their sizes
    std::string mangled;
    for (const std::string& l : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-sW", elf}).out)) {
        std::smatch m;
        if (!std::regex_search(l, m, symbolLine)) continue;
        // readelf prints this size in decimal, while the address column is hexadecimal.
        const uint64_t size = std::stoull(m[2]);
        const std::string name = m[4];
        // Names such as $t and $d are ARM mapping symbols that mark code and data, not program
        // objects.
        if (name[0] == '$' || name[0] == '.') continue;
        uint64_t address = std::stoull(m[1], nullptr, 16);
        // A Thumb function at 0x101 is stored at 0x100. Only functions are masked, as a byte
        // variable may really sit at an odd address.
        if (m[3] == "FUNC") address &= ~1ull;
        if (size == 0) {
            unsized.insert({name, address});
            continue;
        }
        raw.emplace_back(name, address, size);
        // One name a line, in the order of raw, so line i of the demangler's output belongs to
        // raw[i].
        mangled += name + "\n";
    }
    // The program-file layer demangles without options: no parameter lists, as c++filt -p.
    const std::vector<std::string> demangled = SplitLines(RunTool({"c++filt", "-p"}, mangled).out);
    // The loop below pairs the two lists by index, so their lengths must agree first.
    ASSERT_EQ(demangled.size(), raw.size());
    bool sawCpp = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        readelf.insert({demangled[i], std::get<1>(raw[i]), std::get<2>(raw[i])});
        // One name changed by demangling is enough; with none, the name comparison would prove
        // nothing about C++ names.
        sawCpp = sawCpp || demangled[i] != std::get<0>(raw[i]);
    }
    EXPECT_TRUE(sawCpp) << "the fixture has C++ names";
    // Every sized symbol is a region with its demangled name (identical ranges are kept once).
    std::set<std::pair<uint64_t, uint64_t>> ourRanges;
    for (const auto& s : symbols) ourRanges.insert({std::get<1>(s), std::get<2>(s)});
    for (const auto& s : readelf) EXPECT_TRUE(ourRanges.count({std::get<1>(s), std::get<2>(s)})) << std::get<0>(s);
    // The opposite direction is strict: a region must match a readelf symbol in name, address and
    // size. For symbols without a size, name and address suffice.
    for (const auto& s : symbols) {
        if (readelf.count(s)) continue;
        EXPECT_TRUE(unsized.count({std::get<0>(s), std::get<1>(s)}))
            << std::get<0>(s) << ": a region that is no symbol of readelf's, nor one whose size was inferred";
    }
    ELFW_Close();
}

// With the project's symbol relocation, the program's sections and symbols sit
// where the target holds them; outside the relocated range nothing moves.
TEST_F(MemoryMapTest, RelocatedProgramRegionsMoveWithTheirRange) {
    const std::string elf = MEMMAP_CPP_ELF;
    KELVO_REQUIRE_PEER(elf);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
    MemoryMap::LoadProgramRegions(ELFW_File);
    // Keyed by section name, because the two loads are compared by name rather than by index.
    std::map<std::string, uint64_t> before, sizes;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SECTION); ++i) {
        before[MemoryMap::RegionName(*Region(REGION_SECTION, i)).toStdString()] = Region(REGION_SECTION, i)->Start;
        sizes[MemoryMap::RegionName(*Region(REGION_SECTION, i)).toStdString()] = Region(REGION_SECTION, i)->Size;
    }
    // operator[] below would insert 0 for an absent section and the test would go on with a
    // made-up address.
    ASSERT_TRUE(before.count(".text") && before.count(".data")) << "the program has code and data";
    // 0 stands for "main not found", which the ASSERT after the loop catches.
    uint64_t mainBefore = 0;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SYMBOL); ++i)
        if (MemoryMap::RegionName(*Region(REGION_SYMBOL, i)) == QStringLiteral("main")) mainBefore = Region(REGION_SYMBOL, i)->Start;
    ASSERT_NE(mainBefore, 0u);
    // The code moves by 0x10000; the data stays.
    const uint64_t text = before[".text"];
    // The range covers .text alone, so main, which lies in it, has to move by the same 0x10000
    // while .data keeps its address.
    ASSERT_EQ(ELF_AddAddrCorrection(text, text + sizes[".text"], 0x10000, ""), 0);
    // The regions are loaded again after the correction is added, and the addresses compared below
    // come from this second load.
    MemoryMap::LoadProgramRegions(ELFW_File);
    std::map<std::string, uint64_t> after;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SECTION); ++i)
        after[MemoryMap::RegionName(*Region(REGION_SECTION, i)).toStdString()] = Region(REGION_SECTION, i)->Start;
    EXPECT_EQ(after[".text"], text + 0x10000);
    EXPECT_EQ(after[".data"], before[".data"]);
    uint64_t mainAfter = 0;
    for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SYMBOL); ++i)
        if (MemoryMap::RegionName(*Region(REGION_SYMBOL, i)) == QStringLiteral("main")) mainAfter = Region(REGION_SYMBOL, i)->Start;
    EXPECT_EQ(mainAfter, mainBefore + 0x10000);
    ELFW_Close();  // the corrections go with the program file
    EXPECT_EQ(ELF_AddrCorrections.count, 0u);
}

}  // namespace
