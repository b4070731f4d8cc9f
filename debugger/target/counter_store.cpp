/*
 * Keeps 64-bit counters and instruction records per halfword of target address, each in a flat
 * form for 32-bit addresses and a sparse one for wider addresses. The sparse forms share the slots
 * of one index tree, reached through SPTAB_AccessRange; the flat ones use page tables of their
 * own. MEMBE_SelectOps picks the counter functions by address size and creates a store, and
 * MEMBE_Save and MEMBE_Load then move its counters through the selected table. The instruction
 * cache is offered as two function tables with the same shape but different return values. All
 * state is in globals of this file.
 */
#include "counter_store.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// ---- sparse index table ----------------------------------------------------------

namespace {

// An address halved to a halfword index is below 2^63, so it fits whatever its 64 bits are. Spans
// shrink by 2^21 a level, from 2^63 to 2^42 to 2^21, which makes a tree three levels deep: root,
// middle and leaf.
constexpr uint64_t kCapacity = 1ull << 63;
constexpr uint64_t kFanOut = 0x200000;

struct SpNode {
    uint64_t base;
    uint64_t span;
    bool leaf;
    void* data;  // leaf: fan-out entries; interior: fan-out child pointers
};

// When owned is set, leaf entries are pointers from malloc that FreeTree frees with the tree;
// otherwise they are plain numbers. The written field counts entries stored, rewrites included,
// and survives SPTAB_FreeSlotTree.
struct SpSlot {
    uint64_t capacity = 0;  // 0: free
    uint64_t fanOut = 0;
    uint64_t entrySize = 0;
    uint64_t written = 0;
    bool owned = false;
    SpNode* root = nullptr;
};

SpSlot g_slots[kSptabSlots];
uint8_t g_slotsInUse = 0;

SpNode* NewNode(uint64_t base, uint64_t span, uint64_t fanOut, uint64_t entrySize) {
    auto* n = new (std::nothrow) SpNode{base, span, span <= fanOut, nullptr};
    if (!n) return nullptr;
    // The memory must start zeroed: zero is a missing child in an interior node, and a counter of
    // 0 or no record in a leaf.
    n->data = std::calloc(fanOut, n->leaf ? entrySize : sizeof(SpNode*));
    if (!n->data) {
        delete n;
        return nullptr;
    }
    return n;
}

void FreeTree(SpSlot& s, SpNode* n) {
    if (!n) return;
    if (n->leaf) {
        if (s.owned) {
            auto** p = static_cast<void**>(n->data);
            for (uint64_t i = 0; i < s.fanOut; ++i) std::free(p[i]);
        }
    } else {
        auto** c = static_cast<SpNode**>(n->data);
        for (uint64_t i = 0; i < s.fanOut; ++i) FreeTree(s, c[i]);
    }
    std::free(n->data);
    delete n;
}

bool ValidSlot(uint8_t slot) { return slot < kSptabSlots && g_slots[slot].capacity != 0; }

}  // namespace

uint8_t SPTAB_CreateSlot(bool ownedPointers) {
    for (uint8_t i = 0; i < kSptabSlots; ++i)
        if (g_slots[i].capacity == 0) {
            g_slots[i] = SpSlot{kCapacity, kFanOut, 8, 0, ownedPointers, nullptr};
            ++g_slotsInUse;
            return i;
        }
    return kSptabNoSlot;
}

// Returns the number of entries moved. A read stops at the first index whose node was never
// created and leaves the rest of the buffer untouched, so callers that want 0 for a gap preset
// their variable. A write creates missing nodes and stops early when memory runs out.
uint64_t SPTAB_AccessRange(uint8_t slot, SPTAB_MODE mode, uint64_t first, uint64_t count, void* buffer) {
    if (!ValidSlot(slot) || !buffer || count == 0) return 0;
    SpSlot& s = g_slots[slot];
    // Compared by subtraction because first + count could wrap round.
    if (first >= s.capacity || count > s.capacity - first) return 0;
    uint64_t done = 0;
    auto* buf = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const uint64_t idx = first + done;
        // One pass stays within one leaf: for first 0x1FFFFE and count 5 it moves 2 entries, and
        // the next pass moves 3 from 0x200000.
        const uint64_t inLeaf = std::min(count - done, s.fanOut - idx % s.fanOut);
        // Walk from the root to the leaf holding idx.
        SpNode** link = &s.root;
        uint64_t base = 0, span = s.capacity;
        SpNode* node = nullptr;
        // The link points at the place holding the current node, so a new node goes straight into
        // its parent or s.root. For idx 0x200005 the root takes child 0 (spans of 2^42), the
        // middle node child 1 (spans of 2^21), and the leaf entry 5.
        for (;;) {
            if (!*link) {
                if (mode == SPTAB_READ) break;
                *link = NewNode(base, span, s.fanOut, s.entrySize);
                if (!*link) return done;
            }
            node = *link;
            if (node->leaf) break;
            const uint64_t childSpan = node->span / s.fanOut;
            const uint64_t ci = (idx - node->base) / childSpan;
            base = node->base + ci * childSpan;
            span = childSpan;
            link = &static_cast<SpNode**>(node->data)[ci];
            // Cleared so that a read stopping at a missing child is not taken for one that reached
            // a leaf.
            node = nullptr;
        }
        if (!node || !node->leaf) return done;  // a missing node ends a read
        uint8_t* entries = static_cast<uint8_t*>(node->data) + (idx - node->base) * s.entrySize;
        const size_t bytes = size_t(inLeaf * s.entrySize);
        if (mode == SPTAB_WRITE) {
            std::memcpy(entries, buf + done * s.entrySize, bytes);
            s.written += inLeaf;
        } else {
            std::memcpy(buf + done * s.entrySize, entries, bytes);
        }
        done += inLeaf;
    }
    return done;
}

// Empties the slot but keeps it reserved, so later writes grow a new tree; SPTAB_ReleaseSlot gives
// up the slot as well.
void SPTAB_FreeSlotTree(uint8_t slot) {
    if (!ValidSlot(slot)) return;
    FreeTree(g_slots[slot], g_slots[slot].root);
    g_slots[slot].root = nullptr;
}

void SPTAB_ReleaseSlot(uint8_t slot) {
    if (!ValidSlot(slot)) return;
    FreeTree(g_slots[slot], g_slots[slot].root);
    g_slots[slot] = SpSlot{};
    --g_slotsInUse;
}

uint64_t SPTAB_WrittenCount(uint8_t slot) { return ValidSlot(slot) ? g_slots[slot].written : 0; }

// ---- flat counter stores ---------------------------------------------------------------

namespace {

constexpr uint32_t kFlatPages = 4096;
constexpr uint32_t kCountersPerPage = 524288;  // 1 MiB of address space, one per halfword

struct FlatStore {
    bool inUse = false;
    uint64_t* pages[kFlatPages] = {};
};
FlatStore g_flat[kMembeMaxStores];

// The address is cut to 32 bits; the top 12 pick the page and bits 1 to 19 the counter, so
// 0x08000194 and 0x08000195 both give page 0x80, counter 0xCA. Reads pass create as false, so they
// do not allocate a 4 MiB page just to find 0.
uint64_t* FlatCell(FlatStore* s, uint64_t addr, bool create) {
    const uint32_t a = uint32_t(addr);
    uint64_t*& page = s->pages[a >> 20];
    if (!page) {
        if (!create) return nullptr;
        page = static_cast<uint64_t*>(std::calloc(kCountersPerPage, sizeof(uint64_t)));
        if (!page) return nullptr;
    }
    return &page[(a >> 1) & 0x7FFFF];
}

void FlatClear(MEMBE_STORE st) {
    auto* s = static_cast<FlatStore*>(st);
    if (!s) return;
    for (auto*& p : s->pages) {
        std::free(p);
        p = nullptr;
    }
}
MEMBE_STORE FlatCreate() {
    for (FlatStore& s : g_flat)
        if (!s.inUse) {
            s.inUse = true;
            return &s;
        }
    return nullptr;
}
void FlatDestroy(MEMBE_STORE st) {
    if (!st) return;
    FlatClear(st);
    static_cast<FlatStore*>(st)->inUse = false;
}
void FlatSet(MEMBE_STORE st, uint64_t a, uint64_t v) {
    if (st) if (uint64_t* c = FlatCell(static_cast<FlatStore*>(st), a, true)) *c = v;
}
void FlatAdd(MEMBE_STORE st, uint64_t a, uint64_t d) {
    if (st) if (uint64_t* c = FlatCell(static_cast<FlatStore*>(st), a, true)) *c += d;
}
void FlatIncrement(MEMBE_STORE st, uint64_t a) { FlatAdd(st, a, 1); }
uint64_t FlatGet(MEMBE_STORE st, uint64_t a) {
    const uint64_t* c = st ? FlatCell(static_cast<FlatStore*>(st), a, false) : nullptr;
    return c ? *c : 0;
}
void FlatWriteRange(MEMBE_STORE st, uint64_t a, uint64_t n, const uint64_t* v) {
    for (uint64_t i = 0; i < n && st && v; ++i) FlatSet(st, a + 2 * i, v[i]);
}
void FlatReadRange(MEMBE_STORE st, uint64_t a, uint64_t n, uint64_t* out) {
    for (uint64_t i = 0; i < n && out; ++i) out[i] = FlatGet(st, a + 2 * i);
}
void FlatMerge(MEMBE_STORE dst, MEMBE_STORE src) {
    auto* d = static_cast<FlatStore*>(dst);
    auto* s = static_cast<FlatStore*>(src);
    if (!d || !s) return;
    for (uint32_t p = 0; p < kFlatPages; ++p) {
        // Pages the source never touched are skipped, so merging does not allocate them in the
        // destination.
        if (!s->pages[p]) continue;
        if (!d->pages[p]) d->pages[p] = static_cast<uint64_t*>(std::calloc(kCountersPerPage, sizeof(uint64_t)));
        if (!d->pages[p]) continue;
        for (uint32_t i = 0; i < kCountersPerPage; ++i) d->pages[p][i] += s->pages[p][i];
    }
}

// ---- sparse counter stores (one slot each) -----------------------------------------------

struct SparseStore {
    uint8_t slot;
};

uint8_t SlotOf(MEMBE_STORE st) { return st ? static_cast<SparseStore*>(st)->slot : kSptabNoSlot; }

void SparseClear(MEMBE_STORE st) { SPTAB_FreeSlotTree(SlotOf(st)); }
MEMBE_STORE SparseCreate() {
    const uint8_t slot = SPTAB_CreateSlot(false);
    if (slot == kSptabNoSlot) return nullptr;
    return new (std::nothrow) SparseStore{slot};
}
void SparseDestroy(MEMBE_STORE st) {
    if (!st) return;
    SPTAB_ReleaseSlot(SlotOf(st));
    delete static_cast<SparseStore*>(st);
}
void SparseSet(MEMBE_STORE st, uint64_t a, uint64_t v) { SPTAB_AccessRange(SlotOf(st), SPTAB_WRITE, a >> 1, 1, &v); }
uint64_t SparseGet(MEMBE_STORE st, uint64_t a) {
    // Stays 0 when the read finds no leaf, so an address never counted gives 0.
    uint64_t v = 0;
    SPTAB_AccessRange(SlotOf(st), SPTAB_READ, a >> 1, 1, &v);
    return v;
}
void SparseAdd(MEMBE_STORE st, uint64_t a, uint64_t d) { SparseSet(st, a, SparseGet(st, a) + d); }
void SparseIncrement(MEMBE_STORE st, uint64_t a) { SparseAdd(st, a, 1); }
void SparseWriteRange(MEMBE_STORE st, uint64_t a, uint64_t n, const uint64_t* v) {
    // The const is cast away because SPTAB_AccessRange takes one buffer type for both directions;
    // a write only reads from it.
    if (v) SPTAB_AccessRange(SlotOf(st), SPTAB_WRITE, a >> 1, n, const_cast<uint64_t*>(v));
}
void SparseReadRange(MEMBE_STORE st, uint64_t a, uint64_t n, uint64_t* out) {
    if (!out) return;
    // Read one by one, since a single range read would stop at the first missing leaf and leave
    // the counters beyond it unset.
    for (uint64_t i = 0; i < n; ++i) out[i] = SparseGet(st, a + 2 * i);
}
void SparseMerge(MEMBE_STORE dst, MEMBE_STORE src) {
    const uint8_t s = SlotOf(src);
    if (!ValidSlot(s) || !g_slots[s].root) return;
    // Walk the source leaves and add every non-zero counter.
    std::vector<SpNode*> stack{g_slots[s].root};
    while (!stack.empty()) {
        SpNode* n = stack.back();
        stack.pop_back();
        if (n->leaf) {
            auto* v = static_cast<uint64_t*>(n->data);
            // Zero counters are skipped so that they create no nodes in dst. The shift turns an
            // index back into an address: entry 5 of the leaf at 0x200000 belongs to 0x40000A.
            for (uint64_t i = 0; i < kFanOut; ++i)
                if (v[i]) SparseAdd(dst, (n->base + i) << 1, v[i]);
        } else {
            auto** c = static_cast<SpNode**>(n->data);
            for (uint64_t i = 0; i < kFanOut; ++i)
                if (c[i]) stack.push_back(c[i]);
        }
    }
}

const MEMBE_OPS kFlatOps = {FlatClear, FlatCreate, FlatDestroy, FlatSet, FlatIncrement,
                            FlatAdd, FlatMerge, FlatGet, FlatWriteRange, FlatReadRange};
const MEMBE_OPS kSparseOps = {SparseClear, SparseCreate, SparseDestroy, SparseSet, SparseIncrement,
                              SparseAdd, SparseMerge, SparseGet, SparseWriteRange, SparseReadRange};

struct Registered {
    MEMBE_STORE store;
    uint64_t tag;
};
std::vector<Registered> g_registry;
std::string g_lastError;

}  // namespace

// One table serves all stores, while the handles of the two kinds point at different layouts. A
// store must therefore be used and released while the table that created it is selected.
MEMBE_OPS g_MembeOps = kFlatOps;

MEMBE_STORE MEMBE_SelectOps(uint32_t addrSize) {
    if (g_registry.size() >= size_t(kMembeMaxStores)) return nullptr;
    g_MembeOps = addrSize <= 4 ? kFlatOps : kSparseOps;
    MEMBE_STORE s = g_MembeOps.Create();
    g_registry.push_back({s, 0});
    return s;
}

void MEMBE_Release(MEMBE_STORE store) {
    for (auto it = g_registry.begin(); it != g_registry.end(); ++it)
        if (it->store == store) {
            g_registry.erase(it);
            break;
        }
    if (store) g_MembeOps.Destroy(store);
}

void MEMBE_SetTag(MEMBE_STORE store, uint64_t tag) {
    for (Registered& r : g_registry)
        if (r.store == store) {
            r.tag = tag;
            return;
        }
    if (g_registry.size() < size_t(kMembeMaxStores)) g_registry.push_back({store, tag});
}

const char* MEMBE_LastError() { return g_lastError.c_str(); }

namespace {
// Shifting puts the low byte first, so the stream is the same whatever the host's byte order.
void Put64(std::ostream& out, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    out.write(reinterpret_cast<const char*>(b), 8);
}
bool Get64(std::istream& in, uint64_t* v) {
    uint8_t b[8];
    if (!in.read(reinterpret_cast<char*>(b), 8)) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= uint64_t(b[i]) << (8 * i);
    return true;
}
}  // namespace

// The layout is magic, byte count, tag, 4-byte region count, then for each region its counter
// count, address and counters. The byte count covers what follows it: 12 for tag and region count,
// then 16 plus the counters for each region. One region of 8 bytes has 4 counters and gives 12 + 6
// * 8 = 60.
int MEMBE_Save(MEMBE_STORE store, std::ostream& out, const std::vector<MEMBE_REGION>& regions) {
    uint64_t tag = 0;
    for (const Registered& r : g_registry)
        if (r.store == store) tag = r.tag;
    uint64_t bytes = 12;
    for (const MEMBE_REGION& r : regions) bytes += (r.size / 2 + 2) * 8;
    Put64(out, kMembeMagic);
    Put64(out, bytes);
    Put64(out, tag);
    const uint32_t n = uint32_t(regions.size());
    const uint8_t nb[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.write(reinterpret_cast<const char*>(nb), 4);
    for (const MEMBE_REGION& r : regions) {
        const uint64_t count = r.size / 2;
        Put64(out, count);
        Put64(out, r.addr);
        std::unique_ptr<uint64_t[]> buf(new (std::nothrow) uint64_t[count ? count : 1]);
        if (!buf) {
            g_lastError = "out of memory";
            return -1;
        }
        g_MembeOps.ReadRange(store, r.addr, count, buf.get());
        for (uint64_t i = 0; i < count; ++i) Put64(out, buf[i]);
    }
    // The stream keeps its error state after a failed write, so this one test covers the writes
    // above.
    return out ? 0 : -1;
}

// Too few bytes for the magic (-1) or a different one (-2) puts the stream back where it was, so
// another reader can try it. A failure further on returns -1 without rewinding, and regions read
// before it stay in the store. Loaded counters replace those at the same addresses and leave
// others alone.
int MEMBE_Load(MEMBE_STORE store, std::istream& in) {
    const auto start = in.tellg();
    uint64_t magic = 0;
    if (!Get64(in, &magic)) {
        in.clear();
        in.seekg(start);
        return -1;
    }
    if (magic != kMembeMagic) {
        in.seekg(start);
        return -2;
    }
    uint64_t bytes, tag;
    uint8_t nb[4];
    if (!Get64(in, &bytes) || !Get64(in, &tag) || !in.read(reinterpret_cast<char*>(nb), 4)) return -1;
    const uint32_t regions = uint32_t(nb[0]) | uint32_t(nb[1]) << 8 | uint32_t(nb[2]) << 16 | uint32_t(nb[3]) << 24;
    for (uint32_t r = 0; r < regions; ++r) {
        uint64_t count, addr;
        if (!Get64(in, &count) || !Get64(in, &addr)) return -1;
        // A region without counters has nothing behind its header, so the stream is already at the
        // next one.
        if (count == 0) continue;
        if (count > (1ull << 31)) return -1;  // more than any region of a 32-bit space holds
        std::unique_ptr<uint64_t[]> buf(new (std::nothrow) uint64_t[count]);
        if (!buf) {
            g_lastError = "out of memory";
            return -1;
        }
        for (uint64_t i = 0; i < count; ++i)
            if (!Get64(in, &buf[i])) return -1;
        g_MembeOps.WriteRange(store, addr, count, buf.get());
    }
    MEMBE_SetTag(store, tag);
    return 0;
}

// ---- instruction-cache back-ends ----------------------------------------------------------

namespace {

constexpr uint32_t kCachePages = 65536;
// The instruction record's size field: its second 32-bit word (the first is the
// plug-in's encoding word).
constexpr size_t kInstSizeOffset = 4;
constexpr uint32_t kRecordsPerPage = 32768;
uint8_t g_cacheSlot = kSptabNoSlot;

// The flat back-end keeps each record packed: a mask word naming the record's
// non-zero 64-bit words, then those words. Most of a record is zero (a plug-in
// fills a part of its 88 bytes, most instructions name no target), only an
// instruction's first halfword holds one, and most instructions of a program
// repeat one met before, so a record is kept once: a 112-byte slot per halfword
// took more than ten times the memory. A page of 64 KiB of addresses keeps,
// per halfword, 1 + where its record starts in the arena (0: none). The arena
// grows in chunks that never move and records there never change (storing
// another record at an address points it elsewhere), so a record read while
// another is stored stays put.
constexpr uint32_t kRecordWords = kInstRecordSize / 8;
static_assert(kInstRecordSize % 8 == 0 && kRecordWords < 64, "the record packs into a word mask");
constexpr uint32_t kChunkShift = 16;
constexpr uint32_t kChunkWords = 1u << kChunkShift;
constexpr uint32_t kArenaChunks = 65535;  // every index + 1 fits a page's 32-bit entries
uint32_t* g_cachePages[kCachePages] = {};
uint64_t* g_arena[kArenaChunks] = {};
uint64_t g_arenaUsed = 0;  // words, a chunk's unused tail included
// The records kept, by content: open addressing over arena index + 1 (0: free).
std::vector<uint32_t> g_recordIndex;
size_t g_recordsKept = 0;

uint64_t* ArenaAt(uint64_t index) { return g_arena[index >> kChunkShift] + (index & (kChunkWords - 1)); }
// The mask's set bits give the number of stored words and the mask adds one, so a record needs no
// length field.
uint32_t PackedWords(const uint64_t* packed) { return uint32_t(__builtin_popcountll(packed[0])) + 1; }

// The record's non-zero words behind their mask: the count of words written.
uint32_t PackRecord(const void* record, uint64_t* out) {
    uint64_t words[kRecordWords], mask = 0;
    std::memcpy(words, record, kInstRecordSize);
    uint32_t n = 1;
    // Words 0x11, 0, 0x22 and then zeros give mask 5 and out = {5, 0x11, 0x22}, returning 3; a
    // record of zeros packs to the mask alone. The caller's out needs room for kRecordWords + 1
    // words.
    for (uint32_t i = 0; i < kRecordWords; ++i)
        if (words[i]) mask |= uint64_t{1} << i, out[n++] = words[i];
    out[0] = mask;
    return n;
}

void UnpackRecord(const uint64_t* packed, void* record) {
    uint64_t words[kRecordWords] = {};
    const uint64_t mask = packed[0];
    uint32_t n = 1;
    for (uint32_t i = 0; i < kRecordWords; ++i)
        if (mask & (uint64_t{1} << i)) words[i] = packed[n++];
    std::memcpy(record, words, kInstRecordSize);
}

uint64_t HashPacked(const uint64_t* packed, uint32_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0; i < n; ++i) {
        h ^= packed[i];
        h *= 0xFF51AFD7ED558CCDull;
        // Folds the high half into the low bits, since the index mask uses only low ones.
        h ^= h >> 32;
    }
    return h;
}

// Where a record of this content is kept: its index entry (its value 0 when none is).
uint32_t& IndexSlot(const uint64_t* packed, uint32_t n) {
    // The index size is a power of two, so the mask does the modulo; it must not be empty here.
    // The probe ends because FlatCacheStore keeps at least half the entries free.
    const size_t mask = g_recordIndex.size() - 1;
    for (size_t i = HashPacked(packed, n) & mask;; i = (i + 1) & mask) {
        uint32_t& slot = g_recordIndex[i];
        if (!slot) return slot;
        const uint64_t* kept = ArenaAt(slot - 1);
        // Equal masks mean equal lengths, so comparing n words stays within the kept record.
        if (kept[0] == packed[0] && std::memcmp(kept, packed, n * sizeof(uint64_t)) == 0) return slot;
    }
}

// Creates the index with 4096 entries or doubles it, placing each entry anew from its record in
// the arena. If memory runs out the old index is put back, so kept records can still be found.
// References from IndexSlot do not survive a call.
bool GrowIndex() {
    std::vector<uint32_t> old;
    old.swap(g_recordIndex);
    try {
        g_recordIndex.assign(old.empty() ? 4096 : 2 * old.size(), 0);
    } catch (const std::bad_alloc&) {
        old.swap(g_recordIndex);
        return false;
    }
    for (uint32_t entry : old) {
        if (!entry) continue;
        const uint64_t* kept = ArenaAt(entry - 1);
        IndexSlot(kept, PackedWords(kept)) = entry;
    }
    return true;
}

// Room for `words` words, within one chunk: the index of the first, or -1.
int64_t ArenaReserve(uint32_t words) {
    uint64_t at = g_arenaUsed;
    // A record must not cross chunks, as ArenaAt gives a pointer into one. At offset 65530, 8
    // words would end at 65538, so the tail is left unused and the record starts at 65536.
    if ((at & (kChunkWords - 1)) + words > kChunkWords) at = (at | (kChunkWords - 1)) + 1;
    if ((at >> kChunkShift) >= kArenaChunks) return -1;
    uint64_t*& chunk = g_arena[at >> kChunkShift];
    if (!chunk) chunk = static_cast<uint64_t*>(std::malloc(kChunkWords * sizeof(uint64_t)));
    if (!chunk) return -1;
    g_arenaUsed = at + words;
    return int64_t(at);
}

int FlatCacheCreate() { return 0; }
// Serves the flat back-end as both free and clear, because FlatCacheStore makes pages, chunks and
// index again on demand. They have to go together: page and index entries are positions in the
// arena.
void FlatCacheFree() {
    for (auto*& p : g_cachePages) {
        std::free(p);
        p = nullptr;
    }
    for (auto*& c : g_arena) {
        std::free(c);
        c = nullptr;
    }
    g_arenaUsed = 0;
    std::vector<uint32_t>().swap(g_recordIndex);
    g_recordsKept = 0;
}
int FlatCacheStore(uint64_t addr, const void* record) {
    if (!record) return -1;
    const uint32_t a = uint32_t(addr);
    uint32_t*& page = g_cachePages[a >> 16];
    if (!page) page = static_cast<uint32_t*>(std::calloc(kRecordsPerPage, sizeof(uint32_t)));
    if (!page) return -1;
    uint64_t packed[kRecordWords + 1];
    const uint32_t n = PackRecord(record, packed);
    // Growing comes before IndexSlot hands out a reference into the index. With 4096 entries, the
    // 2049th record makes 2 * 2049 = 4098 exceed the size; the first store finds an empty index
    // and creates it here.
    if (2 * (g_recordsKept + 1) > g_recordIndex.size() && !GrowIndex()) return -1;
    uint32_t& kept = IndexSlot(packed, n);
    if (!kept) {
        const int64_t at = ArenaReserve(n);
        if (at < 0) return -1;
        std::memcpy(ArenaAt(uint64_t(at)), packed, n * sizeof(uint64_t));
        kept = uint32_t(at) + 1;
        ++g_recordsKept;
    }
    page[(a >> 1) & 0x7FFF] = kept;
    return 0;
}
// A page never stored to gives -2 and leaves the record alone. An empty entry on an existing page
// clears the record and gives 0; otherwise the result is the record's size field.
int FlatCacheLoad(void* record, uint64_t addr) {
    const uint32_t a = uint32_t(addr);
    const uint32_t* page = g_cachePages[a >> 16];
    if (!page) return -2;
    const uint32_t entry = page[(a >> 1) & 0x7FFF];
    if (!entry) {
        std::memset(record, 0, kInstRecordSize);
        return 0;
    }
    UnpackRecord(ArenaAt(entry - 1), record);
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(record) + kInstSizeOffset, 4);
    return int(size);
}

int SparseCacheCreate() {
    // Created with owned pointers, so the copies made by SparseCacheStore are freed along with the
    // tree.
    g_cacheSlot = SPTAB_CreateSlot(true);
    return g_cacheSlot == kSptabNoSlot ? -1 : 0;
}
void SparseCacheFree() {
    SPTAB_ReleaseSlot(g_cacheSlot);
    g_cacheSlot = kSptabNoSlot;
}
void SparseCacheClear() { SPTAB_FreeSlotTree(g_cacheSlot); }
int SparseCacheStore(uint64_t addr, const void* record) {
    if (!record) return -1;
    void* copy = std::malloc(kInstRecordSize);
    if (!copy) return -1;
    std::memcpy(copy, record, kInstRecordSize);
    // Replace (and free) a record stored at the same address before.
    void* old = nullptr;
    SPTAB_AccessRange(g_cacheSlot, SPTAB_READ, addr >> 1, 1, &old);
    // The old record is freed only once the new pointer is in place, so a failed write leaves the
    // earlier one stored and valid.
    if (SPTAB_AccessRange(g_cacheSlot, SPTAB_WRITE, addr >> 1, 1, &copy) != 1) {
        std::free(copy);
        return -1;
    }
    std::free(old);
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(record) + kInstSizeOffset, 4);
    return int(size);
}
int SparseCacheLoad(void* record, uint64_t addr) {
    // Cleared first, so a failed load leaves a size of 0 in the record. The result -1 means no
    // leaf covers the address, -2 that the leaf has no record there or one of size 0.
    std::memset(static_cast<uint8_t*>(record) + kInstSizeOffset, 0, 4);
    void* p = nullptr;
    if (SPTAB_AccessRange(g_cacheSlot, SPTAB_READ, addr >> 1, 1, &p) != 1) return -1;
    uint32_t size = 0;
    if (p) std::memcpy(&size, static_cast<const uint8_t*>(p) + kInstSizeOffset, 4);
    if (!p || size == 0) return -2;
    std::memcpy(record, p, kInstRecordSize);
    return int(size);
}

}  // namespace

const ICACHE_BACKEND& ICACHE_FlatBackend() {
    static const ICACHE_BACKEND b = {FlatCacheCreate, FlatCacheFree, FlatCacheFree, FlatCacheStore, FlatCacheLoad};
    return b;
}

const ICACHE_BACKEND& ICACHE_SparseBackend() {
    static const ICACHE_BACKEND b = {SparseCacheCreate, SparseCacheFree, SparseCacheClear, SparseCacheStore,
                                     SparseCacheLoad};
    return b;
}
