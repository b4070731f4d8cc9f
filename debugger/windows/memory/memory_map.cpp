/*
 * Holds the memory map as separate lists of symbol, section and segment regions in one static
 * state, together with values derived from them. Regions enter through AddRegion, coming from the
 * ELF program, an XML file or single calls. A list then has to be sorted by start, may lose its
 * duplicates, and FinishMemoryMap computes depths, display addresses and extents from it; the
 * lookups rely on that order too. ImportMemoryMapFile stands apart: it hands the segments of a
 * file to a callback and leaves the lists alone.
 */
#include "memory_map.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "sys_pool.h"
#include "sys_util_parse.h"
#include "sys_xml.h"
#include "xml_reader.h"

namespace MemoryMap {
namespace {

using RegionList = std::vector<std::unique_ptr<MemMapRegion>>;

// The lists and maxDepth are indexed by region type. A segment's NameIndex is its place in
// segmentNames, while sections and symbols use their number in the program file. The initial
// extents describe an empty map, with minStart above maxStart.
struct MapState {
    RegionList lists[3];
    std::vector<std::optional<std::string>> segmentNames;
    const ELF_FILE* program = nullptr;
    MapMessageFn message = nullptr;
    uint8_t maxDepth[3] = {};
    uint64_t minStart = ~0ull, maxStart = 0, displayEnd = 0, maxLast = 0;
    uint32_t regionCount = 0;
};
MapState& Map() {
    static MapState state;
    return state;
}

// Without a callback the message is dropped.
void Say(const std::string& text) {
    if (Map().message) Map().message(text.c_str(), 0x1A);
}

// The first address after the region, held at all ones where the sum would overflow: 0x100 bytes
// at 0xFFFFFFFFFFFFFF00 end at 0xFFFFFFFFFFFFFFFF instead of wrapping to 0.
uint64_t EndOf(const MemMapRegion& r) { return r.Size > ~0ull - r.Start ? ~0ull : r.Start + r.Size; }

// At equal starts the larger region comes first, so an enclosing region precedes those inside it.
// ComputeNesting needs this order, and RemoveDuplicateRegions needs equal ranges to be neighbours.
int CompareByStart(const MemMapRegion& a, const MemMapRegion& b) {
    if (a.Start != b.Start) return a.Start < b.Start ? -1 : 1;
    if (a.Size != b.Size) return a.Size > b.Size ? -1 : 1;
    return 0;
}
int CompareByEnd(const MemMapRegion& a, const MemMapRegion& b) {
    const uint64_t ea = EndOf(a), eb = EndOf(b);
    if (ea != eb) return ea < eb ? -1 : 1;
    if (a.Size != b.Size) return a.Size > b.Size ? -1 : 1;
    return 0;
}
int CompareByDisplayStart(const MemMapRegion& a, const MemMapRegion& b) {
    if (a.DisplayStart != b.DisplayStart) return a.DisplayStart < b.DisplayStart ? -1 : 1;
    if (a.Size != b.Size) return a.Size > b.Size ? -1 : 1;
    return 0;
}

// Null for REGION_ALL and for unknown types, so callers have to handle REGION_ALL themselves.
RegionList* ListOf(int type) { return type >= 0 && type < 3 ? &Map().lists[type] : nullptr; }

// Sweeps over the starts and ends in address order with a stack of open regions; a region's depth
// is the stack size when it opens. With A at 0 (0x100 bytes), B at 0x10 and C at 0x20 (0x10 bytes
// each), A gets depth 0 and B depth 1. B closes at 0x20 before C opens, so C gets depth 1 too.
// SubtreeDepth is only ever raised here, so it has to start at 0.
void ComputeNesting(RegionList& list) {
    std::vector<MemMapRegion*> opening, closing, stack;
    for (auto& r : list) opening.push_back(r.get());
    closing = opening;
    std::stable_sort(opening.begin(), opening.end(),
                     [](const MemMapRegion* a, const MemMapRegion* b) { return CompareByStart(*a, *b) < 0; });
    // Of regions that end together the inner one closes first, from the top of the stack
    // (which of them closes first changes no depth: no region opens between them).
    std::stable_sort(closing.begin(), closing.end(), [](const MemMapRegion* a, const MemMapRegion* b) {
        const uint64_t ea = EndOf(*a), eb = EndOf(*b);
        return ea != eb ? ea < eb : a->Size < b->Size;
    });
    size_t i = 0, j = 0;
    while (i < opening.size()) {
        MemMapRegion* r = opening[i];
        MemMapRegion* s = j < closing.size() ? closing[j] : nullptr;
        // The comparison is strict, so a region that starts where another ends is not nested in
        // it. When no end is left, the remaining regions simply open.
        if (!s || r->Start < EndOf(*s)) {
            const size_t position = stack.size();
            stack.push_back(r);
            r->Depth = uint8_t(std::min<size_t>(position, kMaxRegionDepth));
            // From the nearest open region down: where one already reaches this deep, every
            // region under it does too (a walk of the whole stack was quadratic in the nesting).
            for (size_t m = position; m-- > 0;) {
                const auto deeper = uint8_t(std::min<size_t>(position - m, kMaxRegionDepth));
                if (stack[m]->SubtreeDepth >= deeper) break;
                stack[m]->SubtreeDepth = deeper;
            }
            ++i;
        } else {
            // Regions that overlap only in part close out of order, so the one that ends may lie
            // below the top of the stack. One byte at the last address has a capped end equal to
            // its start and can be closed before it opens; then it is not found and nothing is
            // erased.
            const auto open = std::find(stack.rbegin(), stack.rend(), s);
            if (open != stack.rend()) stack.erase(std::next(open).base());
            ++j;
        }
    }
}

// Each type is nested by itself: a symbol inside a section does not become deeper through it. The
// reset is needed because ComputeNesting only raises SubtreeDepth.
void ComputeDepths() {
    for (int t = 0; t < 3; ++t) {
        for (auto& r : Map().lists[t]) r->Depth = r->SubtreeDepth = 0;
        ComputeNesting(Map().lists[t]);
        uint8_t deepest = 0;
        for (auto& r : Map().lists[t]) deepest = std::max(deepest, r->Depth);
        Map().maxDepth[t] = deepest;
    }
}

// The empty stretches between top-level regions are left out of the display addresses.
void ComputeDisplayStarts() {
    // With 0x1000 bytes at 0x8000 and a region at 0x20000000, the gaps are 0x8000 and 0x1FFF7000.
    // The display starts become 0 and 0x20000000 - 0x1FFFF000 = 0x1000.
    std::vector<MemMapRegion*> all;
    for (int t = 0; t < 3; ++t)
        for (auto& r : Map().lists[t]) {
            r->DisplayStart = r->Start;
            r->FollowsGap = 0;
            all.push_back(r.get());
        }
    std::stable_sort(all.begin(), all.end(),
                     [](const MemMapRegion* a, const MemMapRegion* b) { return CompareByStart(*a, *b) < 0; });
    std::vector<std::pair<uint64_t, uint64_t>> gaps;  // (position, total squeezed out up to it)
    std::vector<bool> followsGap;
    uint64_t covered = 0, squeezed = 0;
    for (size_t j = 0; j < all.size(); ++j) {
        const MemMapRegion* r = all[j];
        // Nested regions lie inside a top-level one and cannot open a gap. This reads Depth, so
        // ComputeDepths has to run before.
        if (r->Depth != 0) continue;
        if (r->Start > covered) {
            squeezed += r->Start - covered;
            gaps.push_back({r->Start, squeezed});
            // The stretch below the very first region is squeezed out too, but does not count as a
            // gap that a region follows.
            followsGap.push_back(j > 0);
        }
        // Regions of different types overlap, so a short one must not pull the covered end back.
        covered = std::max(covered, EndOf(*r));
    }
    for (int t = 0; t < 3; ++t) {
        RegionList& list = Map().lists[t];
        for (auto& r : list) {
            // Finds the last gap at or below the region's start; its running total is what has to
            // be subtracted. A region before the first gap keeps its address.
            auto it = std::upper_bound(gaps.begin(), gaps.end(), r->Start,
                                       [](uint64_t a, const std::pair<uint64_t, uint64_t>& g) { return a < g.first; });
            if (it != gaps.begin()) r->DisplayStart = r->Start - std::prev(it)->second;
        }
        // The first region of the list at or after each gap: in one walk, as the gaps not yet
        // claimed are always those above every start seen so far (a gap a scan each was quadratic).
        size_t next = 0;
        for (auto& r : list) {
            for (; next < gaps.size() && gaps[next].first <= r->Start; ++next)
                if (followsGap[next]) r->FollowsGap = 1;
        }
    }
}

// Has to run after the display starts are set. An empty map gives a minStart of all ones and 0 for
// the rest.
void ComputeMapExtents() {
    MapState& m = Map();
    m.minStart = ~0ull, m.maxStart = 0, m.displayEnd = 0, m.maxLast = 0, m.regionCount = 0;
    for (int t = 0; t < 3; ++t)
        for (auto& r : m.lists[t]) {
            m.minStart = std::min(m.minStart, r->Start);
            m.maxStart = std::max(m.maxStart, r->Start);
            m.displayEnd = std::max(m.displayEnd, r->DisplayStart + r->Size);
            // The last address is formed from Size - 1, so a region that reaches the top of the
            // space does not wrap to 0.
            if (r->Size) m.maxLast = std::max(m.maxLast, r->Start + (r->Size - 1));
            ++m.regionCount;
        }
}

// "0x" hexadecimal or decimal, up to the first character that is not a digit of the base; 0 without a digit.
uint64_t ReadNumber(const char* text) {
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, text += 2;
    uint64_t value = 0;
    for (; *text; ++text) {
        int digit;
        if (*text >= '0' && *text <= '9') digit = *text - '0';
        else if (base == 16 && *text >= 'a' && *text <= 'f') digit = *text - 'a' + 10;
        else if (base == 16 && *text >= 'A' && *text <= 'F') digit = *text - 'A' + 10;
        else break;
        // A value too long for 64 bits loses its upper bits without notice.
        value = value * uint64_t(base) + uint64_t(digit);
    }
    return value;
}

// Compares names without regard to case and copies at most 127 characters, so the buffer must hold
// 128. Null means that the attribute is absent; one without a value gives an empty string.
const char* Attribute(const XML_NODE* element, const char* name, char* buffer) {
    for (const XML_ATTR* a = element->attrs; a; a = a->next) {
        if (qstricmp(a->name, name) != 0) continue;
        std::strncpy(buffer, a->value ? a->value : "", 127);
        // strncpy writes no terminator when the value fills all 127 characters.
        buffer[127] = '\0';
        return buffer;
    }
    return nullptr;
}

}  // namespace

// A program-file address where the target holds it (the project's symbol relocation).
uint64_t ProgramToTarget(uint64_t address) {
    return ELF_AddrCorrections.count ? ELF_FileToTargetAddr(address, 1, 0) : address;
}

uint32_t GetRegionCount(int type) {
    if (type == REGION_ALL) return uint32_t(Map().lists[0].size() + Map().lists[1].size() + Map().lists[2].size());
    const RegionList* list = ListOf(type);
    return list ? uint32_t(list->size()) : 0;
}

// REGION_ALL numbers the symbols first, then sections, then segments: with 10 symbols and 4
// sections, index 12 is section 2 and index 14 is segment 0. The map keeps ownership of the
// region. The pointer survives sorting, which moves only the owning pointers, but not the removal
// of the region.
int GetRegion(int type, uint32_t index, MemMapRegion** out) {
    if (!out) return -1;
    if (type == REGION_ALL) {
        const uint32_t symbols = GetRegionCount(REGION_SYMBOL), sections = GetRegionCount(REGION_SECTION);
        if (index < symbols) return GetRegion(REGION_SYMBOL, index, out);
        if (index < symbols + sections) return GetRegion(REGION_SECTION, index - symbols, out);
        return GetRegion(REGION_SEGMENT, index - symbols - sections, out);
    }
    RegionList* list = ListOf(type);
    if (!list || index >= list->size()) return -1;
    *out = (*list)[index].get();
    return 0;
}

int FindRegionIndex(int type, int kind, uint64_t address) {
    if (type == REGION_ALL) {
        for (int t : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
            const int i = FindRegionIndex(t, kind, address);
            if (i != -1) return i;
        }
        return -1;
    }
    const RegionList* list = ListOf(type);
    if (!list || list->empty() || kind < 0 || kind > 2) return -1;
    MemMapRegion key;
    if (kind == 2) key.DisplayStart = address;
    else key.Start = address;
    auto compare = kind == 0 ? CompareByStart : kind == 1 ? CompareByEnd : CompareByDisplayStart;
    // Without an exact match the result is the last region found to sort before the key, or 0. For
    // starts 0x100, 0x200 and 0x300, address 0x250 gives index 1. That region need not contain the
    // address, so the caller has to check its size.
    int lo = 0, hi = int(list->size()), remembered = 0;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(key, *(*list)[size_t(mid)]);
        if (c == 0) return mid;
        if (c < 0) {
            hi = mid;
        } else {
            remembered = mid;
            lo = mid + 1;
        }
    }
    return std::clamp(remembered, 0, int(list->size()) - 1);
}

// Collects regions of the wanted depth around the given one: deeper ones lie after it in sort
// order, shallower ones before it. The return value counts the matches and can exceed capacity,
// while out receives no more than capacity entries. A region already at that depth yields itself.
uint32_t FindRegionsAtDepth(int type, uint32_t index, uint8_t depth, uint32_t capacity, uint32_t* out) {
    if (type == 3 || type > 4 || type < 0) return 0;
    MemMapRegion* base = nullptr;
    if (GetRegion(type, index, &base) != 0) return 0;
    if (base->Depth == depth) {
        if (out && capacity) out[0] = index;
        return 1;
    }
    const bool forwards = depth > base->Depth;
    uint32_t found = 0;
    // At most 9999 neighbours are looked at in either direction.
    for (int step = 1; step <= 9999; ++step) {
        const int64_t i = forwards ? int64_t(index) + step : int64_t(index) - step;
        if (i < 0) break;
        MemMapRegion* r = nullptr;
        if (GetRegion(type, uint32_t(i), &r) != 0) {
            if (forwards) break;
            continue;
        }
        // A start outside the base region ends the walk, since what follows in sort order is no
        // longer inside it.
        if (forwards && (r->Start < base->Start || r->Start >= EndOf(*base))) break;
        if (r->Depth == depth) {
            if (out && found < capacity) out[found] = uint32_t(i);
            ++found;
            // Going backwards there is no enclosing range to end the walk, so it stops after 11
            // matches.
            if (!forwards && found >= 11) break;
        }
    }
    return found;
}

// Stores a copy that the map owns and refuses a size of 0. It neither sorts nor refreshes
// anything, so bulk loaders can add many regions and call SortRegions and FinishMemoryMap once.
int AddRegion(const MemMapRegion* region, const char* name) {
    if (!region || region->Size == 0) return -1;
    if (region->Type > 2) {
        std::string text = "cannot add region " + std::string(name ? name : "<?>") + " to the memory map: unknown region type";
        Say(text.substr(0, 63));
        return -1;
    }
    auto copy = std::make_unique<MemMapRegion>(*region);
    if (region->Type == REGION_SEGMENT) {
        // The index is taken before the name is appended, so it is the place of the new name. A
        // segment without a name still takes a place, which keeps the numbering in step.
        copy->NameIndex = uint32_t(Map().segmentNames.size());
        Map().segmentNames.push_back(name && *name ? std::optional<std::string>(name) : std::nullopt);
    }
    Map().lists[region->Type].push_back(std::move(copy));
    return 0;
}

// Sorts and recomputes the map at each call, which suits single additions; loops over many regions
// are better served by AddRegion.
int AddRegionSorted(const MemMapRegion* region, const char* name) {
    if (AddRegion(region, name) != 0) return -1;
    SortRegions(region->Type);
    FinishMemoryMap();
    return 0;
}

// The sort is stable, so regions of equal start and size stay in the order they were added. That
// decides which of them survives RemoveDuplicateRegions.
void SortRegions(int type) {
    if (RegionList* list = ListOf(type))
        std::stable_sort(list->begin(), list->end(),
                         [](const auto& a, const auto& b) { return CompareByStart(*a, *b) < 0; });
}

// Expects a sorted list, since only neighbours are compared. Of equal ranges the last one stays
// and remembers the name index of the one it replaced: symbols 5 and 9 at one range leave 9 with
// alias 5. Names of dropped segments stay in segmentNames, so the other indexes remain valid.
int RemoveDuplicateRegions(int type) {
    RegionList* list = ListOf(type);
    if (!list) return 0;
    // One pass that keeps the regions in place: erasing each duplicate moved the rest of
    // the list, quadratic in the regions that share an address.
    size_t kept = 0;
    for (size_t i = 0; i < list->size(); ++i) {
        if (kept > 0) {
            MemMapRegion& a = *(*list)[kept - 1];
            MemMapRegion& b = *(*list)[i];
            if (a.Start == b.Start && a.Size == b.Size) {
                // Has to be read before the next line, whose move deletes the region a refers to.
                if (b.AliasIndex == 0) b.AliasIndex = int32_t(a.NameIndex);
                (*list)[kept - 1] = std::move((*list)[i]);
                continue;
            }
        }
        if (kept != i) (*list)[kept] = std::move((*list)[i]);
        ++kept;
    }
    // Cuts off the slots at the end that were emptied by the moves.
    list->resize(kept);
    return 0;
}

// The order matters: display starts need the depths, and the extents need the display starts. The
// lists have to be sorted by start beforehand. Call this after adding or clearing regions, because
// the derived values are otherwise those of the earlier map.
int FinishMemoryMap() {
    ComputeDepths();
    ComputeDisplayStarts();
    for (int t = 0; t < 3; ++t)
        for (size_t i = 0; i < Map().lists[t].size(); ++i) Map().lists[t][i]->ListIndex = uint32_t(i);
    ComputeMapExtents();
    return 0;
}

int AddSectionRegions() {
    const ELF_FILE* file = Map().program;
    if (!file) return 0;
    int added = 0;
    for (uint32_t j = 0; j < ELF_GetNumSections(file); ++j) {
        if (!(ELF_GetSectionFlags(file, j) & (2u | 4u))) continue;  // SHF_ALLOC or SHF_EXECINSTR
        const uint64_t address = ProgramToTarget(ELF_GetSectionAddr(file, j));
        // Cuts a section that would run past the end of the 64-bit space.
        const uint64_t size = std::min<uint64_t>(ELF_GetSectionSize(file, j), ~0ull - address);
        if (size == 0) continue;
        MemMapRegion r;
        r.Start = r.DisplayStart = address;
        r.Size = size;
        // The section number serves as the name index, which GetSectionRegionName resolves in the
        // same program.
        r.NameIndex = j;
        r.Type = REGION_SECTION;
        if (AddRegion(&r, nullptr) == 0) ++added;
    }
    return added;
}

// Needs SetMapProgram first, as the symbols and their names are read from the map's program.
int AddSymbolRegions() {
    const ELF_FILE* file = Map().program;
    if (!file) return 0;
    int offered = 0;
    const uint32_t count = ELF_GetNumElfSyms(file);
    for (uint32_t i = 0; i < count; ++i) {
        const Elf64_Sym* sym = ELF_GetElfSym(file, i);
        if (!sym) continue;
        // The low four bits of st_info are the ELF symbol type: 1 is a data object, 2 a function
        // and 13 the first processor-specific type.
        const int kind = sym->st_info & 0xF;
        uint64_t address = ELF_SymAddress(sym);  // functions aligned to their instructions
        // Before a core is known the alignment is 1: an ARM function's Thumb bit is no address bit either.
        if (kind == 2 && file->header && file->header->e_machine == 40 && address != ~0ull) address &= ~1ull;
        const uint64_t size = sym->st_size;
        // All ones marks a symbol without an address. It has to be tested before ProgramToTarget,
        // which could change the marker into an ordinary address.
        if (address == ~0ull || size == 0 || (kind != 1 && kind != 2 && kind != 13)) continue;
        address = ProgramToTarget(address);
        const char* name = GetSymbolRegionName(i);
        // Leaves out marker symbols such as ARM's $a, $t and $d, which describe code or data and
        // are no objects themselves. A symbol without a name is kept.
        if (name && (name[0] == '$' || name[0] == '.' || name[0] == '?')) continue;
        MemMapRegion r;
        r.Start = r.DisplayStart = address;
        r.Size = size;
        r.NameIndex = i;
        r.Type = REGION_SYMBOL;
        AddRegion(&r, nullptr);
        ++offered;
    }
    return offered;
}

const char* GetSectionRegionName(uint32_t section) {
    return Map().program ? ELF_GetSectionName(Map().program, section) : nullptr;
}

const char* GetSymbolRegionName(uint32_t symbol) {
    if (!Map().program) return nullptr;
    return ELF_GetSymNameDemangled(ELF_GetElfSymHandle(Map().program, symbol));
}

// Null for an unnamed segment or an index out of range. The text belongs to the map and may move
// when another segment is added, so copy it before that.
const char* GetSegmentName(uint32_t nameIndex) {
    const auto& names = Map().segmentNames;
    return nameIndex < names.size() && names[nameIndex] ? names[nameIndex]->c_str() : nullptr;
}

QString RegionName(const MemMapRegion& region) {
    const char* name = region.Type == REGION_SEGMENT   ? GetSegmentName(region.NameIndex)
                       : region.Type == REGION_SECTION ? GetSectionRegionName(region.NameIndex)
                                                       : GetSymbolRegionName(region.NameIndex);
    return name ? QString::fromUtf8(name) : QString();
}

int ParseMemorySegment(const XML_NODE* element, MemMapRegion* out, const char** outName) {
    if (!out) return -1;
    *out = MemMapRegion();
    // The element name comes with a length, so a terminated copy is made for the search. Any name
    // that contains "MemorySegment" is accepted.
    if (!element || !element->name || !std::strstr(std::string(element->name, size_t(std::min(element->nameLen, 127))).c_str(), "MemorySegment"))
        return -1;
    // The name is returned in this static buffer, which the next call overwrites; AddRegion copies
    // it in time.
    static char name[128];
    char start[128], size[128], access[128];
    // Only the first missing attribute is reported.
    const char* missing = nullptr;
    if (!Attribute(element, "start", start)) missing = "start";
    else if (!Attribute(element, "size", size)) missing = "size";
    else if (!Attribute(element, "access", access)) missing = "access";
    else if (!Attribute(element, "name", name)) missing = "name";
    if (missing) {
        Say(std::string("Cannot parse segment description. '") + missing + "' attribute expected but missing.");
        return -1;
    }
    // Addresses and sizes are read with all 64 bits: segments above 4 GiB keep their place.
    out->Start = out->DisplayStart = ReadNumber(start);
    out->Size = ReadNumber(size);
    // Compared without regard to case; any other text gives 0 and does not reject the segment.
    out->Access = qstricmp(access, "ReadOnly") == 0     ? 1
                  : qstricmp(access, "Read/Write") == 0 ? 2
                  : qstricmp(access, "WriteOnly") == 0  ? 4
                                                        : 0;
    out->Type = REGION_SEGMENT;
    if (outName) *outName = name;
    return 0;
}

// Names go together with the segments, since new name indexes start from the size of that list.
// Pointers from GetRegion to the cleared regions become invalid, and FinishMemoryMap has to
// follow.
int ClearRegions(int type) {
    if (RegionList* list = ListOf(type)) list->clear();
    if (type == REGION_SEGMENT) Map().segmentNames.clear();
    return 0;
}

int ResetMemoryMap() {
    MapState& m = Map();
    m.program = nullptr;
    m.message = nullptr;
    // Swapping with an empty list also releases the memory that clear would keep.
    for (auto& list : m.lists) RegionList().swap(list);
    std::vector<std::optional<std::string>>().swap(m.segmentNames);
    ComputeMapExtents();
    return 0;
}

void SetMapProgram(const ELF_FILE* program) { Map().program = program; }
void SetMapMessageCallback(MapMessageFn callback) { Map().message = callback; }
uint8_t MaxDepth(int type) { return type >= 0 && type < 3 ? Map().maxDepth[type] : 0; }
// This and the following getters return what the last computation stored, so they do not see
// regions added since.
uint64_t MapMinStart() { return Map().minStart; }
uint64_t MapMaxStart() { return Map().maxStart; }
uint64_t MapDisplayEnd() { return Map().displayEnd; }
uint64_t MapLastAddress() { return Map().maxLast; }
uint32_t MapRegionCount() { return Map().regionCount; }

namespace {
// The file's element tree in a pool the caller frees; null when it cannot be read or parsed.
XML_TREE* ParseXmlFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("File not found: %1").arg(path);
        return nullptr;
    }
    const QByteArray text = file.readAll();
    POOL_BLOCK* pool = POOL_Create();
    // The tree structure lies in its own pool, so freeing the pool releases the tree and its nodes
    // in one go; the tree must not be used afterwards.
    auto* tree = static_cast<XML_TREE*>(POOL_Alloc(pool, sizeof(XML_TREE)));
    std::memset(tree, 0, sizeof *tree);
    tree->pool = pool;
    const char* cursor = text.constData();
    const int result = XML_ParseElements(tree, &cursor, nullptr, 0);
    if (result < 0 || !tree->root) {
        POOL_FreeAll(pool);
        if (error) *error = QStringLiteral("%1: not a memory-map file (XML error %2)").arg(path).arg(result);
        return nullptr;
    }
    return tree;
}

// Optional blanks and "-", then hexadecimal digits with or without "0x"; no digit gives 0.
uint64_t ReadImportedNumber(const char* text) {
    int64_t value = 0;
    const char* cursor = text;
    return UTIL_ParseNumber(&cursor, &value, 1) == 0 ? uint64_t(value) : 0;
}
}  // namespace

int LoadMemoryMapFile(const QString& path, QString* error) {
    XML_TREE* tree = ParseXmlFile(path, error);
    if (!tree) return -1;
    // The old segments are cleared only after the file has parsed, so an unreadable file leaves
    // the map as it was.
    ClearRegions(REGION_SEGMENT);
    for (const XML_NODE* child = tree->root->firstChild; child; child = child->next) {
        MemMapRegion region;
        const char* name = nullptr;
        // An element that is no valid segment is skipped and the rest still load.
        if (ParseMemorySegment(child, &region, &name) == 0) AddRegion(&region, name);
    }
    POOL_FreeAll(tree->pool);
    SortRegions(REGION_SEGMENT);
    RemoveDuplicateRegions(REGION_SEGMENT);
    FinishMemoryMap();
    return 0;
}

// Unlike ParseMemorySegment it needs no access attribute and reads numbers as hexadecimal even
// without a prefix: "8000" is 0x8000 here, but decimal 8000 there. The name lies in a static
// buffer until the next call.
int ParseImportedSegment(const XML_NODE* element, uint64_t* start, uint64_t* size, const char** name) {
    *start = *size = 0;
    if (!element || !element->name ||
        !std::strstr(std::string(element->name, size_t(std::min(element->nameLen, 127))).c_str(), "MemorySegment"))
        return -1;
    static char nameBuffer[128];
    char startText[128], sizeText[128];
    const char* missing = nullptr;
    if (!Attribute(element, "start", startText)) missing = "start";
    else if (!Attribute(element, "size", sizeText)) missing = "size";
    else if (!Attribute(element, "name", nameBuffer)) missing = "name";
    if (missing) {
        Say(std::string("Cannot parse segment description. '") + missing + "' attribute expected but missing.");
        return -1;
    }
    *start = ReadImportedNumber(startText);
    *size = ReadImportedNumber(sizeText);
    if (name) *name = nameBuffer;
    return 0;
}

// Stops at the first child that is no valid segment, whereas LoadMemoryMapFile skips it. If the
// third of five is bad, add has already received two and the result is -1. An unreadable file and
// one without segments both give 0.
int ImportMemoryMapFile(const QString& path, const std::function<void(uint64_t, uint64_t, const QString&)>& add) {
    XML_TREE* tree = ParseXmlFile(path, nullptr);
    if (!tree) return 0;
    int count = 0;
    for (const XML_NODE* child = tree->root->firstChild; child; child = child->next) {
        uint64_t start = 0, size = 0;
        const char* name = nullptr;
        if (ParseImportedSegment(child, &start, &size, &name) != 0) {
            POOL_FreeAll(tree->pool);
            return -1;
        }
        add(start, size, QString::fromUtf8(name));
        ++count;
    }
    POOL_FreeAll(tree->pool);
    return count;
}

int AddMemorySegment(const QString& name, uint64_t start, uint64_t size) {
    MemMapRegion region;
    region.Start = region.DisplayStart = start;
    region.Size = size;
    region.Type = REGION_SEGMENT;
    // Held in a variable so that the bytes live until AddRegionSorted has copied the name.
    const QByteArray utf8 = name.toUtf8();
    return AddRegionSorted(&region, utf8.isEmpty() ? nullptr : utf8.constData());
}

QStringList SegmentCommandLines() {
    QStringList lines;
    for (const auto& r : Map().lists[REGION_SEGMENT]) {
        const char* name = GetSegmentName(r->NameIndex);
        // A segment named RAM gives Target.AddMemorySegment("RAM", 0x20000000, 0x8000); for those
        // values. The three texts go in with one arg call, so a name that contains "%2" is not
        // itself replaced.
        lines << QStringLiteral("Target.AddMemorySegment(\"%1\", 0x%2, 0x%3);")
                     .arg(QString::fromUtf8(name ? name : ""), QString::number(r->Start, 16).toUpper(),
                          QString::number(r->Size, 16).toUpper());
    }
    return lines;
}

// Replaces sections and symbols but keeps the segments. The program has to be set before regions
// are added, and a null program just leaves both lists empty.
void LoadProgramRegions(const ELF_FILE* program) {
    ClearRegions(REGION_SECTION);
    ClearRegions(REGION_SYMBOL);
    SetMapProgram(program);
    AddSectionRegions();
    AddSymbolRegions();
    for (int t : {REGION_SECTION, REGION_SYMBOL}) {
        SortRegions(t);
        RemoveDuplicateRegions(t);
    }
    FinishMemoryMap();
}

}  // namespace MemoryMap
