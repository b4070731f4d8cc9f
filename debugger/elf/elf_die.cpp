#include "elf_die.h"

#include <dwarf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "elf_arena.h"
#include "elf_hashmap.h"
#include "elf_message.h"
#include "elf_unit_tables.h"

char ELF_DieNameBuffer[2048];

namespace {

constexpr int kWarnRecursion = 44;
constexpr int kErrMemory = 74;
constexpr int kWarnDieUnreadable = 62;

bool ElfDieInSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

}  // namespace

// Positions come in groups of 64: a bit per position that holds a record and
// the record numbers of the set bits, in position order (a DIE takes several
// bytes, so a group holds a few). The groups come in chunks of 2^12 (2^18
// positions, 64 KiB), made when a record first lands in them, so that a
// section that claims more than it holds costs nothing. Records are in blocks
// of 2^14 (512 KiB) that never move, so the side records handed out stay valid
// until the table is released.
struct ELF_DIE_TABLE {
    static constexpr int kGroupBits = 6;
    static constexpr int kChunkBits = 12;  // groups per chunk
    static constexpr int kRecordBits = 14;
    struct Record {
        ELF_DIE_INFO info;
        DWA_DIE die;
    };
    struct Group {
        uint64_t used;      // bit i: position (group << kGroupBits) + i holds a record
        uint32_t* numbers;  // popcount(used) record numbers, room for the next power of two (at least kFirstRoom)
    };
    // A group of a walked unit holds six records or so: room for eight at once
    // spares most groups a move.
    static constexpr int kFirstRoom = 8;
    uint64_t positions = 0;
    std::vector<Group*> chunks;
    std::vector<Record*> blocks;
    uint32_t records = 0;

    static uint64_t Below(uint64_t index) { return (uint64_t{1} << (index & ((1u << kGroupBits) - 1))) - 1; }
    // Branch-free and inline: without the processor's count instruction in the
    // build, the compiler's builtin is a library call on every lookup.
    static int CountBits(uint64_t v) {
        v -= (v >> 1) & 0x5555555555555555ull;
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((v * 0x0101010101010101ull) >> 56);
    }
    static Group* GroupIn(Group* chunk, uint64_t index) {
        return &chunk[(index >> kGroupBits) & ((1u << kChunkBits) - 1)];
    }
    uint32_t SlotAt(uint64_t index) const {
        Group* chunk = chunks[index >> (kGroupBits + kChunkBits)];
        if (!chunk) return 0;
        const Group& g = *GroupIn(chunk, index);
        const uint64_t below = Below(index);
        if (!(g.used & (below + 1))) return 0;
        return g.numbers[CountBits(g.used & below)];
    }
    Record* RecordOf(uint32_t n) {
        const uint32_t i = n - 1;
        return &blocks[i >> kRecordBits][i & ((1u << kRecordBits) - 1)];
    }
    // The record at a position, made (zeroed) when there is none; null when
    // memory runs out or the record numbers would overflow.
    Record* Make(uint64_t index) {
        Group*& chunk = chunks[index >> (kGroupBits + kChunkBits)];
        if (!chunk) {
            // Zeroed by writing, not by calloc: the fresh pages calloc leaves
            // untouched are first read here, which maps the zero page, and the
            // write after it costs a second fault and a TLB flush on every core.
            constexpr size_t kChunkBytes = (size_t{1} << kChunkBits) * sizeof(Group);
            if (!(chunk = static_cast<Group*>(std::malloc(kChunkBytes)))) return nullptr;
            std::memset(static_cast<void*>(chunk), 0, kChunkBytes);
        }
        Group& g = *GroupIn(chunk, index);
        const uint64_t below = Below(index);
        const int rank = CountBits(g.used & below);
        if (g.used & (below + 1)) return RecordOf(g.numbers[rank]);
        if (records == UINT32_MAX) return nullptr;
        const int count = CountBits(g.used);
        if (count == 0 || (count >= kFirstRoom && (count & (count - 1)) == 0)) {
            const size_t room = count ? size_t(count) * 2 : kFirstRoom;
            auto* grown = static_cast<uint32_t*>(std::realloc(g.numbers, room * sizeof(uint32_t)));
            if (!grown) return nullptr;
            g.numbers = grown;
        }
        if ((records >> kRecordBits) >= blocks.size()) {
            // The heap's, not mapped: the records hold the only pointers to the
            // registered DIEs, and a leak checker looks for pointers in the heap.
            auto* block = static_cast<Record*>(std::calloc(size_t{1} << kRecordBits, sizeof(Record)));
            if (!block) return nullptr;
            blocks.push_back(block);
        }
        std::memmove(g.numbers + rank + 1, g.numbers + rank, size_t(count - rank) * sizeof(uint32_t));
        g.numbers[rank] = ++records;
        g.used |= below + 1;
        // Written before it is read: a page of the block first read maps the zero
        // page, and the write after it costs a second fault and a TLB flush on
        // every core the process runs on.
        Record* r = RecordOf(records);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        return r;
    }
};

namespace {

ELF_DIE_TABLE::Record* RecordAt(const ELF_FILE* file, uint64_t index) {
    ELF_DIE_TABLE* t = file->dieTable;
    if (!t || index >= t->positions) return nullptr;
    const uint32_t n = t->SlotAt(index);
    return n ? t->RecordOf(n) : nullptr;
}

}  // namespace

ELF_DIE_TABLE* ELF_CreateDieTable(uint64_t positions) {
    auto* t = new (std::nothrow) ELF_DIE_TABLE;
    if (!t) return nullptr;
    t->positions = positions;
    try {
        t->chunks.assign((positions >> (ELF_DIE_TABLE::kGroupBits + ELF_DIE_TABLE::kChunkBits)) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        delete t;
        return nullptr;
    }
    return t;
}

uint64_t ELF_DieIndex(const ELF_FILE* file, uint64_t key) {
    const uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
    const uint64_t index = (key & ELF_HANDLE_INFO_BIT) ? offset : offset + file->debugInfoSize;
    return index < file->dieSpaceSize ? index : ~0ull;
}

uint64_t ELF_GetDieKey(DWA_DIE die) {
    if (!die) return 0;
    return DWA_Offset(die) | (DWA_InInfo(die) ? ELF_HANDLE_INFO_BIT : 0);
}

ELF_DIE_INFO* ELF_GetDieInfo(ELF_FILE* file, uint64_t key) {
    if (!ElfDieInSlot(file) || !file->dieTable) return nullptr;
    const uint64_t index = ELF_DieIndex(file, key);
    if (index == ~0ull || index >= file->dieTable->positions) return nullptr;
    ELF_DIE_TABLE::Record* r = file->dieTable->Make(index);
    return r ? &r->info : nullptr;
}

uint32_t ELF_GetDieTag(const ELF_FILE* file, uint64_t offset, bool inInfo) {
    if (!ElfDieInSlot(file)) return 0xFFFF;
    const uint64_t index = ELF_DieIndex(file, offset | (inInfo ? 1ull << 48 : 0));
    if (index == ~0ull) return 0;
    const ELF_DIE_TABLE::Record* r = RecordAt(file, index);
    return r ? static_cast<uint32_t>(r->info.tag) : 0;
}

DWA_DIE ELF_FindDie(const ELF_FILE* file, uint64_t key) {
    if (!ElfDieInSlot(file)) return nullptr;
    const uint64_t index = ELF_DieIndex(file, key);
    const ELF_DIE_TABLE::Record* r = index == ~0ull ? nullptr : RecordAt(file, index);
    return r ? r->die : nullptr;
}

bool ELF_RegisterDie(ELF_FILE* file, DWA_DIE die) {
    if (!ElfDieInSlot(file) || !die || !file->dieTable) return false;
    const uint64_t key = ELF_GetDieKey(die);
    const uint64_t index = ELF_DieIndex(file, key);
    if (index == ~0ull) return false;
    ELF_DIE_TABLE::Record* r = file->dieTable->Make(index);
    if (!r || r->die) return false;
    r->die = die;
    file->dwarfSymCount++;
    {
        ELF_DIE_INFO* info = &r->info;
        info->tag = DWA_Tag(die);
        uint64_t target = 0;
        if (DWA_AttrValue(die, DW_AT_specification, &target)) {
            info->declarationOf = static_cast<uint32_t>(target);
            const uint64_t targetKey = target | (key & ELF_HANDLE_INFO_BIT);
            if (ELF_DIE_INFO* other = ELF_GetDieInfo(file, targetKey))
                other->definition = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        }
    }
    return true;
}

namespace {

// Reads the DIE that the walk met at an offset by stepping to it from a kept
// DIE of its own unit: the nearest one before it that is one of its ancestors
// or a sibling of one of them (its side record names the parent). libdwarf's
// read by offset searches its list of units from the first one each time, so
// on a program of thousands of units this is what keeps reading a released
// DIE again (a type, most often) cheap. Null when the offset was not walked or
// no such path is found; the caller then reads by offset.
DWA_DIE ReadThroughNeighbours(ELF_FILE* file, uint64_t offset, bool inInfo) {
    constexpr int kMaxDepth = 60;
    constexpr int kMaxSteps = 100000;
    const uint64_t key = offset | (inInfo ? ELF_HANDLE_INFO_BIT : 0);
    const uint64_t index = ELF_DieIndex(file, key);
    const ELF_DIE_TABLE::Record* target = index == ~0ull ? nullptr : RecordAt(file, index);
    if (!target || !target->info.visited) return nullptr;
    // The ancestors' offsets, nearest first, up to the unit DIE.
    uint64_t ancestors[kMaxDepth];
    int depth = 0;
    for (uint64_t p = target->info.parent; p; depth++) {
        if (depth == kMaxDepth || p >= offset) return nullptr;
        ancestors[depth] = p;
        const uint64_t i = ELF_DieIndex(file, p | (key & ELF_HANDLE_INFO_BIT));
        const ELF_DIE_TABLE::Record* r = i == ~0ull ? nullptr : RecordAt(file, i);
        if (!r || !r->info.visited) return nullptr;
        p = r->info.parent;
    }
    if (depth == 0) return nullptr;
    auto isAncestor = [&](uint64_t o) { return std::find(ancestors, ancestors + depth, o) != ancestors + depth; };
    const uint64_t unitOffset = ancestors[depth - 1];
    const uint64_t base = index - offset;  // position of section offset 0
    DWA_DIE start = nullptr;
    uint64_t startOffset = 0;
    for (uint64_t o = offset - 1; o >= unitOffset && !start; o--) {
        const ELF_DIE_TABLE::Record* r = RecordAt(file, base + o);
        if (r && r->die && (isAncestor(o) || isAncestor(r->info.parent))) start = r->die, startOffset = o;
        if (o == 0) break;
    }
    if (!start) return nullptr;
    DWA_DEBUG dbg = static_cast<DWA_DEBUG>(file->dwarf);
    DWA_DIE step = nullptr;
    if (isAncestor(startOffset) ? DWA_FirstChild(start, &step) != DWA_OK
                                : DWA_NextSibling(dbg, start, inInfo, &step) != DWA_OK)
        return nullptr;
    for (int n = 0; step && n < kMaxSteps; n++) {
        const uint64_t at = DWA_Offset(step);
        if (at == offset) return step;
        DWA_DIE next = nullptr;
        if (at > offset ||
            (isAncestor(at) ? DWA_FirstChild(step, &next) : DWA_NextSibling(dbg, step, inInfo, &next)) != DWA_OK)
            next = nullptr;
        DWA_FreeDie(step);
        step = next;
    }
    DWA_FreeDie(step);
    return nullptr;
}

}  // namespace

DWA_DIE ELF_GetDie(ELF_FILE* file, uint64_t offset, bool inInfo) {
    if (!ElfDieInSlot(file) || offset == 0 || !file->dwarf) return nullptr;
    const uint64_t key = offset | (inInfo ? ELF_HANDLE_INFO_BIT : 0);
    if (ELF_DieIndex(file, key) == ~0ull) return nullptr;
    if (DWA_DIE die = ELF_FindDie(file, key)) return die;
    DWA_Use(static_cast<DWA_DEBUG>(file->dwarf));
    DWA_DIE die = ReadThroughNeighbours(file, offset, inInfo);
    if (!die) die = ELF_LoadDie(file, offset, inInfo, true);
    if (!die) return nullptr;
    if (DWA_Offset(die) != offset || !ELF_RegisterDie(file, die)) {
        DWA_FreeDie(die);
        return nullptr;
    }
    return die;
}

DWA_DIE ELF_LoadDie(ELF_FILE* file, uint64_t offset, bool inInfo, bool selectUnit, bool* noEntry) {
    if (noEntry) *noEntry = false;
    if (!ElfDieInSlot(file) || !file->dwarf) return nullptr;
    auto* dbg = static_cast<DWA_DEBUG>(file->dwarf);
    DWA_Use(dbg);
    if (selectUnit && offset) ELF_SelectUnitForOffset(file, offset, inInfo);
    DWA_DIE die = nullptr;
    // With no DIE to start from, libdwarf's sibling read gives the current unit's DIE.
    const DWA_RESULT r = offset ? DWA_DieAt(dbg, offset, inInfo, &die) : DWA_NextSibling(dbg, nullptr, inInfo, &die);
    if (r == DWA_NO_ENTRY) {
        if (noEntry) *noEntry = true;
        return nullptr;
    }
    if (r != DWA_OK) {
        char where[24];
        std::snprintf(where, sizeof where, "0x%llX", static_cast<unsigned long long>(offset));
        ELF_ReportWarningWith(kWarnDieUnreadable, where, inInfo ? "debug.info" : "debug.types");
        return nullptr;
    }
    return die;
}

void ELF_SelectUnitForOffset(ELF_FILE* file, uint64_t offset, bool inInfo) {
    if (!ElfDieInSlot(file)) return;
    const SARRAY& units = inInfo ? file->infoUnitOffsets : file->typeUnitOffsets;
    int64_t lo = 0, hi = units.count;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (SARRAY_GetU64(&units, mid) <= offset) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return;
    const uint64_t unit = SARRAY_GetU64(&units, lo - 1);
    // Reading the unit DIE by its offset makes libdwarf load that unit's context.
    if (unit != offset) ELF_GetDie(file, unit, inInfo);
}

ELF_SYM_HANDLE ELF_MakeDieHandle(const ELF_FILE* file, DWA_DIE die) {
    const int slot = ELF_GetFileSlot(file);
    if (slot < 0 || !die) return 0;
    return ELF_HANDLE_TAG_BITS | (static_cast<uint64_t>(slot) << ELF_HANDLE_SLOT_SHIFT) | ELF_GetDieKey(die);
}

DWA_DIE ELF_GetDieByHandle(ELF_SYM_HANDLE handle, ELF_FILE** fileOut) {
    ELF_FILE* f = ELF_ResolveDieHandle(handle);
    if (!f) return nullptr;
    DWA_DIE die = ELF_FindDie(f, handle & ((1ull << 49) - 1));
    if (die && fileOut) *fileOut = f;
    return die;
}

void ELF_PrefetchDieLink(ELF_SYM_HANDLE handle, int link) {
    const ELF_FILE* f = ELF_ResolveDieHandle(handle);
    ELF_DIE_TABLE* t = f ? f->dieTable : nullptr;
    const uint64_t index = t ? ELF_DieIndex(f, handle & ((1ull << 49) - 1)) : ~0ull;
    if (index >= (t ? t->positions : 0)) return;
    ELF_DIE_TABLE::Group* chunk = t->chunks[index >> (ELF_DIE_TABLE::kGroupBits + ELF_DIE_TABLE::kChunkBits)];
    if (!chunk) return;
    const ELF_DIE_TABLE::Group* g = ELF_DIE_TABLE::GroupIn(chunk, index);
    if (link == 0) return __builtin_prefetch(g);
    const uint64_t below = ELF_DIE_TABLE::Below(index);
    if (!(g->used & (below + 1))) return;
    const uint32_t* number = g->numbers + ELF_DIE_TABLE::CountBits(g->used & below);
    if (link == 1) return __builtin_prefetch(number);
    const ELF_DIE_TABLE::Record* r = t->RecordOf(*number);
    if (link == 2) {
        __builtin_prefetch(r);
        return __builtin_prefetch(reinterpret_cast<const char*>(r + 1) - 1);
    }
    if (r->die) __builtin_prefetch(r->die);
}

uint32_t ELF_GetSymKind(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) return f->symbols[index].st_info & 0xFu;
    // The registered DIE and its side record are one record: one look-up.
    const ELF_FILE* f = ELF_ResolveDieHandle(handle);
    const uint64_t position = f ? ELF_DieIndex(f, handle & ((1ull << 49) - 1)) : ~0ull;
    const ELF_DIE_TABLE::Record* r = position == ~0ull ? nullptr : RecordAt(f, position);
    return r && r->die ? static_cast<uint32_t>(r->info.tag) : 0xFFFF;
}

ELF_SYM_HANDLE ELF_GetUnitHandle(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) {
        // The file symbols carry their own table index as value, in table order:
        // the last one at or before the symbol names its source file.
        uint32_t lo = 0, hi = f->fileSymCount;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (f->fileSyms[mid]->st_value <= index) lo = mid + 1;
            else hi = mid;
        }
        return lo == 0 ? 0 : ELF_GetElfSymHandle(f, static_cast<uint32_t>(f->fileSyms[lo - 1]->st_value));
    }
    ELF_FILE* f = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(handle, &f);
    DWA_DIE unit = die ? ELF_GetUnitDie(f, die) : nullptr;
    return unit ? ELF_MakeDieHandle(f, unit) : 0;
}

const char* ELF_GetOwnName(ELF_FILE* file, DWA_DIE die, uint64_t key) {
    ELF_DIE_INFO* info = ElfDieInSlot(file) ? ELF_GetDieInfo(file, key ? key : ELF_GetDieKey(die)) : nullptr;
    if (info && info->nameKnown) return info->name;
    const char* name = DWA_AttrString(die, DW_AT_name);
    if (info) info->name = name, info->nameKnown = 1;
    return name;
}

const char* ELF_GetDieName(ELF_FILE* file, DWA_DIE die, int depth, uint64_t key) {
    if (!die || depth > 4) return nullptr;
    DWA_Use(static_cast<DWA_DEBUG>(file->dwarf));
    if (const char* name = ELF_GetOwnName(file, die, key)) {
        // Only the name's own bytes: strncpy would clear the whole buffer each time.
        const size_t n = strnlen(name, sizeof ELF_DieNameBuffer - 1);
        std::memcpy(ELF_DieNameBuffer, name, n);
        ELF_DieNameBuffer[n] = 0;
        return ELF_DieNameBuffer;
    }
    const bool inInfo = DWA_InInfo(die);
    const uint64_t self = DWA_Offset(die);
    for (uint16_t link : {static_cast<uint16_t>(DW_AT_abstract_origin), static_cast<uint16_t>(DW_AT_specification)}) {
        uint64_t target = 0;
        if (!DWA_AttrValue(die, link, &target)) continue;
        if (target == self) return nullptr;
        if (const char* name = ELF_GetDieName(file, ELF_GetDie(file, target, inInfo), depth + 1)) return name;
    }
    DWA_DIE definition = ELF_GetDefinition(file, die);
    if (definition && definition != die) return ELF_GetDieName(file, definition, depth + 2);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Side-record vectors

namespace {

bool AppendDieVector(ELF_DIE_VECTOR** vector, uint64_t key) {
    if (!*vector) {
        auto* v = static_cast<ELF_DIE_VECTOR*>(ELF_ArenaAlloc(sizeof(ELF_DIE_VECTOR)));
        if (!v) {
            ELF_ReportError(kErrMemory);
            return false;
        }
        *vector = v;
    }
    ELF_DIE_VECTOR* v = *vector;
    if (v->count == v->capacity) {
        const uint64_t capacity = v->capacity ? v->capacity * 2 : 4;
        auto* items = static_cast<uint64_t*>(std::realloc(v->items, capacity * sizeof(uint64_t)));
        if (!items) {
            ELF_ReportError(kErrMemory);
            return false;
        }
        v->items = items;
        v->capacity = capacity;
    }
    v->items[v->count++] = key;
    return true;
}

ELF_DIE_EXTRA* ExtraOf(ELF_DIE_INFO* info) {
    if (!info->extra) {
        info->extra = static_cast<ELF_DIE_EXTRA*>(ELF_ArenaAlloc(sizeof(ELF_DIE_EXTRA)));
        if (!info->extra) ELF_ReportError(kErrMemory);
    }
    return info->extra;
}

}  // namespace

const ELF_DIE_VECTOR* ELF_GetDieVector(const ELF_DIE_INFO* info, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which) {
    return info && info->extra ? info->extra->*which : nullptr;
}

bool ELF_AppendToDieVector(ELF_DIE_INFO* info, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which, uint64_t key) {
    ELF_DIE_EXTRA* extra = info ? ExtraOf(info) : nullptr;
    return extra && AppendDieVector(&(extra->*which), key);
}

const char* ELF_GetDieTypeText(const ELF_DIE_INFO* info) { return info && info->extra ? info->extra->typeText : nullptr; }

void ELF_SetDieTypeText(ELF_DIE_INFO* info, const char* text) {
    if (ELF_DIE_EXTRA* extra = info ? ExtraOf(info) : nullptr) extra->typeText = text;
}

// ---------------------------------------------------------------------------
// Tree

namespace {

uint64_t KeyOf(uint64_t offset, bool inInfo) { return offset | (inInfo ? ELF_HANDLE_INFO_BIT : 0); }

uint64_t RefOffset(DWA_DIE die, uint16_t attr) {
    uint64_t v = 0;
    return DWA_AttrValue(die, attr, &v) ? v : 0;
}

// What the queries after the walk ask of a DIE again and again while they
// climb its links: what the name index holds under its name (the name index is
// complete once the walk is over). Each is read once per DIE.
struct DieLinks {
    uint64_t byName[2] = {};  // the name index's key for a definition (0) and a declaration (1)
    uint8_t known = 0;        // 2 definition by name, 4 declaration by name
};
using DieLinksMemo = std::unordered_map<uint64_t, DieLinks>;

DieLinks* LinksOf(ELF_FILE* file, DWA_DIE die) {
    auto* memo = static_cast<DieLinksMemo*>(file->dieLinks);
    return memo ? &(*memo)[ELF_GetDieKey(die)] : nullptr;
}

// The abstract origin, kept in the DIE's side record once the walk is over
// (queries climbing a DIE's links ask it on every climb). info: the DIE's side
// record, or null when it has none (then read each time).
uint64_t OriginOffset(ELF_FILE* file, DWA_DIE die, ELF_DIE_INFO* info) {
    if (info && info->originKnown) return info->extra ? info->extra->origin : 0;
    const uint64_t origin = RefOffset(die, DW_AT_abstract_origin);
    // An offset beyond 32 bits (a damaged reference) is not kept: read again next time.
    if (info && file->dieLinks && origin <= UINT32_MAX) {
        if (origin == 0) {
            info->originKnown = 1;
        } else if (ELF_DIE_EXTRA* extra = ExtraOf(info)) {
            extra->origin = static_cast<uint32_t>(origin);
            info->originKnown = 1;
        }
    }
    return origin;
}

uint64_t OriginOffset(ELF_FILE* file, DWA_DIE die) {
    const uint64_t index = ELF_DieIndex(file, ELF_GetDieKey(die));
    ELF_DIE_TABLE::Record* r = index == ~0ull ? nullptr : RecordAt(file, index);
    return OriginOffset(file, die, r ? &r->info : nullptr);
}

}  // namespace

void ELF_KeepDieLinks(ELF_FILE* file) {
    if (file && !file->dieLinks) file->dieLinks = new (std::nothrow) DieLinksMemo();
}

uint64_t ELF_GetParentOffset(ELF_FILE* file, uint64_t offset, bool inInfo) {
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    return info ? info->parent : 0;
}

DWA_DIE ELF_GetParentDie(ELF_FILE* file, DWA_DIE die) {
    if (!die) return nullptr;
    const bool inInfo = DWA_InInfo(die);
    return ELF_GetDie(file, ELF_GetParentOffset(file, DWA_Offset(die), inInfo), inInfo);
}

DWA_DIE ELF_GetFirstChild(ELF_FILE* file, DWA_DIE die, uint64_t childOffset) {
    DWA_DIE child = nullptr;
    if (!die) return nullptr;
    const DWA_RESULT r = childOffset == ELF_SIBLING_UNKNOWN || !ElfDieInSlot(file) || !file->dwarf
                             ? DWA_FirstChild(die, &child)
                         : childOffset == ELF_NO_SIBLING
                             ? DWA_NO_ENTRY
                             : DWA_DieAt(static_cast<DWA_DEBUG>(file->dwarf), childOffset, DWA_InInfo(die), &child);
    if (r != DWA_OK) return nullptr;
    if (ElfDieInSlot(file))
        if (ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_GetDieKey(child)))
            info->parent = static_cast<uint32_t>(DWA_Offset(die));
    return child;
}

DWA_DIE ELF_GetNextSibling(ELF_FILE* file, DWA_DIE die, uint64_t siblingOffset) {
    if (!die) return nullptr;
    DWA_DIE sibling = nullptr;
    const bool inSlot = ElfDieInSlot(file);
    const uint64_t index = inSlot ? ELF_DieIndex(file, ELF_GetDieKey(die)) : ~0ull;
    const ELF_DIE_TABLE::Record* record = index == ~0ull ? nullptr : RecordAt(file, index);
    // A registered DIE belongs to the DIE table: the step leaves it allocated.
    const bool registered = record && record->die == die;
    if (inSlot && file->dwarf) {
        // libdwarf steps to the sibling within the DIE's own unit: no unit
        // needs selecting first.
        const bool inInfo = DWA_InInfo(die);
        const auto dbg = static_cast<DWA_DEBUG>(file->dwarf);
        const DWA_RESULT r = siblingOffset == ELF_SIBLING_UNKNOWN ? DWA_NextSibling(dbg, die, inInfo, &sibling)
                             : siblingOffset == ELF_NO_SIBLING  ? DWA_NO_ENTRY
                                                                : DWA_DieAt(dbg, siblingOffset, inInfo, &sibling);
        if (r != DWA_OK) sibling = nullptr;
        // Only a side record that exists is read: a DIE without one knows no parent.
        const ELF_DIE_INFO* info = record ? &record->info : nullptr;
        if (sibling && info && info->parent)
            if (ELF_DIE_INFO* next = ELF_GetDieInfo(file, ELF_GetDieKey(sibling))) next->parent = info->parent;
    }
    if (!registered) DWA_FreeDie(die);
    return sibling;
}

DWA_DIE ELF_GetUnitDie(ELF_FILE* file, DWA_DIE die) {
    if (!die || !ElfDieInSlot(file)) return nullptr;
    const uint64_t unit = DWA_UnitDieOffset(die);
    if (unit == ~0ull) return nullptr;
    if (unit == DWA_Offset(die)) return die;
    return ELF_GetDie(file, unit, DWA_InInfo(die));
}

uint64_t ELF_FindAncestor(ELF_FILE* file, uint64_t offset, bool inInfo, int depth, const uint64_t* tags, int count) {
    if (offset == 0 || !ElfDieInSlot(file)) return 0;
    if (count == 0) return offset;
    if (depth >= 1000) {
        ELF_ReportWarning(kWarnRecursion);
        return 0;
    }
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    if (!info) return 0;
    for (int i = 0; i < count; i++)
        if (info->tag == tags[i]) return offset;
    const uint64_t parent = info->parent, declarationOf = info->declarationOf;
    if (parent && parent != offset)
        if (uint64_t r = ELF_FindAncestor(file, parent, inInfo, depth + 1, tags, count)) return r;
    if (declarationOf && declarationOf != offset)
        if (uint64_t r = ELF_FindAncestor(file, declarationOf, inInfo, depth + 1, tags, count)) return r;
    if (DWA_DIE die = ELF_GetDie(file, offset, inInfo)) {
        const uint64_t origin = OriginOffset(file, die);
        if (origin && origin != offset) return ELF_FindAncestor(file, origin, inInfo, depth + 1, tags, count);
    }
    return 0;
}

bool ELF_IsInFunction(ELF_FILE* file, DWA_DIE die) {
    if (!die || !ElfDieInSlot(file)) return false;
    static const uint64_t kScopes[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    const bool inInfo = DWA_InInfo(die);
    const uint64_t offset = DWA_Offset(die);
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    if (!info) return false;
    if (info->tag == DW_TAG_subprogram || info->tag == DW_TAG_inlined_subroutine) return true;
    for (uint64_t start : {static_cast<uint64_t>(info->parent), static_cast<uint64_t>(info->declarationOf),
                           OriginOffset(file, die)})
        if (start && start != offset && ELF_FindAncestor(file, start, inInfo, 1, kScopes, 2)) return true;
    return false;
}

namespace {

// Depth-first search for the longest chain; the nodes of the winning branch write
// themselves into chain on the way back.
bool AncestorChain(ELF_FILE* file, int recursion, uint64_t offset, bool inInfo, int level, int* longest, uint64_t* chain) {
    if (offset == 0 || recursion >= 64) {
        if (level - 1 > *longest) {
            *longest = level - 1;
            return true;
        }
        return false;
    }
    ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    const uint64_t parent = info ? info->parent : 0, declarationOf = info ? info->declarationOf : 0;
    uint64_t origin = 0;
    if (DWA_DIE die = ELF_GetDie(file, offset, inInfo)) origin = OriginOffset(file, die, info);
    bool found = AncestorChain(file, recursion + 1, parent == offset ? 0 : parent, inInfo, level + 1, longest, chain);
    if (declarationOf && declarationOf != offset)
        found |= AncestorChain(file, recursion + 1, declarationOf, inInfo, level, longest, chain);
    if (origin && origin != offset) found |= AncestorChain(file, recursion + 1, origin, inInfo, level, longest, chain);
    if (found && level >= 1 && level <= 63) chain[level - 1] = offset;
    return found;
}

}  // namespace

int ELF_GetAncestorChain(ELF_FILE* file, uint64_t offset, bool inInfo, uint64_t* chain) {
    if (!ElfDieInSlot(file) || offset == 0) return 0;
    int longest = 0;
    AncestorChain(file, 0, offset, inInfo, 0, &longest, chain);
    return std::min(longest, 63);
}

// ---------------------------------------------------------------------------
// Declarations and definitions

namespace {

DWA_DIE ByNameKey(ELF_FILE* file, DWA_DIE die, uint64_t declaration) {
    if (!file->nameIndex) return nullptr;
    DieLinks* links = LinksOf(file, die);
    const uint8_t bit = declaration ? 4 : 2;
    if (links && (links->known & bit)) return ELF_FindDie(file, links->byName[declaration ? 1 : 0]);
    const char* name = ELF_GetOwnName(file, die);
    const uint64_t found = name ? HMAP_Find(file->nameIndex, ELF_NameIndexKey(name, DWA_Tag(die), declaration != 0)) : 0;
    if (links) links->byName[declaration ? 1 : 0] = found, links->known |= bit;
    return ELF_FindDie(file, found);
}

}  // namespace

uint64_t ELF_NameIndexKey(const char* name, uint64_t tag, bool declaration) {
    uint32_t h = 5381;
    for (const char* p = name; *p; p++) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return ((static_cast<uint64_t>(h) + 713) * 31 + tag) * 31 + (declaration ? 1 : 0);
}

DWA_DIE ELF_GetDeclaration(ELF_FILE* file, DWA_DIE die) {
    if (!die || !ElfDieInSlot(file)) return nullptr;
    const bool inInfo = DWA_InInfo(die);
    const uint64_t offset = DWA_Offset(die);
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    if (info && info->declarationOf == offset) return die;
    if (info && info->declarationOf) return ELF_GetDie(file, info->declarationOf, inInfo);
    return ByNameKey(file, die, 1);
}

DWA_DIE ELF_FindDefinitionByName(ELF_FILE* file, DWA_DIE die) {
    if (!die || !ElfDieInSlot(file)) return nullptr;
    return ByNameKey(file, die, 0);
}

DWA_DIE ELF_GetDefinition(ELF_FILE* file, DWA_DIE die) {
    if (!die || !ElfDieInSlot(file)) return nullptr;
    const bool inInfo = DWA_InInfo(die);
    const uint64_t offset = DWA_Offset(die);
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, KeyOf(offset, inInfo));
    const uint64_t definition = info ? info->definition : 0;
    uint64_t declared = 0;
    if (!definition && !(DWA_AttrValue(die, DW_AT_declaration, &declared) && declared)) return nullptr;
    if (definition == offset) return die;
    if (definition) return ELF_GetDie(file, definition, inInfo);
    return ELF_FindDefinitionByName(file, die);
}

// ---------------------------------------------------------------------------
// Attributes

ELF_ATTR ELF_GetOwnAttr(DWA_DIE die, uint16_t attr) {
    if (!die || !DWA_HasAttr(die, attr)) return {};
    return {die, attr, DWA_AttrForm(die, attr)};
}

ELF_ATTR ELF_GetAttr(ELF_FILE* file, DWA_DIE die, uint16_t attr, int depth) {
    if (!die || depth > 5 || !ElfDieInSlot(file)) return {};
    if (ELF_ATTR own = ELF_GetOwnAttr(die, attr)) return own;
    if (attr == DW_AT_abstract_origin || attr == DW_AT_declaration || attr == DW_AT_specification ||
        attr == DW_AT_extension)
        return {};
    if (DWA_Tag(die) == DW_TAG_namespace) {
        const SARRAY& exts = file->kindLists[ELF_KindListIndex(ELF_KIND_NAMESPACE_EXTS)];
        const uint64_t self = DWA_Offset(die);
        for (int64_t i = 0; i < exts.count; i++) {
            DWA_DIE ext = ELF_FindDie(file, SARRAY_GetU64(&exts, i));
            if (ext && RefOffset(ext, DW_AT_extension) == self) return ELF_GetOwnAttr(ext, attr);
        }
        return {};
    }
    DWA_DIE declaration = ELF_GetDeclaration(file, die);
    if (declaration && declaration != die)
        if (ELF_ATTR a = ELF_GetOwnAttr(declaration, attr)) return a;
    const uint64_t origin = OriginOffset(file, die);
    if (origin && origin != DWA_Offset(die))
        if (ELF_ATTR a = ELF_GetAttr(file, ELF_GetDie(file, origin, DWA_InInfo(die)), attr, depth + 1)) return a;
    DWA_DIE definition = ELF_GetDefinition(file, die);
    if (definition && definition != die) return ELF_GetOwnAttr(definition, attr);
    return {};
}

bool ELF_GetAttrValue(ELF_FILE* file, DWA_DIE die, uint16_t attr, uint64_t* value) {
    DWA_DIE owner = ELF_GetAttr(file, die, attr).holder;
    *value = 0;
    return owner && DWA_AttrValue(owner, attr, value);
}

namespace {

// The type DIE that a type signature held in attr names (a type unit of
// ".debug_types" or, from DWARF 5, of ".debug_info"); null when the attribute is
// no signature or no type unit carries it.
DWA_DIE SignatureTarget(ELF_FILE* file, DWA_DIE die, uint16_t attr) {
    uint64_t signature = 0;
    if (DWA_AttrForm(die, attr) != DW_FORM_ref_sig8 || !DWA_AttrSignature(die, attr, &signature)) return nullptr;
    const uint64_t typeDie = ELF_FindTypeUnitBySignature(file, signature);
    if (typeDie == ~0ull) return nullptr;
    return ELF_GetDie(file, typeDie & ~ELF_HANDLE_INFO_BIT, (typeDie & ELF_HANDLE_INFO_BIT) != 0);
}

}  // namespace

DWA_DIE ELF_GetRefDie(ELF_FILE* file, DWA_DIE die, uint16_t attr) {
    DWA_DIE owner = ELF_GetAttr(file, die, attr).holder;
    if (!owner) return nullptr;
    DWA_DIE target = nullptr;
    if (DWA_AttrForm(owner, attr) == DW_FORM_ref_sig8) {
        target = SignatureTarget(file, owner, attr);
    } else {
        uint64_t offset = 0;
        if (!DWA_AttrValue(owner, attr, &offset)) return nullptr;
        target = ELF_GetDie(file, offset, DWA_InInfo(owner));
    }
    // Inside a type unit, a type defined in another one is a stub that carries
    // only the signature of its unit (a base class, a member's type): the
    // reference means the type itself.
    if (target && DWA_HasAttr(target, DW_AT_signature))
        if (DWA_DIE defined = SignatureTarget(file, target, DW_AT_signature)) target = defined;
    return target == die ? nullptr : target;
}

// ---------------------------------------------------------------------------
// Locals

uint32_t ELF_GetLocalCount(ELF_FILE* file, DWA_DIE die) {
    if (!die) return 0;
    const ELF_DIE_VECTOR* locals = ELF_GetDieVector(ELF_GetDieInfo(file, ELF_GetDieKey(die)), &ELF_DIE_EXTRA::locals);
    return locals ? static_cast<uint32_t>(locals->count) : 0;
}

DWA_DIE ELF_GetLocalDie(ELF_FILE* file, DWA_DIE die, uint32_t n) {
    if (!die) return nullptr;
    const ELF_DIE_VECTOR* locals = ELF_GetDieVector(ELF_GetDieInfo(file, ELF_GetDieKey(die)), &ELF_DIE_EXTRA::locals);
    if (!locals || n >= locals->count) return nullptr;
    return ELF_FindDie(file, locals->items[n]);
}

void ELF_FreeDieTables(ELF_FILE* file) {
    delete static_cast<DieLinksMemo*>(file->dieLinks);
    file->dieLinks = nullptr;
    ELF_DIE_TABLE* t = file->dieTable;
    if (!t) return;
    for (uint32_t n = 1; n <= t->records; n++) {
        ELF_DIE_TABLE::Record* r = t->RecordOf(n);
        if (const ELF_DIE_EXTRA* extra = r->info.extra)
            for (ELF_DIE_VECTOR* v : {extra->locals, extra->members, extra->bases})
                if (v) std::free(v->items);
        DWA_FreeDie(r->die);
    }
    for (ELF_DIE_TABLE::Group* chunk : t->chunks) {
        if (!chunk) continue;
        for (size_t i = 0; i < (size_t{1} << ELF_DIE_TABLE::kChunkBits); i++) std::free(chunk[i].numbers);
        std::free(chunk);
    }
    for (ELF_DIE_TABLE::Record* block : t->blocks) std::free(block);
    delete t;
    file->dieTable = nullptr;
}
