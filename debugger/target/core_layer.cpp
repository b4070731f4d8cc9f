#include "core_layer.h"

#include <elf.h>
#include <malloc.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core_regs.h"
#include "core_support.h"
#include "elf_cfi.h"
#include "counter_store.h"
#include "data_segment.h"
#include "elf_file.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "elf_addr_lookup.h"
#include "elfw_open.h"
#include "elfw_sym_search.h"
#include "membuf_store.h"
#include "program_image_lock.h"

uint32_t CORE_InstAlignCopy = 2, CORE_SpRegCopy = 0, CORE_PcRegCopy = 0;

namespace {

CORE_STATIC_INFO DefaultInfo() {
    CORE_STATIC_INFO i{};
    i.instAlign = 2;
    i.minInstLen = 1;
    i.maxInstLen = 1;
    return i;
}

struct MappingEntry {
    uint64_t address;
    uint32_t symIndex;
    uint8_t cls;
    const char* name;
};

struct LoadSegment {
    uint64_t start = 0, size = 0;
};

// Target memory the debugger wrote: the copy of target memory that the plug-in's
// reads of code go through drops those bytes before its next use. The writes
// come on the device thread, the copy's users on the GUI thread.
class WrittenCode {
public:
    void Add(uint64_t first, uint64_t end) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!unread_.empty() && first <= unread_.back().second && unread_.back().first <= end) {
            unread_.back().first = std::min(unread_.back().first, first);  // a fill or a load goes on
            unread_.back().second = std::max(unread_.back().second, end);
        } else {
            unread_.emplace_back(first, end);
        }
    }
    /// The ranges written since the last call.
    std::vector<std::pair<uint64_t, uint64_t>> TakeUnread() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(unread_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<uint64_t, uint64_t>> unread_;
};

struct Layer {
    CORE_STATIC_INFO info = DefaultInfo();
    WrittenCode written;
    bool initialised = false;
    uint64_t analysedTotal = 0;
    const ICACHE_BACKEND* icache = nullptr;
    CORE_INST_INFO scratch{};
    uint64_t disasmRequest = CORE_NO_ADDR;
    CORE_DASM_PRINT_FN bridgePrint = nullptr;
    CORE_DASM_INFO_FN bridgeInfo = nullptr;
    CORE_DASM_ACTIVE_FN bridgeActive = nullptr;
    const SNAP_MEM_ITEM* (*regionSource)(uint32_t*, uint64_t*) = nullptr;
    bool (*connected)() = nullptr;
    bool (*halted)() = nullptr;

    // Mapping-symbol table of the open program file.
    ELF_FILE* file = nullptr;
    std::vector<MappingEntry> mapping;
    std::vector<uint32_t> reverse;
    std::vector<LoadSegment> loadSegments;
    bool mappingBuilt = false;
    uint32_t byteOrder = 0;  // 1: big-endian program
    std::atomic<uint32_t> programClass{0};  // the open program's ELF class, 0 without one
    char classText[64] = {};

    uint64_t vectorAddr = CORE_NO_ADDR, vectorSize = 0;
    uint32_t depthLimit = 1;
    const MEMBUF_OPS* membuf = nullptr;

    // Register buffers.
    std::vector<uint64_t> regValues, regValues2;
    std::vector<uint8_t> regValid, regValid2;
    /// Without a plug-in the register index is the slot (the host interface's numbering).
    std::vector<uint64_t> hostRegValues;
    std::vector<uint8_t> hostRegValid;
    std::vector<uint32_t> regIndex;
    std::vector<uint8_t> regLocations;
    std::vector<int32_t> coreRegOfIndex;
    CORE_REGISTER_SET regSet{};
    bool regSetReady = false;
};

Layer& L() {
    static Layer layer;
    return layer;
}

const CorePluginApi& Api() { return CORE_PluginApi(); }

// ---- program regions ------------------------------------------------------------------

struct Region {
    uint64_t address, dataLength;
    const uint8_t* data;
    uint32_t machine, elfClass;
};

bool Holds(const Region& r, uint64_t addr) { return addr >= r.address && addr - r.address < r.dataLength; }

// The last address a region holds (it may reach the end of the address space).
uint64_t LastOf(const Region& r) {
    return r.dataLength - 1 > ~uint64_t{0} - r.address ? ~uint64_t{0} : r.address + r.dataLength - 1;
}

// The regions of the program's data in the order a look-up takes them (the first
// that holds an address answers for it), and the same by address. The analysis and
// the timeline read the program's bytes several million times, and an image of
// many records keeps as many regions: a look-up costs a binary search, not a walk.
struct RegionIndex {
    // A run of addresses [first, last] that the same region answers for; shared:
    // another region, later in order, holds the run too.
    struct Run {
        uint64_t first, last;
        uint32_t region;
        bool shared;
    };
    std::vector<Region> regions;
    std::vector<Run> runs;  // disjoint, by address
    // The regions with bytes by address, and the furthest end (address + length) of
    // those up to each: whether any of them reaches an address, in one search.
    std::vector<uint64_t> byteStarts, byteReach;
    uint64_t lowest = CORE_NO_ADDR;

    const Run* RunAt(uint64_t addr) const {
        auto it = std::upper_bound(runs.begin(), runs.end(), addr, [](uint64_t a, const Run& r) { return a < r.first; });
        if (it == runs.begin()) return nullptr;
        --it;
        return addr <= it->last ? &*it : nullptr;
    }
};

// The regions as the program data table and the program file give them, in order.
// The caller holds the program image lock.
std::vector<Region> CollectRegions(uint64_t* generation) {
    Layer& l = L();
    std::vector<Region> out;
    const bool haveFile = l.file && l.file->header;
    const uint32_t machine = haveFile ? l.file->header->e_machine : 0;
    const uint32_t elfClass = haveFile ? l.file->header->e_ident[EI_CLASS] : 0;
    if (l.regionSource) {
        uint32_t n = 0;
        const SNAP_MEM_ITEM* items = l.regionSource(&n, generation);
        // Bytes kept from target reads carry no machine: they are the open program's.
        for (uint32_t i = 0; items && i < n; ++i)
            out.push_back(Region{items[i].address, items[i].dataLength ? items[i].dataLength : items[i].size,
                                 items[i].data, items[i].machine ? items[i].machine : machine,
                                 items[i].machine ? items[i].itemClass : elfClass});
        if (items && n > 0) return out;
    }
    // The open program's loadable segments stand in for an empty program data table.
    if (!haveFile) return out;
    for (uint32_t i = 0; i < ELF_SegmentCount; ++i) {
        const ELF_SEGMENT& s = ELF_Segments[i];
        if (s.type != PT_LOAD || s.filesz == 0 || !s.data) continue;
        out.push_back(Region{s.paddr, s.filesz, s.data, machine, elfClass});
        if (s.vaddr != s.paddr) out.push_back(Region{s.vaddr, s.filesz, s.data, machine, elfClass});
    }
    return out;
}

void BuildRegionIndex(RegionIndex& index, std::vector<Region> regions) {
    index = RegionIndex{};
    index.regions = std::move(regions);
    const std::vector<Region>& all = index.regions;
    // The regions that hold an address, by address (in order where two start together).
    std::vector<uint32_t> byAddress;
    for (uint32_t i = 0; i < all.size(); ++i) {
        index.lowest = std::min(index.lowest, all[i].address);
        if (all[i].dataLength != 0) byAddress.push_back(i);
    }
    const auto before = [&](uint32_t a, uint32_t b) { return all[a].address < all[b].address; };
    if (!std::is_sorted(byAddress.begin(), byAddress.end(), before))
        std::stable_sort(byAddress.begin(), byAddress.end(), before);
    bool overlap = false;
    for (size_t k = 1; k < byAddress.size() && !overlap; ++k)
        overlap = all[byAddress[k]].address <= LastOf(all[byAddress[k - 1]]);
    uint64_t reach = 0;
    for (const uint32_t i : byAddress) {
        if (!all[i].data) continue;
        index.byteStarts.push_back(all[i].address);
        index.byteReach.push_back(reach = std::max(reach, LastOf(all[i]) == ~uint64_t{0} ? ~uint64_t{0} : LastOf(all[i]) + 1));
    }
    if (!overlap) {
        // Each region answers for itself alone (an image's records, a file's segments).
        index.runs.reserve(byAddress.size());
        for (const uint32_t i : byAddress) index.runs.push_back({all[i].address, LastOf(all[i]), i, false});
        return;
    }
    // A sweep over the region edges: between two edges the same regions are open,
    // and the first of them in order answers.
    struct Edge {
        uint64_t at;
        uint32_t region;
        bool opens;
    };
    std::vector<Edge> edges;
    for (const uint32_t i : byAddress) {
        edges.push_back({all[i].address, i, true});
        if (LastOf(all[i]) != ~uint64_t{0}) edges.push_back({LastOf(all[i]) + 1, i, false});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    std::set<uint32_t> open;
    for (size_t e = 0; e < edges.size();) {
        const uint64_t at = edges[e].at;
        for (; e < edges.size() && edges[e].at == at; ++e) {
            if (edges[e].opens) open.insert(edges[e].region);
            else open.erase(edges[e].region);
        }
        if (open.empty()) continue;
        const uint64_t last = e < edges.size() ? edges[e].at - 1 : ~uint64_t{0};
        const RegionIndex::Run run{at, last, *open.begin(), open.size() > 1};
        RegionIndex::Run* previous = index.runs.empty() ? nullptr : &index.runs.back();
        if (previous && previous->last + 1 == at && previous->region == run.region && previous->shared == run.shared)
            previous->last = last;
        else
            index.runs.push_back(run);
    }
}

// Cleared wherever the regions' sources change under the program image lock held
// exclusively; otherwise the index stands until the data table's generation moves.
std::atomic<uint64_t> g_regionIndexBuiltFor{0};  // the generation + 1; 0: none
std::mutex g_regionIndexBuild;
RegionIndex g_regionIndex;

void ForgetRegionIndex() { g_regionIndexBuiltFor.store(0, std::memory_order_release); }

// The index of the regions as they are now. The caller holds the program image lock
// shared (or exclusively): the sources change only under it held exclusively, so
// while the index matches their generation nobody rebuilds it.
const RegionIndex& Regions() {
    Layer& l = L();
    uint64_t generation = 0;
    uint32_t n = 0;
    if (l.regionSource) l.regionSource(&n, &generation);
    if (g_regionIndexBuiltFor.load(std::memory_order_acquire) == generation + 1) return g_regionIndex;
    std::lock_guard<std::mutex> building(g_regionIndexBuild);
    if (g_regionIndexBuiltFor.load(std::memory_order_acquire) != generation + 1) {
        BuildRegionIndex(g_regionIndex, CollectRegions(&generation));
        g_regionIndexBuiltFor.store(generation + 1, std::memory_order_release);
    }
    return g_regionIndex;
}

// The first region that holds addr.
std::optional<Region> RegionAt(uint64_t addr) {
    ProgramImageReadGuard reading;
    const RegionIndex& index = Regions();
    const RegionIndex::Run* run = index.RunAt(addr);
    if (!run) return std::nullopt;
    return index.regions[run->region];
}

// Whether a region with bytes holds addr or ends right at it (the analysis of a
// running target's code decodes only there).
bool BytesReach(uint64_t addr) {
    ProgramImageReadGuard reading;
    const RegionIndex& index = Regions();
    auto it = std::upper_bound(index.byteStarts.begin(), index.byteStarts.end(), addr);
    return it != index.byteStarts.begin() && index.byteReach[size_t(it - index.byteStarts.begin()) - 1] >= addr;
}

// The target-access gate: a running target's memory is read only where the program
// data table already holds the bytes.
bool GateAllows(uint64_t addr, uint32_t n) {
    Layer& l = L();
    const bool running = l.connected && l.connected() && l.halted && !l.halted();
    if (!running) return true;
    const std::optional<Region> r = RegionAt(addr);
    return r && r->data && addr + n <= r->address + r->dataLength + (n == 0 ? 1 : 0);
}

bool TargetRunning() {
    Layer& l = L();
    return l.connected && l.connected() && l.halted && !l.halted();
}

// ---- sections ---------------------------------------------------------------------------

const ELF_SECTION_RANGE* FindSection(const ELF_SECTION_RANGE* table, uint32_t count, uint64_t addr,
                                     uint32_t* cursor) {
    if (!table || count == 0) return nullptr;
    auto holds = [&](uint32_t i) { return addr >= table[i].address && addr - table[i].address < table[i].size; };
    if (*cursor < count && holds(*cursor)) return &table[*cursor];
    // Sorted by address: the last section starting at or below addr.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (table[mid].address <= addr) lo = mid + 1;
        else hi = mid;
    }
    for (uint32_t i = lo; i-- > 0;) {
        if (holds(i)) {
            *cursor = i;
            return &table[i];
        }
        if (table[i].size != 0 && addr - table[i].address >= table[i].size) break;
    }
    return nullptr;
}

// The sections and the mapping entry found last, per thread: the program file's
// tables are built on the opening thread while the GUI thread analyses the code.
thread_local uint32_t g_codeCursor = 0, g_dataCursor = 0, g_searchCursor = 0;
thread_local size_t g_mappingCursor = 0;
// Inside CORE_AnalyzeAdd on this thread: the plug-in's questions back are answered short.
thread_local bool t_analysing = false;
// A helper thread of CORE_AnalyzeStretches: its questions back read the program file only.
thread_local bool t_analysisHelper = false;

const ELF_SECTION_RANGE* CodeSection(uint64_t addr, uint32_t* cursor = &g_codeCursor) {
    return FindSection(ELF_CodeSections, ELF_CodeSectionCount, addr, cursor);
}

uint64_t AlignDown(uint64_t a) {
    const uint32_t align = L().info.instAlign ? L().info.instAlign : 1;
    return a - a % align;
}

// ---- mapping table ---------------------------------------------------------------------

void FreeMapping() {
    Layer& l = L();
    l.mapping.clear();
    l.mapping.shrink_to_fit();
    l.reverse.clear();
    l.loadSegments.clear();
    l.mappingBuilt = false;
    g_mappingCursor = 0;
}

int64_t SearchMapping(uint64_t addr) {
    Layer& l = L();
    const ELF_SECTION_RANGE* s = CodeSection(addr, &g_searchCursor);
    if (!s) return -1;
    // The entry at or before addr. Most look-ups walk the code in address order:
    // the entry of the one before holds most addresses after it.
    const size_t c = g_mappingCursor;
    if (c < l.mapping.size() && l.mapping[c].address <= addr &&
        (c + 1 == l.mapping.size() || addr < l.mapping[c + 1].address))
        return int64_t(c);
    auto it = std::upper_bound(l.mapping.begin(), l.mapping.end(), addr,
                               [](uint64_t a, const MappingEntry& e) { return a < e.address; });
    if (it == l.mapping.begin()) return -1;
    g_mappingCursor = size_t(it - l.mapping.begin()) - 1;
    return int64_t(g_mappingCursor);
}

// The first mapping entry above addr, or null.
const MappingEntry* NextMapping(uint64_t addr) {
    Layer& l = L();
    auto it = std::upper_bound(l.mapping.begin(), l.mapping.end(), addr,
                               [](uint64_t a, const MappingEntry& e) { return a < e.address; });
    return it == l.mapping.end() ? nullptr : &*it;
}

uint64_t EntryEnd(size_t i) {
    Layer& l = L();
    return i + 1 < l.mapping.size() ? l.mapping[i + 1].address : ELF_CodeEnd;
}

// ---- target argument layouts ------------------------------------------------------------------

bool g_argBigEndian = false;

uint32_t ArgAlign(uint32_t offset, uint32_t kind) {
    const uint32_t a = (kind == 5 || kind == 7 || kind == 8) ? 8 : 4;
    return (offset + a - 1) / a * a;
}

uint32_t ArgSwap(uint32_t kind, uint64_t value, uint64_t* out) {
    const uint32_t size = CORE_ArgKindSize(kind);
    uint64_t v = value;
    if (g_argBigEndian && (size == 2 || size == 4 || size == 8)) CORE_SwapBytes(size, &v, &value);
    if (out) *out = v;
    return size;
}

CORE_ARG_LAYOUT MakeArgLayout() {
    CORE_ARG_LAYOUT l{&ArgAlign, &ArgSwap, {}};
    for (uint32_t k = 2; k <= 9; ++k) l.sizes[k - 2] = CORE_ArgKindSize(k);
    return l;
}

// Published to the value formatting of the utilities while a plug-in is loaded.
// The class is the open program's (its ABI's pointer width), the core's without one.
int PluginBaseType(void*, int code, BASE_TYPE_INFO* info) {
    const CorePluginApi& api = Api();
    if (!api.GetBaseType || code < 0) return -1;
    const uint32_t program = L().programClass.load();
    const uint32_t elfClass = program ? program : L().info.addrSize > 4 ? 2 : 1;
    return api.GetBaseType(elfClass, uint32_t(code), info) == 0 ? 0 : -1;
}
const CoreBaseTypeApi kBaseTypeApi{&PluginBaseType};

}  // namespace

// ---- instruction analysis -------------------------------------------------------------------

int CORE_AnalyzeInst(uint32_t regionAttr, uint64_t addr, CORE_INST_INFO* info) {
    if (!info) return -1;
    int r = -1;
    if (GateAllows(addr, 0) && Api().AnalyzeInst) {
        r = Api().AnalyzeInst(regionAttr, addr, info);
        if (r == 0) info->flags |= 1u;
        else if (r == 1) info->flags &= ~1u;
        if (r >= 0) return r;
    }
    std::memset(info, 0, sizeof *info);
    return r;
}

namespace {
std::unique_lock<std::mutex> StoredThrough(uint64_t addr);
}  // namespace

int CORE_LoadCachedInst(uint64_t addr, CORE_INST_INFO* info) {
    const std::unique_lock<std::mutex> stored = StoredThrough(addr);
    Layer& l = L();
    if (!l.icache || !info) return -1;
    if (l.icache->Load(info, addr) < 0) return -1;
    return int(info->size);
}

void CORE_NoteCodeWritten(uint64_t addr, uint64_t length) {
    if (length == 0) return;
    L().written.Add(addr, addr + length < addr ? ~uint64_t{0} : addr + length);
}

bool CORE_FindNextInstAddr(uint64_t addr, uint64_t* next) {
    Layer& l = L();
    const uint32_t align = l.info.instAlign ? l.info.instAlign : 1;
    CORE_INST_INFO rec;
    for (uint64_t c = AlignDown(addr) + align; c - addr <= l.info.maxInstLen; c += align) {
        if (CORE_IsInCodeRegion(c)) continue;
        if (CORE_LoadCachedInst(c, &rec) > 0) {
            if (next) *next = c;
            return true;
        }
    }
    return false;
}

uint32_t CORE_GetInstSize(uint64_t addr) {
    Layer& l = L();
    if (CORE_IsInCodeRegion(addr)) return CORE_GetDataItemSize(addr);
    if (addr == CORE_NO_ADDR) return 0;
    CORE_INST_INFO rec;
    if (CORE_LoadCachedInst(addr, &rec) <= 0) {
        uint64_t n = 0;
        if (CORE_FindNextInstAddr(addr, &n) && n > addr && n - addr <= l.info.maxInstLen) return uint32_t(n - addr);
        return l.info.minInstLen;
    }
    l.scratch = rec;
    return l.scratch.size;
}

uint32_t CORE_DecodeInstSize(uint64_t addr) {
    if (CORE_IsInCodeRegion(addr)) return CORE_GetDataItemSize(addr);
    if (addr == CORE_NO_ADDR) return 0;
    CORE_INST_INFO rec;
    if (CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &rec) >= 0 && rec.size != 0) return rec.size;
    return L().info.minInstLen;
}

namespace {

// The walk of one code stretch: data the mapping symbols mark inside it is stepped
// over, not decoded (a literal that reads as an IT instruction would give its
// condition to the code after it); the class is looked up where a mapping entry
// may change it. `decode` answers for an address as the plug-in does, `keep` takes
// the answer and gives the step to the next address.
template <class Decode, class Keep>
void WalkStretch(uint64_t first, uint64_t end, Decode decode, Keep keep) {
    Layer& l = L();
    const uint32_t align = l.info.instAlign ? l.info.instAlign : 1;
    uint64_t classEnd = 0;
    bool data = false;
    CORE_INST_INFO rec;
    for (uint64_t d = AlignDown(first); d < end;) {
        if (d >= classEnd) {
            ProgramImageReadGuard reading;
            const int64_t entry = CodeSection(d) ? CORE_FindFuncIndexByAddr(d) : -1;
            data = entry >= 0 && l.mapping[size_t(entry)].cls != 0;
            const MappingEntry* next = NextMapping(d);
            classEnd = next ? next->address : ~uint64_t{0};
        }
        if (data) {
            d = classEnd;
            continue;
        }
        const uint32_t size = keep(d, decode(d, &rec), rec);
        d += size >= align ? size : align;
    }
}

// The plug-in's answer for addr through `analyse` (a running target's bytes only
// where the program data holds them).
template <class Analyse>
int DecodeForCache(uint64_t addr, CORE_INST_INFO* rec, Analyse analyse) {
    if ((TargetRunning() && !BytesReach(addr)) || !Api().AnalyzeInst) {
        std::memset(rec, 0, sizeof *rec);
        return -1;
    }
    return analyse(addr, rec);
}

}  // namespace

uint64_t CORE_AnalyzeAdd(uint64_t first, uint64_t end) {
    Layer& l = L();
    if (!l.initialised) {
        DEBUGGER_Output("Failed to analyze instruction byte stream: module not initialized", 1);
        return 0;
    }
    if (first >= end) {
        DEBUGGER_Output("Invalid address range input to function Core::AnalyzeAdd", 1);
        return 0;
    }
    CORE_FinishCodeAnalysis();  // stored after the analysis under way, as it came after it
    t_analysing = true;
    const uint32_t attr = CORE_GetRegionAttr(first);
    uint64_t total = 0;
    bool stored = false;
    CORE_INST_INFO second;
    const auto decode = [attr](uint64_t d, CORE_INST_INFO* rec) {
        return DecodeForCache(d, rec, [attr](uint64_t a, CORE_INST_INFO* r) { return Api().AnalyzeInst(attr, a, r); });
    };
    WalkStretch(first, end, decode, [&](uint64_t d, int r, CORE_INST_INFO& rec) -> uint32_t {
        uint32_t size = 0;
        if (r == 0) {
            rec.flags |= 1u;
            size = rec.size;
            const CORE_INST_INFO* chosen = &rec;
            if (l.bridgeInfo) {
                std::memset(&second, 0, sizeof second);
                if (l.bridgeInfo(d, size, rec.firstWord, 1, &second) == 0) chosen = &second, size = second.size;
            }
            l.icache->Store(d, chosen);
            stored = true;
            total += size;
        } else if (r == 1) {
            rec.flags &= ~1u;
            if (l.bridgeInfo) {
                std::memset(&second, 0, sizeof second);
                if (l.bridgeInfo(d, rec.size, rec.firstWord, 0, &second) == 0) {
                    size = second.size;
                    l.icache->Store(d, &second);
                    stored = true;
                    total += size;
                }
            }
            // An instruction the plug-in does not know still has a length.
            if (size == 0) size = rec.size;
        }
        return size;
    });
    t_analysing = false;
    l.analysedTotal += total;
    if (stored) CORE_NoteCodeChanged();
    return total;
}

namespace {

// The cores this process may run on (a pinned process has fewer than the machine).
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One piece of the parallel analysis: consecutive stretches, and what their
// decode kept (the records to store, in address order).
struct AnalysisChunk {
    size_t first = 0, last = 0;  // stretches [first, last)
    std::vector<std::pair<uint64_t, CORE_INST_INFO>> kept;
    bool claimed = false, ready = false, stored = false;
};

// A chunk holds a sixteenth of the code, between 1 and 4 KiB: enough chunks for
// both threads, none whose buffer is large (about 100 bytes an instruction).
// One helper: the store is this thread's alone, and a second helper's decoder
// (its code image, its decoded instructions) would add to the open's peak
// memory more than it gains.
constexpr uint64_t kLeastChunkBytes = 1u << 10, kMostChunkBytes = 4u << 10;
constexpr size_t kChunksAhead = 4;  // decoded ahead of the store at most: the buffers stay small
constexpr unsigned kMostHelpers = 1;
std::atomic<unsigned> g_lastAnalysisThreads{0};

// Decodes a chunk's stretches with `analyse` into its buffer, as CORE_AnalyzeAdd
// walks them, without a disassembly script (none answers while this runs).
template <class Analyse>
void DecodeChunk(const std::vector<std::pair<uint64_t, uint64_t>>& stretches, AnalysisChunk* chunk, Analyse analyse) {
    for (size_t i = chunk->first; i < chunk->last; ++i) {
        const uint32_t attr = CORE_GetRegionAttr(stretches[i].first);
        const auto decode = [&](uint64_t d, CORE_INST_INFO* rec) {
            return DecodeForCache(d, rec, [&](uint64_t a, CORE_INST_INFO* r) { return analyse(attr, a, r); });
        };
        WalkStretch(stretches[i].first, stretches[i].second, decode,
                    [chunk](uint64_t d, int r, CORE_INST_INFO& rec) -> uint32_t {
                        if (r == 0) {
                            rec.flags |= 1u;
                            chunk->kept.emplace_back(d, rec);
                        }
                        return r == 0 || r == 1 ? rec.size : 0;
                    });
    }
}

}  // namespace

namespace {

// A parallel analysis: its chunks, the helper decoding ahead, and what the
// storing thread has stored. Only the thread holding g_analysisStore stores;
// the claim counters and the chunks' ready marks are under `mutex`.
struct ParallelAnalysis {
    std::vector<std::pair<uint64_t, uint64_t>> stretches;
    std::vector<AnalysisChunk> chunks;
    std::mutex mutex;
    std::condition_variable changed;
    size_t claimCursor = 0;   // no chunk below it is left to claim
    size_t storedChunks = 0;  // every chunk below it is stored (later ones may be too, asked for by address)
    size_t storedOfNext = 0;  // records of chunk storedChunks stored already
    bool cancelled = false;
    std::atomic<unsigned> decoding{1};  // the storing thread and each helper that has a decoder
    std::thread helper;
    bool helperTried = false;
    bool deferred = false;
    bool ordered = true;  // stretches in address order: a chunk is found by address
    std::thread::id owner;  // the thread that began it: it decodes with the shared decoder
    uint64_t total = 0;
    bool stored = false;

    // The next chunk to decode, claimed (under `mutex`), or null: none left, or
    // kChunksAhead decoded ahead of the store already.
    AnalysisChunk* Claim() {
        while (claimCursor < chunks.size() && chunks[claimCursor].claimed) ++claimCursor;
        if (claimCursor >= chunks.size() || claimCursor >= storedChunks + kChunksAhead) return nullptr;
        chunks[claimCursor].claimed = true;
        return &chunks[claimCursor];
    }
    bool AllClaimed() {
        while (claimCursor < chunks.size() && chunks[claimCursor].claimed) ++claimCursor;
        return claimCursor >= chunks.size();
    }
    bool Done() const { return storedChunks >= chunks.size(); }
};

// The analysis the open began and left to go on piece by piece (CORE_ContinueCodeAnalysis):
// held by whichever thread stores its pieces, finishes or cancels it.
std::mutex g_analysisStore;
std::unique_ptr<ParallelAnalysis> g_deferred;  // under g_analysisStore
std::atomic<bool> g_analysisDeferred{false};
// Storing pieces on this thread: a question back that reads the cache meanwhile
// reads what is stored so far, as during any analysis.
thread_local bool t_storingPieces = false;

void AnalysisHelper(ParallelAnalysis* a) {
    const CorePluginApi& api = Api();
    t_analysing = t_analysisHelper = true;
    void* decoder = api.OpenAnalysisDecoder();
    if (decoder) ++a->decoding;
    while (decoder) {
        std::unique_lock<std::mutex> lock(a->mutex);
        AnalysisChunk* c = nullptr;
        a->changed.wait(lock, [&] { return a->cancelled || a->AllClaimed() || (c = a->Claim()) != nullptr; });
        if (!c) break;
        lock.unlock();
        DecodeChunk(a->stretches, c, [&](uint32_t attr, uint64_t at, CORE_INST_INFO* r) {
            return api.AnalyzeInstWith(decoder, attr, at, r);
        });
        lock.lock();
        c->ready = true;
        a->changed.notify_all();
    }
    if (decoder) api.CloseAnalysisDecoder(decoder);
    t_analysing = t_analysisHelper = false;
}

void StartHelper(ParallelAnalysis* a) {
    a->helperTried = true;
    if (std::min(kMostHelpers, UsableCores() - 1) == 0) return;
    try {
        a->helper = std::thread(AnalysisHelper, a);
        pthread_setname_np(a->helper.native_handle(), "KelvoCodeAnalysis");
    } catch (const std::system_error&) {
        // no thread to be had: the storing thread goes on alone
    }
}

// The storing thread's part of an analysis: its decoder, and the thread-local
// marks while it stores. Another thread than the one that began it (the device
// controller's worker reading the cache) decodes with a decoder of its own, as a
// helper does. A deferred analysis reads the program file only, whoever stores
// it: a target connected meanwhile is not read while the store's lock is held.
class Storing {
public:
    explicit Storing(ParallelAnalysis* a)
        : own_(std::this_thread::get_id() != a->owner),
          wasAnalysing_(std::exchange(t_analysing, true)),
          wasStoring_(std::exchange(t_storingPieces, true)),
          wasHelper_(std::exchange(t_analysisHelper, t_analysisHelper || own_ || a->deferred)),
          decoder_(own_ ? Api().OpenAnalysisDecoder() : nullptr) {}
    ~Storing() {
        if (decoder_) Api().CloseAnalysisDecoder(decoder_);
        t_analysisHelper = wasHelper_;
        t_storingPieces = wasStoring_;
        t_analysing = wasAnalysing_;
    }
    Storing(const Storing&) = delete;
    Storing& operator=(const Storing&) = delete;

    // The chunk decoded: by this thread when it is free, else by the helper that claimed it.
    void Ready(ParallelAnalysis* a, AnalysisChunk* chunk, std::unique_lock<std::mutex>& lock) {
        while (!chunk->ready) {
            AnalysisChunk* c = !chunk->claimed ? (chunk->claimed = true, chunk) : a->Claim();
            if (!c) {
                a->changed.wait(lock);
                continue;
            }
            lock.unlock();
            if (decoder_)
                DecodeChunk(a->stretches, c, [d = decoder_](uint32_t attr, uint64_t at, CORE_INST_INFO* r) {
                    return Api().AnalyzeInstWith(d, attr, at, r);
                });
            else
                DecodeChunk(a->stretches, c,
                            [](uint32_t attr, uint64_t at, CORE_INST_INFO* r) { return Api().AnalyzeInst(attr, at, r); });
            lock.lock();
            c->ready = true;
            a->changed.notify_all();
        }
    }

private:
    bool own_, wasAnalysing_, wasStoring_, wasHelper_;
    void* decoder_;
};

// Stores records [from, to) of a ready chunk.
void StoreRecords(ParallelAnalysis* a, const AnalysisChunk& chunk, size_t from, size_t to) {
    Layer& l = L();
    for (size_t i = from; i < to; ++i) {
        l.icache->Store(chunk.kept[i].first, &chunk.kept[i].second);
        a->total += chunk.kept[i].second.size;
        a->stored = true;
    }
}

// A chunk's records all stored: its buffer goes, and the store's cursor moves on.
void ChunkStored(ParallelAnalysis* a, AnalysisChunk* chunk) {
    std::vector<std::pair<uint64_t, CORE_INST_INFO>>().swap(chunk->kept);
    std::lock_guard<std::mutex> lock(a->mutex);
    chunk->stored = true;
    if (chunk == &a->chunks[a->storedChunks]) a->storedOfNext = 0;
    while (a->storedChunks < a->chunks.size() && a->chunks[a->storedChunks].stored) ++a->storedChunks;
    a->changed.notify_all();
}

// Stores up to `most` records of `a` in address order, decoding a chunk itself
// while the next one is not ready. The helper of an analysis made at once
// starts once the open has built its tables: it takes no core from them, and
// the code of a program whose tables take longer is decoded by the storing
// thread alone beside them, with no helper's memory added to the open's.
void StorePieces(ParallelAnalysis* a, size_t most) {
    if (most == 0 || a->Done()) return;
    Storing storing(a);
    while (most > 0 && !a->Done()) {
        if (!a->helperTried && ELFW_OpenPermille() >= 1000) StartHelper(a);
        AnalysisChunk& next = a->chunks[a->storedChunks];
        {
            std::unique_lock<std::mutex> lock(a->mutex);
            storing.Ready(a, &next, lock);
        }
        const size_t end = std::min(next.kept.size(), a->storedOfNext + most);
        StoreRecords(a, next, a->storedOfNext, end);
        most -= end - a->storedOfNext;
        a->storedOfNext = end;
        if (end < next.kept.size()) break;
        ChunkStored(a, &next);
    }
}

// Stores the chunk that holds addr, out of order if need be (the cache is the
// same whatever order its records come in): a reader of one address waits for
// the records around it only. Without the stretches in address order, all of them.
void StoreChunkOf(ParallelAnalysis* a, uint64_t addr) {
    if (a->Done()) return;
    if (!a->ordered) return StorePieces(a, ~size_t{0});
    auto it = std::upper_bound(a->chunks.begin(), a->chunks.end(), addr, [a](uint64_t v, const AnalysisChunk& c) {
        return v < a->stretches[c.first].first;
    });
    if (it == a->chunks.begin()) return;
    AnalysisChunk& chunk = *std::prev(it);
    if (chunk.stored || addr >= a->stretches[chunk.last - 1].second) return;
    const size_t index = size_t(&chunk - a->chunks.data());
    Storing storing(a);
    {
        std::unique_lock<std::mutex> lock(a->mutex);
        storing.Ready(a, &chunk, lock);
    }
    StoreRecords(a, chunk, index == a->storedChunks ? a->storedOfNext : 0, chunk.kept.size());
    ChunkStored(a, &chunk);
}

// The helper stopped and joined; what was stored counts (all of it, unless cancelled).
void EndAnalysis(ParallelAnalysis* a) {
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        a->cancelled = true;
        a->changed.notify_all();
    }
    if (a->helper.joinable()) a->helper.join();
    a->chunks.clear();
    a->chunks.shrink_to_fit();
    // The helper's decoder and buffers lie free in its own heap, which no other
    // thread reuses: they go back to the system.
    malloc_trim(0);
    g_lastAnalysisThreads = a->decoding.load();
    L().analysedTotal += a->total;
    // A deferred analysis counted as a change of the code when it began.
    if (a->stored && !a->deferred) CORE_NoteCodeChanged();
}

}  // namespace

uint64_t CORE_AnalyzeStretches(const std::vector<std::pair<uint64_t, uint64_t>>& stretches, bool fromProgramFile,
                               bool deferred) {
    if (stretches.empty()) return 0;
    CORE_FinishCodeAnalysis();  // one analysis at a time, stored in the order they came
    Layer& l = L();
    const CorePluginApi& api = Api();
    uint64_t bytes = 0;
    for (const auto& [first, end] : stretches) bytes += end > first ? end - first : 0;
    const unsigned helpers = std::min(kMostHelpers, UsableCores() - 1);
    // A script's answer may change an instruction's length (where the next one
    // starts): with a script loaded, or bytes from the target, one walk as before.
    const bool scripted = l.bridgeInfo && (!l.bridgeActive || l.bridgeActive());
    if (!fromProgramFile || scripted || helpers == 0 || !l.initialised || stretches.size() < 2 ||
        bytes < 2 * kLeastChunkBytes || !api.AnalyzeInst || !api.OpenAnalysisDecoder || !api.AnalyzeInstWith ||
        !api.CloseAnalysisDecoder) {
        g_lastAnalysisThreads = 1;
        uint64_t total = 0;
        for (const auto& [first, end] : stretches) total += CORE_AnalyzeAdd(first, end);
        return total;
    }
    const uint64_t chunkBytes = std::clamp<uint64_t>(bytes / 16, kLeastChunkBytes, kMostChunkBytes);
    auto a = std::make_unique<ParallelAnalysis>();
    a->stretches = stretches;
    a->owner = std::this_thread::get_id();
    a->deferred = deferred;
    for (size_t i = 1; i < stretches.size(); ++i)
        if (stretches[i].first < stretches[i - 1].second) a->ordered = false;
    for (size_t i = 0; i < stretches.size();) {
        AnalysisChunk c;
        c.first = i;
        uint64_t held = 0;
        while (i < stretches.size() && held < chunkBytes) {
            if (stretches[i].second > stretches[i].first) held += stretches[i].second - stretches[i].first;
            ++i;
        }
        c.last = i;
        a->chunks.push_back(std::move(c));
    }
    if (deferred) {
        // Whatever reads the cache from now on stores what it reads first: to
        // its readers the code changed now.
        std::lock_guard<std::mutex> lock(g_analysisStore);
        // Begun once the line map is built: the open's one thread left builds
        // the rest, and the helper decodes ahead of the first store beside it.
        StartHelper(a.get());
        g_deferred = std::move(a);
        g_analysisDeferred.store(true, std::memory_order_release);
        CORE_NoteCodeChanged();
        return 0;
    }
    StorePieces(a.get(), ~size_t{0});
    EndAnalysis(a.get());
    return a->total;
}

namespace {

// Stores up to `records` records of the deferred analysis in address order, or
// (with `at`) the chunk holding that address, under g_analysisStore: true while
// some remain.
bool ContinueLocked(size_t records, const uint64_t* at = nullptr) {
    if (!g_deferred) return false;
    if (at) StoreChunkOf(g_deferred.get(), *at);
    else StorePieces(g_deferred.get(), records);
    if (!g_deferred->Done()) return true;
    EndAnalysis(g_deferred.get());
    g_deferred.reset();
    g_analysisDeferred.store(false, std::memory_order_release);
    return false;
}

// Neither a helper nor the storing thread's questions back (which read what is stored so far).
bool MayStore() { return g_analysisDeferred.load(std::memory_order_acquire) && !t_storingPieces && !t_analysisHelper; }

bool ContinueDeferred(size_t records) {
    if (!MayStore()) return false;
    std::lock_guard<std::mutex> lock(g_analysisStore);
    return ContinueLocked(records);
}

// A reader of addr's record while the analysis has records left: the records
// around addr are stored first, and the read is made under the same lock, so a
// reader on another thread (the device controller's worker) never reads while
// the GUI thread stores.
std::unique_lock<std::mutex> StoredThrough(uint64_t addr) {
    if (!MayStore()) return {};
    std::unique_lock<std::mutex> lock(g_analysisStore);
    ContinueLocked(0, &addr);
    return lock;
}

}  // namespace

bool CORE_ContinueCodeAnalysis(size_t records) { return ContinueDeferred(records); }

void CORE_FinishCodeAnalysis() { ContinueDeferred(~size_t{0}); }

void CORE_CancelCodeAnalysis() {
    if (!g_analysisDeferred.load(std::memory_order_acquire) || t_storingPieces || t_analysisHelper) return;
    std::lock_guard<std::mutex> lock(g_analysisStore);
    if (!g_deferred) return;
    // Nothing of it stays: the pieces stored so far go with it.
    if (std::exchange(g_deferred->stored, false) && L().icache) L().icache->Clear();
    g_deferred->total = 0;
    EndAnalysis(g_deferred.get());
    g_deferred.reset();
    g_analysisDeferred.store(false, std::memory_order_release);
}

bool CORE_CodeAnalysisUnderWay() { return g_analysisDeferred.load(std::memory_order_acquire); }

uint64_t CORE_AnalysedTotal() {
    CORE_FinishCodeAnalysis();
    return L().analysedTotal;
}
bool CORE_IsAnalysing() { return t_analysing; }
bool CORE_IsAnalysisHelper() { return t_analysisHelper; }
unsigned CORE_LastAnalysisThreads() { return g_lastAnalysisThreads; }

uint32_t CORE_GetDataItemSize(uint64_t addr) {
    ProgramImageReadGuard reading;
    if (!CORE_IsInCodeRegion(addr)) return 0;
    const std::optional<Region> r = RegionAt(addr);
    const uint32_t w = r && r->elfClass == ELFCLASS32 ? 4 : 8;
    const MappingEntry* next = NextMapping(addr);
    const uint64_t t = next && next->address - addr < (uint64_t{1} << 32) ? next->address - addr : 0;
    return t == 0 ? w : uint32_t(std::min<uint64_t>(t, w));
}

uint32_t CORE_ClipReadLength(uint64_t addr, uint32_t n) {
    ProgramImageReadGuard reading;
    if (const MappingEntry* next = NextMapping(addr)) {
        const uint64_t d = next->address - addr;
        if (d < n && d < (uint64_t{1} << 32)) n = uint32_t(d);
    }
    const uint64_t section = ELF_GetNextSectionStart(addr, nullptr);
    if (section != CORE_NO_ADDR && section > addr && section - addr < n) n = uint32_t(section - addr);
    const uint64_t shown = L().disasmRequest;
    if (shown != CORE_NO_ADDR && shown > addr && shown < addr + n) n = uint32_t(shown - addr);
    return n;
}

void CORE_SetDisasmRequestAddr(uint64_t addr) { L().disasmRequest = addr; }

void CORE_SetDisasmScriptBridge(CORE_DASM_PRINT_FN print, CORE_DASM_INFO_FN info, CORE_DASM_ACTIVE_FN active) {
    L().bridgePrint = print;
    L().bridgeInfo = info;
    L().bridgeActive = active;
    CORE_NoteCodeChanged();
}

int CORE_ReadCode(uint64_t addr, uint8_t* buffer) {
    const CorePluginApi& api = Api();
    if (!buffer) return -1;
    if (CORE_IsInCodeRegion(addr)) {
        const uint32_t n = CORE_ClipReadLength(addr, CORE_GetDataItemSize(addr));
        return GateAllows(addr, n) && api.ReadRawBytes ? api.ReadRawBytes(addr, n, buffer, 512) : -1;
    }
    CORE_INST_INFO rec;
    uint32_t s = 0;
    if (CORE_LoadCachedInst(addr, &rec) > 0) s = rec.size;
    else if (CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &rec) >= 0) s = rec.size;
    const int r = GateAllows(addr, s) && api.ReadInstBytes
                      ? api.ReadInstBytes(CORE_GetRegionAttr(addr), addr, s, buffer, 512)
                      : -1;
    const uint32_t c = CORE_ClipReadLength(addr, uint32_t(r));
    if (r < 0 || c >= uint32_t(r)) return r;
    return GateAllows(addr, c) && api.ReadRawBytes ? api.ReadRawBytes(addr, c, buffer, 512) : -1;
}

int CORE_DisasmInst(uint64_t addr, char* text, uint32_t length) {
    Layer& l = L();
    CORE_INST_INFO rec{};
    if (CORE_LoadCachedInst(addr, &rec) <= 0) CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &rec);
    const uint32_t size = rec.size;
    if (size == 0) return -1;
    if (l.bridgePrint) {
        const int r = l.bridgePrint(addr, size, rec.firstWord, 1, text, length);
        if (r >= 0) return r == 0 ? int(size) : r;
    }
    if (GateAllows(addr, size & 0xFF) && Api().Disassemble) {
        const int r = Api().Disassemble(CORE_GetRegionAttr(addr), addr, size, text, length);
        if (r >= 0) return r;
    }
    if (l.bridgePrint) {
        const int r = l.bridgePrint(addr, size, rec.firstWord, 0, text, length);
        if (r >= 0) return r == 0 ? int(size) : r;
    }
    if (text && length) {
        std::strncpy(text, "?", length - 1);
        text[length - 1] = 0;
    }
    return int(size);
}

int CORE_DisasmOrData(uint64_t addr, char* text, uint32_t length) {
    uint32_t n;
    if (CORE_IsInCodeRegion(addr)) {
        n = CORE_ClipReadLength(addr, CORE_GetDataItemSize(addr));
    } else {
        const int r = CORE_DisasmInst(addr, text, length);
        if (r < 0) return r;
        n = CORE_ClipReadLength(addr, uint32_t(r));
        if (n >= uint32_t(r)) return r;
    }
    return GateAllows(addr, n) && Api().FormatData ? Api().FormatData(addr, n, text, length) : -1;
}

int CORE_CachedInstDisasmSize(uint64_t addr) {
    // A script's printer may answer another size; the plug-in's disassembler
    // answers the size its analysis recorded.
    if (L().bridgePrint || addr == CORE_NO_ADDR || CORE_IsInCodeRegion(addr)) return -1;
    CORE_INST_INFO rec;
    if (CORE_LoadCachedInst(addr, &rec) <= 0 || !Api().Disassemble) return -1;
    if (CORE_ClipReadLength(addr, rec.size) < rec.size) return -1;
    return int(rec.size);
}

int CORE_GetEncodingText(uint64_t addr, char* text) {
    if (!text || CORE_GetRegionAttr(addr) == 0 || !Api().ReadRawBytes) return -1;
    uint8_t b[512];
    const int n = CORE_ReadCode(addr, b);
    if (n < 1) return -1;
    // Data items and instructions as objdump writes them: one value in the
    // program's byte order, Thumb instructions as halfwords.
    CORE_INST_INFO rec{};
    CORE_INST_FLOW flow{};
    const bool data = CORE_IsInCodeRegion(addr) == 1;
    if (!data && CORE_LoadCachedInst(addr, &rec) <= 0) CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &rec);
    std::memcpy(&flow, rec.plugin, sizeof flow);
    std::string out;
    for (uint32_t at = 0, unit = 0; at < uint32_t(n) && out.size() + 20 < 512; at += unit) {
        // Data goes in the largest aligned pieces of 4, 2 or 1 bytes.
        unit = !data && flow.mode == 1 ? 2 : !data ? uint32_t(n) : 4;
        while (data && unit > 1 && ((addr + at) % unit != 0 || at + unit > uint32_t(n))) unit /= 2;
        if (unit > 8 || at + unit > uint32_t(n)) break;
        uint64_t v = 0;
        for (uint32_t i = 0; i < unit; ++i) v |= uint64_t(b[at + i]) << (8 * (L().byteOrder == 1 ? unit - 1 - i : i));
        char part[24];
        std::snprintf(part, sizeof part, "%s%0*llx", out.empty() ? "" : " ", int(2 * unit), (unsigned long long)v);
        out += part;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return int(out.size());
}

// ---- program regions ---------------------------------------------------------------------------

void CORE_SetProgramRegionSource(const SNAP_MEM_ITEM* (*items)(uint32_t* count, uint64_t* generation)) {
    {
        ProgramImageWriteGuard writing;
        L().regionSource = items;
        ForgetRegionIndex();
    }
    CORE_NoteCodeChanged();
}

void CORE_SetTargetStateSource(bool (*connected)(), bool (*halted)()) {
    L().connected = connected;
    L().halted = halted;
    CORE_NoteCodeChanged();
}

bool CORE_IsTargetRunning() { return TargetRunning(); }

void CORE_NotifyPlugin(void (*CorePluginApi::*entry)(int), int scriptHandlesEvent) {
    // The plug-in may read the code afresh from now on.
    CORE_NoteCodeChanged();
    if (const auto tell = Api().SetProgramEntry) {
        // An ARM entry keeps its Thumb bit: the plug-in starts a Thumb entry
        // (newlib's start-up code on the A profile) in Thumb state.
        uint64_t entry = ELFW_GetEntryPoint();
        const ELF_FILE* file = ELF_GetProgramFile();
        if (entry != ~0ull && file && file->header && file->header->e_machine == EM_ARM && (file->header->e_entry & 1))
            entry |= 1;
        tell(entry);
    }
    if (const auto notice = Api().*entry) notice(scriptHandlesEvent);
}

uint32_t CORE_GetRegionAttr(uint64_t addr) {
    const std::optional<Region> r = RegionAt(addr);
    return r ? r->machine : 0;
}

uint32_t CORE_GetRegionAccessSize(uint64_t addr) {
    const std::optional<Region> r = RegionAt(addr);
    if (r && r->elfClass == ELFCLASS32) return 4;
    if (r && r->elfClass == ELFCLASS64) return 8;
    return L().info.defaultPointerSize;
}

bool CORE_ReadProgramImage(uint64_t addr, uint32_t n, void* out) {
    if (n == 0 || !out) return false;
    ProgramImageReadGuard reading;
    const RegionIndex& index = Regions();
    const RegionIndex::Run* run = index.RunAt(addr);
    if (!run) return false;
    // The first region in order that holds all n bytes: the first that holds addr,
    // or, where regions overlap there, one after it.
    const auto copy = [&](const Region& r) {
        if (!r.data || !Holds(r, addr) || n > r.dataLength - (addr - r.address)) return false;
        std::memcpy(out, r.data + (addr - r.address), n);
        return true;
    };
    if (copy(index.regions[run->region])) return true;
    for (size_t i = run->region + 1; run->shared && i < index.regions.size(); ++i)
        if (copy(index.regions[i])) return true;
    return false;
}

uint32_t CORE_SwapBytes(uint32_t size, void* dst, const void* src) {
    if (!dst || !src || (size != 2 && size != 4 && size != 8)) return size;
    uint8_t tmp[8];
    std::memcpy(tmp, src, size);
    for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(dst)[i] = tmp[size - 1 - i];
    return size;
}

int CORE_ReadProgramValue(uint64_t addr, uint32_t size, uint64_t* value) {
    uint8_t b[8];
    if ((size != 1 && size != 2 && size != 4 && size != 8) || !CORE_ReadProgramImage(addr, size, b)) return -1;
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint64_t(b[L().byteOrder == 1 ? size - 1 - i : i]) << (8 * i);
    if (value) *value = v;
    return 0;
}

// ---- mapping symbols -------------------------------------------------------------------------------

int CORE_InitMappingTable(ELF_FILE* file) {
    // The analysis under way reads the mapping table and the file: it ends first.
    CORE_CancelCodeAnalysis();
    Layer& l = L();
    {
        // The old file may be freed as soon as this returns: readers on other
        // threads finish their look-ups in it first, and none starts another.
        ProgramImageWriteGuard writing;
        FreeMapping();
        l.file = nullptr;
        l.byteOrder = 0;
        l.programClass = 0;
        ForgetRegionIndex();
    }
    CORE_NoteCodeChanged();
    CORE_InstAlignCopy = l.info.instAlign;
    CORE_SpRegCopy = l.info.spReg;
    CORE_PcRegCopy = l.info.pcReg;
    g_codeCursor = g_dataCursor = g_searchCursor = 0;
    if (!file) return -1;
    // Built aside and published whole: a reader sees no table or the new one.
    std::vector<MappingEntry> mapping;
    std::vector<LoadSegment> loadSegments;
    uint32_t byteOrder = 0;
    const uint32_t capacity = file->elfSymCount;
    mapping.reserve(capacity);
    std::vector<uint32_t> reverse(capacity, ~0u);
    for (uint32_t i = 0; i < ELF_SegmentCount; ++i)
        if (ELF_Segments[i].type == PT_LOAD && ELF_Segments[i].memsz != 0 && ELF_Segments[i].memsz < (64u << 20))
            loadSegments.push_back({ELF_Segments[i].vaddr, ELF_Segments[i].memsz});
    if (file->image && Api().InspectElfHeader) {
        uint32_t result = 0;
        Api().InspectElfHeader(52, file->image, &result, &byteOrder);
    }
    char prefix[8] = {};
    if (Api().GetMappingPrefix && Api().GetMappingPrefix(prefix, sizeof prefix) != 0 && Api().ClassifyMappingSymbol) {
        prefix[7] = 0;
        const size_t prefixLength = std::strlen(prefix);
        for (uint32_t i = 0; i < capacity && mapping.size() < capacity; ++i) {
            const Elf64_Sym* sym = ELF_GetElfSym(file, i);
            if (!sym || ELF64_ST_TYPE(sym->st_info) != STT_NOTYPE || ELF64_ST_BIND(sym->st_info) != STB_LOCAL) continue;
            const int64_t shndx = ELF_GetElfSymSectionIndex(file, i);
            if (shndx > 0 && shndx < int64_t(file->sectionCount) &&
                !(file->sections[shndx].sh_flags & SHF_EXECINSTR))
                continue;
            const char* name = ELF_GetElfSymName(file, i);
            if (!name || std::strncmp(name, prefix, prefixLength) != 0) continue;
            uint8_t cls = 0;
            if (Api().ClassifyMappingSymbol(name, &cls, nullptr, 0) != 0) continue;
            uint64_t address = sym->st_value;
            ELF_MapFileToTarget(address, &address);
            if (address == CORE_NO_ADDR) continue;
            mapping.push_back({address, i, cls, name});
        }
    }
    std::stable_sort(mapping.begin(), mapping.end(),
                     [](const MappingEntry& a, const MappingEntry& b) { return a.address < b.address; });
    for (size_t p = 0; p < mapping.size(); ++p) reverse[mapping[p].symIndex] = uint32_t(p);
    ProgramImageWriteGuard writing;
    l.file = file;
    l.mapping = std::move(mapping);
    l.reverse = std::move(reverse);
    l.loadSegments = std::move(loadSegments);
    l.byteOrder = byteOrder;
    l.programClass = file->header ? uint32_t(file->header->e_ident[EI_CLASS]) : 0;
    l.mappingBuilt = true;
    ForgetRegionIndex();
    return 0;
}

uint32_t CORE_MappingEntryCount() {
    ProgramImageReadGuard reading;
    return uint32_t(L().mapping.size());
}

int64_t CORE_FindFuncIndexByAddr(uint64_t addr) {
    ProgramImageReadGuard reading;
    Layer& l = L();
    if (!l.mappingBuilt || addr == CORE_NO_ADDR) return -1;
    const uint64_t fileAddr = ELF_TargetToFileAddr(addr, 0, 0);
    for (const LoadSegment& s : l.loadSegments)
        if (fileAddr >= s.start && fileAddr - s.start < s.size) return SearchMapping(addr);
    return -1;
}

int CORE_IsInCodeRegion(uint64_t addr) {
    if (addr == CORE_NO_ADDR) return 0;
    ProgramImageReadGuard reading;
    if (CodeSection(addr)) {
        const int64_t i = CORE_FindFuncIndexByAddr(addr);
        return i >= 0 ? L().mapping[size_t(i)].cls : 0;
    }
    return FindSection(ELF_DataSections, ELF_DataSectionCount, addr, &g_dataCursor) ? 1 : 0;
}

int CORE_GetMappingEntry(int64_t index, const char** name, const char** classText, uint64_t* start, uint64_t* end,
                         uint8_t* cls) {
    ProgramImageReadGuard reading;
    Layer& l = L();
    if (index < 0 || size_t(index) >= l.mapping.size()) return -1;
    const MappingEntry& e = l.mapping[size_t(index)];
    if (start) *start = e.address;
    if (end) *end = EntryEnd(size_t(index));
    if (cls) *cls = e.cls;
    if (name) *name = e.name;
    if (classText && e.name) {
        l.classText[0] = 0;
        if (Api().ClassifyMappingSymbol) Api().ClassifyMappingSymbol(e.name, nullptr, l.classText, sizeof l.classText);
        *classText = l.classText;
    }
    return 0;
}

int64_t CORE_GetMappingSymIndex(uint64_t addr) {
    ProgramImageReadGuard reading;
    const int64_t i = CORE_FindFuncIndexByAddr(addr);
    return i < 0 ? -1 : int64_t(L().mapping[size_t(i)].symIndex);
}

int64_t CORE_LookupSymbolAddr(uint64_t addr, bool exact, uint32_t type) {
    ProgramImageReadGuard reading;
    Layer& l = L();
    if (!l.file) return -1;
    const bool code = type == 2 || type == 13;
    uint64_t a = code ? ELF_TargetToFileAddr(AlignDown(addr), 0, 0) : addr;
    const int64_t i = code ? ELF_FindElfSymByAddr(l.file, a, exact) : ELF_FindSym(l.file, addr, exact, type);
    if (i < 0 || !exact) return i;
    const Elf64_Sym* sym = ELF_GetElfSym(l.file, uint32_t(i));
    if (!sym) return -1;
    uint64_t s = sym->st_value;
    ELF_MapFileToTarget(s, &s);
    if (code) s = AlignDown(s), a = AlignDown(addr);
    else a = addr;
    return s == a ? i : -1;
}

int CORE_InspectElfHeader(uint32_t* result, uint32_t* byteOrder) {
    ProgramImageReadGuard reading;
    Layer& l = L();
    if (!l.file || !l.file->image || !Api().InspectElfHeader) return -1;
    return Api().InspectElfHeader(52, l.file->image, result, byteOrder);
}

// ---- vector table -----------------------------------------------------------------------------------

namespace {

std::string Lower(const char* s, size_t max = 999) {
    std::string out(s ? s : "");
    if (out.size() > max) out.resize(max);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name of the symbol exactly at addr, "" when none.
std::string SymbolNameAt(uint64_t addr, uint64_t* size) {
    Layer& l = L();
    const int64_t i = l.file ? ELF_FindSym(l.file, ELF_TargetToFileAddr(addr, 0, 0), 1, 16) : -1;
    if (i < 0) return "";
    if (size) {
        const Elf64_Sym* sym = ELF_GetElfSym(l.file, uint32_t(i));
        *size = sym ? sym->st_size : 0;
    }
    return Lower(ELF_GetElfSymName(l.file, uint32_t(i)));
}

bool IsVectorSection(const Elf64_Shdr& s, const char* name, uint64_t addr) {
    if (s.sh_type != SHT_PROGBITS) return false;
    if (s.sh_flags & SHF_EXECINSTR) return true;
    if ((s.sh_flags & SHF_ALLOC) && SymbolNameAt(addr, nullptr).find("vect") != std::string::npos) return true;
    const std::string n = Lower(name);
    return n.find("vector") != std::string::npos || n.find(".interrupts") != std::string::npos;
}

uint64_t g_vectorAddrOverride = CORE_NO_ADDR, g_vectorSizeOverride = 0;

}  // namespace

void CORE_SetVectorTableOverride(uint64_t addr, uint64_t size) {
    g_vectorAddrOverride = addr;
    g_vectorSizeOverride = size;
}

void CORE_FindVectorTable(uint64_t* outAddr, uint64_t* outSize) {
    ProgramImageReadGuard reading;
    Layer& l = L();
    uint64_t low = Regions().lowest;
    if (low == CORE_NO_ADDR) low = 0;
    uint64_t addr = CORE_NO_ADDR, size = 0;
    if (l.file) {
        for (uint32_t i = 0; i < l.file->sectionCount; ++i) {
            const Elf64_Shdr& s = l.file->sections[i];
            uint64_t a = s.sh_addr;
            ELF_MapFileToTarget(a, &a);
            if (a < low || (addr != CORE_NO_ADDR && a >= addr)) continue;
            if (!IsVectorSection(s, ELF_GetSectionName(l.file, i), a)) continue;
            addr = a;
            size = s.sh_size;
        }
    }
    if (addr == CORE_NO_ADDR) addr = low, size = 0;
    auto limit = [&](uint64_t v) { size = size == 0 ? v : std::min(size, v); };
    uint32_t minimum = 0, defaultSize = 0;
    if (Api().GetVectorTableDefaults) {
        Api().GetVectorTableDefaults(&minimum, &defaultSize);
        limit(defaultSize);
    }
    uint64_t symSize = 0;
    if (SymbolNameAt(addr, &symSize).find("vect") != std::string::npos && symSize > minimum) limit(symSize);
    const int64_t e = CORE_FindFuncIndexByAddr(addr);
    if (e >= 0) limit(EntryEnd(size_t(e)) - addr);
    if (g_vectorAddrOverride != CORE_NO_ADDR) addr = g_vectorAddrOverride;
    if (g_vectorSizeOverride != 0) size = g_vectorSizeOverride;
    l.vectorAddr = addr;
    l.vectorSize = size;
    if (outAddr) *outAddr = addr;
    if (outSize) *outSize = size;
}

int CORE_PluginIsVectorEntry(uint64_t addr, uint64_t base, uint64_t size, uint8_t* answer) {
    if (!Api().IsVectorEntry || !answer) return -1;
    return Api().IsVectorEntry(addr, base, size, answer) == 0 ? 0 : -1;
}

int CORE_PluginReadValue(uint64_t addr, uint32_t sizeClass, uint64_t* value) {
    if (!Api().ReadValue || !value) return -1;
    return Api().ReadValue(addr, sizeClass, value) == 0 ? 0 : -1;
}

// ---- base types ---------------------------------------------------------------------------------------

int CORE_QueryBaseType(uint32_t elfClass, uint32_t code, BASE_TYPE_INFO* info) {
    if (!info) return -1;
    if (Api().GetBaseType) {
        const int r = Api().GetBaseType(elfClass, code, info);
        if (r == 0) return 0;
        if (r > 0) return -1;
    }
    return UtilGetBaseTypeInfo(int(code), info);
}

uint32_t CORE_GetBaseTypeSize(uint32_t elfClass, uint32_t code) {
    BASE_TYPE_INFO info{};
    return CORE_QueryBaseType(elfClass, code, &info) == 0 ? uint32_t(info.size) : 0;
}

// ---- target argument layouts ----------------------------------------------------------------------------

uint32_t CORE_ArgKindSize(uint32_t kind) {
    switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 5: case 6: case 7: case 8: return 8;
    default: return 4;
    }
}

const CORE_ARG_LAYOUT& CORE_GetArgLayout(bool riscv) {
    static const CORE_ARG_LAYOUT layouts[2] = {MakeArgLayout(), MakeArgLayout()};
    return layouts[riscv ? 1 : 0];
}

void CORE_SetArgBigEndian(bool on) { g_argBigEndian = on; }

void CORE_SetCallStackDepthLimit(uint32_t limit) {
    Layer& l = L();
    l.depthLimit = limit ? limit : 1;
    // The grid of frames is sized by the limit: a changed limit holds from the next
    // unwinding on, not only after the next set-up of the caches.
    if (l.icache) VALCACHE_Init(nullptr, l.depthLimit, l.info.highestUnwindReg + 1);
}

// ---- CPU mode ----------------------------------------------------------------------------------------------

// Core families of A- and R-profile cores (the others of the ARM plug-in are M-profile).
bool CORE_IsAProfileCore() {
    const uint32_t family = CORE_PluginInitialised() ? CORE_SavedInitRecord().coreId >> 24 : 0;
    return family == 0x08 || family == 0x0C;
}

int CORE_ModeRegIndex() { return CORE_GetInfo().arch == CORE_ARCH_RISCV ? -1 : 16; }

std::string CORE_CpuModeText(uint64_t status) {
    if (CORE_ModeRegIndex() < 0) return std::string();
    if (!CORE_IsAProfileCore()) {
        const uint32_t exception = uint32_t(status & 0x1FF);  // IPSR
        return exception == 0 ? std::string("Thread mode") : "Handler mode (exception " + std::to_string(exception) + ")";
    }
    switch (status & 0x1F) {
    case 0x10: return "User mode";
    case 0x11: return "FIQ mode";
    case 0x12: return "IRQ mode";
    case 0x13: return "Supervisor mode";
    case 0x16: return "Monitor mode";
    case 0x17: return "Abort mode";
    case 0x1A: return "Hyp mode";
    case 0x1B: return "Undefined mode";
    case 0x1F: return "System mode";
    default: return std::string();
    }
}

// ---- register buffers and life cycle ----------------------------------------------------------------------

const CORE_REGISTER_SET* CORE_GetRegisterSet() { return L().regSetReady ? &L().regSet : nullptr; }

int CORE_CoreRegOfIndex(uint32_t regIndex) {
    const Layer& l = L();
    return regIndex < l.coreRegOfIndex.size() ? l.coreRegOfIndex[regIndex] : -1;
}

int CORE_RegIndexOfCoreReg(uint32_t coreReg) {
    const Layer& l = L();
    return coreReg < l.regIndex.size() ? int(int32_t(l.regIndex[coreReg])) : -1;
}

int CORE_RegIndexOfDwarfReg(uint32_t dwarfReg) {
    // RISC-V DWARF 32-63 are f0-f31, while core register 32 is the PC; ARM
    // DWARF 16 is no register, core register 16 the status register.
    const bool riscv = CORE_GetInfo().arch == CORE_ARCH_RISCV;
    const uint32_t general = riscv ? 32 : 16;
    if (dwarfReg >= general) {
        // The floating-point registers go by name: the register index of that name.
        char name[8];
        if (riscv && dwarfReg < 64) std::snprintf(name, sizeof name, "f%u", dwarfReg - 32);
        else if (!riscv && dwarfReg >= 64 && dwarfReg < 96) std::snprintf(name, sizeof name, "s%u", dwarfReg - 64);
        else if (!riscv && dwarfReg >= 256 && dwarfReg < 288) std::snprintf(name, sizeof name, "d%u", dwarfReg - 256);
        else return -1;
        return CORE_FindRegisterByName(name);
    }
    if (!L().regSetReady) return int(dwarfReg);  // no plug-in: the host interface numbers them alike
    return CORE_RegIndexOfCoreReg(dwarfReg);
}

bool CORE_IsRegisterCacheEnabled() { return !CORE_IsInitialised() || L().regSetReady; }

int CORE_AllocRegisterBuffers(const CORE_STATIC_INFO& info) {
    Layer& l = L();
    const uint32_t n = info.regCount;
    if (n == 0) return -1;
    l.regValues.assign(n, 0);
    l.regValid.assign(n, 3);
    l.regValues2.assign(n, 0);
    l.regValid2.assign(n, 3);
    l.regIndex.assign(n, ~0u);
    l.regLocations.assign(size_t(n) * kValcacheLocationSize, 0);
    l.regSet = CORE_REGISTER_SET{info.highestUnwindReg + 1, 8, l.regValues.data(), l.regValid.data(),
                                 l.regIndex.data(), l.regLocations.data()};
    l.regSetReady = true;
    return 0;
}

namespace {

constexpr uint32_t kHostRegisterSlots = 1024;

/// The slot of a register index: its value and state, null when it has none.
bool RegisterSlot(uint32_t regIndex, uint64_t** value, uint8_t** state) {
    Layer& l = L();
    if (!CORE_IsRegisterCacheEnabled()) return false;
    if (l.regSetReady) {
        const int slot = CORE_CoreRegOfIndex(regIndex);
        if (slot < 0 || size_t(slot) >= l.regValid.size()) return false;
        *value = &l.regValues[size_t(slot)];
        *state = &l.regValid[size_t(slot)];
        return true;
    }
    if (regIndex >= kHostRegisterSlots) return false;
    if (l.hostRegValid.empty()) {
        l.hostRegValues.assign(kHostRegisterSlots, 0);
        l.hostRegValid.assign(kHostRegisterSlots, 3);
    }
    *value = &l.hostRegValues[regIndex];
    *state = &l.hostRegValid[regIndex];
    return true;
}

}  // namespace

bool CORE_ReadRegisterSlot(uint32_t regIndex, uint64_t* value, uint8_t* state) {
    uint64_t* v = nullptr;
    uint8_t* st = nullptr;
    if (!RegisterSlot(regIndex, &v, &st)) return false;
    if (value) *value = *v;
    if (state) *state = *st;
    return true;
}

bool CORE_WriteRegisterSlot(uint32_t regIndex, uint64_t value, uint8_t state) {
    uint64_t* v = nullptr;
    uint8_t* st = nullptr;
    if (!RegisterSlot(regIndex, &v, &st)) return false;
    *v = value;
    *st = state;
    return true;
}

void CORE_InvalidateRegisterSlots() {
    Layer& l = L();
    std::fill(l.regValid.begin(), l.regValid.end(), 3);
    std::fill(l.hostRegValid.begin(), l.hostRegValid.end(), 3);
}

int CORE_BuildRegisterMap() {
    Layer& l = L();
    l.coreRegOfIndex.assign(size_t(l.info.highestRegIndex) + 1, -1);
    for (uint32_t i = 0; i < l.info.regCount && i < l.regIndex.size(); ++i) {
        const int r = Api().GetRegIndex ? Api().GetRegIndex(i) : -1;
        l.regIndex[i] = uint32_t(r);
        if (r >= 0 && uint32_t(r) <= l.info.highestRegIndex) l.coreRegOfIndex[size_t(r)] = int32_t(i);
    }
    return 0;
}

int CORE_SetupCaches() {
    Layer& l = L();
    if (ELF_TablesFile) CORE_InitMappingTable(ELF_TablesFile);
    l.icache = l.info.addrSize <= 4 ? &ICACHE_FlatBackend() : &ICACHE_SparseBackend();
    CORE_NoteCodeChanged();
    if (l.icache->Create() != 0) return -1;
    VALCACHE_Init(nullptr, l.depthLimit, l.info.highestUnwindReg + 1);
    l.membuf = l.info.addrSize <= 4 ? &MEMBUF_FlatOps() : &MEMBUF_TreeOps();
    l.membuf->Create(int(CORE_SavedInitRecord().bigEndian));
    g_CoreBaseTypeApi = &kBaseTypeApi;
    return 0;
}

void CORE_ResetCaches() {
    CORE_CancelCodeAnalysis();
    Layer& l = L();
    if (l.membuf) l.membuf->InvalidateAll();
    CORE_InvalidateRegisterSlots();
    std::fill(l.regValid2.begin(), l.regValid2.end(), 3);
    if (l.icache) l.icache->Clear();
    l.analysedTotal = 0;
    CORE_NoteCodeChanged();
}

void CORE_FreeInstCache() {
    CORE_CancelCodeAnalysis();
    Layer& l = L();
    if (l.icache) l.icache->Clear();
    l.analysedTotal = 0;
    CORE_NoteCodeChanged();
}

void CORE_FreeCaches() {
    CORE_CancelCodeAnalysis();
    Layer& l = L();
    if (l.membuf) l.membuf->FreeAll();
    l.membuf = nullptr;
    VALCACHE_Free();
    if (l.icache) l.icache->Free();
    l.icache = nullptr;
    {
        ProgramImageWriteGuard writing;
        FreeMapping();
    }
    CORE_NoteCodeChanged();
    g_CoreBaseTypeApi = nullptr;
}

int CORE_Deinit() {
    Layer& l = L();
    l.info = DefaultInfo();
    CORE_ResetCaches();
    l.regValues.clear();
    l.regValues2.clear();
    l.regValid.clear();
    l.regValid2.clear();
    l.regIndex.clear();
    l.regLocations.clear();
    l.coreRegOfIndex.clear();
    l.regSet = CORE_REGISTER_SET{};
    l.regSetReady = false;
    CORE_FreeCaches();
    l.initialised = false;
    CORE_InstAlignCopy = l.info.instAlign;
    CORE_SpRegCopy = CORE_PcRegCopy = 0;
    return DeinitCorePlugin();
}

bool CORE_IsInitialised() { return L().initialised; }
void CORE_SetInitialised(bool on) {
    L().initialised = on;
    CORE_NoteCodeChanged();
}
const CORE_STATIC_INFO& CORE_LayerInfo() { return L().info; }
void CORE_SetLayerInfo(const CORE_STATIC_INFO& info) {
    L().info = info;
    CORE_NoteCodeChanged();
    CORE_InstAlignCopy = info.instAlign;
    CORE_SpRegCopy = info.spReg;
    CORE_PcRegCopy = info.pcReg;
    ELF_CodeAlignment = info.instAlign ? info.instAlign : 1;
    // The call-frame information names registers by these numbers too.
    ELF_DwarfSpRegister = info.spReg;
    ELF_DwarfLinkRegister = info.lrReg;
}
const MEMBUF_OPS* CORE_MemBufOps() {
    Layer& l = L();
    if (l.membuf)
        for (const auto& [first, end] : l.written.TakeUnread()) l.membuf->SetStates(nullptr, first, end - first, kMemUnknown);
    return l.membuf;
}

// ---- hand-over to the program-file interface ----------------------------------------------

#include "elfw_inst_queries.h"

void CORE_RegisterWithProgramFile() {
    ELFW_CORE_SERVICES s{};
    s.pluginReady = [] { return CORE_IsInitialised(); };
    s.setProgramFile = [](ELF_FILE* file) { return CORE_InitMappingTable(file) == 0 ? 0 : -1; };
    // Decoded, not looked up: the GUI thread may be filling the cache meanwhile.
    s.instSize = [](uint64_t addr) { return CORE_DecodeInstSize(addr); };
    // Ranges of one symbol closer than the longest instruction belong together.
    s.rangeMergeGap = [] { return CORE_LayerInfo().maxInstLen ? CORE_LayerInfo().maxInstLen : 1u; };
    s.minInstSize = [] { return CORE_LayerInfo().minInstLen; };
    s.isInCodeRegion = [](uint64_t addr) { return CORE_IsInCodeRegion(addr) != 0; };
    ELFW_SetCoreServices(s);
    ELFW_INST_SERVICES inst{};
    inst.instLength = [](uint64_t addr) -> uint32_t {
        CORE_INST_INFO rec{};
        if (CORE_LoadCachedInst(addr, &rec) > 0) return rec.size;
        return CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &rec) >= 0 ? rec.size : 0;
    };
    // The data item, not the whole access size: data that ends two bytes into
    // a word must not swallow the instruction after it.
    inst.dataItemSize = [](uint64_t addr) {
        const uint32_t item = CORE_GetDataItemSize(addr);
        return item ? item : CORE_GetRegionAccessSize(addr);
    };
    inst.codeGeneration = [] { return CORE_CodeGeneration(); };
    ELFW_SetInstServices(inst);
}
