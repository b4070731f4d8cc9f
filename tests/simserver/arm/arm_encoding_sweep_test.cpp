// The encoding sweep: for each instruction set, random words drawn from its encoding space
// (not from our decode rows), kept where llvm-mc decodes them as valid for the core and
// grouped into classes by llvm-mc's form name, run one at a time on kelvo-sim and on the
// matching QEMU board. Each case starts from the registers, flags, floating-point or vector
// registers and buffer that programs/sweep_runner.c draws from its index and prints the
// state after it. A class is equal when every case prints the same on both; named when
// kelvo-sim halts on it with "... is not simulated"; else it differs (a value, a fault, or
// "Illegal instruction" for a valid encoding). Differences listed in
// encoding_sweep_known.tsv (with the reason) are reported but do not fail the test; an
// unlisted one does. The excluded forms (branches, traps, SP and PC operands, ...) are
// counted by their rule. KELVO_FULL_SWEEP=1 draws many more words and runs more cases of
// each class.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "llvm_disassembly.h"

namespace {

using kelvo::test::LlvmDecoded;
using kelvo::test::LlvmWord;
using kelvo::test::RunTool;

bool FullSweep() {
    const char* v = std::getenv("KELVO_FULL_SWEEP");
    return v && std::string(v) == "1";
}

struct Core {
    std::vector<std::string> qemu;     // machine options
    std::vector<std::string> sim;      // the same core and memory for kelvo-sim
    std::vector<std::string> link;     // where code, data and the stack go
};

const Core& CoreOf(const std::string& name) {
    static const std::map<std::string, Core> cores = [] {
        const std::vector<std::string> mLink = {"-Wl,--section-start=.vectors=0", "-Wl,-Ttext=0x100",
                                                "-Wl,-Tdata=0x20000000", "-Wl,--defsym=sweep_stack_top=0x20070000",
                                                "-Wl,-e,sweep_start"};
        const std::vector<std::string> mps2 = {"--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"};
        std::map<std::string, Core> c;
        c["a15"] = {{"-M", "virt", "-cpu", "cortex-a15", "-nic", "none"},
                    {"+arm-cortex-a15", "--mem", "RWX,40000000,1000000"},
                    {"-Wl,-Ttext=0x40000000", "-Wl,--defsym=sweep_stack_top=0x40800000", "-Wl,-e,sweep_start"}};
        c["m4"] = {{"-M", "mps2-an386"}, {"+arm-cortex-m4"}, mLink};
        c["m4"].sim.insert(c["m4"].sim.end(), mps2.begin(), mps2.end());
        c["m7"] = {{"-M", "mps2-an500"}, {"+arm-cortex-m7"}, mLink};
        c["m7"].sim.insert(c["m7"].sim.end(), mps2.begin(), mps2.end());
        c["m55"] = {{"-M", "mps3-an547"}, {"+arm-cortex-m55", "--mem", "RWX,0,80000", "--mem", "RW,20000000,80000"}, mLink};
        return c;
    }();
    return cores.at(name);
}

using Draw = std::function<LlvmWord(std::mt19937&)>;

/// One program: words of one encoding space on one core.
struct Space {
    const char* name;      ///< for reports and the list of known differences
    const char* core;
    bool thumb;
    std::vector<std::string> llvm;  ///< llvm-mc's target
    std::vector<std::string> gcc;   ///< the runner's build: core, state, registers dumped
    Draw draw;
    unsigned draws, fullDraws;      ///< random words asked of llvm-mc (seeded sample, KELVO_FULL_SWEEP=1)
};

LlvmWord A32Word(std::mt19937& rng) {
    for (;;) {
        uint32_t w = rng();
        if (rng() & 1)
            w = (w & 0x0FFFFFFF) | 0xE0000000;  // half of them always executed
        const uint32_t cond = w >> 28, op = (w >> 25) & 7;
        if (op >= 6)
            continue;  // coprocessor, floating point, SVC: their own spaces
        if (cond == 0xF && (op == 1 || ((w >> 24) & 0xF) == 4))
            continue;  // Advanced SIMD
        return {w, true};
    }
}

LlvmWord VfpA32Word(std::mt19937& rng) {
    uint32_t w = rng();
    const uint32_t cond = (rng() & 1) ? 0xE : (w >> 28) % 0xF;
    const uint32_t top = 0xC + (rng() % 3);  // bits 27:24: 1100, 1101, 1110
    w = (cond << 28) | (top << 24) | (w & 0x00FFF1FF) | (5u << 9);
    return {w, true};
}

LlvmWord NeonA32Word(std::mt19937& rng) {
    static const uint32_t tops[] = {0xF2, 0xF3, 0xF4};
    return {(tops[rng() % 3] << 24) | uint32_t(rng() & 0x00FFFFFF), true};
}

LlvmWord T32Word(std::mt19937& rng) {
    for (;;) {
        if (rng() % 3 == 0) {
            const uint32_t hw = rng() & 0xFFFF;
            if ((hw >> 11) >= 0x1D)
                continue;
            return {hw, false};
        }
        const uint32_t w = rng() | 0xE0000000;
        if ((w >> 27) == 0x1C)
            continue;  // a 16-bit branch
        if (((w >> 16) & 0xEC00) == 0xEC00)
            continue;  // coprocessor, floating point and vector space
        return {w, true};
    }
}

LlvmWord VfpT32Word(std::mt19937& rng) {
    const uint32_t w = rng();
    static const uint32_t tops[] = {0xEC, 0xED, 0xEE, 0xFE};
    const uint32_t hw1 = (tops[rng() % 4] << 8) | ((w >> 16) & 0xFF);
    return {(hw1 << 16) | (w & 0xF1FF) | (5u << 9), true};
}

LlvmWord CoprocessorT32Word(std::mt19937& rng) {
    const uint32_t w = rng();
    return {(w & 0x13FFFFFF) | 0xEC000000, true};
}

std::vector<Space> Spaces() {
    // The Cortex-A15's extensions (llvm-mc's cortex-a15 alone leaves Advanced SIMD out).
    const std::string a15Features = "-mattr=+neon,+vfp4,+fp16,+hwdiv-arm,+virtualization,+mp,+trustzone";
    const std::vector<std::string> a15 = {"-mcpu=cortex-a15", "-mfloat-abi=soft"};
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    const std::vector<std::string> a15fp = with(a15, {"-DSWEEP_FP", "-DSWEEP_D32", "-DSWEEP_FPU=\"neon-vfpv4\""});
    return {
        {"A32", "a15", false, {"-triple=armv7a", "-mcpu=cortex-a15", a15Features}, with(a15, {"-marm", "-DSWEEP_FPU=\"vfpv4\""}),
         A32Word, 30000, 240000},
        {"T32", "a15", true, {"-triple=thumbv7a", "-mcpu=cortex-a15", a15Features}, with(a15fp, {"-mthumb"}),
         T32Word, 20000, 160000},
        {"VFP", "a15", false, {"-triple=armv7a", "-mcpu=cortex-a15", a15Features}, with(a15fp, {"-marm"}), VfpA32Word, 10000, 80000},
        {"NEON", "a15", false, {"-triple=armv7a", "-mcpu=cortex-a15", a15Features}, with(a15fp, {"-marm"}), NeonA32Word, 20000,
         160000},
        {"T32", "m4", true, {"-triple=thumbv7em", "-mcpu=cortex-m4"},
         {"-mcpu=cortex-m4", "-mthumb", "-mfloat-abi=soft", "-DSWEEP_FPU=\"fpv4-sp-d16\""}, T32Word, 20000, 160000},
        {"VFP", "m4", true, {"-triple=thumbv7em", "-mcpu=cortex-m4"},
         {"-mcpu=cortex-m4", "-mthumb", "-mfloat-abi=soft", "-DSWEEP_FP", "-DSWEEP_FPU=\"fpv4-sp-d16\""}, VfpT32Word,
         10000, 80000},
        {"T32", "m7", true, {"-triple=thumbv7em", "-mcpu=cortex-m7"},
         {"-mcpu=cortex-m7", "-mthumb", "-mfloat-abi=soft", "-DSWEEP_FPU=\"fpv5-d16\""}, T32Word, 20000, 160000},
        {"VFP", "m7", true, {"-triple=thumbv7em", "-mcpu=cortex-m7"},
         {"-mcpu=cortex-m7", "-mthumb", "-mfloat-abi=soft", "-DSWEEP_FP", "-DSWEEP_FPU=\"fpv5-d16\""}, VfpT32Word, 10000,
         80000},
        {"MVE", "m55", true, {"-triple=thumbv8.1m.main", "-mcpu=cortex-m55"},
         {"-mcpu=cortex-m55", "-mthumb", "-mfloat-abi=soft", "-DSWEEP_FP", "-DSWEEP_MVE", "-DSWEEP_FPU=\"fpv5-d16\""},
         CoprocessorT32Word, 30000, 240000},
    };
}

// ---------------------------------------------------------------------------------------
// Which decoded words run, and the rules that leave the others out.

std::string Mnemonic(const std::string& text) {
    const size_t sp = text.find(' ');
    return sp == std::string::npos ? text : text.substr(0, sp);
}

/// The mnemonic without its condition and width suffixes ("addeq.w" -> "add").
std::string BaseMnemonic(const std::string& text, const std::string& form) {
    std::string m = Mnemonic(text);
    const size_t dot = m.find('.');
    if (dot != std::string::npos)
        m = m.substr(0, dot);
    static const std::regex cond("(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)$");
    // A conditional A32 form keeps its last two letters only when the form has no condition.
    if (form.find("Bcc") == std::string::npos && m.size() > 3 && std::regex_search(m, cond))
        m = m.substr(0, m.size() - 2);
    return m;
}

std::vector<int> CoreRegisters(const std::string& text);
size_t MemoryOperand(const std::string& text);

/// The rule that leaves a decoded word out of the sweep, "" when it runs.
std::string ExclusionRule(const LlvmDecoded& d) {
    const std::string& t = d.text;
    const std::string m = Mnemonic(t);
    if (d.unpredictable)
        return "UNPREDICTABLE (llvm-mc: potentially undefined)";
    static const std::regex branch(
        "^(b|bl|blx|bx|bxj|cbz|cbnz|tbb|tbh|bxns|blxns|le|letp|wls|wlstp|dls|dlstp|bf|bfl|bfx|bflx|bfcsel)"
        "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\\.w|\\.n)?$");
    if (std::regex_match(m, branch))
        return "branch";
    static const std::regex trap(
        "^(svc|bkpt|udf|hlt|smc|hvc|eret|rfe[a-z]*|srs[a-z]*|sg|dcps[123]|wfi|wfe|cps[a-z]*|setend|trap|__brkdiv0)"
        "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\\.w|\\.n)?$");
    if (std::regex_match(m, trap))
        return "trap, wait, exception return, mode or byte-order change";
    static const std::regex block("^(it|vpst|vpt|vpte|vptt|vpst[te]*|vpt[te]*)[a-z]*(\\.[a-z0-9]+)?$");
    if (m.rfind("it", 0) == 0 || std::regex_match(m, block))
        return "opens a block over the following instructions (IT, VPT)";
    static const std::regex coproc("^(mcr|mrc|mcrr|mrrc|cdp|ldc|stc)(2|2l|l)?[a-z]*$");
    if (std::regex_match(m, coproc) || m.rfind("cx", 0) == 0 || m.rfind("vcx", 0) == 0)
        return "coprocessor and system registers";
    std::string lower = t;
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (m.rfind("msr", 0) == 0 && lower.find("apsr") == std::string::npos)
        return "MSR of a mode, mask, stack or banked register";
    if (m.rfind("vmsr", 0) == 0 && t.find("fpscr") == std::string::npos && t.find(" p0") == std::string::npos &&
        t.find("vpr") == std::string::npos)
        return "VMSR of a control register other than FPSCR and VPR";
    static const std::regex stackOrPc("\\b(sp|pc|r13|r15)\\b");
    static const std::regex stackOps("^(push|pop|vpush|vpop)");
    if (std::regex_search(t, stackOrPc) || std::regex_search(m, stackOps))
        return "SP or PC operand (the runner keeps its stack in SP; PC moves the case away)";
    if (t.find('^') != std::string::npos)
        return "user registers or exception return (LDM/STM ^)";
    if (t.find("[q") != std::string::npos || std::regex_search(t, std::regex("\\[(r[0-9]+|lr), q")))
        return "vector of addresses or offsets (gather, scatter)";
    const size_t open = MemoryOperand(t);
    if (open != std::string::npos) {
        const std::vector<int> address = CoreRegisters(t.substr(open));
        for (size_t i = 1; i < address.size(); ++i)
            if (address[i] == address[0])
                return "base register also the offset (no value puts the address in the buffer)";
        if (t.find("rrx", open) != std::string::npos)
            return "offset rotated through the carry (RRX: with C set no offset keeps the address in the buffer)";
    }
    static const std::regex systemLoad("^vldr[a-z]* (fpscr|fpscr_nzcvqc|vpr|p0)\\b");
    if (std::regex_search(t, systemLoad))
        return "VLDR of a floating-point system register (a random FPSCR or VPR changes what follows)";
    if (m.rfind("vlldm", 0) == 0 || m.rfind("vlstm", 0) == 0 || m.rfind("vscclrm", 0) == 0 ||
        t.find("fpcxt") != std::string::npos)
        return "Secure state's floating-point context";
    return "";
}

/// Core register numbers in a piece of text, in order ("lr" is 14).
std::vector<int> CoreRegisters(const std::string& text) {
    static const std::regex reg("\\br([0-9]|1[0-4])\\b|\\blr\\b");
    std::vector<int> out;
    for (std::sregex_iterator i(text.begin(), text.end(), reg), e; i != e; ++i)
        out.push_back((*i)[1].matched ? std::stoi((*i)[1].str()) : 14);
    return out;
}

/// Where the memory operand "[rN..." starts, or npos ("d24[]" is a lane list, not memory).
size_t MemoryOperand(const std::string& text) {
    std::smatch m;
    static const std::regex open("\\[(r[0-9]|lr)");
    return std::regex_search(text, m, open) ? size_t(m.position(0)) : std::string::npos;
}

/// Bit n: rn is a base register (into the middle of the buffer); bit 16 + n: an index
/// (small); both: an index shifted or rotated out of a small range (zero).
uint32_t Roles(const std::string& text) {
    uint32_t roles = 0;
    const size_t open = MemoryOperand(text);
    if (open != std::string::npos) {
        const size_t close = text.find(']', open);
        const std::string inside = text.substr(open + 1, close - open - 1);
        const std::string after = close == std::string::npos ? "" : text.substr(close + 1);
        std::smatch sh;
        bool wide = false;
        if (std::regex_search(text, sh, std::regex("(lsl|lsr|asr|ror) #([0-9]+)")))
            wide = sh[1].str() == "ror" || (sh[1].str() == "lsl" && std::stoi(sh[2].str()) > 4);
        const std::vector<int> regs = CoreRegisters(inside);
        for (size_t i = 0; i < regs.size(); ++i) {
            if (i == 0)
                roles |= 1u << regs[i];
            else if (!(roles & (1u << regs[i])))
                roles |= (0x10000u << regs[i]) | (wide ? (1u << regs[i]) : 0);
        }
        for (int r : CoreRegisters(after))
            if (!(roles & (1u << r)))
                roles |= 0x10000u << r;
    } else if (std::regex_search(Mnemonic(text), std::regex("^[vf]?(ldm|stm)"))) {
        const std::vector<int> regs = CoreRegisters(text);
        if (!regs.empty())
            roles |= 1u << regs[0];
    }
    return roles;
}

/// The rule by which the architecture leaves a word that llvm-mc decodes without a warning
/// UNPREDICTABLE (should-be-zero bits set, registers that must differ), "" when none does.
std::string UnpredictableRule(bool thumb, const LlvmWord& w, const std::string& text) {
    const std::string m = Mnemonic(text);
    const uint32_t word = w.word;
    if (!thumb && (word & 0x0E400090) == 0x00000090 && (word & 0x60) != 0 && (word & 0xF00) != 0)
        return "A32 extra load/store by register with (0) bits 11:8 set";
    if (thumb && w.is32) {
        const uint32_t hw1 = word >> 16, hw2 = word & 0xFFFF;
        if ((hw1 & 0xFE00) == 0xEA00 && (hw2 & 0x8000))
            return "T32 data processing (shifted register) with (0) bit 15 of the second halfword set";
        const uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
        if ((hw1 & 0xFA00) == 0xF000 && !(hw2 & 0x8000) && (imm12 >> 10) == 0 && ((imm12 >> 8) & 3) != 0 &&
            (imm12 & 0xFF) == 0)
            return "T32 modified immediate that repeats a zero byte";
        if ((hw1 & 0xFB00) == 0xF300 && !(hw2 & 0x8000) && ((hw1 & 0x0400) || (hw2 & 0x0020)))
            return "T32 saturate or bitfield with (0) bits set";
    }
    if (!thumb && (word & 0x0F900090) == 0x01000080 && (((word >> 21) & 3) == 3 || ((word >> 21) & 3) == 1) &&
        (((word >> 21) & 3) == 3 || (word & 0x20)) && (word & 0xF000) != 0)
        return "A32 SMULxy or SMULWy with (0) bits 15:12 set";
    if (thumb && w.is32) {
        const uint32_t hw1 = word >> 16, hw2 = word & 0xFFFF;
        if ((hw1 & 0xFFC0) == 0xFA80 && (hw2 & 0xF080) == 0xF080 && (hw1 & 0xF) != (hw2 & 0xF))
            return "T32 REV, REV16, REVSH, RBIT or CLZ naming two different Rm";
        if ((hw1 & 0xFF80) == 0xFA00 && (hw2 & 0xF080) == 0xF080 && (hw2 & 0x0040))
            return "T32 extend with (0) bit 6 of the second halfword set";
        if ((hw1 & 0xFE40) == 0xE800 && ((hw1 >> 7) & 3) != 0 && ((hw1 >> 7) & 3) != 3 &&
            __builtin_popcount(hw2 & 0xDFFF) < 2)
            return "T32 LDM or STM of fewer than two registers";
    }
    if (thumb && !w.is32 && (word & 0xFFC0) == 0x4500)
        return "T16 CMP (high registers) with two low registers";
    const std::vector<int> regs = CoreRegisters(text);
    static const std::regex pairs("^(ldrd|ldrexd|ldaexd|vmov|umull|smull|umlal|smlal|umaal|smlald|smlsld|smlal[bt][bt])");
    if (regs.size() >= 2 && regs[0] == regs[1] && std::regex_search(m, pairs) && text.find('{') == std::string::npos)
        return "two destination registers the same";
    static const std::regex exclusive("^(strex|stlex)");
    if (std::regex_search(m, exclusive))
        for (size_t i = 1; i < regs.size(); ++i)
            if (regs[i] == regs[0])
                return "store exclusive whose status register is also an operand";
    std::smatch bf;
    if (std::regex_search(text, bf, std::regex("^[su]bfx[a-z]* [a-z0-9]+, [a-z0-9]+, #([0-9]+), #([0-9]+)")) &&
        std::stoi(bf[1].str()) + std::stoi(bf[2].str()) > 32)
        return "SBFX or UBFX past bit 31";
    if (text.find("fpinst") != std::string::npos || text.find("mvfr") != std::string::npos)
        return "register list past D31";
    const size_t brace = text.find('{');
    if (brace != std::string::npos) {
        static const std::regex dreg("\\bd([0-9]+)");
        const std::string list = text.substr(brace, text.find('}') - brace);
        int last = -1;
        for (std::sregex_iterator i(list.begin(), list.end(), dreg), e; i != e; ++i) {
            const int d = std::stoi((*i)[1].str());
            if (d < last)
                return "register list past D31";
            last = d;
        }
    }
    if (m.rfind("vcvt", 0) == 0 && text.find("#-") != std::string::npos)
        return "fixed-point VCVT with fewer than no fraction bits";
    const size_t open = MemoryOperand(text);
    const bool writeback = text.find("]!") != std::string::npos ||
                           (open != std::string::npos && text.find("], ", open) != std::string::npos) ||
                           std::regex_search(text, std::regex("^[a-z0-9.]+ (r[0-9]+|lr)!"));
    if (writeback) {
        std::vector<int> transfer, address;
        if (open != std::string::npos) {
            transfer = CoreRegisters(text.substr(0, open));
            address = CoreRegisters(text.substr(open));
        } else if (!regs.empty()) {
            address = {regs[0]};
            transfer.assign(regs.begin() + 1, regs.end());
        }
        if (!address.empty()) {
            for (int t : transfer)
                if (t == address[0])
                    return "writeback to a base register that is also transferred";
            for (size_t i = 1; i < address.size(); ++i)
                if (address[i] == address[0])
                    return "writeback with the offset register the base";
        }
    }
    return "";
}

// ---------------------------------------------------------------------------------------
// Running the cases.

struct Case {
    LlvmWord word;
    LlvmDecoded decoded;
    uint32_t roles;
};

std::string Hex(uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

std::string CasesAssembly(const Space& s, const std::vector<Case>& cases) {
    std::ostringstream a;
    a << ".syntax unified\n" << (s.thumb ? ".thumb\n" : ".arm\n") << ".text\n.align 2\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const LlvmWord& w = cases[i].word;
        a << ".type case_" << i << ", %function\n";
        if (s.thumb)
            a << ".thumb_func\n";
        a << "case_" << i << ": ";
        if (!s.thumb)
            a << ".inst 0x" << Hex(w.word, 8);
        else if (w.is32)
            a << ".inst.w 0x" << Hex(w.word, 8);
        else
            a << ".inst.n 0x" << Hex(w.word, 4);
        a << "\n b sweep_dump\n";
    }
    a << ".section .rodata\n.align 2\n.global sweep_case_count, sweep_case_entry, sweep_case_roles\n";
    a << "sweep_case_count: .word " << cases.size() << "\nsweep_case_entry:\n";
    for (size_t i = 0; i < cases.size(); ++i)
        a << " .word case_" << i << "\n";
    a << "sweep_case_roles:\n";
    for (const Case& c : cases)
        a << " .word 0x" << Hex(c.roles, 8) << "\n";
    return a.str();
}

/// "c<index> ..." lines by index.
std::map<uint32_t, std::string> CaseLines(const std::string& out, bool* ended) {
    std::map<uint32_t, std::string> lines;
    *ended = false;
    for (std::string l : kelvo::test::SplitLines(out)) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();  // QEMU's console ends lines with CR LF
        if (l == "end")
            *ended = true;
        unsigned idx = 0;
        if (l.size() > 1 && l[0] == 'c' && std::sscanf(l.c_str(), "c%u ", &idx) == 1)
            lines[idx] = l.substr(l.find(' ') + 1);
    }
    return lines;
}

struct SimRun {
    std::map<uint32_t, std::string> lines;
    std::map<uint32_t, std::string> halts;  ///< the case kelvo-sim stopped on, with its reason
};

/// kelvo-sim from the first case; after a halt on a case it runs again behind it.
SimRun RunOnSimulator(const Core& core, const std::string& elf, uint32_t count) {
    SimRun run;
    uint32_t start = 0;
    while (start < count) {
        std::vector<std::string> argv = {KELVO_SIM_PATH, "--standalone"};
        argv.insert(argv.end(), core.sim.begin(), core.sim.end());
        argv.insert(argv.end(), {"--arg", std::to_string(start), elf});
        const kelvo::test::ToolResult r = RunTool(argv);
        bool ended = false;
        const std::map<uint32_t, std::string> lines = CaseLines(r.out, &ended);
        run.lines.insert(lines.begin(), lines.end());
        if (ended)
            break;
        const uint32_t at = lines.empty() ? start : lines.rbegin()->first + 1;
        std::string reason = r.out + r.err;
        const size_t e = reason.find("because:\n");
        reason = e == std::string::npos ? reason.substr(reason.size() > 400 ? reason.size() - 400 : 0)
                                        : reason.substr(e + 9);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        run.halts[at] = reason;
        start = at + 1;
    }
    return run;
}

/// How a case differs: "illegal" (kelvo-sim stopped with "Illegal instruction"), "align"
/// (kelvo-sim stopped on an unaligned access where QEMU took the core's alignment fault),
/// "idc-ufc" (only FPSCR.IDC and UFC differ), "fz" (the case ran with FPSCR.FZ set), "other".
std::set<std::string> Kinds(const std::string& theirs, const std::string& ours, const std::string& halt) {
    std::set<std::string> k;
    if (!halt.empty()) {
        if (halt.find("Illegal instruction") != std::string::npos)
            k.insert("illegal");
        unsigned kind = 0, cfsr = 0;
        const int got = std::sscanf(theirs.c_str(), "x%u %x", &kind, &cfsr);
        if (halt.find("Unaligned memory") != std::string::npos && got >= 1 &&
            (kind == 4 || (kind == 6 && (cfsr & 0x01000000u)) || kind == 3))
            k.insert("align");
        if (k.empty())
            k.insert("other");
        return k;
    }
    const std::vector<std::string> t = kelvo::test::SplitFields(theirs, ' '), o = kelvo::test::SplitFields(ours, ' ');
    bool onlyFlags = t.size() == o.size();
    for (size_t i = 0; onlyFlags && i < t.size(); ++i)
        if (t[i] != o[i])
            onlyFlags = t[i].size() == 9 && t[i][0] == 'f' && o[i].size() == 9 && o[i][0] == 'f' &&
                        ((std::stoul(t[i].substr(1), nullptr, 16) ^ std::stoul(o[i].substr(1), nullptr, 16)) & ~0x88ul) == 0;
    if (onlyFlags)
        k.insert("idc-ufc");
    for (const std::string& f : t)
        if (f.size() == 9 && f[0] == 'i' && (std::stoul(f.substr(1), nullptr, 16) & 0x01000000u))
            k.insert("fz");
    k.insert("other");
    return k;
}

struct KnownDifference {
    std::string space, form, kind, reason;
};

/// The rows of a tab-separated list (no comments, no blank lines), each of `fields` fields.
std::vector<std::vector<std::string>> ReadRows(const char* path, size_t fields) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = kelvo::test::SplitFields(line, '\t');
        EXPECT_EQ(f.size(), fields) << path << ": " << line;
        if (f.size() == fields)
            out.push_back(std::move(f));
    }
    return out;
}

std::vector<KnownDifference> ReadKnown() {
    std::vector<KnownDifference> out;
    for (const std::vector<std::string>& f : ReadRows(KELVO_SWEEP_KNOWN, 4))
        out.push_back({f[0], f[1], f[2], f[3]});
    return out;
}

/// Words every run of a space includes (the cases of faults the sweep found), from
/// encoding_sweep_cases.tsv: "<space> on <core>", the word in hex (Thumb: the first halfword
/// first, eight digits for a 32-bit form), what it is.
std::vector<LlvmWord> PinnedWords(const std::string& label, bool thumb) {
    std::vector<LlvmWord> out;
    for (const std::vector<std::string>& f : ReadRows(KELVO_SWEEP_CASES, 3))
        if (f[0] == label)
            out.push_back({uint32_t(std::stoul(f[1], nullptr, 16)), !thumb || f[1].size() == 8});
    return out;
}

void Sweep(const Space& s) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    const bool full = FullSweep();
    const Core& core = CoreOf(s.core);
    const std::string label = std::string(s.name) + " on " + s.core;

    // The words: a fixed seed per space, llvm-mc's verdict, one class per form name.
    std::mt19937 rng(std::hash<std::string>{}(label) & 0xFFFFFFFF);
    std::set<uint32_t> seen;
    std::vector<LlvmWord> words = PinnedWords(label, s.thumb);
    for (const LlvmWord& w : words)
        seen.insert(w.word);
    const unsigned draws = full ? s.fullDraws : s.draws;
    for (unsigned i = 0; i < draws; ++i) {
        const LlvmWord w = s.draw(rng);
        if (seen.insert(w.word).second)
            words.push_back(w);
    }
    const std::vector<LlvmDecoded> decoded = kelvo::test::DisassembleWithLlvm(s.thumb, s.llvm, words);
    ASSERT_EQ(decoded.size(), words.size());
    const unsigned perForm = full ? 32 : 8;
    std::map<std::string, unsigned> excluded, taken;
    std::set<std::string> excludedForms;
    std::vector<Case> cases;
    for (size_t i = 0; i < words.size(); ++i) {
        const LlvmDecoded& d = decoded[i];
        if (d.form.empty() || d.form == "<misaligned>")
            continue;
        std::string rule = ExclusionRule(d);
        if (rule.empty()) {
            rule = UnpredictableRule(s.thumb, words[i], d.text);
            if (!rule.empty())
                rule = "UNPREDICTABLE: " + rule;
        }
        if (!rule.empty()) {
            ++excluded[rule];
            excludedForms.insert(d.form);
            continue;
        }
        if (taken[d.form]++ >= perForm)
            continue;
        cases.push_back({words[i], d, Roles(d.text)});
    }
    ASSERT_FALSE(cases.empty());

    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "sweep_cases.S", CasesAssembly(s, cases));
    const std::string elf = (dir / "sweep.elf").string();
    std::vector<std::string> cc = {KELVO_PEER_ARM_GCC};
    cc.insert(cc.end(), s.gcc.begin(), s.gcc.end());
    cc.insert(cc.end(), {"-O1", "-ffreestanding", "-nostdlib", "-fno-builtin", "-o", elf, KELVO_SWEEP_RUNNER,
                         (dir / "sweep_cases.S").string()});
    cc.insert(cc.end(), core.link.begin(), core.link.end());
    const kelvo::test::ToolResult built = RunTool(cc);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // A guard against a case that hangs QEMU (not a pace: a run takes seconds).
    std::vector<std::string> qemu = {"timeout", "-k", "5", "120", KELVO_PEER_QEMU_ARM};
    qemu.insert(qemu.end(), core.qemu.begin(), core.qemu.end());
    qemu.insert(qemu.end(), {"-nographic", "-monitor", "none", "-serial", "none", "-semihosting", "-kernel", elf});
    const kelvo::test::ToolResult q = RunTool(qemu);
    bool qemuEnded = false;
    // Semihosting writes reach QEMU's standard output or, for some, its error output.
    const std::map<uint32_t, std::string> theirs = CaseLines(q.out + "\n" + q.err, &qemuEnded);
    if (!qemuEnded) {
        const size_t at = theirs.empty() ? 0 : theirs.rbegin()->first + 1;
        FAIL() << "QEMU did not finish the cases (exit code " << q.exitCode << "); the next was "
               << (at < cases.size() ? Hex(cases[at].word.word, 8) + " " + cases[at].decoded.text : "none") << "\n"
               << q.err.substr(0, 2000);
    }
    const SimRun ours = RunOnSimulator(core, elf, uint32_t(cases.size()));

    // Per class: equal, named, undefined on the core or differing, with the first case that
    // shows it. Undefined: QEMU takes the Undefined Instruction exception (A profile) or a
    // UsageFault for an undefined instruction or an absent coprocessor (M profile) and
    // kelvo-sim halts "Illegal instruction" (it stops on undefined instructions instead of
    // entering the handler).
    auto undefinedOnQemu = [](const std::string& line) {
        unsigned kind = 0, cfsr = 0;
        if (std::sscanf(line.c_str(), "x%u %x", &kind, &cfsr) < 1)
            return false;
        return kind == 1 || (kind == 6 && (cfsr & 0x00090000u) != 0);
    };
    std::map<std::string, std::string> differ, named, undefined;
    std::map<std::string, std::vector<std::set<std::string>>> kinds;  // per differing case
    std::set<std::string> forms;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        forms.insert(c.decoded.form);
        const std::string word = (s.thumb && !c.word.is32 ? Hex(c.word.word, 4) : Hex(c.word.word, 8));
        const std::string what = word + " " + c.decoded.text;
        if (ours.halts.count(i)) {
            const std::string& why = ours.halts.at(i);
            const auto t = theirs.find(i);
            if (why.find(" is not simulated") != std::string::npos)
                named.emplace(c.decoded.form, what + ": " + why);
            else if (why.find("Illegal instruction") != std::string::npos && t != theirs.end() &&
                     undefinedOnQemu(t->second))
                undefined.emplace(c.decoded.form, what + ": " + why + "; QEMU " + t->second);
            else {
                differ.emplace(c.decoded.form, what + ": kelvo-sim stopped: " + why);
                kinds[c.decoded.form].push_back(Kinds(t == theirs.end() ? "" : t->second, "", why));
            }
            continue;
        }
        const auto t = theirs.find(i), o = ours.lines.find(i);
        if (t == theirs.end() || o == ours.lines.end() || t->second != o->second) {
            differ.emplace(c.decoded.form, what + "\n    qemu:      " + (t == theirs.end() ? "-" : t->second) +
                                               "\n    kelvo-sim: " + (o == ours.lines.end() ? "-" : o->second));
            kinds[c.decoded.form].push_back(t == theirs.end() || o == ours.lines.end()
                                                ? std::set<std::string>{"other"}
                                                : Kinds(t->second, o->second, ""));
        }
    }
    // A class with a named case is named, one QEMU finds undefined is undefined, whatever its
    // other cases (operands the core refuses) do.
    for (const auto& [form, why] : named) {
        differ.erase(form);
        undefined.erase(form);
    }
    for (const auto& [form, why] : undefined)
        differ.erase(form);

    const std::vector<KnownDifference> known = ReadKnown();
    // A class is known when every one of its differing cases is of a kind an entry lists for it.
    auto knownReason = [&](const std::string& form) -> std::string {
        std::string reason;
        for (const std::set<std::string>& caseKinds : kinds[form]) {
            bool covered = false;
            for (const KnownDifference& k : known)
                if ((k.space == s.name || k.space == label) && caseKinds.count(k.kind) &&
                    std::regex_match(form, std::regex(k.form))) {
                    covered = true;
                    if (reason.find(k.reason) == std::string::npos)
                        reason += (reason.empty() ? "" : "; ") + k.reason;
                    break;
                }
            if (!covered)
                return "";
        }
        return reason;
    };
    unsigned unexpected = 0;
    for (const auto& [form, why] : differ) {
        const std::string reason = knownReason(form);
        if (reason.empty()) {
            ++unexpected;
            ADD_FAILURE() << label << ": " << form << " differs from QEMU: " << why;
        } else {
            std::printf("known difference %s %s (%s): %s\n", label.c_str(), form.c_str(), reason.c_str(),
                        why.substr(0, why.find('\n')).c_str());
        }
    }
    for (const auto& [form, why] : named)
        std::printf("named %s %s: %s\n", label.c_str(), form.c_str(), why.c_str());
    for (const auto& [form, why] : undefined)
        std::printf("undefined on the core %s %s: %s\n", label.c_str(), form.c_str(), why.c_str());
    unsigned excludedWords = 0;
    for (const auto& [rule, n] : excluded) {
        std::printf("excluded %s: %u words, %s\n", label.c_str(), n, rule.c_str());
        excludedWords += n;
    }
    std::printf("sweep %s: forms %zu, equal %zu, named %zu, differ %zu (%u unlisted), undefined on the core %zu; "
                "%zu cases, %u words excluded (%zu forms) %s\n",
                label.c_str(), forms.size(), forms.size() - named.size() - differ.size() - undefined.size(),
                named.size(), differ.size(), unexpected, undefined.size(), cases.size(), excludedWords,
                excludedForms.size(), full ? "[full]" : "[sample]");
}

void PrintTo(const Space& s, std::ostream* os) { *os << s.name << " on " << s.core; }

class ArmEncodingSweep : public testing::TestWithParam<Space> {};

TEST_P(ArmEncodingSweep, EveryValidEncodingRunsAsOnQemuOrNamesItself) { Sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Spaces, ArmEncodingSweep, testing::ValuesIn(Spaces()),
                         [](const testing::TestParamInfo<Space>& info) {
                             return std::string(info.param.name) + "_" + info.param.core;
                         });

}  // namespace
