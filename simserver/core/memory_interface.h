#pragma once
/// The memory interface of a simulated core: the 15 fields through which the CPU
/// reaches target memory. The memory map installs them once, at its first
/// finalisation, choosing one variant per operation for the target's byte order,
/// alignment policy and register width. Every operation either completes or
/// records a halt and throws HaltSignal.

#include "sim_types.h"

class MemoryMap;

struct MemoryInterface {
    MemoryMap* memoryMap = nullptr;  ///< context of every operation; null until installed
    u32 (*read32)(MemoryMap* map, u64 address) = nullptr;
    u16 (*read16)(MemoryMap* map, u64 address) = nullptr;
    u8 (*read8)(MemoryMap* map, u64 address) = nullptr;
    u64 (*read64)(MemoryMap* map, u64 address) = nullptr;
    void (*write32)(MemoryMap* map, u64 address, u32 value) = nullptr;
    void (*write16)(MemoryMap* map, u64 address, u32 value) = nullptr;  ///< low 16 bits
    void (*write8)(MemoryMap* map, u64 address, u32 value) = nullptr;   ///< low 8 bits
    void (*write64)(MemoryMap* map, u64 address, u64 value) = nullptr;
    u16 (*fetch16)(MemoryMap* map, u64 address) = nullptr;
    u32 (*fetch32)(MemoryMap* map, u64 address) = nullptr;
    /// Loads `count` words from ascending addresses into registers, skipping the
    /// register slots whose skip-mask bit is set.
    void (*readWords)(MemoryMap* map, u64 address, u32 count, u32* registers, u32 skipMask) = nullptr;
    void (*writeWords)(MemoryMap* map, u64 address, u32 count, const u32* registers, u32 skipMask) = nullptr;
    void (*readDoublewords)(MemoryMap* map, u64 address, u32 count, u64* registers) = nullptr;
    void (*writeDoublewords)(MemoryMap* map, u64 address, u32 count, const u64* registers) = nullptr;
};
