// Branches, system instructions and M-profile exceptions on kelvo-sim's core, where
// Unicorn cannot be the reference: the self-loop and halts of the simulator, branch
// targets outside memory, the security-state branches, the special registers that gate
// exceptions, the frame of an exception entry, semihosting traps and supervisor calls.
// Encodings are the assembler's (arm-none-eabi-as).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_core_fixture.h"
#include "sim_facade.h"

using namespace armtest;

namespace {

constexpr u16 kNop = 0xBF00;

// Runs until the core halts (the run loop, not single steps).
void RunToHalt(Core& c) { SIM_Run(c.inst); }

int Serve(u32 operation, u64 parameter, u64* result, void*) {
    *result = operation * 0x100 + parameter;
    return 0;
}

TEST(ArmBranch, CallsLeaveTheReturnAddressOfTheirInstructionSet) {
    Core m;
    m.Thumb32(0x1000, 0xF000FFFE);  // bl 0x2000
    m.Thumb(0x2000, {0x4798});      // blx r3
    m.At(0x1000, true);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.a->pc, 0x2000u);
    EXPECT_EQ(m.a->r[14], 0x1005u);
    m.a->r[3] = 0x3001;
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.a->pc, 0x3000u);
    EXPECT_EQ(m.a->r[14], 0x2003u);
    EXPECT_EQ(m.a->thumb, 1);

    Core a("arm-cortex-a15");
    a.A32(0x1000, {0xEB0003FE});  // bl 0x2000
    a.A32(0x2000, {0xFA000000});  // blx 0x2008 (to Thumb)
    a.Thumb(0x2008, {0x4770});    // bx lr
    a.At(0x1000, false);
    ASSERT_FALSE(a.Step());
    EXPECT_EQ(a.a->pc, 0x2000u);
    EXPECT_EQ(a.a->r[14], 0x1004u);
    ASSERT_FALSE(a.Step());
    EXPECT_EQ(a.a->pc, 0x2008u);
    EXPECT_EQ(a.a->thumb, 1);
    EXPECT_EQ(a.a->r[14], 0x2004u);
    ASSERT_FALSE(a.Step());  // back to A32 at the return address
    EXPECT_EQ(a.a->pc, 0x2004u);
    EXPECT_EQ(a.a->thumb, 0);
}

TEST(ArmBranch, OnlyATakenBranchToNoMemoryHalts) {
    Core c;
    c.Thumb32(0x1014, 0xF02E87F4);  // beq.w 0x30000, outside every code region
    c.At(0x1014, true);
    SetNzcv(c.a, 0);
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x1018u);
    c.At(0x1014, true);
    SetNzcv(c.a, 4);
    ASSERT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, HALT_ILLEGAL_MEMORY);
    EXPECT_EQ(c.Halt().accessKind, ACCESS_FETCH);
    EXPECT_EQ(c.Halt().value, 0x30000u);
}

// B<c>.W (T3) from `at` to `target`.
std::vector<u16> BranchWide(u32 cond, u32 at, u32 target) {
    const u32 off = target - (at + 4);
    return {static_cast<u16>(0xF000 | ((off >> 31) << 10) | (cond << 6) | ((off >> 12) & 0x3F)),
            static_cast<u16>(0x8000 | (((off >> 18) & 1) << 13) | (((off >> 19) & 1) << 11) | ((off >> 1) & 0x7FF))};
}

// Branches to an address outside every code region, alone and behind an instruction they
// would pair with (a 16-bit CMP, a straight-line member): taken, each halts with the fetch
// fault at the target, the PC there and the instructions before it counted, in steps and
// in runs with and without counting; not taken, each goes on to the BKPT behind it.
TEST(ArmBranch, ABranchOutOfTheCodeHaltsWhenTakenAloneOrBehindAPartner) {
    struct Case {
        const char* name;
        const char* cpu;
        u32 start;
        std::vector<u16> thumb;  ///< from `start`, Thumb
        std::vector<u32> a32;    ///< from `start`, A32, where `thumb` is empty
        u32 before;              ///< instructions before the branch
        u32 target;
        u32 takenNzcv, notTakenNzcv;  ///< the flags, or r0 = 0 / 1 for CBZ (takenNzcv 0xFF)
    };
    std::vector<u16> compareThenWide = {0x2800};  // cmp r0, #0; beq.w 0x30000; bkpt
    const std::vector<u16> wide = BranchWide(0, 0x1016, 0x30000);
    compareThenWide.insert(compareThenWide.end(), wide.begin(), wide.end());
    compareThenWide.push_back(0xBE01);
    std::vector<u16> wideAlone = BranchWide(1, 0x1014, 0x30000);  // bne.w 0x30000; bkpt
    wideAlone.push_back(0xBE01);
    const Case cases[] = {
        {"bne.w", "arm-cortex-m4", 0x1014, wideAlone, {}, 0, 0x30000, 0, 4},
        {"cmp r0, #0; beq.w", "arm-cortex-m4", 0x1014, compareThenWide, {}, 1, 0x30000, 0xFE, 0xFF},
        {"adds r0, #0; beq", "arm-cortex-m4", 0xFFF6, {0x3000, 0xD004, 0xBE01}, {}, 1, 0x10004, 0xFE, 0xFF},
        {"movs r1, #1; cbz r0", "arm-cortex-m4", 0xFFF6, {0x2101, 0xB120, 0xBE01}, {}, 1, 0x10004, 0xFE, 0xFF},
        {"A32 cmp r0, #0; bne", "arm-cortex-a15", 0x1000, {}, {0xE3500000, 0x1A00BBFD, 0xE1200071}, 1, 0x30000, 0xFF,
         0xFE},
    };
    for (const Case& k : cases) {
        const bool thumb = !k.thumb.empty();
        const u32 length = thumb ? static_cast<u32>(2 * k.thumb.size()) : static_cast<u32>(4 * k.a32.size());
        const u32 bkpt = k.start + length - (thumb ? 2 : 4);
        for (const bool taken : {true, false}) {
            for (const int mode : {0, 1, 2}) {  // steps, a run, a run that counts
                SCOPED_TRACE(std::string(k.name) + (taken ? ", taken" : ", not taken") + ", mode " + std::to_string(mode));
                Core c(k.cpu);
                if (thumb)
                    c.Thumb(k.start, k.thumb);
                else
                    c.A32(k.start, k.a32);
                c.At(k.start, thumb);
                // Every case twice: the second time the slots are decoded (and paired).
                for (int round = 0; round < 2; ++round) {
                    SCOPED_TRACE(round);
                    c.At(k.start, thumb);
                    const u32 flags = taken ? k.takenNzcv : k.notTakenNzcv;
                    c.a->r[0] = flags == 0xFE ? 0 : 1;  // the compares and CBZ test r0
                    SetNzcv(c.a, flags >= 0xFE ? 0 : flags);
                    c.a->instructionCounter = 0;
                    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, mode != 1);
                    if (mode == 0) {
                        bool halted = false;
                        for (int i = 0; i < 10 && !halted; ++i) halted = c.Step();
                        ASSERT_TRUE(halted);
                    } else {
                        RunToHalt(c);
                    }
                    if (!taken) {
                        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
                        EXPECT_EQ(c.a->pc, bkpt);
                        continue;
                    }
                    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_MEMORY}) << c.HaltText();
                    EXPECT_EQ(c.Halt().accessKind, ACCESS_FETCH);
                    EXPECT_EQ(c.Halt().value, k.target);
                    EXPECT_EQ(c.Halt().pc, k.target);
                    EXPECT_EQ(c.a->pc, k.target);
                    if (mode != 1) EXPECT_EQ(c.a->instructionCounter, k.before);
                }
            }
        }
    }
}

TEST(ArmBranch, ABranchToItselfIdlesUntilTheLoopHalt) {
    Core c;
    c.Thumb(0x100, {0xE7FE});  // b .
    c.At(0x100, true);
    RunToHalt(c);
    EXPECT_EQ(c.Halt().code, HALT_LOOP);
    EXPECT_EQ(c.Halt().pc, 0x100u);
}

TEST(ArmBranch, CompareAndTableBranches) {
    Core c;
    c.Thumb(0x1008, {0xB100, 0xB900});  // cbz r0, 0x100c; cbnz r0, 0x100e
    c.Thumb32(0x100C, 0xE8DFF001);      // tbb [pc, r1]
    c.Thumb32(0x1020, 0xE8D2F011);      // tbh [r2, r1, lsl #1]
    c.a->r[0] = 1;
    c.At(0x1008, true);
    ASSERT_FALSE(c.Step());  // not taken
    EXPECT_EQ(c.a->pc, 0x100Au);
    ASSERT_FALSE(c.Step());  // taken
    EXPECT_EQ(c.a->pc, 0x100Eu);

    c.Thumb(0x1012, {0x0003});  // TBB table at 0x1010: entry 2 is 3
    c.a->r[1] = 2;
    c.At(0x100C, true);
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->pc, 0x1016u);

    c.Word(kDataBase, 0x00100000);  // TBH entry 1 = 0x10
    c.a->r[1] = 1;
    c.a->r[2] = kDataBase;
    c.At(0x1020, true);
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->pc, 0x1044u);
}

TEST(ArmBranch, SecureBranchesNeverSkipTheirTarget) {
    struct Case {
        u16 insn;
        u32 target;
        u8 nonSecure;
        u32 pc, lr;
    } cases[] = {
        {0x470C, 0x2001, 0, 0x2000, 0},     // bxns r1, bit 0 set: a branch within Secure
        {0x470C, 0x2000, 1, 0x2000, 0},     // bxns r1: to Non-secure
        {0x4794, 0x3001, 0, 0x3000, 0x1003},  // blxns r2, bit 0 set: a Secure call
        {0x4794, 0x3000, 1, 0x3000, 0xFEFFFFFF},  // blxns r2: FNC_RETURN in LR
    };
    for (const Case& t : cases) {
        Core c("arm-cortex-m33");
        c.Thumb(0x1000, {t.insn});
        c.a->r[1] = c.a->r[2] = t.target;
        c.a->r[14] = 0;
        c.At(0x1000, true);
        ASSERT_FALSE(c.Step()) << std::hex << t.insn << " " << c.HaltText();
        EXPECT_EQ(c.a->pc, t.pc) << std::hex << t.insn;
        EXPECT_EQ(c.a->securityState, t.nonSecure) << std::hex << t.insn;
        EXPECT_EQ(c.a->r[14], t.lr) << std::hex << t.insn;
    }
}

TEST(ArmSystem, SpecialRegistersOfTheMProfile) {
    Core c;
    c.Thumb32(0x1000, 0xF3EF8006);  // mrs r0, epsr
    c.Thumb32(0x1004, 0xF3818810);  // msr primask, r1
    c.Thumb32(0x1008, 0xF3818813);  // msr faultmask, r1
    c.Thumb32(0x100C, 0xF3818812);  // msr basepri_max, r1
    c.Thumb32(0x1010, 0xF3EF8211);  // mrs r2, basepri
    c.Thumb32(0x1014, 0xF3EF8310);  // mrs r3, primask
    c.Thumb32(0x1018, 0xF3EF8413);  // mrs r4, faultmask
    c.At(0x1000, true);
    c.a->r[0] = 0xFFFFFFFF;
    c.a->r[1] = 1;
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->r[0], 0u) << "EPSR reads as zero";
    EXPECT_EQ(c.a->banked.m.primask, 1);
    EXPECT_EQ(c.a->banked.m.faultmask, 1);

    // BASEPRI_MAX only ever raises the priority: a lower value (numerically higher) or 0
    // leaves BASEPRI alone.
    const struct {
        u32 before, value, after;
    } raises[] = {{0, 0x40, 0x40}, {0x40, 0x80, 0x40}, {0x40, 0x20, 0x20}, {0x40, 0, 0x40}};
    for (const auto& t : raises) {
        c.a->banked.m.basepri = static_cast<u8>(t.before);
        c.a->r[1] = t.value;
        c.At(0x100C, true);
        ASSERT_FALSE(c.Step());
        ASSERT_FALSE(c.Step());
        EXPECT_EQ(c.a->r[2], t.after) << t.before << " " << t.value;
    }
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[3], 1u);
    EXPECT_EQ(c.a->r[4], 1u);
}

// A SysTick handler that counts in r5; thread code masks exceptions with PRIMASK, then
// FAULTMASK, then unmasks, on a stack that is not 8-byte aligned.
TEST(ArmSystem, MasksHoldOffSysTickAndTheFrameIsTheArchitecturesOwn) {
    Core c;
    c.Word(0x3C, 0x201);            // SysTick vector
    c.Thumb(0x200, {0x3501, 0x4770});  // adds r5, #1; bx lr
    std::vector<u16> code = {0x2101, 0xF381, 0x8810};  // movs r1, #1; msr primask, r1
    for (int i = 0; i < 44; ++i) code.push_back(kNop);
    code.insert(code.end(), {0x2100, 0xF381, 0x8810, 0xF381, 0x8813});  // movs r1, #0; msr primask, r1; msr faultmask, r1
    code.insert(code.end(), {0x2101, 0xF381, 0x8813});  // movs r1, #1; msr faultmask, r1 (set)
    for (int i = 0; i < 44; ++i) code.push_back(kNop);
    code.insert(code.end(), {0x2100, 0xF381, 0x8813});  // movs r1, #0; msr faultmask, r1
    for (int i = 0; i < 8; ++i) code.push_back(kNop);
    c.Thumb(0x100, code);

    const u32 sp = kDataBase + 0x1004;  // 4 modulo 8
    c.At(0x100, true);
    c.a->r[13] = sp;
    c.a->r[5] = 0;
    u64 reload = 40, enable = 3;  // SysTick every 40 instructions, with its interrupt
    ASSERT_TRUE(c.a->AccessSystemSpace(0xE000E014, 4, true, &reload));
    ASSERT_TRUE(c.a->AccessSystemSpace(0xE000E010, 4, true, &enable));

    // Under PRIMASK the pending SysTick waits.
    for (int i = 0; i < 46; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->r[5], 0u);
    // Unmasked it is taken within a few instructions, with the frame the architecture
    // defines: 8-byte aligned below the 4-byte aligned SP, xPSR with T and bit 9 set.
    bool entered = false;
    for (int i = 0; i < 6 && !entered; ++i) {
        ASSERT_FALSE(c.Step()) << c.HaltText();
        entered = c.a->modeByte == 15;
    }
    ASSERT_TRUE(entered);
    EXPECT_EQ(c.a->r[13], sp - 4 - 32);
    EXPECT_EQ(c.a->r[14], 0xFFFFFFF9u);
    const u32 xpsr = c.ReadWord(sp - 4 - 4);
    EXPECT_EQ(xpsr & 0x01000000u, 0x01000000u) << std::hex << xpsr;
    EXPECT_EQ(xpsr & 0x200u, 0x200u) << std::hex << xpsr;
    ASSERT_FALSE(c.Step());  // adds
    // bx lr to EXC_RETURN returns in the same step, as on QEMU: no step stops at the
    // exception-return address.
    ASSERT_FALSE(c.Step());
    EXPECT_NE(c.a->pc, 0xFFFFFFF8u);
    EXPECT_EQ(c.a->modeByte, 0);
    EXPECT_EQ(c.a->r[13], sp);
    EXPECT_EQ(c.a->r[5], 1u);

    // Under FAULTMASK it waits as well.
    for (int i = 0; i < 16 && !c.a->banked.m.faultmask; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    ASSERT_EQ(c.a->banked.m.faultmask, 1);
    const u32 before = c.a->r[5];
    for (int i = 0; i < 44; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->r[5], before);
    EXPECT_EQ(c.a->modeByte, 0);
}

TEST(ArmSystem, SemihostingTrapsSupervisorCallsAndUndefinedInstructions) {
    Core c;
    c.Thumb(0x1000, {0xDFAB, 0xBEAB, 0xDF05, 0xBE01, 0xDE07});
    SIM_SetSemihostingHandler(c.inst, Serve, nullptr);
    c.a->r[0] = 4;
    c.a->r[1] = 7;
    c.At(0x1000, true);
    ASSERT_FALSE(c.Step());  // svc 0xab
    EXPECT_EQ(c.a->r[0], 0x407u);
    c.a->r[0] = 3;
    ASSERT_FALSE(c.Step());  // bkpt 0xab
    EXPECT_EQ(c.a->r[0], 0x307u);

    ASSERT_TRUE(c.Step());  // svc 5: no semihosting call; the empty vector table has no SVCall handler
    EXPECT_EQ(c.Halt().code, HALT_NO_HANDLER);
    EXPECT_EQ(c.HaltText(), "Exception: SVCall has no handler: vector 11 holds 00000000 (PC @ 00001004)");
    c.At(0x1006, true);
    ASSERT_TRUE(c.Step());  // bkpt 1
    EXPECT_EQ(c.Halt().code, HALT_BREAKPOINT);
    EXPECT_EQ(c.Halt().value, 1u);
    c.At(0x1008, true);
    ASSERT_TRUE(c.Step());  // udf #7
    EXPECT_EQ(c.HaltText(), "Exception: Undefined instruction 0000DE07 (PC @ 00001008)");

    SIM_SetSemihostingHandler(c.inst, nullptr, nullptr);
    c.At(0x1002, true);
    ASSERT_TRUE(c.Step());  // bkpt 0xab without a semihosting function
    EXPECT_EQ(c.Halt().code, HALT_SEMIHOSTING);
}

// An SVC that cannot enter a handler ends the run at the SVC, registers untouched, with a
// halt that says why: a vector without a Thumb handler, or an escalation to HardFault
// where the execution priority is -1 already (lockup).
TEST(ArmSystem, SupervisorCallWithoutAHandlerOrAtPriorityMinusOneHaltsAtTheSvc) {
    struct Case {
        const char* name;
        u32 svcVector, hardFaultVector;
        u8 primask, faultmask;
        const char* text;
    };
    const Case cases[] = {
        {"vector 11 empty", 0, 0x2001, 0, 0, "SVCall has no handler: vector 11 holds 00000000 (PC @ 00001000)"},
        {"vector 11 in ARM state", 0x2000, 0x2001, 0, 0, "SVCall has no handler: vector 11 holds 00002000 (PC @ 00001000)"},
        {"escalated, vector 3 empty", 0x2001, 0, 1, 0, "HardFault has no handler: vector 3 holds 00000000 (PC @ 00001000)"},
        {"escalated under FAULTMASK", 0x2001, 0x2001, 0, 1,
         "Lockup: SVC #5 escalated to HardFault at priority -1 (PC @ 00001000)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Core c;
        c.Thumb(0x1000, {0xDF05});  // svc 5
        c.Thumb(0x2000, {0xBF00});
        c.Word(0x0C, k.hardFaultVector);
        c.Word(0x2C, k.svcVector);
        c.At(0x1000, true);
        c.a->banked.m.primask = k.primask;
        c.a->banked.m.faultmask = k.faultmask;
        const u32 sp = c.a->r[13];
        ASSERT_TRUE(c.Step());
        EXPECT_EQ(c.HaltText(), std::string("Exception: ") + k.text);
        EXPECT_EQ(c.a->pc, 0x1000u);
        EXPECT_EQ(c.a->r[13], sp);
        EXPECT_EQ(c.a->modeByte, 0);
    }
}

TEST(ArmSystem, SupervisorCallOnTheAProfileEntersSupervisorMode) {
    Core c("arm-cortex-a15");
    c.A32(0x1000, {0xEF000005});  // svc 5
    c.At(0x1000, false);
    c.a->modeByte = 0x10;  // User
    SetNzcv(c.a, 8);
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->pc, 8u);
    EXPECT_EQ(c.a->modeByte & 0x9F, 0x93);
    EXPECT_EQ(c.a->r[14], 0x1004u);
    EXPECT_EQ(c.a->banked.ar.spsr[2], 0x80000110u);
}

}  // namespace

namespace {

TEST(ArmSystem, AProfileExceptionReturnsRestoreTheSavedStatus) {
    // SUBS PC, LR, #4 and MOVS PC, LR from IRQ mode with SPSR = User, Thumb, Z and C.
    const struct {
        u32 insn, lr, pc;
    } cases[] = {{0xE25EF004, 0x2004, 0x2000}, {0xE1B0F00E, 0x2000, 0x2000}};
    for (const auto& t : cases) {
        Core c("arm-cortex-a15");
        c.A32(0x1000, {t.insn});
        c.At(0x1000, false);
        c.a->SwitchMode(0x12);
        c.a->banked.ar.spsr[1] = 0x60000030;
        c.a->r[14] = t.lr;
        ASSERT_FALSE(c.Step()) << std::hex << t.insn << " " << c.HaltText();
        EXPECT_EQ(c.a->pc, t.pc) << std::hex << t.insn;
        EXPECT_EQ(c.a->thumb, 1) << std::hex << t.insn;
        EXPECT_EQ(c.a->modeByte & 0x1F, 0x10) << std::hex << t.insn;
        EXPECT_EQ(GetNzcv(c.a), 6u) << std::hex << t.insn;
    }
}

}  // namespace
