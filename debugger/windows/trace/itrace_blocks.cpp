/*
 * Stores the trace as blocks of function runs and answers which block or run holds an instruction
 * and where it sits in pixels. Blocks and runs record where they start; a run's length follows
 * from the next start. ITRACE_AppendAddresses adds or fills blocks, ITRACE_TrimOldest cuts at the
 * far end, and both then rebuild the running sums that the bisecting lookups depend on. Any other
 * change to runs, expanded flags or metrics needs ITRACE_LayoutBlock first, because block heights
 * feed those sums, then ITRACE_UpdateBlockOffsets. Block and run pointers point into the vectors,
 * so an insertion or removal can invalidate them.
 */
#include "itrace_blocks.h"

#include <algorithm>

#include "addr_range.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"
#include "trace_store.h"

namespace {

struct Store {
    // Once the sums are rebuilt, firstInst, firstItem and offset do not decrease along this
    // vector, which is what makes bisection over them valid.
    QVector<ITRACE_BLOCK> blocks;
    int H = 14, L = 14;
    uint64_t (*currentPc)() = nullptr;
};

Store& S() {
    static Store s;
    return s;
}

// Last index whose key is not above value (0 when every key is above it), by bisection.
template <typename Key>
int FloorIndex(int count, int64_t value, Key key) {
    int lo = 0, hi = count;  // first index whose key is above value lies in [lo, hi]
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (key(mid) <= value) lo = mid + 1;
        else hi = mid;
    }
    return std::max(lo - 1, 0);
}

// The product is cut to whole pixels: with H = 14 it is 1.1 * 17 = 18.7, so 18.
int32_t SeparatorHeight() { return int32_t(1.1 * (S().H + 3)); }

}  // namespace

int ITRACE_Classify(const TRIPLE& p) {
    if (p.item == -1 && p.line == -1 && p.column == -1) return 0;
    // A header needs no column: {5, -1, -1} gets past the first test because of its item and ends
    // up as 2.
    if (p.line != -1) return 1;
    return 2;
}

const char* ITRACE_HaltText(int32_t kind) {
    switch (kind) {
    case 1: return "CPU reset";
    case 2:
    case 3: return "CPU halt at breakpoint";
    case 4: return "RunTo complete";
    case 5: return "CPU halt at semihosting trap";
    case 6: return "Single step complete";
    case 7: return "Step into complete";
    case 8: return "Step over complete";
    case 9: return "Step out complete";
    case ITRACE_KIND_CONTINUED: return "";
    default: return "CPU halt";
    }
}

const char* ITRACE_ResumeText(int32_t kind) {
    switch (kind) {
    case 4: return "Running To";
    case 6: return "Single stepping";
    case 7: return "Stepping into";
    case 8: return "Stepping over";
    case 9: return "Stepping out";
    default: return "Resuming";
    }
}

// Stored heights and offsets keep their old values until ITRACE_LayoutAll and then
// ITRACE_UpdateBlockOffsets have run.
void ITRACE_SetMetrics(int headerHeight, int lineHeight) {
    S().H = headerHeight;
    S().L = lineHeight;
}
int ITRACE_HeaderHeight() { return S().H; }
int ITRACE_LineHeight() { return S().L; }

int ITRACE_GetBlockCount() { return int(S().blocks.size()); }

ITRACE_BLOCK* ITRACE_GetBlock(int index) {
    auto& b = S().blocks;
    return index >= 0 && index < b.size() ? &b[index] : nullptr;
}

ITRACE_BLOCK* ITRACE_InsertBlock(int index, int32_t kind) {
    auto& b = S().blocks;
    // An index equal to the size is allowed and appends the block as the oldest one.
    if (index < 0 || index > b.size()) return nullptr;
    ITRACE_BLOCK block;
    block.kind = kind;
    block.createIndex = index;
    block.runs.reserve(10);
    b.insert(index, block);
    // The block's running sums are still 0 here, and its neighbours keep theirs, until
    // ITRACE_UpdateBlockOffsets runs.
    return &b[index];
}

void ITRACE_RemoveBlock(int index) {
    auto& b = S().blocks;
    if (index >= 0 && index < b.size()) b.remove(index);
}

void ITRACE_ClearBlocks() { S().blocks.clear(); }

ITRACE_ITEM* ITRACE_GetItemInBlock(ITRACE_BLOCK* block, int i) {
    return block && i >= 0 && i < block->runs.size() ? &block->runs[i] : nullptr;
}

ITRACE_ITEM* ITRACE_GetLastItemInBlock(ITRACE_BLOCK* block) {
    return block && !block->runs.isEmpty() ? &block->runs.last() : nullptr;
}

// Runs hold no length of their own. With runs starting at 0, 4 and 9 in a block of 12
// instructions, the lengths are 4, 5 and 3. Changing instCount therefore resizes the last run.
int32_t ITRACE_GetRunLength(const ITRACE_BLOCK* block, int i) {
    if (!block || i < 0 || i >= block->runs.size()) return 0;
    const int32_t end = i + 1 < block->runs.size() ? block->runs[i + 1].firstInst : block->instCount;
    return end - block->runs[i].firstInst;
}

ITRACE_BLOCK* ITRACE_GetBlockOfItem(int32_t item, int* indexInBlock) {
    auto& b = S().blocks;
    if (item < 0 || item >= ITRACE_GetTotalItems()) return nullptr;
    // The range check above guarantees at least one block, so the floor index is usable.
    const int k = FloorIndex(int(b.size()), item, [&](int i) { return int64_t(b[i].firstItem); });
    // Blocks without runs share their firstItem with the next one: take the one holding the run.
    int i = k;
    while (i > 0 && b[i].firstItem > item) --i;
    while (i < b.size() && item - b[i].firstItem >= b[i].runs.size()) ++i;
    if (i >= b.size()) return nullptr;
    if (indexInBlock) *indexInBlock = item - b[i].firstItem;
    return &b[i];
}

// A g beyond the last instruction still yields the last block, as the search is a floor search; a
// caller that needs an exact hit compares g with ITRACE_GetTotalInsts.
int ITRACE_FindBlockOfInst(int32_t g) {
    auto& b = S().blocks;
    if (b.isEmpty() || g < 0) return -1;
    int i = FloorIndex(int(b.size()), g, [&](int k) { return int64_t(b[k].firstInst); });
    while (i + 1 < b.size() && b[i].instCount == 0 && b[i + 1].firstInst <= g) ++i;
    return i;
}

ITRACE_ITEM* ITRACE_GetItem(int32_t item) {
    int i = 0;
    ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    return block ? &block->runs[i] : nullptr;
}

int32_t ITRACE_GetItemFirstInst(int32_t item) {
    int i = 0;
    const ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    return block ? block->firstInst + block->runs[i].firstInst : 0;
}

// Two parts are added: the block's place in the trace and the run's place in the block. Expanding
// a run thus changes offsets inside one block only, while later blocks move through their sums.
int32_t ITRACE_GetItemOffset(int32_t item) {
    int i = 0;
    const ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    return block ? block->offset + block->runs[i].offset : 0;
}

// With H = L = 14, a collapsed run takes 17 pixels and an expanded one of 3 instructions takes 3 *
// 14 + 14 + 5 = 61.
static int32_t RunHeight(const ITRACE_BLOCK* block, int i) {
    if (!block->runs[i].expanded) return S().H + 3;
    return ITRACE_GetRunLength(block, i) * S().L + S().H + 5;
}

int32_t ITRACE_GetItemHeight(int32_t item) {
    int i = 0;
    const ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    return block ? RunHeight(block, i) : 0;
}

int32_t ITRACE_GetItemInstCount(int32_t item) {
    int i = 0;
    const ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    return block ? ITRACE_GetRunLength(block, i) : 0;
}

// Reads the last block's running sum, so the result is right only after ITRACE_UpdateBlockOffsets.
int32_t ITRACE_GetTotalInsts() {
    const auto& b = S().blocks;
    return b.isEmpty() ? 0 : b.last().firstInst + b.last().instCount;
}

int32_t ITRACE_GetTotalItems() {
    const auto& b = S().blocks;
    return b.isEmpty() ? 0 : b.last().firstItem + int32_t(b.last().runs.size());
}

// Offsets grow from the newest run at the bottom upwards. The separator's height is added after
// the last run, so it lies above the oldest run of the block and shifts no run offset. The block's
// own offset is left to ITRACE_UpdateBlockOffsets.
ITRACE_BLOCK* ITRACE_LayoutBlock(ITRACE_BLOCK* block) {
    if (!block) return block;
    int32_t y = 0;
    for (int i = 0; i < block->runs.size(); ++i) {
        block->runs[i].offset = y;
        y += RunHeight(block, i);
    }
    block->height = y + (block->kind == ITRACE_KIND_CONTINUED ? 0 : SeparatorHeight());
    return block;
}

void ITRACE_LayoutAll() {
    for (ITRACE_BLOCK& b : S().blocks) ITRACE_LayoutBlock(&b);
}

// Sums over all blocks from the newest on. Block heights must be current, since each one shifts
// every older block.
void ITRACE_UpdateBlockOffsets() {
    int32_t inst = 0, item = 0, offset = 0;
    for (ITRACE_BLOCK& b : S().blocks) {
        b.firstInst = inst;
        b.firstItem = item;
        b.offset = offset;
        inst += b.instCount;
        item += int32_t(b.runs.size());
        offset += b.height;
    }
}

// Leaves the sums of all blocks stale, so the caller has to finish with ITRACE_UpdateBlockOffsets.
// The block itself may be gone afterwards, and older blocks then move down by one index.
void ITRACE_RemoveFirstItem(int blockIndex) {
    ITRACE_BLOCK* block = ITRACE_GetBlock(blockIndex);
    if (!block) return;
    if (block->runs.size() <= 1) {
        ITRACE_RemoveBlock(blockIndex);
        return;
    }
    const int32_t n = ITRACE_GetRunLength(block, 0);
    block->runs.removeFirst();
    // Run starts count from the block's newest instruction, so they all move down by the removed
    // length: 0, 4, 9 becomes 0, 5.
    for (ITRACE_ITEM& r : block->runs) r.firstInst -= n;
    block->instCount -= n;
    ITRACE_LayoutBlock(block);
}

void ITRACE_TrimOldest(int64_t n) {
    const int64_t total = ITRACE_GetTotalInsts();
    if (n <= 0) return;
    if (n >= total) {
        ITRACE_ClearBlocks();
        return;
    }
    auto& b = S().blocks;
    // Index total - n - 1 is the oldest instruction that stays. With two blocks of 50 and n = 30
    // it is 69, in block 1, so no whole block goes and 30 instructions are cut from that block.
    const int f = ITRACE_FindBlockOfInst(int32_t(total - n - 1));
    while (b.size() > f + 1) {
        // n shrinks by each dropped block, so what remains after the loop has to come out of block
        // f.
        n -= b.last().instCount;
        b.removeLast();
    }
    if (n > 0) {
        ITRACE_BLOCK& block = b[f];
        // k is the number of instructions kept and is at least 1, because block f holds the oldest
        // surviving one. Here k = 50 - 30 = 20, and the last run kept is the one holding index 19
        // of the block.
        const int32_t k = block.instCount - int32_t(n);
        const int lastRun =
            FloorIndex(int(block.runs.size()), k - 1, [&](int i) { return int64_t(block.runs[i].firstInst); });
        block.runs.resize(lastRun + 1);
        block.instCount = k;
        ITRACE_LayoutBlock(&block);
    }
    ITRACE_UpdateBlockOffsets();
}

int32_t ITRACE_FindItem(int64_t value, bool byInst) {
    const int32_t total = ITRACE_GetTotalItems();
    if (total == 0) return -1;
    // Each probe of this bisection runs a block search of its own. A value below every key gives
    // run 0.
    return FloorIndex(total, value, [&](int r) {
        return int64_t(byInst ? ITRACE_GetItemFirstInst(r) : ITRACE_GetItemOffset(r));
    });
}

void ITRACE_SetCurrentPcSource(uint64_t (*currentPc)()) { S().currentPc = currentPc; }

uint64_t ITRACE_GetInstAddr(int64_t g) {
    if (g < 0) return ~0ull;
    if (g == 0) return S().currentPc ? S().currentPc() : ~0ull;
    if (g - 1 >= TRC_Insts.count) return ~0ull;
    return SARRAY_GetU64(&TRC_Insts, g - 1);
}

int64_t ITRACE_GetInstIndex(const TRIPLE& pos) {
    if (ITRACE_Classify(pos) == 0) return -1;
    return int64_t(ITRACE_GetItemFirstInst(pos.item)) + (pos.line > 0 ? pos.line : 0);
}

// Works through the addresses in order, extending the last run while the function stays the same
// and opening a run when it changes. The function's address range is remembered, so symbols are
// looked up only when an address leaves it.
bool ITRACE_AppendAddresses(ITRACE_APPEND_STATE& st, int64_t count, const uint64_t* addresses, bool newBlock,
                            bool continued, int32_t kind, bool dropOldPc) {
    auto& blocks = S().blocks;
    // Block 0 begins with the former current PC: it is part of the new data now.
    if (newBlock && dropOldPc && !blocks.isEmpty() && !blocks[0].runs.isEmpty()) {
        ITRACE_BLOCK& b0 = blocks[0];
        if (ITRACE_GetRunLength(&b0, 0) <= 1) {
            ITRACE_RemoveFirstItem(0);
        } else {
            // The first run loses one instruction at its newest end, so its start stays 0 and the
            // starts after it move down by one.
            for (int i = 1; i < b0.runs.size(); ++i) --b0.runs[i].firstInst;
            --b0.instCount;
            ITRACE_LayoutBlock(&b0);
        }
    }
    bool haveFunc = false;
    ELF_SYM_HANDLE func = 0;
    // An empty range at the top of the address space matches no address, which forces a lookup for
    // the first one.
    AddrRange cached{~0ull, 0};
    if (newBlock) {
        st.currentBlock = 0;
        if (continued) kind = ITRACE_KIND_CONTINUED;
        if (!ITRACE_InsertBlock(0, kind)) return false;
    } else {
        ITRACE_BLOCK* target = ITRACE_GetBlock(st.currentBlock);
        if (!target) return false;
        if (const ITRACE_ITEM* last = ITRACE_GetLastItemInBlock(target)) {
            // haveFunc is kept apart from func because a handle of 0 is also a value a run can
            // hold.
            haveFunc = true;
            func = last->function;
            cached = ELFW_GetSymAddrRange(func);
        }
    }
    const int32_t usedKind = kind;
    ITRACE_BLOCK* target = &blocks[st.currentBlock];
    for (int64_t i = 0; i < count; ++i) {
        const uint64_t a = addresses[i];
        // A range that wraps past the top of the address space ends at the highest value instead.
        const uint64_t end = cached.start + cached.size < cached.start ? ~0ull : cached.start + cached.size;
        if (!(a >= cached.start && a < end)) {
            const ELF_SYM_HANDLE h = ELFW_GetFuncByAddr(a, false);
            cached = ELFW_GetSymAddrRange(h);
            // An address may leave the remembered range and still resolve to the same handle; the
            // current run then simply goes on.
            if (!haveFunc || h != func) {
                if (target->runs.size() >= ITRACE_MAX_RUNS_PER_BLOCK) {
                    // The full block becomes a continued one without separator, and its kind
                    // passes to the new, older block, so the separator ends up beyond the last
                    // piece.
                    const int32_t closedKind = target->kind;
                    target->kind = ITRACE_KIND_CONTINUED;
                    ITRACE_LayoutBlock(target);
                    ++st.currentBlock;
                    if (!ITRACE_InsertBlock(st.currentBlock, closedKind)) return false;
                    // The insertion may have moved the blocks in memory, so the pointer is fetched
                    // again.
                    target = &blocks[st.currentBlock];
                }
                ITRACE_ITEM run;
                run.expanded = st.collapseNew ? 0 : 1;
                run.firstInst = target->instCount;
                run.function = h;
                target->runs.append(run);
                haveFunc = true;
                func = h;
            }
        }
        ++target->instCount;
    }
    // A function run that straddles the boundary to the older block becomes one run.
    if (usedKind == ITRACE_KIND_CONTINUED && haveFunc) {
        ITRACE_BLOCK* older = ITRACE_GetBlock(st.currentBlock + 1);
        if (older && !older->runs.isEmpty() && older->runs[0].function == func) {
            // Raising instCount is enough to lengthen the last run, as its end is the block's end.
            // The older block then gives up the same instructions, which keeps the total
            // unchanged.
            blocks[st.currentBlock].instCount += ITRACE_GetRunLength(older, 0);
            ITRACE_RemoveFirstItem(st.currentBlock + 1);
        }
    }
    ITRACE_LayoutBlock(ITRACE_GetBlock(st.currentBlock));
    ITRACE_UpdateBlockOffsets();
    return true;
}
