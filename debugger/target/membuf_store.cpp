#include "membuf_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kPageSize = 0x10000;
// A page keeps its bytes in blocks made when first written, and a tree store only
// the pages written or read: the memory of a store follows the bytes written to it,
// not the spread of their addresses (an image of one byte in each of 65,536 pages
// costs 65,536 small blocks, not 8 GiB of pages).
constexpr uint64_t kBlockSize = 128;

struct Block {
    uint8_t data[kBlockSize];
    uint8_t state[kBlockSize];
};

// The blocks made so far, by their index in the page; a block not made yet reads
// as zero bytes of unknown state.
struct Page {
    std::vector<std::pair<uint32_t, Block*>> blocks;
};

Page* NewPage() { return new (std::nothrow) Page(); }

Block* BlockOf(Page* p, uint64_t offset, bool create) {
    const uint32_t index = uint32_t(offset / kBlockSize);
    auto& v = p->blocks;
    // Blocks are mostly made in address order: the last one is looked at first.
    auto it = !v.empty() && v.back().first < index
                  ? v.end()
                  : std::lower_bound(v.begin(), v.end(), index,
                                     [](const std::pair<uint32_t, Block*>& e, uint32_t i) { return e.first < i; });
    if (it != v.end() && it->first == index) return it->second;
    if (!create) return nullptr;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (!b) return nullptr;
    std::memset(b->data, 0, kBlockSize);
    std::memset(b->state, kMemUnknown, kBlockSize);
    v.insert(it, {index, b});
    return b;
}

void FreePage(Page* p) {
    if (!p) return;
    for (const auto& e : p->blocks) std::free(e.second);
    delete p;
}

void ForgetStates(Page* p) {
    for (const auto& e : p->blocks) std::memset(e.second->state, kMemUnknown, kBlockSize);
}

struct Zone {
    char name[128];
    Page** flatPages;                          // flat: 65,536 page pointers
    std::unordered_map<uint64_t, Page*>* tree;  // tree: the pages by address / 64 KiB
};

// One store set per variant; the layout of the two differs only in how a page is found.
struct StoreSet {
    bool tree;
    int zoneCount = 0;
    int bigEndian = 0;
    Zone zones[kMemZonesMax] = {};
};

StoreSet g_membufStoreFlat{false};
StoreSet g_tree{true};

const char* ZoneName(const char* z) { return z ? z : ""; }

Zone* FindZone(StoreSet& s, const char* name, bool create) {
    const char* n = ZoneName(name);
    for (int i = 0; i < s.zoneCount; ++i)
        if (std::strncmp(s.zones[i].name, n, 128) == 0) return &s.zones[i];
    if (!create || s.zoneCount >= kMemZonesMax) return nullptr;
    Zone& z = s.zones[s.zoneCount];
    z = Zone{};
    std::snprintf(z.name, sizeof z.name, "%s", n);
    if (!s.tree) {
        z.flatPages = static_cast<Page**>(std::calloc(65536, sizeof(Page*)));
        if (!z.flatPages) return nullptr;
    }
    ++s.zoneCount;
    return &z;
}

// The page of addr; created when missing (tree: on every access; flat: when asked).
Page* PageOf(StoreSet& s, Zone& z, uint64_t addr, bool create) {
    if (!s.tree) {
        Page*& p = z.flatPages[(addr >> 16) & 0xFFFF];
        if (!p && create) p = NewPage();
        return p;
    }
    if (!z.tree) z.tree = new (std::nothrow) std::unordered_map<uint64_t, Page*>();
    if (!z.tree) return nullptr;
    Page*& p = (*z.tree)[addr >> 16];
    if (!p) p = NewPage();
    return p;
}

void ForEachPage(StoreSet& s, Zone& z, void (*fn)(Page*)) {
    if (!s.tree) {
        for (int i = 0; i < 65536; ++i)
            if (z.flatPages[i]) fn(z.flatPages[i]);
        return;
    }
    if (!z.tree) return;
    for (const auto& e : *z.tree)
        if (e.second) fn(e.second);
}

// Range check: flat addresses stop at 2^32 (ranges are cut there); tree ranges may not wrap.
bool ClipRange(const StoreSet& s, uint64_t addr, uint64_t& count) {
    if (count == 0) return false;
    if (!s.tree) {
        if (addr > 0xFFFFFFFFull) return false;
        count = std::min<uint64_t>(count, 0x100000000ull - addr);
        return true;
    }
    return addr + count - 1 >= addr;
}

// Walks the range block by block; fn(page or null, block or null, offset in block,
// length, offset in range). Pages are made as `create` says (tree: always), blocks
// only when `write`: a block no write made holds zero bytes of unknown state.
template <typename Fn>
void Walk(StoreSet& s, Zone& z, uint64_t addr, uint64_t count, bool create, bool write, Fn fn) {
    uint64_t done = 0;
    while (done < count) {
        const uint64_t a = addr + done;
        const uint64_t off = a & (kBlockSize - 1);
        const uint64_t n = std::min(count - done, kBlockSize - off);
        Page* p = PageOf(s, z, a, create || s.tree);
        fn(p, p ? BlockOf(p, a & (kPageSize - 1), write) : nullptr, off, n, done);
        done += n;
    }
}

int MaxState(const uint8_t* p, uint64_t n) {
    int m = 0;
    for (uint64_t i = 0; i < n && m < 3; ++i) m = std::max<int>(m, p[i]);
    return m;
}

template <StoreSet* S>
struct Ops {
    static StoreSet& s() { return *S; }
    static const char* Create(int bigEndian) {
        // A store made again gives back the zones of the one before (a second
        // session's store, the pages past 4 GiB of the first one's tree).
        FreeAll();
        s().bigEndian = bigEndian;
        return FindZone(s(), "", true)->name;
    }
    static void FreeAll() {
        for (int i = 0; i < s().zoneCount; ++i) {
            Zone& z = s().zones[i];
            if (z.flatPages) {
                for (int p = 0; p < 65536; ++p) FreePage(z.flatPages[p]);
                std::free(z.flatPages);
            }
            if (z.tree) {
                for (const auto& e : *z.tree) FreePage(e.second);
                delete z.tree;
            }
            z = Zone{};
        }
        s().zoneCount = 0;
    }
    static void InvalidateZone(const char* zone) {
        Zone* z = FindZone(s(), zone, false);
        if (z) ForEachPage(s(), *z, ForgetStates);
    }
    static void InvalidateAll() {
        for (int i = 0; i < s().zoneCount; ++i)
            ForEachPage(s(), s().zones[i], ForgetStates);
    }
    static int WriteBytes(const char* zone, uint64_t addr, uint64_t count, const uint8_t* data, const uint8_t* states) {
        const int refused = s().tree ? 3 : -1;
        Zone* z = FindZone(s(), zone, true);
        if (!z || !data || !ClipRange(s(), addr, count)) return refused;
        uint64_t written = 0;
        Walk(s(), *z, addr, count, true, true, [&](Page*, Block* b, uint64_t off, uint64_t n, uint64_t at) {
            if (!b) return;
            std::memcpy(b->data + off, data + at, n);
            if (states) std::memcpy(b->state + off, states + at, n);
            else std::memset(b->state + off, kMemValid, n);
            written += n;
        });
        return int(written);
    }
    static int WriteValue(const char* zone, uint64_t addr, int size, uint64_t value) {
        if (size != 1 && size != 2 && size != 4 && size != 8) return -1;
        uint8_t b[8];
        std::memcpy(b, &value, 8);
        if (s().bigEndian) std::reverse(b, b + size);
        uint64_t count = uint64_t(size);
        if (!FindZone(s(), zone, true) || !ClipRange(s(), addr, count) || count != uint64_t(size)) return -1;
        return WriteBytes(zone, addr, count, b, nullptr) == size ? 0 : -1;
    }
    static int SetStates(const char* zone, uint64_t addr, uint64_t count, uint8_t state) {
        const int refused = s().tree ? 3 : 0;
        Zone* z = FindZone(s(), zone, true);
        if (!z || !ClipRange(s(), addr, count)) return refused;
        uint64_t set = 0;
        Walk(s(), *z, addr, count, true, true, [&](Page*, Block* b, uint64_t off, uint64_t n, uint64_t) {
            if (!b) return;
            std::memset(b->state + off, state, n);
            set += n;
        });
        return int(set);
    }
    static int ReadBytes(const char* zone, uint64_t addr, uint64_t count, uint8_t* data, uint8_t* states) {
        Zone* z = FindZone(s(), zone, false);
        if (!z || !ClipRange(s(), addr, count)) return kMemUnknown;
        int st = 0;
        // Reads allocate pages too (a page of bytes of unknown state), but no blocks.
        Walk(s(), *z, addr, count, true, false, [&](Page*, Block* b, uint64_t off, uint64_t n, uint64_t at) {
            if (!b) {
                if (data) std::memset(data + at, 0, n);
                if (states) std::memset(states + at, kMemUnknown, n);
                st = kMemUnknown;
                return;
            }
            if (data) std::memcpy(data + at, b->data + off, n);
            if (states) std::memcpy(states + at, b->state + off, n);
            st = std::max(st, MaxState(b->state + off, n));
        });
        return st;
    }
    static int ReadValue(const char* zone, uint64_t addr, int size, uint64_t* out) {
        if (size != 1 && size != 2 && size != 4 && size != 8) return kMemUnknown;
        uint8_t b[8] = {};
        const int st = ReadBytes(zone, addr, uint64_t(size), b, nullptr);
        if (st != 0) return st;
        if (s().bigEndian) std::reverse(b, b + size);
        uint64_t v = 0;
        std::memcpy(&v, b, size_t(size));
        if (out) *out = v;
        return 0;
    }
    static int CombinedState(const char* zone, uint64_t addr, uint64_t count) {
        Zone* z = FindZone(s(), zone, false);
        if (!z || !ClipRange(s(), addr, count)) return kMemUnknown;
        int st = 0;
        Walk(s(), *z, addr, count, false, false, [&](Page*, Block* b, uint64_t off, uint64_t n, uint64_t) {
            st = std::max(st, b ? MaxState(b->state + off, n) : int(kMemUnknown));
        });
        return st;
    }
    static int FindState(const char* zone, uint64_t addr, uint64_t count, uint8_t state, uint64_t* outAddr) {
        if (outAddr) *outAddr = ~0ull;
        Zone* z = FindZone(s(), zone, false);
        if (!z || !ClipRange(s(), addr, count)) return -1;
        bool missing = false, found = false;
        Walk(s(), *z, addr, count, false, false, [&](Page* p, Block* b, uint64_t off, uint64_t n, uint64_t at) {
            if (found || missing) return;
            if (!p) {
                missing = true;
                return;
            }
            // A block not made yet is all of unknown state.
            const uint8_t* hit = b ? static_cast<const uint8_t*>(std::memchr(b->state + off, state, n)) : nullptr;
            if (b ? hit != nullptr : state == kMemUnknown) {
                found = true;
                if (outAddr) *outAddr = addr + at + (b ? uint64_t(hit - (b->state + off)) : 0);
            }
        });
        return missing && !found ? -1 : 0;
    }
    static int Combine(int a, int b) { return std::max(a, b); }
};

}  // namespace

const MEMBUF_OPS& MEMBUF_FlatOps() {
    using O = Ops<&g_membufStoreFlat>;
    static const MEMBUF_OPS ops = {O::Create, O::FreeAll, O::InvalidateAll, O::InvalidateZone, O::WriteBytes,
                                   O::WriteValue, O::SetStates, O::ReadBytes, O::ReadValue, O::CombinedState,
                                   O::FindState, O::Combine};
    return ops;
}

const MEMBUF_OPS& MEMBUF_TreeOps() {
    using O = Ops<&g_tree>;
    static const MEMBUF_OPS ops = {O::Create, O::FreeAll, O::InvalidateAll, O::InvalidateZone, O::WriteBytes,
                                   O::WriteValue, O::SetStates, O::ReadBytes, O::ReadValue, O::CombinedState,
                                   O::FindState, O::Combine};
    return ops;
}
