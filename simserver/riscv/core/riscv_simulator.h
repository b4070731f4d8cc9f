#pragma once
/// The RISC-V cores: RISCVSimulator (what RV32 and RV64 share: the machine timer,
/// the ISA property table, the floating-point status) and RVSimulatorOf<X>, the core
/// of register width X: RV32Simulator (u32) and RV64Simulator (u64). Both widths are
/// one class template, so slots, runs, CSRs, traps and the timer exist once.
///
/// The Simulator part comes first in every object, the CPU-state part second;
/// handlers receive a Simulator* and static_cast it. Code runs from decoded slots
/// (decoded_slot.h): a fresh slot holds `decodeEntry`, the decode-on-first-execution
/// handler, which runs the core's `decoder` (the RV32 or RV64 decoder, set by SIM_Create's factory).
///
/// Code regions have 32-bit bounds (code_slots.h): on RV64 a PC at or above 4 GiB
/// is no code address and halts as an illegal fetch, never wraps to a lower one.
///
/// Operand bytes of a RISC-V slot: op[0] destination (32 stands for x0: writes go
/// to a sink behind x31), op[1] and op[2] sources, op[3] the third source of the
/// fused multiply-add forms; `imm` the immediate or the absolute target of a direct
/// branch; `link.slot` the target's slot (of a computed jump: the slot it went to
/// last), or `link.w[0]` an extra operand (CSR number, rounding-mode field, aq/rl bits).

#include <cfenv>
#include <type_traits>
#include <vector>

#include "decoded_slot.h"
#include "riscv_property_ids.h"
#include "simulator.h"

/// The fields RV32 and RV64 CPU states share, first in both.
struct RISCVCPU {
    u64 f[32] = {};      ///< f0-f31; single-precision values NaN-boxed in the high half
    u32 fflags = 0;      ///< sticky accrued flags NX 1, UF 2, OF 4, DZ 8, NV 16
    u8 frm = 0;          ///< dynamic rounding mode (0 rne, 1 rtz, 2 rdn, 3 rup, 4 rmm)
    u8 hostRounding = 15;  ///< rounding mode last set on the host; 15 unknown
    u32 mstatus = 0;     ///< MIE 3, MPIE 7, MPP 12-11, FS 14-13, MPRV 17, TW 21
    u8 privilege = 3;    ///< 3 machine, 0 user
    u8 mieOthers = 0;    ///< mie's MSIE (bit 3) and MEIE (bit 11) as bits 0 and 1: kept, no source raises them
    u8 fpLive = 0;       ///< set while a run or step holds the floating-point environment

    /// (sticky flags | host exception flags while live) & 0x1F.
    u32 ReadFFlags() const;
    /// Sticky flags := value & 0x1F; host flags whose bits are clear are cleared.
    void WriteFFlags(u32 value);
    /// Sets the host rounding mode for rm (7: the dynamic mode in frm) unless it holds it.
    void SetRoundingMode(u32 rm);
};

/// The registers of XLEN X (u32 or u64) behind RISCVCPU.
template <class X>
struct RVCPUOf : RISCVCPU {
    X x[33] = {};  ///< x0-x31 and the x0 write sink (32); x[0] doubles as the reset flag
    X pc = 0;
    X mtvec = 0;
    X mepc = 0;
    X mcause = 0;    ///< the interrupt flag in the top bit, the cause code below
    X mscratch = 0;
    X mtval = 0;
    u64 GetPC() const { return pc; }
    /// True until Reset, which Run and Step make first (core_run.h): x0, which every read
    /// takes as zero, holds 1 from construction until then.
    bool ResetPending() const { return x[0] != 0; }
};
using RV32CPU = RVCPUOf<u32>;
using RV64CPU = RVCPUOf<u64>;

/// Register ids of the RISC-V register operations.
enum RiscvRegisterId : u32 {
    RVREG_PC = 0,
    RVREG_SP = 1,
    RVREG_RESET = 2,
    RVREG_X0 = 11,
    RVREG_PC_ALIAS = 43,
    RVREG_F0 = 44,
    RVREG_D0 = 76,
    RVREG_FCSR = 108,
    RVREG_MISA = 124,
    RVREG_MSCRATCH = 125,
    RVREG_MTVAL = 126,
};

class RISCVSimulator : public Simulator {
public:
    int SetArchProperty(const char* name, bool on) override;
    const PropertyInfo* GetArchProperty(u32 index) override;
    bool AccessSystemSpace(u64 address, u32 size, bool write, u64* value) override;

    /// True when the property set satisfies decode-row extension id `id` (0-110).
    static bool HasExtension(const PropertySet& set, u32 id);
    bool Has(RiscvProperty p) const { return properties.Has(p); }
    /// True on an E core when an operand byte selected by `mask` names x16-x31.
    bool UsesUpperRegister(const DecodedSlot* slot, u32 mask) const;

    u64 mtimecmp = ~u64{0};  ///< machine timer compare value; all ones: never
    u8 timerEnabled = 0;     ///< mie.MTIE
    /// Set for the length of a single step: an interrupt that becomes due after the stepped
    /// instruction is taken by the next step or run, which then begins with the entry (the
    /// countdown left at 0), as a debugger's step ends at the boundary before the entry.
    u8 entryWaitsForNextStep = 0;

    /// The timer's interrupt may have become takeable (mtimecmp written, MTIE or MIE set, an
    /// mret): the check runs at the next instruction boundary, right after the instruction
    /// running now, or, for a write of the debugger's, first in the next run or step.
    void ScheduleInterruptCheck();

protected:
    /// Whether a pending machine interrupt is taken: mstatus.MIE in machine mode; a lower
    /// mode takes it whatever MIE holds.
    virtual bool MachineInterruptsEnabled() const = 0;
};

/// One entry of the CSR id table: debugger register id and CSR number.
struct RiscvCsrId {
    u16 id;
    u16 csr;
};
/// RV32 table: 18 pairs and the {0, 0} end pair.
extern const RiscvCsrId RISCVCsrIdTable[19];
/// RV64 table: the RV32 pairs without cycleh, timeh and instreth.
extern const RiscvCsrId RISCV64CsrIdTable[16];

template <class X>
class RVSimulatorOf : public RISCVSimulator, public RVCPUOf<X> {
public:
    using XReg = X;
    using SReg = std::make_signed_t<X>;
    static constexpr u32 kXlen = sizeof(X) * 8;
    using RVCPUOf<X>::x;
    using RVCPUOf<X>::pc;
    using RVCPUOf<X>::mtvec;
    using RVCPUOf<X>::mepc;
    using RVCPUOf<X>::f;
    using RVCPUOf<X>::fflags;
    using RVCPUOf<X>::frm;
    using RVCPUOf<X>::hostRounding;
    using RVCPUOf<X>::mstatus;
    using RVCPUOf<X>::privilege;
    using RVCPUOf<X>::mcause;
    using RVCPUOf<X>::mscratch;
    using RVCPUOf<X>::mtval;
    using RVCPUOf<X>::mieOthers;
    using RVCPUOf<X>::fpLive;
    using RVCPUOf<X>::ReadFFlags;
    using RVCPUOf<X>::WriteFFlags;
    using RVCPUOf<X>::SetRoundingMode;

    RVSimulatorOf();
    ~RVSimulatorOf() override;

    // ---- Simulator operations --------------------------------------------------
    void Step() override;
    void Run() override;
    const SimVersionInfo* GetVersionInfo() override;
    const RegisterDescription* GetRegisterTable(u32* count) override;
    /// 0x40 RV32, 0x80 RV64; 0x200 with F and 0x400 with D (the debugger's floating-point
    /// registers).
    u32 GetArchFlags() override {
        return (kXlen == 32 ? 0x40u : 0x80u) | (Has(RVPROP_F) ? 0x200u : 0u) | (Has(RVPROP_D) ? 0x400u : 0u);
    }
    u64 GetTargetInfo(u32 kind) override;
    u64 ReadRegister(u32 id) override;
    void WriteRegister(u32 id, u64 value) override;
    void SetBreakpointFlag(u64 address, bool on) override;
    const RegisterDescription* GetRegisterInfo(u32 id) override;
    u64 GetPC() override { return pc; }

    void Reset();

    // ---- CSRs and traps --------------------------------------------------------
    /// Reads a CSR; quiet (debugger) accesses never halt, others halt with reason 11
    /// on a privilege violation or an unknown CSR.
    u64 ReadCSR(u32 csr, bool quiet);
    /// The halt of an instruction that reaches a CSR it may not: RISC-V's illegal
    /// instruction, naming the CSR ("access to CSR 301").
    [[noreturn]] void HaltIllegalCsr(u32 csr);
    void WriteCSR(u32 csr, u64 value, bool quiet);
    /// misa as the configuration makes it: MXL for the XLEN, a bit per base and
    /// single-letter extension, and U. Fixed: a write changes nothing.
    X MisaValue() const;
    /// mstatus as read: FS dirty when the floating-point state changed since FS was
    /// set to initial or clean, SD (the top bit) when FS is dirty.
    X MstatusValue();
    /// Takes the floating-point state that an initial or clean FS stands for.
    void NoteFpStateSeen();
    bool AccessCSR(u32 csr, bool write, u64* value) override {
        if (write)
            WriteCSR(csr, *value, true);
        else
            *value = static_cast<X>(ReadCSR(csr, true));
        return true;
    }
    /// Trap entry: mstatus stacking, mcause (bit 7 of `cause` is the interrupt flag),
    /// mepc := epc, mtval := 0, machine mode, PC := mtvec's base (plus four times the
    /// cause for an interrupt in vectored mode).
    void EnterTrap(u8 cause, X epc);
    /// mret; halts with reason 11 outside machine mode. Returns the slot of mepc.
    DecodedSlot* ReturnFromTrap();

    // ---- Timer -----------------------------------------------------------------
    void CheckTimerInterrupt(DecodedSlot** nextSlot);
    /// Takes the interrupt due before the instruction at the PC (a countdown at 0: a step
    /// left it for what follows, or the debugger enabled it between runs); true when taken.
    bool TakeDueInterrupt();
    /// The body of wfi: true when it completes (the timer's interrupt is pending and
    /// enabled in mie); false while it waits, which it does again.
    bool WaitForInterrupt();
    void Sleep();

    // ---- Slots and runs (riscv_run.cpp; the chained run of run_loops.h) ----------
    /// The slot of a code address; an address in no code region (on RV64 also any
    /// address at or above 4 GiB) halts with an illegal fetch.
    DecodedSlot* GetSlot(u64 address);
    /// The slot a jump from `from` goes to: an address outside every code region halts
    /// there, counted up to the jumping instruction, with the PC at the target.
    DecodedSlot* JumpSlot(DecodedSlot* from, u64 target) {
        if (target <= 0xFFFFFFFFu)
            if (DecodedSlot* slot = code.Get(static_cast<u32>(target))) [[likely]] return slot;
        HaltOutsideCode(from, target);
    }
    /// The slot of a jump target where its block exists already, else null (a computed
    /// jump to another target than last time; JumpSlot then).
    DecodedSlot* FindJumpSlot(u64 target) const {
        return target <= 0xFFFFFFFFu ? code.Peek(static_cast<u32>(target)) : nullptr;
    }
    [[noreturn]] void HaltOutsideCode(DecodedSlot* from, u64 target);
    /// The traced path (traced_run.h) moves the PC on before the trace hook: handlers
    /// keep no PC, so it is materialised from the next slot as soon as that is known.
    static constexpr bool kTraceHookSeesNextPc = true;
    /// A guard stands for the slot of its address: that slot (following guards, which
    /// may halt past the region's end); any other slot itself.
    DecodedSlot* ThroughGuards(DecodedSlot* slot);
    void MaterialisePc(const DecodedSlot* slot) override { pc = static_cast<X>(slot->address); }
    void CountdownExpired(DecodedSlot** next) override { CheckTimerInterrupt(next); }
    /// The decoder of a core built without one: halts "Illegal instruction".
    static DecodedSlot* DecodeUnavailable(Simulator* sim, DecodedSlot* slot);
    /// Handler of the guard slots behind each code line: on into the linked slot.
    static DecodedSlot* GuardSlotHandler(Simulator* sim, DecodedSlot* slot);
    /// Handler of the guard slots behind a block's last line until they link the next block.
    static DecodedSlot* GuardIntoNextBlock(Simulator* sim, DecodedSlot* slot);
    /// Loads the core's floating-point environment onto the calling thread / takes it back.
    void LoadFpEnvironment();
    void SaveFpEnvironment();

    // ---- Disassembly -----------------------------------------------------------
    const char* Disassemble(const DecodedSlot* slot);

    X reservation = 1;  ///< LR/SC reservation address with bits 2-0 clear; 1: none
    u64 fpSeen[32] = {};  ///< f0-f31 when FS was last set to initial or clean
    u32 fcsrSeen = 0;     ///< fcsr then
    DecodedSlot selfBranchSlot;
    /// The address of the wfi waiting now; an interrupt that ends the wait returns after it.
    /// 1 (no instruction address): none waits.
    X waitingAt = 1;

protected:
    bool MachineInterruptsEnabled() const override { return (mstatus & 8) != 0 || privilege < 3; }

private:
    std::fenv_t callerEnvironment{};  ///< the executing thread's own environment during a run or step
};

using RV32Simulator = RVSimulatorOf<u32>;
using RV64Simulator = RVSimulatorOf<u64>;
extern template class RVSimulatorOf<u32>;
extern template class RVSimulatorOf<u64>;

/// The RV32 register table (ids 11..123 and the end record), for names by id.
const RegisterDescription* Rv32RegisterNames();

inline RV32Simulator* Rv32(Simulator* s) { return static_cast<RV32Simulator*>(s); }
inline RV64Simulator* Rv64(Simulator* s) { return static_cast<RV64Simulator*>(s); }

/// Handler of the self-branch slot: sleeps and runs the same slot again.
template <class X>
DecodedSlot* RISCVSelfBranchHandler(Simulator* sim, DecodedSlot* slot);
