// The DWARF loader against the real peers on the cross-built fixtures: unit and
// function DIEs and their names against llvm-dwarfdump, every line row against
// readelf's decoded line table, macro definitions against llvm-dwarfdump's
// .debug_macro dump, and the FDE ranges against readelf's frame dump. A -gz
// build warns about its compressed sections and loads no debugging data.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_open.h"
#include "elf_test_util.h"

using namespace elftest;

namespace {

std::string DwarfDump() { return KELVO_PEER_LLVM_DWARFDUMP; }

// One DIE of llvm-dwarfdump's --debug-info listing.
struct DumpDie {
    uint64_t offset;
    std::string tag;
    std::map<std::string, std::string> attrs;  // attribute name -> the text in parentheses
};

std::vector<DumpDie> ParseDies(const std::string& text) {
    std::vector<DumpDie> dies;
    static const std::regex die(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+))");
    static const std::regex attr(R"(^\s+(DW_AT_\w+)\s+\((.*)\)\s*$)");
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        if (std::regex_search(line, m, die)) {
            dies.push_back({std::stoull(m[1], nullptr, 16), m[2], {}});
        } else if (!dies.empty() && std::regex_match(line, m, attr)) {
            dies.back().attrs[m[1]] = m[2];
        }
    }
    return dies;
}

// The quoted name of a DW_AT_name or of a reference's target ("0x... \"name\"").
std::string QuotedName(const std::string& value) {
    const size_t a = value.find('"'), b = value.rfind('"');
    return (a == std::string::npos || b <= a) ? std::string() : value.substr(a + 1, b - a - 1);
}

bool IsTrue(const DumpDie& d, const char* attr) {
    auto it = d.attrs.find(attr);
    return it != d.attrs.end() && it->second == "true";
}

uint64_t Offset(ELF_SYM_HANDLE h) { return h & (ELF_HANDLE_INFO_BIT - 1); }

// A fixture opened with its debugging data for the length of a test.
struct Loaded {
    ParserSession session;
    ELF_FILE* file = nullptr;
    explicit Loaded(const ElfFixture& fx) : session(fx.codeAlignment) { file = ELF_Open(fx.path, 1); }
    ~Loaded() {
        if (file) ELF_Close(file);
    }
};

// The fixtures that carry DWARF and keep it uncompressed.
std::vector<ElfFixture> DwarfFixtures() {
    std::vector<ElfFixture> out;
    for (const ElfFixture& fx : AllFixtures())
        if (std::string(fx.name) != "arm_c_gz") out.push_back(fx);
    return out;
}

class Dwarf : public ::testing::TestWithParam<ElfFixture> {};

TEST_P(Dwarf, UnitsAndFunctionsMatchLlvmDwarfdump) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(DwarfDump());
    const std::vector<DumpDie> dies = ParseDies(RunPeer({DwarfDump(), "--debug-info", fx.path}));
    ASSERT_FALSE(dies.empty());
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);

    std::vector<uint64_t> units, funcs, inlined;
    std::map<uint64_t, const DumpDie*> byOffset;
    for (const DumpDie& d : dies) byOffset[d.offset] = &d;
    for (const DumpDie& d : dies) {
        if (d.tag == "DW_TAG_compile_unit" || d.tag == "DW_TAG_type_unit" || d.tag == "DW_TAG_partial_unit")
            units.push_back(d.offset);
        const bool listed = !IsTrue(d, "DW_AT_declaration") && !IsTrue(d, "DW_AT_artificial");
        if (d.tag == "DW_TAG_subprogram" && listed) funcs.push_back(d.offset);
        if (d.tag == "DW_TAG_inlined_subroutine" && listed) inlined.push_back(d.offset);
    }
    // A DIE's name: its own DW_AT_name, else that of the DIE its abstract origin or
    // specification names (llvm-dwarfdump quotes the target's linkage name there).
    auto nameOf = [&](uint64_t offset) {
        for (int depth = 0; depth < 5; depth++) {
            auto d = byOffset.find(offset);
            if (d == byOffset.end()) return std::string();
            auto own = d->second->attrs.find("DW_AT_name");
            if (own != d->second->attrs.end()) return QuotedName(own->second);
            uint64_t next = 0;
            for (const char* a : {"DW_AT_abstract_origin", "DW_AT_specification"}) {
                auto it = d->second->attrs.find(a);
                if (it != d->second->attrs.end()) {
                    next = std::stoull(it->second, nullptr, 16);
                    break;
                }
            }
            if (!next) return std::string();
            offset = next;
        }
        return std::string();
    };
    auto ours = [&](uint32_t count, ELF_SYM_HANDLE (*get)(const ELF_FILE*, uint32_t)) {
        std::vector<uint64_t> v;
        for (uint32_t i = 0; i < count; i++) {
            const ELF_SYM_HANDLE h = get(l.file, i);
            EXPECT_NE(h, 0u) << "entry " << i;
            v.push_back(Offset(h));
        }
        return v;
    };
    EXPECT_EQ(ours(ELF_GetNumCompUnits(l.file), ELF_GetCompUnit), units);
    EXPECT_EQ(ours(ELF_GetNumFuncs(l.file), ELF_GetFunc), funcs);
    EXPECT_EQ(ours(ELF_GetNumInlineFuncs(l.file), ELF_GetInlineFunc), inlined);
    if (std::string(fx.name) == "arm_cpp_O2") {
        EXPECT_FALSE(inlined.empty()) << "-O2 inlines";
    }

    for (uint32_t i = 0; i < ELF_GetNumFuncs(l.file); i++) {
        const ELF_SYM_HANDLE h = ELF_GetFunc(l.file, i);
        EXPECT_EQ(ELF_GetSymKind(h), 0x2Eu);
        ELF_FILE* f = nullptr;
        const char* name = ELF_GetDieName(l.file, ELF_GetDieByHandle(h, &f));
        EXPECT_EQ(f, l.file);
        EXPECT_EQ(name ? std::string(name) : std::string(), nameOf(Offset(h))) << "function at 0x" << std::hex << Offset(h);
    }
}

TEST_P(Dwarf, LineRowsMatchReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    // readelf: file, line (or "-" at the end of a sequence), address, [view], [x for is_stmt]
    static const std::regex row(R"(^(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+)(\s+\d+)?(\s+x)?\s*$)");
    struct Row {
        std::string line;
        uint64_t address;
        bool stmt;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> want;
    std::vector<std::string> wantFiles;
    std::smatch m;
    for (const std::string& line :
         kelvo::test::SplitLines(RunPeer({PeersOf(fx).readelf, "--debug-dump=decodedline", "-W", fx.path}))) {
        if (!std::regex_match(line, m, row)) continue;
        want.push_back({m[2], std::stoull(m[3], nullptr, 16), m[5].matched});
        wantFiles.push_back(m[1]);
    }
    ASSERT_FALSE(want.empty());
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    std::vector<Row> got;
    size_t fileMismatches = 0;
    for (uint32_t i = 0; i < ELF_GetNumSrcLinesOf(l.file); i++) {
        ELF_LINE_INFO r{};
        ASSERT_EQ(ELF_GetLineEntry(l.file, i, &r), 0);
        // readelf leaves the statement mark off the end-of-sequence row.
        const bool end = (r.flags & 4) != 0;
        got.push_back({end ? "-" : std::to_string(r.line), r.address, !end && (r.flags & 2) != 0});
        // readelf names the file by its base name in wide mode when the path is long.
        const std::string path = r.path;
        if (i < wantFiles.size() && path.find(wantFiles[i].substr(wantFiles[i].rfind('/') + 1)) == std::string::npos)
            fileMismatches++;
    }
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); i++) {
        if (!(got[i] == want[i])) {
            ADD_FAILURE() << "row " << i << ": line " << got[i].line << " at 0x" << std::hex << got[i].address
                          << " stmt " << got[i].stmt << ", readelf: line " << want[i].line << " at 0x"
                          << want[i].address << " stmt " << want[i].stmt;
            break;
        }
    }
    EXPECT_EQ(fileMismatches, 0u);
    ELF_LINE_INFO untouched{};
    untouched.line = 12345;
    EXPECT_EQ(ELF_GetLineEntry(l.file, ELF_GetNumSrcLinesOf(l.file), &untouched), -1);
    EXPECT_EQ(untouched.line, 12345u);
}

TEST_P(Dwarf, MacroDefinitionsMatchLlvmDwarfdump) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(DwarfDump());
    // Every macro unit is listed once; imports are followed by reference.
    static const std::regex define(R"(DW_MACRO(_GNU)?_define\w*\s+-\s+lineno:\s+(\d+)\s+macro:\s+(.*)$)");
    std::multiset<std::string> want;
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({DwarfDump(), "--debug-macro", fx.path})))
        if (std::regex_search(line, m, define)) want.insert(m[2].str() + " " + m[3].str());
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    std::multiset<std::string> got;
    for (uint32_t i = 0; i < ELF_GetNumMacros(l.file); i++) {
        const ELF_MACRO* mac = ELF_GetMacro(l.file, i);
        ASSERT_NE(mac, nullptr);
        got.insert(std::to_string(mac->line) + " " + mac->text);
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(ELF_GetMacro(l.file, ELF_GetNumMacros(l.file)), nullptr);
}

TEST_P(Dwarf, FdeRangesMatchReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    static const std::regex fde(R"(FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+))");
    std::vector<std::pair<uint64_t, uint64_t>> want;
    std::smatch m;
    for (const std::string& line :
         kelvo::test::SplitLines(RunPeer({PeersOf(fx).readelf, "--debug-dump=frames", "-W", fx.path})))
        if (std::regex_search(line, m, fde)) want.emplace_back(std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16));
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (uint32_t i = 0; i < l.file->fdeCount; i++) {
        uint64_t start = 0, length = 0;
        ASSERT_TRUE(ELF_GetFdeRange(l.file, i, &start, &length));
        got.emplace_back(start, start + length);
    }
    // libdwarf lists FDEs by address, readelf in section order.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

std::string FixtureName(const ::testing::TestParamInfo<ElfFixture>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Fixtures, Dwarf, ::testing::ValuesIn(DwarfFixtures()), FixtureName);

TEST(DwarfLoad, CompressedSectionsWarnAndLoadNothing) {
    const ElfFixture& fx = Fixture("arm_c_gz");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr) << "the ELF side still opens";
    const std::vector<int> codes = l.session.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 63), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 64), codes.end());
    EXPECT_EQ(ELF_GetNumCompUnits(l.file), 0u);
    EXPECT_EQ(ELF_GetNumSrcLinesOf(l.file), 0u);
}

TEST(DwarfLoad, EntryFunctionProducerAndLanguage) {
    for (const char* name : {"arm_c_O0", "arm_cpp_O2", "rv64"}) {
        const ElfFixture& fx = Fixture(name);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        Loaded l(fx);
        ASSERT_NE(l.file, nullptr);
        const ELF_SYM_HANDLE entry = ELF_GetEntryFuncHandleOf(l.file);
        ASSERT_NE(entry, 0u) << name;
        ELF_FILE* f = nullptr;
        EXPECT_STREQ(ELF_GetDieName(l.file, ELF_GetDieByHandle(entry, &f)), "main") << name;
        EXPECT_NE(std::string(ELF_GetProducer(l.file, 0)).find("GNU"), std::string::npos) << name;
        EXPECT_EQ(l.file->srcLanguage, std::string(name).find("cpp") != std::string::npos ? 2 : 1) << name;
        EXPECT_EQ(ELF_GetCompUnit(l.file, ELF_GetNumCompUnits(l.file)), 0u);
    }
}

}  // namespace
