#include "code_slots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    void* memory = std::aligned_alloc(kBlockAlign, kBlockAlign);
    if (!memory) throw std::bad_alloc();
    const u64 bytes = (u64{n} + kGuardSlots) * sizeof(DecodedSlot);
    std::memset(memory, 0, sizeof(BlockHeader) + bytes);
    auto* header = static_cast<BlockHeader*>(memory);
    header->start = region.start + (block << (kBlockShift + 1));
    header->count = n;
    DecodedSlot* slots = header->Slots();
    for (u32 i = 0; i < n; ++i) slots[i].handler = *fresh;
    for (u32 i = 0; i < kGuardSlots; ++i) slots[n + i].handler = guard;
    allocatedBytes_ += bytes;
    allocated_.push_back(Block{&region.blocks[block], header});
    return slots;
}

DecodedSlot* CodeSlots::Peek(u32 address) const {
    const Region* region = FindRegion(address);
    if (!region) return nullptr;
    const u32 index = (address - region->start) >> 1;
    DecodedSlot* block = region->blocks[index >> kBlockShift];
    return block ? block + (index & (kBlockHalfwords - 1)) : nullptr;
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
        std::free(block.header);
        *block.entry = nullptr;
    }
    allocated_.clear();
    allocatedBytes_ = 0;
}
