#pragma once
/// CodeSlots: the decoded slots (decoded_slot.h) of a core's code regions.
///
/// Slots are allocated a block at a time, when an address of the block is first
/// looked up (first execution, a branch resolving its target, a breakpoint), so
/// their memory follows the code a program runs, not the size of its executable
/// memory: 1 GiB of executable RAM costs a table of block pointers, not 24 GiB of
/// slots.
///
/// A block holds kBlockHalfwords slots and two guard slots behind them: a 16-bit
/// instruction in the block's last halfword continues into the first guard, a 32-bit
/// one into the second. A guard's handler looks the PC up again, which moves on into
/// the next block or halts with an instruction-fetch fault past the region.
///
/// Blocks stay until the next AddRegion or destruction, so slot pointers held by
/// decoded branches stay valid while the regions do.
///
/// Each block sits at the start of its own kBlockAlign-aligned allocation behind a small
/// header, so the code address of any slot follows from the slot pointer alone
/// (AddressOf): a core need not keep its PC up to date per instruction to know it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoded_slot.h"
#include "sim_types.h"

class CodeSlots {
public:
    static constexpr u32 kBlockShift = 11;
    static constexpr u32 kBlockHalfwords = 1u << kBlockShift;  ///< 4 KiB of code, 96 KiB of slots
    static constexpr u32 kGuardSlots = 2;
    /// Alignment (and size) of a block's allocation: header and slots fit in it.
    static constexpr uintptr_t kBlockAlign = uintptr_t{1} << 17;

    CodeSlots() = default;
    ~CodeSlots();
    CodeSlots(const CodeSlots&) = delete;
    CodeSlots& operator=(const CodeSlots&) = delete;

    /// Where the handler of fresh slots is kept (the core's decodeEntry, which tests
    /// may replace) and the handler of guard slots; set by the core before any lookup.
    const SlotHandler* fresh = nullptr;
    SlotHandler guard = nullptr;

    /// Adds the region [start, end); frees every block (breakpoint flags and decoded
    /// code start afresh).
    void AddRegion(u32 start, u32 end);
    bool Contains(u32 address) const { return FindRegion(address) != nullptr; }
    /// The slot of `address`, allocating its block; null outside every region.
    DecodedSlot* Get(u32 address) {
        Region* region = FindRegion(address);
        if (!region) return nullptr;
        const u32 index = (address - region->start) >> 1;
        DecodedSlot*& block = region->blocks[index >> kBlockShift];
        if (!block) block = AllocateBlock(*region, index >> kBlockShift);
        return block + (index & (kBlockHalfwords - 1));
    }
    /// The slot of `address` when its block exists, else null (never allocates).
    DecodedSlot* Peek(u32 address) const;
    /// The code address of a slot of this table, guards included (a guard's address is
    /// that of the halfword it stands for, behind the block). Only for slots that Get or
    /// Peek returned, or that lie in the same block.
    static u32 AddressOf(const DecodedSlot* slot) { return HeaderOf(slot)->start + 2 * SlotIndex(slot); }
    /// A slot's position in its block (0 for the first; guards follow the last).
    static u32 SlotIndex(const DecodedSlot* slot) { return static_cast<u32>(slot - HeaderOf(slot)->Slots()); }
    /// Calls f(slot) for every existing slot of [first, last) (guards not included) until
    /// f returns true.
    template <class F>
    void ForEachExisting(u64 first, u64 last, F f) const;
    /// Every existing slot of [first, last) goes back to the fresh handler (stop flags
    /// and counters stay).
    void ResetRange(u64 first, u64 last);
    void ResetAll();
    /// True when an existing slot of [first, last) holds anything but the fresh handler.
    bool AnyDecoded(u64 first, u64 last) const;
    void ClearCounters();
    /// Bytes of slots allocated so far.
    u64 AllocatedBytes() const { return allocatedBytes_; }

private:
    /// The start of a block's allocation; its slots follow.
    struct alignas(64) BlockHeader {
        u32 start;  ///< code address of the first slot
        u32 count;  ///< slots, guards not counted
        DecodedSlot* Slots() { return reinterpret_cast<DecodedSlot*>(this + 1); }
        const DecodedSlot* Slots() const { return reinterpret_cast<const DecodedSlot*>(this + 1); }
    };
    static_assert(sizeof(BlockHeader) + (kBlockHalfwords + kGuardSlots) * sizeof(DecodedSlot) <= kBlockAlign,
                  "a block fits its allocation");
    static const BlockHeader* HeaderOf(const DecodedSlot* slot) {
        return reinterpret_cast<const BlockHeader*>(reinterpret_cast<uintptr_t>(slot) & ~(kBlockAlign - 1));
    }

    struct Region {
        u32 start;
        u32 end;
        /// One pointer per block, null until allocated. Zeroed pages from calloc, so a
        /// large region costs no memory until code runs in it.
        DecodedSlot** blocks;
        u32 blockCount;
    };
    const Region* FindRegion(u32 address) const {
        for (const Region& r : regions_)
            if (address - r.start < r.end - r.start) return &r;
        return nullptr;
    }
    Region* FindRegion(u32 address) { return const_cast<Region*>(static_cast<const CodeSlots*>(this)->FindRegion(address)); }
    DecodedSlot* AllocateBlock(Region& region, u32 block);
    void FreeBlocks();

    /// Every allocated block (range operations walk this list, never the tables).
    struct Block {
        DecodedSlot** entry;  ///< its pointer in the region's table
        BlockHeader* header;
    };
    std::vector<Region> regions_;
    std::vector<Block> allocated_;
    u64 allocatedBytes_ = 0;
};

template <class F>
void CodeSlots::ForEachExisting(u64 first, u64 last, F f) const {
    for (const Block& block : allocated_) {
        DecodedSlot* slots = block.header->Slots();
        const u64 start = block.header->start;
        const u64 blockEnd = start + 2 * u64{block.header->count};
        if (last <= start || first >= blockEnd) continue;
        const u64 from = (std::max<u64>(first, start) - start) >> 1;
        const u64 to = (std::min<u64>(last, blockEnd) - start + 1) >> 1;  // exclusive
        for (u64 k = from; k < to; ++k)
            if (f(slots[k])) return;
    }
}
