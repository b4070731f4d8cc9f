// Instruction information against binutils: for every instruction objdump -d
// lists in demofirm and the -O2 Thumb-2 and RV32 fixtures, the size and the
// display text (normalised as the core-support tests do); per function of nm -S,
// the instruction count (literal pools and tables excluded) and the walk. The
// cache the analysis fills on several threads against one walk's. Also
// the range limits with their warnings, counts of ranges whose 32-bit keys
// collide, the display form of disassembler texts, and where disassembly starts.

#include <gtest/gtest.h>

#include <QStringList>

#include <sched.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "instinfo_pending.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;
using objdump_text::Line;

struct Program {
    const char* name;
    const char* elf;
    bool arm;
    uint32_t coreId;
};

struct Func {
    std::string name;
    uint64_t start, size;
};

// Functions of nm -S (code symbols with a size).
std::vector<Func> NmFunctions(const std::string& objdump, const char* elf) {
    const std::string nm = objdump.substr(0, objdump.rfind("objdump")) + "nm";
    const auto r = RunTool({nm, "-S", "-n", elf});
    std::vector<Func> out;
    static const std::regex row(R"(^([0-9a-f]+) ([0-9a-f]+) [tTwW] (\S+)$)");
    for (const std::string& line : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const uint64_t size = std::stoull(m[2].str(), nullptr, 16);
        if (size) out.push_back({m[3].str(), std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1}, size});
    }
    return out;
}

std::vector<std::string> g_warnings;

class InstInfo : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        g_warnings.clear();
        LogSetConsoleSink([](const QString& line, int) { g_warnings.push_back(line.toStdString()); });
        INSTINFO_ClearCaches();
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        INSTINFO_ClearCaches();
        INSTINFO_FreeCache();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    void Open(const Program& p) {
        ASSERT_TRUE(*p.elf) << "fixture not built";
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
        INSTINFO_RefreshCache(false);
    }
};

class InstInfoPrograms : public InstInfo, public ::testing::WithParamInterface<Program> {};

TEST_P(InstInfoPrograms, SizesTextsAndCountsAgreeWithObjdump) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);
    Open(p);
    const std::string objdump = StandInObjdump(p.arm);
    std::vector<std::string> argv = {objdump, "-d", p.elf};
    if (!p.arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
    const std::vector<Line> lines = objdump_text::Objdump(argv, p.arm);
    ASSERT_GT(lines.size(), 100u);

    int failures = 0;
    std::set<uint64_t> insts;
    for (const Line& l : lines) {
        if (l.data) continue;
        insts.insert(l.addr);
        const uint32_t size = INSTINFO_GetInstSize(l.addr);
        const QString text = INSTINFO_GetCachedDisasmText(l.addr);
        const auto [ours, theirs] = objdump_text::ComparableTexts(text.toStdString(), l, p.arm);
        if ((size != l.size || ours != theirs) && ++failures <= 30)
            ADD_FAILURE() << p.name << std::hex << " 0x" << l.addr << ": size " << size << " text '"
                          << text.toStdString() << "' (" << ours << "), objdump " << l.size << " '" << l.mnemonic
                          << " " << l.operands << "' (" << theirs << ")";
    }
    EXPECT_EQ(failures, 0);

    // Per function: the count excludes the data objdump shows; the walk visits
    // objdump's lines, data items included.
    const std::vector<Func> funcs = NmFunctions(objdump, p.elf);
    ASSERT_GT(funcs.size(), 5u);
    int withData = 0;
    for (const Func& f : funcs) {
        const uint64_t end = f.start + f.size;
        uint64_t want = 0;
        std::vector<uint64_t> walk;
        for (const Line& l : lines) {
            if (l.addr < f.start || l.addr >= end) continue;
            walk.push_back(l.addr);
            if (!l.data) ++want;
        }
        if (want != walk.size()) ++withData;
        EXPECT_EQ(INSTINFO_CountInsts(f.start, end), want) << p.name << " " << f.name;
        std::vector<uint64_t> got(walk.size() + 8, ~uint64_t{0});
        ASSERT_EQ(INSTINFO_ListInsts(f.start, end, uint32_t(got.size()), got.data()), 0);
        got.resize(std::find(got.begin(), got.end(), ~uint64_t{0}) - got.begin());
        // Data may be cut into items differently; the instructions must be objdump's.
        std::vector<uint64_t> gotInsts, wantInsts;
        for (uint64_t a : got) {
            if (insts.count(a)) gotInsts.push_back(a);
            else EXPECT_EQ(CORE_IsInCodeRegion(a), 1) << p.name << " " << f.name << std::hex << " 0x" << a;
        }
        for (uint64_t a : walk)
            if (insts.count(a)) wantInsts.push_back(a);
        EXPECT_EQ(gotInsts, wantInsts) << p.name << " " << f.name;
    }
    if (std::string(p.name) == "demofirm") EXPECT_GT(withData, 0) << "a function with a literal pool";

    // The whole code as one list of ranges.
    QList<AddrRange> ranges;
    for (const Func& f : funcs) ranges.append({f.start, f.size});
    uint64_t inFuncs = 0;
    for (const Func& f : funcs)
        inFuncs += uint64_t(std::distance(insts.lower_bound(f.start), insts.lower_bound(f.start + f.size)));
    EXPECT_EQ(INSTINFO_CountInstsInRanges(ranges), inFuncs);
}

const Program kPrograms[] = {
    {"demofirm", KELVO_DEMOFIRM_ELF, true, 0x0E0000FF},
    {"flow_arm", KELVO_FLOW_ARM_ELF, true, 0x0E0000FF},
    {"flow_rv32", KELVO_FLOW_RV32_ELF, false, 0x13FFFFFF},
};
INSTANTIATE_TEST_SUITE_P(Programs, InstInfoPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

const Program kBig = {"big_func", KELVO_BIG_FUNC_ELF, true, 0x0E0000FF};

// Every record the cache holds, by address, over the program's code sections.
std::map<uint64_t, std::string> CachedRecords() {
    std::map<uint64_t, std::string> out;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        for (uint64_t a = s.address; a < s.address + s.size; a += 2) {
            CORE_INST_INFO rec{};
            if (CORE_LoadCachedInst(a, &rec) > 0)
                out.emplace(a, std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
        }
    }
    return out;
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1u;
}

struct ThreadProgram {
    Program program;
    bool shared;  ///< enough code in pieces between data for more than one thread
};

class InstInfoThreads : public InstInfo, public ::testing::WithParamInterface<ThreadProgram> {};

// The program's code is decoded on several threads, each with a decoder of its
// own that starts where its piece starts, and stored in address order: the
// cache holds, record for record, what one decoder walking each code section
// in turn stores. The IT blocks' fixture is decoded past the decoder's budget
// (its decoded instructions let go in the middle of blocks), so a piece's
// decoder lacks the history one walk has.
TEST_P(InstInfoThreads, TheCodeDecodedOnSeveralThreadsIsCachedAsOneWalkCachesIt) {
    const Program& p = GetParam().program;
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);
    Open(p);
    if (GetParam().shared && UsableCores() > 1)
        EXPECT_GT(CORE_LastAnalysisThreads(), 1u) << "the analysis stayed on one thread";
    if (!GetParam().shared) EXPECT_EQ(CORE_LastAnalysisThreads(), 1u);
    const std::map<uint64_t, std::string> several = CachedRecords();
    ASSERT_GT(several.size(), 100u);
    INSTINFO_FreeCache();
    ASSERT_TRUE(CachedRecords().empty());
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    const std::map<uint64_t, std::string> one = CachedRecords();
    EXPECT_EQ(several.size(), one.size());
    int differing = 0;
    for (const auto& [addr, rec] : one) {
        const auto it = several.find(addr);
        if ((it == several.end() || it->second != rec) && ++differing <= 20)
            ADD_FAILURE() << p.name << std::hex << " 0x" << addr
                          << (it == several.end() ? ": not cached by the threads" : ": another record");
    }
    EXPECT_EQ(differing, 0);
}

// Demofirm's code is under a kilobyte, and RISC-V code has no data marks (a
// section is one piece): each is one walk.
const ThreadProgram kThreadPrograms[] = {
    {{"demofirm", KELVO_DEMOFIRM_ELF, true, 0x0E0000FF}, false},
    {{"flow_arm", KELVO_FLOW_ARM_ELF, true, 0x0E0000FF}, true},
    {{"it_blocks", KELVO_IT_BLOCKS_ELF, true, 0x0E0000FF}, true},
    {{"big_func", KELVO_BIG_FUNC_ELF, true, 0x0E0000FF}, true},
    {{"flow_rv32", KELVO_FLOW_RV32_ELF, false, 0x13FFFFFF}, false},
};
INSTANTIATE_TEST_SUITE_P(Programs, InstInfoThreads, ::testing::ValuesIn(kThreadPrograms),
                         [](const auto& info) { return std::string(info.param.program.name); });

uint64_t BigStart() {
    for (const Func& f : NmFunctions(KELVO_PEER_ARM_OBJDUMP, KELVO_BIG_FUNC_ELF))
        if (f.name == "big") return f.start;
    return 0;
}

// The plug-in's decoder keeps few of its decoded instructions once they grow past its
// budget, an IT's among them: asked for after the analysis from the last instruction
// back (each IT block's instructions before their IT, long after the analysis decoded
// it), every text is still objdump's, the conditions inside the blocks included.
TEST_F(InstInfo, TextsAskedForBackwardsAfterTheAnalysisAgreeWithObjdump) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kBig);
    const std::vector<Line> lines = objdump_text::Objdump({StandInObjdump(true), "-d", KELVO_BIG_FUNC_ELF}, true);
    ASSERT_GT(lines.size(), 6000u);
    static const std::regex itForm("^it[te]{0,3}$");
    int its = 0, failures = 0;
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
        if (l->data) continue;
        its += std::regex_match(l->mnemonic, itForm) ? 1 : 0;
        char text[256] = {};
        ASSERT_GT(CORE_DisasmInst(l->addr, text, sizeof text), 0) << std::hex << l->addr;
        const auto [ours, theirs] = objdump_text::ComparableTexts(INSTINFO_FormatDisasmText(text).toStdString(), *l, true);
        if (ours != theirs && ++failures <= 30)
            ADD_FAILURE() << std::hex << "0x" << l->addr << ": '" << text << "' (" << ours << "), objdump '"
                          << l->mnemonic << " " << l->operands << "' (" << theirs << ")";
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GE(its, 2) << "the program has IT blocks";
}

TEST_F(InstInfo, RangeLimitsAndTheirWarnings) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kBig);
    const uint64_t start = BigStart();
    ASSERT_NE(start, 0u);
    struct Case {
        uint64_t start, end;
        int list;
        bool warns;
    };
    const Case cases[] = {
        {start, start, -1, false},                          // empty
        {start + 4, start, -1, false},                      // inverted
        {start, start + INSTINFO_MAX_RANGE, -1, true},      // at the limit
        {start, start + 12000, 0, false},                   // the whole function
    };
    for (const Case& c : cases) {
        g_warnings.clear();
        EXPECT_EQ(INSTINFO_ListInsts(c.start, c.end, 0, nullptr), c.list) << std::hex << c.start << "-" << c.end;
        ASSERT_EQ(g_warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            char want[128];
            std::snprintf(want, sizeof want, "Size of function @ 0x%08llX exceeds limit for disassembly analysis",
                          static_cast<unsigned long long>(c.start));
            EXPECT_EQ(g_warnings[0], want);
        }
    }
    g_warnings.clear();
    EXPECT_EQ(INSTINFO_CountInsts(start, start + INSTINFO_MAX_RANGE), 0u);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("exceeds limit for instruction count analysis"), std::string::npos);
    EXPECT_EQ(INSTINFO_CountInsts(start + 4, start), 0u);
    EXPECT_EQ(INSTINFO_CountInsts(start, start + 12000), 6000u);
    std::vector<uint64_t> addrs(10);
    ASSERT_EQ(INSTINFO_ListInsts(start + 1, start + 9, 3, addrs.data()), 0);
    EXPECT_EQ(addrs[0], start) << "aligned down";
    EXPECT_EQ(addrs[2], start + 4);
    EXPECT_EQ(addrs[3], 0u) << "no more than asked";
}

// Ranges [s, e) and [s + 1, e - 31) share the 32-bit key s * 31 + e + 22103;
// each must keep its own count.
TEST_F(InstInfo, RangesWithEqualShortKeysKeepTheirOwnCounts) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kBig);
    const uint64_t s = BigStart();
    ASSERT_EQ(uint32_t(s * 31 + (s + 400) + 22103), uint32_t((s + 1) * 31 + (s + 400 - 31) + 22103));
    EXPECT_EQ(INSTINFO_CountInsts(s, s + 400), 200u);
    EXPECT_EQ(INSTINFO_CountInsts(s + 1, s + 369), 185u);
    EXPECT_EQ(INSTINFO_CountInstsInRanges({{s, 400}}), 200u);
    EXPECT_EQ(INSTINFO_CountInstsInRanges({{s, 400}, {s + 1000, 10}}), 205u);
    EXPECT_EQ(INSTINFO_CountInstsInRanges({{s + 1000, 10}, {s, 400}}), 205u);
}

TEST_F(InstInfo, WithoutPluginNothingIsCounted) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_BIG_FUNC_ELF)), 0);
    const uint64_t s = BigStart();
    EXPECT_EQ(INSTINFO_CountInsts(s, s + 400), 0u);
    EXPECT_GE(INSTINFO_GetInstSize(s), 1u);
    EXPECT_FALSE(INSTINFO_HasCachedDisasm(s));
}

TEST_F(InstInfo, DisplayFormPadsTheMnemonicColumn) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kBig);
    const int w = int(CORE_LayerInfo().maxMnemonicLen);
    ASSERT_GT(w, 4);
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"add\tr0, r1", "add" + std::string(size_t(w - 3 + 1), ' ') + "r0, r1"},
        {"ldr\tr0, [pc, #8]\t; 0x1000", "ldr" + std::string(size_t(w - 3 + 1), ' ') + "r0, [pc, #8] ; 0x1000"},
        {"nop", "nop"},
        {"\tr1", std::string(size_t(w + 1), ' ') + "r1"},
        {"verylongmnemonicname\tr1", "verylongmnemonicname r1"},
    };
    for (const Case& c : cases) EXPECT_EQ(INSTINFO_FormatDisasmText(c.in).toStdString(), c.out) << c.in;
    // A cached text is in display form.
    const uint64_t s = BigStart();
    INSTINFO_GetInstSize(s);
    const QString t = INSTINFO_GetCachedDisasmText(s);
    EXPECT_FALSE(t.contains('\t'));
    EXPECT_EQ(INSTINFO_GetCachedDisasmText(~uint64_t{0}), QString());
    INSTINFO_ClearCaches();
    EXPECT_FALSE(INSTINFO_HasCachedDisasm(s));
}

TEST_F(InstInfo, DisassemblyStartsAtTheFunctionWithinTenThousandBytes) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kBig);
    const uint64_t s = BigStart();
    struct Case {
        uint64_t addr, want;
    };
    const Case cases[] = {
        {s, s},
        {s + 2, s},
        {s + 10000, s},
        {s + 10002, s + 10002},  // too far behind the function's start
        {0x10, 0x10},            // no code
    };
    for (const Case& c : cases) EXPECT_EQ(INSTINFO_GetDisasmStart(c.addr), c.want) << std::hex << c.addr;
}

}  // namespace

namespace {

struct Requests {
    std::vector<std::pair<uint64_t, uint64_t>> reads;
    std::vector<uint32_t> flags;
    int updates = 0;
} g_req;

}  // namespace

// Connected: the code is read from the target first (one request per merged
// executable range, flags by the device state), a failed read is reported and
// analyses nothing, and the last completion analyses: the counts then equal those
// of the cache filled from the file.
TEST_F(InstInfo, CacheReadFromTheTargetEqualsTheOneFromTheFile) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kPrograms[0]);
    std::vector<std::pair<uint64_t, uint64_t>> funcs;
    for (const Func& f : NmFunctions(KELVO_PEER_ARM_OBJDUMP, KELVO_DEMOFIRM_ELF)) funcs.emplace_back(f.start, f.size);
    std::vector<uint64_t> fromFile;
    for (const auto& [s, n] : funcs) fromFile.push_back(INSTINFO_CountInsts(s, s + n));
    INSTINFO_ClearCaches();
    INSTINFO_FreeCache();

    g_req = {};
    INSTINFO_CACHE_HOOKS hooks;
    hooks.connected = [](void*) { return true; };
    hooks.startupComplete = [](void*) { return true; };
    hooks.deviceState = [](void*) { return 2; };
    hooks.readBlock = [](void*, uint64_t a, uint64_t n, uint32_t flags) {
        g_req.reads.emplace_back(a, n);
        g_req.flags.push_back(flags);
        return 0;
    };
    hooks.updated = [](void*) { ++g_req.updates; };
    INSTINFO_SetCacheHooks(hooks);

    INSTINFO_RefreshCache(false);
    ASSERT_FALSE(g_req.reads.empty());
    EXPECT_EQ(g_req.flags[0], 27u);
    uint64_t sections = 0;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) sections += ELF_CodeSections[i].size;
    uint64_t requested = 0;
    for (const auto& r : g_req.reads) requested += r.second;
    EXPECT_EQ(requested, sections);
    EXPECT_EQ(g_req.updates, 0);
    EXPECT_EQ(INSTINFO_CountInsts(funcs[0].first, funcs[0].first + funcs[0].second), 0u) << "nothing analysed yet";
    // Asking again while the reads are pending issues nothing new.
    const size_t issued = g_req.reads.size();
    INSTINFO_RefreshCache(false);
    EXPECT_EQ(g_req.reads.size(), issued);

    // The first read fails: reported, and the range stays unread.
    const std::vector<uint8_t> bytes(size_t(requested), 0);
    g_warnings.clear();
    INSTINFO_OnCodeBlockRead(g_req.reads[0].first, g_req.reads[0].second, nullptr);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("Debug.ReadIntoInstCache: failed to read target memory block"), std::string::npos)
        << g_warnings[0];
    for (size_t i = 1; i < issued; ++i) INSTINFO_OnCodeBlockRead(g_req.reads[i].first, g_req.reads[i].second, bytes.data());
    // The last completion refreshes: the failed range is asked for again, and
    // nothing is analysed while it is pending.
    EXPECT_EQ(g_req.updates, 0);
    ASSERT_EQ(g_req.reads.size(), issued + 1) << "the failed range is asked for again";
    EXPECT_EQ(g_req.reads.back(), g_req.reads[0]);
    INSTINFO_OnCodeBlockRead(g_req.reads.back().first, g_req.reads.back().second, bytes.data());
    EXPECT_EQ(g_req.updates, 1) << "the last completion analyses";
    INSTINFO_ClearCaches();
    std::vector<uint64_t> fromTarget;
    for (const auto& [s, n] : funcs) fromTarget.push_back(INSTINFO_CountInsts(s, s + n));
    EXPECT_EQ(fromTarget, fromFile);
    INSTINFO_SetCacheHooks({});
}

// A read the device refuses (a running target without background access)
// leaves no pending record: the next refresh asks again, and nothing waits
// for a completion that never comes.
TEST_F(InstInfo, RefusedReadsAreAskedForAgain) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(kPrograms[0]);
    INSTINFO_FreeCache();
    g_req = {};
    static bool refuse = true;
    refuse = true;
    INSTINFO_CACHE_HOOKS hooks;
    hooks.connected = [](void*) { return true; };
    hooks.startupComplete = [](void*) { return true; };
    hooks.readBlock = [](void*, uint64_t a, uint64_t n, uint32_t flags) {
        g_req.reads.emplace_back(a, n);
        g_req.flags.push_back(flags);
        return refuse ? -1 : 0;
    };
    hooks.updated = [](void*) { ++g_req.updates; };
    INSTINFO_SetCacheHooks(hooks);
    INSTINFO_RefreshCache(false);
    const size_t asked = g_req.reads.size();
    ASSERT_GT(asked, 0u);
    EXPECT_EQ(INSTINFO_PendingReads.count, 0);
    EXPECT_EQ(g_req.updates, 0) << "nothing read, nothing analysed";
    refuse = false;
    INSTINFO_RefreshCache(false);
    EXPECT_EQ(g_req.reads.size(), 2 * asked) << "asked again";
    EXPECT_EQ(INSTINFO_PendingReads.count, int64_t(asked));
    INSTINFO_SetCacheHooks({});
}

// Class bit 2 marks the instructions that raise an exception on purpose, as
// objdump names them; no other instruction of the function carries it.
TEST_F(InstInfo, ExceptionRaisingInstructionsAreMarked) {
    const Program programs[] = {{"traps_arm", KELVO_TRAPS_ARM_ELF, true, 0x0E0000FF},
                                {"traps_rv32", KELVO_TRAPS_RV32_ELF, false, 0x13FFFFFF}};
    const std::set<std::string> raising = {"svc", "bkpt", "udf", "udf.w", "ecall", "ebreak", "c.ebreak"};
    for (const Program& p : programs) {
        if (!*(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC)) continue;
        Open(p);
        const std::string objdump = StandInObjdump(p.arm);
        std::vector<std::string> argv = {objdump, "-d", p.elf};
        if (!p.arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
        int marked = 0;
        for (const Line& l : objdump_text::Objdump(argv, p.arm)) {
            if (l.data) continue;
            CORE_INST_INFO info{};
            ASSERT_GE(CORE_AnalyzeInst(CORE_GetRegionAttr(l.addr), l.addr, &info), 0) << p.name << " " << l.mnemonic;
            const bool want = raising.count(l.mnemonic) != 0;
            INSTINFO_GetInstSize(l.addr);
            EXPECT_EQ(bool(info.flags & CORE_CLASS_EXCEPTION), want)
                << p.name << " " << l.mnemonic << " (" << INSTINFO_GetCachedDisasmText(l.addr).toStdString() << ")";
            marked += want;
        }
        EXPECT_EQ(marked, p.arm ? 4 : 3) << p.name;
        INSTINFO_FreeCache();
        ELFW_Close();
        CORE_DeinitPlugin();
    }
}
