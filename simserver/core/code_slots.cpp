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
    const u32 lines = (n + kLineHalfwords - 1) >> kLineShift;
    const u64 total = u64{n} + u64{kGuardSlots} * lines;
    const u64 bytes = (total + kLeadSlots) * sizeof(DecodedSlot);
    auto* memory = static_cast<DecodedSlot*>(std::aligned_alloc(alignof(DecodedSlot), bytes));
    if (!memory) throw std::bad_alloc();
    std::memset(static_cast<void*>(memory), 0, bytes);
    for (u32 k = 0; k < kLeadSlots; ++k) memory[k].kind = SLOT_GUARD;
    DecodedSlot* const slots = memory + kLeadSlots;
    const u32 base = region.start + (block << (kBlockShift + 1));
    for (u32 line = 0; line < lines; ++line) {
        const u32 first = line << kLineShift;
        const u32 length = std::min(kLineHalfwords, n - first);
        DecodedSlot* s = slots + SlotIndex(first);
        for (u32 i = 0; i < length; ++i) {
            s[i].handler = *fresh;
            s[i].address = base + 2 * (first + i);
            s[i].kind = SLOT_CODE;
        }
        // The guards stand for the next two halfwords; inside the block those are the
        // first two slots of the next line (two slots further: past both guards).
        const bool inside = line + 1 < lines;
        for (u32 g = 0; g < kGuardSlots; ++g) {
            DecodedSlot& guardSlot = s[length + g];
            guardSlot.handler = inside ? guard : guardOut;
            guardSlot.address = base + 2 * (first + length + g);
            guardSlot.kind = SLOT_GUARD;
            guardSlot.link.slot = inside ? &guardSlot + kGuardSlots : nullptr;
        }
    }
    allocatedBytes_ += bytes;
    allocated_.push_back(Block{&region.blocks[block], slots, base, n});
    return slots;
}

void CodeSlots::ResetRange(u64 first, u64 last) {
    for (const Block& block : allocated_) {
        const u64 blockEnd = block.start + 2 * u64{block.count};
        if (last <= block.start || first >= blockEnd) continue;
        const u32 from = static_cast<u32>((std::max<u64>(first, block.start) - block.start) >> 1);
        const u32 to = static_cast<u32>((std::min<u64>(last, blockEnd) - block.start + 1) >> 1);  // exclusive
        auto reset = [this](DecodedSlot& s) {
            SetOwnHandler(&s, *fresh);
            s.fused = kNotPaired;
        };
        for (u32 k = from; k < to; ++k) reset(block.slots[SlotIndex(k)]);
        // An instruction fused with one that begins in the range runs it too: the slot
        // before the range, or a 32-bit first two before it.
        if (from > 0 && block.slots[SlotIndex(from - 1)].fused) reset(block.slots[SlotIndex(from - 1)]);
        if (from > 1 && block.slots[SlotIndex(from - 2)].fused && block.slots[SlotIndex(from - 2)].length == 2)
            reset(block.slots[SlotIndex(from - 2)]);
        // A pair of three reaches up to four halfwords on from its first.
        for (u32 back = 2; back <= 4 && back <= from; ++back)
            if (block.slots[SlotIndex(from - back)].fused & kPairOfThree) reset(block.slots[SlotIndex(from - back)]);
    }
}

DecodedSlot* CodeSlots::LineOf(const DecodedSlot* slot) const {
    const Region* region = FindRegion(slot->address);
    if (!region) return nullptr;
    const u32 index = (slot->address - region->start) >> 1;
    DecodedSlot* block = region->blocks[index >> kBlockShift];
    const u32 inBlock = index & (kBlockHalfwords - 1);
    if (!block || block + SlotIndex(inBlock) != slot) return nullptr;
    return block + SlotIndex(inBlock & ~(kLineHalfwords - 1));
}

void CodeSlots::LengthChanged(const DecodedSlot* slot) {
    if (slot->lineCounts == kLineStale) return;  // numbered again before the next count
    DecodedSlot* s = LineOf(slot);
    if (!s) return;
    for (; s->kind == SLOT_CODE; ++s) s->lineCounts = kLineStale;
    for (u32 g = 0; g < kGuardSlots; ++g, ++s) s->lineCounts = kLineStale;
}

void CodeSlots::RecountLine(const DecodedSlot* slot) {
    DecodedSlot* const line = LineOf(slot);
    if (!line) return;
    u8 n = 0;
    bool overlap = false;
    DecodedSlot* s = line;
    for (; s->kind == SLOT_CODE; ++s) {
        if (s->length == 0) continue;
        ++n;
        // A second instruction decoded inside a 32-bit one: the lengths lead through one
        // of them only, depending on where a segment starts.
        if (s->length > 1 && s[1].kind == SLOT_CODE && s[1].length != 0) overlap = true;
    }
    for (DecodedSlot* t = line; t < s; ++t) {
        t->ordinal = n;
        if (t->length != 0) --n;
    }
    for (u32 g = 0; g < kGuardSlots; ++g) s[g].ordinal = 0;
    const u8 state = overlap ? kLineWalks : kLineCounted;
    for (DecodedSlot* t = line; t < s + kGuardSlots; ++t) t->lineCounts = state;
}

void CodeSlots::ResetAll() { ResetRange(0, ~u64{0}); }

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
        std::free(block.slots - kLeadSlots);
        *block.entry = nullptr;
    }
    allocated_.clear();
    allocatedBytes_ = 0;
}
