#pragma once
// The stand-in core-support plug-ins and the binutils the tests compare their
// analysis with, shared by the tests of the layer and of the analyses above it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core_plugin.h"
#include "kelvo_peers.h"

/// The initialisation record of the stand-in plug-in of an architecture in its
/// build folder.
inline CORE_INIT_RECORD StandInCoreRecord(const char* folder, bool arm, uint32_t coreId) {
    CORE_INIT_RECORD r{};
    r.coreId = coreId;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s/%s", folder,
                  arm ? "libcoresupport_arm.so" : "libcoresupport_riscv.so");
    return r;
}

/// objdump of the architecture's toolchain (the RISC-V one beside its gcc).
inline std::string StandInObjdump(bool arm) {
    if (arm) return KELVO_PEER_ARM_OBJDUMP;
    const std::string gcc = KELVO_PEER_RISCV_GCC;
    return gcc.substr(0, gcc.rfind("gcc")) + "objdump";
}
