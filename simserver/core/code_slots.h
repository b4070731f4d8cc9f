#pragma once
/// CodeSlots: the decoded slots (decoded_slot.h) of a core's code regions.
///
/// Slots are allocated a block at a time, when an address of the block is first
/// looked up (first execution, a branch resolving its target, a breakpoint), so
/// their memory follows the code a program runs, not the size of its executable
/// memory: 1 GiB of executable RAM costs a table of block pointers, not 32 GiB of
/// slots.
///
/// A block holds kBlockHalfwords slots in lines of kLineHalfwords, each line followed
/// by two guard slots: a 16-bit instruction in a line's last halfword continues into
/// the first guard, a 32-bit one into the second. A guard continues into the next line
/// through the run's gate (decoded_slot.h), so straight-line code passes a gate at least
/// every kLineHalfwords halfwords; within a block a guard's `link.slot` is the slot of
/// its address in the next line, behind a block's last line the core looks the address
/// up (the next block, or an instruction-fetch fault past the region).
///
/// Two slots of guard kind lie before a block's first line as well, so that the two slots
/// before any line's first are guards: a look at a code slot's neighbours in memory
/// (Simulator::FollowPairOf) stays inside the block and finds no code across a line edge.
///
/// Blocks stay until the next AddRegion or destruction, so slot pointers held by
/// decoded branches stay valid while the regions do.

#include <algorithm>
#include <vector>

#include "decoded_slot.h"
#include "sim_types.h"

class CodeSlots {
public:
    static constexpr u32 kBlockShift = 11;
    static constexpr u32 kBlockHalfwords = 1u << kBlockShift;  ///< 4 KiB of code
    static constexpr u32 kLineShift = 6;
    static constexpr u32 kLineHalfwords = 1u << kLineShift;  ///< the most instructions between two gates
    static constexpr u32 kGuardSlots = 2;                    ///< behind every line
    static constexpr u32 kLeadSlots = 2;                     ///< before a block's first line
    static constexpr u32 kBlockSlots = kBlockHalfwords + kGuardSlots * (kBlockHalfwords >> kLineShift);

    CodeSlots() = default;
    ~CodeSlots();
    CodeSlots(const CodeSlots&) = delete;
    CodeSlots& operator=(const CodeSlots&) = delete;

    /// Where the handler of fresh slots is kept (the core's decodeEntry, which tests
    /// may replace) and the handlers of guard slots: `guard` for those whose link is set,
    /// `guardOut` behind a block's last line until it links them; set by the core before
    /// any lookup.
    const SlotHandler* fresh = nullptr;
    SlotHandler guard = nullptr;
    SlotHandler guardOut = nullptr;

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
        return block + SlotIndex(index & (kBlockHalfwords - 1));
    }
    /// The slot of `address` when its block exists, else null (never allocates).
    DecodedSlot* Peek(u32 address) const {
        const Region* region = FindRegion(address);
        if (!region) return nullptr;
        const u32 index = (address - region->start) >> 1;
        DecodedSlot* block = region->blocks[index >> kBlockShift];
        return block ? block + SlotIndex(index & (kBlockHalfwords - 1)) : nullptr;
    }
    /// Every existing slot of [first, last) goes back to the fresh handler (stop flags,
    /// counters and overrides stay; an override keeps standing in front of it).
    void ResetRange(u64 first, u64 last);
    void ResetAll();
    /// Frees every block, keeping the regions: each slot is fresh at its next lookup, as
    /// after AddRegion. For a decoder that looks at instructions and never runs them.
    void ReleaseBlocks() { FreeBlocks(); }
    /// Marks the line of a code slot whose length a decode sets as stale (decoded_slot.h);
    /// a slot outside the code (a copy, a special slot) is left alone.
    void LengthChanged(const DecodedSlot* slot);
    /// Numbers the line of a code slot from the lengths of its slots: each slot's
    /// ordinal, and whether they hold (not where decoded instructions overlap).
    void RecountLine(const DecodedSlot* slot);
    /// Calls f(address) for every existing slot of [first, last) that holds anything but
    /// the fresh handler, in one walk over the allocated blocks.
    template <class F>
    void ForEachDecoded(u64 first, u64 last, F f) const {
        ForEachExisting(first, last, [this, &f](const DecodedSlot& s) {
            if (OwnHandler(&s) != *fresh) f(s.address);
            return false;
        });
    }
    void ClearCounters();
    /// Bytes of slots allocated so far.
    u64 AllocatedBytes() const { return allocatedBytes_; }
    /// True when the slot is fresh: its own handler is the decode-on-first-execution one.
    bool IsFresh(const DecodedSlot* slot) const { return OwnHandler(slot) == *fresh; }

    /// Where halfword `index` of a block lies among its slots (guards included).
    static constexpr u32 SlotIndex(u32 index) { return index + kGuardSlots * (index >> kLineShift); }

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
    /// The first slot of the line that holds code slot `slot`, or null when `slot` is no
    /// code slot of an allocated block.
    DecodedSlot* LineOf(const DecodedSlot* slot) const;
    /// Calls f(slot) for every existing code slot of [first, last) (guards left out),
    /// until f returns true.
    template <class F>
    void ForEachExisting(u64 first, u64 last, F f) const;
    void FreeBlocks();

    /// Every allocated block: where its first slot's code starts and how many halfwords
    /// it has. Range operations walk this list, never the tables.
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

template <class F>
inline void CodeSlots::ForEachExisting(u64 first, u64 last, F f) const {
    for (const Block& block : allocated_) {
        const u64 blockEnd = block.start + 2 * u64{block.count};
        if (last <= block.start || first >= blockEnd) continue;
        const u64 from = (std::max<u64>(first, block.start) - block.start) >> 1;
        const u64 to = (std::min<u64>(last, blockEnd) - block.start + 1) >> 1;  // exclusive
        for (u64 k = from; k < to; ++k)
            if (f(block.slots[SlotIndex(static_cast<u32>(k))])) return;
    }
}
