/*
 * Gives both sides of the comparison states of one shape: 17 values, R0 to R14, PC, then the
 * flags. Capture fixes that order for the simulator, and MakeTarget's register names, labels,
 * reset mask and fromGdb use the same indices, so they must change together. TraceOnSimulator
 * loads an ELF into a fresh instance, resets it, then alternates stepping and capturing.
 */
#include "arm_diff.h"

#include <cstdio>

#include "arm32_simulator.h"
#include "elf_reader.h"
#include "kelvo_test_support.h"
#include "sim_facade.h"

namespace kelvo::armdiff {

namespace {

constexpr u32 kCodeBase = 0x00000000;
constexpr u32 kCodeSize = 0x00400000;
constexpr u32 kRamBase = 0x20000000;
constexpr u32 kRamSize = 0x00400000;

StepState Capture(const ARM32Simulator* a) {
    StepState s;
    for (int i = 0; i < 15; ++i) s.values.push_back(a->r[i]);
    s.values.push_back(a->pc);
    // N and Z both derive from nzValue: 0 with flagC 1 and flagV 0 packs to 6 (Z and C).
    s.values.push_back(((a->nzValue >> 31) << 3) | ((a->nzValue == 0 ? 1u : 0u) << 2) | (u32{a->flagC} << 1) |
                       a->flagV);
    return s;
}

diff::DiffTarget MakeTarget(const char* board) {
    diff::DiffTarget t;
    t.qemuArgs = {"-M", board};
    for (int i = 0; i < 13; ++i) t.registers.push_back("r" + std::to_string(i));
    t.registers.insert(t.registers.end(), {"sp", "lr", "pc", "xpsr"});
    for (int i = 0; i < 16; ++i) t.labels.push_back("R" + std::to_string(i));
    t.labels.push_back("NZCV");
    // At reset only SP and PC are defined (the vector table); programs set the rest.
    t.definedAtStart.assign(17, false);
    t.definedAtStart[13] = t.definedAtStart[15] = true;
    t.fromGdb = [](StepState* s) {
        for (u64& v : s->values) v &= 0xFFFFFFFFu;  // gdb shows them as signed numbers
        // Needs the masking first: a sign-extended 0xFFFFFFFF80000000 would otherwise shift to
        // 0xFFFFFFFF8 instead of 8.
        s->values[16] >>= 28;
    };
    return t;
}

}  // namespace

const diff::DiffTarget& ArmTarget(bool cortexM7) {
    static const diff::DiffTarget targets[2] = {MakeTarget("mps2-an386"), MakeTarget("mps2-an500")};
    return targets[cortexM7 ? 1 : 0];
}

bool TraceOnSimulator(const std::string& elf, u32 stopAt, u32 maxSteps, std::vector<StepState>* states,
                      std::string* error, bool untilNotBuilt, bool cortexM7) {
    ElfReader reader;
    if (ELFREADER_Open(&reader, elf.c_str()) != 0) {
        *error = std::string("cannot open ") + elf + ": " + (reader.errorText ? reader.errorText : "?");
        return false;
    }
    SimInstance* inst = SIM_Create(SIM_CORE_ARM32);
    ARM32Simulator* a = static_cast<ARM32Simulator*>(inst->simulator);
    a->properties = PropertySet{};
    a->SetArchProperty(cortexM7 ? "arm-cortex-m7" : "arm-cortex-m4", true);
    SIM_AddMemorySegment(inst, kCodeBase, kCodeSize, SEG_X | SEG_W);
    SIM_AddMemorySegment(inst, kRamBase, kRamSize, SEG_W);
    SIM_AddCodeRegion(inst, kCodeBase, kCodeSize);
    bool ok = true;
    for (const ElfSegment& seg : reader.segments) {
        // Segments without file bytes have nothing to copy.
        if (seg.fileSize && SIM_WriteMemory(inst, seg.address, static_cast<int>(seg.fileSize), seg.contents) != 0) {
            *error = "segment outside the board's memory";
            ok = false;
        }
    }
    if (ok) {
        // Reset must follow loading, since SP and PC come from the vector table just written.
        SIM_Reset(inst);
        states->clear();
        states->push_back(Capture(a));
        // The PC is tested before stepping, so the instruction at stopAt does not run; maxSteps 3
        // yields at most 4 states.
        for (u32 i = 0; i < maxSteps && a->pc != stopAt; ++i) {
            if (SIM_Step(inst)) {
                *error = SIM_GetHaltReasonText(inst);
                // The program's own end (its BKPT) ends the trace as well.
                const u32 code = SIM_GetHaltInfo(inst)->code;
                // The halted step adds no state, and *error stays filled even when the result is
                // true.
                ok = untilNotBuilt && (code == HALT_ILLEGAL_INSTRUCTION || code == HALT_BREAKPOINT);
                break;
            }
            states->push_back(Capture(a));
        }
    }
    SIM_Destroy(inst);
    return ok;
}

}  // namespace kelvo::armdiff
