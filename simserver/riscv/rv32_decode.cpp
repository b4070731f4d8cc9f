// RV32 decode callbacks: operand extraction by shape (rv32_decode.h).

#include "rv32_decode.h"

#include "rv32_handlers.h"

// Turns one RV32 instruction word into a filled DecodedSlot: operand indices, an immediate, a
// branch link or side field, a handler and a trace format. The caller supplies the shape, handler
// and text index, and DecodeInto uses the small bit helpers to gather the fields that shape
// scatters over the word. Results are 1 for a filled slot, 0 for a rejected encoding and -1 from
// the stub for instructions that are not simulated. Decoding depends on sim->pc, because targets
// and pc-relative values are resolved here, and it can also end in a halt.
int DecodeNotSimulated(RV32Simulator*, DecodedSlot*, u32) { return -1; }

namespace rv32 {

namespace {

// The field must be narrower than 32 bits, since the mask is built by shifting 1 by its width.
constexpr u32 Bits(u32 w, u32 hi, u32 lo) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1); }
constexpr u32 Bit(u32 w, u32 b) { return (w >> b) & 1; }
// Moves the field's top bit to bit 31 and shifts back arithmetically, so anything above the field
// is dropped: 0xFFF with 12 bits gives 0xFFFFFFFF.
constexpr u32 SignExtend(u32 v, u32 bits) { return static_cast<u32>(static_cast<s32>(v << (32 - bits)) >> (32 - bits)); }
// Index 32 stands for x0 as a destination, while sources keep index 0, so a discarded result stays
// apart from the zero that sources name.
constexpr u8 Dest(u32 r) { return r == 0 ? 32 : static_cast<u8>(r); }
// Three-bit register fields reach just x8 to x15, which is why shapes built on them leave mask at
// 0.
constexpr u8 Prime(u32 r3) { return static_cast<u8>(8 + r3); }

u32 ImmI(u32 w) { return static_cast<u32>(static_cast<s32>(w) >> 20); }
u32 ImmS(u32 w) { return SignExtend((Bits(w, 31, 25) << 5) | Bits(w, 11, 7), 12); }
// Bit 0 of the offset is not encoded and stays zero. For 0xFE000EE3 the pieces are 0x1000, 0x800,
// 0x7E0 and 0x1C, giving 0x1FFC, which sign-extends to -4.
u32 ImmB(u32 w) {
    return SignExtend((Bit(w, 31) << 12) | (Bit(w, 7) << 11) | (Bits(w, 30, 25) << 5) | (Bits(w, 11, 8) << 1), 13);
}
u32 ImmJ(u32 w) {
    return SignExtend((Bit(w, 31) << 20) | (Bits(w, 19, 12) << 12) | (Bit(w, 20) << 11) | (Bits(w, 30, 21) << 1), 21);
}
u32 ImmCI(u32 w) { return SignExtend((Bit(w, 12) << 5) | Bits(w, 6, 2), 6); }
u32 ImmCJ(u32 w) {
    return SignExtend((Bit(w, 12) << 11) | (Bit(w, 11) << 4) | (Bits(w, 10, 9) << 8) | (Bit(w, 8) << 10) |
                          (Bit(w, 7) << 6) | (Bit(w, 6) << 7) | (Bits(w, 5, 3) << 1) | (Bit(w, 2) << 5),
                      12);
}
u32 ImmCB(u32 w) {
    return SignExtend((Bit(w, 12) << 8) | (Bits(w, 11, 10) << 3) | (Bits(w, 6, 5) << 6) | (Bits(w, 4, 3) << 1) |
                          (Bit(w, 2) << 5),
                      9);
}
// Load and store offsets in this form are unsigned multiples of 4, from 0 to 124, so there is no
// sign extension.
u32 ImmCLW(u32 w) { return (Bits(w, 12, 10) << 3) | (Bit(w, 6) << 2) | (Bit(w, 5) << 6); }
u32 ImmCLD(u32 w) { return (Bits(w, 12, 10) << 3) | (Bits(w, 6, 5) << 6); }

// Links a direct branch or jump: the absolute target in imm, its slot in link (the
// self-branch slot for an offset of 0). A target outside every region halts here.
void LinkTarget(RV32Simulator* sim, DecodedSlot* slot, u32 offset) {
    // Unsigned wraparound makes negative offsets work: pc 0x1000 plus 0xFFFFFFFC is 0xFFC.
    slot->imm = sim->pc + offset;
    slot->link.slot = offset == 0 ? &sim->selfBranchSlot : sim->GetSlot(slot->imm);
}

// Is the debug-halt (generic semihosting) return at this PC?
bool IsSemihostReturn(const RV32Simulator* sim) { return sim->debugHaltEnabled && sim->pc == sim->debugHaltAddress; }

}  // namespace

// op[0] is the destination, op[1] and op[2] the sources, and op[3] a third floating-point source;
// a shape leaves entries it has no use for unwritten. On a 0 return op, imm and link may already
// have changed, but the handler has not been stored.
int DecodeInto(RV32Simulator* sim, DecodedSlot* slot, u32 w, Rv32Shape shape, SlotHandler handler, u32 text) {
    const char* format = RV32FormatTexts[text];
    // Bit n stands for op[n], so 5 checks op[0] and op[2]. Floating-point registers and immediates
    // must stay out of it.
    u32 mask = 0;  // integer operand bytes that must name x0-x15 on an E core
    u8* op = slot->op;
    // Compressed shapes may use rd, which sits in the same bits there, but not rs1 or rs2, which
    // lie wholly or partly above a 16-bit encoding.
    const u32 rd = Bits(w, 11, 7), rs1 = Bits(w, 19, 15), rs2 = Bits(w, 24, 20);
    switch (shape) {
    case Rv32Shape::R:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 7;
        break;
    case Rv32Shape::I:
    case Rv32Shape::Addi:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 3;
        // Picks a pseudo-instruction name for the trace; operands and handler stay those of addi.
        if (shape == Rv32Shape::Addi) {
            if (slot->imm != 0)
                format = rs1 == 0 ? "li %0r, %I" : "addi %0r, %1r, %I";
            else
                format = rd == 0 ? "nop" : "mv %0r, %1r";
        }
        break;
    case Rv32Shape::Shift:
        if (Bit(w, 25)) return 0;  // shamt[5] is reserved on RV32
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = rs2, mask = 3;
        break;
    case Rv32Shape::Lui: op[0] = Dest(rd), slot->imm = w & 0xFFFFF000u, mask = 1; break;
    // The sum is fixed at decode time, so the slot is valid only for the pc it was decoded at.
    case Rv32Shape::Auipc: op[0] = Dest(rd), slot->imm = sim->pc + (w & 0xFFFFF000u), mask = 1; break;
    case Rv32Shape::Store:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), slot->imm = ImmS(w), mask = 6;
        break;
    case Rv32Shape::Branch:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 6;
        // Checked before linking, because LinkTarget can halt on a bad target and a register the
        // core lacks must be rejected first. The operands have to be in op by now.
        if (sim->UsesUpperRegister(slot, mask)) return 0;
        LinkTarget(sim, slot, ImmB(w));
        break;
    case Rv32Shape::Jal:
        op[0] = Dest(rd), mask = 1;
        if (sim->UsesUpperRegister(slot, mask)) return 0;
        LinkTarget(sim, slot, ImmJ(w));
        if (rd == 0) format = "j %A";
        break;
    case Rv32Shape::Jalr:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 3;
        // Matches jalr x0, 0(x1). The handler is swapped only at the debug-halt address; the
        // template argument equals this encoding's length in bytes, 4 here and 2 for c.jr.
        if (rd == 0 && rs1 == 1 && slot->imm == 0) {
            format = "ret";
            if (IsSemihostReturn(sim)) handler = ExecSemihostReturn<4>, format = "ret [semihost]";
        }
        break;
    case Rv32Shape::Csr:
        // link carries the CSR number here instead of a target slot: 0x300312F3 gives CSR 0x300,
        // op[0] 5 and op[1] 6.
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->link.w[0] = Bits(w, 31, 20), mask = 3;
        break;
    case Rv32Shape::CsrImm:
        // The rs1 field is an unsigned immediate from 0 to 31 here, so mask leaves it out.
        op[0] = Dest(rd), slot->imm = rs1, slot->link.w[0] = Bits(w, 31, 20), mask = 1;
        break;
    case Rv32Shape::System: break;
    case Rv32Shape::Ebreak: {
        // The semihosting sequence: slli x0, x0, 0x1f / ebreak / srai x0, x0, 7.
        bool sequence = false;
        try {
            sequence = sim->fetch32(sim->memoryMap, sim->pc - 4) == 0x01F01013u &&
                       sim->fetch32(sim->memoryMap, sim->pc + 4) == 0x40705013u;
        } catch (const HaltSignal&) {
            sequence = false;  // a neighbour outside executable memory: a plain breakpoint
        }
        // Stays outside the try block, so a HaltSignal raised for the breakpoint is not swallowed
        // as a failed neighbour fetch.
        if (!sequence) sim->Halt(HALT_BREAKPOINT, sim->pc, 0);
        handler = ExecSemihostCall;
        break;
    }
    case Rv32Shape::Amo:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 7;
        // Keeps the ordering bits as a value from 0 to 3: aq is bit 1 and rl is bit 0.
        slot->link.w[0] = w >> 25 & 3;
        break;
    case Rv32Shape::LoadReserved:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), mask = 3;
        slot->link.w[0] = w >> 25 & 3;
        break;
    case Rv32Shape::FR:
    case Rv32Shape::FRRound:
    case Rv32Shape::FR4:
    case Rv32Shape::FUnary:
    case Rv32Shape::FToX:
    case Rv32Shape::FCompare:
    case Rv32Shape::XToF: {
        const u32 rm = Bits(w, 14, 12);
        // In the two excluded shapes these bits select the operation, so they must not be tested
        // as a rounding mode. Mode 7, dynamic rounding, passes through for the handler to resolve.
        if (shape != Rv32Shape::FR && shape != Rv32Shape::FCompare) {
            if (rm == 5 || rm == 6) return 0;  // reserved rounding modes
            slot->link.w[0] = rm;
        }
        // f0 is an ordinary register, so a floating-point destination keeps its number; the
        // integer results below replace op[0] with Dest.
        op[0] = static_cast<u8>(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2);
        op[3] = static_cast<u8>(Bits(w, 31, 27));
        if (shape == Rv32Shape::FToX || shape == Rv32Shape::FCompare) op[0] = Dest(rd), mask = 1;
        if (shape == Rv32Shape::XToF) mask = 2;
        if (shape == Rv32Shape::FR && rs1 == rs2 && format[0] == 'f' && format[1] == 's' && format[2] == 'g') {
            // fsgnj / fsgnjn / fsgnjx with one source read as the move forms
            static const char* const kMoves[2][3] = {{"fmv.s %0f, %1f", "fneg.s %0f, %1f", "fabs.s %0f, %1f"},
                                                     {"fmv.d %0f, %1f", "fneg.d %0f, %1f", "fabs.d %0f, %1f"}};
            // The clamp keeps the table index in range. For fsgnjx.d with equal sources, kind is 2
            // and bit 25 is 1, which selects fabs.d.
            const u32 kind = Bits(w, 13, 12) < 3 ? Bits(w, 13, 12) : 0;
            format = kMoves[Bit(w, 25)][kind];
        }
        break;
    }
    case Rv32Shape::FLoad: op[0] = static_cast<u8>(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 2; break;
    case Rv32Shape::FStore:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), slot->imm = ImmS(w), mask = 2;
        break;

    // ---- Compressed ----
    case Rv32Shape::CNop: break;
    case Rv32Shape::CAddi4spn: {
        // Unsigned multiple of 4 up to 1020. The halfword 0x0800 has just bit 11 set, giving 16,
        // so it decodes as x8 = x2 + 16.
        const u32 imm = (Bits(w, 12, 11) << 4) | (Bits(w, 10, 7) << 6) | (Bit(w, 6) << 2) | (Bit(w, 5) << 3);
        if (imm == 0) return 0;  // reserved; the all-zero halfword is illegal
        op[0] = Prime(Bits(w, 4, 2)), op[1] = 2, slot->imm = imm;
        break;
    }
    case Rv32Shape::CLoad: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLW(w); break;
    case Rv32Shape::CFLoadW: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLW(w); break;
    case Rv32Shape::CFLoadD: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLD(w); break;
    case Rv32Shape::CStore:
    case Rv32Shape::CFStoreW: op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)), slot->imm = ImmCLW(w); break;
    case Rv32Shape::CFStoreD: op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)), slot->imm = ImmCLD(w); break;
    // The same register goes through Dest as destination but stays raw as source, so x0 still
    // reads from index 0.
    case Rv32Shape::CAddi: op[0] = Dest(rd), op[1] = static_cast<u8>(rd), slot->imm = ImmCI(w), mask = 3; break;
    case Rv32Shape::CJal:
        op[0] = 1;
        LinkTarget(sim, slot, ImmCJ(w));
        break;
    case Rv32Shape::CLi: op[0] = Dest(rd), op[1] = 0, slot->imm = ImmCI(w), mask = 1; break;
    case Rv32Shape::CAddi16sp: {
        // Signed multiple of 16 from -512 to 496; bit 12 alone gives 0x200, which extends to -512.
        const u32 imm = SignExtend((Bit(w, 12) << 9) | (Bit(w, 6) << 4) | (Bit(w, 5) << 6) | (Bits(w, 4, 3) << 7) |
                                       (Bit(w, 2) << 5),
                                   10);
        if (imm == 0) return 0;  // reserved
        op[0] = 2, op[1] = 2, slot->imm = imm;
        break;
    }
    case Rv32Shape::CLui:
        if (ImmCI(w) == 0) return 0;  // reserved
        // Sign extension comes before the shift, so a field of 0x20 becomes 0xFFFFFFE0 and then
        // 0xFFFE0000.
        op[0] = Dest(rd), slot->imm = ImmCI(w) << 12, mask = 1;
        break;
    case Rv32Shape::CShiftRight:
        if (Bit(w, 12)) return 0;  // shamt[5] is reserved on RV32
        op[0] = op[1] = Prime(Bits(w, 9, 7)), slot->imm = Bits(w, 6, 2);
        break;
    case Rv32Shape::CAndi: op[0] = op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCI(w); break;
    case Rv32Shape::CArith: op[0] = op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)); break;
    case Rv32Shape::CJ:
        // Equal to Dest(0), so no return address reaches a real register.
        op[0] = 32;
        LinkTarget(sim, slot, ImmCJ(w));
        break;
    case Rv32Shape::CBranch:
        // The second operand is fixed to x0, giving the compare-with-zero forms the operand layout
        // of a full branch.
        op[1] = Prime(Bits(w, 9, 7)), op[2] = 0;
        LinkTarget(sim, slot, ImmCB(w));
        break;
    case Rv32Shape::CSlli:
        if (Bit(w, 12)) return 0;  // shamt[5] is reserved on RV32
        op[0] = Dest(rd), op[1] = static_cast<u8>(rd), slot->imm = Bits(w, 6, 2), mask = 3;
        break;
    case Rv32Shape::CLwsp:
    case Rv32Shape::CFLwsp:
        op[0] = shape == Rv32Shape::CLwsp ? Dest(rd) : static_cast<u8>(rd), op[1] = 2;
        slot->imm = (Bit(w, 12) << 5) | (Bits(w, 6, 4) << 2) | (Bits(w, 3, 2) << 6);
        // The base is always x2, so the integer form checks just its destination and the
        // floating-point form checks nothing.
        mask = shape == Rv32Shape::CLwsp ? 1 : 0;
        break;
    case Rv32Shape::CFLdsp:
        op[0] = static_cast<u8>(rd), op[1] = 2;
        slot->imm = (Bit(w, 12) << 5) | (Bits(w, 6, 5) << 3) | (Bits(w, 4, 2) << 6);
        break;
    case Rv32Shape::CJr:
    case Rv32Shape::CJalr:
        // The jump target register sits in the rd field, so it moves to op[1] and is the one
        // operand that needs checking.
        op[0] = shape == Rv32Shape::CJr ? 32 : 1, op[1] = static_cast<u8>(rd), slot->imm = 0, mask = 2;
        if (shape == Rv32Shape::CJr && rd == 1) {
            format = "ret";
            if (IsSemihostReturn(sim)) handler = ExecSemihostReturn<2>, format = "ret [semihost]";
        }
        break;
    // A move is laid out as an add with x0 as first source; mask 5 skips that constant.
    case Rv32Shape::CMv: op[0] = Dest(rd), op[1] = 0, op[2] = static_cast<u8>(Bits(w, 6, 2)), mask = 5; break;
    case Rv32Shape::CAdd:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rd), op[2] = static_cast<u8>(Bits(w, 6, 2)), mask = 7;
        break;
    case Rv32Shape::CSwsp:
    case Rv32Shape::CFSwsp:
        op[1] = 2, op[2] = static_cast<u8>(Bits(w, 6, 2)), slot->imm = (Bits(w, 12, 9) << 2) | (Bits(w, 8, 7) << 6);
        mask = shape == Rv32Shape::CSwsp ? 4 : 0;
        break;
    case Rv32Shape::CFSdsp:
        op[1] = 2, op[2] = static_cast<u8>(Bits(w, 6, 2)), slot->imm = (Bits(w, 12, 10) << 3) | (Bits(w, 9, 7) << 6);
        break;
    }
    // Last rejection point for shapes that did not check earlier; it must precede the handler
    // store.
    if (sim->UsesUpperRegister(slot, mask)) return 0;
    slot->handler = handler;
    // Format text is interned only while tracing; otherwise the id is 0.
    slot->formatId = sim->traceText ? sim->InternFormat(format) : 0;
    return 1;
}

}  // namespace rv32
