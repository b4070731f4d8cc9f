/*
 * Builds an ARM core's fixed slots and serves a debugger's view of it: version, register
 * descriptions, register reads and writes, architecture properties and breakpoints. It also turns
 * code addresses into decoded slots, which are what the run loop executes. Register ids are shared
 * between the description table and the accessors, so their ranges must change together. Accessors
 * go to the live CPU state, choosing between R13/R14 and the banked copies by the current mode.
 * Lookups that find no slot end in a halt rather than a null result, and handlers call SyncAt
 * before they use or replace the PC.
 */
#include "arm32_simulator.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const SimVersionInfo kVersion = {{4, 4, 1, 0, 1, 4, 0, 0}, "Tolvan ARM32 simulator version 1.4.0"};

// Register description table, ids 11..136, plus the all-zero terminator.
struct RegisterTable {
    // Each entry points into `names`, so a copied table would still refer to the original's
    // strings. The longest names, such as Q15_HIGH, take 9 of the 10 bytes with their terminator.
    RegisterDescription entries[127];
    char names[126][10];
    RegisterTable() {
        static const char* const core[16] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7",
                                             "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};
        static const char* const tail[14] = {"APSR", "FPSCR", "CONTROL", "VPR", "SP_USR", "LR_USR", "SP_IRQ",
                                             "LR_IRQ", "SPSR_IRQ", "SP_SVC", "LR_SVC", "SPSR_SVC", "PRIMASK", "BASEPRI"};
        // Ids run in blocks: 11-26 core registers, 27-58 S0-S31, 59-90 D0-D31, 91-122 halves of
        // Q0-Q15, 123-136 the `tail` names. ReadRegister and WriteRegister decode the same ranges.
        for (u32 i = 0; i < 126; ++i) {
            const u32 id = 11 + i;
            u8 bits = 32;
            if (id <= 26) {
                std::strcpy(names[i], core[id - 11]);
            } else if (id <= 58) {
                std::snprintf(names[i], sizeof names[i], "S%u", id - 27);
            } else if (id <= 90) {
                std::snprintf(names[i], sizeof names[i], "D%u", id - 59);
                bits = 64;
            } else if (id <= 122) {
                // Id 94 is offset 3: 3 / 2 = 1 and the offset is odd, so it is Q1_HIGH, which
                // ReadRegister takes from d[3].
                std::snprintf(names[i], sizeof names[i], "Q%u_%s", (id - 91) / 2, ((id - 91) & 1) ? "HIGH" : "LOW");
                bits = 128;
            } else {
                std::strcpy(names[i], tail[id - 123]);
            }
            entries[i] = RegisterDescription{id, bits, 0, names[i]};
        }
        entries[126] = RegisterDescription{0, 0, 0, nullptr};
    }
};

// Built once, on the first call, and kept until the program ends, so pointers handed to callers
// stay valid.
const RegisterTable& Registers() {
    static const RegisterTable table;
    return table;
}

inline ARM32Simulator* Arm(Simulator* s) { return static_cast<ARM32Simulator*>(s); }

}  // namespace

// ---- Special-slot handlers ----------------------------------------------------

// The special slots always jump: each execution is a segment of one instruction.

DecodedSlot* SelfBranchHandler(Simulator* sim, DecodedSlot* slot) {
    sim->SyncAt(slot);  // the branch that entered the slot gave it its own address
    Arm(sim)->Sleep();
    return ContinueAfterJump(sim, slot, slot);
}

// SyncAt comes first because the halt reports GetPC(), which has to be the address of this slot by
// then.
DecodedSlot* ReturnFaultHandler(Simulator* sim, DecodedSlot* slot) {
    sim->SyncAt(slot);
    sim->Halt(HALT_USAGE_FAULT, sim->GetPC(), 0);
}

// `imm` is the slot's index, 0 to 7, set by the constructor. FinishesInstruction recognises a
// return by comparing the slot's handler with this function, so it must sit in the slot directly
// and not behind a wrapper.
DecodedSlot* ExceptionReturnHandler(Simulator* sim, DecodedSlot* slot) {
    sim->SyncAt(slot);
    return ContinueAfterJump(sim, slot, Arm(sim)->ExceptionReturnM(slot->imm));
}

// R15 reads ahead of the instruction: at 0x8000 an operand sees 0x8004 in Thumb state and 0x8008
// in ARM state. Only r[15] is written, as the real program counter is `pc`. The slot's `link`
// holds the wrapped handler and so can't serve as a slot link.
DecodedSlot* PcOperandWrapper(Simulator* sim, DecodedSlot* slot) {
    ARM32Simulator* a = Arm(sim);
    a->r[15] = slot->address + (a->thumb ? 4 : 8);
    return slot->link.handler(sim, slot);
}

// ---- Construction ---------------------------------------------------------------

ARM32Simulator::ARM32Simulator() {
    decoder = &DecodeUnavailable;  // the core's factory installs the ARM decoder
    code.guard = GuardSlotHandler;
    code.guardOut = GuardIntoNextBlock;
    const u16 returnId = InternFormat("ReturnFromException");
    const u16 selfId = InternFormat("b .");
    // Zeroing first leaves every field not set below, the link among them, in a known state.
    std::memset(static_cast<void*>(&SelfBranchSlot), 0, sizeof SelfBranchSlot);
    SelfBranchSlot.formatId = selfId;
    SelfBranchSlot.handler = SelfBranchHandler;
    SelfBranchSlot.kind = SLOT_SPECIAL;
    SelfBranchSlot.length = 1;
    SelfBranchSlot.lineCounts = kLineWalks;
    for (u32 i = 0; i < 8; ++i) {
        DecodedSlot& s = ExceptionReturnSlots[i];
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.imm = i;
        s.formatId = returnId;
        // A return address faults until an M-profile reset puts ExceptionReturnHandler here.
        s.handler = ReturnFaultHandler;
        s.kind = SLOT_SPECIAL;
        s.length = 1;
        s.lineCounts = kLineWalks;
        // The inverse of the lookup in GetSlot: slot 6 has address 0xFFFFFFF8, and (0xFFFFFFF8 >>
        // 2) & 7 is 6 again.
        s.address = 0xFFFFFFE0u + 4 * i;
    }
    // The host defines the value of FE_TONEAREST, so the member's default of 0 can't be relied on
    // to mean it.
    fpEnvRounding = FE_TONEAREST;
}

ARM32Simulator::~ARM32Simulator() = default;

DecodedSlot* ARM32Simulator::DecodeUnavailable(Simulator* sim, DecodedSlot*) {
    ARM32Simulator* a = Arm(sim);
    // A pending run-loop change is consumed and leaves by exception before anything is fetched, so
    // it is not reported as an illegal instruction.
    if (a->reselectRunLoop) {
        a->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    u32 word;
    if (a->thumb) {
        a->properties.Set(ARMPROP_THUMB_MODE);
        word = a->fetch16(a->memoryMap, a->pc);
        // A first halfword of 0xE800 or above starts a 32-bit Thumb instruction, with that
        // halfword on top: 0xF000 then 0xF800 gives 0xF000F800. 0xE7FE stays a 16-bit one.
        if ((word & 0xF800) >= 0xE800) word = (word << 16) | a->fetch16(a->memoryMap, a->pc + 2);
    } else {
        a->properties.Clear(ARMPROP_THUMB_MODE);
        word = a->fetch32(a->memoryMap, a->pc);
    }
    a->Halt(HALT_ILLEGAL_INSTRUCTION, a->pc, word);
}

// ---- Queries --------------------------------------------------------------------

const SimVersionInfo* ARM32Simulator::GetVersionInfo() { return &kVersion; }

// The count leaves out the terminator that follows the last entry.
const RegisterDescription* ARM32Simulator::GetRegisterTable(u32* count) {
    *count = 126;
    return Registers().entries;
}

// An id without a description gets the all-zero terminator, never null. That includes ids 0 to 2
// and 137 to 139, which the register accessors handle all the same.
const RegisterDescription* ARM32Simulator::GetRegisterInfo(u32 id) {
    if (id < 11 || id > 136) return &Registers().entries[126];
    return &Registers().entries[id - 11];
}

// Bit 0 is set for every core. An M-profile core with Thumb-2 and a floating-point unit, but no
// d32, NEON or MVE, gives 0x1 + 0x4 + 0x100 = 0x105.
u32 ARM32Simulator::GetArchFlags() {
    u32 f = 1;
    if (Has(ARMPROP_MCLASS)) f |= 0x4;
    if (Has(ARMPROP_RCLASS)) f |= 0x8;
    if (Has(ARMPROP_ACLASS)) f |= 0x10;
    // Any floating-point unit: the VFPv3-D16 of the Cortex-R4F to R8 and the VFPv3 of the
    // Cortex-A8 and A9 as much as VFPv4 and the FPv4/FPv5 units of the M profile.
    if (Has(ARMPROP_FPREGS)) f |= 0x100;
    // Armv6-M and Armv8-M baseline: no BASEPRI (nor FAULTMASK).
    if (Has(ARMPROP_MCLASS) && !Has(ARMPROP_THUMB2)) f |= 0x4000;
    // How many registers the floating-point unit has: D16-D31 with d32, Q0-Q15
    // with Advanced SIMD, Q0-Q7 (over D0-D15) with the M-profile vector extension.
    if (Has(ARMPROP_D32)) f |= 0x800;
    if (Has(ARMPROP_NEON)) f |= 0x1000;
    if (Has(ARMPROP_MVE)) f |= 0x2000;
    return f;
}

u64 ARM32Simulator::GetTargetInfo(u32 kind) {
    switch (kind) {
    case 0: return bigEndian;
    case 1: return Has(ARMPROP_STRICT_ALIGN);
    case 2: return Has(ARMPROP_BIG_ENDIAN_INSTRUCTIONS);
    case 3: case 4: case 5: case 7: return 32;
    case 6: return 64;
    default: return 0;
    }
}

// ---- Registers ------------------------------------------------------------------

u32 ARM32Simulator::ComposeStatusRegister() const {
    // N and Z are not stored but derived from `nzValue`: bit 31 is N, and a value of zero is Z.
    u32 v = (nzValue & 0x80000000u) | (nzValue == 0 ? 0x40000000u : 0) | (u32{flagC} << 29) | (u32{flagV} << 28) |
            (u32{flagQ} << 27) | (u32{flagGE & 0xFu} << 16);
    if (IsMClass()) return v | (u32{thumb} << 24) | modeByte;
    // Bit 5 of `modeByte` is masked out so that `thumb` alone supplies the T bit: mode byte 0x13
    // in Thumb state reads as 0x33.
    return v | (u32{bigEndian} << 9) | (u32{banked.ar.abortMask & 1u} << 8) | (modeByte & 0xDF) | (u32{thumb} << 5);
}

u64 ARM32Simulator::ReadRegister(u32 id) {
    if (id == 0 || id == 26) return pc;
    if (id == 1) return r[13];
    if (id >= 11 && id <= 25) return r[id - 11];
    if (id >= 27 && id <= 58) {
        const u32 n = id - 27;
        // Two S registers share one D register, the even one in the low half: S3 is the upper 32
        // bits of d[1].
        return static_cast<u32>(d[n / 2] >> ((n & 1) * 32));
    }
    if (id >= 59 && id <= 90) return d[id - 59];
    if (id >= 91 && id <= 122) return d[id - 91];
    const bool ar = IsARClass();
    const bool m = IsMClass();
    // The current mode's SP and LR live in r[13] and r[14], and its banked copies may be out of
    // date. Each banked case therefore tests whether its bank is the one in use. Registers the
    // profile lacks read as 0.
    const int bank = GetBankIndex();
    switch (id) {
    case 123: return ComposeStatusRegister();
    case 124: return ReadFPSCRFromRegisterAccess();
    case 125: return m ? banked.m.control : 0;
    case 126: return Has(ARMPROP_MVE) ? banked.m.vpr : 0;
    case 127: return ar ? (bank == 0 ? r[13] : banked.ar.bankedSp[0]) : 0;
    case 128: return ar ? (bank == 0 ? r[14] : banked.ar.bankedLr[0]) : 0;
    case 129: return ar ? (bank == 2 ? r[13] : banked.ar.bankedSp[2]) : 0;
    case 130: return ar ? (bank == 2 ? r[14] : banked.ar.bankedLr[2]) : 0;
    case 131: return ar ? banked.ar.spsr[1] : 0;
    case 132: return ar ? (bank == 3 ? r[13] : banked.ar.bankedSp[3]) : 0;
    case 133: return ar ? (bank == 3 ? r[14] : banked.ar.bankedLr[3]) : 0;
    case 134: return ar ? banked.ar.spsr[2] : 0;
    case 135: return m ? (banked.m.primask ? 1 : 0) : 0;
    case 136: return m ? banked.m.basepri : 0;
    case 137: return FpexcValue();
    case 138:
    case 139: {
        // MSP and PSP: the one in use is R13, the other is kept banked.
        const u32 which = id - 138;
        if (!m) return 0;
        // The process stack is in use only in Thread mode (`modeByte` 0) with CONTROL bit 1 set.
        // Id 139 then reads r[13] and id 138 reads banked.m.sp[0].
        const u32 active = modeByte == 0 && (banked.m.control & 2) ? 1 : 0;
        return which == active ? r[13] : banked.m.sp[which];
    }
    default: return 0;
    }
}

void ARM32Simulator::WriteRegister(u32 id, u64 value64) {
    const u32 value = static_cast<u32>(value64);
    if (id == 0 || id == 26) {
        // Bit 0 can switch Thumb state on but never off: 0x8001 sets it and puts 0x8000 in the PC,
        // while a later 0x8000 leaves it on. Writing the status register, id 123, can clear it.
        thumb = static_cast<u8>(thumb | (value & 1));
        pc = value & ~1u;
        return;
    }
    if (id == 1) {
        r[13] = value;
        return;
    }
    if (id == 2) {
        // Writing id 2 is a reset request whose value is ignored. The start-up work is done first,
        // so a core that has never run can be reset too.
        EnsureStarted();
        Reset();
        return;
    }
    if (id >= 11 && id <= 25) {
        r[id - 11] = value;
        return;
    }
    if (id >= 27 && id <= 58) {
        const u32 n = id - 27;
        const u32 shift = (n & 1) * 32;
        // Only the addressed half changes; the other S register in the same D register keeps its
        // value.
        d[n / 2] = (d[n / 2] & ~(u64{0xFFFFFFFF} << shift)) | (u64{value} << shift);
        return;
    }
    if (id >= 59 && id <= 90) {
        d[id - 59] = value64;
        return;
    }
    if (id >= 91 && id <= 122) {
        d[id - 91] = value64;
        return;
    }
    const bool ar = IsARClass();
    const bool m = IsMClass();
    const int bank = GetBankIndex();
    switch (id) {
    case 123:
        // Builds a value from which ComposeStatusRegister derives the same flags: Z alone gives 0,
        // N alone gives 0xC0000000, and neither gives 0x40000000, which is positive and not zero.
        nzValue = (value ^ 0x40000000u) & 0xC0000000u;
        flagC = (value >> 29) & 1;
        flagV = (value >> 28) & 1;
        flagQ = (value >> 27) & 1;
        flagGE = (value >> 16) & 0xF;
        if (m) {
            // The exception number in `modeByte` is left alone on the M profile, although reads
            // report it.
            thumb = (value >> 24) & 1;
        } else {
            SwitchMode(value & 0x1F);
            // Only the mask bits 7 and 6 come from the value; the lower six stay as SwitchMode
            // left them.
            modeByte = static_cast<u8>((value & 0xC0) | (modeByte & 0x3F));
            thumb = (value >> 5) & 1;
            banked.ar.abortMask = (value >> 8) & 1;
        }
        return;
    case 124: WriteFPSCRFromRegisterAccess(value); return;
    case 126:
        if (Has(ARMPROP_MVE)) banked.m.vpr = static_cast<u16>(value);
        return;
    case 127: if (ar) (bank == 0 ? r[13] : banked.ar.bankedSp[0]) = value; return;
    case 128: if (ar) (bank == 0 ? r[14] : banked.ar.bankedLr[0]) = value; return;
    case 129: if (ar) (bank == 2 ? r[13] : banked.ar.bankedSp[2]) = value; return;
    case 130: if (ar) (bank == 2 ? r[14] : banked.ar.bankedLr[2]) = value; return;
    case 131: if (ar) banked.ar.spsr[1] = value; return;
    case 132: if (ar) (bank == 3 ? r[13] : banked.ar.bankedSp[3]) = value; return;
    case 133: if (ar) (bank == 3 ? r[14] : banked.ar.bankedLr[3]) = value; return;
    case 134: if (ar) banked.ar.spsr[2] = value; return;
    case 135: if (m) banked.m.primask = value & 1; return;
    case 136: if (m) banked.m.basepri = static_cast<u8>(value); return;
    case 137:
        // Decoded slots depend on FPEXC.EN, so they are dropped when it changes and kept when the
        // write leaves it as it was.
        if (WriteFpexc(value)) InvalidateDecodedCode();
        return;
    case 138:
    case 139:
        if (m) {
            const u32 which = id - 138;
            const u32 active = modeByte == 0 && (banked.m.control & 2) ? 1 : 0;
            (which == active ? r[13] : banked.m.sp[which]) = value;
        }
        return;
    default: return;
    }
}

// ---- Properties -----------------------------------------------------------------

int ARM32Simulator::SetArchProperty(const char* name, bool on) {
    if (const ArchPropertyRow* row = FindPropertyRow(ArchPropertyTable, kArmPropertyRows, name)) {
        // Switching on merges everything the row implies, but switching off clears just the row's
        // own property, so implied ones stay set. A row with a negative index can't be switched
        // off, yet still returns 0; 1 means the name is unknown.
        if (on)
            MergePropertySet(&properties, &row->implied);
        else if (row->index >= 0)
            properties.Clear(static_cast<u32>(row->index));
        return 0;
    }
    if (std::strcmp(name, "BE") == 0) {
        bigEndian = on;
        return 0;
    }
    return 1;
}

const PropertyInfo* ARM32Simulator::GetArchProperty(u32 index) {
    return DescribePropertyRow(ArchPropertyTable, kArmPropertyRows, index);
}

// ---- Decoded slots --------------------------------------------------------------

DecodedSlot* ARM32Simulator::GetSlot(u32 address) {
    // Code regions are tried first, so memory mapped at the top of the address space wins over the
    // return slots. A return address must have its two low bits clear: 0xFFFFFFF8 matches,
    // 0xFFFFFFF9 does not.
    if (DecodedSlot* slot = code.Get(address)) return slot;
    if ((address | 0x1C) == 0xFFFFFFFCu) return &ExceptionReturnSlots[(address >> 2) & 7];
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

void ARM32Simulator::HaltOutsideCode(DecodedSlot* from, u32 target) {
    // The order matters: SyncAt brings the PC to `from`, so the target has to be written after it.
    SyncAt(from);
    pc = target;
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, target, target);
}

// Behind a block's last line: the next block, which stays as long as this one (the guard
// links it and takes the plain handler), or the fetch halt past the region's end.
[[gnu::noipa]] DecodedSlot* ARM32Simulator::GuardIntoNextBlock(Simulator* sim, DecodedSlot* guard) {
    DecodedSlot* next = Arm(sim)->JumpSlot(guard, guard->address);
    // Only an ordinary code slot is linked. For anything else, such as an exception-return slot,
    // the guard keeps this handler and looks the address up again next time.
    if (next->kind == SLOT_CODE) {
        guard->link.slot = next;
        guard->handler = sim->code.guard;
    }
    return ContinueFromGuard(sim, guard, next);
}

// Follows the link without a null check, so a guard may get this handler only once its link is
// set.
DecodedSlot* ARM32Simulator::GuardSlotHandler(Simulator* sim, DecodedSlot* guard) {
    return ContinueFromGuard(sim, guard, guard->link.slot);
}

void ARM32Simulator::InvalidateDecodedCode() {
    // The base class drops the decoded code, which also satisfies any outstanding
    // instruction-cache request.
    Simulator::InvalidateDecodedCode();
    icacheInvalidateRequest = 0;
}

// The lookup creates a missing slot, so a breakpoint can be set on code that has not run yet. An
// address outside every region halts, as a fetch there would.
void ARM32Simulator::SetBreakpointFlag(u64 address, bool on) { SetStopFlag(GetSlot(static_cast<u32>(address)), on); }

