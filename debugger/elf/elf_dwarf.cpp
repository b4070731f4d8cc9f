#include "elf_dwarf.h"

#include <dwarf.h>

#include <pthread.h>
#include <sched.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "dwarf_access.h"
#include "elf_arena.h"
#include "elf_answer_prefetch.h"
#include "elf_die.h"
#include "elf_pc_ranges.h"
#include "elf_inflate.h"
#include "elf_hashmap.h"
#include "elf_line_table_reader.h"
#include "elf_message.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_unit_tables.h"


namespace {

enum {
    kWarnTypeUnit = 51,
    kWarnCompUnit = 52,
    kWarnLines = 55,
    kWarnMacros = 56,
    kWarnFrames = 57,
    kDwarfErrMemory = 74,
    kWarnTooDeep = 77,
};

// Unit DIE key -> the file names of its line table (null when it has none).
using UnitFilesCache = std::unordered_map<uint64_t, std::unique_ptr<ELF_UNIT_FILES>>;

std::atomic<uint32_t> g_LoadPermille{1000};

// List index of each kind code in ELF_FILE::kindLists, and its chunk size.
struct KindRow {
    uint32_t kind;
    uint32_t chunkBytes;
    const char* label;
};
constexpr KindRow kKinds[7] = {
    {ELF_KIND_TYPES, 1000000, "Types"},
    {ELF_KIND_COMP_UNITS, 1000000, "Compilation units"},
    {ELF_KIND_INLINE_FUNCS, 1000000, "InlineFuncs"},
    {ELF_KIND_NAMESPACE_EXTS, 10000, "Namespace extensions"},
    {ELF_KIND_FUNCS, 1000000, "Funcs"},
    {ELF_KIND_GLOBAL_VARS, 1000000, "Global variables"},
    {ELF_KIND_NAMESPACES, 100000, "Namespaces"},
};

int KindIndex(uint32_t kind) {
    for (int i = 0; i < 7; i++)
        if (kKinds[i].kind == kind) return i;
    return -1;
}

SARRAY& List(ELF_FILE* f, uint32_t kind) { return f->kindLists[KindIndex(kind)]; }

void Setup(SARRAY& a, uint32_t chunkBytes, uint32_t elemSize = 8) {
    a = SARRAY{};
    a.chunkBytes = chunkBytes;
    a.elemSize = elemSize;
    a.compare = SARRAY_CompareI64;
    a.floorSlot = &SARRAY_FloorSlot;
}

// Wall time in microseconds, summed over the units: the process's processor time
// (std::clock) is a system call each time, and sums the threads beside the walk.
int64_t ClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Valid(const ELF_FILE* f) { return ELF_IsFileValid(f) != 0; }

DWA_DEBUG Dbg(const ELF_FILE* f) { return static_cast<DWA_DEBUG>(f->dwarf); }

bool Flag(DWA_DIE die, uint16_t attr) {
    uint64_t v = 0;
    return DWA_AttrValue(die, attr, &v) && v != 0;
}

// ---------------------------------------------------------------------------
// The unit walk

struct StackEntry {
    uint64_t offset;
    uint64_t scope;  // the nearest function scope at or above this entry, 0 when none
};



struct Walk {
    ELF_FILE* file;
    bool info;
    const ELF_DIE_COLLECTOR* collectors;
    int collectorCount;
    uint64_t steps;      // DIEs seen; a DIE takes at least one byte, so this bounds the walk
    uint64_t stepLimit;
    bool tooDeep;        // an entry with children lay at kMaxWalkDepth: the unit's walk ends
    std::vector<StackEntry> stack;  // the ancestors of the DIE walked, the unit DIE first
    const ELF_UNIT_ANSWERS* prefetched;  // null when the unit was not read ahead
    size_t nextPrefetched;
};

// Starts the hold of the DIE at offset from what was read ahead for it; that
// record, or null when none was.
const ELF_UNIT_ANSWERS::Die* PresetAnswers(Walk& w, DWA_DIE die, uint64_t offset) {
    const std::vector<ELF_UNIT_ANSWERS::Die>& dies = w.prefetched->dies;
    size_t& i = w.nextPrefetched;
    while (i < dies.size() && dies[i].offset < offset) i++;
    if (i >= dies.size() || dies[i].offset != offset) return nullptr;
    DWA_PresetAnswers(die, dies[i].answers, dies[i].count, dies[i].sound);
    return &dies[i++];
}

uint64_t ElfDwarfKeyOf(uint64_t offset, bool inInfo) { return offset | (inInfo ? ELF_HANDLE_INFO_BIT : 0); }

// Appends key to a vector of the side record of the DIE at offset (the unit's section).
void AppendTo(ELF_FILE* file, bool inInfo, uint64_t offset, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which, uint64_t key) {
    if (ELF_DIE_INFO* owner = ELF_GetDieInfo(file, ElfDwarfKeyOf(offset, inInfo))) ELF_AppendToDieVector(owner, which, key);
}

void Append(ELF_FILE* file, uint32_t kind, uint64_t key) { SARRAY_Append(&List(file, kind), key); }

// A declaration or a compiler-made entity is no symbol of its own.
bool Declared(DWA_DIE die) { return Flag(die, DW_AT_declaration); }
bool Artificial(DWA_DIE die) { return Flag(die, DW_AT_artificial); }

}  // namespace

int ELF_CollectGlobalVar(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t scopeOffset, int) {
    // Inside a function only a variable with a fixed address is global.
    if (tag != DW_TAG_variable || Declared(die) || Artificial(die) || (scopeOffset && !DWA_HasStaticLocation(die)))
        return 0;
    Append(file, ELF_KIND_GLOBAL_VARS, ELF_GetDieKey(die));
    return 1;
}

int ELF_CollectFunc(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t, int) {
    if (tag != DW_TAG_subprogram || Declared(die) || Artificial(die)) return 0;
    const uint64_t key = ELF_GetDieKey(die);
    Append(file, ELF_KIND_FUNCS, key);
    ELF_NotePcRange(file, die, key);
    // The entry function's candidates, asked while the walk holds the DIE's
    // attributes rather than of every function again after it.
    if (!file->entryKeys[0] && DWA_HasAttr(die, DW_AT_main_subprogram)) file->entryKeys[0] = key;
    if (!file->entryKeys[1]) {
        const char* name = ELF_GetOwnName(file, die, key);
        if (name && std::strcmp(name, "main") == 0) file->entryKeys[1] = key;
    }
    return 1;
}

int ELF_CollectInlineFunc(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t, int) {
    if (tag != DW_TAG_inlined_subroutine || Declared(die) || Artificial(die)) return 0;
    const uint64_t key = ELF_GetDieKey(die);
    Append(file, ELF_KIND_INLINE_FUNCS, key);
    ELF_NotePcRange(file, die, key);
    return 1;
}

int ELF_CollectType(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t, int) {
    const bool named = tag == DW_TAG_typedef || tag == DW_TAG_enumerator;
    if (!named && !(ELF_IsAggregateTag(tag) && !Declared(die) && !Artificial(die) && ELF_DieByteSize(die) != 0)) return 0;
    Append(file, ELF_KIND_TYPES, ELF_GetDieKey(die));
    return 1;
}

int ELF_CollectNamespace(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t, int) {
    if (tag != DW_TAG_namespace || !file->dwarf) return 0;
    Append(file, ELF_KIND_NAMESPACES, ELF_GetDieKey(die));
    return 1;
}

int ELF_CollectNamespaceExt(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool, uint64_t, uint64_t, int) {
    uint64_t extended = 0;
    if (tag != DW_TAG_namespace || !DWA_AttrValue(die, DW_AT_extension, &extended) || extended == 0) return 0;
    Append(file, ELF_KIND_NAMESPACE_EXTS, ELF_GetDieKey(die));
    return 1;
}

int ELF_CollectMember(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool inInfo, uint64_t parentOffset, uint64_t, int) {
    // Members, enumerators and member functions of their class, structure,
    // union or enumeration; a declaration whose definition is already known is
    // listed by the definition and released.
    if ((tag != DW_TAG_member && tag != DW_TAG_enumerator && tag != DW_TAG_subprogram) || !parentOffset) return 0;
    const ELF_DIE_INFO* parent = ELF_GetDieInfo(file, ElfDwarfKeyOf(parentOffset, inInfo));
    if (!parent || !ELF_IsAggregateTag(parent->tag) || Artificial(die)) return 0;
    const uint64_t key = ELF_GetDieKey(die);
    DWA_DIE definition = ELF_GetDefinition(file, die);
    const uint64_t memberKey = definition ? ELF_GetDieKey(definition) : key;
    AppendTo(file, inInfo, parentOffset, &ELF_DIE_EXTRA::members, memberKey);
    file->memberCount++;
    return memberKey == key;
}

int ELF_CollectLocal(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool inInfo, uint64_t, uint64_t scopeOffset, int) {
    if ((tag != DW_TAG_variable && tag != DW_TAG_formal_parameter) || !scopeOffset || Declared(die)) return 0;
    AppendTo(file, inInfo, scopeOffset, &ELF_DIE_EXTRA::locals, ELF_GetDieKey(die));
    file->localCount++;
    return 1;
}

int ELF_CollectBase(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool inInfo, uint64_t parentOffset, uint64_t, int) {
    if (tag != DW_TAG_inheritance || !parentOffset || Artificial(die)) return 0;
    AppendTo(file, inInfo, parentOffset, &ELF_DIE_EXTRA::bases, ELF_GetDieKey(die));
    return 1;
}

namespace {

bool Indexed(uint64_t tag) {
    switch (tag) {
        case DW_TAG_array_type: case DW_TAG_formal_parameter: case DW_TAG_member: case DW_TAG_pointer_type:
        case DW_TAG_reference_type: case DW_TAG_subroutine_type: case DW_TAG_inlined_subroutine:
        case DW_TAG_ptr_to_member_type: case DW_TAG_base_type: case DW_TAG_constant: case DW_TAG_subprogram:
        case DW_TAG_variable: case DW_TAG_unspecified_type:
            return true;
        default:
            return false;
    }
}

void IndexName(Walk& w, DWA_DIE die, uint64_t tag, uint64_t key) {
    ELF_HASHMAP* index = w.file->nameIndex;
    if (!index || !(Indexed(tag) || (ELF_IsAggregateTag(tag) && ELF_DieByteSize(die) != 0))) return;
    const char* name = ELF_GetOwnName(w.file, die, key);
    if (!name) return;
    // The index starts small (most DIEs share their names with others) and is
    // grown at three quarters full, before its probe sequences get long.
    if (index->count * 4 >= index->bucketCount * index->bucketLimit * 3) HMAP_Grow(index);
    HMAP_Insert(index, key, ELF_NameIndexKey(name, tag, Flag(die, DW_AT_declaration)));
}

// Visits a DIE and, depth first, its children; returns whether the DIE was kept
// (registered), so that the caller does not free it. siblingOffset: where the
// DIE's sibling lies when the reading ahead stepped there (ELF_GetNextSibling).
bool Visit(Walk& w, DWA_DIE die, int depth, uint64_t* siblingOffset = nullptr) {
    if (siblingOffset) *siblingOffset = ELF_SIBLING_UNKNOWN;
    if (++w.steps > w.stepLimit) return false;
    // The collectors, the name index and the registration ask each DIE for
    // several attributes: they are read once for all of them.
    DWA_HoldAttrs(die);
    struct Release {
        ~Release() { DWA_ReleaseAttrs(); }
    } release;
    ELF_FILE* f = w.file;
    const uint64_t key = ELF_GetDieKey(die);
    const uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
    const ELF_UNIT_ANSWERS::Die* ahead = w.prefetched ? PresetAnswers(w, die, offset) : nullptr;
    if (ahead && siblingOffset) *siblingOffset = ahead->nextSibling;
    const uint64_t tag = DWA_Tag(die);
    w.stack.resize(std::min(w.stack.size(), static_cast<size_t>(depth)));
    const uint64_t parentOffset = w.stack.empty() ? 0 : w.stack.back().offset;
    const uint64_t scope = w.stack.empty() ? 0 : w.stack.back().scope;
    bool keep = false;
    if (ELF_DIE_INFO* info = ELF_GetDieInfo(f, key)) {
        if (!info->visited) {
            if (parentOffset) info->parent = static_cast<uint32_t>(parentOffset);
            info->tag = tag;
            for (int i = 0; i < w.collectorCount; i++)
                keep |= w.collectors[i](f, die, tag, w.info, parentOffset, scope, depth) != 0;
            info->visited = 1;
        }
        if (parentOffset) info->parent = static_cast<uint32_t>(parentOffset);
        info->tag = tag;
    }
    IndexName(w, die, tag, key);

    // The cut is kept with the file: the call stack names it where a chain of
    // expansions goes on below it.
    if (ELF_WalkEndsAt(die, depth)) {
        w.tooDeep = true;
        SARRAY_Insert(&f->unreadChildren, f->unreadChildren.count, 1, &key);
    }
    if (DWA_HasChildren(die) && !w.tooDeep) {
        w.stack.push_back({offset, ELF_IsFunctionScopeTag(tag) ? offset : scope});
        DWA_DIE child = ELF_GetFirstChild(f, die, ahead ? ahead->firstChild : ELF_SIBLING_UNKNOWN);
        while (child) {
            const uint64_t childOffset = DWA_Offset(child);
            uint64_t siblingOffset = ELF_SIBLING_UNKNOWN;
            const bool kept = Visit(w, child, depth + 1, &siblingOffset);
            DWA_DIE next = nullptr;
            // The sibling step frees the child unless it was kept (the DIE
            // table holds it then).
            if (w.steps <= w.stepLimit && !w.tooDeep) next = ELF_GetNextSibling(f, child, siblingOffset);
            else if (!kept) DWA_FreeDie(child);
            // A sibling never lies before the DIE (a corrupted DW_AT_sibling could
            // point backwards and make the walk go round).
            if (next && DWA_Offset(next) <= childOffset) {
                DWA_FreeDie(next);
                next = nullptr;
            }
            child = next;
        }
        w.stack.resize(std::min(w.stack.size(), static_cast<size_t>(depth)));
    }
    if (depth == 0) return false;  // the unit DIE is registered by the caller
    ELF_WALK_STATS& stats = f->walkStats;
    const uint32_t d = static_cast<uint32_t>(depth);
    stats.maxDepth = std::max(stats.maxDepth, d);
    const uint32_t attrs = DWA_AbbrevAttrCount(die);
    if (keep) {
        stats.keptCount++;
        stats.keptAttrSum += attrs;
        stats.keptMaxDepth = std::max(stats.keptMaxDepth, d);
    } else {
        stats.releasedCount++;
        stats.releasedAttrSum += attrs;
    }
    return keep && ELF_RegisterDie(f, die);
}

void DetectLanguage(ELF_FILE* f, DWA_DIE unit) {
    uint64_t lang = 0;
    if (DWA_AttrValue(unit, DW_AT_language, &lang)) {
        if (lang == DW_LANG_C_plus_plus || lang == DW_LANG_C_plus_plus_03 || lang == DW_LANG_C_plus_plus_11 ||
            lang == DW_LANG_C_plus_plus_14)
            f->srcLanguage = ELF_SRC_LANG_CPP;
        else if (lang == DW_LANG_Rust)
            f->srcLanguage = ELF_SRC_LANG_RUST;
        return;
    }
    const char* name = DWA_AttrString(unit, DW_AT_name);
    if (!name) return;
    if (std::strstr(name, ".cpp"))
        f->srcLanguage = ELF_SRC_LANG_CPP;
    else if (!std::strstr(name, ".c") && std::strstr(name, ".rs"))
        f->srcLanguage = ELF_SRC_LANG_RUST;
}

}  // namespace

int ELF_WalkUnit(ELF_FILE* file, DWA_DIE unitDie, const ELF_DIE_COLLECTOR* collectors, int count,
                 const ELF_UNIT_ANSWERS* readAhead) {
    if (!file || !unitDie || !collectors || count <= 0 || DWA_UnitDieOffset(unitDie) == ~0ull) return -1;
    Walk w{};
    w.file = file;
    w.info = DWA_InInfo(unitDie);
    w.collectors = collectors;
    w.collectorCount = count;
    w.stepLimit = file->dieSpaceSize + 1;
    w.prefetched = readAhead;
    Visit(w, unitDie, 0);
    // Said once a file: each unit nested as deep would say the same again.
    if (w.tooDeep && file->unreadChildren.count == 1) ELF_ReportWarning(kWarnTooDeep);
    return w.steps > w.stepLimit ? -1 : 0;
}

int ELF_RegisterUnitSymbols(ELF_FILE* file, DWA_DIE unitDie, const ELF_UNIT_ANSWERS* readAhead) {
    if (!file || !unitDie) return -1;
    static const ELF_DIE_COLLECTOR kInfoCollectors[] = {
        ELF_CollectGlobalVar, ELF_CollectFunc,   ELF_CollectInlineFunc, ELF_CollectType, ELF_CollectNamespace,
        ELF_CollectNamespaceExt, ELF_CollectMember, ELF_CollectLocal, ELF_CollectBase};
    static const ELF_DIE_COLLECTOR kTypeCollectors[] = {ELF_CollectType, ELF_CollectMember, ELF_CollectBase};
    const int r = DWA_InInfo(unitDie) ? ELF_WalkUnit(file, unitDie, kInfoCollectors, 9, readAhead)
                                      : ELF_WalkUnit(file, unitDie, kTypeCollectors, 3, readAhead);
    DetectLanguage(file, unitDie);
    return r;
}

namespace {

// ---------------------------------------------------------------------------
// Line rows and macros

char* ArenaCopy(const char* text) {
    const size_t n = std::strlen(text);
    auto* p = static_cast<char*>(ELF_ArenaAlloc(static_cast<uint32_t>(n + 1)));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

struct LineSink {
    ELF_FILE* file;
    uint64_t unitOffset;
    std::unordered_map<std::string, const char*> paths;  // one arena copy per path of the unit
    // A row's copy by its file number (one text each below DWA_LINE_FILE_SLOTS), not by
    // the address of the reader's text, whose hash would walk other buckets each run.
    std::unordered_map<uint32_t, const char*> copies;
    uint32_t lastFile = DWA_LINE_FILE_SLOTS;  // the previous row's file and its copy: rows come file by file
    const char* lastCopy = nullptr;
};

void AppendLine(void* context, const DWA_LINE_ROW& r) {
    auto* sink = static_cast<LineSink*>(context);
    ELF_LINE_INFO row{};
    row.line = r.line;
    row.column = r.column;
    row.fileKey = static_cast<uint32_t>(sink->unitOffset + r.fileNumber);
    row.address = r.address;
    row.flags = r.flags;
    if (r.fileNumber == sink->lastFile) {
        row.path = sink->lastCopy;
        SARRAY_Insert(&sink->file->srcLines, sink->file->srcLines.count, 1, &row);
        return;
    }
    const auto copyOf = [sink](const char* text) {
        auto it = sink->paths.find(text);
        if (it == sink->paths.end()) {
            const char* copy = ArenaCopy(text);
            it = sink->paths.emplace(text, copy ? copy : "").first;
        }
        return it->second;
    };
    if (r.fileNumber < DWA_LINE_FILE_SLOTS) {
        auto known = sink->copies.find(r.fileNumber);
        if (known == sink->copies.end()) known = sink->copies.emplace(r.fileNumber, copyOf(r.path)).first;
        row.path = known->second;
        sink->lastFile = r.fileNumber;
        sink->lastCopy = row.path;
    } else {
        row.path = copyOf(r.path);
    }
    SARRAY_Insert(&sink->file->srcLines, sink->file->srcLines.count, 1, &row);
}

void AppendLines(ELF_FILE* f, uint64_t unitOffset, const LineTableReader::Unit& u, std::vector<ELF_LINE_INFO>& buffer) {
    std::vector<const char*> copies(u.paths.size());
    std::unordered_map<std::string_view, const char*> byText;
    for (size_t i = 0; i < u.paths.size(); i++) {
        auto [it, added] = byText.try_emplace(u.paths[i], nullptr);
        if (added) {
            const char* copy = ArenaCopy(u.paths[i].c_str());
            it->second = copy ? copy : "";
        }
        copies[i] = it->second;
    }
    buffer.resize(u.rows.size());
    for (size_t k = 0; k < u.rows.size(); k++) {
        const LineTableReader::Row& r = u.rows[k];
        ELF_LINE_INFO& row = buffer[k];
        row = ELF_LINE_INFO{};
        row.line = r.line;
        row.column = r.column;
        row.fileKey = static_cast<uint32_t>(unitOffset + r.fileNumber);
        row.address = r.address;
        row.flags = r.flags;
        row.path = copies[r.path];
    }
    SARRAY_Insert(&f->srcLines, f->srcLines.count, static_cast<int64_t>(buffer.size()), buffer.data());
}

struct MacroSink {
    ELF_FILE* file;
    uint32_t setIndex;
    uint32_t unitIndex;
};

void AppendMacro(void* context, const DWA_MACRO& m) {
    auto* sink = static_cast<MacroSink*>(context);
    const char* text = ArenaCopy(m.text);
    ELF_MACRO row{m.line, m.fileIndex, sink->setIndex, m.type, text ? text : "", sink->unitIndex};
    SARRAY_Insert(&sink->file->macros, sink->file->macros.count, 1, &row);
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, v);
    return text;
}

uint64_t MapAddress(uint64_t a) { return ELF_FileToTargetAddr(a, 1, 0); }

// The unit's line-table file names, as ELF_GetUnitSourceFiles would decode them
// again: taken from the decoding of its rows.
void KeepUnitSourceFiles(ELF_FILE* f, uint64_t unitKey, DWA_LINE_FILES& names) {
    auto* cache = static_cast<UnitFilesCache*>(f->unitSourceFiles);
    if (!cache) f->unitSourceFiles = cache = new UnitFilesCache();
    auto [it, added] = cache->try_emplace(unitKey);
    if (!added || !names.read) return;
    auto files = std::make_unique<ELF_UNIT_FILES>();
    files->names = std::move(names.names);
    files->dirs = std::move(names.dirs);
    files->lineVersion = names.lineVersion;
    it->second = std::move(files);
}

// The statistics block of a load, zero counts for a file without debugging data.
void LogStatistics(ELF_FILE* f, int64_t typeUs, int64_t infoUs, int64_t lineUs, int64_t macroUs, int64_t frameUs) {
    ELF_LogPrintf("parsed debug types section in ms: %ld", static_cast<long>(typeUs / 1000));
    ELF_LogPrintf("parsed debug info section in ms: %ld", static_cast<long>(infoUs / 1000));
    ELF_LogPrintf("parsed source line info in ms: %ld", static_cast<long>(lineUs / 1000));
    ELF_LogPrintf("parsed macro info in ms: %ld", static_cast<long>(macroUs / 1000));
    ELF_LogPrintf("parsed call frame info in ms: %ld", static_cast<long>(frameUs / 1000));
    ELF_LogPrintf("compilation units read ahead: %llu of %lld", static_cast<unsigned long long>(f->walkStats.unitsReadAhead),
                  static_cast<long long>(List(f, ELF_KIND_COMP_UNITS).count));
    ELF_LogPrintf("File Size: %llu", static_cast<unsigned long long>(f->fileSize));
    ELF_LogPrintf("debug_info size: %llu", static_cast<unsigned long long>(f->debugInfoSize));
    ELF_LogPrintf("debug_types size: %llu", static_cast<unsigned long long>(f->debugTypesSize));
    ELF_LogPrintf("DWARF Version: %d", f->dwarfVersion);
    const int order = ELF_GetByteOrder(f);
    ELF_LogPrintf("Data Encoding: %s", order == 0 ? "Little Endian" : order == 1 ? "Big Endian" : "Unknown data encoding");
    ELF_LogPrintf("Source Language: %s", ELF_GetLanguageName(f->srcLanguage));
    ELF_LogPrintf("%8u ELF symbols", f->elfSymCount);
    ELF_LogPrintf("%8u DWARF symbols", f->dwarfSymCount);
    auto count = [&](uint32_t kind) { return static_cast<long long>(List(f, kind).count); };
    ELF_LogPrintf("%8lld Funcs", count(ELF_KIND_FUNCS));
    ELF_LogPrintf("%8lld InlineFuncs", count(ELF_KIND_INLINE_FUNCS));
    ELF_LogPrintf("%8lld Global variables", count(ELF_KIND_GLOBAL_VARS));
    ELF_LogPrintf("%8lld Types", count(ELF_KIND_TYPES));
    ELF_LogPrintf("%8u Members", f->memberCount);
    ELF_LogPrintf("%8u Local variables", f->localCount);
    ELF_LogPrintf("%8lld Compilation units", count(ELF_KIND_COMP_UNITS));
    ELF_LogPrintf("%8lld SrcLines", static_cast<long long>(f->srcLines.count));
    ELF_LogPrintf("%8lld Namespaces", count(ELF_KIND_NAMESPACES));
    ELF_LogPrintf("%8lld Namespace extensions", count(ELF_KIND_NAMESPACE_EXTS));
    ELF_LogPrintf("%8lld Macros", static_cast<long long>(f->macros.count));
    ELF_LogPrintf("%8u FDEs", f->fdeCount);
    ELF_LogPrintf("%8u CIEs", f->cieCount);
    ELF_LogPrintf("Total init time: %ld ms", static_cast<long>((typeUs + infoUs + lineUs + macroUs + frameUs) / 1000));
}

// The type DIE of a type unit by the unit's signature, as a DIE key (bit 48 for
// ".debug_info").
void RecordTypeSignature(ELF_FILE* f, const DWA_UNIT& unit, bool info) {
    auto* signatures = static_cast<std::unordered_map<uint64_t, uint64_t>*>(f->typeSignatures);
    if (!signatures) f->typeSignatures = signatures = new std::unordered_map<uint64_t, uint64_t>();
    signatures->emplace(unit.signature, (unit.offset + unit.typeOffset) | (info ? ELF_HANDLE_INFO_BIT : 0));
}

// The type units of ".debug_info" (DWARF 5 puts them beside the compilation units,
// in any order): their signatures, from the unit headers. Read in a context of its
// own: a unit header libdwarf cannot read ends its walk of the units for good, and
// the walk's own context then still reads the units before it. Not read when
// the open found no type unit among the headers.
void RecordInfoTypeSignatures(ELF_FILE* f, DWA_DEBUG dbg) {
    if (!DWA_InfoMayHoldTypeUnits(dbg)) return;
    const DWA_READER reader = DWA_OpenReader(f, ELF_AddrCorrections.count ? MapAddress : nullptr);
    if (!reader.dbg) return;
    DWA_UNIT unit{};
    uint64_t guard = 0;
    while (DWA_NextUnit(reader.dbg, true, &unit) == DWA_OK && guard++ < f->dieSpaceSize + 1)
        if (unit.unitType == DW_UT_type && unit.dieOffset != ~0ull) RecordTypeSignature(f, unit, true);
    DWA_CloseReader(reader);
}

}  // namespace

int ELF_LoadDwarf(ELF_FILE* f, bool (*beside)(ELF_FILE*)) {
    if (ELF_GetFileSlot(f) < 0) return beside && !beside(f) ? kDwarfBesideFailed : -1;
    f->srcLanguage = ELF_SRC_LANG_C;
    f->cfaOffsetFactor = 1;
    f->cfaCacheAddr = ~0ull;
    f->entryFunc = nullptr;
    f->entryKeys[0] = f->entryKeys[1] = 0;
    ELF_FreePcRanges(f);
    f->dwarfSymCount = f->memberCount = f->localCount = 0;
    f->walkStats = ELF_WALK_STATS{};
    Setup(f->typeUnitOffsets, 10000);
    Setup(f->infoUnitOffsets, 10000);
    for (int i = 0; i < 7; i++) Setup(f->kindLists[i], kKinds[i].chunkBytes);
    Setup(f->srcLines, 1000000, sizeof(ELF_LINE_INFO));
    Setup(f->macros, 1000000, sizeof(ELF_MACRO));
    Setup(f->unreadChildren, 1024);

    auto sectionSize = [&](int32_t index) -> uint64_t {
        if (index < 0) return 0;
        const Elf64_Shdr& s = f->sections[index];
        if (s.sh_flags & SHF_COMPRESSED) return 0;
        if (const ELF_INFLATED* inflated = ELF_InflatedSection(f, uint32_t(index))) return inflated->size;
        return ELF_ClipSize(s.sh_addr, s.sh_size);
    };
    f->debugInfoSize = sectionSize(f->debugInfoIndex);
    f->debugTypesSize = sectionSize(f->debugTypesIndex);
    f->dieSpaceSize = f->debugInfoSize + f->debugTypesSize;

    // The line tables are decoded beside the walk; the line tables' thread joins
    // the reading ahead once its tables are done: the pool is stopped before that
    // thread is joined, on every way out. Both start before the walk's context
    // reads every unit header (each reads through a context of its own, and the
    // unit headers again): their first units are ready when the walk starts.
    // Where that pass changes what libdwarf reads of ".debug_info", they are
    // stopped before the change and started again after it.
    std::unique_ptr<AnswerPrefetch> answers;
    std::unique_ptr<LineTableReader> lines;
    struct Readers {
        ELF_FILE* f;
        std::unique_ptr<AnswerPrefetch>& answers;
        std::unique_ptr<LineTableReader>& lines;
        void Start() {
            if (!f->debugInfoSize) return;
            if (const int threads = AnswerPrefetch::ThreadCount())
                answers = std::make_unique<AnswerPrefetch>(f, ELF_AddrCorrections.count ? MapAddress : nullptr, threads);
            AnswerPrefetch* pool = answers.get();
            lines = std::make_unique<LineTableReader>(f, ELF_AddrCorrections.count ? MapAddress : nullptr,
                                                      pool ? std::function<void()>([pool] { pool->Help(); })
                                                           : std::function<void()>());
        }
        void Stop() {
            if (answers) answers->Stop();
            lines.reset();
            answers.reset();
        }
        static void StopBeforeRepair(void* readers) { static_cast<Readers*>(readers)->Stop(); }
        ~Readers() { Stop(); }
    } readers{f, answers, lines};
    // The readers' buffers come from this thread's heap, which the rest of the
    // open reuses once they are freed.
    DWA_PrepareInfo(f);
    readers.Start();
    const bool started = lines != nullptr;
    bool noDebugSections = false;
    DWA_DEBUG dbg = nullptr;
    const auto firstSteps = [&] {
        dbg = DWA_Open(f, ELF_AddrCorrections.count ? MapAddress : nullptr, &noDebugSections, &Readers::StopBeforeRepair,
                       &readers);
    };
    // The context and its pass over the unit headers run on a short thread while
    // `beside` (the ELF symbols) runs here, allocating as it did before on this
    // thread; its messages come before those of the pass (held until then), and
    // where it fails the load ends without these.
    if (!beside) {
        firstSteps();
    } else {
        std::vector<ELF_HELD_MESSAGE> held;
        std::thread steps;
        try {
            steps = std::thread([&] {
                ELF_HoldMessages(&held);
                firstSteps();
                ELF_HoldMessages(nullptr);
            });
        } catch (const std::system_error&) {
        }
        if (!steps.joinable()) firstSteps();
        const bool besideRead = beside(f);
        if (steps.joinable()) steps.join();
        if (!besideRead) return kDwarfBesideFailed;
        ELF_SendHeldMessages(held);
    }
    if (!dbg && noDebugSections) {
        // A stripped program: its symbol table, sections and segments are all
        // there is; its DWARF tables stay empty and so has it no call frames.
        readers.Stop();
        f->debugInfoSize = f->debugTypesSize = f->dieSpaceSize = 0;
        ELF_ReportWarning(kWarnFrames);
        LogStatistics(f, 0, 0, 0, 0, 0);
        return -1;
    }
    if (!dbg) {
        // Without a context the load never began: no DWARF bytes to index.
        readers.Stop();
        f->debugInfoSize = f->debugTypesSize = f->dieSpaceSize = 0;
        return -1;
    }
    if (started && !lines) readers.Start();

    if (!(f->dieTable = ELF_CreateDieTable(f->dieSpaceSize))) {
        ELF_ReportError(kDwarfErrMemory);
        return -1;
    }
    // About one distinct name to 160 bytes of DWARF in a large C program: a
    // bucket to 64 bytes leaves it less than half full (a denser one grows).
    f->nameIndex = HMAP_CreateExact(std::max<uint64_t>(1021, f->dieSpaceSize / 64), 1, false);

    int64_t typeUs = 0, infoUs = 0, lineUs = 0, macroUs = 0, frameUs = 0;
    g_LoadPermille.store(0, std::memory_order_relaxed);
    struct Done {
        ~Done() { g_LoadPermille.store(1000, std::memory_order_relaxed); }
    } done;
    // Type units, then compilation units, each in section order.
    std::vector<ELF_LINE_INFO> rowBuffer;
    for (int pass = 0; pass < 2; pass++) {
        const bool info = pass == 1;
        // Every signature is known before the first unit that names one is walked.
        if (info) RecordInfoTypeSignatures(f, dbg);
        DWA_UNIT unit{};
        uint64_t guard = 0, ordinal = 0, unitStart = 0;
        while (DWA_NextUnit(dbg, info, &unit) == DWA_OK && guard++ < f->dieSpaceSize + 1) {
            const uint64_t unitOrdinal = ordinal++;
            // A unit without a first entry is named by where its header starts.
            if (unit.dieOffset == ~0ull) unit.offset = unitStart;
            unitStart = unit.nextOffset;
            const std::string where = Hex(unit.dieOffset == ~0ull ? unit.offset : unit.dieOffset);
            DWA_DIE die = unit.dieOffset == ~0ull ? nullptr : ELF_LoadDie(f, unit.dieOffset, info, false);
            if (!die) {
                ELF_ReportWarningWith(info ? kWarnCompUnit : kWarnTypeUnit, where.c_str());
                continue;
            }
            if (info && unit.version > f->dwarfVersion) f->dwarfVersion = unit.version;
            const uint64_t key = ELF_GetDieKey(die);
            if (!ELF_RegisterDie(f, die)) {
                DWA_FreeDie(die);
                die = ELF_FindDie(f, key);
                if (!die) continue;
            }
            SARRAY_Append(info ? &f->infoUnitOffsets : &f->typeUnitOffsets, unit.dieOffset);
            if (!info) RecordTypeSignature(f, unit, false);
            // A type unit of ".debug_info" (DWARF 5) holds types only: no compilation
            // unit, no line table of its own to decode.
            const bool typeUnit = !info || unit.unitType == DW_UT_type;
            if (!typeUnit) SARRAY_Append(&List(f, ELF_KIND_COMP_UNITS), key);
            if (f->dieSpaceSize) {
                const uint64_t done = (info ? f->debugTypesSize : 0) + unit.offset;
                g_LoadPermille.store(uint32_t(std::min<uint64_t>(999, done * 1000 / f->dieSpaceSize)),
                                     std::memory_order_relaxed);
            }
            const int64_t t0 = ClockUs();
            std::unique_ptr<ELF_UNIT_ANSWERS> readAhead =
                answers ? answers->Take(unitOrdinal, unit.offset, unit.nextOffset) : nullptr;
            if (readAhead) f->walkStats.unitsReadAhead++;
            if (ELF_RegisterUnitSymbols(f, die, readAhead.get()) != 0)
                ELF_ReportWarningWith(info ? kWarnCompUnit : kWarnTypeUnit, where.c_str());
            if (answers) answers->HandBack(std::move(readAhead));
            (typeUnit ? typeUs : infoUs) += ClockUs() - t0;
            if (typeUnit) continue;

            const int64_t t1 = ClockUs();
            if (DWA_HasAttr(die, DW_AT_stmt_list)) {
                LineSink sink{f, unit.dieOffset, {}, {}};
                if (std::unique_ptr<LineTableReader::Unit> read = lines ? lines->Take(unit.dieOffset) : nullptr) {
                    ELF_SendHeldMessages(read->messages);
                    AppendLines(f, unit.dieOffset, *read, rowBuffer);
                    if (read->result == DWA_ERROR) ELF_ReportWarning(kWarnLines);
                    if (read->files.decoded) KeepUnitSourceFiles(f, key, read->files);
                    lines->HandBack(std::move(read));
                } else {
                    DWA_LINE_FILES names;
                    if (DWA_ForEachLineRow(die, AppendLine, &sink, &names) == DWA_ERROR) ELF_ReportWarning(kWarnLines);
                    if (names.decoded) KeepUnitSourceFiles(f, key, names);
                }
            }
            lineUs += ClockUs() - t1;
        }
    }

    readers.Stop();
    // What the readers beside the walk allocated lies free in their threads'
    // own heaps, which the rest of the open does not reuse: it goes back.
    malloc_trim(0);
    ELF_KeepDieLinks(f);

    // Entry function: DW_AT_main_subprogram first, else the first "main". The
    // walk noted the first of each; only where one of them was not kept are
    // the functions asked again.
    const SARRAY& funcs = List(f, ELF_KIND_FUNCS);
    bool entryKept = true;
    for (int pass = 0; pass < 2 && !f->entryFunc && entryKept; pass++)
        if (f->entryKeys[pass] && !(f->entryFunc = ELF_FindDie(f, f->entryKeys[pass]))) entryKept = false;
    for (int pass = 0; pass < 2 && !f->entryFunc && !entryKept; pass++) {
        for (int64_t i = 0; i < funcs.count && !f->entryFunc; i++) {
            DWA_DIE die = ELF_FindDie(f, SARRAY_GetU64(&funcs, i));
            if (!die) continue;
            const char* name = pass == 1 ? DWA_AttrString(die, DW_AT_name) : nullptr;
            if (pass == 0 ? DWA_HasAttr(die, DW_AT_main_subprogram) : (name && std::strcmp(name, "main") == 0))
                f->entryFunc = die;
        }
    }

    // Macros: one set per unit that has any.
    const int64_t t2 = ClockUs();
    MacroSink macros{f, 0, 0};
    bool macroFailed = false;
    std::unordered_set<uint64_t> seenMacroUnits;
    const SARRAY& units = List(f, ELF_KIND_COMP_UNITS);
    for (int64_t i = 0; i < units.count; i++) {
        DWA_DIE unit = ELF_FindDie(f, SARRAY_GetU64(&units, i));
        if (!unit) continue;
        macros.unitIndex = static_cast<uint32_t>(i);
        const DWA_RESULT r = DWA_ForEachMacroDefinition(unit, &seenMacroUnits, AppendMacro, &macros);
        if (r == DWA_ERROR) {
            macroFailed = true;
            break;
        }
        if (r == DWA_OK) macros.setIndex++;
    }
    if (macroFailed) ELF_ReportWarning(kWarnMacros);
    macroUs = ClockUs() - t2;

    // Call frames.
    const int64_t t3 = ClockUs();
    if (ELF_FindSectionByName(f, ".note.iar") >= 0) f->cfaOffsetFactor = 4;
    bool framesFailed = false;
    if (DWA_FrameLists(dbg, &f->fdeList, &f->fdeCount, &f->cieList, &f->cieCount, &f->cfiReturnReg) != DWA_OK) {
        ELF_ReportWarning(kWarnFrames);
        framesFailed = true;
        f->fdeList = f->cieList = nullptr;
        f->fdeCount = f->cieCount = 0;
    }
    frameUs = ClockUs() - t3;

    LogStatistics(f, typeUs, infoUs, lineUs, macroUs, frameUs);
    return framesFailed ? -1 : 0;
}

uint32_t ELF_GetDwarfLoadPermille() { return g_LoadPermille.load(std::memory_order_relaxed); }

void ELF_FreeDwarf(ELF_FILE* f) {
    if (!f) return;
    if (f->dwarf) DWA_Use(Dbg(f));
    ELF_FreeDieTables(f);
    SARRAY_Free(&f->typeUnitOffsets);
    SARRAY_Free(&f->infoUnitOffsets);
    for (SARRAY& list : f->kindLists) SARRAY_Free(&list);
    SARRAY_Free(&f->srcLines);
    SARRAY_Free(&f->macros);
    SARRAY_Free(&f->unreadChildren);
    ELF_FreePcRanges(f);
    HMAP_Free(f->nameIndex);
    f->nameIndex = nullptr;
    f->entryFunc = nullptr;
    f->entryKeys[0] = f->entryKeys[1] = 0;
    delete static_cast<std::unordered_map<uint64_t, uint64_t>*>(f->typeSignatures);
    f->typeSignatures = nullptr;
    delete static_cast<UnitFilesCache*>(f->unitSourceFiles);
    f->unitSourceFiles = nullptr;
    DWA_FreeFrameLists(Dbg(f), f->fdeList, f->fdeCount, f->cieList, f->cieCount);
    f->fdeList = f->cieList = nullptr;
    f->fdeCount = f->cieCount = 0;
    DWA_Close(f);
}

uint64_t ELF_FindTypeUnitBySignature(const ELF_FILE* f, uint64_t signature) {
    const auto* signatures = static_cast<const std::unordered_map<uint64_t, uint64_t>*>(f->typeSignatures);
    if (!signatures) return ~0ull;
    auto it = signatures->find(signature);
    return it == signatures->end() ? ~0ull : it->second;
}

const ELF_UNIT_FILES* ELF_GetUnitSourceFiles(ELF_FILE* f, DWA_DIE unitDie) {
    if (!f || !unitDie || !f->dwarf) return nullptr;
    auto* cache = static_cast<UnitFilesCache*>(f->unitSourceFiles);
    if (!cache) f->unitSourceFiles = cache = new UnitFilesCache();
    auto [it, added] = cache->try_emplace(ELF_GetDieKey(unitDie));
    if (added) {
        auto files = std::make_unique<ELF_UNIT_FILES>();
        files->lineVersion = 0;
        if (DWA_HasAttr(unitDie, DW_AT_stmt_list) && DWA_SourceFiles(unitDie, &files->names, &files->lineVersion, &files->dirs))
            it->second = std::move(files);
    }
    return it->second.get();
}

void ELF_GetUnitDirs(ELF_FILE* f, uint32_t n, std::string* lineDir, std::string* compDir) {
    lineDir->clear();
    compDir->clear();
    ELF_FILE* owner = nullptr;
    DWA_DIE unit = ELF_IsFileValid(f) ? ELF_GetDieByHandle(ELF_GetCompUnit(f, n), &owner) : nullptr;
    if (!unit || owner != f) return;
    // Only a DWARF 5 line table's first directory is the compilation folder: a
    // DWARF 5 unit may carry an older table (gcc 12's C units do), whose first
    // directory is an include folder.
    if (DWA_UnitVersion(unit) >= 5)
        if (const ELF_UNIT_FILES* files = ELF_GetUnitSourceFiles(f, unit);
            files && files->lineVersion >= 5 && !files->dirs.empty())
            *lineDir = files->dirs.front();
    if (const char* dir = DWA_AttrString(unit, DW_AT_comp_dir)) *compDir = dir;
}

int ELF_KindListIndex(uint32_t kind) { return KindIndex(kind); }

uint32_t ELF_GetKindListCount(const ELF_FILE* f, uint32_t kind) {
    const int i = KindIndex(kind);
    if (i < 0 || !Valid(f)) return 0;
    return static_cast<uint32_t>(f->kindLists[i].count);
}

ELF_SYM_HANDLE ELF_GetKindListHandle(const ELF_FILE* f, uint32_t kind, uint32_t n) {
    const int i = KindIndex(kind);
    if (i < 0 || !Valid(f) || n >= f->kindLists[i].count) return 0;
    // The lists hold the keys of the DIEs themselves: a registered one's handle
    // is made from its key without reading the DIE.
    const uint64_t key = SARRAY_GetU64(&f->kindLists[i], n);
    return ELF_FindDie(f, key) ? ELF_HANDLE_TAG_BITS | (static_cast<uint64_t>(ELF_GetFileSlot(f)) << ELF_HANDLE_SLOT_SHIFT) | key
                               : 0;
}

std::vector<ELF_SYM_HANDLE> ELF_GetKindListHandles(const ELF_FILE* f, uint32_t kind) {
    const uint32_t n = ELF_GetKindListCount(f, kind);
    std::vector<ELF_SYM_HANDLE> handles(n);
    if (n == 0) return handles;
    const SARRAY& list = f->kindLists[KindIndex(kind)];
    const uint64_t slot = static_cast<uint64_t>(ELF_GetFileSlot(f)) << ELF_HANDLE_SLOT_SHIFT;
    for (uint32_t i = 0; i < n; i++) {
        ELF_PrefetchDiesAhead(n, i, [&](size_t k) { return ELF_HANDLE_TAG_BITS | slot | SARRAY_GetU64(&list, int64_t(k)); });
        handles[i] = ELF_GetKindListHandle(f, kind, i);
    }
    return handles;
}

uint32_t ELF_GetNumCompUnits(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_COMP_UNITS); }
ELF_SYM_HANDLE ELF_GetCompUnit(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_COMP_UNITS, n); }
uint32_t ELF_GetNumGlobalVars(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_GLOBAL_VARS); }
ELF_SYM_HANDLE ELF_GetGlobalVar(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_GLOBAL_VARS, n); }
uint32_t ELF_GetNumTypes(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_TYPES); }
ELF_SYM_HANDLE ELF_GetType(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_TYPES, n); }
uint32_t ELF_GetNumNamespaces(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_NAMESPACES); }
ELF_SYM_HANDLE ELF_GetNamespace(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_NAMESPACES, n); }
uint32_t ELF_GetNumFuncs(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_FUNCS); }
ELF_SYM_HANDLE ELF_GetFunc(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_FUNCS, n); }
uint32_t ELF_GetNumInlineFuncs(const ELF_FILE* f) { return ELF_GetKindListCount(f, ELF_KIND_INLINE_FUNCS); }
ELF_SYM_HANDLE ELF_GetInlineFunc(const ELF_FILE* f, uint32_t n) { return ELF_GetKindListHandle(f, ELF_KIND_INLINE_FUNCS, n); }

uint32_t ELF_GetNumSrcLinesOf(const ELF_FILE* f) { return Valid(f) ? static_cast<uint32_t>(f->srcLines.count) : 0; }

int ELF_GetLineEntry(const ELF_FILE* f, uint32_t n, ELF_LINE_INFO* info) {
    if (ELF_GetFileSlot(f) < 0 || !info || n >= f->srcLines.count) return -1;
    return SARRAY_GetRange(&f->srcLines, n, 1, info) == 1 ? 0 : -1;
}

uint32_t ELF_GetLineEntries(const ELF_FILE* f, uint32_t first, uint32_t n, ELF_LINE_INFO* info) {
    if (ELF_GetFileSlot(f) < 0 || !info || first >= f->srcLines.count) return 0;
    const int64_t count = std::min<int64_t>(n, f->srcLines.count - first);
    return static_cast<uint32_t>(SARRAY_GetRange(&f->srcLines, first, count, info));
}

void ELF_ReleaseLineRows(ELF_FILE* f) {
    if (Valid(f)) SARRAY_Free(&f->srcLines);
}

uint32_t ELF_GetNumMacros(const ELF_FILE* f) { return Valid(f) ? static_cast<uint32_t>(f->macros.count) : 0; }

const ELF_MACRO* ELF_GetMacro(const ELF_FILE* f, uint32_t n) {
    if (!Valid(f) || n >= f->macros.count) return nullptr;
    const uint64_t perChunk = f->macros.chunkBytes / f->macros.elemSize;
    return reinterpret_cast<const ELF_MACRO*>(f->macros.chunks[n / perChunk] + (n % perChunk) * f->macros.elemSize);
}

const char* ELF_GetProducer(ELF_FILE* f, int32_t n) {
    if (!Valid(f)) return "";
    const SARRAY& units = f->kindLists[KindIndex(ELF_KIND_COMP_UNITS)];
    const int64_t first = n < 0 ? 0 : n;
    const int64_t last = n < 0 ? units.count - 1 : n;
    DWA_Use(Dbg(f));
    for (int64_t i = first; i <= last && i < units.count; i++) {
        DWA_DIE unit = ELF_FindDie(f, SARRAY_GetU64(&units, i));
        if (!unit || !DWA_HasAttr(unit, DW_AT_producer)) return "";
        if (const char* text = DWA_AttrString(unit, DW_AT_producer)) return text;
    }
    return "";
}

ELF_SYM_HANDLE ELF_GetEntryFuncHandleOf(const ELF_FILE* f) {
    if (!Valid(f) || !f->entryFunc) return 0;
    return ELF_MakeDieHandle(f, static_cast<DWA_DIE>(f->entryFunc));
}

bool ELF_GetFdeRange(const ELF_FILE* f, uint32_t n, uint64_t* start, uint64_t* length) {
    if (!Valid(f) || n >= f->fdeCount) return false;
    DWA_Use(Dbg(f));
    return DWA_FdeRange(f->fdeList, n, start, length);
}
