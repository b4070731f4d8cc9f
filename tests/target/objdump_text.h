#pragma once
// objdump -d's instruction list and the normalisation that makes its texts and
// the stand-in plug-ins' disassembly comparable, shared by the tests of the
// core-support layer and of the instruction information above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "kelvo_test_support.h"

namespace objdump_text {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

struct Line {
    uint64_t addr = 0;
    uint32_t size = 0;
    bool data = false;
    std::string mnemonic, operands;
    std::string encoding;  // "f000 f8d2", "4b0e"
    uint64_t target = ~uint64_t{0};  // "<symbol>" operand of a branch
};

inline std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

inline std::vector<Line> Objdump(const std::vector<std::string>& argv, bool arm) {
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
        l.encoding = Trim(m[2].str());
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


// Both texts become lower-case tokens without blanks: numbers in decimal, the
// branch destination as one value, Thumb's two-operand short forms and register
// ranges written out, and a PC-relative literal as the address it reads (the
// simulator shows that address where objdump shows the offset).
inline std::string Canonical(const std::string& token) {
    static const std::regex number(R"(^(#?)(-?)(0x[0-9a-f]+|[0-9]+)$)");
    std::smatch m;
    if (!std::regex_match(token, m, number)) return token;
    const long long v = std::stoll(m[3].str(), nullptr, 0);
    return m[1].str() + (m[2].length() ? "-" : "") + std::to_string(v);
}

// Each regular expression is tried only where a text it needs is present: the searches
// dominate the comparison of a large program's listing.
inline std::string Normalise(const std::string& text, const Line& l, bool arm) {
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
        if (rest.find("[pc, #") != std::string::npos && std::regex_search(rest, m, literal)) {
            const uint64_t at = ((l.addr + 4) & ~uint64_t{3}) + std::stoll(m[1].str());
            rest = m.prefix().str() + "[" + std::to_string(at) + "]" + m.suffix().str();
        }
        // {r3-r7} -> {r3,r4,r5,r6,r7}
        static const std::regex range(R"(([rds])(\d+)-[rds](\d+))");
        while (rest.find('-') != std::string::npos && std::regex_search(rest, m, range)) {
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
        while (s.find_first_of("0123456789") != std::string::npos && std::regex_search(s, m, inner)) {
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

/// The lines that lie in the program's functions (readelf -sW's FUNC symbols). A
/// RISC-V picolibc link puts the read-only data behind the code, in the executable
/// section and with no data mapping symbol: objdump decodes those tables and
/// strings as instructions.
inline std::vector<Line> InFunctions(std::vector<Line> lines, const std::string& readelf, const std::string& elf) {
    std::vector<std::pair<uint64_t, uint64_t>> functions;
    static const std::regex row(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+FUNC\s)");
    for (const std::string& text : SplitLines(RunTool({readelf, "-sW", elf}).out)) {
        std::smatch m;
        if (std::regex_search(text, m, row))
            functions.emplace_back(std::stoull(m[1].str(), nullptr, 16), std::stoull(m[2].str()));
    }
    std::erase_if(lines, [&](const Line& l) {
        return std::none_of(functions.begin(), functions.end(),
                            [&](const auto& f) { return l.addr >= f.first && l.addr < f.first + f.second; });
    });
    return lines;
}

// Intended differences: where objdump and kelvo-sim spell one instruction in two
// ways, objdump's spelling is rewritten into kelvo-sim's (applied to the
// normalised texts, in order). Everything else must read the same.
struct Spelling {
    bool arm;
    const char* needle;  ///< text every match of the pattern contains (saves the search)
    const char* pattern;
    const char* replacement;
    const char* reason;
};
const Spelling kSpellings[] = {
    {true, "ip", R"(\bip\b)", "r12", "objdump names r9-r12 by their procedure-call roles"},
    {true, "fp", R"(\bfp\b)", "r11", "as above"},
    {true, "sl", R"(\bsl\b)", "r10", "as above"},
    {true, "sb", R"(\bsb\b)", "r9", "as above"},
    {true, "cs", R"(^(?!(bi|sb|ad|rs)cs\b)(\w+?)cs\b)", "$2hs", "kelvo-sim writes carry set as hs (bics, sbcs, adcs, rscs set flags)"},
    {true, "cc", R"(^(\w+?)cc\b)", "$1lo", "kelvo-sim writes carry clear as lo"},
    {true, " cs", R"(^(it\w*) cs$)", "$1 hs", "as above, in an IT block's condition"},
    {true, " cc", R"(^(it\w*) cc$)", "$1 lo", "as above"},
    {true, ",#0]", R"(,#0\])", "]", "a zero offset is left out"},
    {true, "mov", R"(^mov(s?)(\w*) (\w+),(\w+),(lsl|lsr|asr|ror)#)", "$5$1$2 $3,$4,#", "shifts by an immediate print as the shift"},
    {true, "mov", R"(^mov(s?)(\w*) (\w+),(\w+),(lsl|lsr|asr|ror)(\w+)$)", "$5$1$2 $3,$4,$6", "register shifts likewise"},
    {true, ",rrx", R"(^mov(s?)(\w*) (\w+),(\w+),rrx$)", "rrx$1$2 $3,$4", "a rotation through carry prints as RRX"},
    {true, ",rrx", R"(^mov(s?)(\w*) (\w+),rrx$)", "rrx$1$2 $3,$3", "as above, with the destination as source"},
    {true, "neg", R"(^neg(s?)(\w*) (\w+),(\w+)$)", "rsb$1$2 $3,$4,#0", "NEG is RSB from zero"},
    {true, "ldmia", R"(^ldmia\b)", "ldm", "increment-after is the default"},
    {true, "stmia", R"(^stmia\b)", "stm", "as above, for stores"},
    {true, "w", R"(^(add|sub)w(\w*) )", "$1$2 ", "the 12-bit immediate form is told by its operand, not a w suffix"},
    {true, " sp!,", R"(^ldm(\w*) sp!,)", "pop$1 ", "loads from the stack with write-back print as pop"},
    {true, "stmdb", R"(^stmdb(\w*) sp!,)", "push$1 ", "stores to the stack with write-back print as push"},
    {true, ".f", R"(^(v\w+)\.f(32|64)\b)", "$1", "the VFP data type is left to the registers"},
    {true, "vmov", R"(^(vmov\w*) (\w+),#.*$)", "$1 $2,#", "objdump writes a VFP immediate's 8-bit encoding, kelvo-sim its value"},
    {false, "addi", R"(^addi zero,zero,0$)", "nop", "kelvo-sim prints the nop alias"},
    {false, "addi", R"(^addi (\w+),(\w+),0$)", "mv $1,$2", "and the mv alias of an addition of zero"},
    {false, "addi", R"(^addi (\w+),zero,)", "li $1,", "and the li alias"},
    {false, "fsgnj", R"(^fsgnj\.([sd]) (\w+),(\w+),\3$)", "fmv.$1 $2,$3", "and the sign-injection aliases of one source"},
    {false, "fsgnjn", R"(^fsgnjn\.([sd]) (\w+),(\w+),\3$)", "fneg.$1 $2,$3", "as above"},
    {false, "fsgnjx", R"(^fsgnjx\.([sd]) (\w+),(\w+),\3$)", "fabs.$1 $2,$3", "as above"},
    {false, "c.jr", R"(^c\.jr ra$)", "ret", "and the ret alias"},
    {false, "jalr", R"(^jalr zero,0\(ra\)$)", "ret", "as above"},
    {false, "jal", R"(^jal zero,)", "j ", "and the j alias"},
};

inline std::string Respell(std::string t, bool arm) {
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> c;
        for (const Spelling& s : kSpellings) c.emplace_back(s.pattern);
        return c;
    }();
    for (size_t i = 0; i < std::size(kSpellings); ++i)
        if (kSpellings[i].arm == arm && t.find(kSpellings[i].needle) != std::string::npos)
            t = std::regex_replace(t, compiled[i], kSpellings[i].replacement);
    return t;
}

// Where the debugger's text shows more than objdump's: the VFP data type and
// immediate value.
inline std::string ProducedValues(std::string ours, const Line& l, bool arm) {
    std::smatch m;
    if (arm) {
        static const std::regex dataType(R"(^(v\w+)\.f(32|64)\b)");
        if (ours.find(".f") != std::string::npos) ours = std::regex_replace(ours, dataType, "$1");
        static const std::regex vmov(R"(^(vmov\w*) (\w+),#.*$)");
        if (ours.starts_with("vmov") && std::regex_match(ours, m, vmov)) return m[1].str() + " " + m[2].str() + ",#";
    }
    (void)l;
    return ours;
}

// Thumb's two-operand short forms ("adds r3, #1" for "adds r3, r3, #1").
inline std::string Shorten(const std::string& t) {
    static const std::regex same(R"(^(\S+) ([^,]+),([^,]+),(.*)$)");
    std::smatch m;
    if (std::count(t.begin(), t.end(), ',') >= 2 && std::regex_match(t, m, same) && m[2].str() == m[3].str() &&
        m[4].str().find(',') == std::string::npos)
        return m[1].str() + " " + m[2].str() + "," + m[4].str();
    return t;
}

inline std::string TheirsForRiscv(std::string theirs, const Line& l) {
    static const std::regex auipc(R"(^auipc (\w+),(-?\d+)$)");
    std::smatch m;
    if (theirs.starts_with("auipc ") && std::regex_match(theirs, m, auipc)) {
        // The page of the value: its low 20 bits below 4 GiB, in full past it (RV64).
        int64_t upper = std::stoll(m[2].str());
        if (upper >= 0x80000) upper -= 0x100000;
        const uint64_t page = (l.addr + uint64_t(upper * 4096)) >> 12;
        return "auipc " + m[1].str() + "," + std::to_string(l.addr > 0xFFFFFFFFu ? page : page & 0xFFFFF);
    }
    return theirs;
}


/// The debugger's text without its ";" comment; a word literal load
/// ("LDR\tR3, =0x20000004 ; [0x080001DC]") as the address it reads ("[0x080001DC]"),
/// the form objdump's "[pc, #n]" is normalised to.
inline std::string WithoutComment(const std::string& ours) {
    const size_t semi = ours.find(';');
    if (semi == std::string::npos) return ours;
    std::string text = ours.substr(0, semi);
    static const std::regex literal(R"(=0x[0-9A-F]+\s*$)");
    static const std::regex address(R"(\[0x[0-9A-F]+\])");
    std::smatch m, a;
    const std::string comment = ours.substr(semi);
    if (std::regex_search(text, m, literal) && std::regex_search(comment, a, address))
        text = m.prefix().str() + a.str();
    return text;
}

/// Both sides of one instruction's text comparison, normalised: {ours, objdump's}.
inline std::pair<std::string, std::string> ComparableTexts(const std::string& oursWithComment, const Line& l, bool arm) {
    const std::string ours = WithoutComment(oursWithComment);
    const std::string theirs = l.mnemonic + " " + l.operands;
    std::string spelt = Respell(Normalise(theirs, l, arm), arm);
    if (!arm) spelt = TheirsForRiscv(spelt, l);
    if (arm) spelt = Shorten(spelt);
    const std::string mine = arm ? Shorten(ProducedValues(Normalise(ours, l, arm), l, arm)) : Normalise(ours, l, arm);
    return {mine, spelt};
}

/// ComparableTexts for a disassembly window row, which writes ADR where objdump writes
/// the addition to the PC it is ("add r2, pc, #4").
inline std::pair<std::string, std::string> ComparableRowTexts(const std::string& oursWithComment, const Line& l,
                                                              bool arm) {
    auto texts = ComparableTexts(oursWithComment, l, arm);
    static const std::regex adr(R"(^add (\w+),pc,#(\d+)$)");
    std::smatch am;
    if (arm && texts.second.starts_with("add ") && std::regex_match(texts.second, am, adr))
        texts.second =
            "adr " + am[1].str() + "," + std::to_string(((l.addr + 4) & ~uint64_t{3}) + std::stoull(am[2].str()));
    return texts;
}

}  // namespace objdump_text
