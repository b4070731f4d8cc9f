// libdwarf's two executors as the debugger drives them at a halt: the input is a
// .debug_frame section and a location expression (its first two bytes give the
// section's length, the rest after the section is the expression), put into a small
// Cortex-M program file (4 KiB of code at 0x08000000) whose one unit holds a function
// over the code (frame base DW_OP_call_frame_cfa) and a variable located by the
// expression. The file is opened through the program-file interface; at the start,
// middle and end of every FDE's range and of the function the CFA and register rules
// are asked (the frame executor runs the CIE's and the FDE's programs), the variable's
// location is read (libdwarf decodes the expression) and each of its expression pieces
// is evaluated against a frame whose registers, memory and CFA follow from the rules.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "elf_cfi.h"
#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_dwarf_expr.h"
#include "elf_location.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "fuzz_support.h"
#include "small_program.h"

namespace {

// Bounds the queries per input: a section of many FDEs is still one input.
constexpr uint32_t kMaxFdes = 64;
constexpr uint32_t kSp = 13;

volatile uint64_t g_Sink;

void Uleb(std::string& out, uint64_t v) {
    do {
        const uint8_t b = v & 0x7F;
        v >>= 7;
        out += char(b | (v ? 0x80 : 0));
    } while (v);
}

void Word(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += char(v >> (8 * i));
}

// The abbreviations: the unit, the function, the variable.
const std::string kAbbrev{
    "\x01\x11\x01" "\x03\x08" "\x11\x01" "\x12\x06" "\x00\x00"
    "\x02\x2e\x01" "\x03\x08" "\x11\x01" "\x12\x06" "\x40\x18" "\x00\x00"
    "\x03\x34\x00" "\x03\x08" "\x02\x18" "\x00\x00"
    "\x00", 31};

// A DWARF 4 unit of the function over the code and the variable located by the
// expression; *variable: the variable's offset in the section.
std::string UnitWith(const uint8_t* expr, size_t size, uint64_t* variable) {
    std::string dies;
    dies += "\x01u";
    dies += '\0';
    Word(dies, kelvo::fuzz::kProgramCodeAddress);
    Word(dies, kelvo::fuzz::kProgramCodeSize);
    dies += "\x02" "f";
    dies += '\0';
    Word(dies, kelvo::fuzz::kProgramCodeAddress);
    Word(dies, kelvo::fuzz::kProgramCodeSize);
    dies += "\x01\x9c";  // DW_OP_call_frame_cfa
    *variable = 11 + dies.size();
    dies += "\x03v";
    dies += '\0';
    Uleb(dies, size);
    dies.append(reinterpret_cast<const char*>(expr), size);
    dies += std::string(2, '\0');  // the ends of the function's and the unit's children
    std::string unit;
    Word(unit, uint32_t(7 + dies.size()));
    unit += std::string("\x04\x00" "\x00\x00\x00\x00" "\x04", 7);  // version 4, abbreviations at 0, 4-byte addresses
    return unit + dies;
}

// A frame at pc: registers of values of their own, memory of values of its addresses,
// the CFA and the frame base as the CFA rule at pc gives them.
class RuleFrame : public ELF_ExprFrame {
public:
    RuleFrame(ELF_FILE* file, uint64_t pc) : file_(file), pc_(pc) {}
    bool Register(uint32_t reg, uint64_t* value) override {
        if (reg > 15) return false;
        *value = reg == 15 ? pc_ : 0x20000100 + 4 * reg;
        return true;
    }
    bool Memory(uint64_t address, uint32_t size, uint64_t* value) override {
        if (size == 0 || size > 8) return false;
        *value = (address * 0x9E3779B1u) & (size == 8 ? ~0ull : (1ull << (8 * size)) - 1);
        return true;
    }
    bool FrameBase(uint64_t* value) override { return Cfa(value); }
    bool Cfa(uint64_t* value) override {
        const ELF_SYM_LOC cfa = ELF_GetCfaRule(file_, pc_);
        uint64_t base = 0;
        if (!cfa.count || !Register(cfa.pieces[0].reg, &base)) return false;
        *value = base + uint64_t(cfa.pieces[0].offset);
        return true;
    }
    bool EntryValue(uint32_t, uint64_t*) override { return false; }

private:
    ELF_FILE* file_;
    uint64_t pc_;
};

}  // namespace

// libdwarf is built without frame pointers: the full unwinder names the frame executor
// in a leak's stack, which tools/lsan.supp holds to (its states left on an error return).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    ELF_DwarfSpRegister = kSp;
    ELF_DwarfLinkRegister = 14;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t frameSize = std::min<size_t>(size - 2, data[0] | size_t(data[1]) << 8);
    const uint8_t* frame = data + 2;
    const uint8_t* expr = frame + frameSize;
    const size_t exprSize = size - 2 - frameSize;
    uint64_t variable = 0;
    const std::string info = UnitWith(expr, exprSize, &variable);
    const std::vector<uint8_t> elf = kelvo::fuzz::SmallArmProgram(
        {{".debug_frame", frame, frameSize},
         {".debug_abbrev", reinterpret_cast<const uint8_t*>(kAbbrev.data()), kAbbrev.size()},
         {".debug_info", reinterpret_cast<const uint8_t*>(info.data()), info.size()}});
    const QString path = kelvo::fuzz::WriteScratchQFile("frame_location.elf", elf.data(), elf.size());
    if (ELFW_Open(path) == 0 && ELFW_File) {
        ELF_FILE* f = ELFW_File;
        std::vector<uint64_t> pcs = {kelvo::fuzz::kProgramCodeAddress, kelvo::fuzz::kProgramCodeAddress + 0x800};
        for (uint32_t n = 0; n < f->fdeCount && n < kMaxFdes; n++) {
            uint64_t start = 0, length = 0;
            if (!ELF_GetFdeRange(f, n, &start, &length)) continue;
            for (uint64_t pc : {start, start + length / 2, start + (length > 2 ? length - 2 : 0)}) pcs.push_back(pc);
        }
        uint64_t sink = 0;
        ELF_SYM_LOC rules[16];
        for (uint64_t pc : pcs) {
            sink += ELF_GetCfaRule(f, pc).count;
            sink += ELF_GetRegisterRules(f, pc, 16, rules);
        }
        if (DWA_DIE die = ELF_GetDie(f, variable, true)) {
            for (uint64_t pc : {pcs[0], pcs[1]}) {
                const ELF_SYM_LOC loc = ELF_GetDieLocation(f, die, pc);
                RuleFrame at(f, pc);
                for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; i++) {
                    ELF_EXPR e;
                    if (loc.pieces[i].kind != ELF_LOC_EXPRESSION || !ELF_GetExpression(uint32_t(loc.pieces[i].value), &e))
                        continue;
                    const ELF_EXPR_RESULT r = ELF_EvalExpression(e, at);
                    sink += r.kind + r.value + r.reg;
                }
                sink += loc.count;
            }
        }
        g_Sink = sink;
    }
    ELFW_Close();
    return 0;
}
