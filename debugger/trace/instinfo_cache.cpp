// The instruction cache: the program's executable code, read from the target or
// taken from the program file, analysed by the core-support layer stretch by
// stretch between the data the mapping symbols mark.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "core_regs.h"
#include "elf_file.h"
#include "elf_program_tables.h"
#include "instinfo.h"
#include "instinfo_pending.h"

namespace {

using Range = std::pair<uint64_t, uint64_t>;  // start, end (exclusive)

INSTINFO_CACHE_HOOKS g_hooks;
std::vector<Range> g_read;      // ranges read from the target
std::vector<Range> g_analysed;  // ranges handed to the analysis
std::vector<std::pair<uint64_t, uint64_t>> g_added;  // Debug.ReadIntoInstCache's {start, size}
// The program the ranges are of, by its slot and the time it took it: a program
// opened after another may take the slot the other left (the same address).
const ELF_FILE* g_generation = nullptr;
uint64_t g_generationOpenTime = 0;

bool IsCachedProgram() {
    return ELF_TablesFile == g_generation && (!ELF_TablesFile || ELF_TablesFile->openTime == g_generationOpenTime);
}

void NoteCachedProgram() {
    g_generation = ELF_TablesFile;
    g_generationOpenTime = ELF_TablesFile ? ELF_TablesFile->openTime : 0;
}
// What INSTINFO_AnalyzeAhead analysed, still to be reported, and the code it read.
struct Ahead {
    std::vector<Range> done;
    uint64_t codeGeneration = 0;
    bool pending = false;
} g_ahead;

bool Connected() { return g_hooks.connected && g_hooks.connected(g_hooks.context); }
bool StartupComplete() { return g_hooks.startupComplete && g_hooks.startupComplete(g_hooks.context); }

uint64_t EndOf(uint64_t start, uint64_t size) { return start + size < start ? ~uint64_t{0} : start + size; }

bool InstinfoCacheCovered(const std::vector<Range>& list, uint64_t start, uint64_t end) {
    return std::any_of(list.begin(), list.end(), [&](const Range& r) { return r.first <= start && end <= r.second; });
}

// Sorted and joined where they are at most gap bytes apart.
std::vector<Range> Merge(std::vector<Range> v, uint64_t gap) {
    std::sort(v.begin(), v.end());
    std::vector<Range> out;
    for (const Range& r : v) {
        if (!out.empty() && r.first <= out.back().second + gap) out.back().second = std::max(out.back().second, r.second);
        else out.push_back(r);
    }
    return out;
}

// The program-file layer does not tell verified sections apart: every executable
// section counts as unverified.
std::vector<Range> ExecutableSections() {
    std::vector<Range> v;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        if (s.size == 0) continue;
        v.emplace_back(s.address, EndOf(s.address, s.size));
    }
    return v;
}

// The code stretches of [start, end): the parts no data mapping entry covers.
std::vector<Range> CodeStretches(uint64_t start, uint64_t end) {
    std::vector<Range> out;
    uint64_t a = start;
    while (a < end) {
        uint64_t s = 0, e = 0;
        uint8_t cls = 0;
        if (CORE_GetMappingEntry(CORE_FindFuncIndexByAddr(a), nullptr, nullptr, &s, &e, &cls) != 0 || e <= a) {
            // No entry: code up to the next entry.
            uint64_t next = end;
            for (uint32_t i = 0; i < CORE_MappingEntryCount(); ++i) {
                uint64_t es = 0;
                if (CORE_GetMappingEntry(i, nullptr, nullptr, &es, nullptr, nullptr) == 0 && es > a && es < next)
                    next = es;
            }
            out.emplace_back(a, next);
            a = next;
            continue;
        }
        e = std::min(e, end);
        if (cls == 0) {
            if (!out.empty() && out.back().second == a) out.back().second = e;
            else out.emplace_back(a, e);
        }
        a = e;
    }
    return out;
}

QString Hex(uint64_t v) {
    char text[32];
    const uint32_t digits = CORE_LayerInfo().addrSize ? 2 * CORE_LayerInfo().addrSize : 8;
    std::snprintf(text, sizeof text, "%0*" PRIX64, int(digits), v);
    return QString::fromLatin1(text);
}

void ReportAnalysed(const std::vector<Range>& done) {
    if (done.empty()) return;
    uint64_t lo = ~uint64_t{0}, hi = 0;
    for (const Range& r : done) lo = std::min(lo, r.first), hi = std::max(hi, r.second);
    LogInfo(QStringLiteral("Debug.ReadIntoInstCache: updated instruction information within %1 code ranges (%2-%3)")
                .arg(done.size())
                .arg(Hex(lo), Hex(hi)));
}

}  // namespace

void INSTINFO_SetCacheHooks(const INSTINFO_CACHE_HOOKS& hooks) { g_hooks = hooks; }

void INSTINFO_RemoveCacheHooks(const void* context) {
    if (g_hooks.context == context) g_hooks = {};
}

int INSTINFO_CollectCodeRanges() {
    if (Connected() && !StartupComplete()) return 0;
    const std::vector<Range> ranges = Merge(ExecutableSections(), 0);
    if (!Connected()) return 0;  // the layer reads the program file's bytes itself
    int handled = 0;
    for (const Range& r : ranges) {
        if (InstinfoCacheCovered(g_read, r.first, r.second)) continue;
        // Analysed by INSTINFO_AnalyzeTargetCode once every read is in.
        if (INSTINFO_RequestRead(r.first, r.second - r.first, 0) == 1) ++handled;
    }
    return handled;
}

int INSTINFO_RequestRead(uint64_t start, uint64_t length, uint32_t flags) {
    if (INSTINFO_FindPendingRead(start, length) >= 0) return 0;
    if (INSTINFO_AddPendingRead(start, length, flags) < 0) return -1;
    const uint32_t readFlags = g_hooks.deviceState && g_hooks.deviceState(g_hooks.context) == 1 ? 19 : 27;
    // A read the device refuses (a running target without background access)
    // leaves no record behind, so the refresh is not held up.
    if (!g_hooks.readBlock || g_hooks.readBlock(g_hooks.context, start, length, readFlags) != 0) {
        const int refused = INSTINFO_FindPendingRead(start, length);
        if (refused >= 0) INSTINFO_RemovePendingRead(refused);
        return -1;
    }
    return 1;
}

int INSTINFO_AddRange(uint64_t start, uint64_t size) {
    const std::pair<uint64_t, uint64_t> range(start, size);
    if (std::find(g_added.begin(), g_added.end(), range) != g_added.end()) return 0;
    g_added.push_back(range);
    INSTINFO_RequestRead(start, size, 1);
    return 1;
}

const std::vector<std::pair<uint64_t, uint64_t>>& INSTINFO_AddedRanges() { return g_added; }

void INSTINFO_OnCodeBlockRead(uint64_t addr, uint64_t length, const uint8_t* data) {
    const int pending = INSTINFO_FindPendingRead(addr, length);
    if (!data) {
        LogError(QStringLiteral("Debug.ReadIntoInstCache: failed to read target memory block %1-%2")
                     .arg(Hex(addr), Hex(EndOf(addr, length))));
        // The range stays unread; the refresh waits for the other reads.
        if (pending >= 0) INSTINFO_RemovePendingRead(pending);
        return;
    }
    g_read.emplace_back(addr, EndOf(addr, length));
    uint32_t flags = 0;
    if (pending >= 0) {
        INSTINFO_PENDING_READ rec{};
        SARRAY_GetRange(&INSTINFO_PendingReads, pending, 1, &rec);
        flags = rec.flags;
        INSTINFO_RemovePendingRead(pending);
    }
    if (g_hooks.storeBytes) g_hooks.storeBytes(g_hooks.context, addr, length, data);
    if (flags & 1) {
        for (const Range& r : CodeStretches(addr, EndOf(addr, length))) CORE_AnalyzeAdd(r.first, r.second);
        g_analysed.emplace_back(addr, EndOf(addr, length));
    }
    if (INSTINFO_PendingReads.count == 0) INSTINFO_RefreshCache(false);
}

int INSTINFO_FillCache(bool) {
    if (!Connected() || !StartupComplete()) return 0;
    const std::vector<Range> ranges = Merge(ExecutableSections(), 8);
    for (const Range& r : ranges)
        if (Connected() && g_hooks.readIntoTraceCache)
            g_hooks.readIntoTraceCache(g_hooks.context, r.first, r.second - r.first);
    return int(ranges.size());
}

namespace {

// The code stretches of the sections not analysed yet whose bytes are at hand;
// `deferred`: left to go on piece by piece (CORE_ContinueCodeAnalysis).
void AnalyzeSections(std::vector<Range>* done, bool deferred = false) {
    // Without a core support layer nothing can be analysed: no range counts as done.
    if (!CORE_IsInitialised()) return;
    std::vector<Range> stretches;
    for (const Range& s : ExecutableSections()) {
        if (InstinfoCacheCovered(g_analysed, s.first, s.second)) continue;
        if (Connected() && !InstinfoCacheCovered(g_read, s.first, s.second)) continue;  // no bytes for it yet
        for (const Range& r : CodeStretches(s.first, s.second)) stretches.push_back(r);
        g_analysed.push_back(s);
    }
    // Without a target the bytes are the program file's: decoded on several threads.
    CORE_AnalyzeStretches(stretches, !Connected(), deferred);
    done->insert(done->end(), stretches.begin(), stretches.end());
    g_analysed = Merge(g_analysed, 0);
}

}  // namespace

int INSTINFO_AnalyzeTargetCode() {
    std::vector<Range> done = std::exchange(g_ahead, {}).done;
    AnalyzeSections(&done);
    ReportAnalysed(done);
    return int(done.size());
}

void INSTINFO_KeepAheadAcross(uint64_t before) {
    if (g_ahead.pending && g_ahead.codeGeneration == before) g_ahead.codeGeneration = CORE_CodeGeneration();
}

int INSTINFO_AnalyzeAhead() {
    if (!ELF_TablesFile || !CORE_IsInitialised() || Connected()) return 0;  // a target's bytes come with its reads
    if (!IsCachedProgram()) {
        INSTINFO_FreeCache();
        NoteCachedProgram();
    }
    const size_t before = g_ahead.done.size();
    AnalyzeSections(&g_ahead.done, true);
    g_ahead.pending = true;
    g_ahead.codeGeneration = CORE_CodeGeneration();
    return int(g_ahead.done.size() - before);
}

int INSTINFO_AnalyzeFileCode() {
    // Without sections the program image's regions are the code.
    std::vector<Range> done;
    if (!CORE_IsInitialised()) return 0;  // no core support layer: nothing to analyse with
    const uint32_t step = CORE_LayerInfo().instAlign ? CORE_LayerInfo().instAlign : 1;
    for (const Range& s : ExecutableSections()) {
        const uint64_t a = s.first - s.first % step;
        if (InstinfoCacheCovered(g_analysed, a, s.second)) continue;
        CORE_AnalyzeAdd(a, s.second);
        done.emplace_back(a, s.second);
        g_analysed.emplace_back(a, s.second);
    }
    ReportAnalysed(done);
    return int(done.size());
}

void INSTINFO_FreeCache() {
    INSTINFO_ReleasePendingReads();
    g_read.clear();
    g_analysed.clear();
    g_added.clear();
    g_ahead = {};
    g_generation = nullptr;
    g_generationOpenTime = 0;
    if (CORE_IsInitialised()) CORE_FreeInstCache();
}

namespace {
uint64_t g_updates = 0;
}  // namespace

uint64_t INSTINFO_UpdateCount() { return g_updates; }
void INSTINFO_NoteUpdate() { ++g_updates; }

bool INSTINFO_CacheExists() { return !g_read.empty() || !g_analysed.empty(); }

void INSTINFO_RefreshCache(bool fillFirst) {
    // The analysis made ahead stands while the code it read is the code now.
    if (g_ahead.pending && (Connected() || CORE_CodeGeneration() != g_ahead.codeGeneration)) INSTINFO_FreeCache();
    if (!IsCachedProgram()) {
        INSTINFO_FreeCache();
        NoteCachedProgram();
    }
    int analysed;
    if (ELF_TablesFile) {
        if (fillFirst) INSTINFO_FillCache(false);
        if (INSTINFO_CollectCodeRanges() > 0) return;  // the last read completion refreshes again
        analysed = INSTINFO_AnalyzeTargetCode();
    } else {
        analysed = INSTINFO_AnalyzeFileCode();
    }
    if (analysed > 0 && g_hooks.updated) g_hooks.updated(g_hooks.context);
}
