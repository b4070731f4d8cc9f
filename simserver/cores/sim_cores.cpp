// SIM_Create: the table of core factories. It sits above the core library and the
// ARM and RISC-V libraries (library kelvo_simcores), so every core is created with
// its decoder installed, the same way for each; a new core joins with a row.

#include "arm32_simulator.h"
#include "arm_decoder.h"
#include "riscv_simulator.h"
#include "riscv_decoder.h"
#include "sim_facade.h"

namespace {

struct CoreFactory {
    u32 type;
    Simulator* (*create)();
};

Simulator* CreateArm32() {
    auto* core = new ARM32Simulator();
    core->decoder = &ARMDecoder::Decode;
    core->decodeInPlace = &ARMDecoder::DecodeInPlace;
    return core;
}

template <class X>
Simulator* CreateRiscv() {
    auto* core = new RVSimulatorOf<X>();
    core->decoder = &RvDecoder<X>::DecodeOnFirstExecution;
    core->decodeInPlace = &RvDecoder<X>::DecodeInPlace;
    return core;
}

constexpr CoreFactory kCoreFactories[] = {
    {SIM_CORE_ARM32, CreateArm32},
    {SIM_CORE_RV32, CreateRiscv<u32>},
    {SIM_CORE_RV64, CreateRiscv<u64>},
};

}  // namespace

SimInstance* SIM_Create(u32 type) {
    for (const CoreFactory& factory : kCoreFactories)
        if (factory.type == type) return SIM_CreateInstance(factory.create());
    return nullptr;
}
