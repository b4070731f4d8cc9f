// RV32 decode callbacks: operand extraction by shape (riscv_decode.h).

#include "riscv_decode.h"

#include "riscv_handlers.h"


namespace rv {

namespace {

// Both bounds are inclusive and the field must be narrower than 32 bits, since the mask shifts 1u
// by its width; the widest field taken here is the 12-bit one at 31-20.
constexpr u32 Bits(u32 w, u32 hi, u32 lo) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1); }
constexpr u32 Bit(u32 w, u32 b) { return (w >> b) & 1; }
// Moves the field's sign bit up to bit 31 and shifts back arithmetically: the 12-bit 0xFFF becomes
// 0xFFF00000, then 0xFFFFFFFF.
constexpr u32 SignExtend(u32 v, u32 bits) { return static_cast<u32>(static_cast<s32>(v << (32 - bits)) >> (32 - bits)); }
// For integer destinations only. Sources keep the plain number, so x0 is written at index 32 but
// read at index 0, and the zero there survives.
constexpr u8 Dest(u32 r) { return r == 0 ? 32 : static_cast<u8>(r); }
// Three-bit register fields reach only x8-x15 (or f8-f15), which an E core has too; shapes built
// from them alone can leave the mask at 0.
constexpr u8 Prime(u32 r3) { return static_cast<u8>(8 + r3); }

// The immediate is the word's top 12 bits, so one arithmetic shift both extracts and sign-extends
// it.
u32 ImmI(u32 w) { return static_cast<u32>(static_cast<s32>(w) >> 20); }
u32 ImmS(u32 w) { return SignExtend((Bits(w, 31, 25) << 5) | Bits(w, 11, 7), 12); }
// Bit 0 of the offset is not encoded and stays 0, giving even offsets from -4096 to 4094. For
// 0xFE000EE3 the parts are 4096 + 2048 + 2016 + 28 = 8188, which as a 13-bit signed value is -4.
u32 ImmB(u32 w) {
    return SignExtend((Bit(w, 31) << 12) | (Bit(w, 7) << 11) | (Bits(w, 30, 25) << 5) | (Bits(w, 11, 8) << 1), 13);
}
u32 ImmJ(u32 w) {
    return SignExtend((Bit(w, 31) << 20) | (Bits(w, 19, 12) << 12) | (Bit(w, 20) << 11) | (Bits(w, 30, 21) << 1), 21);
}
u32 ImmCI(u32 w) { return SignExtend((Bit(w, 12) << 5) | Bits(w, 6, 2), 6); }
// The offset bits are scattered over the halfword; the result is even, from -2048 to 2046. 0xA001
// has none of them set: offset 0, a jump to itself.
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
// Compressed load and store offsets are unsigned and scaled: multiples of 4 up to 124 here,
// multiples of 8 up to 248 in ImmCLD.
u32 ImmCLW(u32 w) { return (Bits(w, 12, 10) << 3) | (Bit(w, 6) << 2) | (Bit(w, 5) << 6); }
u32 ImmCLD(u32 w) { return (Bits(w, 12, 10) << 3) | (Bits(w, 6, 5) << 6); }

// Links a direct branch or jump: the absolute target in imm, its slot in link (the
// self-branch slot for an offset of 0). A target outside every region (on RV64 also
// one at or above 4 GiB) halts here, so imm always holds the whole target.
template <class C>
void LinkTarget(C* sim, DecodedSlot* slot, u32 offset) {
    // The sum has the core's register width: on RV32 it wraps modulo 2^32, on RV64 it goes to
    // GetSlot whole, before imm cuts it to 32 bits.
    const typename C::XReg target = sim->pc + Sx<typename C::XReg>(offset);
    // An offset of 0 never asks for a region's slot. The address stored here is also what
    // DecodeInto compares with to pick the toSelf handler.
    slot->link.slot = offset == 0 ? &sim->selfBranchSlot : sim->GetSlot(target);
    slot->imm = static_cast<u32>(target);
}

// Is the debug-halt (generic semihosting) return at this PC?
template <class C>
bool IsSemihostReturn(const C* sim) {
    // Asked while decoding, so the answer is fixed in the slot until it is decoded again.
    return sim->debugHaltEnabled && sim->pc == sim->debugHaltAddress;
}

}  // namespace

// Fills the slot for instruction word w and returns 1, or returns 0 for a reserved encoding or a
// register an E core lacks. sim->pc must be the slot's address, as targets, auipc values and the
// semihosting tests are computed from it. Operand bytes, imm and link may already be overwritten
// when it returns 0 or halts; handler, length and format are stored only at the end, after the
// last check.
template <class C>
int DecodeInto(C* sim, DecodedSlot* slot, u32 w, RvShape shape, const SlotHandler* copies, SlotHandler toSelf,
               u32 text) {
    // The form's copies in turn, so that its places run different copies.
    SlotHandler handler = copies[sim->TakeCopyTurn(copies) % kHandlerCopies];
    using X = typename C::XReg;
    constexpr bool kRv64 = C::kXlen == 64;
    const char* format = kRv64 ? RV64FormatTexts[text] : RV32FormatTexts[text];
    // Bit n stands for op[n]: a store's 6 checks op[1] and op[2]. Floating-point register numbers
    // are left out, as f16-f31 are not covered by the E restriction.
    u32 mask = 0;  // integer operand bytes that must name x0-x15 on an E core
    u8* op = slot->op;
    const u32 rd = Bits(w, 11, 7), rs1 = Bits(w, 19, 15), rs2 = Bits(w, 24, 20);
    switch (shape) {
    case RvShape::R:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 7;
        break;
    case RvShape::I:
    case RvShape::Addi:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 3;
        // Only the text differs from shape I; the handler stays. 0x00000013 has all fields 0 and
        // prints as nop.
        if (shape == RvShape::Addi) {
            if (slot->imm != 0)
                format = rs1 == 0 ? "li %0r, %I" : "addi %0r, %1r, %I";
            else
                format = rd == 0 ? "nop" : "mv %0r, %1r";
        }
        break;
    case RvShape::Shift:
        if (Bit(w, 25) && !kRv64) return 0;  // shamt[5] is reserved on RV32
        // Bit 25 is the sixth bit of the amount: a shift by 40 has 8 in the rs2 field and bit 25
        // set, 8 | 32.
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = rs2 | Bit(w, 25) << 5, mask = 3;
        break;
    case RvShape::Lui:
    case RvShape::Auipc: {
        // The value is made here: whole in link.value, its low 32 bits in imm for the text.
        const X value = (shape == RvShape::Auipc ? sim->pc : X{0}) + Sx<X>(w & 0xFFFFF000u);
        op[0] = Dest(rd), slot->imm = static_cast<u32>(value), slot->link.value = value, mask = 1;
        break;
    }
    case RvShape::Store:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), slot->imm = ImmS(w), mask = 6;
        break;
    case RvShape::Branch:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 6;
        // Checked ahead of the common test below, because LinkTarget can halt on a bad target, and
        // an encoding the core does not have must be refused first. Jal does the same.
        if (sim->UsesUpperRegister(slot, mask)) return 0;
        LinkTarget(sim, slot, ImmB(w));
        break;
    case RvShape::Jal:
        op[0] = Dest(rd), mask = 1;
        if (sim->UsesUpperRegister(slot, mask)) return 0;
        LinkTarget(sim, slot, ImmJ(w));
        if (rd == 0) format = "j %A";
        break;
    case RvShape::Jalr:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 3;
        // The target depends on a register, so no slot is known yet.
        slot->link.slot = NoJumpTarget();
        if (rd == 0 && rs1 == 1 && slot->imm == 0) {
            format = "ret";
            if (IsSemihostReturn(sim)) handler = ExecSemihostReturn<C, 4>, format = "ret [semihost]";
        }
        break;
    case RvShape::Csr:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), slot->link.w[0] = Bits(w, 31, 20), mask = 3;
        break;
    case RvShape::CsrImm:
        // The rs1 field is a five-bit number here, not a register, so it stays out of the mask: 20
        // is a legal value on an E core.
        op[0] = Dest(rd), slot->imm = rs1, slot->link.w[0] = Bits(w, 31, 20), mask = 1;
        break;
    case RvShape::System: break;
    case RvShape::Ebreak: {
        // The semihosting sequence: slli x0, x0, 0x1f / ebreak / srai x0, x0, 7. In
        // compressed code it may stand at any halfword: its words are read as the
        // instruction fetch reads them, two halfwords each.
        auto word = [sim](u64 a) {
            return u32{sim->fetch16(sim->memoryMap, a)} | u32{sim->fetch16(sim->memoryMap, a + 2)} << 16;
        };
        // C.EBREAK is a breakpoint as EBREAK is, but never the sequence's.
        bool sequence = false;
        try {
            // The length test comes first, so a compressed breakpoint never reads its neighbours.
            sequence = (w & 3) == 3 && word(sim->pc - 4) == 0x01F01013u && word(sim->pc + 4) == 0x40705013u;
        } catch (const HaltSignal&) {
            sequence = false;  // a neighbour outside executable memory: a plain breakpoint
        }
        // A plain breakpoint halts during the decode, ahead of the line that stores a handler.
        if (!sequence) sim->Halt(HALT_BREAKPOINT, sim->pc, 0);
        handler = ExecSemihostCall<C>;
        break;
    }
    case RvShape::Amo:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), mask = 7;
        // Bit 1 is aq (instruction bit 26), bit 0 is rl (bit 25).
        slot->link.w[0] = w >> 25 & 3;
        break;
    case RvShape::LoadReserved:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rs1), mask = 3;
        slot->link.w[0] = w >> 25 & 3;
        break;
    case RvShape::FR:
    case RvShape::FRRound:
    case RvShape::FR4:
    case RvShape::FUnary:
    case RvShape::FToX:
    case RvShape::FCompare:
    case RvShape::XToF: {
        const u32 rm = Bits(w, 14, 12);
        // In these two shapes bits 14-12 select the operation, so 5 and 6 must not be refused as
        // rounding modes. Elsewhere 7, the dynamic mode, passes and is kept as 7.
        if (shape != RvShape::FR && shape != RvShape::FCompare) {
            if (rm == 5 || rm == 6) return 0;  // reserved rounding modes
            slot->link.w[0] = rm;
        }
        // f0 is an ordinary register, so the destination is not sent through Dest; the shapes that
        // write an integer register redo op[0] below.
        op[0] = static_cast<u8>(rd), op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2);
        // Extracted for the whole group, but a register number only in the FR4 shape.
        op[3] = static_cast<u8>(Bits(w, 31, 27));
        if (shape == RvShape::FToX || shape == RvShape::FCompare) op[0] = Dest(rd), mask = 1;
        if (shape == RvShape::XToF) mask = 2;
        if (shape == RvShape::FR && rs1 == rs2 && format[0] == 'f' && format[1] == 's' && format[2] == 'g') {
            // fsgnj / fsgnjn / fsgnjx with one source read as the move forms
            static const char* const kMoves[2][3] = {{"fmv.s %0f, %1f", "fneg.s %0f, %1f", "fabs.s %0f, %1f"},
                                                     {"fmv.d %0f, %1f", "fneg.d %0f, %1f", "fabs.d %0f, %1f"}};
            // Keeps the index inside the three entries. Kind 2 with bit 25 set gives fabs.d.
            const u32 kind = Bits(w, 13, 12) < 3 ? Bits(w, 13, 12) : 0;
            format = kMoves[Bit(w, 25)][kind];
        }
        break;
    }
    case RvShape::FLoad: op[0] = static_cast<u8>(rd), op[1] = static_cast<u8>(rs1), slot->imm = ImmI(w), mask = 2; break;
    case RvShape::FStore:
        op[1] = static_cast<u8>(rs1), op[2] = static_cast<u8>(rs2), slot->imm = ImmS(w), mask = 2;
        break;

    // ---- Compressed ----
    case RvShape::CNop: break;
    case RvShape::CAddi4spn: {
        // Unsigned, a multiple of 4 up to 1020, added to x2.
        const u32 imm = (Bits(w, 12, 11) << 4) | (Bits(w, 10, 7) << 6) | (Bit(w, 6) << 2) | (Bit(w, 5) << 3);
        if (imm == 0) return 0;  // reserved; the all-zero halfword is illegal
        op[0] = Prime(Bits(w, 4, 2)), op[1] = 2, slot->imm = imm;
        break;
    }
    case RvShape::CLoad: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLW(w); break;
    case RvShape::CFLoadW: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLW(w); break;
    case RvShape::CFLoadD:
    case RvShape::CLoadD: op[0] = Prime(Bits(w, 4, 2)), op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCLD(w); break;
    case RvShape::CStore:
    case RvShape::CFStoreW: op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)), slot->imm = ImmCLW(w); break;
    case RvShape::CFStoreD:
    case RvShape::CStoreD: op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)), slot->imm = ImmCLD(w); break;
    case RvShape::CAddi: op[0] = Dest(rd), op[1] = static_cast<u8>(rd), slot->imm = ImmCI(w), mask = 3; break;
    case RvShape::CJal:
        // The link register x1 is implied by the encoding; CJ names the sink instead, which
        // discards the return address.
        op[0] = 1;
        LinkTarget(sim, slot, ImmCJ(w));
        break;
    case RvShape::CLi: op[0] = Dest(rd), op[1] = 0, slot->imm = ImmCI(w), mask = 1; break;
    case RvShape::CAddi16sp: {
        // A multiple of 16 from -512 to 496. For 0x717D the parts are 512 + 16 + 64 + 384 + 32 =
        // 1008, which as a 10-bit signed value is -16.
        const u32 imm = SignExtend((Bit(w, 12) << 9) | (Bit(w, 6) << 4) | (Bit(w, 5) << 6) | (Bits(w, 4, 3) << 7) |
                                       (Bit(w, 2) << 5),
                                   10);
        if (imm == 0) return 0;  // reserved
        op[0] = 2, op[1] = 2, slot->imm = imm;
        break;
    }
    case RvShape::CLui:
        if (ImmCI(w) == 0) return 0;  // reserved
        // As for Lui, link.value carries the full-width result and imm its low 32 bits: an
        // immediate field of all ones gives an imm of 0xFFFFF000.
        op[0] = Dest(rd), slot->imm = ImmCI(w) << 12, slot->link.value = Sx<X>(slot->imm), mask = 1;
        break;
    case RvShape::CShiftRight:
        if (Bit(w, 12) && !kRv64) return 0;  // shamt[5] is reserved on RV32
        op[0] = op[1] = Prime(Bits(w, 9, 7)), slot->imm = Bits(w, 6, 2) | Bit(w, 12) << 5;
        break;
    case RvShape::CAndi: op[0] = op[1] = Prime(Bits(w, 9, 7)), slot->imm = ImmCI(w); break;
    case RvShape::CArith: op[0] = op[1] = Prime(Bits(w, 9, 7)), op[2] = Prime(Bits(w, 4, 2)); break;
    case RvShape::CJ:
        op[0] = 32;
        LinkTarget(sim, slot, ImmCJ(w));
        break;
    case RvShape::CBranch:
        // The second operand is x0, so the compare with zero takes the form of a two-register
        // branch.
        op[1] = Prime(Bits(w, 9, 7)), op[2] = 0;
        LinkTarget(sim, slot, ImmCB(w));
        break;
    case RvShape::CSlli:
        if (Bit(w, 12) && !kRv64) return 0;  // shamt[5] is reserved on RV32
        op[0] = Dest(rd), op[1] = static_cast<u8>(rd), slot->imm = Bits(w, 6, 2) | Bit(w, 12) << 5, mask = 3;
        break;
    case RvShape::CLwsp:
    case RvShape::CFLwsp:
        op[0] = shape == RvShape::CLwsp ? Dest(rd) : static_cast<u8>(rd), op[1] = 2;
        slot->imm = (Bit(w, 12) << 5) | (Bits(w, 6, 4) << 2) | (Bits(w, 3, 2) << 6);
        // Only an integer destination is checked; the base x2 exists on every core.
        mask = shape == RvShape::CLwsp ? 1 : 0;
        break;
    case RvShape::CFLdsp:
    case RvShape::CLdsp:
        op[0] = shape == RvShape::CLdsp ? Dest(rd) : static_cast<u8>(rd), op[1] = 2;
        slot->imm = (Bit(w, 12) << 5) | (Bits(w, 6, 5) << 3) | (Bits(w, 4, 2) << 6);
        mask = shape == RvShape::CLdsp ? 1 : 0;
        break;
    case RvShape::CJr:
    case RvShape::CJalr:
        // The rd field holds the jump's source register here. op[0] is the sink or x1, so op[1]
        // alone needs the check.
        op[0] = shape == RvShape::CJr ? 32 : 1, op[1] = static_cast<u8>(rd), slot->imm = 0, mask = 2;
        slot->link.slot = NoJumpTarget();
        if (shape == RvShape::CJr && rd == 1) {
            format = "ret";
            if (IsSemihostReturn(sim)) handler = ExecSemihostReturn<C, 2>, format = "ret [semihost]";
        }
        break;
    // Encoded as x0 plus the source, hence mask 5: op[0] and op[2].
    case RvShape::CMv: op[0] = Dest(rd), op[1] = 0, op[2] = static_cast<u8>(Bits(w, 6, 2)), mask = 5; break;
    case RvShape::CAdd:
        op[0] = Dest(rd), op[1] = static_cast<u8>(rd), op[2] = static_cast<u8>(Bits(w, 6, 2)), mask = 7;
        break;
    case RvShape::CSwsp:
    case RvShape::CFSwsp:
        op[1] = 2, op[2] = static_cast<u8>(Bits(w, 6, 2)), slot->imm = (Bits(w, 12, 9) << 2) | (Bits(w, 8, 7) << 6);
        mask = shape == RvShape::CSwsp ? 4 : 0;
        break;
    case RvShape::CFSdsp:
    case RvShape::CSdsp:
        op[1] = 2, op[2] = static_cast<u8>(Bits(w, 6, 2)), slot->imm = (Bits(w, 12, 10) << 3) | (Bits(w, 9, 7) << 6);
        mask = shape == RvShape::CSdsp ? 4 : 0;
        break;
    }
    // Last refusal before the handler is stored, so a refused slot keeps the handler it had.
    if (sim->UsesUpperRegister(slot, mask)) return 0;
    // toSelf may be null, for forms without such a handler; then the form's own copy stays.
    if (toSelf && slot->link.slot == &sim->selfBranchSlot) handler = toSelf;
    slot->handler = handler;
    // Counted in halfwords. The code lines are told only when the length differs from the one the
    // slot had.
    const u8 length = (w & 3) == 3 ? 2 : 1;  // the instruction counts in its segment by it
    if (slot->length != length) {
        slot->length = length;
        sim->code.LengthChanged(slot);
    }
    slot->fused = 0;
    // The id is 0 while text tracing is off, which spares the interning.
    slot->formatId = sim->traceText ? sim->InternFormat(format) : 0;
    return 1;
}

// The template's body is in this source file, so each core type that uses it has to be
// instantiated here.
template int DecodeInto<RV32Simulator>(RV32Simulator*, DecodedSlot*, u32, RvShape, const SlotHandler*, SlotHandler,
                                       u32);
template int DecodeInto<RV64Simulator>(RV64Simulator*, DecodedSlot*, u32, RvShape, const SlotHandler*, SlotHandler,
                                       u32);

}  // namespace rv
