// The core-support layer with the stand-in plug-ins against binutils: for every
// instruction objdump -d lists in a cross-built program (demofirm, and -O2
// control-flow fixtures for the Cortex-M4 and RV32IMAC), the layer's analysis
// must give objdump's instruction size, the flow objdump's mnemonic implies
// (branch, call, return, conditional, indirect, destination, stack pointer
// change), and disassembly text that reads the same once both are normalised.
// Data that objdump prints inside code (tables behind $d) must be data here too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

struct Line {
    uint64_t addr = 0;
    uint32_t size = 0;
    bool data = false;
    std::string mnemonic, operands;
    uint64_t target = ~uint64_t{0};  // "<symbol>" operand of a branch
};

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::vector<Line> Objdump(const std::vector<std::string>& argv, bool arm) {
    const kelvo::test::ToolResult r = RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Line> out;
    // "    81b2:\td81b      \tbhi.n\t81ec <pick+0x3c>"
    static const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t([^\t]+)(?:\t(.*))?$)");
    for (const std::string& text : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        Line l;
        l.addr = std::stoull(m[1].str(), nullptr, 16);
        for (char c : m[2].str()) l.size += std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
        l.size /= 2;
        l.mnemonic = Trim(m[3].str());
        std::string ops = m[4].str();
        // Comments: "@ ..." and "; ..." on ARM, "# ..." on RISC-V.
        for (const char* c : arm ? std::vector<const char*>{"\t@", "\t;", " @", "; "} : std::vector<const char*>{" #"})
            if (const size_t at = ops.find(c); at != std::string::npos) ops.resize(at);
        if (const size_t lt = ops.find(" <"); lt != std::string::npos) {
            size_t start = ops.rfind(',', lt);
            start = start == std::string::npos ? 0 : start + 1;
            l.target = std::stoull(Trim(ops.substr(start, lt - start)), nullptr, 16);
            ops.resize(lt);
        }
        l.operands = Trim(ops);
        l.data = l.mnemonic[0] == '.';
        out.push_back(l);
    }
    return out;
}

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
    } else if (base("str") && l.operands.find("[sp, #-") != std::string::npos && l.operands.ends_with("]!")) {
        f.bits |= CORE_FLOW_SP_ADJUST, f.sp = Immediate(l.operands.substr(0, l.operands.size() - 2));
    } else if (base("ldr") && l.operands.find(", [sp], #") != std::string::npos) {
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

// Both texts become lower-case tokens without blanks: numbers in decimal, the
// branch destination as one value, Thumb's two-operand short forms and register
// ranges written out, and a PC-relative literal as the address it reads (the
// simulator shows that address where objdump shows the offset).
std::string Canonical(const std::string& token) {
    static const std::regex number(R"(^(#?)(-?)(0x[0-9a-f]+|[0-9]+)$)");
    std::smatch m;
    if (!std::regex_match(token, m, number)) return token;
    const long long v = std::stoll(m[3].str(), nullptr, 0);
    return m[1].str() + (m[2].length() ? "-" : "") + std::to_string(v);
}

std::string Normalise(const std::string& text, const Line& l, bool arm) {
    std::string t;
    for (char c : text) t += char(std::tolower(static_cast<unsigned char>(c)));
    // Mnemonic and operands.
    size_t cut = t.find_first_of(" \t");
    std::string mnemonic = t.substr(0, cut), rest = cut == std::string::npos ? "" : Trim(t.substr(cut));
    if (arm && mnemonic.size() > 2 && (mnemonic.ends_with(".n") || mnemonic.ends_with(".w")))
        mnemonic.resize(mnemonic.size() - 2);
    if (l.target != ~uint64_t{0}) {
        // The destination is the last operand: one value, whatever its spelling.
        const size_t comma = rest.rfind(',');
        rest = (comma == std::string::npos ? "" : rest.substr(0, comma + 1)) + "@" + std::to_string(l.target);
    }
    if (arm) {
        static const std::regex literal(R"(\[pc, #(-?\d+)\])");
        std::smatch m;
        if (std::regex_search(rest, m, literal)) {
            const uint64_t at = ((l.addr + 4) & ~uint64_t{3}) + std::stoll(m[1].str());
            rest = m.prefix().str() + "[" + std::to_string(at) + "]" + m.suffix().str();
        }
        // {r3-r7} -> {r3,r4,r5,r6,r7}
        static const std::regex range(R"(([rds])(\d+)-[rds](\d+))");
        while (std::regex_search(rest, m, range)) {
            std::string list;
            for (int r = std::stoi(m[2].str()); r <= std::stoi(m[3].str()); ++r)
                list += (list.empty() ? "" : ",") + m[1].str() + std::to_string(r);
            rest = m.prefix().str() + list + m.suffix().str();
        }
    }
    // Operands split at commas outside brackets.
    std::vector<std::string> ops;
    std::string cur;
    int depth = 0;
    for (char c : rest) {
        if (c == '[' || c == '{' || c == '(') ++depth;
        if (c == ']' || c == '}' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            ops.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!Trim(cur).empty()) ops.push_back(Trim(cur));
    std::string out = mnemonic;
    for (size_t i = 0; i < ops.size(); ++i) {
        std::string op;
        // Numbers inside an operand ("[r3, #0x10]") are canonical too.
        static const std::regex inner(R"(#?-?(0x[0-9a-f]+|[0-9]+)\b)");
        std::string s = ops[i];
        std::smatch m;
        while (std::regex_search(s, m, inner)) {
            const std::string prev = m.prefix().str();
            const bool partOfName = !prev.empty() && std::isalpha(static_cast<unsigned char>(prev.back()));
            op += prev + (partOfName ? m.str() : Canonical(m.str()));
            s = m.suffix().str();
        }
        op += s;
        op.erase(std::remove_if(op.begin(), op.end(), ::isspace), op.end());
        out += (i ? "," : " ") + op;
    }
    return out;
}

// Intended differences: where objdump and kelvo-sim spell one instruction in two
// ways, objdump's spelling is rewritten into kelvo-sim's (applied to the
// normalised texts, in order). Everything else must read the same.
struct Spelling {
    bool arm;
    const char* pattern;
    const char* replacement;
    const char* reason;
};
const Spelling kSpellings[] = {
    {true, R"(\bip\b)", "r12", "objdump names r9-r12 by their procedure-call roles"},
    {true, R"(\bfp\b)", "r11", "as above"},
    {true, R"(\bsl\b)", "r10", "as above"},
    {true, R"(\bsb\b)", "r9", "as above"},
    {true, R"(^(\w+?)cs\b)", "$1hs", "kelvo-sim writes carry set as hs"},
    {true, R"(^(\w+?)cc\b)", "$1lo", "kelvo-sim writes carry clear as lo"},
    {true, R"(^(it\w*) cs$)", "$1 hs", "as above, in an IT block's condition"},
    {true, R"(^(it\w*) cc$)", "$1 lo", "as above"},
    {true, R"(,#0\])", "]", "a zero offset is left out"},
    {true, R"(^movw\b)", "mov", "MOVW prints as mov with its value"},
    {true, R"(^mov(s?)(\w*) (\w+),(\w+),(lsl|lsr|asr|ror)#)", "$5$1$2 $3,$4,#", "shifts by an immediate print as the shift"},
    {true, R"(^mov(s?)(\w*) (\w+),(\w+),(lsl|lsr|asr|ror)(\w+)$)", "$5$1$2 $3,$4,$6", "register shifts likewise"},
    {true, R"(^neg(s?)(\w*) (\w+),(\w+)$)", "rsb$1$2 $3,$4,#0", "NEG is RSB from zero"},
    {true, R"(^ldmia\b)", "ldm", "increment-after is the default"},
    {true, R"(^ldm(\w*) sp!,)", "pop$1 ", "loads from the stack with write-back print as pop"},
    {true, R"(^stmdb(\w*) sp!,)", "push$1 ", "stores to the stack with write-back print as push"},
    {true, R"(^(v\w+)\.f(32|64)\b)", "$1", "the VFP data type is left to the registers"},
    {true, R"(^(vmov\w*) (\w+),#.*$)", "$1 $2,#", "objdump writes a VFP immediate's 8-bit encoding, kelvo-sim its value"},
    {true, R"(^(mrs\w*) (\w+),\w+$)", "$1 $2,special", "kelvo-sim does not name the special register"},
    {true, R"(^(msr\w*) \w+,)", "$1 special,", "as above"},
    {false, R"(^addi (\w+),zero,)", "li $1,", "kelvo-sim prints the li alias"},
    {false, R"(^c\.jr ra$)", "ret", "and the ret alias"},
    {false, R"(^jalr zero,0\(ra\)$)", "ret", "as above"},
    {false, R"(^jal zero,)", "j ", "and the j alias"},
};

std::string Respell(std::string t, bool arm) {
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> c;
        for (const Spelling& s : kSpellings) c.emplace_back(s.pattern);
        return c;
    }();
    for (size_t i = 0; i < std::size(kSpellings); ++i)
        if (kSpellings[i].arm == arm) t = std::regex_replace(t, compiled[i], kSpellings[i].replacement);
    return t;
}

// kelvo-sim shows the values these instructions produce: the upper half MOVT
// writes, and the page AUIPC computes.
std::string ProducedValues(std::string ours, const Line& l, bool arm) {
    std::smatch m;
    if (arm) {
        static const std::regex movt(R"(^(movt\w*) (\w+),#(\d+)$)");
        if (std::regex_match(ours, m, movt))
            return m[1].str() + " " + m[2].str() + ",#" + std::to_string(std::stoull(m[3].str()) >> 16);
        static const std::regex dataType(R"(^(v\w+)\.f(32|64)\b)");
        ours = std::regex_replace(ours, dataType, "$1");
        static const std::regex vmov(R"(^(vmov\w*) (\w+),#.*$)");
        if (std::regex_match(ours, m, vmov)) return m[1].str() + " " + m[2].str() + ",#";
    }
    (void)l;
    return ours;
}

// Thumb's two-operand short forms ("adds r3, #1" for "adds r3, r3, #1").
std::string Shorten(const std::string& t) {
    static const std::regex same(R"(^(\S+) ([^,]+),([^,]+),(.*)$)");
    std::smatch m;
    if (std::regex_match(t, m, same) && m[2].str() == m[3].str() && m[4].str().find(',') == std::string::npos)
        return m[1].str() + " " + m[2].str() + "," + m[4].str();
    return t;
}

std::string TheirsForRiscv(std::string theirs, const Line& l) {
    static const std::regex auipc(R"(^auipc (\w+),(-?\d+)$)");
    std::smatch m;
    if (std::regex_match(theirs, m, auipc))
        return "auipc " + m[1].str() + "," + std::to_string(((l.addr + (uint64_t(std::stoll(m[2].str())) << 12)) >> 12) & 0xFFFFF);
    return theirs;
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
    const std::vector<Line> lines = Objdump(argv, p.arm);
    ASSERT_GT(lines.size(), 100u);
    int failures = 0, compared = 0;
    std::vector<std::string> texts;
    auto fail = [&](const Line& l, const std::string& what) {
        if (++failures <= 40)
            ADD_FAILURE() << p.name << std::hex << " 0x" << l.addr << " " << l.mnemonic << " " << l.operands << ": "
                          << what;
    };
    for (const Line& l : lines) {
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
        char text[128] = {};
        ASSERT_EQ(CORE_DisasmInst(l.addr, text, sizeof text), int(l.size));
        const std::string theirs = l.mnemonic + " " + l.operands;
        std::string spelt = Respell(Normalise(theirs, l, p.arm), p.arm);
        if (!p.arm) spelt = TheirsForRiscv(spelt, l);
        if (p.arm) spelt = Shorten(spelt);
        const std::string ours = p.arm ? Shorten(ProducedValues(Normalise(text, l, p.arm), l, p.arm))
                                       : Normalise(text, l, p.arm);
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

const Program kPrograms[] = {
    {"demofirm", KELVO_DEMOFIRM_ELF, true, 0x0E0000FF},
    {"flow_arm", KELVO_FLOW_ARM_ELF, true, 0x0E0000FF},
    {"flow_rv32", KELVO_FLOW_RV32_ELF, false, 0x13FFFFFF},
};

INSTANTIATE_TEST_SUITE_P(Programs, CoreAnalysis, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
