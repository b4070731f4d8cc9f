// The DWARF loader against the real peers on the cross-built fixtures: unit and
// function DIEs and their names against llvm-dwarfdump, every line row against
// readelf's decoded line table, macro definitions against llvm-dwarfdump's
// .debug_macro dump, and the FDE ranges against readelf's frame dump. A -gz
// build warns about its compressed sections and loads no debugging data.
// The queries on the loaded data: declaration files, lines and address ranges
// against llvm-dwarfdump, object sizes against the symbol table, variable
// locations against gdb's "info scope" and "info address", call-frame rows
// against readelf's interpreted frames, structure layouts against gdb's ptype/o.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_cfi.h"
#include "elf_die.h"
#include "elf_die_size.h"
#include "elf_dwarf.h"
#include "elf_location.h"
#include "elf_names.h"
#include "elf_open.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elf_test_util.h"
#include "elf_type_text.h"

#if defined(__SANITIZE_ADDRESS__)  // GCC's name for an AddressSanitizer build
#define ELFTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's
#define ELFTEST_ASAN 1
#endif
#endif
#ifdef ELFTEST_ASAN
#include <sanitizer/asan_interface.h>
#define ELFTEST_CAN_SEE_FREES 1
#endif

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
    // A range list runs over several lines: "DW_AT_ranges (0x..." then "[start, end)".
    static const std::regex ranges(R"(^\s+DW_AT_ranges\s+\(0x[0-9a-f]+\s*$)"), range(R"(^\s+\[(0x[0-9a-f]+), (0x[0-9a-f]+)\))");
    std::smatch m;
    bool inRanges = false;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        if (std::regex_search(line, m, die)) {
            dies.push_back({std::stoull(m[1], nullptr, 16), m[2], {}});
            inRanges = false;
        } else if (!dies.empty() && std::regex_match(line, m, attr)) {
            dies.back().attrs[m[1]] = m[2];
            inRanges = false;
        } else if (!dies.empty() && std::regex_match(line, ranges)) {
            dies.back().attrs["ranges"] = "";
            inRanges = true;
        } else if (inRanges && std::regex_search(line, m, range)) {
            dies.back().attrs["ranges"] += m[1].str() + " " + m[2].str() + " ";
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

// gdb names C++ functions with their signatures and scopes its statics by
// namespace: the scope comparison runs on the C programs.
std::vector<ElfFixture> CDwarfFixtures() {
    std::vector<ElfFixture> out;
    for (const ElfFixture& fx : DwarfFixtures())
        if (std::string(fx.name).find("cpp") == std::string::npos) out.push_back(fx);
    return out;
}

class DwarfC : public Dwarf {};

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
    // declaration link names (llvm-dwarfdump quotes the target's linkage name there).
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

// The walk readelf's DIE dump predicts: every DIE below a unit DIE (null
// entries aside) once, with its abbreviation's attributes (one line each in
// the dump), to the walk's depth bound: a DIE with children 1,024 levels deep is
// walked, its subtree and the rest of its unit are not. Subtrees that link to
// their sibling are walked at every depth above it.
struct PredictedWalk {
    uint64_t dies = 0, attrs = 0, siblingSubtreesBelow64 = 0;
    uint32_t deepest = 0;
};
PredictedWalk PredictWalk(const std::string& readelf, const char* path) {
    static const std::regex die(R"(^\s*<(\d+)><[0-9a-f]+>: Abbrev Number: (\d+))");
    static const std::regex attr(R"(^\s*<[0-9a-f]+>\s+DW_AT_(\w+))");
    constexpr uint32_t kDepthBound = 1024;
    PredictedWalk p;
    bool unitEnded = false;  // a DIE with children lay at the bound: the rest of its unit is not walked
    uint32_t depth = 0;
    bool counted = false, sibling = false;
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({readelf, "--debug-dump=info", "-W", path}))) {
        if (std::regex_search(line, m, die)) {
            const uint32_t d = uint32_t(std::stoul(m[1]));
            if (counted && d > depth && depth >= kDepthBound) unitEnded = true;
            if (counted && sibling && depth >= 64 && d > depth) p.siblingSubtreesBelow64++;
            if (d == 0) unitEnded = false;
            depth = d;
            sibling = false;
            counted = d > 0 && std::stoul(m[2]) != 0 && !unitEnded;
            if (counted) {
                p.dies++;
                p.deepest = std::max(p.deepest, d);
            }
        } else if (counted && std::regex_search(line, m, attr)) {
            p.attrs++;
            sibling = sibling || m[1] == "sibling";
        }
    }
    return p;
}

void ExpectWalkAsPredicted(const ElfFixture& fx, const PredictedWalk& p) {
    ASSERT_GT(p.dies, 0u);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    const ELF_WALK_STATS& st = l.file->walkStats;
    EXPECT_EQ(st.keptCount + st.releasedCount, p.dies);
    EXPECT_EQ(st.keptAttrSum + st.releasedAttrSum, p.attrs);
    EXPECT_EQ(st.maxDepth, p.deepest);
    EXPECT_GT(st.keptCount, 0u);
    EXPECT_LE(st.keptMaxDepth, st.maxDepth);
}

// The walk's statistics against readelf's DIE dump.
TEST_P(Dwarf, WalkStatisticsMatchReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ExpectWalkAsPredicted(fx, PredictWalk(PeersOf(fx).readelf, fx.path));
}

// Blocks nested 72 deep: below depth 64 the blocks that link to a sibling are
// walked with their subtrees, as the last blocks of their lists are (an inline
// chain's frames nest as deep as its expansions do).
TEST(DwarfDeep, BelowDepth64SubtreesWithASiblingLinkAreWalked) {
    const ElfFixture fx{"deep", ELF_FX_DEEP, "arm", 2};
    ELFTEST_REQUIRE(fx, readelf);
    const PredictedWalk p = PredictWalk(PeersOf(fx).readelf, fx.path);
    EXPECT_GT(p.siblingSubtreesBelow64, 0u);
    EXPECT_GT(p.deepest, 64u);
    ExpectWalkAsPredicted(fx, p);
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

// gdb's definitions of a macro in prog.c's unit ("info macro -a"), as the
// distinct "line text" pairs of the parser's records: "#define NAME(a) body"
// and gdb's command-line form "-DNAME=value" both become "NAME(a) body".
std::map<std::string, std::set<std::string>> GdbMacros(const char* elf, const std::vector<std::string>& names) {
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", "-ex", "list prog.c:20"};
    for (const std::string& name : names) {
        argv.insert(argv.end(), {"-ex", "echo @@" + name + "\\n", "-ex", "info macro -a " + name});
    }
    argv.push_back(elf);
    std::map<std::string, std::set<std::string>> out;
    static const std::regex definedAt(R"(^Defined at .*:(\d+)$)");
    std::string current, line;
    std::smatch m;
    for (const std::string& text : kelvo::test::SplitLines(RunPeer(argv))) {
        if (text.rfind("@@", 0) == 0) {
            current = text.substr(2);
            out[current];
        } else if (std::regex_match(text, m, definedAt)) {
            line = m[1];
        } else if (!current.empty() && text.rfind("#define ", 0) == 0) {
            out[current].insert(line + " " + text.substr(8));
        } else if (!current.empty() && text.rfind("-D", 0) == 0) {
            std::string d = text.substr(2);
            if (const size_t eq = d.find('='); eq != std::string::npos) d[eq] = ' ';
            out[current].insert(line + " " + d);
        }
    }
    return out;
}

TEST_P(DwarfC, MacroDefinitionsMatchGdbInfoMacro) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    // The file's own macros (plain and with arguments), a header's, predefined
    // ones, and a name nothing defines.
    const bool riscv = std::string(fx.toolchain) == "riscv";
    const std::vector<std::string> names = {"ROW",      "ROW8",     "INT32_MAX",  "UINT8_MAX",
                                            "__STDC__", riscv ? "__riscv_xlen" : "__ARM_ARCH",
                                            "KELVO_NOT_DEFINED"};
    const auto want = GdbMacros(fx.path, names);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    std::map<std::string, std::set<std::string>> got;
    for (const std::string& name : names) got[name];
    for (uint32_t i = 0; i < ELF_GetNumMacros(l.file); i++) {
        const ELF_MACRO* mac = ELF_GetMacro(l.file, i);
        const std::string text = mac->text;
        const std::string name = text.substr(0, text.find_first_of(" ("));
        if (got.count(name)) got[name].insert(std::to_string(mac->line) + " " + text);
    }
    for (const std::string& name : names) {
        if (name != "KELVO_NOT_DEFINED") EXPECT_FALSE(want.at(name).empty()) << name << ": gdb knows it";
        EXPECT_EQ(got[name], want.at(name)) << name;
    }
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

// ---------------------------------------------------------------------------
// Queries on the loaded data against the peers

// Each fixture's toolchain numbers its stack pointer and link register.
void SetRegisterRoles(const ElfFixture& fx) {
    const bool riscv = std::string(fx.toolchain) == "riscv";
    ELF_DwarfSpRegister = riscv ? 2 : 13;
    ELF_DwarfLinkRegister = riscv ? 1 : 14;
}

// DWARF register number of a register name as gdb and readelf print it.
int RegisterNumber(const std::string& name, bool riscv) {
    static const char* const kRiscv[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                         "a1", "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                         "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    if (riscv) {
        if (name == "fp") return 8;
        for (int i = 0; i < 32; i++)
            if (name == kRiscv[i]) return i;
    } else {
        if (name == "sp") return 13;
        if (name == "lr") return 14;
        if (name == "pc") return 15;
        if (name.size() > 1 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1]))) return std::stoi(name.substr(1));
    }
    return -1;
}

// The DIE at an offset of the dump, following abstract origins and
// declaration links until one carries the attribute.
const DumpDie* Holder(const std::map<uint64_t, const DumpDie*>& byOffset, uint64_t offset, const char* attr) {
    for (int depth = 0; depth < 5; depth++) {
        auto d = byOffset.find(offset);
        if (d == byOffset.end()) return nullptr;
        if (d->second->attrs.count(attr)) return d->second;
        uint64_t next = 0;
        for (const char* link : {"DW_AT_abstract_origin", "DW_AT_specification"}) {
            auto it = d->second->attrs.find(link);
            if (it != d->second->attrs.end()) {
                next = std::stoull(it->second, nullptr, 16);
                break;
            }
        }
        if (!next) return nullptr;
        offset = next;
    }
    return nullptr;
}

TEST_P(Dwarf, DeclarationsAndAddressRangesMatchLlvmDwarfdump) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(DwarfDump());
    const std::vector<DumpDie> dies = ParseDies(RunPeer({DwarfDump(), "--debug-info", fx.path}));
    std::map<uint64_t, const DumpDie*> byOffset;
    for (const DumpDie& d : dies) byOffset[d.offset] = &d;
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    int compared = 0;
    auto check = [&](ELF_SYM_HANDLE h) {
        SCOPED_TRACE("DIE at 0x" + [&] { std::ostringstream s; s << std::hex << Offset(h); return s.str(); }());
        const DumpDie* own = byOffset.count(Offset(h)) ? byOffset[Offset(h)] : nullptr;
        ASSERT_NE(own, nullptr);
        if (const DumpDie* d = Holder(byOffset, Offset(h), "DW_AT_decl_file")) {
            EXPECT_EQ(std::string(ELF_GetSymDeclFile(h)), QuotedName(d->attrs.at("DW_AT_decl_file")));
            compared++;
        }
        if (const DumpDie* d = Holder(byOffset, Offset(h), "DW_AT_decl_line")) {
            EXPECT_EQ(ELF_GetSymDeclLine(h), std::stoul(d->attrs.at("DW_AT_decl_line"), nullptr, 0));
        }
        // Address ranges: low/high pc, else the range list llvm-dwarfdump resolves.
        std::vector<std::pair<uint64_t, uint64_t>> want;
        auto low = own->attrs.find("DW_AT_low_pc"), high = own->attrs.find("DW_AT_high_pc");
        if (low != own->attrs.end() && high != own->attrs.end()) {
            // An empty range (high = low, as inlined calls of no code have) is no range.
            const uint64_t a = std::stoull(low->second, nullptr, 16), b = std::stoull(high->second, nullptr, 16);
            if (b > a) want.emplace_back(a, b);
        } else if (auto r = own->attrs.find("ranges"); r != own->attrs.end()) {
            std::istringstream in(r->second);
            uint64_t a = 0, b = 0;
            while (in >> std::hex >> a >> b)
                if (a && b >= a) want.emplace_back(a, b);
        }
        ELF_ADDR_RANGE got[64]{};
        const uint32_t n = ELF_GetSymAddrRanges(h, 64, got);
        std::vector<std::pair<uint64_t, uint64_t>> ours;
        for (uint32_t i = 0; i < n && i < 64; i++) ours.emplace_back(got[i].start, got[i].end);
        EXPECT_EQ(ours, want);
    };
    for (uint32_t i = 0; i < ELF_GetNumFuncs(l.file); i++) check(ELF_GetFunc(l.file, i));
    for (uint32_t i = 0; i < ELF_GetNumInlineFuncs(l.file); i++) check(ELF_GetInlineFunc(l.file, i));
    for (uint32_t i = 0; i < ELF_GetNumGlobalVars(l.file); i++) check(ELF_GetGlobalVar(l.file, i));
    for (uint32_t i = 0; i < ELF_GetNumCompUnits(l.file); i++) check(ELF_GetCompUnit(l.file, i));
    EXPECT_GT(compared, 5);

    // Sizes of the global data objects: their symbols' sizes in readelf's table.
    if (PeersOf(fx).readelf.empty()) return;
    std::map<std::string, uint64_t> objectSizes;
    for (const SymbolRow& row : ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path})))
        if (row.type == "OBJECT" && row.size) objectSizes[row.name] = row.size;
    int sized = 0;
    for (uint32_t i = 0; i < ELF_GetNumGlobalVars(l.file); i++) {
        const ELF_SYM_HANDLE h = ELF_GetGlobalVar(l.file, i);
        const char* name = ELF_GetSymName(h);
        if (!name || !objectSizes.count(name)) continue;
        EXPECT_EQ(ELF_GetSymSize(h), objectSizes[name]) << name;
        sized++;
    }
    EXPECT_GT(sized, 2);
}

// A function of the fixture's own source by name (unique among the functions).
ELF_SYM_HANDLE FuncByName(const ELF_FILE* f, const std::string& name) {
    ELF_SYM_HANDLE found = 0;
    for (uint32_t i = 0; i < ELF_GetNumFuncs(f); i++) {
        const char* n = ELF_GetSymName(ELF_GetFunc(f, i));
        if (n && name == n) {
            if (found) return 0;
            found = ELF_GetFunc(f, i);
        }
    }
    return found;
}

TEST_P(DwarfC, VariableLocationsMatchGdbInfoScope) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    SetRegisterRoles(fx);
    const bool riscv = std::string(fx.toolchain) == "riscv";
    const std::vector<std::string> names = {"add_values", "checksum", "fill_buffer", "area", "packet_sum", "main"};
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx"};
    for (const std::string& n : names) argv.insert(argv.end(), {"-ex", "info scope " + n});
    argv.push_back(fx.path);
    // Symbol blocks of gdb's answer, per function: the symbol's name and its text.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> scopes;
    std::string function;
    static const std::regex scope(R"(^Scope for (\w+):)"), symbol(R"(^Symbol (\w+) is (.*)$)");
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer(argv))) {
        if (std::regex_search(line, m, scope)) {
            function = m[1];
        } else if (std::regex_search(line, m, symbol)) {
            scopes[function].emplace_back(m[1], m[2]);
        } else if (!scopes[function].empty()) {
            scopes[function].back().second += "\n" + line;
        }
    }
    int compared = 0;
    static const std::regex fbreg(R"(complex DWARF expression:\n\s+0: DW_OP_fbreg (-?\d+)\n,)");
    static const std::regex staticAt(R"(static storage at address (0x[0-9a-f]+))");
    static const std::regex inRegister(R"(^a variable in \$(\w+))");
    static const std::regex range(R"(Range (0x[0-9a-f]+)-0x[0-9a-f]+: a variable in \$(\w+))");
    for (const std::string& name : names) {
        const ELF_SYM_HANDLE func = FuncByName(l.file, name);
        if (!func) continue;
        ELF_ADDR_RANGE body{};
        ASSERT_EQ(ELF_GetSymAddrRanges(func, 1, &body), 1u) << name;
        std::map<std::string, int> seen;
        std::map<std::string, ELF_SYM_HANDLE> locals;
        for (uint32_t i = 0; i < ELF_GetNumLocals(func); i++) {
            const char* n = ELF_GetSymName(ELF_GetLocal(func, i));
            if (n && ++seen[n] == 1) locals[n] = ELF_GetLocal(func, i);
        }
        for (const auto& [var, text] : scopes[name]) {
            if (seen[var] != 1) continue;  // not ours, or a name that nested blocks repeat
            SCOPED_TRACE(name + ": " + var + " is " + text);
            const ELF_SYM_HANDLE h = locals[var];
            if (std::regex_search(text, m, staticAt)) {
                const ELF_SYM_LOC loc = ELF_GetSymLocation(h, 0);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_ADDRESS);
                EXPECT_EQ(loc.pieces[0].address, std::stoull(m[1], nullptr, 16));
                compared++;
            } else if (std::regex_search(text, m, fbreg)) {
                const ELF_SYM_LOC loc = ELF_GetSymLocation(h, body.start);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_FRAME_BASE);
                EXPECT_EQ(loc.pieces[0].offset, std::stoll(m[1]));
                compared++;
            } else if (std::regex_search(text, m, inRegister)) {
                const ELF_SYM_LOC loc = ELF_GetSymLocation(h, body.start);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_REGISTER);
                EXPECT_EQ(static_cast<int>(loc.pieces[0].reg), RegisterNumber(m[1], riscv));
                compared++;
            } else {
                for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it) {
                    const uint64_t pc = std::stoull((*it)[1], nullptr, 16);
                    const ELF_SYM_LOC loc = ELF_GetSymLocation(h, pc);
                    ASSERT_EQ(loc.count, 1u) << "at 0x" << std::hex << pc;
                    EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_REGISTER) << "at 0x" << std::hex << pc;
                    EXPECT_EQ(static_cast<int>(loc.pieces[0].reg), RegisterNumber((*it)[2], riscv)) << "at 0x" << std::hex << pc;
                    compared++;
                }
            }
        }
    }
    EXPECT_GT(compared, 3);
    // Globals: gdb's "info address" of every global variable of the source.
    for (const char* g : {"tick_count", "packets", "corners", "greeting"}) {
        const std::string out = RunPeer({KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("info address ") + g, fx.path});
        ASSERT_TRUE(std::regex_search(out, m, staticAt)) << out;
        ELF_SYM_HANDLE h = 0;
        for (uint32_t i = 0; i < ELF_GetNumGlobalVars(l.file) && !h; i++)
            if (const char* n = ELF_GetSymName(ELF_GetGlobalVar(l.file, i)); n && std::string(n) == g) h = ELF_GetGlobalVar(l.file, i);
        ASSERT_NE(h, 0u) << g;
        for (uint64_t pc : {0ull, ~0ull, 0x1234ull}) {
            const ELF_SYM_LOC loc = ELF_GetSymLocation(h, pc);
            ASSERT_EQ(loc.count, 1u) << g;
            EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_ADDRESS) << g;
            EXPECT_EQ(loc.pieces[0].address, std::stoull(m[1], nullptr, 16)) << g;
        }
    }
}

TEST_P(Dwarf, CallFrameRowsMatchReadelfFramesInterp) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    SetRegisterRoles(fx);
    const bool riscv = std::string(fx.toolchain) == "riscv";
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    const std::string text = RunPeer({PeersOf(fx).readelf, "--debug-dump=frames-interp", "-W", fx.path});
    const auto lines = kelvo::test::SplitLines(text.substr(text.find(".debug_frame")));
    static const std::regex fde(R"(FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+))"), cie(R"(CIE .* ra=(\d+))");
    static const std::regex cfaRule(R"(^(\w+)\+(-?\d+)$)"), saved(R"(^c([+-]\d+)$)"), valued(R"(^v([+-]\d+)$)");
    int ra = -1, rows = 0;
    std::vector<int> columns;
    uint64_t fdeStart = 0;
    int64_t largest = 0;
    bool inFde = false;
    auto finishFde = [&] {
        if (inFde && rows) {
            EXPECT_EQ(ELF_GetFrameSize(l.file, fdeStart), largest) << "FDE at 0x" << std::hex << fdeStart;
        }
    };
    std::smatch m;
    std::vector<ELF_SYM_LOC> rules(64);
    int checkedRows = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string w; in >> w;) f.push_back(w);
        if (std::regex_search(line, m, cie)) {
            finishFde();
            inFde = false;
            ra = std::stoi(m[1]);
        } else if (std::regex_search(line, m, fde)) {
            finishFde();
            inFde = true;
            fdeStart = std::stoull(m[1], nullptr, 16);
            largest = 0;
            rows = 0;
        } else if (f.size() >= 2 && f[0] == "LOC" && f[1] == "CFA") {
            columns.clear();
            for (size_t i = 2; i < f.size(); i++) columns.push_back(f[i] == "ra" ? ra : RegisterNumber(f[i], riscv));
        } else if (inFde && f.size() == columns.size() + 2 && std::isxdigit(static_cast<unsigned char>(f[0][0]))) {
            const uint64_t pc = std::stoull(f[0], nullptr, 16);
            SCOPED_TRACE(line);
            ASSERT_TRUE(std::regex_match(f[1], m, cfaRule));
            const int cfaReg = m[1].str() == "sp" ? 2 : RegisterNumber(m[1], riscv);
            const int64_t cfaOffset = std::stoll(m[2]);
            largest = std::max<int64_t>(largest, std::llabs(cfaOffset));
            rows++;
            const ELF_SYM_LOC cfa = ELF_GetCfaRule(l.file, pc);
            ASSERT_EQ(cfa.count, 1u);
            // libdwarf marks a zero offset as not relevant: the CFA is the register itself.
            EXPECT_EQ(cfa.pieces[0].kind, cfaOffset ? ELF_LOC_REG_OFFSET : cfa.pieces[0].kind);
            EXPECT_TRUE(cfa.pieces[0].kind == ELF_LOC_REG_OFFSET || cfa.pieces[0].kind == ELF_LOC_REGISTER);
            EXPECT_EQ(static_cast<int>(cfa.pieces[0].reg), cfaReg);
            EXPECT_EQ(cfa.pieces[0].offset, cfaOffset);
            ASSERT_EQ(ELF_GetRegisterRules(l.file, pc, 64, rules.data()), 64u);
            for (size_t c = 0; c < columns.size(); c++) {
                const int reg = columns[c];
                ASSERT_GE(reg, 0) << "column " << c;
                const ELF_LOC_PIECE& p = rules[reg].pieces[0];
                const std::string& rule = f[c + 2];
                EXPECT_EQ(rules[reg].count, 1u) << rule;
                if (rule == "u") {
                    EXPECT_EQ(p.kind, ELF_LOC_REGISTER) << rule;
                    EXPECT_EQ(p.reg, ELF_REG_UNDEFINED) << rule;
                } else if (rule == "s") {
                    EXPECT_EQ(p.kind, ELF_LOC_REGISTER) << rule;
                    EXPECT_EQ(static_cast<int>(p.reg), reg) << rule;
                } else if (std::regex_match(rule, m, saved)) {
                    EXPECT_EQ(p.kind, ELF_LOC_CFA) << rule;
                    EXPECT_EQ(p.offset, std::stoll(m[1])) << rule;
                } else if (std::regex_match(rule, m, valued)) {
                    EXPECT_EQ(p.kind, ELF_LOC_CFA_VALUE) << rule;
                    EXPECT_EQ(p.offset, std::stoll(m[1])) << rule;
                } else {
                    EXPECT_EQ(p.kind, ELF_LOC_REGISTER) << rule;
                    EXPECT_EQ(static_cast<int>(p.reg), RegisterNumber(rule, riscv)) << rule;
                }
            }
            // The stack pointer of the caller is the CFA.
            EXPECT_EQ(rules[ELF_DwarfSpRegister].pieces[0].kind, cfa.pieces[0].kind);
            EXPECT_EQ(rules[ELF_DwarfSpRegister].pieces[0].offset, cfaOffset);
            checkedRows++;
        }
    }
    finishFde();
    EXPECT_GT(checkedRows, 3);
    // Outside every FDE there is no rule.
    EXPECT_EQ(ELF_GetCfaRule(l.file, 0x4).count, 0u);
    EXPECT_EQ(ELF_GetRegisterRules(l.file, 0x4, 64, rules.data()), 0u);
    EXPECT_EQ(ELF_GetFrameSize(l.file, ~0ull), -1);
}

// gdb's ptype/o of a structure: each top-level member's offset (and bit
// position), size and name; the name is "" for an unnamed union.
struct PtypeMember {
    uint64_t offset;
    int bit;  // -1 when not a bit-field
    uint64_t size;
    std::string name;
};

std::vector<PtypeMember> ParsePtype(const std::string& text, uint64_t* total) {
    std::vector<PtypeMember> out;
    static const std::regex member(R"(^/\*\s+(\d+)(?::\s*(\d+))?\s+\|\s+(\d+) \*/    (\S.*)$)");
    static const std::regex totalSize(R"(total size \(bytes\):\s+(\d+))");
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(text)) {
        if (std::regex_search(line, m, member)) {
            std::string decl = m[4];
            std::string name;
            if (decl.rfind("union {", 0) != 0 && decl.rfind("struct {", 0) != 0) {
                const size_t colon = decl.find(" : ");
                std::string head = decl.substr(0, colon == std::string::npos ? decl.find(';') : colon);
                if (head.find('(') != std::string::npos) {  // int (*handler)(int, int)
                    const size_t star = head.find("(*");
                    name = head.substr(star + 2, head.find(')', star) - star - 2);
                } else {
                    head = head.substr(0, head.find('['));
                    name = head.substr(head.find_last_of(" *") + 1);
                }
            }
            out.push_back({std::stoull(m[1]), m[2].matched ? std::stoi(m[2]) : -1, std::stoull(m[3]), name});
        } else if (std::regex_search(line, m, totalSize)) {
            *total = std::stoull(m[1]);
        }
    }
    return out;
}

TEST(DwarfTypes, MembersMatchGdbPtypeOffsets) {
    for (const char* fixture : {"arm_c_O0", "arm_c_O2", "rv32", "rv64"}) {
        const ElfFixture& fx = Fixture(fixture);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SCOPED_TRACE(fixture);
        Loaded l(fx);
        ASSERT_NE(l.file, nullptr);
        ELF_SYM_HANDLE packet = 0, flags = 0;
        for (uint32_t i = 0; i < ELF_GetNumTypes(l.file); i++) {
            const ELF_SYM_HANDLE h = ELF_GetType(l.file, i);
            const char* n = ELF_GetSymName(h);
            if (n && std::string(n) == "packet" && ELF_GetSymKind(h) == 0x13) packet = h;
            if (n && std::string(n) == "flags_t" && ELF_GetSymKind(h) == 0x16) flags = ELF_GetDieRef(h, false);
        }
        ASSERT_NE(packet, 0u);
        ASSERT_NE(flags, 0u);
        for (const auto& [type, command] : {std::pair{packet, "ptype/o struct packet"}, std::pair{flags, "ptype/o flags_t"}}) {
            uint64_t total = 0;
            const std::vector<PtypeMember> want = ParsePtype(RunPeer({KELVO_PEER_GDB, "-batch", "-nx", "-ex", command, fx.path}), &total);
            ASSERT_EQ(ELF_GetNumMembers(type), want.size()) << command;
            EXPECT_EQ(ELF_GetSymSize(type), total) << command;
            for (uint32_t n = 0; n < want.size(); n++) {
                const ELF_SYM_HANDLE member = ELF_GetMember(type, n);
                const char* name = ELF_GetSymName(member);
                SCOPED_TRACE(want[n].name);
                EXPECT_EQ(name ? std::string(name) : std::string(), want[n].name);
                if (want[n].bit >= 0) {
                    // Bit-fields: counted from the least significant bit of the
                    // structure's first byte on these little-endian targets.
                    EXPECT_EQ(ELF_GetSymBitOffset(member), want[n].offset * 8 + want[n].bit);
                    continue;
                }
                const ELF_SYM_LOC loc = ELF_GetSymLocation(member, 0);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_OBJECT_OFFSET);
                EXPECT_EQ(static_cast<uint64_t>(loc.pieces[0].offset), want[n].offset);
                EXPECT_EQ(ELF_GetSymSize(member), want[n].size);
            }
        }
        // Members of the unnamed union are found through it; the path names the
        // union's place, then the member's place in it.
        uint32_t path[4] = {99, 99, 99, 99};
        const ELF_SYM_HANDLE word = ELF_FindMember(packet, "bytes", 4, path, 0);
        ASSERT_NE(word, 0u);
        EXPECT_STREQ(ELF_GetSymName(word), "bytes");
        EXPECT_EQ(path[0], 1u);
        EXPECT_EQ(path[1], 1u);
        EXPECT_EQ(ELF_FindMember(packet, "nothing", 4, path, 0), 0u);
        // The array member's dimensions.
        ELF_SYM_HANDLE grid = ELF_FindMember(packet, "grid", 0, nullptr, 0);
        const ELF_ARRAY_INFO a = ELF_GetSymArrayInfo(ELF_GetTypeRef(grid));
        EXPECT_EQ(a.dimensionCount, 2u);
        EXPECT_EQ(a.dimensions[0], 2u);
        EXPECT_EQ(a.dimensions[1], 3u);
        EXPECT_EQ(a.elementSize, 2u);
        EXPECT_EQ(a.elementCount, 6u);
        EXPECT_EQ(a.totalSize, 12u);
        EXPECT_EQ(ELF_GetSymArrayInfo(grid).totalSize, 0u) << "the member is not the array type";
    }
}

TEST(DwarfTypes, TypeTextsOfTheCortexM4Build) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    // gcc's names of the base types for arm-none-eabi (uint32_t is long unsigned int).
    const std::map<std::string, std::string> want = {
        {"tick_count", "volatile long unsigned int"},
        {"greeting", "const char[19]"},
        {"corners", "struct point[4]"},
        {"packets", "struct packet[2]"},
        {"crc_table", "const short unsigned int[64]"},
        {"work_buffer", "unsigned char[512]"},
        {"operations", "const int(int, int)*[2]"},
        {"packet_sum", "int(const struct packet*, int)"},
        {"fill_buffer", "void(unsigned char)"},
        {"main", "int()"},
        {"calls", "static int"},
        {"p", "const struct packet*"},
        {"name", "const char*"},
        {"origin", "struct point*"},
        {"grid", "short int[2][3]"},
        {"handler", "int(int, int)*"},
        {"flags", "struct flags_t"},
    };
    std::map<std::string, std::string> got;
    auto take = [&](ELF_SYM_HANDLE h) {
        const char* n = ELF_GetSymName(h);
        if (!n || !want.count(n)) return;
        const std::string name = n;  // the name buffer is reused while the text is built
        got[name] = ELF_GetSymTypeText(h);
    };
    for (uint32_t i = 0; i < ELF_GetNumGlobalVars(l.file); i++) take(ELF_GetGlobalVar(l.file, i));
    for (uint32_t i = 0; i < ELF_GetNumFuncs(l.file); i++) {
        const ELF_SYM_HANDLE f = ELF_GetFunc(l.file, i);
        take(f);
        const char* n = ELF_GetSymName(f);
        if (n && std::string(n) == "packet_sum")
            for (uint32_t j = 0; j < ELF_GetNumLocals(f); j++) take(ELF_GetLocal(f, j));
    }
    for (uint32_t i = 0; i < ELF_GetNumTypes(l.file); i++) {
        const ELF_SYM_HANDLE t = ELF_GetType(l.file, i);
        if (const char* n = ELF_GetSymName(t); n && std::string(n) == "packet")
            for (uint32_t j = 0; j < ELF_GetNumMembers(t); j++) take(ELF_GetMember(t, j));
    }
    EXPECT_EQ(got, want);
}

// The offsets gdb gives for members of g_rect's class, inherited ones included.
std::map<std::string, uint64_t> GdbMemberOffsets(const char* elf, const std::vector<std::string>& members) {
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx"};
    for (const std::string& member : members)
        argv.insert(argv.end(), {"-ex", "print (int)&((kelvo::shapes::Rect*)0)->" + member});
    argv.push_back(elf);
    std::map<std::string, uint64_t> out;
    static const std::regex value(R"(^\$(\d+) = (\d+)$)");
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer(argv)))
        if (std::regex_match(line, m, value)) out[members.at(std::stoul(m[1]) - 1)] = std::stoull(m[2]);
    return out;
}

TEST(DwarfTypes, ClassesAndTheirBasesAcrossTypeUnits) {
    // The DWARF 4 build keeps each class in its own type unit: g_rect's type is a
    // signature, and Rect's base is a stub in Rect's unit that names Shape's unit.
    for (const char* fixture : {"arm_cpp_O0", "arm_cpp_dw4"}) {
        const ElfFixture& fx = Fixture(fixture);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SCOPED_TRACE(fixture);
        const bool typeUnits = std::string(fixture) == "arm_cpp_dw4";
        Loaded l(fx);
        ASSERT_NE(l.file, nullptr);
        ELF_SYM_HANDLE rect = 0;
        for (uint32_t i = 0; i < ELF_GetNumGlobalVars(l.file); i++)
            if (const char* n = ELF_GetSymName(ELF_GetGlobalVar(l.file, i)); n && std::string(n) == "g_rect")
                rect = ELF_GetGlobalVar(l.file, i);
        ASSERT_NE(rect, 0u);
        EXPECT_STREQ(ELF_GetSymTypeText(rect), "class Rect");
        const ELF_SYM_HANDLE type = ELF_GetDieRef(rect, false);
        ASSERT_NE(type, 0u);
        EXPECT_EQ((type & ELF_HANDLE_INFO_BIT) == 0, typeUnits) << "the class is in .debug_types";
        EXPECT_EQ(ELF_GetSymSize(type), 16u);  // vtable pointer, id_, w_, h_
        ASSERT_EQ(ELF_GetNumBaseClasses(type), 1u);
        const ELF_SYM_HANDLE base = ELF_GetDieRef(ELF_GetBaseClass(type, 0), false);
        ASSERT_NE(base, 0u);
        EXPECT_STREQ(ELF_GetSymName(base), "Shape");
        EXPECT_EQ(ELF_GetSymSize(base), 8u);
        EXPECT_STREQ(ELF_GetSymTypeText(ELF_GetBaseClass(type, 0)), "class Shape");

        // Own and inherited data members sit where gdb puts them; the path of an
        // inherited one is the base's place after the members, then its own place.
        const std::vector<std::string> names = {"w_", "h_", "id_"};
        const std::map<std::string, uint64_t> gdb = GdbMemberOffsets(fx.path, names);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            uint32_t path[4] = {99, 99, 99, 99};
            const ELF_SYM_HANDLE member = ELF_FindMember(type, name.c_str(), 4, path, 0);
            ASSERT_NE(member, 0u);
            EXPECT_STREQ(ELF_GetSymName(member), name.c_str());
            uint64_t offset = 0;
            ELF_SYM_HANDLE holder = type;
            for (int step = 0; step < 4 && path[step] != 99; step++) {
                const uint32_t own = ELF_GetNumMembers(holder);
                const ELF_SYM_HANDLE entry =
                    path[step] < own ? ELF_GetMember(holder, path[step]) : ELF_GetBaseClass(holder, path[step] - own);
                ASSERT_NE(entry, 0u);
                const ELF_SYM_LOC loc = ELF_GetSymLocation(entry, 0);
                ASSERT_EQ(loc.count, 1u);
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_OBJECT_OFFSET);
                offset += static_cast<uint64_t>(loc.pieces[0].offset);
                holder = ELF_GetDieRef(entry, false);
            }
            ASSERT_TRUE(gdb.count(name)) << "gdb gave no offset";
            EXPECT_EQ(offset, gdb.at(name));
            EXPECT_EQ(path[0] >= ELF_GetNumMembers(type), name == "id_");
        }
        // Member functions of the base are found too; a name neither class has is not.
        EXPECT_STREQ(ELF_GetSymName(ELF_FindMember(type, "Id", 0, nullptr, 0)), "Id");
        EXPECT_EQ(ELF_FindMember(type, "nothing", 0, nullptr, 0), 0u);
    }
}

TEST(DwarfQueries, InvalidHandlesGiveTheNoneValues) {
    for (ELF_SYM_HANDLE h : {0ull, ~0ull, 0xB23ull << 52}) {
        uint64_t size = 7;
        EXPECT_EQ(ELF_GetSymConstValue(h, &size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(ELF_GetSymBitOffset(h), 0u);
        EXPECT_EQ(ELF_GetSymTypeText(h), nullptr);
        EXPECT_STREQ(ELF_GetSymDeclFile(h), "");
        EXPECT_EQ(ELF_GetSymDeclLine(h), 0u);
        EXPECT_EQ(ELF_GetParentHandle(h), 0u);
        EXPECT_EQ(ELF_GetAncestors(h, 0, nullptr), 0u);
        EXPECT_EQ(ELF_GetDieRef(h, true), 0u);
        EXPECT_EQ(ELF_GetNumMembers(h), 0u);
        EXPECT_EQ(ELF_GetMember(h, 0), 0u);
        EXPECT_EQ(ELF_GetSymArrayInfo(h).totalSize, 0u);
        EXPECT_EQ(ELF_GetSymLocation(h, 0).count, 0u);
        EXPECT_EQ(ELF_GetSymAddrRanges(h, 0, nullptr), 0u);
        EXPECT_EQ(ELF_FindMember(h, "x", 0, nullptr, 0), 0u);
    }
}

TEST(DwarfQueries, PathAndNameClassifications) {
    struct Case {
        const char* path;
        bool relative;
    };
    for (const Case& c : {Case{"", true}, Case{"./a.c", true}, Case{"src/main.c", true}, Case{"/work/a.c", false},
                          Case{"\\\\server\\a.c", false}, Case{"C:/work", false}, Case{"  _:x", false},
                          Case{"ab:c", true}})
        EXPECT_EQ(ELF_IsRelativePath(c.path), c.relative) << c.path;
    EXPECT_FALSE(ELF_IsRelativePath(nullptr));
    EXPECT_TRUE(ELF_IsBuiltinFileName("<stdin>"));
    EXPECT_TRUE(ELF_IsBuiltinFileName("/x/<built-in>"));
    EXPECT_FALSE(ELF_IsBuiltinFileName("in"));
    EXPECT_FALSE(ELF_IsBuiltinFileName(nullptr));
    EXPECT_TRUE(ELF_IsLocalLabelName(".L12"));
    EXPECT_TRUE(ELF_IsLocalLabelName("$t"));
    EXPECT_FALSE(ELF_IsLocalLabelName("main"));
    EXPECT_FALSE(ELF_IsLocalLabelName(nullptr));
    // Location classifications.
    ELF_SYM_LOC regThenMem{};
    regThenMem.count = 2;
    regThenMem.pieces[0].kind = ELF_LOC_REGISTER;
    regThenMem.pieces[1].kind = ELF_LOC_ADDRESS;
    EXPECT_FALSE(ELF_IsSimpleLocation(regThenMem));
    EXPECT_TRUE(ELF_HasRegisterAndMemoryPiece(regThenMem));
    ELF_SYM_LOC twoMem = regThenMem;
    twoMem.pieces[0].kind = ELF_LOC_ADDRESS;
    EXPECT_TRUE(ELF_IsSimpleLocation(twoMem));
    EXPECT_TRUE(ELF_IsLocationComplete(twoMem));
    ELF_SYM_LOC undefinedReg{};
    undefinedReg.count = 1;
    undefinedReg.pieces[0].kind = ELF_LOC_REGISTER;
    undefinedReg.pieces[0].reg = ELF_REG_UNDEFINED;
    EXPECT_FALSE(ELF_IsLocationComplete(undefinedReg));
    EXPECT_FALSE(ELF_IsLocationComplete(ELF_SYM_LOC{}));
    // Call-frame rule conversions.
    ELF_DwarfSpRegister = 13;
    const ELF_SYM_LOC same = ELF_CfiRuleToLoc(0, false, 4, ELF_REG_SAME_VALUE, 0);
    EXPECT_EQ(same.pieces[0].kind, ELF_LOC_REGISTER);
    EXPECT_EQ(same.pieces[0].reg, 4u);
    EXPECT_EQ(ELF_CfiRuleToLoc(0, true, 13, 7, 8).pieces[0].kind, ELF_LOC_REG_OFFSET);
    EXPECT_EQ(ELF_CfiRuleToLoc(0, true, 4, 7, -8).pieces[0].kind, ELF_LOC_CFA);
    EXPECT_EQ(ELF_CfiRuleToLoc(1, true, 4, 7, 8).pieces[0].kind, ELF_LOC_CFA_VALUE);
    EXPECT_EQ(ELF_CfiRuleToLoc(2, true, 4, 7, 8).count, 0u);
}

std::string FixtureName(const ::testing::TestParamInfo<ElfFixture>& info) { return info.param.name; }
// One DIE of readelf's ".debug_info" dump: where it sits in the tree and the
// references it carries (null entries have tag 0 and no parent).
constexpr uint16_t kAtName = 0x03, kAtSpecification = 0x47;

struct TreeDie {
    uint64_t offset = 0, parent = 0;
    uint32_t depth = 0, tag = 0;
    bool hasName = false;
    std::map<std::string, uint64_t> refs;  // DW_AT_specification, DW_AT_abstract_origin
    std::vector<uint64_t> children;        // in order, null entries left out
};
std::map<uint64_t, TreeDie> ReadelfTree(const std::string& readelf, const char* path) {
    static const std::regex die(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((DW_TAG_\w+)\))?)");
    static const std::regex ref(R"(^\s*<[0-9a-f]+>\s+DW_AT_(specification|abstract_origin)\s*: \(\w+\) <0x([0-9a-f]+)>)");
    static const std::regex name(R"(^\s*<[0-9a-f]+>\s+DW_AT_name\s*:)");
    std::map<uint64_t, TreeDie> tree;
    std::vector<uint64_t> stack;  // the open DIE at each depth
    bool inInfo = false;
    TreeDie* current = nullptr;
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({readelf, "--debug-dump=info", "-W", path}))) {
        if (line.find("Contents of the ") != std::string::npos) inInfo = line.find(".debug_info section") != std::string::npos;
        if (!inInfo) continue;
        if (std::regex_search(line, m, die)) {
            TreeDie d;
            d.depth = uint32_t(std::stoul(m[1]));
            d.offset = std::stoull(m[2], nullptr, 16);
            const bool null = std::stoul(m[3]) == 0;
            stack.resize(d.depth);
            if (!null) {
                d.tag = 1;  // a real entry; the tag itself is compared through its name below
                if (d.depth > 0 && !stack.empty()) {
                    d.parent = stack[d.depth - 1];
                    tree[d.parent].children.push_back(d.offset);
                }
                stack.push_back(d.offset);
            }
            current = &(tree[d.offset] = d);
        } else if (current && current->tag && std::regex_search(line, m, ref)) {
            current->refs[m[1]] = std::stoull(m[2], nullptr, 16);
        } else if (current && current->tag && std::regex_search(line, name)) {
            current->hasName = true;
        }
    }
    return tree;
}

// Reading by offset in any unit, iterating children and siblings, and the
// parent fields that iteration leaves, against readelf's tree. Units are
// visited from the last to the first, so every read jumps to another unit.
void ExpectTreeAsReadelf(const std::map<uint64_t, TreeDie>& tree, Loaded& l) {
    ASSERT_FALSE(tree.empty());
    ASSERT_NE(l.file, nullptr);
    int checkedParents = 0, nullEntries = 0;
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const TreeDie& d = it->second;
        bool noEntry = false;
        DWA_DIE read = ELF_LoadDie(l.file, d.offset, true, true, &noEntry);
        if (!d.tag) {
            EXPECT_EQ(read, nullptr) << "null entry 0x" << std::hex << d.offset;
            EXPECT_TRUE(noEntry) << "null entry 0x" << std::hex << d.offset;
            nullEntries++;
            DWA_FreeDie(read);
            continue;
        }
        ASSERT_NE(read, nullptr) << "0x" << std::hex << d.offset;
        EXPECT_EQ(DWA_Offset(read), d.offset);
        EXPECT_FALSE(noEntry);
        EXPECT_EQ(DWA_HasChildren(read), !d.children.empty()) << "0x" << std::hex << d.offset;
        EXPECT_EQ(ELF_FindDie(l.file, ELF_GetDieKey(read)) == read, false) << "a loaded DIE is the caller's";
        DWA_FreeDie(read);
        if (d.children.empty()) continue;
        DWA_DIE parent = ELF_GetDie(l.file, d.offset, true);
        ASSERT_NE(parent, nullptr);
        std::vector<uint64_t> children;
        for (DWA_DIE c = ELF_GetFirstChild(l.file, parent); c; c = ELF_GetNextSibling(l.file, c)) {
            children.push_back(DWA_Offset(c));
            if (children.size() > d.children.size() + 1) {
                DWA_FreeDie(c);
                break;
            }
        }
        EXPECT_EQ(children, d.children) << "children of 0x" << std::hex << d.offset;
        for (uint64_t c : d.children) {
            EXPECT_EQ(ELF_GetParentOffset(l.file, c, true), d.offset) << "parent of 0x" << std::hex << c;
            checkedParents++;
        }
    }
    EXPECT_GT(checkedParents, 0);
    EXPECT_GT(nullEntries, 0);

    // An offset past the section cannot be read: warning 62, not a null entry.
    l.session.Clear();
    bool noEntry = true;
    EXPECT_EQ(ELF_LoadDie(l.file, l.file->debugInfoSize + 64, true, true, &noEntry), nullptr);
    EXPECT_FALSE(noEntry);
    const std::vector<int> codes = l.session.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 62), codes.end());
}

TEST_P(Dwarf, DiesChildrenAndSiblingsMatchReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    Loaded l(fx);
    ExpectTreeAsReadelf(ReadelfTree(PeersOf(fx).readelf, fx.path), l);
}

// Below depth 64 the walk records every DIE's parent itself (subtrees that link
// to their sibling included), and a child iteration afterwards names the same.
TEST(DwarfDeep, TheWalkRecordsTheParentsBelowDepth64) {
    const ElfFixture fx{"deep", ELF_FX_DEEP, "arm", 2};
    ELFTEST_REQUIRE(fx, readelf);
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    int below = 0;
    for (const auto& [offset, d] : tree)
        if (d.tag && d.depth > 66) {
            EXPECT_EQ(ELF_GetParentOffset(l.file, offset, true), d.parent) << "after the walk: 0x" << std::hex << offset;
            below++;
        }
    EXPECT_GT(below, 0) << "the fixture nests no DIE below 66";
    ExpectTreeAsReadelf(tree, l);
    for (const auto& [offset, d] : tree)
        if (d.tag && d.depth > 0) EXPECT_EQ(ELF_GetParentOffset(l.file, offset, true), d.parent) << "0x" << std::hex << offset;
}

// What the walk recorded of a program, line by line: the kind lists in order,
// every DIE's parent, whether it is registered and its member, local and base
// lists, and the walk's counts.
std::vector<std::string> WalkRecord(ELF_FILE* f, const std::map<uint64_t, TreeDie>& tree) {
    std::vector<std::string> out;
    auto hex = [](uint64_t v) {
        std::ostringstream s;
        s << std::hex << v;
        return s.str();
    };
    for (uint32_t kind : {ELF_KIND_TYPES, ELF_KIND_COMP_UNITS, ELF_KIND_INLINE_FUNCS, ELF_KIND_NAMESPACE_EXTS,
                          ELF_KIND_FUNCS, ELF_KIND_GLOBAL_VARS, ELF_KIND_NAMESPACES})
        for (uint32_t n = 0, count = ELF_GetKindListCount(f, kind); n < count; n++) {
            DWA_DIE die = ELF_GetDieByHandle(ELF_GetKindListHandle(f, kind, n), nullptr);
            out.push_back("kind " + std::to_string(kind) + " #" + std::to_string(n) + " " + (die ? hex(DWA_Offset(die)) : "-"));
        }
    for (const auto& [offset, d] : tree) {
        if (!d.tag) continue;
        std::string line = hex(offset) + " parent " + hex(ELF_GetParentOffset(f, offset, true)) +
                           (ELF_FindDie(f, offset | ELF_HANDLE_INFO_BIT) ? " kept" : "");
        const ELF_DIE_INFO* info = ELF_GetDieInfo(f, offset | ELF_HANDLE_INFO_BIT);
        for (auto [label, which] : {std::pair{" members", &ELF_DIE_EXTRA::members}, std::pair{" locals", &ELF_DIE_EXTRA::locals},
                                    std::pair{" bases", &ELF_DIE_EXTRA::bases}})
            if (const ELF_DIE_VECTOR* v = info ? ELF_GetDieVector(info, which) : nullptr) {
                line += label;
                for (uint64_t k = 0; k < v->count; k++) line += " " + hex(v->items[k]);
            }
        out.push_back(line);
    }
    const ELF_WALK_STATS& w = f->walkStats;
    out.push_back("walk kept " + std::to_string(w.keptCount) + "/" + std::to_string(w.keptAttrSum) + " released " +
                  std::to_string(w.releasedCount) + "/" + std::to_string(w.releasedAttrSum) + " depth " +
                  std::to_string(w.maxDepth) + "/" + std::to_string(w.keptMaxDepth));
    out.push_back("symbols " + std::to_string(f->dwarfSymCount) + " members " + std::to_string(f->memberCount) +
                  " locals " + std::to_string(f->localCount));
    return out;
}

// The walk takes what a thread beside it read of each unit ahead of it (the
// DIEs' first answers, where their first child and their sibling lie) where the
// process has a second core: a program of many units opened by the walk alone
// (the opening thread held to one core) and with the reading ahead gives the
// same tables, and both are the tree readelf shows.
TEST(DwarfReadAhead, TheWalkRecordsTheSameWithAndWithoutReadingAhead) {
    const ElfFixture fx{"units", ELF_FX_UNITS, "arm", 2};
    ELFTEST_REQUIRE(fx, readelf);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core: the walk never reads ahead";
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);

    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::vector<std::string> alone;
    {
        Loaded l(fx);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_NE(l.file, nullptr);
        EXPECT_EQ(l.file->walkStats.unitsReadAhead, 0u);
        alone = WalkRecord(l.file, tree);
        ExpectTreeAsReadelf(tree, l);
    }
    ASSERT_GT(alone.size(), 160u * 20);

    // The thread starts a few units behind the walk: on a busy machine an open
    // may end before it has read one, and is made again.
    for (int attempt = 0; attempt < 20; attempt++) {
        Loaded l(fx);
        ASSERT_NE(l.file, nullptr);
        if (l.file->walkStats.unitsReadAhead == 0) continue;
        const std::vector<std::string> ahead = WalkRecord(l.file, tree);
        ASSERT_EQ(ahead.size(), alone.size());
        for (size_t i = 0; i < ahead.size(); i++) ASSERT_EQ(ahead[i], alone[i]) << "line " << i;
        ExpectTreeAsReadelf(tree, l);
        return;
    }
    FAIL() << "no open of 20 read a unit ahead of the walk";
}

// The variables readelf shows that the walk lists as global: every one of a unit's
// own that is no declaration, and those inside a function whose location is an
// address (a static one).
std::set<uint64_t> ReadelfGlobalVariables(const std::string& readelf, const char* path) {
    static const std::regex die(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+(?: \((DW_TAG_\w+)\))?)");
    std::set<uint64_t> globals;
    struct Entry {
        uint64_t offset = 0;
        bool variable = false, inFunction = false, declaration = false, staticLocation = false;
    } current;
    std::vector<bool> functionAt;  // per depth: the entry open there is a function
    auto close = [&] {
        if (current.variable && !current.declaration && (!current.inFunction || current.staticLocation))
            globals.insert(current.offset);
        current = Entry{};
    };
    bool inInfo = false;
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({readelf, "--debug-dump=info", "-W", path}))) {
        if (line.find("Contents of the ") != std::string::npos) inInfo = line.find(".debug_info section") != std::string::npos;
        if (!inInfo) continue;
        if (std::regex_search(line, m, die)) {
            close();
            const size_t depth = std::stoul(m[1]);
            const std::string tag = m[3];
            functionAt.resize(depth + 1);
            functionAt[depth] = tag == "DW_TAG_subprogram" || tag == "DW_TAG_inlined_subroutine" ||
                                tag == "DW_TAG_subroutine_type";
            current.offset = std::stoull(m[2], nullptr, 16);
            current.variable = tag == "DW_TAG_variable";
            current.inFunction = std::find(functionAt.begin(), functionAt.begin() + depth, true) != functionAt.begin() + depth;
        } else if (line.find("DW_AT_declaration") != std::string::npos) {
            current.declaration = true;
        } else if (line.find("DW_AT_location") != std::string::npos) {
            current.staticLocation = std::regex_search(line, std::regex(R"(\(DW_OP_addr(x)?[:)])"));
        }
    }
    close();
    return globals;
}

// The reading ahead on a pool of threads, one a core of the process's beyond the
// walk's, joined by the line tables' thread once its tables are done: opened on
// one core (the walk alone), on two (one reader beside it) and on every core (a
// pool where there are three or more), the walk records the same tables, the
// tree readelf shows, and the global variables readelf shows, the static
// variable of each unit's function among them (what the readers answer of a
// local's location ahead of the walk).
TEST(DwarfReadAhead, APoolOfReadersGivesTheWalkTheSameTables) {
    const ElfFixture fx{"units", ELF_FX_UNITS, "arm", 2};
    ELFTEST_REQUIRE(fx, readelf);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);
    const std::set<uint64_t> globals = ReadelfGlobalVariables(PeersOf(fx).readelf, fx.path);
    ASSERT_GE(globals.size(), 160u * 2);  // each unit's list and its function's static

    std::vector<std::string> alone;
    std::set<int> counts{1, std::min(2, CPU_COUNT(&all)), CPU_COUNT(&all)};
    for (const int cores : counts) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; c++)
            if (CPU_ISSET(c, &all)) CPU_SET(c, &some), taken++;
        // The readers start beside the walk: on a busy machine an open may end
        // before they have read a unit, and is made again.
        for (int attempt = 0; attempt < 20; attempt++) {
            ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
            Loaded l(fx);
            ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
            ASSERT_NE(l.file, nullptr);
            if (cores == 1) EXPECT_EQ(l.file->walkStats.unitsReadAhead, 0u);
            if (cores > 1 && l.file->walkStats.unitsReadAhead == 0 && attempt < 19) continue;
            EXPECT_EQ(cores > 1, l.file->walkStats.unitsReadAhead > 0);
            const std::vector<std::string> record = WalkRecord(l.file, tree);
            if (alone.empty()) alone = record;
            ASSERT_EQ(record.size(), alone.size());
            for (size_t i = 0; i < record.size(); i++) ASSERT_EQ(record[i], alone[i]) << "line " << i;
            std::set<uint64_t> listed;
            for (uint32_t n = 0, count = ELF_GetKindListCount(l.file, ELF_KIND_GLOBAL_VARS); n < count; n++)
                if (DWA_DIE die = ELF_GetDieByHandle(ELF_GetKindListHandle(l.file, ELF_KIND_GLOBAL_VARS, n), nullptr))
                    listed.insert(DWA_Offset(die));
            EXPECT_EQ(listed, globals);
            ExpectTreeAsReadelf(tree, l);
            break;
        }
    }
}

// Inheritance of attributes, against the links readelf shows: a definition
// without a name takes its declaration's (kAtSpecification) or its abstract
// origin's; the declaration links themselves never inherit.
TEST_P(Dwarf, InheritedAttributesFollowTheLinksReadelfShows) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    int inherited = 0;
    for (const auto& [offset, d] : tree) {
        if (!d.tag) continue;
        DWA_DIE die = ELF_GetDie(l.file, offset, true);
        ASSERT_NE(die, nullptr) << "0x" << std::hex << offset;
        const ELF_ATTR own = ELF_GetOwnAttr(die, kAtName);
        EXPECT_EQ(bool(own), d.hasName) << "0x" << std::hex << offset;
        const ELF_ATTR name = ELF_GetAttr(l.file, die, kAtName);
        if (d.hasName) {
            EXPECT_EQ(name.holder, die);
            EXPECT_EQ(name.attr, kAtName);
            EXPECT_NE(name.form, 0);
            continue;
        }
        for (const char* link : {"specification", "abstract_origin"}) {
            auto r = d.refs.find(link);
            if (r == d.refs.end() || !tree.count(r->second) || !tree.at(r->second).hasName) continue;
            ASSERT_TRUE(name) << "0x" << std::hex << offset << " through " << link;
            EXPECT_EQ(DWA_Offset(name.holder), r->second) << "0x" << std::hex << offset << " through " << link;
            inherited++;
            // The declaration has no link of its own and takes none from its definition.
            DWA_DIE target = ELF_GetDie(l.file, r->second, true);
            if (std::string(link) == "specification" && !tree.at(r->second).refs.count("specification"))
                EXPECT_FALSE(ELF_GetAttr(l.file, target, kAtSpecification)) << "0x" << std::hex << r->second;
            EXPECT_FALSE(ELF_GetAttr(l.file, die, kAtName, 6)) << "nothing beyond depth 5";
            break;
        }
    }
    if (std::string(fx.name).find("cpp") != std::string::npos) EXPECT_GT(inherited, 0);
}

// Whether a DIE's memory was given back; only an address-sanitizer build can
// tell (libdwarf itself is not instrumented, so a read of a freed DIE passes
// unnoticed).
bool Freed(DWA_DIE die) {
#ifdef ELFTEST_CAN_SEE_FREES
    return __asan_address_is_poisoned(die) != 0;
#else
    (void)die;
    return false;
#endif
}

// Each unit is walked once: walking every unit again offers no DIE to a
// collector (each was visited); a walk without unit or collectors is refused.
int g_offered = 0;
int CountOffer(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int) { return ++g_offered, 0; }

TEST_P(Dwarf, ASecondWalkOffersNoDieToTheCollectors) {
    const ElfFixture& fx = GetParam();
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    const ELF_DIE_COLLECTOR counting[] = {CountOffer};
    const uint32_t units = ELF_GetNumCompUnits(l.file);
    ASSERT_GT(units, 0u);
    const uint64_t walked = l.file->walkStats.keptCount + l.file->walkStats.releasedCount;
    g_offered = 0;
    for (uint32_t n = 0; n < units; n++) {
        DWA_DIE unit = ELF_GetDieByHandle(ELF_GetCompUnit(l.file, n), nullptr);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(ELF_WalkUnit(l.file, unit, counting, 1), 0);
        EXPECT_EQ(ELF_WalkUnit(l.file, unit, counting, 0), -1);
        EXPECT_EQ(ELF_WalkUnit(l.file, unit, nullptr, 1), -1);
    }
    EXPECT_EQ(g_offered, 0);
    EXPECT_GT(l.file->walkStats.keptCount + l.file->walkStats.releasedCount, walked) << "the DIEs were walked again";
    EXPECT_EQ(ELF_WalkUnit(l.file, nullptr, counting, 1), -1);
    EXPECT_EQ(ELF_RegisterUnitSymbols(l.file, nullptr), -1);
}

// The walk steps from child to child with the sibling step, which frees the
// DIE it is given unless the DIE table holds it. Against readelf's tree: every
// DIE the walk kept is still allocated, and every DIE above depth 64 has
// readelf's parent, so no child was left out; the
// sibling step frees a transient DIE and leaves a registered one.
TEST_P(Dwarf, WalkKeepsItsDiesAllocatedAndRecordsReadelfsParents) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
#ifndef ELFTEST_CAN_SEE_FREES
    GTEST_SKIP() << "frees are seen only in an address-sanitizer build";
#endif
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    int registered = 0, parents = 0;
    for (const auto& [offset, d] : tree) {
        if (!d.tag) continue;
        if (DWA_DIE kept = ELF_FindDie(l.file, offset | ELF_HANDLE_INFO_BIT)) {
            EXPECT_FALSE(Freed(kept)) << "0x" << std::hex << offset;
            registered++;
        }
        if (d.depth > 0 && d.depth < 64) {
            EXPECT_EQ(ELF_GetParentOffset(l.file, offset, true), d.parent) << "0x" << std::hex << offset;
            parents++;
        }
    }
    EXPECT_GT(registered, 0);
    EXPECT_GT(parents, 0);
    for (uint32_t kind : {ELF_KIND_FUNCS, ELF_KIND_GLOBAL_VARS, ELF_KIND_INLINE_FUNCS}) {
        const uint32_t count = ELF_GetKindListCount(l.file, kind);
        if (kind != ELF_KIND_INLINE_FUNCS) EXPECT_GT(count, 0u) << kind;
        for (uint32_t n = 0; n < count; n++) {
            DWA_DIE die = ELF_GetDieByHandle(ELF_GetKindListHandle(l.file, kind, n), nullptr);
            ASSERT_NE(die, nullptr) << kind << " #" << n;
            EXPECT_FALSE(Freed(die)) << kind << " #" << n;
            EXPECT_TRUE(tree.count(DWA_Offset(die)) && tree.at(DWA_Offset(die)).tag) << kind << " #" << n;
        }
    }

    for (const auto& [offset, d] : tree) {
        if (d.children.size() < 3) continue;
        DWA_DIE first = ELF_GetDie(l.file, d.children[0], true);
        ASSERT_NE(first, nullptr);
        DWA_DIE second = ELF_GetNextSibling(l.file, first);
        EXPECT_FALSE(Freed(first)) << "registered: the DIE table's";
        EXPECT_EQ(ELF_FindDie(l.file, ELF_GetDieKey(first)), first);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(DWA_Offset(second), d.children[1]);
        DWA_DIE third = ELF_GetNextSibling(l.file, second);
        EXPECT_TRUE(Freed(second)) << "transient: the caller's, freed by the step";
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(DWA_Offset(third), d.children[2]);
        DWA_FreeDie(third);
        break;
    }
}

// The walk releases the DIEs no collector keeps (types that name no symbol,
// their qualifiers and subranges); read again by offset, from the last unit to
// the first, each is the entry readelf lists there: its name, children and
// parent, and it stays registered from then on.
TEST_P(Dwarf, AReleasedDieReadAgainIsTheEntryReadelfListsThere) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    const std::map<uint64_t, TreeDie> tree = ReadelfTree(PeersOf(fx).readelf, fx.path);
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    int released = 0;
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const auto& [offset, d] = *it;
        if (!d.tag || ELF_FindDie(l.file, offset | ELF_HANDLE_INFO_BIT)) continue;
        released++;
        DWA_DIE die = ELF_GetDie(l.file, offset, true);
        ASSERT_NE(die, nullptr) << "0x" << std::hex << offset;
        EXPECT_EQ(DWA_Offset(die), offset);
        EXPECT_EQ(DWA_HasAttr(die, 0x03 /* DW_AT_name */), d.hasName) << "0x" << std::hex << offset;
        EXPECT_EQ(DWA_HasChildren(die), !d.children.empty()) << "0x" << std::hex << offset;
        if (d.depth < 64) {
            EXPECT_EQ(ELF_GetParentOffset(l.file, offset, true), d.parent) << "0x" << std::hex << offset;
        }
        EXPECT_EQ(ELF_FindDie(l.file, offset | ELF_HANDLE_INFO_BIT), die);
    }
    EXPECT_GT(released, 0) << "the walk released no DIE";
}

// What a caller passes at each call site, as llvm-dwarfdump lists the call
// sites (also those inside lexical blocks and inline expansions) with their
// parameters: the register, and a value that is a constant or a register plus
// an offset. The search starts at the enclosing function.
TEST_P(Dwarf, CallSiteValuesMatchLlvmDwarfdumpAtEveryNesting) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(DwarfDump());
    static const std::regex die(R"(^0x([0-9a-f]+):( +)(DW_TAG_\w+|NULL))");
    static const std::regex returnPc(R"(^\s+DW_AT_(call_return_pc|low_pc)\s+\((0x[0-9a-f]+)\))");
    static const std::regex location(R"(^\s+DW_AT_location\s+\(DW_OP_reg(\d+) )");
    static const std::regex value(
        R"(^\s+DW_AT_(?:call_value|GNU_call_site_value)\s+\(DW_OP_(?:breg(\d+) \w+([+-]\d+)|lit(\d+)|const\du (0x[0-9a-f]+|\d+))\)$)");
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    struct Open {
        uint64_t offset;
        std::string tag;
    };
    std::vector<Open> open;  // the DIEs enclosing the current one, by depth
    uint64_t function = 0, site = ~0ull;
    int reg = -1, checked = 0, nested = 0;
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({DwarfDump(), "--debug-info", fx.path}))) {
        if (std::regex_search(line, m, die)) {
            const size_t depth = (m[2].length() - 1) / 2;
            open.resize(std::min(open.size(), depth));
            if (m[3] == "NULL") continue;
            const std::string tag = m[3];
            function = 0;
            for (auto it = open.rbegin(); it != open.rend() && !function; ++it)
                if (it->tag == "DW_TAG_subprogram") function = it->offset;
            if (tag == "DW_TAG_call_site" || tag == "DW_TAG_GNU_call_site") {
                site = ~0ull;
                nested += !open.empty() && open.back().tag != "DW_TAG_subprogram";
            }
            if (tag != "DW_TAG_call_site_parameter" && tag != "DW_TAG_GNU_call_site_parameter") reg = -1;
            open.push_back({std::stoull(m[1], nullptr, 16), tag});
        } else if (!open.empty() && open.back().tag.find("call_site") != std::string::npos &&
                   open.back().tag.find("parameter") == std::string::npos && std::regex_search(line, m, returnPc)) {
            site = std::stoull(m[2], nullptr, 16);
        } else if (std::regex_search(line, m, location)) {
            reg = std::stoi(m[1]);
        } else if (reg >= 0 && site != ~0ull && function && std::regex_search(line, m, value)) {
            DWA_DIE f = ELF_GetDie(l.file, function, true);
            ASSERT_NE(f, nullptr) << "0x" << std::hex << function;
            ELF_SYM_LOC loc{};
            std::ostringstream at;
            at << "call at 0x" << std::hex << site << " r" << std::dec << reg;
            const std::string where = at.str();
            ASSERT_TRUE(ELF_GetCallSiteValue(l.file, f, site, uint32_t(reg), &loc)) << where;
            ASSERT_EQ(loc.count, 1u) << where;
            if (m[1].matched) {
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_REG_OFFSET) << where;
                EXPECT_EQ(loc.pieces[0].reg, std::stoul(m[1])) << where;
                EXPECT_EQ(loc.pieces[0].offset, std::stoll(m[2])) << where;
            } else {
                EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_VALUE) << where;
                EXPECT_EQ(loc.pieces[0].value, m[3].matched ? std::stoull(m[3]) : std::stoull(m[4], nullptr, 0))
                    << where;
            }
            checked++;
            reg = -1;
        }
    }
    // Every fixture calls through at least one parameter with such a value;
    // the C++ ones also inside blocks and inline expansions.
    EXPECT_GT(checked, 0);
    if (std::string(fx.name).find("cpp") != std::string::npos) EXPECT_GT(nested, 0);
}

// Every numeric attribute value as llvm-dwarfdump shows it with its form: the
// address forms read as addresses, the constant forms as unsigned data (a data
// form compared in its own width, since the dump may show it signed), the
// signed, flag and reference forms by their own readers.
TEST_P(Dwarf, AttributeValuesOfEveryNumericFormMatchLlvmDwarfdump) {
    const ElfFixture& fx = GetParam();
    KELVO_REQUIRE_PEER(DwarfDump());
    static const std::map<std::string, uint16_t> codes = {
        {"type", 0x49}, {"decl_line", 0x3b}, {"decl_file", 0x3a}, {"decl_column", 0x39},
        {"data_member_location", 0x38}, {"byte_size", 0x0b}, {"sibling", 0x01}, {"encoding", 0x3e},
        {"upper_bound", 0x2f}, {"prototyped", 0x27}, {"external", 0x3f}, {"location", 0x02},
        {"GNU_locviews", 0x2137}, {"low_pc", 0x11}, {"high_pc", 0x12}, {"declaration", 0x3c},
        {"call_return_pc", 0x7d}, {"call_origin", 0x7f}, {"abstract_origin", 0x31}, {"call_all_calls", 0x7a},
        {"stmt_list", 0x10}, {"language", 0x13}, {"import", 0x18}, {"ranges", 0x55}, {"const_value", 0x1c},
        {"artificial", 0x34}, {"object_pointer", 0x64}, {"specification", 0x47}, {"call_tail_call", 0x82},
        {"call_all_tail_calls", 0x7c}, {"accessibility", 0x32}, {"data_bit_offset", 0x6b}, {"bit_size", 0x0d},
        {"noreturn", 0x87}, {"inline", 0x20}, {"call_line", 0x59}, {"call_file", 0x58}, {"call_column", 0x57},
        {"entry_pc", 0x52}, {"GNU_entry_view", 0x2138}, {"containing_type", 0x1d}, {"macros", 0x79},
        {"virtuality", 0x4c}, {"GNU_all_call_sites", 0x2117}, {"GNU_all_tail_call_sites", 0x2116},
        {"explicit", 0x63}, {"GNU_macros", 0x2119}};
    // The reader each form takes, and the width a data form is compared in.
    struct FormClass {
        const char* reader;
        uint64_t mask;
    };
    static const std::map<std::string, FormClass> forms = {
        {"addr", {"address", ~0ull}},        {"data1", {"constant", 0xff}},
        {"data2", {"constant", 0xffff}},     {"data4", {"constant", 0xffffffffull}},
        {"data8", {"constant", ~0ull}},      {"udata", {"constant", ~0ull}},
        {"sec_offset", {"constant", ~0ull}}, {"sdata", {"signed", ~0ull}},
        {"implicit_const", {"signed", ~0ull}}, {"flag", {"flag", ~0ull}},
        {"flag_present", {"flag", ~0ull}},   {"ref4", {"reference", ~0ull}},
        {"ref_addr", {"reference", ~0ull}}};
    static const std::regex die(R"(^0x([0-9a-f]+):\s+DW_TAG_)");
    static const std::regex attr(R"(^\s+DW_AT_(\w+) \[DW_FORM_(\w+)\]\s+\((0x[0-9a-f]+|-?[0-9]+|true)\b)");
    Loaded l(fx);
    ASSERT_NE(l.file, nullptr);
    std::map<std::string, int> checked;
    DWA_DIE current = nullptr;
    uint64_t offset = 0;
    std::smatch m;
    for (const std::string& line :
         kelvo::test::SplitLines(RunPeer({DwarfDump(), "--debug-info", "--show-form", fx.path}))) {
        if (std::regex_search(line, m, die)) {
            offset = std::stoull(m[1], nullptr, 16);
            current = ELF_GetDie(l.file, offset, true);
            ASSERT_NE(current, nullptr) << "0x" << std::hex << offset;
            continue;
        }
        if (!current || !std::regex_search(line, m, attr)) continue;
        const auto code = codes.find(m[1]);
        const auto form = forms.find(m[2]);
        if (code == codes.end() || form == forms.end()) continue;
        const std::string text = m[3];
        const uint64_t expected = text == "true"                 ? 1
                                  : text.rfind("0x", 0) == 0     ? std::stoull(text, nullptr, 16)
                                                                 : uint64_t(std::stoll(text));
        uint64_t value = ~0ull;
        ASSERT_TRUE(ELF_GetAttrValue(l.file, current, code->second, &value))
            << "0x" << std::hex << offset << " DW_AT_" << m[1] << " DW_FORM_" << m[2];
        EXPECT_EQ(value & form->second.mask, expected & form->second.mask)
            << "0x" << std::hex << offset << " DW_AT_" << m[1] << " DW_FORM_" << m[2];
        checked[form->second.reader]++;
    }
    for (const char* reader : {"address", "constant", "flag", "reference"})
        EXPECT_GT(checked[reader], 0) << reader;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Dwarf, ::testing::ValuesIn(DwarfFixtures()), FixtureName);
INSTANTIATE_TEST_SUITE_P(Fixtures, DwarfC, ::testing::ValuesIn(CDwarfFixtures()), FixtureName);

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

// An int[4] kept as r0, r12, nothing and the constant 7 (4 bytes each): each
// element has the piece that holds its bytes, and no other.
TEST(DwarfQueries, MembersOfAPiecedObjectTakeTheirOwnPieces) {
    ELF_SYM_LOC arr{};
    arr.count = 4;
    arr.pieces[0].kind = ELF_LOC_REGISTER, arr.pieces[0].reg = 0, arr.pieces[0].size = 4;
    arr.pieces[1].kind = ELF_LOC_REGISTER, arr.pieces[1].reg = 12, arr.pieces[1].size = 4;
    arr.pieces[2].kind = ELF_LOC_NONE, arr.pieces[2].size = 4;
    arr.pieces[3].kind = ELF_LOC_VALUE, arr.pieces[3].value = 7, arr.pieces[3].size = 4;
    EXPECT_FALSE(ELF_IsLocationComplete(arr));

    const ELF_SYM_LOC second = ELF_SliceLocation(arr, 4, 4, false);
    ASSERT_EQ(second.count, 1u);
    EXPECT_EQ(second.pieces[0].kind, ELF_LOC_REGISTER);
    EXPECT_EQ(second.pieces[0].reg, 12u);
    EXPECT_EQ(second.pieces[0].size, 4u);
    EXPECT_TRUE(ELF_IsLocationComplete(second));

    const ELF_SYM_LOC third = ELF_SliceLocation(arr, 8, 4, false);
    ASSERT_EQ(third.count, 1u);
    EXPECT_EQ(third.pieces[0].kind, ELF_LOC_NONE);
    EXPECT_FALSE(ELF_IsLocationComplete(third));

    const ELF_SYM_LOC last = ELF_SliceLocation(arr, 12, 4, false);
    ASSERT_EQ(last.count, 1u);
    EXPECT_EQ(last.pieces[0].kind, ELF_LOC_VALUE);
    EXPECT_EQ(last.pieces[0].value, 7u);

    // Two elements at once span two pieces; bytes past the last piece have no
    // value. The upper half of a register is the register from its third byte
    // on (a little-endian target); on a big-endian one it has no value here.
    EXPECT_EQ(ELF_SliceLocation(arr, 0, 8, false).count, 2u);
    const ELF_SYM_LOC upper = ELF_SliceLocation(arr, 2, 2, false);
    ASSERT_EQ(upper.count, 1u);
    EXPECT_EQ(upper.pieces[0].kind, ELF_LOC_REGISTER);
    EXPECT_EQ(upper.pieces[0].reg, 0u);
    EXPECT_EQ(upper.pieces[0].nestedOffset, 2);
    EXPECT_EQ(upper.pieces[0].size, 2u);
    EXPECT_EQ(ELF_SliceLocation(upper, 1, 1, false).pieces[0].nestedOffset, 3);
    EXPECT_EQ(ELF_SliceLocation(arr, 2, 2, true).pieces[0].kind, ELF_LOC_NONE);
    EXPECT_EQ(ELF_SliceLocation(arr, 16, 4, false).count, 0u);

    // Memory pieces move by the offset into them; constants shift.
    ELF_SYM_LOC mem{};
    mem.count = 2;
    mem.pieces[0].kind = ELF_LOC_ADDRESS, mem.pieces[0].address = 0x1000, mem.pieces[0].size = 8;
    mem.pieces[1].kind = ELF_LOC_VALUE, mem.pieces[1].value = 0x11223344, mem.pieces[1].size = 4;
    const ELF_SYM_LOC inMem = ELF_SliceLocation(mem, 4, 4, false);
    ASSERT_EQ(inMem.count, 1u);
    EXPECT_EQ(inMem.pieces[0].address, 0x1004u);
    const ELF_SYM_LOC inValue = ELF_SliceLocation(mem, 10, 2, false);
    ASSERT_EQ(inValue.count, 1u);
    EXPECT_EQ(inValue.pieces[0].value & 0xFFFF, 0x1122u);
}

}  // namespace
