#pragma once
// A simulated ARM core with the real decoder for the simarm tests: code memory at 0
// (64 KiB, one code region), data memory at 0x20000000 (64 KiB), helpers to place A32 and
// Thumb code, set registers and flags, and step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm32_simulator.h"
#include "arm_decoder.h"
#include "sim_facade.h"

namespace armtest {

constexpr u32 kCodeBase = 0x0;
constexpr u32 kCodeSize = 0x10000;
constexpr u32 kDataBase = 0x20000000;
constexpr u32 kDataSize = 0x10000;

/// NZCV as the four bits 3..0 (N 8, Z 4, C 2, V 1). The lazy N/Z word cannot hold N and Z
/// together; such a combination reads back as Z alone.
inline void SetNzcv(ARM32CPU* c, u32 nzcv) {
    c->nzValue = (nzcv & 4) ? 0u : (nzcv & 8) ? 0x80000000u : 1u;
    c->flagC = (nzcv >> 1) & 1;
    c->flagV = nzcv & 1;
}
inline u32 GetNzcv(const ARM32CPU* c) {
    return ((c->nzValue >> 31) << 3) | ((c->nzValue == 0 ? 1u : 0u) << 2) | (u32{c->flagC} << 1) | c->flagV;
}

class Core {
public:
    explicit Core(const char* cpu = "arm-cortex-m4", bool bigEndian = false) {
        inst = SIM_Create(SIM_CORE_ARM32);
        a = static_cast<ARM32Simulator*>(inst->simulator);
        a->properties = PropertySet{};
        EXPECT_EQ(a->SetArchProperty(cpu, true), 0) << cpu;
        if (bigEndian) EXPECT_EQ(a->SetArchProperty("BE", true), 0);
        EXPECT_EQ(SIM_AddMemorySegment(inst, kCodeBase, kCodeSize, SEG_X | SEG_W), 0);
        EXPECT_EQ(SIM_AddMemorySegment(inst, kDataBase, kDataSize, SEG_W), 0);
        SIM_AddCodeRegion(inst, kCodeBase, kCodeSize);
        SIM_SetEntryPoint(inst, 0);
        SIM_SetInitialStackPointer(inst, kDataBase + kDataSize);
        SIM_Reset(inst);
        // An A or R core's unit starts switched off; the cases run as code after a
        // hard-float start-up, which sets FPEXC.EN (the FPEXC cases switch it off again).
        a->WriteRegister(137, 0x40000000u);
    }
    ~Core() { SIM_Destroy(inst); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void Thumb(u32 address, const std::vector<u16>& halfwords) {
        std::vector<u8> bytes;
        for (u16 h : halfwords) {
            bytes.push_back(static_cast<u8>(h));
            bytes.push_back(static_cast<u8>(h >> 8));
        }
        ASSERT_EQ(SIM_WriteMemory(inst, address, static_cast<int>(bytes.size()), bytes.data()), 0);
    }
    /// A 32-bit Thumb instruction given as first halfword << 16 | second halfword.
    void Thumb32(u32 address, u32 word) { Thumb(address, {static_cast<u16>(word >> 16), static_cast<u16>(word)}); }
    void A32(u32 address, const std::vector<u32>& words) {
        ASSERT_EQ(SIM_WriteMemory(inst, address, static_cast<int>(4 * words.size()), words.data()), 0);
    }
    void Word(u32 address, u32 value) { ASSERT_EQ(SIM_WriteMemory(inst, address, 4, &value), 0); }
    u32 ReadWord(u32 address) {
        u32 v = 0;
        SIM_ReadMemory(inst, address, 4, &v);
        return v;
    }

    /// Continue at `pc` in the given instruction set.
    void At(u32 pc, bool thumb) {
        a->pc = pc;
        a->thumb = thumb ? 1 : 0;
    }
    /// One instruction; true when it ended in a halt.
    bool Step() { return SIM_Step(inst) != 0; }
    const HaltInfo& Halt() const { return *SIM_GetHaltInfo(inst); }
    std::string HaltText() const { return SIM_GetHaltReasonText(inst); }

    SimInstance* inst;
    ARM32Simulator* a;
};

}  // namespace armtest
