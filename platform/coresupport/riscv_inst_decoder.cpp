// RISC-V instruction analysis: kelvo-sim's decoder of the program's register width
// (RV32 or RV64) decodes each instruction into a slot of a private core (never run);
// the slot's disassembly text is the plug-in's, and the control flow comes from the
// decoded form and its operands. The two widths share every form name they both
// know, so one description of the flow serves both.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "code_image.h"
#include "disasm_text.h"
#include "inst_decoder.h"
#include "riscv_simulator.h"
#include "riscv_decoder.h"
#include "sim_facade.h"

namespace {

bool Is(const char* form, const char* name) { return std::strcmp(form, name) == 0; }

constexpr uint32_t kRA = 1, kSP = 2, kT0 = 5, kNoReg = 32;  // the decoder writes x0 destinations as 32
// Register-set bit of f n: its DWARF number, 32 + n. f0's is the PC's, so f0
// (the temporary ft0, which no callee saves) is left out of the sets.
constexpr uint32_t kFloatBit = 32;
constexpr uint32_t kEmRiscv = 243;

bool LinkReg(uint32_t r) { return r == kRA || r == kT0; }

void AddReg(uint8_t* set, uint32_t r) {
    if (r < 8 * kCoreRegSetBytes) set[r / 8] |= uint8_t(1u << (r % 8));
}

// The forms whose operand is a direct target (the text's 8-digit address).
bool IsDirectJump(const char* form) { return Is(form, "JAL") || Is(form, "C_J") || Is(form, "C_JAL"); }
bool IsConditionalBranch(const char* form) {
    return std::strncmp(form, "B", 1) == 0 || Is(form, "C_BEQZ") || Is(form, "C_BNEZ");
}

// The flow of a decoded form. RV32's C.JAL is RV64's C.ADDIW (the decoder of each
// width names the form it reads); ADDIW on sp is no stack adjustment: it would cut a
// 64-bit stack pointer to 32 bits, which no compiler emits.
void Flow(const char* form, const DecodedSlot& slot, CORE_INST_FLOW* f) {
    const uint32_t rd = slot.op[0], rs1 = slot.op[1];
    auto dest = [&] {
        f->bits |= CORE_FLOW_HAS_DEST;
        f->dest = slot.imm;
    };
    if (IsDirectJump(form)) {
        f->bits |= CORE_FLOW_BRANCH | (LinkReg(rd) ? uint32_t{CORE_FLOW_CALL} : 0u);
        dest();
    } else if (Is(form, "JALR") || Is(form, "C_JR") || Is(form, "C_JALR")) {
        f->bits |= CORE_FLOW_BRANCH | CORE_FLOW_INDIRECT;
        if (LinkReg(rd)) f->bits |= CORE_FLOW_CALL;
        else if (rd == kNoReg && LinkReg(rs1) && slot.imm == 0) f->bits |= CORE_FLOW_RETURN;
    } else if (IsConditionalBranch(form)) {
        f->bits |= CORE_FLOW_BRANCH | CORE_FLOW_CONDITIONAL;
        dest();
    } else if ((Is(form, "ADDI") || Is(form, "C_ADDI") || Is(form, "C_ADDI16SP")) && rd == kSP && rs1 == kSP) {
        f->bits |= CORE_FLOW_SP_ADJUST;
        f->spAdjust = int32_t(slot.imm);
        f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
        AddReg(f->srcRegs, kSP);
        AddReg(f->dstRegs, kSP);
        f->offset = int32_t(slot.imm);
    } else if ((Is(form, "SW") || Is(form, "C_SWSP") || Is(form, "SD") || Is(form, "C_SDSP")) && rs1 == kSP) {
        // A register saved in the stack frame (a word on RV32, a doubleword on RV64).
        f->regFlags = CORE_REGS_VALID | CORE_REGS_STORES;
        AddReg(f->srcRegs, slot.op[2] == kNoReg ? 0 : slot.op[2]);
        AddReg(f->srcRegs, kSP);
        f->offset = int32_t(slot.imm);
    } else if ((Is(form, "FSD") || Is(form, "FSW") || Is(form, "C_FSDSP") || Is(form, "C_FSWSP")) && rs1 == kSP &&
               slot.op[2] != 0) {
        // A float register saved in the stack frame.
        f->regFlags = CORE_REGS_VALID | CORE_REGS_STORES;
        AddReg(f->srcRegs, kFloatBit + slot.op[2]);
        AddReg(f->srcRegs, kSP);
        f->offset = int32_t(slot.imm);
    } else if ((Is(form, "FLD") || Is(form, "FLW") || Is(form, "C_FLDSP") || Is(form, "C_FLWSP")) && rs1 == kSP &&
               rd != 0) {
        // A float register loaded from the stack frame: its save restored.
        f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_LOADS;
        AddReg(f->srcRegs, kSP);
        AddReg(f->dstRegs, kFloatBit + rd);
        f->offset = int32_t(slot.imm);
    } else if ((Is(form, "ADDI") || Is(form, "C_ADDI4SPN") || Is(form, "C_MV")) && rd != kNoReg) {
        // Writes that set up a frame pointer are the ones the unwinder follows.
        f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES;
        AddReg(f->srcRegs, Is(form, "C_MV") ? slot.op[2] : rs1);
        AddReg(f->dstRegs, rd);
    }
}

// The text's target, which kelvo-sim writes as its low 32 bits, in full.
void WidenTarget(std::string* text, uint64_t target) {
    char low[16], full[24];
    std::snprintf(low, sizeof low, "%08X", uint32_t(target));
    std::snprintf(full, sizeof full, "%08" PRIX64, target);
    const size_t at = text->rfind(low);
    if (at != std::string::npos) text->replace(at, std::strlen(low), full);
}

// AUIPC's operand, the page of its value, in full.
void WidenUpperImmediate(std::string* text, uint64_t value) {
    char low[16], full[24];
    std::snprintf(low, sizeof low, "0x%X", uint32_t(value) >> 12);
    std::snprintf(full, sizeof full, "0x%" PRIX64, value >> 12);
    const size_t at = text->rfind(low);
    if (at != std::string::npos && at + std::strlen(low) == text->size()) text->replace(at, std::strlen(low), full);
}

// X is the register type of the width: u32 for RV32, u64 for RV64.
template <class X>
class RiscvInstDecoder final : public InstDecoder {
public:
    using Core = RVSimulatorOf<X>;
    using Decoder = RvDecoder<X>;

    RiscvInstDecoder() : inst_(SIM_Create(sizeof(X) == 8 ? SIM_CORE_RV64 : SIM_CORE_RV32)), image_(inst_) {
        core_ = static_cast<Core*>(inst_->simulator);
        core_->traceText = 1;  // decode callbacks keep their disassembly formats
        // The G and C extensions a RISC-V toolchain builds for by default.
        for (const char* p : {"m", "a", "f", "d", "c", "zicsr", "zifencei"}) core_->SetArchProperty(p, true);
    }
    ~RiscvInstDecoder() override { SIM_Destroy(inst_); }

    uint32_t Read(uint64_t addr, uint32_t length, uint8_t* out) override { return image_.Read(addr, length, out); }

    bool Decode(uint64_t addr, DecodedInst* out, bool) override {
        *out = DecodedInst{};
        addr &= ~uint64_t{1};
        uint8_t b[4];
        if (!image_.Cover(addr, 2) || image_.Read(addr, 2, b) < 2) return false;
        uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        out->size = 2;
        if ((word & 3) == 3) {
            if (!image_.Cover(addr + 2, 2) || image_.Read(addr + 2, 2, b + 2) < 2) return false;
            word |= uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            out->size = 4;
        }
        out->word = word;
        const typename Decoder::Row* row = nullptr;
        DecodedSlot* slot = nullptr;
        // kelvo-sim's code slots have 32-bit addresses: code past 4 GiB (an RV64
        // program's) is decoded at an alias below, and what the PC gives (a
        // branch's target, AUIPC's value) is moved back by the distance.
        const bool far = addr > 0xFFFFFFFFu;
        const uint64_t at = far ? FarAlias(addr) : addr;
        // A branch links the slot of its target: map the target's code too and try
        // again (an alias's targets lie in its own region).
        for (int attempt = 0; attempt < 3 && !row; ++attempt) {
            slot = core_->code.Get(uint32_t(at));
            if (!slot) break;
            core_->pc = X(at);
            try {
                row = Decoder::DecodeWord(core_, slot, word);
                break;
            } catch (const HaltSignal&) {
                const HaltInfo* halt = SIM_GetHaltInfo(inst_);
                if (!halt || far) break;
                image_.Cover(halt->value, 2);
            }
        }
        if (!row) {
            // The simulator's table takes EBREAK only as part of the semihosting
            // sequence; on its own it still raises the breakpoint exception.
            out->raises = word == 0x00100073u || (out->size == 2 && word == 0x9002u);
            out->breakpoint = out->raises;
            return out->SetUnknown();
        }
        out->known = true;
        const char* form = Decoder::Tables::names + row->name;
        const bool target = IsDirectJump(form) || IsConditionalBranch(form), value = Is(form, "AUIPC");
        uint64_t moved = 0;  // the far target or value, in full
        if (far && (target || value)) {
            moved = addr + uint64_t(int64_t(int32_t(slot->imm - uint32_t(at))));
            slot->imm = uint32_t(moved);
            slot->link.value = moved;
        }
        out->text = DisplayForm(core_->Disassemble(slot));
        Flow(form, *slot, &out->flow);
        if (far && target) {
            out->flow.dest = moved;
            WidenTarget(&out->text, moved);
        } else if (far && value) {
            WidenUpperImmediate(&out->text, moved);
        }
        out->breakpoint = Is(form, "EBREAK") || Is(form, "C_EBREAK");
        out->raises = out->breakpoint || Is(form, "ECALL");
        out->filler = Is(form, "C_NOP") || out->text == "NOP";
        return true;
    }

private:
    // Far code's alias: the same offset in its page, in a region of its own wide
    // enough for every direct target (JAL reaches 1 MiB either way).
    static constexpr uint64_t kFarAliasPage = 0x100000, kFarReach = 0x100000, kPage = 0x1000;
    uint64_t FarAlias(uint64_t addr) {
        if (!farRegion_) farRegion_ = SIM_AddCodeRegion(inst_, kFarAliasPage - kFarReach, 2 * kFarReach + kPage) == 0;
        return kFarAliasPage + (addr & (kPage - 1));
    }

    SimInstance* inst_;
    Core* core_;
    CodeImage image_;
    bool farRegion_ = false;
};

}  // namespace

// The program's own width decides (a 64-bit program holds RV64 code whatever core
// was chosen); without a RISC-V program, the core's.
std::unique_ptr<InstDecoder> MakeInstDecoder(uint32_t coreId, const ProgramHeader& program, bool) {
    const bool known = program.machine == kEmRiscv && (program.elfClass == 1 || program.elfClass == 2);
    const bool rv64 = known ? program.elfClass == 2 : RiscvCoreIsRv64(coreId);
    if (rv64) return std::make_unique<RiscvInstDecoder<u64>>();
    return std::make_unique<RiscvInstDecoder<u32>>();
}
