#pragma once
/// RISC-V decode callbacks of both widths. A row of a decode table names an operand
/// shape, the form's execution handler and its disassembly text;
/// RvDecode<Core, Shape, Handler, Text> is the row's decode callback. It takes the operand fields out of the instruction
/// word into the slot (destination x0 as 32, immediates extended and scaled, branch
/// targets absolute with their slot linked), refuses x16-x31 on an E core, interns
/// the text while texts are wanted and installs the handler. Results: 1 decoded,
/// 0 refused (the next candidate row is tried).

#include "decode_row.h"
#include "handler_copies.h"
#include "riscv_simulator.h"

/// A row of RV32DecodeTable / RV64DecodeTable.
template <class X>
using RvDecodeRow = DecodeRowOf<RVSimulatorOf<X>, DecodedSlot>;
using RV32DecodeRow = RvDecodeRow<u32>;
using RV64DecodeRow = RvDecodeRow<u64>;

/// Operand shapes of the RISC-V forms (32-bit first, then compressed). Shift amounts
/// have six bits on RV64; on RV32 the sixth is reserved.
enum class RvShape {
    R,          // rd, rs1, rs2
    I,          // rd, rs1, imm[11:0]
    Addi,       // as I, with the li / mv / nop texts
    Shift,      // rd, rs1, shamt[5:0]; shamt[5] set is reserved on RV32
    Lui,        // rd, imm = word[31:12] << 12
    Auipc,      // rd, imm = pc + (word[31:12] << 12)
    Store,      // rs1, rs2, S-type offset
    Branch,     // rs1, rs2, target
    Jal,        // rd, target
    Jalr,       // rd, rs1, imm; a return at the generic-semihosting address serves it
    Csr,        // rd, rs1, csr
    CsrImm,     // rd, uimm[4:0], csr
    System,     // no operands (ecall, mret, fences)
    Ebreak,     // the semihosting sequence, else (and always for C.EBREAK) a breakpoint halt at decode time
    Amo,        // rd, rs1, rs2, aq/rl
    LoadReserved,  // rd, rs1, aq/rl
    FR,         // fd, fs1, fs2 (no rounding)
    FRRound,    // fd, fs1, fs2, rm
    FR4,        // fd, fs1, fs2, fs3, rm
    FUnary,     // fd, fs1, rm
    FToX,       // rd (integer), fs1, rm
    FCompare,   // rd (integer), fs1, fs2
    XToF,       // fd, rs1 (integer), rm
    FLoad,      // fd, rs1, imm
    FStore,     // rs1, fs2, S-type offset
    // Compressed shapes
    CNop,
    CAddi4spn,  // rd' , sp, nzuimm (zero immediate reserved)
    CLoad,      // rd', rs1', word offset
    CFLoadW,    // fd', rs1', word offset
    CFLoadD,    // fd', rs1', doubleword offset
    CLoadD,     // rd', rs1', doubleword offset (c.ld)
    CStore,     // rs1', rs2', word offset
    CFStoreW,
    CFStoreD,
    CStoreD,    // rs1', rs2', doubleword offset (c.sd)
    CAddi,      // rd = rs1, nzimm
    CJal,       // x1, target
    CLi,        // rd, x0, imm
    CAddi16sp,  // sp, sp, nzimm * 16 (zero immediate reserved)
    CLui,       // rd, nzimm << 12 (zero immediate reserved)
    CShiftRight,  // rd' = rs1', shamt (shamt[5] reserved on RV32)
    CAndi,      // rd' = rs1', imm
    CArith,     // rd' = rs1', rs2'
    CJ,         // x0, target
    CBranch,    // rs1', x0, target
    CSlli,      // rd = rs1, shamt
    CLwsp,      // rd, sp, offset
    CFLwsp,
    CFLdsp,
    CLdsp,      // rd, sp, doubleword offset (c.ldsp)
    CJr,        // x0, rs1 (ret at the generic-semihosting address serves it)
    CMv,        // rd, x0, rs2
    CJalr,      // x1, rs1
    CAdd,       // rd = rs1, rs2
    CSwsp,      // sp, rs2, offset
    CFSwsp,
    CFSdsp,
    CSdsp,      // sp, rs2, doubleword offset (c.sdsp)
};

/// Texts of the decode tables, indexed by the text number of a row (generated).
extern const char* const RV32FormatTexts[];
extern const char* const RV64FormatTexts[];

/// Decode callback of a recognised form that is not simulated: -1.
template <class X>
int DecodeNotSimulated(RVSimulatorOf<X>*, DecodedSlot*, u32) {
    return -1;
}

namespace rv {

/// Copies of every handler (handler_copies.h).
constexpr u32 kHandlerCopies = 16;

/// The shape-independent part of every decode callback: installs one of the handler's
/// copies. `toSelf`: the handler of a branch or jump whose target is its own address
/// (linked to the self-branch slot).
template <class C>
int DecodeInto(C* sim, DecodedSlot* slot, u32 word, RvShape shape, const SlotHandler* copies, SlotHandler toSelf,
               u32 text);

/// A branch or jump to its own address: the self-branch slot it goes to stands for
/// every such branch, so it takes this one's address.
template <class C, SlotHandler H>
DecodedSlot* ExecToSelf(Simulator* sim, DecodedSlot* slot) {
    static_cast<C*>(sim)->selfBranchSlot.address = slot->address;
    return H(sim, slot);
}

constexpr bool LinksTarget(RvShape s) {
    return s == RvShape::Branch || s == RvShape::Jal || s == RvShape::CJ || s == RvShape::CJal || s == RvShape::CBranch;
}

}  // namespace rv

template <class C, RvShape S, SlotHandler H, u32 Text>
int RvDecode(C* sim, DecodedSlot* slot, u32 word) {
    constexpr SlotHandler kToSelf = rv::LinksTarget(S) ? &rv::ExecToSelf<C, H> : nullptr;
    return rv::DecodeInto(sim, slot, word, S, HandlerCopies<H, rv::kHandlerCopies>::table.data(), kToSelf, Text);
}
