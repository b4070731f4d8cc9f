// Whole newlib programs (semihosting through rdimon) built for Cortex-M3, M4 and M7 at
// -O0, -O2 and -Os, and as A32 and Thumb code for Cortex-A15, and the vector programs for the
// Cortex-M55 (mps3-an547), by GCC and, at -O2 and -Os, by clang (also for the Cortex-M0,
// against the M3 board, and the Cortex-M33 on mps2-an505 in Secure state): kelvo-sim --standalone must print
// what the matching QEMU board prints with -semihosting and end with the same exit code.
// The M-profile boards are the mps2 ones (AN385 M3, AN386 M4, AN500 M7), the A15 runs on
// virt. The floating-point program (whole_float.c) runs with the soft-float ABI on the M4 and
// with the hard-float ABIs of the M4 (FPv4-SP), the M7 (FPv5-D16) and the A15 (VFPv4, A32 and
// Thumb), and with the hard-float ABIs of the Cortex-R4F, R5, R7 and R8 (VFPv3-D16, against
// the A15 on virt). Among the M4 and M7 programs, two without a library: the DSP program printing its
// results (dsp_c.c with KELVO_PRINT_RESULTS) and looped Q15/Q31 filters with division
// tables (fir_div.c). The hint-row program (hint_rows.c: branch-future hints and CLRM on the
// M55, PLI in A32 on the A15) prints what those instructions left behind. The FPSCR program
// (whole_fpscr.c, the M4 and M7 hard-float ABIs, -O0 and -O2) prints the exception flags each
// operation leaves: quiet and signalling NaNs compared, conversions out of range. The long
// run on the M4 (tests/simserver/server/target/long_run.c) reads no counter, so no run switch ends
// its chains of handlers: the simulator must keep its stack by itself. The timer program
// (whole_timer_again.c) switches SysTick on in code it has run before with the timer off:
// the run must choose its loop again although nothing new is decoded after the switch.
// The edge-case program (edge_rows.c) writes the PC in every way that may change the
// instruction set, calls across A32 and Thumb, runs the exclusive, atomic, acquire and
// release forms, unaligned accesses, shifts by a register, multiple and doubleword
// transfers, divisions, supervisor calls and the PendSV frame, on the A15, the A53
// (AArch32), the ARM1176 (ARMv6), the M0, M3, M4, M7, M33 and M55 (its file says which where).
// The status-register and coprocessor 15 programs (status_regs.c, cp15_ids.c) print what the
// A15's MRS, MSR and identification registers give; an access to a coprocessor 15
// register kelvo-sim does not model names the register where QEMU has it
// (cp15_unmodelled.c).

#include <gtest/gtest.h>

#include <map>

#include "kelvo_test_support.h"
#include "qemu_diff.h"

namespace {

struct Board {
    std::vector<std::string> qemu;  // machine options
    std::vector<std::string> sim;   // core and memory of the same board
};

// kelvo-sim gets the memory the programs use on each board: on the mps2 boards the 4 MiB
// SSRAM at 0 (code, data, heap) and the RAM at 0x20000000 (the stack the link gives);
// on virt the start of its RAM.
const std::map<std::string, Board>& Boards() {
    static const std::vector<std::string> mps2Memory = {"--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"};
    static const std::map<std::string, Board> boards = [] {
        std::map<std::string, Board> b;
        for (const auto& [core, machine] : {std::pair{"m3", "mps2-an385"}, {"m4", "mps2-an386"}, {"m7", "mps2-an500"}}) {
            Board board{{"-M", machine}, {std::string("+arm-cortex-") + core}};
            board.sim.insert(board.sim.end(), mps2Memory.begin(), mps2Memory.end());
            b.emplace(core, board);
        }
        // No QEMU board has a Cortex-M0: the AN385's Cortex-M3 runs every ARMv6-M instruction.
        Board m0{{"-M", "mps2-an385"}, {"+arm-cortex-m0"}};
        m0.sim.insert(m0.sim.end(), mps2Memory.begin(), mps2Memory.end());
        b.emplace("m0", m0);
        // The AN505's Cortex-M33 boots Secure: its vector table and code in SSRAM1's Secure
        // alias at 0x10000000, the stack in the alias of SSRAM2 and SSRAM3 at 0x38000000.
        b.emplace("m33", Board{{"-M", "mps2-an505"},
                               {"+arm-cortex-m33", "--mem", "RWX,10000000,400000", "--mem", "RW,38000000,400000"}});
        // The AN547's Cortex-M55 with its ITCM at 0 and DTCM at 0x20000000.
        b.emplace("m55", Board{{"-M", "mps3-an547"},
                               {"+arm-cortex-m55", "--mem", "RWX,0,80000", "--mem", "RW,20000000,80000"}});
        b.emplace("a15", Board{{"-M", "virt", "-cpu", "cortex-a15", "-nic", "none"},
                               {"+arm-cortex-a15", "--mem", "RWX,40000000,1000000"}});
        // The Cortex-A53 in AArch32 against QEMU's max core, which has its acquire and
        // release forms.
        b.emplace("a53", Board{{"-M", "virt", "-cpu", "max", "-nic", "none"},
                               {"+arm-cortex-a53", "--mem", "RWX,40000000,1000000"}});
        // The ARM1176 (ARMv6) on versatilepb, whose RAM starts at 0; its sound device gets
        // no host output.
        b.emplace("arm1176", Board{{"-M", "versatilepb", "-cpu", "arm1176", "-audiodev", "none,id=snd0", "-nic", "none"},
                                   {"+arm-arm1176jzf-s", "--mem", "RWX,0,1000000"}});
        // QEMU has no board with a Cortex-R and its unit: the same instructions on virt's
        // Cortex-A15 are the reference.
        for (const char* r : {"r4f", "r5", "r7", "r8"})
            b.emplace(r, Board{{"-M", "virt", "-cpu", "cortex-a15", "-nic", "none"},
                               {std::string("+arm-cortex-") + r, "--mem", "RWX,40000000,1000000"}});
        return b;
    }();
    return boards;
}

// KELVO_ARM_WHOLE_PROGRAMS: one "core|elf" line per program.
void RunPrograms(const std::string& core) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    const Board& board = Boards().at(core);
    int count = 0;
    for (const std::string& line : kelvo::test::SplitLines(KELVO_ARM_WHOLE_PROGRAMS)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos || line.substr(0, bar) != core) continue;
        const std::string elf = line.substr(bar + 1);
        SCOPED_TRACE(elf);
        std::vector<std::string> qemu = {KELVO_PEER_QEMU_ARM};
        qemu.insert(qemu.end(), board.qemu.begin(), board.qemu.end());
        qemu.insert(qemu.end(), {"-nographic", "-monitor", "none", "-serial", "none", "-semihosting", "-kernel", elf});
        std::vector<std::string> sim = {KELVO_SIM_PATH, "--standalone"};
        sim.insert(sim.end(), board.sim.begin(), board.sim.end());
        sim.push_back(elf);
        kelvo::diff::ExpectSameStandaloneRun(qemu, sim);
        ++count;
    }
    if (count == 0) KELVO_SKIP_WITHOUT_PEER("no ARM toolchain with newlib: no programs were built");
}

TEST(ArmWholeProgram, CortexM0AgainstTheM3OnMps2An385) { RunPrograms("m0"); }
TEST(ArmWholeProgram, CortexM3OnMps2An385) { RunPrograms("m3"); }
TEST(ArmWholeProgram, CortexM4OnMps2An386) { RunPrograms("m4"); }
TEST(ArmWholeProgram, CortexM7OnMps2An500) { RunPrograms("m7"); }
TEST(ArmWholeProgram, CortexA15OnVirt) { RunPrograms("a15"); }
TEST(ArmWholeProgram, CortexM33OnMps2An505) { RunPrograms("m33"); }
TEST(ArmWholeProgram, CortexA53AgainstQemuMaxOnVirt) { RunPrograms("a53"); }
TEST(ArmWholeProgram, Arm1176OnVersatilePb) { RunPrograms("arm1176"); }
TEST(ArmWholeProgram, CortexM55OnMps3An547) { RunPrograms("m55"); }
// Hard-float programs that switch the unit on (FPEXC.EN) in their start-up code.
TEST(ArmWholeProgram, CortexR4FAgainstTheA15OnVirt) { RunPrograms("r4f"); }
TEST(ArmWholeProgram, CortexR5AgainstTheA15OnVirt) { RunPrograms("r5"); }
TEST(ArmWholeProgram, CortexR7AgainstTheA15OnVirt) { RunPrograms("r7"); }
TEST(ArmWholeProgram, CortexR8AgainstTheA15OnVirt) { RunPrograms("r8"); }

// The identification and cache-description registers of the Cortex-A7, A8, A9 and R5
// (programs/cp15_ids.c) as QEMU's cores give them, on its machine without devices (RAM at 0).
TEST(ArmCoprocessor15, IdentificationRegistersOfEachCoreAsOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    int count = 0;
    for (const std::string& line : kelvo::test::SplitLines(KELVO_ARM_CP15_IDS_CORES)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const std::string core = line.substr(0, bar), elf = line.substr(bar + 1);
        SCOPED_TRACE(core);
        kelvo::diff::ExpectSameStandaloneRun(
            {KELVO_PEER_QEMU_ARM, "-M", "none", "-cpu", "cortex-" + core, "-m", "16M", "-nographic", "-monitor", "none",
             "-serial", "none", "-semihosting", "-device", "loader,file=" + elf + ",cpu-num=0"},
            {KELVO_SIM_PATH, "--standalone", "+arm-cortex-" + core, "--mem", "RWX,0,1000000", elf});
        ++count;
    }
    if (count == 0) KELVO_SKIP_WITHOUT_PEER("no ARM toolchain with newlib: no programs were built");
}

// A coprocessor 15 access kelvo-sim does not model (programs/cp15_unmodelled.c, one access
// a build): where QEMU's Cortex-A15 carries it out, kelvo-sim stops naming the register
// (or, for a register the core models, carries it out too); where QEMU takes the
// undefined-instruction exception, kelvo-sim stops at an illegal instruction.
TEST(ArmCoprocessor15, AnAccessNotSimulatedNamesItsRegisterWhereTheArchitectureHasIt) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    std::map<std::string, std::string> elves;
    for (const std::string& line : kelvo::test::SplitLines(KELVO_ARM_CP15_UNMODELLED))
        if (const size_t bar = line.find('|'); bar != std::string::npos) elves[line.substr(0, bar)] = line.substr(bar + 1);
    if (elves.empty()) KELVO_SKIP_WITHOUT_PEER("no ARM toolchain with newlib: no programs were built");
    struct Case {
        const char* build;
        const char* core;
        const char* named;  // the register the halt names; "" where the core models it
    };
    const Case cases[] = {
        {"0", "a15", ""},  // MPIDR
        {"0", "r7", "CP15 c0, c0, 5"},  // a core without identification values
        {"1", "a15", "CP15 c1, c0, 1"},     // ACTLR
        {"2", "a15", "CP15 c3, c0, 0"},     // DACR written
        {"3", "a15", "CP15 1, c9, c0, 2"},  // L2CTLR
        {"4", "a15", ""},                   // MIDR written: undefined
        {"5", "a15", ""},                   // TLBIALL read: undefined
    };
    for (const Case& c : cases) {
        const std::string elf = elves.at(c.build);
        SCOPED_TRACE(std::string("case ") + c.build + " on the " + c.core);
        const Board& board = Boards().at(c.core);
        std::vector<std::string> qemu = {"timeout", "-k", "5", "60", KELVO_PEER_QEMU_ARM};
        const Board& a15 = Boards().at("a15");
        qemu.insert(qemu.end(), a15.qemu.begin(), a15.qemu.end());
        qemu.insert(qemu.end(), {"-nographic", "-monitor", "none", "-serial", "none", "-semihosting", "-kernel", elf});
        std::vector<std::string> sim = {"timeout", "-k", "5", "60", KELVO_SIM_PATH, "--standalone"};
        sim.insert(sim.end(), board.sim.begin(), board.sim.end());
        sim.push_back(elf);
        const kelvo::test::ToolResult q = kelvo::test::RunTool(qemu), k = kelvo::test::RunTool(sim);
        const std::string ours = k.out + k.err;
        if (q.out.find("undefined") != std::string::npos) {
            EXPECT_NE(ours.find("Exception: Illegal instruction "), std::string::npos) << ours;
        } else {
            ASSERT_NE(q.out.find("carried out"), std::string::npos) << q.out << q.err;
            if (*c.named)
                EXPECT_NE(ours.find(std::string("Exception: ") + c.named + " is not simulated: instruction "),
                          std::string::npos)
                    << ours;
            else
                EXPECT_NE(ours.find(q.out), std::string::npos) << ours;
        }
    }
}

}  // namespace
