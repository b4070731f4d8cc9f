// The core-support layer with the stand-in plug-ins against binutils: for every
// instruction objdump -d lists in a cross-built program (demofirm, and -O2
// control-flow fixtures for the Cortex-M4, RV32IMAC and RV64GC), the layer's
// analysis must give objdump's instruction size, the flow objdump's mnemonic
// implies (branch, call, return, conditional, indirect, destination, stack
// pointer change, and on RISC-V the registers a store saves into the stack
// frame), and disassembly text that reads the same once both are normalised.
// Data that objdump prints inside code (tables behind $d) must be data here too.
// The RISC-V programs are also read with the plug-in set up for a core of the
// other width: the program's class decides how its code reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_layer.h"
#include "core_plugin.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_inst_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"

namespace {


using namespace objdump_text;

// ---- the flow objdump's text implies ----------------------------------------------------

struct Flow {
    uint32_t bits = 0;
    int32_t sp = 0;
    uint64_t dest = 0;
};

const std::set<std::string> kConditions = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl",
                                           "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"};

int RegisterCount(const std::string& list) {
    // "{r4, r5, r6, lr}" or "{d8-d10}": ranges count every register.
    int n = 0;
    std::stringstream s(list.substr(list.find('{') + 1));
    for (std::string item; std::getline(s, item, ',');) {
        item = Trim(item);
        if (item.empty() || item[0] == '}') continue;
        const size_t dash = item.find('-');
        if (dash == std::string::npos) {
            ++n;
            continue;
        }
        n += std::atoi(item.c_str() + dash + 2) - std::atoi(item.c_str() + 1) + 1;
    }
    return n;
}

// The registers of a "{d8-d10}" or "{d8, d9}" list, by number.
std::set<int> DoubleList(const std::string& list) {
    std::set<int> regs;
    std::stringstream s(list.substr(list.find('{') + 1));
    for (std::string item; std::getline(s, item, ',');) {
        item = Trim(item);
        if (item.size() < 2 || item[0] != 'd') continue;
        const int first = std::atoi(item.c_str() + 1);
        const size_t dash = item.find('-');
        const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 2);
        for (int d = first; d <= last; ++d) regs.insert(d);
    }
    return regs;
}

int Immediate(const std::string& ops) {
    const size_t hash = ops.rfind('#');
    return hash == std::string::npos ? 0 : int(std::strtol(ops.c_str() + hash + 1, nullptr, 0));
}

Flow ArmFlow(const Line& l) {
    Flow f;
    std::string m = l.mnemonic;
    if (m.size() > 2 && (m.ends_with(".n") || m.ends_with(".w"))) m.resize(m.size() - 2);
    auto base = [&](const std::string& b) {
        if (m == b) return true;
        return m.size() == b.size() + 2 && m.starts_with(b) && kConditions.count(m.substr(b.size()));
    };
    const bool cond = m.size() > 2 && kConditions.count(m.substr(m.size() - 2)) && m != "bl";
    const bool listHasPc = l.operands.find("pc}") != std::string::npos;
    const bool sp = l.operands.starts_with("sp");
    auto branch = [&](uint32_t more) {
        f.bits |= CORE_FLOW_BRANCH | more;
        if (cond) f.bits |= CORE_FLOW_CONDITIONAL;
    };
    if (base("b") || m == "cbz" || m == "cbnz") {
        branch(0);
        if (m.starts_with("cb")) f.bits |= CORE_FLOW_CONDITIONAL;
        f.bits |= CORE_FLOW_HAS_DEST, f.dest = l.target;
    } else if ((base("bl") || base("blx")) && l.target != ~uint64_t{0}) {
        branch(CORE_FLOW_CALL);
        f.bits |= CORE_FLOW_HAS_DEST, f.dest = l.target;
    } else if (base("blx")) {
        branch(CORE_FLOW_CALL | CORE_FLOW_INDIRECT);
    } else if (base("bx")) {
        branch(CORE_FLOW_INDIRECT | (l.operands == "lr" ? CORE_FLOW_RETURN : 0u));
    } else if (base("tbb") || base("tbh")) {
        branch(CORE_FLOW_INDIRECT | CORE_FLOW_TABLE | (base("tbh") ? CORE_FLOW_TABLE_HALF : 0u));
        if (l.operands.starts_with("[pc")) f.bits |= CORE_FLOW_HAS_DEST, f.dest = l.addr + 4;
    } else if (base("push") || (base("stmdb") && sp && l.operands.find('!') != std::string::npos)) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = -4 * RegisterCount(l.operands);
    } else if (base("pop") || (base("ldmia") && sp && l.operands.find('!') != std::string::npos) ||
               (base("ldm") && sp && l.operands.find('!') != std::string::npos)) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = 4 * RegisterCount(l.operands);
        if (listHasPc) branch(CORE_FLOW_INDIRECT | CORE_FLOW_RETURN);
    } else if (base("vpush") || base("vpop")) {
        const int each = l.operands.find("{d") != std::string::npos ? 8 : 4;
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = (base("vpush") ? -each : each) * RegisterCount(l.operands);
    } else if ((base("sub") || base("add") || base("subw") || base("addw")) &&
               (l.operands.starts_with("sp, #") || l.operands.starts_with("sp, sp, #"))) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = (m.starts_with("sub") ? -1 : 1) * Immediate(l.operands);
    } else if ((base("str") || base("strd")) && l.operands.find("[sp, #-") != std::string::npos &&
               l.operands.ends_with("]!")) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = Immediate(l.operands.substr(0, l.operands.size() - 2));
    } else if ((base("ldr") || base("ldrd")) && l.operands.find(", [sp], #") != std::string::npos) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = Immediate(l.operands);
        if (l.operands.starts_with("pc,")) branch(CORE_FLOW_INDIRECT | CORE_FLOW_RETURN);
    } else if ((base("ldr") || base("ldr.w")) && l.operands.starts_with("pc,")) {
        branch(CORE_FLOW_INDIRECT);
    } else if ((base("mov") || base("add")) && l.operands.starts_with("pc,")) {
        branch(CORE_FLOW_INDIRECT | (l.operands == "pc, lr" ? CORE_FLOW_RETURN : 0u));
    }
    return f;
}

// objdump -M no-aliases: the link register decides call or jump.
Flow RiscvFlow(const Line& l) {
    Flow f;
    const std::string& m = l.mnemonic;
    const std::string& o = l.operands;
    const bool links = o.starts_with("ra,") || o.starts_with("t0,");
    auto dest = [&] { f.bits |= CORE_FLOW_HAS_DEST, f.dest = l.target; };
    if (m == "c.j") {
        f.bits |= CORE_FLOW_BRANCH, dest();
    } else if (m == "c.jal" || m == "jal") {
        f.bits |= CORE_FLOW_BRANCH | (m == "c.jal" || links ? uint32_t{CORE_FLOW_CALL} : 0u), dest();
    } else if (m == "c.jr") {
        f.bits |= CORE_FLOW_BRANCH | CORE_FLOW_INDIRECT | (o == "ra" || o == "t0" ? uint32_t{CORE_FLOW_RETURN} : 0u);
    } else if (m == "c.jalr") {
        f.bits |= CORE_FLOW_BRANCH | CORE_FLOW_INDIRECT | CORE_FLOW_CALL;
    } else if (m == "jalr") {
        const bool ret = o == "zero,0(ra)" || o == "zero,0(t0)";
        f.bits |= CORE_FLOW_BRANCH | CORE_FLOW_INDIRECT | (links ? uint32_t{CORE_FLOW_CALL} : 0u) |
                  (ret ? uint32_t{CORE_FLOW_RETURN} : 0u);
    } else if ((m[0] == 'b' || m == "c.beqz" || m == "c.bnez") && l.target != ~uint64_t{0}) {
        f.bits |= CORE_FLOW_BRANCH | CORE_FLOW_CONDITIONAL, dest();
    } else if ((m == "addi" && o.starts_with("sp,sp,")) || ((m == "c.addi" || m == "c.addi16sp") && o.starts_with("sp,"))) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = std::atoi(o.c_str() + o.rfind(',') + 1);
    }
    return f;
}

// The register a RISC-V ABI name stands for; -1 for none.
int RiscvRegister(const std::string& name) {
    static const char* const kNames[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                         "a1",   "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                         "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    for (int r = 0; r < 32; ++r)
        if (name == kNames[r]) return r;
    return -1;
}

// A float register's DWARF number, 32 + n for f n, from its ABI name.
int RiscvFloatRegister(const std::string& name) {
    static const char* const kNames[] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                         "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                         "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                         "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
    for (int r = 0; r < 32; ++r)
        if (name == kNames[r]) return 32 + r;
    return -1;
}

// A register saved into the stack frame, as objdump -M no-aliases writes it
// ("sd ra,40(sp)", "c.swsp s0,8(sp)", "c.fsdsp fs0,8(sp)"): the register (a
// float one by its DWARF number) and the offset from sp. ft0's number is the
// PC's register-set bit, and no callee saves it: no save.
struct FrameSave {
    int reg = -1;
    int64_t offset = 0;
};

// With `restore`, a float register loaded from the stack frame ("c.fldsp fs0,8(sp)").
FrameSave RiscvFrameSave(const Line& l, bool restore = false) {
    static const std::set<std::string> kStores = {"sw", "sd", "c.swsp", "c.sdsp"};
    static const std::set<std::string> kFloatStores = {"fsw", "fsd", "c.fswsp", "c.fsdsp"};
    static const std::set<std::string> kFloatLoads = {"flw", "fld", "c.flwsp", "c.fldsp"};
    static const std::regex form(R"(^(\w+),(-?\d+)\(sp\)$)");
    std::smatch m;
    FrameSave save;
    const bool isFloat = (restore ? kFloatLoads : kFloatStores).count(l.mnemonic) != 0;
    if (((!restore && kStores.count(l.mnemonic)) || isFloat) && std::regex_match(l.operands, m, form)) {
        save.reg = isFloat ? RiscvFloatRegister(m[1].str()) : RiscvRegister(m[1].str());
        if (save.reg == 32) save.reg = -1;
        save.offset = std::stoll(m[2].str());
    }
    return save;
}

bool HasReg(const uint8_t* set, int r) { return r >= 0 && (set[r / 8] >> (r % 8)) & 1; }
int RegCount(const uint8_t* set) {
    int n = 0;
    for (uint32_t i = 0; i < kCoreRegSetBytes; ++i) n += __builtin_popcount(set[i]);
    return n;
}

// ---- the comparison ------------------------------------------------------------------------------

struct Program {
    const char* name;
    const char* elf;
    bool arm;
    uint32_t coreId;
};

class CoreAnalysis : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
    }
    void TearDown() override {
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
};

TEST_P(CoreAnalysis, AgreesWithObjdump) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);
    ASSERT_TRUE(*p.elf) << "fixture not built";
    const std::string objdump = StandInObjdump(p.arm);

    const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
    if (p.arm) {
        ASSERT_GT(CORE_MappingEntryCount(), 0u) << "mapping symbols of the program";
    }
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);

    // RISC-V: the instructions as encoded (c.addi, not its alias addi), as kelvo-sim names them.
    std::vector<std::string> argv = {objdump, "-d", p.elf};
    if (!p.arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
    std::vector<Line> lines = Objdump(argv, p.arm);
    if (!p.arm) lines = InFunctions(std::move(lines), objdump.substr(0, objdump.rfind("objdump")) + "readelf", p.elf);
    ASSERT_GT(lines.size(), 100u);
    int failures = 0, compared = 0;
    std::vector<std::string> texts;
    auto fail = [&](const Line& l, const std::string& what) {
        if (++failures <= 40)
            ADD_FAILURE() << p.name << std::hex << " 0x" << l.addr << " " << l.mnemonic << " " << l.operands << ": "
                          << what;
    };
    std::map<uint64_t, std::string> dataWords;  // objdump's ".word" items in code
    for (const Line& l : lines)
        if (l.data && l.mnemonic == ".word") dataWords[l.addr] = l.operands;
    for (const Line& l : lines) {
        // The encoding column reads as objdump's, for data items and instructions.
        char encoding[512] = {};
        // (A data item of ours may span several of objdump's: its first piece is objdump's.)
        if (CORE_GetEncodingText(l.addr, encoding) < 1 || std::string(encoding).substr(0, l.data ? l.encoding.size() : std::string::npos) != l.encoding)
            fail(l, std::string("encoding \"") + encoding + "\", objdump \"" + l.encoding + "\"");
        if (l.data) {
            if (CORE_IsInCodeRegion(l.addr) != 1) fail(l, "not data here");
            continue;
        }
        ++compared;
        if (CORE_IsInCodeRegion(l.addr) != 0) fail(l, "data here");
        CORE_INST_INFO info{};
        if (CORE_LoadCachedInst(l.addr, &info) != int(l.size)) {
            fail(l, "size " + std::to_string(info.size) + ", objdump " + std::to_string(l.size));
            continue;
        }
        EXPECT_EQ(CORE_GetInstSize(l.addr), l.size);
        // Instructions that raise an exception on purpose carry class bit 2.
        static const std::set<std::string> kRaising = {"svc", "bkpt", "udf", "udf.w", "ecall", "ebreak", "c.ebreak"};
        if (bool(info.flags & CORE_CLASS_EXCEPTION) != bool(kRaising.count(l.mnemonic)))
            fail(l, "exception class bit " + std::to_string((info.flags >> 2) & 1));
        CORE_INST_FLOW flow{};
        std::memcpy(&flow, info.plugin, sizeof flow);
        const Flow want = p.arm ? ArmFlow(l) : RiscvFlow(l);
        if (flow.bits != want.bits) {
            std::ostringstream s;
            s << "flow bits " << std::hex << flow.bits << ", objdump's text " << want.bits;
            fail(l, s.str());
        } else if ((want.bits & CORE_FLOW_HAS_DEST) && flow.dest != want.dest) {
            std::ostringstream s;
            s << "destination " << std::hex << flow.dest << ", objdump " << want.dest;
            fail(l, s.str());
        } else if ((want.bits & CORE_FLOW_SP_ADJUST) && flow.spAdjust != want.sp) {
            fail(l, "sp change " + std::to_string(flow.spAdjust) + ", objdump " + std::to_string(want.sp));
        }
        if (p.arm && (l.mnemonic.starts_with("vpush") || l.mnemonic.starts_with("vpop")) &&
            l.operands.find("{d") != std::string::npos) {
            // The double registers a VFP push saves and its pop restores, which the unwinder follows.
            const bool push = l.mnemonic.starts_with("vpush");
            std::set<int> reported;
            for (int d = 0; d < 32; ++d)
                if (HasReg(push ? flow.srcRegs : flow.dstRegs, int(kCoreDoubleRegBit) + d)) reported.insert(d);
            if (reported != DoubleList(l.operands))
                fail(l, "double registers " + std::to_string(reported.size()) + " reported, not objdump's list");
        }
        if (!p.arm) {
            // What the unwinder follows: a register stored into the stack frame,
            // with sp as the base and its offset.
            const FrameSave save = RiscvFrameSave(l);
            const bool stores = flow.regFlags & CORE_REGS_STORES;
            if (stores != (save.reg >= 0)) {
                fail(l, std::string("frame save ") + (stores ? "reported" : "not reported"));
            } else if (stores && (!HasReg(flow.srcRegs, save.reg) || !HasReg(flow.srcRegs, 2) ||
                                  RegCount(flow.srcRegs) != (save.reg == 2 ? 1 : 2) || flow.offset != save.offset)) {
                fail(l, "frame save of other registers or at offset " + std::to_string(flow.offset));
            }
            // And a float register restored from it.
            const FrameSave restore = RiscvFrameSave(l, true);
            const bool loads = flow.regFlags & CORE_REGS_LOADS;
            if (loads != (restore.reg >= 0)) {
                fail(l, std::string("frame restore ") + (loads ? "reported" : "not reported"));
            } else if (loads && (!HasReg(flow.dstRegs, restore.reg) || RegCount(flow.dstRegs) != 1 ||
                                 !HasReg(flow.srcRegs, 2) || RegCount(flow.srcRegs) != 1 ||
                                 flow.offset != restore.offset)) {
                fail(l, "frame restore of other registers or at offset " + std::to_string(flow.offset));
            }
        }
        char text[128] = {};
        ASSERT_EQ(CORE_DisasmInst(l.addr, text, sizeof text), int(l.size));
        const std::string theirs = l.mnemonic + " " + l.operands;
        // Literal loads show the value read behind "=" and carry its address as a
        // loaded target; objdump lists that word in the pool. No-operations are fillers.
        static const std::regex literal(R"(=0x([0-9A-F]+) ; \[0x([0-9A-F]+)\])");
        std::cmatch lm;
        const bool isLiteral = std::regex_search(text, lm, literal);
        if (isLiteral) {
            const uint64_t at = std::stoull(lm[2].str(), nullptr, 16);
            // objdump leaves out runs of zero bytes ("...").
            const uint64_t pool = dataWords.count(at) ? std::stoull(dataWords[at], nullptr, 16) : 0;
            if (pool != std::stoull(lm[1].str(), nullptr, 16))
                fail(l, std::string("literal value of ") + text + ", objdump's pool: " + dataWords[at]);
            if (info.value64 != at) fail(l, "literal address in the record");
        }
        const bool loads = std::strstr(text, "; [0x") != nullptr;
        if (bool(info.flags & CORE_CLASS_LOADS_DATA) != loads) fail(l, std::string("loads-data bit of ") + text);
        const bool hasTarget = (want.bits & CORE_FLOW_HAS_DEST) || loads || l.mnemonic.starts_with("adr") ||
                               (p.arm && l.mnemonic.starts_with("add") && l.operands.find(", pc, #") != std::string::npos);
        if (bool(info.flags & CORE_CLASS_HAS_TARGET) != hasTarget) fail(l, std::string("target bit of ") + text);
        const bool filler = l.mnemonic == "nop" || l.mnemonic == "c.nop" || l.mnemonic == "nop.w" ||
                            (l.mnemonic == "addi" && l.operands == "zero,zero,0");
        if (bool(info.flags & CORE_CLASS_FILLER) != filler) fail(l, std::string("filler bit of ") + text);
        // The debugger's form: upper-case mnemonic, a tab before the operands.
        const std::string own = text;
        const std::string mnemonicOwn = own.substr(0, own.find('\t'));
        if (mnemonicOwn.empty() || std::any_of(mnemonicOwn.begin(), mnemonicOwn.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
            fail(l, "mnemonic not upper case: " + own);
        const auto [ours, spelt] = ComparableTexts(text, l, p.arm);
        if (ours != spelt)
            texts.push_back(std::string(text) + "  |  " + theirs + "  ||  " +
                            ours + "  |  " + spelt);
    }
    for (size_t i = 0; i < texts.size() && i < 60; ++i) ADD_FAILURE() << p.name << " text: " << texts[i];
    EXPECT_GT(compared, 100);
    EXPECT_EQ(failures, 0) << "of " << compared << " instructions";
}

// The program-file layer's instruction queries against objdump's instruction
// list: a function's instruction count, the instructions of the files' code
// ranges, and the code block of every line start (consecutive instructions in
// objdump's order up to the next line start, the function's end or 256 bytes).
TEST_P(CoreAnalysis, InstructionQueriesAgreeWithObjdump) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);
    ASSERT_TRUE(*p.elf) << "fixture not built";
    const std::string objdump = StandInObjdump(p.arm);
    const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
    EXPECT_TRUE(ELFW_GetLineInstAddrs(~uint64_t{0}).isEmpty());

    std::vector<uint64_t> insts;  // objdump's instruction addresses, ascending
    std::map<uint64_t, uint32_t> sizes;
    for (const Line& l : Objdump({objdump, "-d", p.elf}, p.arm))
        if (!l.data) insts.push_back(l.addr), sizes[l.addr] = l.size;
    std::sort(insts.begin(), insts.end());
    auto countIn = [&](uint64_t start, uint64_t end) {
        return uint32_t(std::lower_bound(insts.begin(), insts.end(), end) -
                        std::lower_bound(insts.begin(), insts.end(), start));
    };
    int functions = 0, blocks = 0, failures = 0;
    std::set<uint32_t> files;
    for (size_t i = 0; i < insts.size(); ++i) {
        const uint64_t a = insts[i];
        const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, true);
        if (!f || !ELFW_IsFunction(f)) continue;
        const AddrRange range = ELFW_GetSymAddrRange(f);
        if (range.start == a) {
            ++functions;
            EXPECT_EQ(ELFW_GetFuncInstCount(f), countIn(range.start, range.start + range.size))
                << p.name << std::hex << " function at 0x" << a;
        }
        files.insert(ELFW_GetFileIdByAddr(a));
        if (!ELFW_IsLineStartAddr(a)) continue;
        ++blocks;
        const QList<uint64_t> block = ELFW_GetLineInstAddrs(a);
        // objdump's instructions from a, while they stay in the innermost function,
        // below a + 256, and do not start another line (the first instruction
        // after data inside code belongs to the block whatever its line).
        const ELF_SYM_HANDLE inner = ELFW_GetFuncByAddr(a, false);
        std::vector<uint64_t> want;
        for (size_t k = i; k < insts.size() && insts[k] < a + 256 && ELFW_GetFuncByAddr(insts[k], false) == inner; ++k) {
            const bool afterData = k > i && insts[k - 1] + sizes[insts[k - 1]] != insts[k];
            if (k > i && !afterData && ELFW_IsLineStartAddr(insts[k])) break;
            want.push_back(insts[k]);
        }
        if (std::vector<uint64_t>(block.begin(), block.end()) != want && ++failures <= 10) {
            std::ostringstream s;
            for (uint64_t x : block) s << std::hex << x << " ";
            s << "| objdump ";
            for (uint64_t x : want) s << std::hex << x << " ";
            ADD_FAILURE() << p.name << std::hex << " block at 0x" << a << ": " << s.str();
        }
    }
    EXPECT_GT(functions, 5);
    EXPECT_GT(blocks, 20);
    EXPECT_EQ(failures, 0);
    for (uint32_t file : files) {
        if (file == 0xFFFFFFFF) continue;
        uint32_t want = 0;
        for (const AddrRange& range : ELFW_GetFileAddrRanges(file)) want += countIn(range.start, range.start + range.size);
        EXPECT_EQ(ELFW_GetFileInstCount(file), want) << p.name << " file " << file;
    }
}

// The GUI thread disassembles while the device thread examines a halt for a
// semihosting trap: two threads decode through the plug-in at once, each
// reaching pages the plug-in has not mapped yet (every new page grows its
// memory map), and the code still decodes as it does on one thread.
TEST_P(CoreAnalysis, TwoThreadsDecodeAtOnce) {
    const Program& p = GetParam();
    ASSERT_TRUE(*p.elf) << "fixture not built";
    const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
    ASSERT_GT(ELF_CodeSectionCount, 0u);
    const uint64_t code = ELF_CodeSections[0].address;
    char alone[128] = {};
    ASSERT_GT(CORE_DisasmInst(code, alone, sizeof alone), 0);
    // Pages far from the program: nothing to read there, but each is mapped anew.
    const uint64_t far = code + 0x10000000;
    auto decode = [&](int parity, std::string* text) {
        char buffer[128];
        for (uint64_t page = uint64_t(parity); page < 800; page += 2) {
            CORE_DisasmInst(far + page * 0x1000, buffer, sizeof buffer);
            if (CORE_DisasmInst(code, buffer, sizeof buffer) > 0 && text->empty()) *text = buffer;
        }
    };
    std::string even, odd;
    std::thread first(decode, 0, &even), second(decode, 1, &odd);
    first.join();
    second.join();
    EXPECT_EQ(even, alone);
    EXPECT_EQ(odd, alone);
}

const Program kPrograms[] = {
    {"demofirm", KELVO_DEMOFIRM_ELF, true, 0x0E0000FF},
    {"flow_arm", KELVO_FLOW_ARM_ELF, true, 0x0E0000FF},
    // Analysed past the decoder's budget: its IT blocks keep their conditions where
    // the decoded instructions are let go in the middle of one, and a literal that
    // reads as an IT gives none to the code after it.
    {"it_blocks", KELVO_IT_BLOCKS_ELF, true, 0x0E0000FF},
    {"flow_rv32", KELVO_FLOW_RV32_ELF, false, 0x13FFFFFF},
    {"flow_rv64", KELVO_FLOW_RV64_ELF, false, 0x1300FFFF},
    {"flow_rv32_on_an_rv64_core", KELVO_FLOW_RV32_ELF, false, 0x1300FFFF},
    {"flow_rv64_on_an_rv32_core", KELVO_FLOW_RV64_ELF, false, 0x13FFFFFF},
};

INSTANTIATE_TEST_SUITE_P(Programs, CoreAnalysis, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
