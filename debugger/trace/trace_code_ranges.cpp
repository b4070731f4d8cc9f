// The code ranges of the trace analysis: the program's functions sorted by
// address, the exception handlers the vector table names, the functions each
// handler calls, and how one instruction's flow is read.

#include <algorithm>
#include <cstdio>

#include "app_log.h"
#include "core_layer.h"
#include "elf_addr_lookup.h"
#include "elf_file.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "trace_analysis_state.h"

TRC_LOG_FN TRC_LogCallback = nullptr;

namespace trace_analysis {

State& S() {
    static State* state = new State;  // lives for the process; items are freed by TRC_AnalysisFree
    return *state;
}

uint32_t MinInstSize() {
    const uint32_t m = CORE_LayerInfo().minInstLen;
    return m ? m : 1;
}
uint32_t MaxInstSize() {
    const uint32_t m = CORE_LayerInfo().maxInstLen;
    return m ? m : 1;
}

bool IsHandler(uint32_t range) { return range < S().ranges.size() && S().ranges[range].handler; }

InstFlow AnalyseInst(uint64_t addr) {
    auto& flows = S().flows;
    if (const auto it = flows.find(addr); it != flows.end()) return it->second;
    InstFlow flow{0, kNoAddr};
    CORE_INST_INFO info{};
    if (addr != kNoAddr && CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &info) >= 0 && info.size != 0) {
        flow.flags = info.flags;
        if (info.value64 != 0 && info.value64 != kNoAddr) flow.target = info.value64;
        // A branch whose destination is loaded from memory (ldr pc, [pc, #n]):
        // the target is the value stored there.
        if ((flow.flags & CORE_CLASS_FLOW) && (flow.flags & CORE_CLASS_LOADS_DATA) && flow.target != kNoAddr) {
            uint64_t value = 0;
            flow.target = CORE_PluginReadValue(flow.target, CORE_GetRegionAccessSize(flow.target), &value) == 0
                              ? value
                              : kNoAddr;
        }
    }
    flows.emplace(addr, flow);
    return flow;
}

namespace {

// The end of a handler's walk: its symbol's size, cut where the code the file
// holds for it ends (a damaged symbol table claims gigabytes). The first cut of
// a program is told once.
uint64_t HandlerWalkEnd(const TRC_CODE_RANGE& r, const ELF_FILE* file) {
    static uint64_t reported = 0;  // the open time of the program told
    const uint64_t at = ELF_TargetToFileAddr(r.start, 0, 0);
    const uint64_t end = std::min(r.end, r.start + (ELF_CodeSectionEnd(at) - at));
    if (end < r.end && file && reported != file->openTime) {
        reported = file->openTime;
        const char* name = ELF_GetSymName(ELF_GetElfSymHandle(file, r.symbol));
        LogWarning(QStringLiteral("Program file: symbol %1 declares 0x%2 bytes, beyond the code its section holds: "
                                  "its calls are read up to 0x%3")
                       .arg(QString::fromUtf8(name && *name ? name : "?"))
                       .arg(r.end - r.start, 0, 16)
                       .arg(end, 0, 16));
    }
    return end;
}

void BuildHandlerCalls(const ELF_FILE* file) {
    State& s = S();
    s.handlerCalls.assign(s.ranges.size(), {});
    const uint32_t step = MinInstSize();
    for (uint32_t h = 0; h < s.ranges.size(); ++h) {
        if (!s.ranges[h].handler) continue;
        const uint64_t end = HandlerWalkEnd(s.ranges[h], file);
        for (uint64_t a = s.ranges[h].start - s.ranges[h].start % step; a < end; a += step) {
            const InstFlow f = AnalyseInst(a);
            if (!(f.flags & CORE_CLASS_CALL) || f.target == kNoAddr) continue;
            const uint32_t callee = TRC_FindCodeRange(f.target - f.target % step);
            if (callee != TRC_NO_RANGE) s.handlerCalls[h].push_back(callee);
        }
    }
}

}  // namespace

}  // namespace trace_analysis

using namespace trace_analysis;

int TRC_AnalysisInit(ELF_FILE* file, TRC_STOP_ADDR_PROVIDER provider) {
    TRC_AnalysisFree();
    State& s = S();
    if (provider) s.provider = provider;
    const uint32_t n = file ? ELF_GetNumSortedElfSyms(file) : 0;
    s.ranges.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t index = ELF_GetSortedElfSymIndex(file, i);
        if (index < 0) continue;
        const ELF_SYM_HANDLE handle = ELF_GetElfSymHandle(file, uint32_t(index));
        uint64_t start = ELF_GetSymAddr(handle);
        if (!handle || start == kNoAddr) continue;
        const uint64_t size = ELF_GetSymSize(handle);
        ELF_MapFileToTarget(start, &start);
        s.ranges.push_back({uint32_t(index), start, start + size, false});
    }
    std::stable_sort(s.ranges.begin(), s.ranges.end(),
                     [](const TRC_CODE_RANGE& a, const TRC_CODE_RANGE& b) { return a.start < b.start; });
    TRC_ReportVectorTable();
    BuildHandlerCalls(file);
    return 0;
}

uint32_t TRC_FindCodeRange(uint64_t addr) {
    State& s = S();
    if (s.lastRange < s.ranges.size() && addr >= s.ranges[s.lastRange].start && addr < s.ranges[s.lastRange].end)
        return s.lastRange;
    const auto it = std::upper_bound(s.ranges.begin(), s.ranges.end(), addr,
                                     [](uint64_t a, const TRC_CODE_RANGE& r) { return a < r.start; });
    if (it == s.ranges.begin()) return TRC_NO_RANGE;
    const auto& r = *(it - 1);
    if (addr >= r.end) return TRC_NO_RANGE;
    s.lastRange = uint32_t(it - 1 - s.ranges.begin());
    return s.lastRange;
}

uint32_t TRC_GetCodeRangeCount() { return uint32_t(S().ranges.size()); }

const TRC_CODE_RANGE* TRC_GetCodeRange(uint32_t index) {
    return index < S().ranges.size() ? &S().ranges[index] : nullptr;
}

uint32_t TRC_GetHandlerCalls(uint32_t range, const uint32_t** ranges) {
    const auto& calls = S().handlerCalls;
    const bool some = range < calls.size() && !calls[range].empty();
    if (ranges) *ranges = some ? calls[range].data() : nullptr;
    return some ? uint32_t(calls[range].size()) : 0;
}

void TRC_ReportVectorTable() {
    uint64_t base = 0, size = 0;
    CORE_FindVectorTable(&base, &size);
    char text[1000];
    std::snprintf(text, sizeof text, "Assuming vector table at base address 0x%llX with size %llud bytes.",
                  static_cast<unsigned long long>(base), static_cast<unsigned long long>(size));
    if (TRC_LogCallback) TRC_LogCallback(text, 0x19);
    for (TRC_CODE_RANGE& r : S().ranges) {
        uint8_t answer = 0;
        if (CORE_PluginIsVectorEntry(r.start, base, size, &answer) == 0) r.handler = answer == 1;
    }
}
