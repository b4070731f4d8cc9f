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

#include <vector>

#include "decoded_slot.h"
#include "sim_types.h"

class CodeSlots {
public:
    static constexpr u32 kBlockShift = 11;
    static constexpr u32 kBlockHalfwords = 1u << kBlockShift;  ///< 4 KiB of code, 96 KiB of slots
    static constexpr u32 kGuardSlots = 2;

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
    /// Calls f(slot) for every existing slot of [first, last).
    template <class F>
    void ForEachExisting(u64 first, u64 last, F f) const;
    void FreeBlocks();

    /// Every allocated block: where its first slot's code starts and how many slots it
    /// has (guards not counted). Range operations walk this list, never the tables.
    struct Block {
        DecodedSlot** entry;  ///< its pointer in the region's table
        DecodedSlot* slots;
        u32 start;
        u32 count;
    };
    std::vector<Region> regions_;
    std::vector<Block> allocated_;
    u64 allocatedBytes_ = 0;
};
