#include "core_call_graph.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core_layer.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elfw_state.h"
#include "program_image_lock.h"

namespace {

uint32_t InstAlign() {
    const uint32_t a = CORE_LayerInfo().instAlign;
    return a ? a : 1;
}

// The cached record of an instruction starting at addr; false for data inside
// code and for addresses where no instruction starts.
bool CachedInst(uint64_t addr, CORE_INST_INFO* info) {
    if (addr == CORE_NO_ADDR || CORE_IsInCodeRegion(addr)) return false;
    return CORE_LoadCachedInst(addr, info) > 0;
}

CORE_INST_FLOW FlowOf(const CORE_INST_INFO& info) {
    CORE_INST_FLOW flow{};
    std::memcpy(&flow, info.plugin, sizeof flow);
    return flow;
}

bool CachedFlow(uint64_t addr, CORE_INST_FLOW* flow) {
    CORE_INST_INFO info{};
    if (!CachedInst(addr, &info)) return false;
    *flow = FlowOf(info);
    return true;
}

}  // namespace

int32_t GetFuncStackUsage(uint32_t symbol) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE handle = ELF_GetElfSymHandle(ELFW_File, symbol);
    const uint64_t fileAddr = ELF_GetSymAddr(handle);
    if (fileAddr == CORE_NO_ADDR) return 0;
    // Instructions are cached only inside code sections: the walk ends with the
    // section, so a symbol that claims more than its section holds costs nothing.
    uint64_t fileEnd = fileAddr + ELF_ClipSize(fileAddr, ELF_GetSymSize(handle));
    bool inCode = false;
    {
        ProgramImageReadGuard reading;  // an open on another thread replaces the tables
        for (uint32_t i = 0; i < ELF_CodeSectionCount && !inCode; i++) {
            const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
            if (fileAddr >= s.address && fileAddr - s.address < s.size) {
                fileEnd = std::min(fileEnd, s.address + s.size);
                inCode = true;
            }
        }
    }
    if (!inCode) return 0;
    const uint64_t addr = ELF_AddrCorrections.count ? ELF_FileToTargetAddr(fileAddr, 1, 0) : fileAddr;
    const uint64_t end = addr + (fileEnd - fileAddr);
    const uint32_t step = InstAlign();
    int64_t depth = 0, deepest = 0;
    for (uint64_t a = addr - addr % step; a < end; a += step) {
        if (CORE_IsInCodeRegion(a)) continue;
        CORE_INST_INFO info{};
        if (CORE_LoadCachedInst(a, &info) <= 0) continue;
        if (info.value32 == 0) continue;
        // The change is negative when the stack grows.
        depth -= info.value32;
        deepest = std::max(deepest, depth);
    }
    return int32_t(std::min<int64_t>(deepest, INT32_MAX));
}

int32_t GetFuncStackUsageCb(uint32_t symbol) { return GetFuncStackUsage(symbol); }

int CORE_CallBranchTarget(uint64_t addr, uint64_t* target) {
    CORE_INST_FLOW flow{};
    if (!CachedFlow(addr, &flow) || !(flow.bits & CORE_FLOW_BRANCH) || !(flow.bits & CORE_FLOW_HAS_DEST)) return -1;
    // A table branch's `dest` is its table, not where it goes.
    if (flow.bits & CORE_FLOW_TABLE) return -1;
    if (target) *target = flow.dest;
    return 0;
}

bool CORE_IsCallInst(uint64_t addr) {
    CORE_INST_FLOW flow{};
    return CachedFlow(addr, &flow) && (flow.bits & CORE_FLOW_CALL);
}

bool CORE_IsIndirectCall(uint64_t addr) {
    CORE_INST_FLOW flow{};
    return CachedFlow(addr, &flow) && (flow.bits & CORE_FLOW_CALL) && (flow.bits & CORE_FLOW_INDIRECT);
}

ELF_CALL_GRAPH_CALLBACKS CORE_CallGraphCallbacks(void (*message)(const char* text, int level)) {
    ELF_CALL_GRAPH_CALLBACKS c;
    c.branchTarget = &CORE_CallBranchTarget;
    c.isCall = &CORE_IsCallInst;
    c.isIndirect = &CORE_IsIndirectCall;
    c.stackUsage = &GetFuncStackUsageCb;
    c.message = message;
    return c;
}

int CORE_SetupCallGraph(void (*message)(const char* text, int level)) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File || !CORE_IsInitialised()) {
        ELF_FreeCallGraph();
        return -1;
    }
    if (CORE_AnalysedTotal() == 0) {
        // Copied out: the analysis takes the image lock for itself.
        std::vector<ELF_SECTION_RANGE> code;
        {
            ProgramImageReadGuard reading;
            code.assign(ELF_CodeSections, ELF_CodeSections + (ELF_CodeSections ? ELF_CodeSectionCount : 0));
        }
        for (const ELF_SECTION_RANGE& s : code) CORE_AnalyzeAdd(s.address, s.address + s.size);
    }
    return ELF_SetupCallGraph(ELFW_File, CORE_CallGraphCallbacks(message), CORE_CALL_GRAPH_DEPTH_LIMIT);
}
