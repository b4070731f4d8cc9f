#include "core_call_graph.h"

#include <QMutexLocker>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core_layer.h"
#include "core_regs.h"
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

// The stack change of the instruction at a (0 for data and where none starts).
int64_t StackChangeAt(uint64_t a) {
    if (CORE_IsInCodeRegion(a)) return 0;
    CORE_INST_INFO info{};
    if (CORE_LoadCachedInst(a, &info) <= 0) return 0;
    return -int64_t(int32_t(info.value32));  // negative when the stack grows
}

// The depths of a code section's walk from its start, while the code stays the same, with
// a tree of their maxima: the deepest point of a range is a question to the tree, not a
// walk of the range (nested functions each reaching to the section's end would walk it
// once each).
struct StackDepths {
    uint64_t generation = ~0ull, start = 0, end = 0;
    uint32_t step = 0;
    std::vector<int64_t> after;  ///< the depth after each position, from the section's start
    std::vector<int64_t> tree;   ///< maxima of `after`: leaves at [n, 2n)
    int64_t Before(size_t k) const { return k ? after[k - 1] : 0; }
    int64_t Deepest(size_t from, size_t to) const {
        int64_t best = INT64_MIN;
        const size_t n = after.size();
        for (size_t l = from + n, r = to + n; l < r; l >>= 1, r >>= 1) {
            if (l & 1) best = std::max(best, tree[l++]);
            if (r & 1) best = std::max(best, tree[--r]);
        }
        return best;
    }
};

// A range longer than this asks the section's depths; a shorter one is walked.
constexpr uint64_t kSharedDepthBytes = 4096;

const StackDepths* DepthsOfSection(const ELF_SECTION_RANGE& s, uint32_t step) {
    static std::vector<StackDepths> sections;
    const uint32_t i = uint32_t(&s - ELF_CodeSections);
    if (sections.size() != ELF_CodeSectionCount) sections.assign(ELF_CodeSectionCount, {});
    StackDepths& d = sections[i];
    const uint64_t generation = CORE_CodeGeneration();
    if (d.generation == generation && d.start == s.address && d.end == s.address + s.size && d.step == step) return &d;
    if (s.address % step) return nullptr;
    d = StackDepths{generation, s.address, s.address + s.size, step, {}, {}};
    const size_t n = size_t((s.size + step - 1) / step);
    d.after.resize(n);
    int64_t depth = 0;
    for (size_t k = 0; k < n; ++k) d.after[k] = depth += StackChangeAt(s.address + k * step);
    d.tree.resize(2 * n);
    std::copy(d.after.begin(), d.after.end(), d.tree.begin() + ptrdiff_t(n));
    for (size_t k = n - 1; k > 0; --k) d.tree[k] = std::max(d.tree[2 * k], d.tree[2 * k + 1]);
    if (CORE_CodeGeneration() != generation) {  // changed on the way (a breakpoint written)
        d.generation = ~0ull;
        return nullptr;
    }
    return &d;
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
    const uint32_t step = InstAlign();
    const ELF_SECTION_RANGE* section = nullptr;
    {
        ProgramImageReadGuard reading;  // an open on another thread replaces the tables
        for (uint32_t i = 0; i < ELF_CodeSectionCount && !section; i++) {
            const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
            if (fileAddr >= s.address && fileAddr - s.address < s.size) {
                fileEnd = std::min(fileEnd, s.address + s.size);
                section = &s;
            }
        }
        if (!section) return 0;
        // The section's depths serve where file and target addresses are the same.
        if (fileEnd - fileAddr > kSharedDepthBytes && !ELF_AddrCorrections.count)
            if (const StackDepths* d = DepthsOfSection(*section, step)) {
                const size_t from = size_t((fileAddr - fileAddr % step - d->start) / step);
                const size_t to = size_t((fileEnd - d->start + step - 1) / step);
                const int64_t deepest = std::max<int64_t>(0, d->Deepest(from, to) - d->Before(from));
                return int32_t(std::min<int64_t>(deepest, INT32_MAX));
            }
    }
    const uint64_t addr = ELF_AddrCorrections.count ? ELF_FileToTargetAddr(fileAddr, 1, 0) : fileAddr;
    const uint64_t end = addr + (fileEnd - fileAddr);
    int64_t depth = 0, deepest = 0;
    for (uint64_t a = addr - addr % step; a < end; a += step) {
        depth += StackChangeAt(a);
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
