#pragma once
/// The memory interface of a simulated core: the 15 fields through which the CPU
/// reaches target memory. The memory map installs them once, at its first
/// finalisation, choosing one variant per operation for the target's byte order,
/// alignment policy and register width. Every operation either completes or
/// records a halt and throws HaltSignal.
///
/// Beside the operations the interface carries the windows of a little-endian target,
/// in which the load and store handlers make naturally aligned accesses inline
/// (LoadData, StoreData) instead of calling the operations: the data window, one
/// writable segment (in practice the one that holds the stack and the program's data),
/// for loads, and the read window, the segment the last load outside the data window
/// found (constants in flash), for loads. Stores go inline in the store window, the part
/// of the data window without decoded code (all of it when the segment is not
/// executable), so that they need one compare as well. The operations set the windows as
/// they find segments; the memory map closes them whenever its segments change and keeps
/// the store window clear of the code it decodes.

#include <bit>
#include <cstdint>
#include <cstring>

#include "sim_types.h"

class MemoryMap;

/// Granularity of the decoded-code marks of writable, executable segments
/// (SimMemorySegment::codePages): 64-byte pages.
constexpr u32 kCodePageShift = 6;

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

    /// The data window: [windowStart, windowStart + windowSize) backed by windowStorage;
    /// windowSize 0 when there is none. Segments start at a multiple of 8 and are a
    /// multiple of 8 long, so an aligned access that starts inside lies wholly inside.
    /// windowCodePages: the segment's decoded-code marks, null when it is not executable.
    /// Set through SetDataWindow, which keeps windowBase and windowLimit in step.
    u8* windowStorage = nullptr;
    u64 windowStart = 0;
    u64 windowSize = 0;
    const u64* windowCodePages = nullptr;
    /// The host address of target address 0 in the window's storage (windowStorage -
    /// windowStart): an inline access adds the target address to it.
    uintptr_t windowBase = 0;
    /// windowSize >> k, what the rotated offset of an access of 2^k bytes must stay below.
    u64 windowLimit[4] = {};
    /// The store window: [storeWindowStart, storeWindowStart + storeWindowLimit[0]) inside
    /// the data window (and on its storage), in which no page holds decoded code; limits
    /// as windowLimit. SetDataWindow makes it the whole window when the segment is not
    /// executable and closes it otherwise; SetStoreWindow opens it on a run of pages.
    u64 storeWindowStart = 0;
    u64 storeWindowLimit[4] = {};
    /// The read window, alike (loads only; SetReadWindow).
    const u8* readWindowStorage = nullptr;
    u64 readWindowStart = 0;
    u64 readWindowSize = 0;
    uintptr_t readWindowBase = 0;
    u64 readWindowLimit[4] = {};
};

/// Sets the store window (size 0 closes it): a part of the data window that starts at a
/// multiple of 8 and holds no page of decoded code.
inline void SetStoreWindow(MemoryInterface* mi, u64 start, u64 size) {
    mi->storeWindowStart = start;
    for (int k = 0; k < 4; ++k) mi->storeWindowLimit[k] = size >> k;
}

/// Opens the data window on a segment's storage (size 0 closes it).
inline void SetDataWindow(MemoryInterface* mi, u8* storage, u64 start, u64 size, const u64* codePages) {
    mi->windowStorage = storage;
    mi->windowStart = start;
    mi->windowSize = size;
    mi->windowCodePages = codePages;
    mi->windowBase = reinterpret_cast<uintptr_t>(storage) - start;
    for (int k = 0; k < 4; ++k) mi->windowLimit[k] = size >> k;
    SetStoreWindow(mi, start, codePages ? 0 : size);
}

/// Opens the read window (size 0 closes it).
inline void SetReadWindow(MemoryInterface* mi, const u8* storage, u64 start, u64 size) {
    mi->readWindowStorage = storage;
    mi->readWindowStart = start;
    mi->readWindowSize = size;
    mi->readWindowBase = reinterpret_cast<uintptr_t>(storage) - start;
    for (int k = 0; k < 4; ++k) mi->readWindowLimit[k] = size >> k;
}

/// True when a naturally aligned access of sizeof(T) bytes at `address` lies in the
/// window that starts at `start` with `limits` (windowLimit). One compare: rotating the
/// offset right by log2(size) moves misaligned low bits to the top, which no window
/// reaches; the limit is already shifted.
template <class T>
inline bool InWindow(u64 start, const u64* limits, u64 address) {
    constexpr int kShift = std::countr_zero(sizeof(T));
    return std::rotr(address - start, kShift) < limits[kShift];
}

/// A load of sizeof(T) bytes (1, 2, 4 or 8) inline inside the data or the read window;
/// false when the access lies in neither.
template <class T>
inline bool TryLoadInline(const MemoryInterface* mi, u64 address, T* v) {
    if (InWindow<T>(mi->windowStart, mi->windowLimit, address)) [[likely]] {
        std::memcpy(v, reinterpret_cast<const u8*>(mi->windowBase + address), sizeof *v);
        return true;
    }
    if (InWindow<T>(mi->readWindowStart, mi->readWindowLimit, address)) {
        std::memcpy(v, reinterpret_cast<const u8*>(mi->readWindowBase + address), sizeof *v);
        return true;
    }
    return false;
}

/// A load of a literal from the code, inline: TryLoadInline with the read window tried
/// first, as it holds the code whenever the data window holds RAM.
template <class T>
inline bool TryLoadLiteralInline(const MemoryInterface* mi, u64 address, T* v) {
    if (InWindow<T>(mi->readWindowStart, mi->readWindowLimit, address)) [[likely]] {
        std::memcpy(v, reinterpret_cast<const u8*>(mi->readWindowBase + address), sizeof *v);
        return true;
    }
    if (InWindow<T>(mi->windowStart, mi->windowLimit, address)) {
        std::memcpy(v, reinterpret_cast<const u8*>(mi->windowBase + address), sizeof *v);
        return true;
    }
    return false;
}

/// A store of sizeof(T) bytes inline inside the store window; false when it lies outside
/// (it may reach decoded code, which the operation invalidates).
template <class T>
inline bool TryStoreInline(MemoryInterface* mi, u64 address, T value) {
    if (!InWindow<T>(mi->storeWindowStart, mi->storeWindowLimit, address)) return false;
    std::memcpy(reinterpret_cast<u8*>(mi->windowBase + address), &value, sizeof value);
    return true;
}

/// The installed operation of a load of sizeof(T) bytes, which checks, faults and
/// byte-swaps as the target requires.
template <class T>
inline T LoadThroughInterface(MemoryInterface* mi, u64 address) {
    if constexpr (sizeof(T) == 1) return mi->read8(mi->memoryMap, address);
    if constexpr (sizeof(T) == 2) return mi->read16(mi->memoryMap, address);
    if constexpr (sizeof(T) == 4) return mi->read32(mi->memoryMap, address);
    if constexpr (sizeof(T) == 8) return mi->read64(mi->memoryMap, address);
}

template <class T>
inline void StoreThroughInterface(MemoryInterface* mi, u64 address, T value) {
    if constexpr (sizeof(T) == 1) mi->write8(mi->memoryMap, address, value);
    if constexpr (sizeof(T) == 2) mi->write16(mi->memoryMap, address, value);
    if constexpr (sizeof(T) == 4) mi->write32(mi->memoryMap, address, value);
    if constexpr (sizeof(T) == 8) mi->write64(mi->memoryMap, address, value);
}

/// Where `count` words from a word-aligned address lie inside one window, for loads: the
/// host address, or null when they do not (a block access goes through the operations).
inline const u8* ReadBlockInWindow(const MemoryInterface* mi, u64 address, u32 count) {
    const u64 bytes = u64{count} * 4;
    if (address & 3) return nullptr;
    u64 offset = address - mi->windowStart;
    if (offset < mi->windowSize && bytes <= mi->windowSize - offset) [[likely]] return mi->windowStorage + offset;
    offset = address - mi->readWindowStart;
    if (offset < mi->readWindowSize && bytes <= mi->readWindowSize - offset) return mi->readWindowStorage + offset;
    return nullptr;
}

/// The same for stores, in the store window only.
inline u8* WriteBlockInWindow(MemoryInterface* mi, u64 address, u32 count) {
    const u64 bytes = u64{count} * 4;
    const u64 offset = address - mi->storeWindowStart;
    const u64 size = mi->storeWindowLimit[0];
    if ((address & 3) || !(offset < size && bytes <= size - offset)) return nullptr;
    return reinterpret_cast<u8*>(mi->windowBase + address);
}

/// `count` words from a word-aligned address inside one window, inline; false otherwise.
inline bool TryReadBlockInline(const MemoryInterface* mi, u64 address, u32 count, u32* words) {
    const u8* p = ReadBlockInWindow(mi, address, count);
    if (p) std::memcpy(words, p, u64{count} * 4);
    return p != nullptr;
}

/// `count` (1 to 16) words to a word-aligned address inside the store window, inline;
/// false otherwise.
inline bool TryWriteBlockInline(MemoryInterface* mi, u64 address, u32 count, const u32* words) {
    u8* p = WriteBlockInWindow(mi, address, count);
    if (p) std::memcpy(p, words, u64{count} * 4);
    return p != nullptr;
}

/// A load of sizeof(T) bytes (1, 2, 4 or 8): inline inside the data or the read window,
/// otherwise through the installed operation.
template <class T>
inline T LoadData(MemoryInterface* mi, u64 address) {
    T v;
    if (TryLoadInline<T>(mi, address, &v)) [[likely]] return v;
    return LoadThroughInterface<T>(mi, address);
}

/// A store of sizeof(T) bytes, like LoadData.
template <class T>
inline void StoreData(MemoryInterface* mi, u64 address, T value) {
    if (TryStoreInline<T>(mi, address, value)) [[likely]] return;
    StoreThroughInterface<T>(mi, address, value);
}
