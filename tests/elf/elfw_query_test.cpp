// The program-file interface's symbol, line, scope and function queries on
// cross-built programs, against binutils and gdb on the same files: every line
// address against addr2line -f -i, line-to-address against gdb's "info line",
// functions against readelf's symbol table, locals against "info scope", global addresses
// against "info address"; then the building blocks whose edge cases a peer cannot show
// (interval ends, neighbouring line addresses, rule texts, list orders).

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <thread>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "elf_die.h"
#include "elf_test_util.h"
#include "elfw_addr_ranges.h"
#include "elfw_code_ranges.h"
#include "elfw_file_queries.h"
#include "elfw_file_ids.h"
#include "elfw_func_lookup.h"
#include "elfw_func_tree.h"
#include "elfw_inline_cfi.h"
#include "elfw_labels.h"
#include "elfw_line_map.h"
#include "elfw_macros.h"
#include "elfw_open.h"
#include "elfw_scope_names.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_symbol_lists.h"
#include "gui_util.h"
#include "string_hash.h"

namespace {

using namespace elftest;

// The interface's debug lines are not wanted in the test output.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Program {
    std::string name, path, toolchain;
    unsigned align;
};

std::vector<Program> Programs() {
    std::vector<Program> out;
    for (const char* n : {"arm_c_O2", "arm_cpp_O2", "rv64"}) {
        const ElfFixture& fx = Fixture(n);
        out.push_back({fx.name, fx.path, fx.toolchain, fx.codeAlignment});
    }
    out.push_back({"scopes", ELFW_FX_SCOPES, "arm", 2});
    out.push_back({"far", ELFW_FX_FAR, "riscv", 2});
    return out;
}

Program ProgramNamed(const std::string& name) {
    for (const Program& p : Programs())
        if (p.name == name) return p;
    return {};
}

std::string Addr2line(const Program& p) {
    return p.toolchain == "arm" ? KELVO_PEER_ARM_ADDR2LINE : KELVO_PEER_RISCV_ADDR2LINE;
}
std::string Readelf(const Program& p) {
    return p.toolchain == "arm" ? KELVO_PEER_ARM_READELF : KELVO_PEER_RISCV_READELF;
}

// Opens a program through the interface for one test and closes it after.
struct Opened {
    ParserSession session;
    QtMessageHandler previous;
    explicit Opened(const Program& p) : session(p.align), previous(qInstallMessageHandler(Quiet)) {
        ELFW_RegisterServices();
        EXPECT_EQ(ELFW_Open(QString::fromStdString(p.path)), 0) << p.path;
    }
    ~Opened() {
        ELFW_Close();
        qInstallMessageHandler(previous);
    }
};

#define REQUIRE_PROGRAM(p, peer)                \
    do {                                        \
        KELVO_REQUIRE_PEER((p).path);           \
        KELVO_REQUIRE_PEER(peer);               \
    } while (0)

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A demangled peer name without its parameter list and scope: "ns::C::f(int)" -> "f".
std::string PlainName(std::string name) {
    if (const size_t paren = name.find('('); paren != std::string::npos && paren > 0) name.erase(paren);
    if (const size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

struct Frame {
    std::string function, file;
    uint32_t line = 0;
};

// addr2line -f -i -C for many addresses: per address its frames, innermost
// first. Each address is followed by a marker address 0 so that the frames of
// one address can be told apart from the next's.
std::vector<std::vector<Frame>> Addr2lineFrames(const Program& p, const std::vector<uint64_t>& addrs) {
    std::vector<std::vector<Frame>> out;
    const size_t chunk = 2000;
    for (size_t first = 0; first < addrs.size(); first += chunk) {
        std::vector<std::string> argv = {Addr2line(p), "-f", "-i", "-C", "-a", "-e", p.path};
        for (size_t i = first; i < std::min(addrs.size(), first + chunk); i++) argv.push_back(Hex(addrs[i]));
        std::vector<std::string> lines = kelvo::test::SplitLines(RunPeer(argv));
        static const std::regex address(R"(^0x[0-9a-f]+$)");
        static const std::regex fileLine(R"(^(.*):(\d+|\?)( \(discriminator \d+\))?$)");
        for (size_t i = 0; i < lines.size(); i++) {
            if (std::regex_match(lines[i], address)) {
                out.emplace_back();
                continue;
            }
            if (out.empty() || i + 1 >= lines.size()) break;
            Frame f;
            f.function = lines[i];
            std::smatch m;
            if (std::regex_match(lines[i + 1], m, fileLine)) {
                f.file = m[1];
                f.line = m[2] == "?" ? 0 : static_cast<uint32_t>(std::stoul(m[2]));
            }
            out.back().push_back(f);
            i++;
        }
    }
    return out;
}

// One gdb run over a list of commands; its output lines.
std::vector<std::string> Gdb(const std::string& path, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx"};
    for (const std::string& c : commands) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    argv.push_back(path);
    return kelvo::test::SplitLines(RunPeer(argv));
}

std::string FilePathOf(uint32_t id) { return ELFW_FilePaths.value(id).toStdString(); }

class ElfwPrograms : public testing::TestWithParam<Program> {};

// Whether the function found at a is the one the peer names: the same name, a
// template instance (gcc's DWARF names "f<short int>", the demangler "f<short>"),
// a static initializer, or another function symbol that also holds the address
// (entry points into shared code, like RISC-V's __riscv_save_N).
bool SameFunction(ELF_SYM_HANDLE f, const std::string& peerName, uint64_t a) {
    const std::string name = PlainName(peerName);
    if (ELFW_GetSymName(f).toStdString() == name) return true;
    if (peerName.find('<') != std::string::npos || peerName.rfind("_GLOBAL__", 0) == 0) return true;
    for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(QString::fromStdString(name), 1, 0, 0, 1, 0)) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        if (r.start <= a && a - r.start < r.size && ELFW_GetFuncsAtAddr(a).contains(f)) return true;
    }
    return false;
}

// Every address of the line mapping: its source file and line, the innermost
// function (the inlined one where code was inlined) and the call site of an
// inlined expansion equal addr2line's frames. Where the line table puts a
// non-statement row last at an address, addr2line takes that row and the
// mapping (like gdb) the statement row before it: there gdb's "info line"
// is the peer. This also holds the lookups on 64-bit addresses: "far" has
// code on both sides of 4 GiB.
TEST_P(ElfwPrograms, LineAddressesMatchAddr2line) {
    const Program& p = GetParam();
    REQUIRE_PROGRAM(p, Addr2line(p));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    Opened open(p);
    const std::vector<uint64_t> addrs = ELFW_LineAddrs;
    ASSERT_GT(addrs.size(), 5u);
    const std::vector<std::vector<Frame>> peer = Addr2lineFrames(p, addrs);
    ASSERT_EQ(peer.size(), addrs.size());
    size_t compared = 0, inlined = 0;
    std::vector<std::pair<uint64_t, uint32_t>> toGdb;
    for (size_t i = 0; i < addrs.size(); i++) {
        const uint64_t a = addrs[i];
        const std::vector<Frame>& frames = peer[i];
        if (frames.empty() || frames[0].function == "??" || frames[0].line == 0) continue;
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(a);
        if (loc.line != frames[0].line) toGdb.push_back({a, loc.line});
        else EXPECT_EQ(BaseName(FilePathOf(loc.file)), BaseName(frames[0].file)) << Hex(a);
        const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, false);
        EXPECT_TRUE(SameFunction(f, frames[0].function, a))
            << Hex(a) << ": " << ELFW_GetSymName(f).toStdString() << " / " << frames[0].function;
        if (frames.size() > 1) {
            inlined++;
            EXPECT_EQ(ELFW_GetSymSrcLoc(f).line, frames[1].line) << "call site of the expansion at " << Hex(a);
            const ELF_SYM_HANDLE outer = ELFW_GetFuncByAddr(a, true);
            EXPECT_TRUE(SameFunction(outer, frames.back().function, a))
                << Hex(a) << ": " << ELFW_GetSymName(outer).toStdString() << " / " << frames.back().function;
        }
        compared++;
    }
    EXPECT_GT(compared, addrs.size() / 2);
    EXPECT_LT(toGdb.size(), compared / 4) << "most addresses end with a statement row";
    if (p.name == "scopes") {
        EXPECT_GT(inlined, 3u);
    }
    std::vector<std::string> commands;
    for (const auto& [a, line] : toGdb) commands.push_back("info line *" + Hex(a));
    static const std::regex gdbLine(R"(^Line (\d+) of ".*" (?:starts at|is at) address (0x[0-9a-f]+))");
    std::map<uint64_t, uint32_t> gdbLines;
    if (!commands.empty())
        for (const std::string& out : Gdb(p.path, commands)) {
            std::smatch m;
            if (std::regex_search(out, m, gdbLine)) gdbLines[std::stoull(m[2], nullptr, 16)] = std::stoul(m[1]);
        }
    for (const auto& [a, line] : toGdb) {
        ASSERT_TRUE(gdbLines.count(a)) << Hex(a);
        EXPECT_EQ(line, gdbLines[a]) << Hex(a);
    }
}

// Every function symbol of the symbol table with a size (readelf -sW) is one
// entry of the functions list with that start and at least that size, found
// by any address inside it, its last byte included, and not by the byte after.
TEST_P(ElfwPrograms, FunctionsMatchTheSymbolTable) {
    const Program& p = GetParam();
    REQUIRE_PROGRAM(p, Readelf(p));
    Opened open(p);
    std::map<uint64_t, ELF_SYM_HANDLE> byStart;
    for (ELF_SYM_HANDLE f : ELFW_GetFuncList()) {
        const AddrRange r = ELFW_GetSymAddrRange(f);
        if (r.size == 0) continue;  // an abstract function, listed for its expansions
        EXPECT_TRUE(byStart.emplace(r.start, f).second) << "two entries at " << Hex(r.start);
    }
    size_t checked = 0;
    for (const SymbolRow& row : ParseSymbols(RunPeer({Readelf(p), "-sW", p.path}))) {
        if (row.type != "FUNC" || row.size == 0) continue;
        const uint64_t start = row.value & ~uint64_t{1};
        auto it = byStart.find(start);
        ASSERT_NE(it, byStart.end()) << row.name << " at " << Hex(start);
        const AddrRange r = ELFW_GetSymAddrRange(it->second);
        EXPECT_GE(r.size, row.size) << row.name;
        EXPECT_TRUE(ELFW_GetFuncsAtAddr(start + row.size - 1).contains(it->second)) << row.name << ": last byte";
        EXPECT_FALSE(ELFW_GetFuncsAtAddr(r.start + r.size).contains(it->second)) << row.name << ": byte after";
        EXPECT_EQ(ELFW_GetFuncsList(start), it->second) << row.name << ": the entry starting there";
        if (row.size > 1) EXPECT_EQ(ELFW_GetFuncsList(start + 1), 0u) << row.name << ": only exact starts";
        checked++;
    }
    EXPECT_GT(checked, 3u);
    EXPECT_EQ(ELFW_GetFuncByAddr(0, false), 0u);
    // The entry function is readelf's "main".
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE entry = ELF_GetEntryFuncHandle();
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(ELFW_GetSymName(entry), QStringLiteral("main"));
    for (const SymbolRow& row : ParseSymbols(RunPeer({Readelf(p), "-sW", p.path})))
        if (row.type == "FUNC" && row.name == "main") {
            EXPECT_EQ(ELFW_GetSymAddrRange(entry).start, row.value & ~uint64_t{1});
        }
}

// Code labels against nm -C: at the first address of every function symbol
// readelf lists, the label is one of nm's names for that address (parameter
// lists and a template's return type aside, cut to the label's 63 bytes); inside the function the label
// is empty with the exact-start flag and the same name without it.
TEST_P(ElfwPrograms, LabelsMatchNm) {
    const Program& p = GetParam();
    const std::string nm = p.toolchain == "arm" ? KELVO_PEER_ARM_NM : KELVO_PEER_RISCV_NM;
    REQUIRE_PROGRAM(p, nm);
    Opened open(p);
    // "00008038 00000008 T leaf_plain", "0000813c 00000010 T ns::Box::get(int) const"
    std::map<uint64_t, std::set<std::string>> names;
    static const std::regex row(R"(^([0-9a-f]+) [0-9a-f]+ [TtWw] (.+)$)");
    for (const std::string& text : kelvo::test::SplitLines(RunPeer({nm, "-n", "-S", "-C", "--defined-only", p.path}))) {
        std::smatch m;
        if (!std::regex_match(text, m, row)) continue;
        std::string name = m[2].str();
        // The label leaves the parameter list out: drop the last balanced "(...)" and what follows.
        if (const size_t close = name.rfind(')'); close != std::string::npos && name.find('(') != std::string::npos) {
            int depth = 0;
            for (size_t i = close + 1; i-- > 0;) {
                depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
                if (depth == 0) {
                    if (i > 0) name.erase(i);
                    break;
                }
            }
        }
        // ... and the return type nm writes before a template's name.
        int angle = 0;
        for (size_t i = name.find('<') == std::string::npos ? 0 : name.size(); i-- > 0;) {
            angle += name[i] == '>' ? 1 : name[i] == '<' ? -1 : 0;
            if (angle == 0 && name[i] == ' ') {
                name.erase(0, i + 1);
                break;
            }
        }
        names[std::stoull(m[1].str(), nullptr, 16)].insert(name.substr(0, ELFW_LABEL_MAX_BYTES));
    }
    size_t checked = 0, inside = 0;
    for (const SymbolRow& sym : ParseSymbols(RunPeer({Readelf(p), "-sW", p.path}))) {
        if (sym.type != "FUNC" || sym.size == 0) continue;
        const uint64_t start = sym.value & ~uint64_t{1};
        const auto it = names.find(start);
        ASSERT_NE(it, names.end()) << sym.name;
        const std::string label = ELFW_GetLabelAtAddr(start, true).toStdString();
        EXPECT_TRUE(it->second.count(label)) << sym.name << " at " << Hex(start) << ": " << label;
        EXPECT_EQ(ELFW_GetLabelAtAddr(start, false).toStdString(), label) << sym.name;
        if (sym.size > 4 && !names.count(start + 2)) {
            EXPECT_EQ(ELFW_GetLabelAtAddr(start + 2, true), QString()) << sym.name;
            EXPECT_EQ(ELFW_GetLabelAtAddr(start + 2, false).toStdString(), label) << sym.name;
            inside++;
        }
        checked++;
    }
    EXPECT_GT(checked, 3u);
    EXPECT_GE(inside, 3u);
    EXPECT_EQ(ELFW_GetLabelAtAddr(~uint64_t{0}, false), QString());
    EXPECT_EQ(ELFW_GetLabelAtAddr(0x7FFFFFF0, false), QString()) << "no function there";
}

// A plain ELF symbol (no debugging data: the program with its DWARF stripped by
// objcopy) belongs to the file of the nearest file symbol in front of it in
// the symbol table, as readelf -s lists them; a function with debugging data
// names its compile unit's file, as nm -l does.
TEST_P(ElfwPrograms, SymbolFilesFollowTheFileSymbols) {
    const Program& p = GetParam();
    REQUIRE_PROGRAM(p, Readelf(p));
    const std::string objcopy = p.toolchain == "arm" ? KELVO_PEER_ARM_OBJCOPY : KELVO_PEER_RISCV_OBJCOPY;
    kelvo::test::TempDir dir;
    const std::string stripped = (dir.path() / "stripped.elf").string();
    RunPeer({objcopy, "--strip-debug", p.path, stripped});
    const std::vector<SymbolRow> rows = ParseSymbols(RunPeer({Readelf(p), "-sW", stripped}));
    {
        Program plain = p;
        plain.path = stripped;
        Opened open(plain);
        std::string file;
        size_t checked = 0;
        for (const SymbolRow& row : rows) {
            const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(ELFW_File, row.num);
            if (row.type == "FILE") {
                file = row.name;
                EXPECT_EQ(ELF_GetUnitHandle(h), h) << row.name;
                continue;
            }
            if (row.name.empty() || (row.type != "FUNC" && row.type != "OBJECT")) continue;
            EXPECT_EQ(ELFW_GetSymFileName(h).toStdString(), BaseName(file)) << row.name;
            checked++;
        }
        EXPECT_GT(checked, 3u);
        EXPECT_EQ(ELF_GetUnitHandle(ELF_GetElfSymHandle(ELFW_File, 0)), 0u) << "nothing in front of the first";
    }
    // With debugging data: a function's unit is its compile unit, whose DIE
    // carries its tag; a function known only from the symbol table (library
    // code without debugging data) has a file symbol as its unit.
    Opened open(p);
    size_t dies = 0;
    for (ELF_SYM_HANDLE f : ELFW_GetFuncList()) {
        const ELF_SYM_HANDLE unit = ELF_GetUnitHandle(f);
        if (!ELFW_IsDieHandle(f)) {
            if (unit) EXPECT_EQ(ELF_GetSymKind(unit), 4u) << "STT_FILE";
            continue;
        }
        ASSERT_NE(unit, 0u);
        EXPECT_EQ(ELF_GetSymKind(unit), 0x11u) << "DW_TAG_compile_unit";
        const uint64_t key = unit & ((1ull << 49) - 1);
        EXPECT_EQ(ELF_GetDieTag(ELFW_File, key & ((1ull << 48) - 1), (key >> 48) & 1), 0x11u);
        dies++;
    }
    EXPECT_GT(dies, 2u);
    EXPECT_EQ(ELF_GetDieTag(nullptr, 0x10, true), 0xFFFFu) << "no file";
    EXPECT_EQ(ELF_GetDieTag(ELFW_File, ~0ull >> 17, true), 0u) << "outside the debugging data";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfwPrograms, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<Program>& info) { return info.param.name; });

// gdb's "info line FILE:N" gives the first address of each line with code.
TEST(ElfwLines, LineStartsMatchGdbInfoLine) {
    for (const char* name : {"scopes", "arm_c_O2"}) {
        const Program p = ProgramNamed(name);
        REQUIRE_PROGRAM(p, std::string(KELVO_PEER_GDB));
        Opened open(p);
        std::vector<std::pair<CSrcLoc, std::string>> lines;
        for (const ELFW_LineAddr& pair : ELFW_LineToAddr) {
            const std::string path = FilePathOf(pair.key.file);
            if (BaseName(path) != "scopes.c" && BaseName(path) != "prog.c") continue;
            const CSrcLoc loc{pair.key.file, pair.key.line, 0, 0};
            if (std::none_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == loc; }))
                lines.push_back({loc, BaseName(path) + ":" + std::to_string(pair.key.line)});
        }
        ASSERT_GT(lines.size(), 10u) << name;
        std::vector<std::string> commands;
        for (const auto& l : lines) commands.push_back("info line " + l.second);
        static const std::regex start(R"(^Line (\d+) of ".*" (?:starts at|is at) address (0x[0-9a-f]+))");
        std::map<uint32_t, uint64_t> gdbStarts;
        for (const std::string& out : Gdb(p.path, commands)) {
            std::smatch m;
            if (std::regex_search(out, m, start)) gdbStarts[std::stoul(m[1])] = std::stoull(m[2], nullptr, 16);
        }
        size_t compared = 0;
        for (const auto& l : lines) {
            auto it = gdbStarts.find(l.first.line);
            if (it == gdbStarts.end()) continue;
            EXPECT_EQ(Hex(ELFW_GetAddrBySrcLoc(l.first)), Hex(it->second)) << l.second;
            const QList<uint64_t> all = ELFW_GetAddrsBySrcLoc(l.first);
            EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << l.second;
            compared++;
        }
        EXPECT_GT(compared, lines.size() * 3 / 4) << name;
    }
}

// "info scope" at a program counter in the innermost block lists the locals
// of every block of the function up to its parameters: the local scope of that
// program counter holds the same names. "info address" gives the addresses of
// globals and of the function-local static.
TEST(ElfwScopes, LocalsAndAddressesMatchGdb) {
    const Program p = ProgramNamed("scopes");
    REQUIRE_PROGRAM(p, std::string(KELVO_PEER_GDB));
    Opened open(p);
    const QList<ELF_SYM_HANDLE> walk = ELFW_FindSymsByName(QStringLiteral("walk"), 1, 0, 0, 0, 0);
    ASSERT_EQ(walk.size(), 1);
    // The address of the innermost block's variable "capped": a line address
    // whose scope chain starts with two lexical blocks.
    const QList<ELF_SYM_HANDLE> capped = ELFW_FindSymsByName(QStringLiteral("capped"), 0, 0, 0, 0, 0);
    EXPECT_TRUE(capped.isEmpty()) << "not a global";
    ELFW_SetLocalsScope(ELFW_GetSymAddr(walk.first(), 0));
    EXPECT_EQ(ELFW_LocalScopeFunc, walk.first());
    std::set<std::string> ours;
    for (ELF_SYM_HANDLE h : ELFW_GetLocalScopeSyms(1)) ours.insert(ELFW_GetSymName(h).toStdString());
    const QList<ELF_SYM_HANDLE> cappedLocal = ELFW_FindSymsByName(QStringLiteral("capped"), 0, 1, 0, 0, 0);
    ASSERT_EQ(cappedLocal.size(), 1);
    const QList<ELF_SYM_HANDLE> chain = ELFW_GetParentChain(cappedLocal.first());
    ASSERT_GE(chain.size(), 3);
    EXPECT_EQ(ELFW_GetSymKind(chain[0]), 11u);
    EXPECT_EQ(chain[chain.size() - 2], walk.first());
    EXPECT_EQ(ELFW_GetSymKind(chain.last()), 17u);
    EXPECT_EQ(ELFW_GetEnclosingFunc(cappedLocal.first()), walk.first());
    EXPECT_TRUE(ELFW_IsLocalSym(cappedLocal.first()));
    // gdb lists the locals of the blocks that hold a program counter: over
    // every line address of walk, all of its locals.
    std::set<std::string> gdb;
    std::vector<std::string> scopeCommands;
    const AddrRange walkRange = ELFW_GetSymAddrRange(walk.first());
    for (uint64_t a : ELFW_LineAddrs)
        if (a >= walkRange.start && a - walkRange.start < walkRange.size) scopeCommands.push_back("info scope *" + Hex(a));
    static const std::regex symbol(R"(^Symbol (\S+) is )");
    for (const std::string& line : Gdb(p.path, scopeCommands)) {
        std::smatch m;
        if (std::regex_search(line, m, symbol)) gdb.insert(m[1]);
    }
    EXPECT_EQ(ours, gdb);

    std::vector<std::string> commands;
    std::vector<ELF_SYM_HANDLE> globals;
    for (ELF_SYM_HANDLE h : ELFW_GlobalVarList) {
        const QString name = ELFW_GetSymName(h);
        if (name.isEmpty() || ELFW_GetSymAddr(h, 1) == ~0ull || ELFW_IsLocalSym(h)) continue;
        globals.push_back(h);
        commands.push_back("info address " + name.toStdString());
    }
    ASSERT_GE(globals.size(), 3u);
    static const std::regex address(R"re(^Symbol "([^"]+)" is static storage at address (0x[0-9a-f]+))re");
    std::map<std::string, uint64_t> gdbAddrs;
    for (const std::string& line : Gdb(p.path, commands)) {
        std::smatch m;
        if (std::regex_search(line, m, address)) gdbAddrs[m[1]] = std::stoull(m[2], nullptr, 16);
    }
    for (ELF_SYM_HANDLE h : globals) {
        const std::string name = ELFW_GetSymName(h).toStdString();
        ASSERT_TRUE(gdbAddrs.count(name)) << name;
        EXPECT_EQ(Hex(ELFW_GetSymAddr(h, 0)), Hex(gdbAddrs[name])) << name;
    }
}

// "hash_ab" and "hash_bA" share their djb2 hash: the hash index gives both
// as candidates, the search by name only the one asked for.
TEST(ElfwSearch, NamesAreComparedNotOnlyHashed) {
    ASSERT_EQ(UtilHashString(QStringLiteral("hash_ab")), UtilHashString(QStringLiteral("hash_bA")));
    const Program p = ProgramNamed("scopes");
    KELVO_REQUIRE_PEER(p.path);
    Opened open(p);
    EXPECT_EQ(ELFW_FindSymsByNameHash(QStringLiteral("hash_ab")).size(), 2);
    for (const char* name : {"hash_ab", "hash_bA"}) {
        const QList<ELF_SYM_HANDLE> found = ELFW_FindSymsByName(QString::fromLatin1(name), 1, 1, 1, 1, 1);
        ASSERT_EQ(found.size(), 2) << name << ": the variable and its ELF symbol";
        for (ELF_SYM_HANDLE h : found) EXPECT_EQ(ELFW_GetSymName(h).toStdString(), name);
        EXPECT_FALSE(ELFW_IsElfSymHandle(found[0])) << "DWARF symbols before ELF symbols";
        EXPECT_TRUE(ELFW_IsElfSymHandle(found[1]));
        int32_t status = 0;
        const ELFW_LOCATION loc = ELFW_ParseLocation(QString::fromLatin1(name), &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(loc.address, ELFW_GetSymAddr(found[0], 0));
        EXPECT_EQ(loc.size, 4u);
    }
    EXPECT_NE(ELFW_GetSymAddr(ELFW_FindSymsByName(QStringLiteral("hash_ab"), 1, 0, 0, 0, 0).value(0), 0),
              ELFW_GetSymAddr(ELFW_FindSymsByName(QStringLiteral("hash_bA"), 1, 0, 0, 0, 0).value(0), 0));
}

// The inline helper "mix" is expanded three times: the expansions are filed
// under it, each reports its call line, the innermost lookup finds the
// expansion and the outermost the function around it.
TEST(ElfwInline, ExpansionsAndTheirCallSites) {
    const Program p = ProgramNamed("scopes");
    KELVO_REQUIRE_PEER(p.path);
    Opened open(p);
    ELF_SYM_HANDLE mix = 0;
    for (auto it = ELFW_InlineExpansions.keyBegin(); it != ELFW_InlineExpansions.keyEnd(); ++it)
        if (ELFW_GetSymName(*it) == QStringLiteral("mix")) mix = *it;
    ASSERT_NE(mix, 0u);
    const QList<ELF_SYM_HANDLE> expansions = ELFW_GetInlineExpansions(mix);
    std::set<uint32_t> callLines;
    for (ELF_SYM_HANDLE e : expansions) {
        EXPECT_EQ(ELFW_GetSymKind(e), 29u);
        callLines.insert(ELFW_GetFuncSrcLoc(e).line);
        const AddrRange r = ELFW_GetSymAddrRange(e);
        EXPECT_EQ(ELFW_GetFuncByAddr(r.start, false), e);
        const ELF_SYM_HANDLE outer = ELFW_GetFuncByAddr(r.start, true);
        EXPECT_EQ(ELFW_GetSymKind(outer), 46u);
        EXPECT_TRUE(ELFW_GetSymName(outer) == QStringLiteral("blend") || ELFW_GetSymName(outer) == QStringLiteral("walk"));
    }
    EXPECT_EQ(callLines, (std::set<uint32_t>{17, 18, 35}));
    EXPECT_TRUE(ELFW_GetFuncList().contains(mix)) << "an abstract function is listed once";
    // Sorting puts expansions first (latest first), then DWARF symbols, then ELF symbols.
    const ELF_SYM_HANDLE elfMain = ELFW_FindSymsByName(QStringLiteral("main"), 0, 0, 0, 1, 0).value(0);
    const ELF_SYM_HANDLE dieMain = ELFW_FindMainFunc();
    ASSERT_TRUE(ELFW_IsElfSymHandle(elfMain));
    ASSERT_TRUE(ELFW_IsDieHandle(dieMain));
    QList<ELF_SYM_HANDLE> list = {elfMain, dieMain, expansions[0], mix, expansions[1]};
    ELFW_SortSymList(list);
    EXPECT_EQ(list, (QList<ELF_SYM_HANDLE>{expansions[1], expansions[0], dieMain, mix, elfMain}));
    // An ELF function symbol counts as a function kind twice in the filter.
    EXPECT_EQ(ELFW_FilterByKind({elfMain}, 2, ELFW_FUNC_KINDS).size(), 2);
}

// Code at 0x30000 and at 0x100030000: two functions whose starts share their
// low 32 bits are both listed and each is found at its own addresses.
TEST(ElfwFunctions, StartsAbove4GiBKeepTheirOwnEntries) {
    const Program p = ProgramNamed("far");
    KELVO_REQUIRE_PEER(p.path);
    Opened open(p);
    std::map<std::string, AddrRange> ranges;
    for (ELF_SYM_HANDLE f : ELFW_GetFuncList()) ranges[ELFW_GetSymName(f).toStdString()] = ELFW_GetSymAddrRange(f);
    ASSERT_TRUE(ranges.count("near_twin") && ranges.count("far_twin"));
    EXPECT_EQ(ranges["near_twin"].start, 0x30000u);
    EXPECT_EQ(ranges["far_twin"].start, 0x100030000u);
    EXPECT_EQ(ELFW_GetSymName(ELFW_GetFuncByAddr(0x100030004, false)), QStringLiteral("far_twin"));
    EXPECT_EQ(ELFW_GetSymName(ELFW_GetFuncByAddr(0x30004, false)), QStringLiteral("near_twin"));
    EXPECT_EQ(ELFW_GetSymName(ELFW_GetElfSymAtAddr(0x100030000)), QStringLiteral("far_twin"));
    EXPECT_NE(ELFW_GetFileIdByAddr(0x100030000), 0xFFFFFFFFu);
}

// A reopen starts from empty tables and caches: nothing of the first program
// answers for the second.
TEST(ElfwOpenTables, ReopenRebuildsEveryTable) {
    const Program scopes = ProgramNamed("scopes"), prog = ProgramNamed("arm_c_O2");
    KELVO_REQUIRE_PEER(scopes.path);
    KELVO_REQUIRE_PEER(prog.path);
    Opened open(scopes);
    const ELF_SYM_HANDLE blend = ELFW_FindSymsByName(QStringLiteral("blend"), 1, 0, 0, 0, 0).value(0);
    ASSERT_NE(blend, 0u);
    const uint64_t blendAddr = ELFW_GetSymAddr(blend, 0);
    EXPECT_EQ(ELFW_GetSymName(ELFW_GetFuncsList(blendAddr)), QStringLiteral("blend"));
    ASSERT_EQ(ELFW_Open(QString::fromStdString(prog.path)), 0);
    EXPECT_NE(ELFW_GetSymName(ELFW_GetFuncsList(blendAddr)), QStringLiteral("blend")) << "built again for the new file";
    EXPECT_TRUE(ELFW_FindSymsByName(QStringLiteral("blend"), 1, 1, 1, 1, 0).isEmpty());
    EXPECT_EQ(ELFW_FindSymsByName(QStringLiteral("add_values"), 1, 0, 0, 0, 0).size(), 1);
    EXPECT_NE(ELFW_GetSymName(ELFW_GetFuncByAddr(blendAddr, false)), QStringLiteral("blend"));
    ELFW_Close();
    EXPECT_TRUE(ELFW_LineAddrs.empty());
    EXPECT_TRUE(ELFW_FuncList.isEmpty());
    EXPECT_TRUE(ELFW_FuncTree.intervals.empty());
    EXPECT_EQ(ELFW_GetFuncByAddr(blendAddr, false), 0u);
    EXPECT_EQ(ELFW_GetFuncsList(blendAddr), 0u) << "the start index goes with the file";
    EXPECT_TRUE(ELFW_FindSymsByName(QStringLiteral("add_values"), 1, 1, 1, 1, 0).isEmpty());
    QMutexLocker lock(&ELFW_Mutex);
    EXPECT_EQ(ELF_GetEntryFuncHandle(), 0u) << "no entry function without a file";
}

// A core-support stand-in for the line analyses: ready, Thumb granularity.
struct ThumbCore {
    ThumbCore() {
        ELFW_CORE_SERVICES core{[] { return true; }, [](ELF_FILE*) { return 0; }};
        core.minInstSize = [] { return 2u; };
        ELFW_SetCoreServices(core);
    }
    ~ThumbCore() { ELFW_SetCoreServices({nullptr, nullptr}); }
};

// The source lines with code in a function's range are the distinct lines
// addr2line gives over every halfword of it; each block starts at an address
// of its line. A file's queries: its functions, ranges and sizes, and the
// path forms that find it.
TEST(ElfwRanges, LineBlocksAndFileRanges) {
    const Program p = ProgramNamed("scopes");
    REQUIRE_PROGRAM(p, Addr2line(p));
    ThumbCore core;
    Opened open(p);
    const ELF_SYM_HANDLE walk = ELFW_FindSymsByName(QStringLiteral("walk"), 1, 0, 0, 0, 0).value(0);
    const AddrRange r = ELFW_GetSymAddrRange(walk);
    ASSERT_GT(r.size, 8u);
    std::vector<std::string> argv = {Addr2line(p), "-e", p.path};
    for (uint64_t a = r.start; a < r.start + r.size; a += 2) argv.push_back(Hex(a));
    std::set<uint32_t> peerLines;
    static const std::regex fileLine(R"(^.*:(\d+)( \(discriminator \d+\))?$)");
    for (const std::string& line : kelvo::test::SplitLines(RunPeer(argv))) {
        std::smatch m;
        if (std::regex_match(line, m, fileLine) && m[1] != "0") peerLines.insert(std::stoul(m[1]));
    }
    // Counted first: the count's own walk, not the blocks' cached size.
    const uint64_t counted = ELFW_CountLines(r);
    const QList<AddrRange> blocks = ELFW_GetLineRanges(r);
    ASSERT_GE(blocks.size(), 4);
    std::set<uint32_t> ours;
    for (const AddrRange& b : blocks) {
        EXPECT_TRUE(b.start >= r.start && b.start + b.size <= r.start + r.size) << Hex(b.start);
        const uint32_t line = ELFW_GetSrcLocByAddr(b.start).line;
        EXPECT_TRUE(peerLines.count(line)) << line << " has code in walk";
        EXPECT_TRUE(ours.insert(line).second) << "one block per line";
    }
    EXPECT_EQ(counted, static_cast<uint64_t>(blocks.size()));
    EXPECT_EQ(ELFW_CountLines(r), counted);
    EXPECT_EQ(ELFW_GetLineRangeCountOfRanges({r, r}), 2u * blocks.size()) << "a line in two ranges counts twice";
    // The blocks of one line lie inside the range and start on that line.
    const CSrcLoc first = ELFW_GetSrcLocByAddr(blocks.first().start);
    for (const AddrRange& b : ELFW_GetSrcLocLineRanges(first, r))
        EXPECT_EQ(ELFW_GetSrcLocByAddr(b.start).line, first.line);
    EXPECT_TRUE(ELFW_GetDataPieces(r).isEmpty()) << "no data symbols inside walk";

    const uint32_t file = ELFW_GetSrcLocByAddr(r.start).file;
    const QString path = ELFW_GetFilePath(file);
    ASSERT_TRUE(path.endsWith(QStringLiteral("scopes.c")));
    EXPECT_EQ(ELFW_GetFileIdByPathEx(QLatin1Char('"') + path + QLatin1Char('"')), file);
    EXPECT_TRUE(ELFW_GetFilePath(ELFW_GetFileIdByPathEx(QStringLiteral("/elsewhere/SCOPES.C"))).endsWith(
        QStringLiteral("scopes.c")));
    // The fixture's build maps its folder away: the unit name and the line
    // table name the file by two relative paths that nothing completes.
    EXPECT_GE(ELFW_CountFilesNamed(QStringLiteral("scopes.c")), 1u);
    std::set<std::string> funcs;
    for (ELF_SYM_HANDLE f : ELFW_GetFileFuncs(file)) funcs.insert(ELFW_GetSymName(f).toStdString());
    for (const char* name : {"blend", "walk", "main", "mix"}) EXPECT_TRUE(funcs.count(name)) << name;
    const QList<AddrRange> ranges = ELFW_GetFileAddrRanges(file);
    ASSERT_FALSE(ranges.isEmpty());
    const AddrRange whole = ELFW_GetFileAddrRange(file);
    EXPECT_EQ(whole.start, ranges.first().start);
    EXPECT_EQ(whole.start + whole.size, ranges.last().start + ranges.last().size);
    uint64_t sum = 0;
    for (const AddrRange& x : ranges) sum += x.size;
    EXPECT_EQ(ELFW_GetFileCodeSize(file), sum);
    EXPECT_TRUE(ELFW_GetFileCodeOutsideFuncs(file).isEmpty()) << "all of its code is in functions";
    EXPECT_GT(ELFW_GetFileLineCount(file), 10u);
    // No derived list answers for an id that is not a program file's.
    EXPECT_TRUE(ELFW_GetFileFuncRanges(file + 1).isEmpty());
    EXPECT_TRUE(ELFW_GetFileAddrRanges(file + 1).isEmpty());
    EXPECT_EQ(ELFW_GetFileFuncRanges(file), ELFW_GetFileFuncRanges(file));
}

// Functions without source: exactly the functions nm lists whose first address
// addr2line knows no line of (the start-up files' here); and a file's code
// outside its functions (a file's code is the union of its functions' ranges,
// so this is what rounding leaves): every address of it lies in no nm function
// and in that file as addr2line names it.
TEST(ElfwRanges, FuncsWithoutSourceAndCodeOutsideFuncsAgainstBinutils) {
    const Program p{"outside", ELFW_FX_OUTSIDE, "arm", 2};
    REQUIRE_PROGRAM(p, Addr2line(p));
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    ThumbCore core;
    Opened open(p);
    struct Fn {
        std::string name;
        uint64_t start, size;
    };
    std::vector<Fn> fns;
    // "00008064 00000014 t register_fini"; the start-up files' functions have no size.
    static const std::regex row(R"(^([0-9a-f]+) (?:([0-9a-f]+) )?[TtWw] (\S+)$)");
    for (const std::string& text : kelvo::test::SplitLines(RunPeer({KELVO_PEER_ARM_NM, "-n", "-S", "--defined-only", p.path}))) {
        std::smatch m;
        if (std::regex_match(text, m, row))
            fns.push_back({m[3], std::stoull(m[1], nullptr, 16) & ~1ull, m[2].matched ? std::stoull(m[2], nullptr, 16) : 0});
    }
    ASSERT_GT(fns.size(), 10u);
    std::vector<std::string> argv = {Addr2line(p), "-e", p.path};
    for (const Fn& f : fns) argv.push_back(Hex(f.start));
    const std::vector<std::string> lines = kelvo::test::SplitLines(RunPeer(argv));
    ASSERT_EQ(lines.size(), fns.size());
    std::set<std::string> peer, withLines;
    static const std::regex noLine(R"(^.*:(\?|0)( \(discriminator \d+\))?$)");
    for (size_t i = 0; i < fns.size(); ++i) (std::regex_match(lines[i], noLine) ? peer : withLines).insert(fns[i].name);
    ASSERT_FALSE(peer.empty()) << "the start-up files' functions have no lines";
    ASSERT_FALSE(withLines.empty());
    std::set<std::string> ours;
    for (ELF_SYM_HANDLE h : ELFW_GetFuncsWithoutSource()) ours.insert(ELFW_GetSymName(h).toStdString());
    for (const std::string& name : peer) EXPECT_TRUE(ours.count(name)) << name << " has no source";
    for (const std::string& name : withLines) EXPECT_FALSE(ours.count(name)) << name << " has lines";
    // Every function nm gives a size is one function here, at nm's address and of
    // its size: the assembler file's, whose DWARF start carries the Thumb bit, too.
    std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> listed;
    for (ELF_SYM_HANDLE h : ELFW_GetFuncList()) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        listed[ELFW_GetSymName(h).toStdString()].push_back({r.start, r.size});
    }
    for (const Fn& f : fns) {
        if (!f.size) continue;
        const std::vector<std::pair<uint64_t, uint64_t>> want = {{f.start, f.size}};
        EXPECT_EQ(listed[f.name], want) << f.name;
    }
    EXPECT_EQ(listed["outside_entry"].size(), 1u);
    // Code outside functions.
    const auto inFunction = [&](uint64_t a) {
        return std::any_of(fns.begin(), fns.end(), [&](const Fn& f) { return a >= f.start && a < f.start + f.size; });
    };
    std::vector<std::string> outside = {Addr2line(p), "-e", p.path};
    std::vector<std::string> files;
    for (uint32_t id : ELFW_GetFileIds())
        for (const AddrRange& r : ELFW_GetFileCodeOutsideFuncs(id))
            for (uint64_t a = r.start; a < r.start + r.size; a += 2) {
                EXPECT_FALSE(inFunction(a)) << Hex(a);
                outside.push_back(Hex(a));
                files.push_back(BaseName(ELFW_GetFilePath(id).toStdString()));
            }
    if (files.empty()) return;
    const std::vector<std::string> named = kelvo::test::SplitLines(RunPeer(outside));
    ASSERT_EQ(named.size(), files.size());
    for (size_t i = 0; i < named.size(); ++i)
        EXPECT_EQ(BaseName(named[i].substr(0, named[i].rfind(':'))), files[i]) << outside[i + 3];
}

// A label without a size at the end of .text is a function up to the end of
// its section (readelf's), not up to the next symbol past it, though code with
// line information follows there in another section.
TEST(ElfwRanges, LabelAtTheEndOfItsSectionEndsWithIt) {
    const Program p{"label_end", ELFW_FX_LABEL_END, "arm", 2};
    REQUIRE_PROGRAM(p, Readelf(p));
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    ThumbCore core;
    Opened open(p);
    uint64_t textEnd = 0;
    for (const SectionRow& s : ParseSections(RunPeer({Readelf(p), "-SW", p.path})))
        if (s.name == ".text") textEnd = s.addr + s.size;
    uint64_t label = 0;
    for (const std::string& text : kelvo::test::SplitLines(RunPeer({KELVO_PEER_ARM_NM, p.path})))
        if (text.size() > 11 && text.substr(9) == "T entry_label") label = std::stoull(text.substr(0, 8), nullptr, 16);
    ASSERT_NE(textEnd, 0u);
    ASSERT_NE(label, 0u);
    bool listed = false;
    for (ELF_SYM_HANDLE h : ELFW_GetFuncList()) {
        if (ELFW_GetSymName(h) != QLatin1String("entry_label")) continue;
        listed = true;
        const AddrRange r = ELFW_GetSymAddrRange(h);
        EXPECT_EQ(r.start, label);
        EXPECT_EQ(r.size, textEnd - label) << "entry_label ends with .text";
    }
    EXPECT_TRUE(listed);
}

// The code labels a program's function list takes in are its own: a program
// opened after one whose label is a function, with that symbol a sized object
// at the same place of the same symbol table (readelf's type), lists no
// function of that name.
TEST(ElfwRanges, ALabelOfTheProgramBeforeIsNoFunctionOfTheNext) {
    const Program label{"label_end", ELFW_FX_LABEL_END, "arm", 2};
    const Program data{"label_data", ELFW_FX_LABEL_DATA, "arm", 2};
    REQUIRE_PROGRAM(label, Readelf(label));
    KELVO_REQUIRE_PEER(data.path);
    const auto entryLabel = [](const Program& p) {
        for (const SymbolRow& s : ParseSymbols(RunPeer({Readelf(p), "-sW", p.path})))
            if (s.name == "entry_label") return s;
        return SymbolRow{};
    };
    const SymbolRow before = entryLabel(label), after = entryLabel(data);
    ASSERT_EQ(before.type, "NOTYPE");
    ASSERT_EQ(after.type, "OBJECT");
    ASSERT_EQ(before.num, after.num) << "the two programs' symbol tables differ in more than the type";
    const auto listed = [] {
        for (ELF_SYM_HANDLE h : ELFW_GetFuncList())
            if (ELFW_GetSymName(h) == QLatin1String("entry_label")) return true;
        return false;
    };
    ThumbCore core;
    {
        Opened open(label);
        ASSERT_TRUE(listed());
    }
    Opened open(data);
    EXPECT_FALSE(listed()) << "entry_label is an object of " << data.path;
}

// Macros: a definition found by its name as the table files it, with gdb's
// text for it; a macro every unit defines is told apart by the location's
// file and then shown with that file's name.
TEST(ElfwMacros, DefinitionsByLocation) {
    const ElfFixture& fx = Fixture("rv32");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    Opened open({fx.name, fx.path, fx.toolchain, fx.codeAlignment});
    std::string gdbDefinition;
    for (const std::string& line : Gdb(fx.path, {"list main", "info macro -a ROW8"}))
        if (line.rfind("#define ROW8", 0) == 0) gdbDefinition = line;
    ASSERT_FALSE(gdbDefinition.empty());
    uint8_t found = 0;
    uint32_t count = 0;
    const ELFW_MACRO row8 = ELFW_FindMacro(QStringLiteral("ROW8(n)"), CSrcLoc{}, &found, &count);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ("#define " + row8.name.toStdString() + " " + row8.value.toStdString(), gdbDefinition);
    EXPECT_EQ(ELFW_GetMacroQualifiedName(QStringLiteral("ROW8(n)"), CSrcLoc{}), QStringLiteral("ROW8(n)"));

    // A definition is found at any location when the name has only one.
    const CSrcLoc inMain = ELFW_GetFuncSrcLoc(ELFW_FindMainFunc());
    ASSERT_TRUE(ELFW_IsSrcLocValid(inMain));
    EXPECT_EQ(ELFW_FindMacro(QStringLiteral("ROW8(n)"), CSrcLoc{inMain.file, 1, 0, 0}, &found).value, row8.value);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ELFW_GetMacroValue(QStringLiteral("__STDC__"), inMain), QStringLiteral("1"));
    EXPECT_TRUE(ELFW_GetMacroValue(QStringLiteral("NO_SUCH_MACRO"), CSrcLoc{}).isEmpty());
}

// Queries from a second thread while the program file is opened and closed
// again: each query sees the tables whole or empty, never freed under it (the
// sanitizers of the Debug build watch the memory).
TEST(ElfwConcurrency, QueriesDuringOpenAndClose) {
    const Program p = ProgramNamed("scopes");
    KELVO_REQUIRE_PEER(p.path);
    Opened open(p);
    const uint64_t blendAddr = ELFW_GetSymAddr(ELFW_FindSymsByName(QStringLiteral("blend"), 1, 0, 0, 0, 0).value(0), 0);
    // The outermost function: blend's first instruction is already inlined code.
    ASSERT_NE(blendAddr, ~0ull);
    const uint32_t blendLine = ELFW_GetSrcLocByAddr(blendAddr).line;
    ASSERT_NE(blendLine, 0u);
    std::atomic<bool> done{false};
    std::atomic<int> whole{0};
    std::thread reader([&] {
        while (!done) {
            QMutexLocker lock(&ELFW_Mutex);
            const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(blendAddr, true);
            if (f) {
                EXPECT_EQ(ELFW_GetSymName(f), QStringLiteral("blend"));
                EXPECT_EQ(ELFW_GetSrcLocByAddr(blendAddr).line, blendLine);
                whole++;
            } else {
                EXPECT_TRUE(ELFW_LineAddrs.empty());
            }
        }
    });
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(ELFW_Open(QString::fromStdString(p.path)), 0);
        ELFW_Close();
    }
    ASSERT_EQ(ELFW_Open(QString::fromStdString(p.path)), 0);
    while (whole == 0) std::this_thread::yield();
    done = true;
    reader.join();
}

// The interval tree against a plain scan, on nested and overlapping random
// intervals (enough to split nodes), at every interval's first and last byte
// and the bytes around them.
TEST(ElfwFuncTree, PointQueriesMatchAScan) {
    std::mt19937_64 rng(19);
    std::vector<ELFW_FUNC_INTERVAL> list;
    for (uint64_t i = 0; i < 600; i++) {
        const uint64_t start = (rng() % 0x100000) * 2 + (i % 3 == 0 ? 0xFFFFFFFF00000000ull : 0);
        const uint64_t size = 1 + rng() % (i % 7 == 0 ? 0x4000 : 0x80);
        ELFW_FUNC_INTERVAL iv;
        ASSERT_TRUE(ELFW_MakeFuncInterval(start, size, i + 1, &iv));
        list.push_back(iv);
    }
    ELFW_FUNC_INTERVAL top;
    ASSERT_TRUE(ELFW_MakeFuncInterval(~0ull - 3, 16, 9999, &top));
    EXPECT_EQ(top.last, ~0ull) << "a range past the top ends at the last address";
    list.push_back(top);
    ELFW_FUNC_INTERVAL none;
    EXPECT_FALSE(ELFW_MakeFuncInterval(0x100, 0, 1, &none));
    EXPECT_FALSE(ELFW_MakeFuncInterval(~0ull, 4, 1, &none));
    std::unique_ptr<ELFW_FUNC_TREE_NODE> root = ELFW_FuncTreeBuildNode(list, 16, 0, 0);
    ASSERT_TRUE(root->left || root->right) << "the tree splits";
    std::vector<uint64_t> points;
    for (const ELFW_FUNC_INTERVAL& iv : list)
        for (uint64_t p : {iv.start - 1, iv.start, iv.last, iv.last + 1}) points.push_back(p);
    for (uint64_t p : points) {
        std::vector<ELFW_FUNC_INTERVAL> found;
        ELFW_FuncTreeQuery(*root, p, p, found);
        std::multiset<ELF_SYM_HANDLE> got, want;
        for (const ELFW_FUNC_INTERVAL& iv : found) got.insert(iv.handle);
        for (const ELFW_FUNC_INTERVAL& iv : list)
            if (iv.start <= p && p <= iv.last) want.insert(iv.handle);
        ASSERT_EQ(got, want) << Hex(p);
    }
    const std::unique_ptr<ELFW_FUNC_TREE_NODE> copy = ELFW_FuncTreeCopyNode(*root);
    std::vector<ELFW_FUNC_INTERVAL> a, b;
    ELFW_FuncTreeQuery(*root, 0, ~0ull, a);
    ELFW_FuncTreeQuery(*copy, 0, ~0ull, b);
    EXPECT_EQ(a.size(), list.size());
    EXPECT_EQ(b.size(), list.size());
}

// The line addresses before and after an address are its true neighbours:
// none is skipped, none is made up, and a line address has its neighbours.
TEST(ElfwLines, PreviousAndNextLineAddresses) {
    ELFW_Close();
    ELFW_LineAddrs = {0x100, 0x104, 0x108};
    struct Case {
        uint64_t addr, prev, next;
    };
    const uint64_t none = ~0ull;
    for (const Case& c : {Case{0x50, none, 0x100}, Case{0x100, none, 0x104}, Case{0x102, 0x100, 0x104},
                          Case{0x104, 0x100, 0x108}, Case{0x106, 0x104, 0x108}, Case{0x108, 0x104, none},
                          Case{0x200, 0x108, none}}) {
        EXPECT_EQ(Hex(ELFW_GetPrevLineAddr(c.addr)), Hex(c.prev)) << Hex(c.addr);
        EXPECT_EQ(Hex(ELFW_GetNextLineAddr(c.addr)), Hex(c.next)) << Hex(c.addr);
    }
    ELFW_Close();
    EXPECT_EQ(ELFW_GetPrevLineAddr(0x200), none);
    EXPECT_EQ(ELFW_GetNextLineAddr(0), none);
}

// A DWARF 5 file entry whose directory index is past the header's list (crt0.S's
// entry 1 of the first line table, set to the list's size) names its rows as gdb
// names them: the file under the compilation directory. libdwarf's own join reads
// the word after its list for it, a stale pointer or "<erroneous NULL include dir
// pointer>".
TEST(ElfwLines, AFileOfADirectoryPastTheListIsNamedAsGdbNamesIt) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    uint64_t line = 0;
    for (const SectionRow& s : ParseSections(RunPeer({KELVO_PEER_ARM_READELF, "-SW", fx.path})))
        if (s.name == ".debug_line") line = s.off;
    ASSERT_NE(line, 0u);
    std::string bytes = Bytes(fx.path);
    const auto at = [&](uint64_t offset) { return static_cast<uint8_t>(bytes.at(line + offset)); };
    // The header as the assembler writes it: a directory list of line strings, a
    // file list of (line string, directory) pairs, the program setting the address first.
    ASSERT_EQ(at(4), 5) << "a DWARF 5 line table";
    const uint64_t opcodeBase = at(17);
    uint64_t x = 18 + opcodeBase - 1;
    ASSERT_EQ(at(x), 1);
    ASSERT_EQ(at(x + 2), 0x1f) << "DW_FORM_line_strp";
    const uint8_t dirs = at(x + 3);
    x += 4 + 4 * dirs;
    ASSERT_EQ(at(x), 2);
    ASSERT_EQ(at(x + 2), 0x1f) << "DW_FORM_line_strp";
    ASSERT_EQ(at(x + 4), 0x0f) << "DW_FORM_udata";
    ASSERT_GE(at(x + 5), 2);
    const uint64_t entry1Dir = x + 6 + 5 + 4;
    ASSERT_LT(at(entry1Dir), dirs);
    const uint64_t program = 12 + (uint64_t(at(8)) | uint64_t(at(9)) << 8 | uint64_t(at(10)) << 16 | uint64_t(at(11)) << 24);
    ASSERT_EQ(at(program), 0);
    ASSERT_EQ(at(program + 2), 2) << "DW_LNE_set_address";
    uint64_t address = 0;
    for (int i = 0; i < 4; i++) address |= uint64_t(at(program + 3 + i)) << (8 * i);
    bytes[line + entry1Dir] = static_cast<char>(dirs);
    kelvo::test::TempDir dir;
    const std::string patched = (dir / "dir_past_the_list.elf").string();
    kelvo::test::WriteFile(patched, bytes);

    const std::vector<std::string> peer = Gdb(patched, {"info line *" + Hex(address), "list *" + Hex(address), "info source"});
    static const std::regex gdbLine(R"re(^Line (\d+) of "([^"]*)")re"), compDir(R"(^Compilation directory is (.*)$)");
    std::smatch m;
    uint32_t peerLine = 0;
    std::string peerName, peerDir;
    for (const std::string& l : peer) {
        if (std::regex_search(l, m, gdbLine)) peerLine = std::stoul(m[1]), peerName = m[2];
        if (std::regex_search(l, m, compDir)) peerDir = m[1];
    }
    ASSERT_NE(peerLine, 0u);
    ASSERT_FALSE(peerDir.empty());
    Opened open({"dir_past_the_list", patched, fx.toolchain, fx.codeAlignment});
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(address);
    EXPECT_EQ(loc.line, peerLine);
    EXPECT_EQ(FilePathOf(loc.file), peerDir + "/" + peerName);
}

// A walk over ascending addresses gives each address the location of the lookup
// of that address alone, also between line addresses: where the line address
// below lies in another function (library code without lines after a function
// with lines), where an expansion starts or ends in between, more than 256 bytes
// on, with strides over function starts and after a step back.
TEST(ElfwLines, WalkedLocationsEqualTheLookupOfEachAddress) {
    std::vector<Program> programs = Programs();
    programs.push_back({"outside", ELFW_FX_OUTSIDE, "arm", 2});
    size_t between = 0, otherFunction = 0, boundaryInBetween = 0, far = 0;
    for (const Program& p : programs) {
        KELVO_REQUIRE_PEER(p.path);
        Opened open(p);
        const std::vector<uint64_t> lineAddrs = ELFW_LineAddrs;
        ASSERT_GT(lineAddrs.size(), 5u) << p.name;
        // Every address from a line address to the next one, 300 bytes at most,
        // and the 64 bytes below the first.
        std::vector<uint64_t> addrs;
        for (uint64_t a = lineAddrs.front() >= 64 ? lineAddrs.front() - 64 : 0; a < lineAddrs.front(); a += p.align)
            addrs.push_back(a);
        for (size_t i = 0; i < lineAddrs.size(); ++i) {
            const uint64_t next = i + 1 < lineAddrs.size() ? lineAddrs[i + 1] : lineAddrs[i] + 300;
            for (uint64_t a = lineAddrs[i]; a < next && a - lineAddrs[i] <= 300; a += p.align) {
                addrs.push_back(a);
                if (a == lineAddrs[i]) continue;
                const uint64_t below = lineAddrs[i];
                if (a - below > 256) {
                    ++far;
                    continue;
                }
                ++between;
                if (ELFW_GetFuncByAddr(a, false) != ELFW_GetFuncByAddr(below, false)) ++otherFunction;
                if (!ELFW_SameFuncsOver(below, a)) ++boundaryInBetween;
            }
        }
        std::vector<std::vector<uint64_t>> walks = {addrs, {}, {}};
        for (size_t i = 0; i < addrs.size(); i += 7) walks[1].push_back(addrs[i]);
        walks[2].assign(addrs.begin() + addrs.size() / 2, addrs.end());
        walks[2].insert(walks[2].end(), addrs.begin(), addrs.begin() + addrs.size() / 2);
        for (size_t w = 0; w < walks.size(); ++w) {
            ELFW_SrcLocWalk walk;
            for (uint64_t a : walks[w]) {
                const CSrcLoc got = walk.At(a), want = ELFW_GetSrcLocByAddr(a);
                ASSERT_TRUE(got.file == want.file && got.line == want.line && got.column == want.column)
                    << p.name << " walk " << w << " at " << Hex(a) << ": " << got.line << " / " << want.line;
            }
        }
        // A reopen of the program starts the walk over on the new tables.
        ELFW_SrcLocWalk walk;
        EXPECT_EQ(walk.At(lineAddrs.front()).line, ELFW_GetSrcLocByAddr(lineAddrs.front()).line);
        ELFW_Close();
        EXPECT_EQ(walk.At(lineAddrs.front()).line, 0u) << p.name;
        ASSERT_EQ(ELFW_Open(QString::fromStdString(p.path)), 0);
        EXPECT_EQ(walk.At(lineAddrs.front()).line, ELFW_GetSrcLocByAddr(lineAddrs.front()).line) << p.name;
    }
    EXPECT_GT(between, 1000u);
    EXPECT_GT(otherFunction, 100u) << "addresses whose line address below is another function's";
    EXPECT_GT(boundaryInBetween, otherFunction) << "and expansions that start or end between line addresses";
    EXPECT_GT(far, 10u);
}

TEST(ElfwText, CallFrameRules) {
    struct Case {
        uint32_t kind;
        uint32_t reg;
        int64_t offset;
        uint64_t address;
        const char* text;
    };
    const Case cases[] = {
        {9, 0, 8, 0, "CFA+8"},          {9, 0, 0, 0, "CFA"},           {10, 0, -4, 0, "[SP-4]"},
        {6, 7, 16, 0, "[R7]+16"},       {6, 7, 0, 0, "[R7]"},          {5, 13, -8, 0, "R13-8"},
        {4, 1035, 0, 0, "same as caller"}, {4, 1034, 0, 0, "<undefined>"}, {12, 0, 12, 0, "[CFA+12]"},
        {13, 0, -2, 0, "Parent value - 2"}, {1, 0, 5, 0, "const"},     {15, 0, 0, 0, "? (on entry)"},
        {2, 0, 0, 0x2000, "[0x00002000]"}, {0, 0, 0, 0, "N/A"},        {16, 0, 0, 0, "N/A"},
    };
    for (const Case& c : cases) {
        ELF_SYM_LOC loc{};
        loc.count = 1;
        loc.pieces[0].kind = c.kind;
        loc.pieces[0].reg = c.reg;
        loc.pieces[0].offset = c.offset;
        loc.pieces[0].address = c.address;
        EXPECT_EQ(ELFW_FormatCfaRule(loc, false).toStdString(), c.text) << c.kind;
    }
    EXPECT_EQ(ELFW_FormatCfaRule(ELF_SYM_LOC{}, false).toStdString(), "N/A");
}

TEST(ElfwText, ProducerCheck) {
    struct Case {
        QStringList producers;
        bool clean;
        const char* listed;
    };
    const Case cases[] = {
        {{"GNU C17 13.2.1 -mthumb"}, true, ""},
        {{"GHS-C 2019"}, true, ""},
        {{"GHS C 2019", "GNU C17"}, false, "'GHS C 2019'"},
        {{"cc GHS", "x GHS y"}, false, "'cc GHS', 'x GHS y'"},
    };
    for (const Case& c : cases) {
        ELFW_Producers = c.producers;
        QString out;
        EXPECT_EQ(ELFW_CheckProducers(&out), c.clean) << c.listed;
        EXPECT_EQ(out.toStdString(), c.listed);
    }
    ELFW_Close();
}

}  // namespace
