#pragma once
/// The core-support layer's services to the interface. The tables and queries
/// below the open ask them through this header; the open keeps the registered
/// services and answers them (elfw_open.cpp).

#include <cstdint>

#include "elf_file.h"

/// What the interface needs of the core-support layer, which registers it at
/// start-up: whether its plug-in is ready, the hand-over of a newly opened
/// program file (0 = accepted, anything else refuses the file), the size of the
/// instruction at an address, the gap below which two address ranges of one
/// symbol are joined, the instruction granularity, and whether an address is
/// data inside code. Without registration no plug-in is ready, sizes are 0,
/// the gap is 1, the granularity 2 and no address is data.
struct ELFW_CORE_SERVICES {
    bool (*pluginReady)();
    int (*setProgramFile)(ELF_FILE* file);
    uint32_t (*instSize)(uint64_t addr) = nullptr;
    uint32_t (*rangeMergeGap)() = nullptr;
    uint32_t (*minInstSize)() = nullptr;
    bool (*isInCodeRegion)(uint64_t addr) = nullptr;
};
void ELFW_SetCoreServices(const ELFW_CORE_SERVICES& services);
bool ELFW_CorePluginReady();
uint32_t ELFW_CoreInstSize(uint64_t addr);
uint32_t ELFW_CoreRangeMergeGap();
uint32_t ELFW_CoreMinInstSize();
bool ELFW_CoreIsInCodeRegion(uint64_t addr);
