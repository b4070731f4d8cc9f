// Caller-register rules from instruction analysis and the execution path tree.
// The rules of single instructions are checked on hand-made records; the whole
// computation is checked against binutils: for every instruction of the
// cross-built frames program (Cortex-M4, RV32 and RV64, -O0 and -O2) that the
// compiler described with call-frame information, the CFA and the saved
// registers the analysis derives must be those readelf --debug-dump=frames-interp
// prints.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_plugin.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "exec_path_tree.h"
#include "inst_reg_rules.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"

namespace {

constexpr uint64_t kNone = ~0ull;

// ---- hand-made analysis records -------------------------------------------------------------

struct Inst {
    uint32_t cls = CORE_CLASS_ANALYSED;
    uint32_t regFlags = CORE_REGS_VALID;
    int64_t offset = 0;
    std::vector<uint32_t> src, dst;
    uint32_t size = 2;
    uint64_t dest = kNone;
    uint32_t flowBits = 0;
};

CORE_INST_INFO Record(const Inst& i) {
    CORE_INST_INFO r{};
    r.size = i.size;
    r.flags = i.cls;
    r.value64 = i.dest;
    CORE_INST_FLOW f{};
    f.bits = i.flowBits;
    f.regFlags = i.regFlags;
    f.offset = i.offset;
    for (uint32_t s : i.src) f.srcRegs[s / 8] |= uint8_t(1u << (s % 8));
    for (uint32_t d : i.dst) f.dstRegs[d / 8] |= uint8_t(1u << (d % 8));
    std::memcpy(r.plugin, &f, sizeof f);
    return r;
}

constexpr uint32_t W = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
Inst Push(std::vector<uint32_t> regs) { return {CORE_CLASS_ANALYSED, W, -4 * int64_t(regs.size()), regs, {13}}; }
Inst Pop(std::vector<uint32_t> regs) {
    regs.push_back(13);
    return {CORE_CLASS_ANALYSED, W, 4 * int64_t(regs.size() - 1), {13}, regs};
}
Inst Adjust(int64_t by) { return {CORE_CLASS_ANALYSED, W, by, {13}, {13}}; }
Inst Store(uint32_t r, int64_t at, uint32_t sp = 13) {
    return {CORE_CLASS_ANALYSED, CORE_REGS_VALID | CORE_REGS_STORES, at, {r, sp}, {}};
}
Inst Call() { return {CORE_CLASS_ANALYSED | CORE_CLASS_FLOW | CORE_CLASS_CALL, CORE_REGS_VALID, 0, {}, {}}; }
Inst Writes(std::vector<uint32_t> dst) { return {CORE_CLASS_ANALYSED, CORE_REGS_VALID | CORE_REGS_WRITES, 0, {}, dst}; }

struct Rule {
    uint32_t kind;
    uint32_t reg;
    int64_t offset;
};
Rule At(const RegRuleSet* s, uint32_t r) {
    const ELF_LOC_PIECE& p = s->entries[r].pieces[0];
    return {p.kind, p.reg, p.offset};
}
bool operator==(const Rule& a, const Rule& b) {
    return a.kind == b.kind && (a.kind == 0 || (a.reg == b.reg && a.offset == b.offset));
}
std::ostream& operator<<(std::ostream& o, const Rule& r) { return o << "{" << r.kind << "," << r.reg << "," << r.offset << "}"; }

const Rule kUnknownRule{0, 0, 0};
Rule InReg(uint32_t r) { return {4, r, 0}; }
Rule SpPlus(int64_t n) { return {5, 13, n}; }
Rule Saved(int64_t at) { return {10, 0, at}; }

// Rules after a straight run of instructions from a function's entry.
class RuleRun : public ::testing::Test {
protected:
    void SetUp() override {
        RULECACHE_Clear();
        REGRULES_SetCore(RegRuleCore{});
    }
    void TearDown() override { RULECACHE_Clear(); }
    const RegRuleSet* Run(const std::vector<Inst>& insts, uint32_t count = 16) {
        std::vector<CORE_INST_INFO> recs;
        for (const Inst& i : insts) recs.push_back(Record(i));
        recs.push_back(Record(Writes({})));  // where the rules are read
        tree_.BuildRange(
            0x100, 0x100 + 2 * recs.size(),
            [&](uint64_t a, CORE_INST_INFO* info) {
                if (a < 0x100 || (a - 0x100) / 2 >= recs.size()) return false;
                *info = recs[(a - 0x100) / 2];
                return true;
            },
            {}, {});
        REGRULES_BuildTree(tree_.root, count);
        return RULECACHE_Get(0x100 + 2 * insts.size());
    }
    CExecutionPathTree tree_;
};

TEST_F(RuleRun, EntryHasEveryRegisterInItselfAndPcInLr) {
    const RegRuleSet* s = Run({});
    ASSERT_TRUE(s);
    for (uint32_t r = 0; r < 15; ++r) EXPECT_EQ(At(s, r), InReg(r)) << r;
    EXPECT_EQ(At(s, 15), InReg(14));
}

TEST_F(RuleRun, PushThenAdjustSavesBelowTheCallerSp) {
    const RegRuleSet* s = Run({Push({4, 14}), Adjust(-8)});
    ASSERT_TRUE(s);
    EXPECT_EQ(At(s, 4), Saved(8));
    EXPECT_EQ(At(s, 14), Saved(12));
    EXPECT_EQ(At(s, 15), Saved(12));
    EXPECT_EQ(At(s, 13), SpPlus(16));
    EXPECT_EQ(At(s, 5), InReg(5));
}

TEST_F(RuleRun, PopRestoresLrAndThePcFollows) {
    const RegRuleSet* s = Run({Push({4, 14}), Pop({4, 14})});
    ASSERT_TRUE(s);
    EXPECT_EQ(At(s, 14), InReg(14));
    EXPECT_EQ(At(s, 15), InReg(14));
    EXPECT_EQ(At(s, 4), InReg(4));
    EXPECT_EQ(At(s, 13), SpPlus(0));
}

TEST_F(RuleRun, StoreIntoTheFrameSavesAtItsOffset) {
    const RegRuleSet* s = Run({Adjust(-16), Store(14, 12), Store(8, 4)});
    ASSERT_TRUE(s);
    EXPECT_EQ(At(s, 14), Saved(12));
    EXPECT_EQ(At(s, 8), Saved(4));
    EXPECT_EQ(At(s, 13), SpPlus(16));
}

// GCC's A32 prologue "str r4, [sp, #-24]!; strd r6, [sp, #4]; strd r8, [sp, #12];
// str lr, [sp, #20]": a pre-indexed store moving the stack pointer by more than
// its register, then register pairs, each register in a slot of its own.
TEST_F(RuleRun, PreIndexedStoreAndRegisterPairsSaveEachRegister) {
    const Inst pushR4{CORE_CLASS_ANALYSED, W, -24, {4}, {13}};
    const Inst pair67{CORE_CLASS_ANALYSED, CORE_REGS_VALID | CORE_REGS_STORES, 4, {6, 7, 13}, {}};
    const Inst pair89{CORE_CLASS_ANALYSED, CORE_REGS_VALID | CORE_REGS_STORES, 12, {8, 9, 13}, {}};
    const RegRuleSet* s = Run({pushR4, pair67, pair89, Store(14, 20)});
    ASSERT_TRUE(s);
    EXPECT_EQ(At(s, 13), SpPlus(24));
    EXPECT_EQ(At(s, 4), Saved(0));
    EXPECT_EQ(At(s, 6), Saved(4));
    EXPECT_EQ(At(s, 7), Saved(8));
    EXPECT_EQ(At(s, 8), Saved(12));
    EXPECT_EQ(At(s, 9), Saved(16));
    EXPECT_EQ(At(s, 14), Saved(20));
    EXPECT_EQ(At(s, 15), Saved(20));
    EXPECT_EQ(At(s, 5), InReg(5));
}

// RISC-V's float registers follow its x0-x31 and PC in the rules, by their
// DWARF numbers (fs0 is f8, 40): a save into the frame, and a load from that
// slot alone restores it.
TEST_F(RuleRun, RiscvFloatSaveAndItsRestore) {
    CORE_STATIC_INFO info{};
    info.regSize = 4, info.highestUnwindReg = 32, info.spReg = 2, info.lrReg = 1, info.pcReg = 32;
    info.callerSavedRegs = 0xF003FCE2ull;
    const RegRuleCore rv = REGRULES_CoreFromInfo(info);
    REGRULES_SetCore(rv);
    ASSERT_EQ(REGRULES_EntryCount(33), 64u);
    constexpr uint32_t fs0 = 40, fs1 = 41;
    const Inst adjust{CORE_CLASS_ANALYSED, W, -16, {2}, {2}};
    auto load = [](uint32_t r, int64_t at) {
        return Inst{CORE_CLASS_ANALYSED, CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_LOADS, at, {2}, {r}};
    };
    struct Case {
        const char* name;
        std::vector<Inst> insts;
        Rule fs0, fs1, pc;
    };
    const Case cases[] = {
        {"saved", {adjust, Store(fs0, 8, 2)}, Saved(8), InReg(fs1), InReg(1)},
        {"saved over a call", {adjust, Store(1, 12, 2), Store(fs0, 8, 2), Call()}, Saved(8), InReg(fs1), Saved(12)},
        {"restored", {adjust, Store(fs0, 8, 2), load(fs0, 8)}, InReg(fs0), InReg(fs1), InReg(1)},
        {"loaded from another slot", {adjust, Store(fs0, 8, 2), load(fs0, 0)}, Saved(8), InReg(fs1), InReg(1)},
        {"loaded before any save", {adjust, load(fs0, 8)}, kUnknownRule, InReg(fs1), InReg(1)},
    };
    for (const Case& c : cases) {
        RULECACHE_Clear();
        tree_.Free();
        const RegRuleSet* s = Run(c.insts, REGRULES_EntryCount(33));
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(At(s, fs0), c.fs0) << c.name;
        EXPECT_EQ(At(s, fs1), c.fs1) << c.name;
        EXPECT_EQ(At(s, 2), (Rule{5, 2, 16})) << c.name;
        EXPECT_EQ(At(s, 32), c.pc) << c.name << ": the PC follows ra";
    }
}

TEST_F(RuleRun, WriteWithoutDestinationsLeavesEveryRuleUnknown) {
    const RegRuleSet* s = Run({Push({14}), Writes({})});
    ASSERT_TRUE(s);
    // Writes registers but names none and is no stack operation: nothing is known.
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(At(s, r), kUnknownRule) << r;
}

// A call changes the caller-saved registers of the core description, not of a
// fixed list: ARM's r0-r3, r12 and LR; RISC-V's ra, t0-t6 and a0-a7.
TEST_F(RuleRun, CallLosesTheCoresCallerSavedRegisters) {
    struct Case {
        const char* core;
        RegRuleCore roles;
        std::vector<uint32_t> lost, kept;
    };
    RegRuleCore rv;
    rv.regCount = 33, rv.sp = 2, rv.lr = 1, rv.pc = 32, rv.callerSaved = 0xF003FCE2ull;
    const Case cases[] = {
        {"arm", RegRuleCore{}, {0, 1, 2, 3, 12}, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"riscv", rv, {5, 6, 7, 10, 11, 17, 28, 31}, {3, 4, 8, 9, 18, 27}},
    };
    for (const Case& c : cases) {
        RULECACHE_Clear();
        REGRULES_SetCore(c.roles);
        std::vector<CORE_INST_INFO> recs = {Record(Call()), Record(Writes({}))};
        // The link register was saved first, so the caller's PC survives the call.
        recs.insert(recs.begin(), Record(Store(c.roles.lr, 0, c.roles.sp)));
        CExecutionPathTree t;
        t.BuildRange(
            0x100, 0x106,
            [&](uint64_t a, CORE_INST_INFO* info) {
                *info = recs[(a - 0x100) / 2];
                return true;
            },
            {}, {});
        REGRULES_BuildTree(t.root, 40);
        const RegRuleSet* s = RULECACHE_Get(0x104);
        ASSERT_TRUE(s) << c.core;
        for (uint32_t r : c.lost) EXPECT_EQ(At(s, r), kUnknownRule) << c.core << " r" << r;
        for (uint32_t r : c.kept) EXPECT_EQ(At(s, r), InReg(r)) << c.core << " r" << r;
        EXPECT_EQ(At(s, c.roles.lr), Saved(0)) << c.core;
        EXPECT_EQ(At(s, c.roles.pc), Saved(0)) << c.core;
        EXPECT_EQ(At(s, c.roles.sp), InReg(c.roles.sp)) << c.core;
    }
}

// ---- the tree ----------------------------------------------------------------------------------

struct Prog {
    std::map<uint64_t, Inst> insts;
    std::map<uint64_t, uint8_t> bytes;
    uint64_t dataStart = 0, dataEnd = 0;
    CExecutionPathTree tree;
    void Build(uint64_t begin, uint64_t end) {
        tree.BuildRange(
            begin, end,
            [&](uint64_t a, CORE_INST_INFO* info) {
                auto it = insts.find(a);
                if (it == insts.end()) return false;
                *info = Record(it->second);
                return true;
            },
            [&](uint64_t t, uint64_t* s, uint64_t* e) {
                if (t < dataStart || t >= dataEnd) return false;
                *s = dataStart, *e = dataEnd;
                return true;
            },
            [&](uint64_t a, uint32_t n, uint64_t* v) {
                *v = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    if (!bytes.count(a + i)) return false;
                    *v |= uint64_t(bytes[a + i]) << (8 * i);
                }
                return true;
            });
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        CExecutionPathTree::Dump("T: ", "", tree.root, true, [&](const QString& l) { out.push_back(l.toStdString()); });
        return out;
    }
};

Inst Normal() { return Inst{}; }
Inst Ret() { return {CORE_CLASS_ANALYSED | CORE_CLASS_FLOW | CORE_CLASS_RETURN}; }
Inst Br(uint64_t to, bool cond = false) {
    Inst i{CORE_CLASS_ANALYSED | CORE_CLASS_FLOW | CORE_CLASS_HAS_DEST | (cond ? CORE_CLASS_CONDITIONAL : 0u)};
    i.dest = to;
    return i;
}

TEST(ExecPathTree, ShapesOfControlFlow) {
    struct Case {
        const char* name;
        std::map<uint64_t, Inst> insts;
        uint64_t end;
        std::vector<std::string> dump;
    };
    const Case cases[] = {
        {"straight line ending in a return",
         {{0x10, Normal()}, {0x12, Call()}, {0x14, Ret()}},
         0x16,
         {"T: +-0x10: Normal code", "T:   +-0x12: Function call", "T:     +-0x14: Function return"}},
        // The taken branch is the branch's child; the path that falls through
        // continues under the instruction before the branch.
        {"conditional branch",
         {{0x10, Normal()}, {0x12, Br(0x18, true)}, {0x14, Ret()}, {0x18, Ret()}},
         0x1a,
         {"T: +-0x10: Normal code", "T:   +-0x12: Conditional Branch", "T:   | +-0x18: Function return",
          "T:   +-0x14: Function return"}},
        // A back edge adds nothing; one back to the first instruction adds a node
        // for it once (the root is not in the address map).
        {"loops",
         {{0x10, Normal()}, {0x12, Normal()}, {0x14, Br(0x12, true)}, {0x16, Br(0x10)}},
         0x18,
         {"T: +-0x10: Normal code", "T:   +-0x12: Normal code", "T:     +-0x14: Conditional Branch",
          "T:     +-0x16: Branch", "T:       +-0x10: Normal code"}},
        {"branch out of the function and unanalysed code",
         {{0x10, Br(0x80)}, {0x20, Normal()}},
         0x30,
         {"T: +-0x10: Branch"}},
    };
    for (const Case& c : cases) {
        Prog p;
        p.insts = c.insts;
        p.Build(0x10, c.end);
        EXPECT_EQ(p.Lines(), c.dump) << c.name;
    }
}

TEST(ExecPathTree, TableBranchFollowsEveryNonZeroEntry) {
    Prog p;
    Inst tbb = Br(0x40);
    tbb.flowBits = CORE_FLOW_TABLE;
    p.insts = {{0x3c, tbb}, {0x46, Ret()}, {0x4a, Ret()}};
    p.bytes = {{0x40, 3}, {0x41, 0}, {0x42, 5}};
    p.dataStart = 0x40, p.dataEnd = 0x43;
    p.Build(0x3c, 0x50);
    uint64_t fall = 0;
    EXPECT_EQ(p.tree.GetSuccessors(p.tree.root->info, &fall), (std::vector<uint64_t>{0x46, 0x4a}));
    EXPECT_EQ(fall, kNone);
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"T: +-0x3c: Table branch", "T:   +-0x46: Function return",
                                                   "T:   +-0x4a: Function return"}));
}

// A function of 200,000 straight instructions: building and freeing the tree
// run on work lists, and so does the rule computation over 30,000 of them; none
// deepens the thread's stack with the function's length.
TEST(ExecPathTree, VeryLongFunctionNeedsNoRecursion) {
    RULECACHE_Clear();
    REGRULES_SetCore(RegRuleCore{});
    const CORE_INST_INFO normal = Record(Normal()), ret = Record(Ret()), push = Record(Push({4, 14}));
    for (const uint64_t n : {uint64_t{200000}, uint64_t{30000}}) {
        CExecutionPathTree t;
        t.BuildRange(
            0, 2 * n,
            [&](uint64_t a, CORE_INST_INFO* info) {
                *info = a == 0 ? push : a == 2 * (n - 1) ? ret : normal;
                return true;
            },
            {}, {});
        const CExecutionPathNode* last = t.root;
        uint64_t depth = 1;
        while (!last->children.empty()) last = last->children.front(), ++depth;
        EXPECT_EQ(depth, n);
        if (n > 100000) continue;
        REGRULES_BuildTree(t.root, 16);
        const RegRuleSet* rules = RULECACHE_Get(2 * (n - 1));
        ASSERT_TRUE(rules);
        EXPECT_EQ(At(rules, 14), Saved(4));
        EXPECT_EQ(At(rules, 13), SpPlus(8));
        RULECACHE_Clear();
    }
}

// ---- against readelf ---------------------------------------------------------------------------

struct Row {
    uint64_t loc;
    std::string cfaReg;
    int64_t cfaOffset;
    std::map<std::string, std::string> regs;  // column name -> "u", "c-8", ...
};
struct Fde {
    uint64_t start, end;
    std::vector<Row> rows;
};

std::vector<Fde> ReadFrames(const std::string& readelf, const std::string& elf) {
    const kelvo::test::ToolResult r = kelvo::test::RunTool({readelf, "--debug-dump=frames-interp", elf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Fde> out;
    std::vector<std::string> columns;
    static const std::regex fde(R"(FDE cie=\w+ pc=([0-9a-f]+)\.\.([0-9a-f]+))");
    static const std::regex cfa(R"(^(\w+?)\+(-?\d+)$)");
    // A CIE's own rows (its initial instructions) belong to no FDE: a program
    // of several compilation units has a CIE after an FDE.
    bool inFde = false;
    for (const std::string& line : kelvo::test::SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_search(line, m, fde)) {
            out.push_back({std::stoull(m[1].str(), nullptr, 16), std::stoull(m[2].str(), nullptr, 16), {}});
            inFde = true;
            continue;
        }
        if (line.find(" CIE") != std::string::npos) inFde = false;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() >= 2 && w[0] == "LOC") {
            columns.assign(w.begin() + 2, w.end());
            continue;
        }
        if (!inFde || w.size() < 2 || w[0].find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        std::smatch c;
        Row row{std::stoull(w[0], nullptr, 16), "", 0, {}};
        if (std::regex_match(w[1], c, cfa)) row.cfaReg = c[1].str(), row.cfaOffset = std::stoll(c[2].str());
        for (size_t i = 2; i < w.size() && i - 2 < columns.size(); ++i) row.regs[columns[i - 2]] = w[i];
        out.back().rows.push_back(row);
    }
    return out;
}

uint32_t RegNumber(const std::string& name, bool arm) {
    if (arm) return name == "ra" ? 14 : name[0] == 'r' ? uint32_t(std::stoul(name.substr(1))) : ~0u;
    static const char* abi[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                "a1",   "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    for (uint32_t i = 0; i < 32; ++i)
        if (name == abi[i]) return i;
    return name == "fp" ? 8 : ~0u;
}

struct Program {
    const char* name;
    const char* elf;
    bool arm;
    uint32_t coreId;
};

class RulesAgainstReadelf : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        RULECACHE_Clear();
    }
    void TearDown() override {
        RULECACHE_Clear();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
};

TEST_P(RulesAgainstReadelf, EveryDescribedInstruction) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_READELF : KELVO_PEER_RISCV_READELF);
    ASSERT_TRUE(*p.elf) << "fixture not built";
    CORE_INIT_RECORD r{};
    r.coreId = p.coreId;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s/%s", KELVO_CORE_PLUGIN_DIR,
                  p.arm ? "libcoresupport_arm.so" : "libcoresupport_riscv.so");
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    const RegRuleCore core = REGRULES_CoreFromInfo(CORE_StaticInfo());
    REGRULES_SetCore(core);
    const std::string spName = p.arm ? "r13" : "sp";

    int compared = 0, unreached = 0, failures = 0;
    for (const Fde& fde : ReadFrames(p.arm ? KELVO_PEER_ARM_READELF : KELVO_PEER_RISCV_READELF, p.elf)) {
        if (fde.rows.empty()) continue;
        // The program's own functions: picolibc's start-up code (RV64) saves its
        // registers through the library's save routines (-msave-restore), a
        // call whose callee moves the stack pointer.
        if (!ELFW_GetFilePath(ELFW_GetFileIdByAddr(fde.start)).endsWith(QLatin1String("frames.c"))) continue;
        // The cases of dispatch's switch are reached through a table of code
        // addresses at some levels of optimisation, which the tree does not
        // follow (only byte and halfword branch tables are); its cases are
        // compared where reached but not required.
        const bool switchTable = ELFW_GetSymName(ELFW_GetFuncByAddr(fde.start, false)) == "dispatch";
        CExecutionPathTree tree(fde.start);
        tree.Build();
        REGRULES_BuildTree(tree.root, core.regCount);
        // While the CFA is given by a frame pointer, fp = SP + delta from the row
        // that switched to it; once the frame pointer itself moves (an epilogue
        // that restores SP from it) the analysis, which follows SP only, is not
        // compared any further in this function.
        bool fpMoved = false;
        int64_t fpDelta = 0, fpCfa = 0;
        std::string fpName;
        // Every slot the compiler names for a register in this function: a store
        // may come before the row that records it, and a restoring load leaves
        // the slot holding the value.
        std::map<std::string, std::set<int64_t>> namedSlots;
        for (const Row& row : fde.rows)
            for (const auto& [col, rule] : row.regs)
                if (rule.starts_with("c")) namedSlots[col].insert(std::stoll(rule.substr(1)));
        for (size_t i = 0; i < fde.rows.size() && !fpMoved; ++i) {
            const Row& row = fde.rows[i];
            int64_t spCfa = row.cfaOffset;
            if (row.cfaReg != spName) {
                if (fpName.empty() && i > 0 && fde.rows[i - 1].cfaReg == spName) {
                    fpName = row.cfaReg;
                    fpDelta = fde.rows[i - 1].cfaOffset - row.cfaOffset;
                    fpCfa = row.cfaOffset;
                }
                if (row.cfaReg != fpName || row.cfaOffset != fpCfa) {
                    fpMoved = true;
                    break;
                }
                spCfa = row.cfaOffset + fpDelta;
            }
            const uint64_t rowEnd = i + 1 < fde.rows.size() ? fde.rows[i + 1].loc : fde.end;
            for (uint64_t a = row.loc; a < rowEnd;) {
                const uint32_t size = CORE_GetInstSize(a);
                if (size == 0) break;
                const RegRuleSet* s = CORE_IsInCodeRegion(a) == 0 ? RULECACHE_Get(a) : nullptr;
                const uint64_t at = a;
                a += size;
                if (CORE_IsInCodeRegion(at) != 0) continue;
                if (!s) {
                    unreached += switchTable ? 0 : 1;
                    continue;
                }
                ++compared;
                auto fail = [&](const std::string& what) {
                    if (++failures <= 30)
                        ADD_FAILURE() << p.name << std::hex << " 0x" << at << ": " << what << std::dec;
                };
                const Rule spRule = At(s, core.sp);
                const bool spInItself = spRule == InReg(core.sp) && spCfa == 0;
                if (!spInItself && !(spRule.kind == 5 && spRule.reg == core.sp && spRule.offset == spCfa))
                    fail("CFA sp+" + std::to_string(spCfa) + ", analysis " + ::testing::PrintToString(spRule));
                for (const auto& [col, rule] : row.regs) {
                    const uint32_t reg = RegNumber(col, p.arm);
                    if (reg >= core.regCount) continue;
                    const Rule ours = At(s, reg);
                    if (rule.starts_with("c")) {
                        const Rule want = Saved(spCfa + std::stoll(rule.substr(1)));
                        if (!(ours == want)) fail(col + " " + rule + ", analysis " + ::testing::PrintToString(ours));
                        if (col == "ra" && !(At(s, core.pc) == want)) fail("pc does not follow the return address");
                    } else if (rule == "u") {
                        // Not saved: still in itself, or in a slot that holds it.
                        const bool inItself = ours == InReg(reg);
                        bool slot = false;
                        for (int64_t n : namedSlots[col]) slot = slot || ours == Saved(spCfa + n);
                        if (!inItself && !slot) fail(col + " u, analysis " + ::testing::PrintToString(ours));
                    }
                }
            }
        }
        RULECACHE_Clear();
    }
    EXPECT_GT(compared, 40) << p.name;
    EXPECT_LE(unreached, compared / 10) << p.name << ": instructions the tree does not reach";
    EXPECT_EQ(failures, 0) << p.name << " of " << compared;
}

INSTANTIATE_TEST_SUITE_P(Frames, RulesAgainstReadelf,
                         ::testing::Values(Program{"arm_O0", FRAMES_ARM_O0_ELF, true, 0x0E0000FF},
                                           Program{"arm_O2", FRAMES_ARM_O2_ELF, true, 0x0E0000FF},
                                           Program{"rv32_O0", FRAMES_RV32_O0_ELF, false, 0x13FFFFFF},
                                           Program{"rv32_O2", FRAMES_RV32_O2_ELF, false, 0x13FFFFFF},
                                           Program{"rv64_O0", FRAMES_RV64_O0_ELF, false, 0x1300FFFF},
                                           Program{"rv64_O2", FRAMES_RV64_O2_ELF, false, 0x1300FFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
