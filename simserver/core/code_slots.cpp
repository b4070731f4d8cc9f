#include "code_slots.h"

#include <algorithm>
#include <cstdlib>
#include <new>

void CodeSlots::AddRegion(u32 start, u32 end) {
    FreeBlocks();
    const u32 halfwords = (end - start) / 2;
    regions_.push_back(Region{start, end, std::vector<DecodedSlot*>((u64{halfwords} + kBlockHalfwords - 1) >> kBlockShift)});
}

DecodedSlot* CodeSlots::AllocateBlock(Region& region, u32 block) {
    const u32 halfwords = (region.end - region.start) / 2;
    const u32 n = std::min<u32>(kBlockHalfwords, halfwords - (block << kBlockShift));
    auto* slots = static_cast<DecodedSlot*>(std::calloc(u64{n} + kGuardSlots, sizeof(DecodedSlot)));
    if (!slots) throw std::bad_alloc();
    for (u32 i = 0; i < n; ++i) slots[i].handler = *fresh;
    for (u32 i = 0; i < kGuardSlots; ++i) slots[n + i].handler = guard;
    allocatedBytes_ += (u64{n} + kGuardSlots) * sizeof(DecodedSlot);
    return slots;
}

DecodedSlot* CodeSlots::Peek(u32 address) const {
    const Region* region = FindRegion(address);
    if (!region) return nullptr;
    const u32 index = (address - region->start) >> 1;
    DecodedSlot* block = region->blocks[index >> kBlockShift];
    return block ? block + (index & (kBlockHalfwords - 1)) : nullptr;
}

template <class F>
void CodeSlots::ForEachExisting(u64 first, u64 last, F f) const {
    for (const Region& region : regions_) {
        if (last <= region.start || first >= region.end) continue;
        const u64 from = (std::max<u64>(first, region.start) - region.start) >> 1;
        const u64 to = (std::min<u64>(last, region.end) - region.start + 1) >> 1;  // exclusive
        for (u64 i = from; i < to;) {
            const u64 blockEnd = std::min<u64>(((i >> kBlockShift) + 1) << kBlockShift, to);
            if (DecodedSlot* block = region.blocks[i >> kBlockShift]) {
                for (u64 k = i; k < blockEnd; ++k)
                    if (f(block[k & (kBlockHalfwords - 1)])) return;
            }
            i = blockEnd;
        }
    }
}

void CodeSlots::ResetRange(u64 first, u64 last) {
    ForEachExisting(first, last, [this](DecodedSlot& s) {
        s.handler = *fresh;
        return false;
    });
}

void CodeSlots::ResetAll() { ResetRange(0, ~u64{0}); }

bool CodeSlots::AnyDecoded(u64 first, u64 last) const {
    bool any = false;
    ForEachExisting(first, last, [this, &any](DecodedSlot& s) { return any = s.handler != *fresh; });
    return any;
}

void CodeSlots::ClearCounters() {
    ForEachExisting(0, ~u64{0}, [](DecodedSlot& s) {
        s.execCount = s.skipCount = 0;
        return false;
    });
}

void CodeSlots::FreeBlocks() {
    for (Region& region : regions_)
        for (DecodedSlot*& block : region.blocks) {
            std::free(block);
            block = nullptr;
        }
    allocatedBytes_ = 0;
}
