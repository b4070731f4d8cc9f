// The debugger's form of disassembly texts (see disasm_text.h).

#include "disasm_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// kelvo-sim's immediates: decimal below 256, else "0x" and upper-case hexadecimal.
std::string Small(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, v < 256 ? "%u" : "0x%X", v);
    return b;
}

std::string Hex8(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%08" PRIX64, v);
    return b;
}

// The mnemonic without its condition suffix, in lower case.
bool BaseIs(const std::string& mnemonic, const char* base) {
    static const char* const kConds[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl",
                                         "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    const size_t n = std::strlen(base);
    if (mnemonic.compare(0, n, base) != 0) return false;
    const std::string rest = mnemonic.substr(n);
    if (rest.empty() || rest == ".w" || rest == ".n") return true;
    for (const char* c : kConds)
        if (rest == c) return true;
    return false;
}

}  // namespace

std::string DisplayForm(const std::string& traceText) {
    size_t end = 0;
    while (end < traceText.size() && !std::isspace(static_cast<unsigned char>(traceText[end]))) ++end;
    std::string mnemonic = Upper(traceText.substr(0, end));
    size_t start = end;
    while (start < traceText.size() && std::isspace(static_cast<unsigned char>(traceText[start]))) ++start;
    std::string operands = traceText.substr(start);
    while (!operands.empty() && std::isspace(static_cast<unsigned char>(operands.back()))) operands.pop_back();
    return operands.empty() ? mnemonic : mnemonic + "\t" + operands;
}

const char* ArmSpecialRegisterName(uint32_t sysm) {
    switch (sysm) {
    case 0: return "APSR";
    case 1: return "IAPSR";
    case 2: return "EAPSR";
    case 3: return "XPSR";
    case 5: return "IPSR";
    case 6: return "EPSR";
    case 7: return "IEPSR";
    case 8: return "MSP";
    case 9: return "PSP";
    case 10: return "MSPLIM";
    case 11: return "PSPLIM";
    case 16: return "PRIMASK";
    case 17: return "BASEPRI";
    case 18: return "BASEPRI_MAX";
    case 19: return "FAULTMASK";
    case 20: return "CONTROL";
    case 0x88: return "MSP_NS";
    case 0x89: return "PSP_NS";
    case 0x8A: return "MSPLIM_NS";
    case 0x8B: return "PSPLIM_NS";
    case 0x90: return "PRIMASK_NS";
    case 0x91: return "BASEPRI_NS";
    case 0x93: return "FAULTMASK_NS";
    case 0x94: return "CONTROL_NS";
    case 0x98: return "SP_NS";
    default: return "";
    }
}

namespace {

// A trace text's mnemonic (up to its first space) and operands (after the spaces that follow).
struct TraceParts {
    std::string mnemonic;
    std::string operands;
};
TraceParts SplitTrace(const std::string& traceText) {
    const size_t end = traceText.find(' ');
    const size_t start = end == std::string::npos ? traceText.size() : traceText.find_first_not_of(' ', end);
    return {traceText.substr(0, end), start == std::string::npos ? "" : traceText.substr(start)};
}

// The forms whose text is made from their encoding: neither names data.
bool SemihostTrap(const std::string& operands) { return operands.find("[semihost]") != std::string::npos; }
bool MovwForm(const std::string& f) { return f == "t2MOVi16" || f == "MOVi16"; }
bool MovtForm(const std::string& f) { return f == "t2MOVTi16" || f == "MOVTi16"; }
bool SpecialRegForm(const std::string& f) { return f == "t2MRS_M" || f == "t2MSR_M"; }
bool AdrForm(const std::string& f) { return f == "tADR" || f == "t2ADR" || f == "ADR"; }

// The address an ADR forms, as the trace shows it after "=": where the "=" is, npos for none.
size_t AdrTarget(const std::string& operands, ArmDataRef* ref) {
    const size_t eq = operands.find('=');
    if (eq != std::string::npos) ref->addr = std::strtoull(operands.c_str() + eq + 1, nullptr, 0);
    return eq;
}

// A literal load: the trace shows the address read as "[0x...]". Sets the bracket's
// places and ref (the address and the size read); false for any other instruction.
bool LiteralLoad(const TraceParts& t, size_t* open, size_t* close, ArmDataRef* ref) {
    const std::string& mnemonic = t.mnemonic;
    *open = t.operands.find("[0x");
    *close = *open == std::string::npos ? std::string::npos : t.operands.find(']', *open);
    if (*open == std::string::npos || *close == std::string::npos ||
        !(BaseIs(mnemonic, "ldr") + BaseIs(mnemonic, "ldrb") + BaseIs(mnemonic, "ldrh") + BaseIs(mnemonic, "ldrsb") +
          BaseIs(mnemonic, "ldrsh") + BaseIs(mnemonic, "ldrd") + BaseIs(mnemonic, "vldr")))
        return false;
    uint32_t size = 4;
    if (BaseIs(mnemonic, "ldrb") || BaseIs(mnemonic, "ldrsb")) size = 1;
    if (BaseIs(mnemonic, "ldrh") || BaseIs(mnemonic, "ldrsh")) size = 2;
    if (BaseIs(mnemonic, "ldrd") || (BaseIs(mnemonic, "vldr") && t.operands[0] == 'D')) size = 8;
    ref->addr = std::strtoull(t.operands.c_str() + *open + 1, nullptr, 16);
    ref->size = size;
    return true;
}

}  // namespace

std::string ArmDisplayText(const char* form, uint32_t word, bool thumb, uint64_t addr, const std::string& traceText,
                           ArmReadFn read, void* context, ArmDataRef* ref) {
    *ref = ArmDataRef{};
    TraceParts t = SplitTrace(traceText);
    const std::string& mnemonic = t.mnemonic;
    std::string& operands = t.operands;
    const std::string f = form;
    const uint32_t hw1 = word >> 16, hw2 = word & 0xFFFF;

    // The semihosting traps: the trace names the request; the text keeps the number encoded.
    if (SemihostTrap(operands)) {
        const size_t mark = operands.find("[semihost]");
        if (f == "tBKPT" || f == "tSVC") operands = Small(word & 0xFF);
        else if (f == "SVC") operands = Small(word & 0xFFFFFF);
        else operands = operands.substr(0, mark > 0 && operands[mark - 1] == ' ' ? mark - 1 : mark);
        return DisplayForm(mnemonic + " " + operands);
    }
    // MOVW: the trace calls it mov; the immediate is the same.
    if (MovwForm(f)) return DisplayForm("movw" + mnemonic.substr(3) + " " + operands);
    // MOVT: the immediate as encoded, not the upper half it produces.
    if (MovtForm(f)) {
        const uint32_t imm = thumb ? (hw1 & 0xF) << 12 | ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF)
                                   : ((word >> 16) & 0xF) << 12 | (word & 0xFFF);
        const size_t hash = operands.find('#');
        if (hash != std::string::npos) operands = operands.substr(0, hash + 1) + Small(imm);
        return DisplayForm(mnemonic + " " + operands);
    }
    // MRS and MSR of the M profile: the special register by name.
    if (SpecialRegForm(f)) {
        const char* name = ArmSpecialRegisterName(hw2 & 0xFF);
        std::string reg = name;
        if (f == "t2MSR_M" && (hw2 & 0xFF) < 8) {
            // APSR writes name the flags the mask selects.
            static const char* const kMasks[4] = {"", "_g", "_nzcvq", "_nzcvqg"};
            reg += kMasks[(hw2 >> 10) & 3];
        }
        if (!reg.empty()) {
            const size_t comma = operands.find(", ");
            if (comma != std::string::npos)
                operands = f == "t2MRS_M" ? operands.substr(0, comma) + ", " + reg : reg + operands.substr(comma);
        }
        return DisplayForm(mnemonic + " " + operands);
    }
    // ADR: the address it forms.
    if (AdrForm(f)) {
        if (const size_t eq = AdrTarget(operands, ref); eq != std::string::npos)
            operands = operands.substr(0, eq) + Hex8(ref->addr);
        return DisplayForm(mnemonic + " " + operands);
    }
    size_t open, close;
    if (LiteralLoad(t, &open, &close, ref)) {
        const uint64_t at = ref->addr;
        const uint32_t size = ref->size;
        uint8_t b[8] = {};
        const bool known = read && read(at, size, b, context) == size;
        uint64_t value = 0;
        for (uint32_t i = size; i-- > 0;) value = value << 8 | b[i];
        char v[32];
        std::snprintf(v, sizeof v, size == 8 ? "0x%016" PRIX64 : size == 4 ? "0x%08" PRIX64 : "0x%" PRIX64, value);
        if (size == 4 && BaseIs(mnemonic, "ldr")) {
            // The assembler's literal form: the value, the place it is read from as comment.
            if (known) return DisplayForm(mnemonic + " " + operands.substr(0, open) + "=" + v + " ; [" + Hex8(at) + "]");
        }
        const uint64_t pc = (addr + (thumb ? 4 : 8)) & ~uint64_t{3};
        const int64_t offset = int64_t(at) - int64_t(pc);
        const std::string pcForm = "[PC, #" + std::to_string(offset) + "]";
        std::string text = mnemonic + " " + operands.substr(0, open) + pcForm + operands.substr(close + 1) + " ; [" + Hex8(at) + "]";
        if (known) text += std::string(" = ") + v;
        return DisplayForm(text);
    }
    return DisplayForm(traceText);
}

ArmDataRef ArmDataRefOf(const char* form, const std::string& traceText, ArmReadFn read, void* context, bool* nop) {
    ArmDataRef ref;
    const TraceParts t = SplitTrace(traceText);
    const std::string f = form;
    // Every text but MOVW's starts with the trace's mnemonic in upper case.
    *nop = !MovwForm(f) && traceText.size() >= 3 && std::toupper(static_cast<unsigned char>(traceText[0])) == 'N' &&
           std::toupper(static_cast<unsigned char>(traceText[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(traceText[2])) == 'P';
    if (SemihostTrap(t.operands) || MovwForm(f) || MovtForm(f) || SpecialRegForm(f)) return ref;
    if (AdrForm(f)) {
        AdrTarget(t.operands, &ref);
        return ref;
    }
    size_t open, close;
    if (LiteralLoad(t, &open, &close, &ref)) {
        // The text's read of the value, kept: reading may map more of the program image.
        uint8_t b[8] = {};
        if (read) read(ref.addr, ref.size, b, context);
    }
    return ref;
}
