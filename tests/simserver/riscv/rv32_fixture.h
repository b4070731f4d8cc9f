#pragma once
// A small RISC-V machine of either width for the tests: one RWX segment at 0x1000 (code
// and data) that is also the code region, and a data segment at 0x80000, built through
// the facade with the decoder installed. Instruction words are written at the PC and
// stepped.

#include <gtest/gtest.h>

#include <initializer_list>

#include "riscv_simulator.h"
#include "riscv_decoder.h"
#include "sim_facade.h"

namespace kelvo::rv32test {

constexpr u32 kCode = 0x1000;
constexpr u32 kCodeSize = 0x10000;
constexpr u32 kData = 0x80000;
constexpr u32 kDataSize = 0x10000;

// Instruction encoders: R type and I type (also loads, jalr, system).
constexpr u32 R(u32 f7, u32 rs2, u32 rs1, u32 f3, u32 rd, u32 op) {
    return f7 << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | rd << 7 | op;
}
constexpr u32 I(s32 imm, u32 rs1, u32 f3, u32 rd, u32 op) {
    return static_cast<u32>(imm) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | op;
}
constexpr u32 S(s32 imm, u32 rs2, u32 rs1, u32 f3, u32 op) {
    const u32 u = static_cast<u32>(imm);
    return (u >> 5 & 0x7F) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | (u & 0x1F) << 7 | op;
}

template <class X>
class RvMachine {
public:
    using Core = RVSimulatorOf<X>;
    using Decoder = RvDecoder<X>;

    explicit RvMachine(std::initializer_list<const char*> properties = {"m", "a", "f", "d", "c"}) {
        inst = SIM_Create(sizeof(X) == 4 ? SIM_CORE_RV32 : SIM_CORE_RV64);
        core = static_cast<Core*>(inst->simulator);
        for (const char* p : properties) core->SetArchProperty(p, true);
        SIM_AddMemorySegment(inst, kCode, kCodeSize, SEG_X | SEG_W);
        SIM_AddMemorySegment(inst, kData, kDataSize, SEG_W);
        SIM_AddCodeRegion(inst, kCode, kCodeSize);
        SIM_SetEntryPoint(inst, kCode);
        SIM_Reset(inst);
    }
    ~RvMachine() { SIM_Destroy(inst); }
    RvMachine(const RvMachine&) = delete;
    RvMachine& operator=(const RvMachine&) = delete;

    /// Writes 32-bit words from `address` on.
    void Words(u32 address, std::initializer_list<u32> words) {
        for (u32 w : words) {
            SIM_WriteMemory(inst, address, 4, &w);
            address += 4;
        }
    }
    /// Writes 16-bit halfwords from `address` on.
    void Halves(u32 address, std::initializer_list<u16> halves) {
        for (u16 h : halves) {
            SIM_WriteMemory(inst, address, 2, &h);
            address += 2;
        }
    }
    u32 Read32(u32 address) {
        u32 v = 0;
        SIM_ReadMemory(inst, address, 4, &v);
        return v;
    }
    /// One instruction; true when it ended in a halt.
    bool Step() { return SIM_Step(inst) != 0; }
    /// Steps n instructions; false (with the halt text) at the first halt.
    ::testing::AssertionResult StepN(u32 n) {
        for (u32 i = 0; i < n; ++i)
            if (Step()) return ::testing::AssertionFailure() << "step " << i << ": " << SIM_GetHaltReasonText(inst);
        return ::testing::AssertionSuccess();
    }
    const HaltInfo& Halt() { return *SIM_GetHaltInfo(inst); }
    X& x(u32 n) { return core->x[n]; }

    SimInstance* inst = nullptr;
    Core* core = nullptr;
};

using Rv32Machine = RvMachine<u32>;
using Rv64Machine = RvMachine<u64>;

}  // namespace kelvo::rv32test
