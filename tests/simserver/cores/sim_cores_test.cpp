// SIM_Create's table of core factories: every core it makes runs its own decoder, a core
// made without a factory decodes nothing, whatever was created before it, and unknown
// types are refused.

#include <gtest/gtest.h>

#include <functional>

#include "arm32_simulator.h"
#include "riscv_simulator.h"
#include "sim_facade.h"

namespace {

constexpr u32 kCode = 0x1000;

// One core with a code segment at kCode holding `word` (4 bytes, little-endian), reset to
// run it from `entry`; `variant` is the core's variant property.
SimInstance* Prepare(SimInstance* inst, const char* variant, u32 word, u64 entry) {
    EXPECT_NE(inst, nullptr);
    EXPECT_EQ(SIM_SetArchProperty(inst, variant, 1), 0) << variant;
    EXPECT_EQ(SIM_AddMemorySegment(inst, kCode, 0x1000, SEG_X | SEG_W), 0);
    EXPECT_EQ(SIM_AddMemorySegment(inst, 0x20000000, 0x1000, SEG_W), 0);
    SIM_AddCodeRegion(inst, kCode, 0x1000);
    EXPECT_EQ(SIM_WriteMemory(inst, kCode, 4, &word), 0);
    SIM_SetEntryPoint(inst, entry);
    SIM_SetInitialStackPointer(inst, 0x20001000);
    SIM_Reset(inst);
    return inst;
}

struct CoreCase {
    const char* name;
    u32 type;
    const char* variant;
    u64 entry;
    u32 word;                              // one instruction that sets a register to 42
    std::function<Simulator*()> bare;      // the same core without its factory
    std::function<u32(Simulator*)> result; // the register the instruction sets
};

const CoreCase kCases[] = {
    {"ARM32", SIM_CORE_ARM32, "arm-cortex-m4", kCode | 1 /* Thumb */, 0xBF00202Au /* movs r0, #42; nop */,
     [] { return new ARM32Simulator(); }, [](Simulator* s) { return static_cast<ARM32Simulator*>(s)->r[0]; }},
    {"RV32", SIM_CORE_RV32, "m", kCode, 0x02A00093u /* addi x1, x0, 42 */, [] { return new RV32Simulator(); },
     [](Simulator* s) { return static_cast<RV32Simulator*>(s)->x[1]; }},
    {"RV64", SIM_CORE_RV64, "m", kCode, 0x02A00093u /* addi x1, x0, 42 */, [] { return new RV64Simulator(); },
     [](Simulator* s) { return static_cast<u32>(static_cast<RV64Simulator*>(s)->x[1]); }},
};

TEST(CoreFactories, EachCoreRunsItsDecoderAndABareCoreDecodesNothing) {
    for (const CoreCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SimInstance* made = Prepare(SIM_Create(c.type), c.variant, c.word, c.entry);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(SIM_Step(made), 0) << SIM_GetHaltReasonText(made);
        EXPECT_EQ(c.result(made->simulator), 42u);

        // Created after a factory core: no decoder carries over from it.
        SimInstance* bare = Prepare(SIM_CreateInstance(c.bare()), c.variant, c.word, c.entry);
        EXPECT_EQ(SIM_Step(bare), 1);
        EXPECT_EQ(SIM_GetHaltInfo(bare)->code, HALT_ILLEGAL_INSTRUCTION);
        EXPECT_NE(c.result(bare->simulator), 42u);
        SIM_Destroy(bare);
        SIM_Destroy(made);
    }
}

TEST(CoreFactories, UnknownTypesAreRefused) {
    // 1 was never a core.
    for (u32 type : {1u, 4u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(SIM_Create(type), nullptr) << type;
    EXPECT_EQ(SIM_CreateInstance(nullptr), nullptr);
}

}  // namespace
