// The RISC-V cores: construction, reset, registers, target facts and the ISA
// properties. CSRs and traps are in riscv_csr.cpp, the machine timer in
// riscv_timer.cpp, slots and runs in riscv_run.cpp.

#include "riscv_simulator.h"

#include <cstdio>
#include <cstring>

namespace {

const SimVersionInfo kRv32Version = {{2, 2, 1, 0, 1, 2, 0, 0}, "Tolvan RISCV32 simulator version 1.2.0"};
const SimVersionInfo kRv64Version = {{1, 1, 1, 0, 1, 1, 0, 0}, "Tolvan RISCV64 simulator version 1.1.0"};

const char* const kAbiNames[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                   "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
// Indexed by register number, so the saved registers are split as the calling convention splits
// them: entry 9 is fs1, entry 18 is fs2.
const char* const kFpAbiNames[32] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                     "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                     "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                     "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
// Indexed by id minus 108, so the order is fixed by the ids. The three upper-half counters stand
// last, which lets the RV64 table leave them out simply by ending three records earlier.
const char* const kCsrNames[16] = {"fcsr",  "frm",  "fflags",  "mstatus",   "mie",    "mepc",  "mcause",  "mip",
                                   "mtvec", "cycle", "time",   "instret",   "mvendorid", "cycleh", "timeh", "instreth"};

// Register description table of ids 11..123 (RV64: 11..120, no cycleh/timeh/instreth)
// and the end record; each name text holds the register name, a zero and the ABI name.
struct RvRegisterTable {
    // 113 records and the end record. The name pointers lead into the names array of this same
    // object, so a copied table would still point into the one it was copied from.
    RegisterDescription entries[114];
    char names[113][16];
    u32 count;
    RvRegisterTable(u8 xlen, u32 records) : count(records) {
        for (u32 i = 0; i < records; ++i) {
            const u32 id = 11 + i;
            char* text = names[i];
            // Ids 11 to 43 (x0 to x31 and the PC) are as wide as the core; the d registers
            // override the 32 below.
            u8 bits = id <= 43 ? xlen : 32;
            const char* abi = nullptr;
            char abiBuf[8];
            if (id <= 42) {
                std::snprintf(text, 8, "x%u", id - 11);
                abi = kAbiNames[id - 11];
            } else if (id == 43) {
                std::strcpy(text, "PC");
            } else if (id <= 75) {
                std::snprintf(text, 8, "f%u", id - 44);
                abi = kFpAbiNames[id - 44];
            } else if (id <= 107) {
                std::snprintf(text, 8, "d%u", id - 76);
                // The + 1 drops the leading f: for id 86, "fa0" becomes "da0" beside "d10". The
                // buffer is declared outside this branch because abi is still read after it.
                std::snprintf(abiBuf, sizeof abiBuf, "d%s", kFpAbiNames[id - 76] + 1);
                abi = abiBuf;
                bits = 64;
            } else {
                std::strcpy(text, kCsrNames[id - 108]);
            }
            u8 alias = 0;
            if (abi) {
                // The alias starts behind the first name's terminating zero: "x10" gives offset 4,
                // where "a0" is stored. Offset 0 means there is no alias, which Disassemble tests
                // before using it.
                alias = static_cast<u8>(std::strlen(text) + 1);
                std::strcpy(text + alias, abi);
            }
            entries[i] = RegisterDescription{id, bits, alias, text};
        }
        entries[records] = RegisterDescription{0, 0, 0, nullptr};
    }
};

template <class X>
const RvRegisterTable& Registers() {
    // Built once per register width, on first use. The counts are the last id minus 10: 123 gives
    // 113, 120 gives 110.
    static const RvRegisterTable table(sizeof(X) * 8, sizeof(X) == 4 ? 113 : 110);
    return table;
}

}  // namespace

const RegisterDescription* Rv32RegisterNames() { return Registers<u32>().entries; }

const RiscvCsrId RISCVCsrIdTable[19] = {
    {110, 0x001}, {109, 0x002}, {108, 0x003}, {111, 0x300}, {112, 0x304}, {116, 0x305}, {125, 0x340},
    {113, 0x341}, {114, 0x342}, {126, 0x343}, {115, 0x344}, {117, 0xC00}, {118, 0xC01}, {119, 0xC02},
    {121, 0xC80}, {122, 0xC81}, {123, 0xC82}, {120, 0xF11}, {0, 0},
};
// The RV64 list has no 0xC80 to 0xC82, matching ReadCSR, which has no upper-half counters on that
// width. Walks over either list stop at id 0, so that record must stay last.
const RiscvCsrId RISCV64CsrIdTable[16] = {
    {110, 0x001}, {109, 0x002}, {108, 0x003}, {111, 0x300}, {112, 0x304}, {116, 0x305},
    {125, 0x340}, {113, 0x341}, {114, 0x342}, {126, 0x343}, {115, 0x344}, {117, 0xC00},
    {118, 0xC01}, {119, 0xC02}, {120, 0xF11}, {0, 0},
};

namespace {
template <class X>
const RiscvCsrId* CsrIds() {
    return sizeof(X) == 4 ? RISCVCsrIdTable : RISCV64CsrIdTable;
}
}  // namespace

// ---- Shared RISC-V operations -------------------------------------------------------

int RISCVSimulator::SetArchProperty(const char* name, bool on) {
    const ArchPropertyRow* row = FindPropertyRow(RISCVPropertyTable, kRiscvPropertyRows, name);
    if (!row) {
        if (std::strcmp(name, "BE") == 0) bigEndian = on;
        return 1;
    }
    // Switching on merges everything the row implies, while switching off clears only the named
    // property: what it brought in stays set. The result is 0 when the set was updated and 1 when
    // the request was not applied to it.
    if (on) {
        if (row->implied.Has(RVPROP_64BIT)) return 1;  // an RV64 property or profile
        MergePropertySet(&properties, &row->implied);
        if (row->index == RVPROP_ZICNTR) countInstructions = 1;
    } else {
        if (row->index == RVPROP_32BIT) return 1;
        properties.Clear(static_cast<u32>(row->index));
    }
    return 0;
}

const PropertyInfo* RISCVSimulator::GetArchProperty(u32 index) {
    return DescribePropertyRow(RISCVPropertyTable, kRiscvPropertyRows, index);
}

// An E core has only x0 to x15, so bit 4 of a register number marks a missing one. The mask picks
// the operands that are registers; with mask 5 and operands 10 and 17, the OR is 27, bit 4 is set
// and the answer is true.
bool RISCVSimulator::UsesUpperRegister(const DecodedSlot* slot, u32 mask) const {
    if (!properties.Has(RVPROP_E) || mask == 0) return false;
    u32 all = 0;
    for (u32 i = 0; i < 4; ++i)
        if (mask & (1u << i)) all |= slot->op[i];
    return (all & 16) != 0;
}

// ---- Construction and reset ------------------------------------------------------

template <class X>
RVSimulatorOf<X>::RVSimulatorOf() {
    decoder = &DecodeUnavailable;  // the core's factory installs the RV32 decoder
    // A guard whose next block is not yet known uses guardOut; GuardIntoNextBlock links the block
    // and switches the guard to this plain handler, which relies on the link being set.
    code.guard = GuardSlotHandler;
    code.guardOut = GuardIntoNextBlock;
    // Clearing has to come before the assignments below, and leaves the fields they do not set at
    // zero.
    std::memset(static_cast<void*>(&selfBranchSlot), 0, sizeof selfBranchSlot);
    selfBranchSlot.handler = RISCVSelfBranchHandler<X>;
    selfBranchSlot.formatId = InternFormat("j .");
    selfBranchSlot.kind = SLOT_SPECIAL;
    selfBranchSlot.length = 1;  // the branch that goes there leaves its address in it
    selfBranchSlot.lineCounts = kLineWalks;
    x[0] = 1;  // reset pending: Run, Step and register id 2 reset first
}

template <class X>
RVSimulatorOf<X>::~RVSimulatorOf() = default;

// Ends the pending reset by giving x0 its fixed value 0. Registers not assigned here, such as the
// other integer registers, the f registers and mtvec, are not cleared by this method.
template <class X>
void RVSimulatorOf<X>::Reset() {
    x[0] = 0;
    // 15 matches none of the rounding indexes 0 to 3, so the next SetRoundingMode sets the host's
    // mode instead of assuming it is already right.
    hostRounding = 15;
    privilege = 3;
    reservation = 1;
    frm = 0;
    mstatus = 0;
    countdown = ~u64{0};
    // With the compare value at its maximum, mip shows no timer interrupt pending after a reset,
    // however far the instruction counter has run.
    mtimecmp = ~u64{0};
    timerEnabled = 0;
    // No PC equals 1, since WriteRegister clears bit 0.
    waitingAt = 1;
    InvalidateDecodedCode();
    // These go through WriteRegister, so the values are cut to the register width. Without a
    // configured entry point the PC keeps its old value.
    if (initialSpSet) WriteRegister(RVREG_SP, initialSp);
    if (entryPointSet) WriteRegister(RVREG_PC, entryPoint);
}

// ---- Queries ----------------------------------------------------------------------------

template <class X>
const SimVersionInfo* RVSimulatorOf<X>::GetVersionInfo() { return sizeof(X) == 4 ? &kRv32Version : &kRv64Version; }

template <class X>
const RegisterDescription* RVSimulatorOf<X>::GetRegisterTable(u32* count) {
    *count = Registers<X>().count;
    return Registers<X>().entries;
}

template <class X>
const RegisterDescription* RVSimulatorOf<X>::GetRegisterInfo(u32 id) {
    // An unknown id yields the end record, with id 0 and a null name, never a null pointer. On
    // RV64, id 121 gives index 110, which is already that record.
    const RvRegisterTable& t = Registers<X>();
    return (id >= 11 && id - 11 < t.count) ? &t.entries[id - 11] : &t.entries[t.count];
}

template <class X>
u64 RVSimulatorOf<X>::GetTargetInfo(u32 kind) {
    switch (kind) {
    case 0: return bigEndian;
    case 1: return properties.Has(RVPROP_UNALIGNED_SCALAR_MEM) ? 0 : 1;
    case 3: return kXlen;
    case 4: return 32;
    case 5: return kXlen;
    case 6: return 64;
    case 7: return kXlen;
    default: return 0;
    }
}

template <class X>
u64 RVSimulatorOf<X>::ReadRegister(u32 id) {
    if (id >= 11 && id <= 42) return x[id - 11];
    // The f and d ids are two views of one 64-bit register: this one shows the low half, the next
    // the whole.
    if (id >= RVREG_F0 && id < RVREG_F0 + 32) return static_cast<u32>(f[id - RVREG_F0]);
    if (id >= RVREG_D0 && id < RVREG_D0 + 32) return f[id - RVREG_D0];
    if (id == RVREG_PC || id == RVREG_PC_ALIAS) return pc;
    if (id == RVREG_SP) return x[2];
    if (id == RVREG_MISA) return MisaValue();
    // A quiet read neither halts nor switches on counting, so looking at a register leaves the run
    // alone. The cast cuts counters on RV32: a count of 0x100000005 reads as 5 in cycle and 1 in
    // cycleh.
    for (const RiscvCsrId* e = CsrIds<X>(); e->id; ++e)
        if (e->id == id) return static_cast<X>(ReadCSR(e->csr, true));
    return 0;
}

template <class X>
void RVSimulatorOf<X>::WriteRegister(u32 id, u64 value) {
    // Starts at 12 because id 11 is x0: a write to it matches no branch and is dropped, keeping
    // the register zero.
    if (id >= 12 && id <= 42) {
        x[id - 11] = static_cast<X>(value);
    } else if (id >= RVREG_F0 && id < RVREG_F0 + 32) {
        // A single-precision value is NaN-boxed, its upper half all ones, as the architecture
        // requires in 64-bit registers: 0x3F800000 is stored as 0xFFFFFFFF3F800000.
        f[id - RVREG_F0] = 0xFFFFFFFF00000000ull | static_cast<u32>(value);
    } else if (id >= RVREG_D0 && id < RVREG_D0 + 32) {
        f[id - RVREG_D0] = value;
    } else if (id == RVREG_PC || id == RVREG_PC_ALIAS) {
        pc = static_cast<X>(value) & ~X{1};
        waitingAt = 1;  // a wfi left by the debugger waits no more
    } else if (id == RVREG_SP) {
        x[2] = static_cast<X>(value);
    } else if (id == RVREG_RESET) {
        // The written value is ignored; any write to this id resets at once.
        started = 1;
        Reset();
    } else {
        for (const RiscvCsrId* e = CsrIds<X>(); e->id; ++e)
            if (e->id == id) {
                // Quiet skips the privilege and read-only checks but keeps the side effects:
                // setting bit 7 of mie also switches on the countdown. Counters and mvendorid have
                // no case there, so writing them does nothing.
                WriteCSR(e->csr, value, true);
                return;
            }
    }
}

// An explicit instantiation covers only the members defined in this source file, so each file that
// defines some of them ends with the same two lines.
template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
