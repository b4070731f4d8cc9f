// The memory access operations of the MemoryInterface: one variant per byte
// order, alignment policy and register width, chosen once at installation so the
// hit path tests nothing but the segment bounds. The segments that single accesses
// find become the windows (memory_interface.h) in which the next ones go without a
// call.

#include <bit>
#include <cstring>

#include "memory_map.h"
#include "simulator.h"

namespace {

using Seg = SimMemorySegment;

// First segment of the list holding the address. The difference is unsigned, so
// an address below the start fails too; pending segments (size 0) never match.
inline Seg* Find(std::vector<Seg>& list, u64 a) {
    for (Seg& s : list)
        if (a - s.start < s.size) return &s;
    return nullptr;
}

[[noreturn]] void Fault(MemoryMap* m, u32 reason, u32 kind, u64 a) { throw HaltSignal{static_cast<int>(m->RecordMemoryHalt(reason, kind, a))}; }

template <class T>
inline T Load(const u8* p, bool be) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if (be) {
        if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
    }
    return v;
}

template <class T>
inline void Store(u8* p, T v, bool be) {
    if (be) {
        if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, sizeof v);
}

// A store into a page that holds decoded code must invalidate it; every other
// store pays a bit test (segments that are not executable: a null test).
inline void AfterStore(MemoryMap* m, const Seg* s, u64 a, u64 n) {
    const u64* pages = s->codePages;
    if (!pages) return;
    const u64 first = (a - s->start) >> kCodePageShift;
    const u64 last = (a - s->start + n - 1) >> kCodePageShift;
    for (u64 p = first; p <= last; ++p) {
        if ((pages[p >> 6] >> (p & 63)) & 1) [[unlikely]] {
            m->InvalidateMarkedCode(*s, a, n);
            return;
        }
    }
}

// An unaligned access that runs past the end of the segment holding its first byte (the
// cores that allow unaligned accesses): byte by byte, each byte from the segment that
// holds it, in the target's byte order. A byte that no segment holds faults the whole
// access at its start address; a write checks every byte before it stores any.
template <bool BE>
u64 ReadAcross(MemoryMap* m, u64 a, u32 n) {
    u64 v = 0;
    for (u32 i = 0; i < n; ++i) {
        Seg* s = Find(m->segments, a + i);
        if (!s) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_READ, a);
        const u64 b = s->storage[a + i - s->start];
        v |= BE ? b << (8 * (n - 1 - i)) : b << (8 * i);
    }
    return v;
}

template <bool BE>
void WriteAcross(MemoryMap* m, u64 a, u32 n, u64 v) {
    Seg* segs[8];
    for (u32 i = 0; i < n; ++i) {
        segs[i] = Find(m->writable, a + i);
        if (!segs[i]) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_WRITE, a);
    }
    for (u32 i = 0; i < n; ++i) {
        segs[i]->storage[a + i - segs[i]->start] = static_cast<u8>(BE ? v >> (8 * (n - 1 - i)) : v >> (8 * i));
        AfterStore(m, segs[i], a + i, 1);
    }
}

// True when `n` bytes from `a` lie inside segment `s`, which holds `a`.
inline bool Inside(const Seg* s, u64 a, u32 n) { return s->size - (a - s->start) >= n; }

u8 Read8(MemoryMap* m, u64 a) {
    if (Seg* s = Find(m->segments, a)) {
        m->FollowLoad(*s, a);
        return s->storage[a - s->start];
    }
    return static_cast<u8>(m->ReadSystemSpace(a, 1));
}

void Write8(MemoryMap* m, u64 a, u32 v) {
    if (Seg* s = Find(m->writable, a)) {
        m->FollowStore(*s, a);
        s->storage[a - s->start] = static_cast<u8>(v);
        AfterStore(m, s, a, 1);
        return;
    }
    m->WriteSystemSpace(a, 1, v & 0xFF);
}

template <bool BE, bool Checked>
u16 Read16(MemoryMap* m, u64 a) {
    if (Checked && (a & 1)) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_READ, a);
    if (Seg* s = Find(m->segments, a)) {
        m->FollowLoad(*s, a);
        if (Inside(s, a, 2)) return Load<u16>(s->storage + (a - s->start), BE);
        return static_cast<u16>(ReadAcross<BE>(m, a, 2));
    }
    Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_READ, a);
}

template <bool BE, bool Checked>
void Write16(MemoryMap* m, u64 a, u32 v) {
    if (Checked && (a & 1)) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_WRITE, a);
    if (Seg* s = Find(m->writable, a)) {
        m->FollowStore(*s, a);
        if (!Inside(s, a, 2)) return WriteAcross<BE>(m, a, 2, v & 0xFFFF);
        Store<u16>(s->storage + (a - s->start), static_cast<u16>(v), BE);
        AfterStore(m, s, a, 2);
        return;
    }
    Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_WRITE, a);
}

template <bool BE, bool Checked>
u32 Read32(MemoryMap* m, u64 a) {
    if (Checked && (a & 3)) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_READ, a);
    if (Seg* s = Find(m->segments, a)) {
        m->FollowLoad(*s, a);
        if (Inside(s, a, 4)) return Load<u32>(s->storage + (a - s->start), BE);
        return static_cast<u32>(ReadAcross<BE>(m, a, 4));
    }
    return static_cast<u32>(m->ReadSystemSpace(a, 4));  // system space: never reversed
}

template <bool BE, bool Checked>
void Write32(MemoryMap* m, u64 a, u32 v) {
    if (Checked && (a & 3)) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_WRITE, a);
    if (Seg* s = Find(m->writable, a)) {
        m->FollowStore(*s, a);
        if (!Inside(s, a, 4)) return WriteAcross<BE>(m, a, 4, v);
        Store<u32>(s->storage + (a - s->start), v, BE);
        AfterStore(m, s, a, 4);
        return;
    }
    m->WriteSystemSpace(a, 4, v);
}

// AlignMask: 7 (strict 64-bit target), 0 (unchecked), 3 (32-bit targets).
template <bool BE, u64 AlignMask>
u64 Read64(MemoryMap* m, u64 a) {
    if (a & AlignMask) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_READ, a);
    if (Seg* s = Find(m->segments, a)) {
        m->FollowLoad(*s, a);
        return Load<u64>(s->storage + (a - s->start), BE);
    }
    return m->ReadSystemSpace(a, 8);  // system space: never reversed
}

template <bool BE, u64 AlignMask>
void Write64(MemoryMap* m, u64 a, u64 v) {
    if (a & AlignMask) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_WRITE, a);
    if (Seg* s = Find(m->writable, a)) {
        m->FollowStore(*s, a);
        Store<u64>(s->storage + (a - s->start), v, BE);
        AfterStore(m, s, a, 8);
        return;
    }
    m->WriteSystemSpace(a, 8, v);
}

template <bool BE>
u16 Fetch16(MemoryMap* m, u64 a) {
    if (a & 1) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_FETCH, a);
    if (Seg* s = Find(m->executable, a)) return Load<u16>(s->storage + (a - s->start), BE);
    Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_FETCH, a);
}

template <bool BE>
u32 Fetch32(MemoryMap* m, u64 a) {
    if (a & 3) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_FETCH, a);
    if (Seg* s = Find(m->executable, a)) return Load<u32>(s->storage + (a - s->start), BE);
    Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_FETCH, a);
}

// A block must lie wholly inside one segment of its list.
inline Seg* FindBlock(std::vector<Seg>& list, u64 a, u64 bytes) {
    for (Seg& s : list) {
        const u64 off = a - s.start;
        if (off < s.size && bytes <= s.size - off) return &s;
    }
    return nullptr;
}

template <bool BE>
void ReadWords(MemoryMap* m, u64 a, u32 count, u32* regs, u32 skip) {
    if (a & 3) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_READ, a);
    Seg* s = FindBlock(m->segments, a, u64{count} * 4);
    if (!s) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_READ, a);
    const u8* p = s->storage + (a - s->start);
    u32 j = 0;
    for (u32 i = 0; i < count; ++i, p += 4) {
        while (skip & 1) {
            skip >>= 1;
            ++j;
        }
        regs[j] = Load<u32>(p, BE);
        skip >>= 1;
        ++j;
    }
}

template <bool BE>
void WriteWords(MemoryMap* m, u64 a, u32 count, const u32* regs, u32 skip) {
    if (a & 3) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_WRITE, a);
    Seg* s = FindBlock(m->writable, a, u64{count} * 4);
    if (!s) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_WRITE, a);
    u8* p = s->storage + (a - s->start);
    u32 j = 0;
    for (u32 i = 0; i < count; ++i, p += 4) {
        while (skip & 1) {
            skip >>= 1;
            ++j;
        }
        Store<u32>(p, regs[j], BE);
        skip >>= 1;
        ++j;
    }
    AfterStore(m, s, a, u64{count} * 4);
}

template <bool BE>
void ReadDoublewords(MemoryMap* m, u64 a, u32 count, u64* regs) {
    if (a & 3) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_READ, a);
    Seg* s = FindBlock(m->segments, a, u64{count} * 8);
    if (!s) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_READ, a);
    const u8* p = s->storage + (a - s->start);
    for (u32 i = 0; i < count; ++i) regs[i] = Load<u64>(p + 8 * i, BE);
}

template <bool BE>
void WriteDoublewords(MemoryMap* m, u64 a, u32 count, const u64* regs) {
    if (a & 3) Fault(m, HALT_UNALIGNED_MEMORY, ACCESS_WRITE, a);
    Seg* s = FindBlock(m->writable, a, u64{count} * 8);
    if (!s) Fault(m, HALT_ILLEGAL_MEMORY, ACCESS_WRITE, a);
    u8* p = s->storage + (a - s->start);
    for (u32 i = 0; i < count; ++i) Store<u64>(p + 8 * i, regs[i], BE);
    AfterStore(m, s, a, u64{count} * 8);
}

template <bool BE>
void Install(MemoryInterface& mi, bool strict, u64 width) {
    mi.read16 = strict ? Read16<BE, true> : Read16<BE, false>;
    mi.write16 = strict ? Write16<BE, true> : Write16<BE, false>;
    mi.read32 = strict ? Read32<BE, true> : Read32<BE, false>;
    mi.write32 = strict ? Write32<BE, true> : Write32<BE, false>;
    if (width == 64) {
        mi.read64 = strict ? Read64<BE, 7> : Read64<BE, 0>;
        mi.write64 = strict ? Write64<BE, 7> : Write64<BE, 0>;
    } else {
        mi.read64 = Read64<BE, 3>;
        mi.write64 = Write64<BE, 3>;
    }
    mi.fetch16 = Fetch16<BE>;
    mi.fetch32 = Fetch32<BE>;
    mi.readWords = ReadWords<BE>;
    mi.writeWords = WriteWords<BE>;
    mi.readDoublewords = ReadDoublewords<BE>;
    mi.writeDoublewords = WriteDoublewords<BE>;
}

}  // namespace

void InstallMemoryInterface(MemoryMap* map, Simulator* sim) {
    MemoryInterface& mi = *sim;
    mi.read8 = Read8;
    mi.write8 = Write8;
    const bool be = sim->GetTargetInfo(0) != 0;
    const bool strict = sim->GetTargetInfo(1) != 0;
    const u64 width = sim->GetTargetInfo(3);
    if (be)
        Install<true>(mi, strict, width);
    else
        Install<false>(mi, strict, width);
    mi.memoryMap = map;
    map->windowAllowed = !be && std::endian::native == std::endian::little;
}

u32 MemoryMap::RecordMemoryHalt(u32 reason, u32 kind, u64 address) {
    return static_cast<u32>(simulator->SetHaltInfo(reason, kind, simulator->GetPC(), address));
}

u64 MemoryMap::ReadSystemSpace(u64 address, u32 size) {
    u64 value = 0;
    if (simulator->AccessSystemSpace(address, size, false, &value)) return value;
    Fault(this, HALT_ILLEGAL_MEMORY, ACCESS_READ, address);
}

void MemoryMap::WriteSystemSpace(u64 address, u32 size, u64 value) {
    if (simulator->AccessSystemSpace(address, size, true, &value)) return;
    Fault(this, HALT_ILLEGAL_MEMORY, ACCESS_WRITE, address);
}
