#include "code_slots.h"

#include <algorithm>
#include <cstdlib>
#include <new>

CodeSlots::~CodeSlots() {
    FreeBlocks();
    for (Region& region : regions_) std::free(region.blocks);
}

void CodeSlots::AddRegion(u32 start, u32 end) {
    FreeBlocks();
    const u32 halfwords = (end - start) / 2;
    const u32 count = static_cast<u32>((u64{halfwords} + kBlockHalfwords - 1) >> kBlockShift);
    auto* blocks = static_cast<DecodedSlot**>(std::calloc(count ? count : 1, sizeof(DecodedSlot*)));
    if (!blocks) throw std::bad_alloc();
    regions_.push_back(Region{start, end, blocks, count});
}

DecodedSlot* CodeSlots::AllocateBlock(Region& region, u32 block) {
    const u32 halfwords = (region.end - region.start) / 2;
    const u32 n = std::min<u32>(kBlockHalfwords, halfwords - (block << kBlockShift));
    auto* slots = static_cast<DecodedSlot*>(std::calloc(u64{n} + kGuardSlots, sizeof(DecodedSlot)));
    if (!slots) throw std::bad_alloc();
    for (u32 i = 0; i < n; ++i) slots[i].handler = *fresh;
    for (u32 i = 0; i < kGuardSlots; ++i) slots[n + i].handler = guard;
    allocatedBytes_ += (u64{n} + kGuardSlots) * sizeof(DecodedSlot);
    allocated_.push_back(Block{&region.blocks[block], slots, region.start + (block << (kBlockShift + 1)), n});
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
    for (const Block& block : allocated_) {
        const u64 blockEnd = block.start + 2 * u64{block.count};
        if (last <= block.start || first >= blockEnd) continue;
        const u64 from = (std::max<u64>(first, block.start) - block.start) >> 1;
        const u64 to = (std::min<u64>(last, blockEnd) - block.start + 1) >> 1;  // exclusive
        for (u64 k = from; k < to; ++k)
            if (f(block.slots[k])) return;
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
    // Only the entries that were set: reading the rest would fault in every page of a
    // large table.
    for (const Block& block : allocated_) {
        std::free(block.slots);
        *block.entry = nullptr;
    }
    allocated_.clear();
    allocatedBytes_ = 0;
}
