#include "memory_map.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "simulator.h"

void InstallMemoryInterface(MemoryMap* map, Simulator* sim);  // memory_access.cpp

namespace {
constexpr u64 kMergeGap = 0x40000;
constexpr u64 kMaxSegmentSize = 0xFFFFFFF0;
}  // namespace

MemoryMap::MemoryMap(Simulator* sim) : simulator(sim) {}

MemoryMap::~MemoryMap() { Destroy(); }

int MemoryMap::AddSegment(u64 start, u32 size32, u8 flags) {
    if (size32 == 0) return 0;
    // Align the start down to 8 and round the size up to 8. The arithmetic is kept
    // in 64 bits: a size that no longer fits the 32-bit size field is refused
    // instead of wrapping to a tiny segment.
    u64 size = size32;
    size += start & 7;
    start &= ~u64{7};
    size = (size + 7) & ~u64{7};
    if (size > kMaxSegmentSize) return -1;
    u64 end = start + size;
    if (end <= start) end = ~u64{0};

    for (const SimMemorySegment& s : segments)
        if (s.size != 0 && start < s.end && s.start < end) return -1;

    dirty = 1;
    for (SimMemorySegment& p : segments) {
        if (p.size != 0) continue;
        if (start < p.end && p.start < end) {
            p.start = std::min(p.start, start);
            p.end = std::max(p.end, end);
        } else if (start < p.start && end + kMergeGap >= p.start) {
            p.start = start;
        } else if (start >= p.end && p.end + kMergeGap >= start) {
            p.end = end;
        } else {
            continue;
        }
        p.flags |= flags;
        return 0;
    }
    segments.push_back(SimMemorySegment{start, end, 0, flags, nullptr});
    return 0;
}

const SimSegmentInfo* MemoryMap::GetSegment(u32 index) {
    if (index >= segments.size()) return nullptr;
    segmentInfo = SimSegmentInfo{segments[index].start, segments[index].end, segments[index].flags};
    return &segmentInfo;
}

void MemoryMap::Finalize() {
    if (dirty) {
        CloseWindow();
        writable.clear();
        executable.clear();
        for (SimMemorySegment& s : segments) {
            if (s.size == 0) {
                // A merged pending range can still span more than 32 bits; keep it
                // at the largest size the 32-bit field can describe.
                s.size = static_cast<u32>(std::min<u64>(s.end - s.start, kMaxSegmentSize));
                s.end = s.start + s.size;
            }
            if (!s.storage) {
                // Zero-filled, so every run of the same image starts from the same memory.
                s.storage = static_cast<u8*>(std::calloc(u64{s.size} + 8, 1));
                if (!s.storage) throw std::bad_alloc();
            }
            if ((s.flags & (SEG_W | SEG_X)) == (SEG_W | SEG_X) && !s.codePages) {
                // The spill bytes may be stored to as well.
                const u64 pages = ((u64{s.size} + 8) >> kCodePageShift) + 1;
                s.codePages = static_cast<u64*>(std::calloc((pages + 63) / 64, sizeof(u64)));
                if (!s.codePages) throw std::bad_alloc();
            }
            if (s.flags & SEG_W) writable.push_back(s);
            if (s.flags & SEG_X) executable.push_back(s);
        }
        dirty = 0;
    }
    if (!simulator->memoryMap) InstallMemoryInterface(this, simulator);
}

SimMemorySegment* MemoryMap::FindAny(u64 address) {
    for (SimMemorySegment& s : segments)
        if (s.size != 0 && address >= s.start && address < s.end) return &s;
    return nullptr;
}

u32 MemoryMap::Read(u64 address, u32 length, void* destination) {
    Finalize();
    SimMemorySegment* s = FindAny(address);
    if (!s) return 0;
    const u32 n = static_cast<u32>(std::min<u64>(s->end - address, length));
    if (n) std::memcpy(destination, s->storage + (address - s->start), n);  // no bytes: the buffer may be null
    return n;
}

bool MemoryMap::Write(u64 address, u32 length, const void* source) {
    Finalize();
    SimMemorySegment* s = FindAny(address);
    if (!s) return false;
    const u32 n = static_cast<u32>(std::min<u64>(s->end - address, length));
    if (n == 0) return true;  // a zero-length write (n is at least 1 otherwise): the source may be null
    std::memcpy(s->storage + (address - s->start), source, n);
    // Loads, GDB memory writes and semihosting reads may replace code that was
    // decoded already: let it decode again. Writable code marks the pages that hold
    // decoded code, so a write there (a data buffer filled by a debugger) passes the
    // others by, as a target store does.
    if (s->codePages)
        InvalidateMarkedCode(*s, address, n);
    else
        simulator->InvalidateDecodedRange(address, n);
    return n == length;
}

void MemoryMap::NoteDecodedCode(u64 address) {
    for (SimMemorySegment& s : writable) {
        if (!s.codePages || address - s.start >= s.size) continue;
        // The instruction's last halfword may lie in the next page.
        const u64 first = (address - s.start) >> kCodePageShift;
        const u64 last = (address - s.start + 3) >> kCodePageShift;
        for (u64 p = first; p <= last; ++p) s.codePages[p >> 6] |= u64{1} << (p & 63);
        if (s.codePages == simulator->windowCodePages) KeepStoreWindowClear(s, first, last);
        return;
    }
}

void MemoryMap::KeepStoreWindowClear(const SimMemorySegment& s, u64 first, u64 last) {
    const u64 start = simulator->storeWindowStart, end = start + simulator->storeWindowLimit[0];
    const u64 from = s.start + (first << kCodePageShift), to = s.start + ((last + 1) << kCodePageShift);
    if (to <= start || end <= from) return;
    // What is left on either side of the new code; the larger part stays open.
    const u64 below = from > start ? from - start : 0, above = end > to ? end - to : 0;
    if (below >= above)
        SetStoreWindow(simulator, start, below);
    else
        SetStoreWindow(simulator, to, above);
}

void MemoryMap::OpenStoreWindow(const SimMemorySegment& s, u64 address) {
    const u64* marks = s.codePages;
    const u64 page = (address - s.start) >> kCodePageShift;
    // A store into code leaves the store window where it is.
    if ((marks[page >> 6] >> (page & 63)) & 1) return;
    // The run of unmarked pages around the address, a mark word at a time.
    u64 low = page;
    while (low > 0) {
        const u64 p = low - 1;
        const u64 below = marks[p >> 6] & (~u64{0} >> (63 - (p & 63)));
        if (below) {
            low = (p & ~u64{63}) + (63 - std::countl_zero(below)) + 1;
            break;
        }
        low = p & ~u64{63};
    }
    const u64 pages = (u64{s.size} + (u64{1} << kCodePageShift) - 1) >> kCodePageShift;
    u64 high = page + 1;
    while (high < pages) {
        const u64 above = marks[high >> 6] & (~u64{0} << (high & 63));
        if (above) {
            high = (high & ~u64{63}) + std::countr_zero(above);
            break;
        }
        high = (high | 63) + 1;
    }
    const u64 start = s.start + (low << kCodePageShift);
    const u64 end = std::min(s.start + (high << kCodePageShift), s.start + s.size);
    SetStoreWindow(simulator, start, end - start);
}

void MemoryMap::InvalidateMarkedCode(const SimMemorySegment& s, u64 address, u64 length) {
    const u64 end = address + length;
    const u64 first = (address - s.start) >> kCodePageShift;
    const u64 last = (end - 1 - s.start) >> kCodePageShift;
    auto marked = [&s](u64 p) { return (s.codePages[p >> 6] >> (p & 63)) & 1; };
    u64 low = last + 1, high = 0;  // the marked pages
    for (u64 p = first; p <= last; ++p) {
        if (!marked(p)) continue;
        // One invalidation for each run of marked pages.
        u64 q = p;
        while (q < last && marked(q + 1)) ++q;
        const u64 from = std::max(address, s.start + (p << kCodePageShift));
        const u64 to = std::min(end, s.start + ((q + 1) << kCodePageShift));
        simulator->InvalidateDecodedRange(from, to - from);
        low = std::min(low, p);
        high = q;
        p = q;
    }
    if (low > high) return;
    // A marked page keeps its mark while decoded code is left in it (the write covered
    // part of it): one walk over the decoded slots of the marked pages finds them all.
    const u64 words = ((high - low) >> 6) + 1;
    u64 few[4] = {};
    std::vector<u64> many;
    u64* keep = few;
    if (words > 4) keep = (many.assign(words, 0), many.data());
    const u64 pageStart = s.start + (low << kCodePageShift);
    simulator->ForEachDecodedCovering(pageStart, (high - low + 1) << kCodePageShift, [&](u64 at) {
        // An instruction in a page's last halfword may reach into the next one.
        for (const u64 byte : {at, at + 2}) {
            if (byte < pageStart) continue;
            const u64 p = (byte - s.start) >> kCodePageShift;
            if (p <= high) keep[(p - low) >> 6] |= u64{1} << ((p - low) & 63);
        }
    });
    for (u64 p = low; p <= high; ++p)
        if (marked(p) && !((keep[(p - low) >> 6] >> ((p - low) & 63)) & 1)) s.codePages[p >> 6] &= ~(u64{1} << (p & 63));
}

namespace {
// A data window on a segment without code is kept against one with code.
bool TakesDataWindow(const Simulator* sim, const SimMemorySegment& s) {
    return (s.flags & SEG_W) && (sim->windowSize == 0 || !(s.flags & SEG_X) || sim->windowCodePages != nullptr);
}
}  // namespace

void MemoryMap::FollowStore(const SimMemorySegment& s, u64 address) {
    if (!windowAllowed || !TakesDataWindow(simulator, s)) return;
    if (simulator->windowStorage != s.storage) SetDataWindow(simulator, s.storage, s.start, s.size, s.codePages);
    if (s.codePages) OpenStoreWindow(s, address);
}

void MemoryMap::FollowLoad(const SimMemorySegment& s, u64 address) {
    if (!windowAllowed) return;
    if (TakesDataWindow(simulator, s)) return FollowStore(s, address);
    SetReadWindow(simulator, s.storage, s.start, s.size);
}

void MemoryMap::CloseWindow() {
    SetDataWindow(simulator, nullptr, 0, 0, nullptr);
    SetReadWindow(simulator, nullptr, 0, 0);
}

void MemoryMap::Destroy() {
    CloseWindow();
    for (SimMemorySegment& s : segments) {
        std::free(s.storage);
        std::free(s.codePages);
        s.storage = nullptr;
        s.codePages = nullptr;
    }
    segments.clear();
    writable.clear();
    executable.clear();
}

int MemoryMap::ReadArgument(u64* cursor, int align, u64* out, u32 kind) {
    const u64 bits = simulator->GetTargetInfo(kind);
    if (bits == 32) {
        if (align > 0) *cursor = (*cursor + 3) & ~u64{3};
        *out = simulator->read32(simulator->memoryMap, *cursor);
        *cursor += 4;
        return 0;
    }
    if (bits == 64) {
        if (align > 0) *cursor = (*cursor + 7) & ~u64{7};
        *out = simulator->read64(simulator->memoryMap, *cursor);
        *cursor += 8;
        return 0;
    }
    return 1;
}

int MemoryMap::WriteArgument(u64* cursor, int align, u64 value, u32 kind) {
    const u64 bits = simulator->GetTargetInfo(kind);
    if (bits == 32) {
        if (align > 0) *cursor = (*cursor + 3) & ~u64{3};
        simulator->write32(simulator->memoryMap, *cursor, static_cast<u32>(value));
        *cursor += 4;
        return 0;
    }
    if (bits == 64) {
        if (align > 0) *cursor = (*cursor + 7) & ~u64{7};
        simulator->write64(simulator->memoryMap, *cursor, value);
        *cursor += 8;
        return 0;
    }
    return 1;
}

int MemoryMap::ReadArgumentAsInt(u64* cursor, int keepWidth, u64* out) {
    const int r = ReadArgument(cursor, 0, out, 7);
    if (r != 0) return r;
    if (!keepWidth) {
        const u64 ptrBits = simulator->GetTargetInfo(7);
        const u64 intBits = simulator->GetTargetInfo(4);
        if (simulator->bigEndian)
            *out >>= (ptrBits - intBits) & 63;
        else if (intBits < 64)
            *out &= (u64{1} << intBits) - 1;
    }
    return 0;
}
