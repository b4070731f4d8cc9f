// The device controller's questions about the open program and its
// instructions, answered from the program-file interface and the
// core-support layer.
#include "core_device_queries.h"

#include <cstring>

#include "core_layer.h"
#include "core_plugin.h"
#include "device_program.h"
#include "elf_cfi.h"
#include "elf_file.h"
#include "elf_unit_tables.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_lookup.h"
#include "elfw_func_tree.h"
#include "elfw_line_map.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_sym_src_locs.h"
#include "elfw_symbol_lists.h"

namespace {

DEVICE_SRCLOC ToDevice(const CSrcLoc& loc) { return DEVICE_SRCLOC{int32_t(loc.file), loc.line}; }

DEVICE_FUNC FuncOfHandle(ELF_SYM_HANDLE handle) {
    DEVICE_FUNC f;
    f.handle = handle;
    if (!f.handle) return f;
    const AddrRange range = ELFW_GetSymAddrRange(f.handle);
    f.start = range.start;
    f.size = range.size;
    f.symKind = ELFW_GetSymKind(f.handle);
    f.described = ELFW_IsDieHandle(f.handle);
    f.inlined = f.symKind == ELF_KIND_INLINE_FUNCS;
    return f;
}

DEVICE_FUNC FuncByAddr(uint64_t addr) { return FuncOfHandle(ELFW_GetFuncByAddr(addr, false)); }

DEVICE_INLINE_CALL InlineCall(uint64_t addr, uint64_t handle) {
    DEVICE_INLINE_CALL call;
    const QList<ELF_SYM_HANDLE> around = ELFW_GetFuncsAtAddr(addr);  // outer ones first
    const qsizetype at = around.indexOf(handle);
    if (at <= 0 || ELFW_GetSymKind(handle) != ELF_KIND_INLINE_FUNCS) return call;
    call.caller = FuncOfHandle(around[at - 1]);
    call.callLoc = ToDevice(ELFW_GetDeclOrCallSrcLoc(handle, 1));
    return call;
}

std::vector<DEVICE_SRCLOC> LineEntries(uint64_t addr) {
    std::vector<DEVICE_SRCLOC> out;
    for (const CSrcLoc& loc : ELFW_GetLineEntriesByAddr(addr)) out.push_back(ToDevice(loc));
    return out;
}

int AnalyzeInst(uint64_t addr, uint32_t* size, uint32_t* flags, uint64_t* dest) {
    if (CORE_IsInCodeRegion(addr)) return -1;  // data between the code
    CORE_INST_INFO info{};
    if (CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &info) != 0 || info.size == 0) return -1;
    if (size) *size = info.size;
    if (flags) *flags = info.flags;
    if (dest) {
        // A table branch's value is its table, no destination.
        CORE_INST_FLOW flow{};
        std::memcpy(&flow, info.plugin, sizeof flow);
        const bool known = (info.flags & CORE_CLASS_HAS_DEST) && !(flow.bits & CORE_FLOW_TABLE);
        *dest = known ? info.value64 : ~uint64_t{0};
    }
    return 0;
}

std::vector<DEVICE_RANGE> FuncRanges(uint64_t handle) {
    std::vector<DEVICE_RANGE> out;
    for (const AddrRange& r : ELFW_GetSymExactAddrPieces(handle))
        if (r.size) out.push_back(DEVICE_RANGE{r.start, r.start + r.size});
    return out;
}

DEVICE_ROW_AT RowAt(uint64_t addr) {
    DEVICE_ROW_AT row;
    row.statementStart = ELFW_IsLineAddr(addr);
    row.rowStart = ELFW_IsRowStartAddr(addr);
    row.loc = ToDevice(ELFW_GetSrcLocByAddrOfEveryRow(addr, &row.rowAddr));
    return row;
}

DEVICE_CFA_RULE CfaRule(uint64_t addr) {
    DEVICE_CFA_RULE rule;
    QMutexLocker lock(&ELFW_Mutex);  // the rule cache is the file's
    if (!ELFW_File) return rule;
    const ELF_SYM_LOC loc = ELF_GetCfaRule(ELFW_File, addr);
    if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_REG_OFFSET) return rule;
    const int index = CORE_RegIndexOfDwarfReg(uint32_t(loc.pieces[0].reg));
    rule.known = true;
    rule.regIndex = index >= 0 ? uint32_t(index) : uint32_t(loc.pieces[0].reg);
    rule.offset = loc.pieces[0].offset;
    return rule;
}

static_assert(uint32_t{DEVICE_INST_STEP_OVER} == uint32_t{CORE_CLASS_STEP_OVER}, "one mark, read by the controller");

// The instruction at addr from the instruction cache, else analysed: false for
// data between the code or where nothing decodes (with `anyAnalysis`, an
// encoding the analysis does not recognise still counts: its size is known).
bool InstAt(uint64_t addr, CORE_INST_INFO* info, bool anyAnalysis = false) {
    if (CORE_IsInCodeRegion(addr)) return false;
    if (CORE_LoadCachedInst(addr, info) > 0 && info->size != 0) return true;
    const int analysed = CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, info);
    return (analysed == 0 || (anyAnalysis && analysed > 0)) && info->size != 0;
}

int InstSetAt(uint64_t addr, uint32_t* size, DEVICE_INST_SET* set) {
    CORE_INST_INFO info{};
    if (!InstAt(addr, &info)) return -1;
    CORE_INST_FLOW flow{};
    std::memcpy(&flow, info.plugin, sizeof flow);
    if (size) *size = info.size;
    if (set) *set = flow.mode == 1 ? DEVICE_INST_SET_THUMB : flow.mode == 2 ? DEVICE_INST_SET_ARM : DEVICE_INST_SET_UNKNOWN;
    return 0;
}

const DEVICE_PROGRAM_QUERIES kQueries = [] {
    DEVICE_PROGRAM_QUERIES q;
    q.GetFuncByAddr = FuncByAddr;
    q.IsInFunc = [](uint64_t addr, uint64_t handle) { return ELFW_GetFuncsAtAddr(addr).contains(handle); };
    q.GetInlineCall = InlineCall;
    q.GetFuncRanges = FuncRanges;
    q.HasLineInfo = [](uint64_t addr) { return ELFW_HasLineInfo(addr); };
    q.GetSrcLocByAddr = [](uint64_t addr) { return ToDevice(ELFW_GetSrcLocByAddr(addr)); };
    q.GetNextLineAddr = [](uint64_t addr) { return ELFW_GetNextLineAddr(addr); };
    q.GetLineEntriesByAddr = LineEntries;
    q.GetRowAt = RowAt;
    q.GetCfaRule = CfaRule;
    q.GetCodeEndAddr = [] { return ELF_CodeEnd ? ELF_CodeEnd : ~uint64_t{0}; };
    q.AnalyzeInst = AnalyzeInst;
    q.InstSetAt = InstSetAt;
    q.InstClassAt = [](uint64_t addr, uint32_t* size, uint32_t* flags) {
        CORE_INST_INFO info{};
        if (!InstAt(addr, &info, true)) return -1;
        if (size) *size = info.size;
        if (flags) *flags = info.flags;
        return 0;
    };
    q.GetSymbolAddr = [](const char* name) {
        for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(QString::fromUtf8(name), 1, 0, 0, 1, 0)) {
            const AddrRange range = ELFW_GetSymAddrRange(h);
            if (range.size != 0) return range.start;
        }
        return ~uint64_t{0};
    };
    q.TargetMemoryWritten = [](uint64_t addr, uint64_t length) {
        CORE_NoteCodeWritten(addr, length);
        CORE_NotePluginMemoryWritten(addr, length);
    };
    q.IsInAnalysedCode = [](uint64_t addr) {
        CORE_INST_INFO info{};
        return CORE_LoadCachedInst(addr, &info) >= 0;
    };
    return q;
}();

}  // namespace

void CORE_InstallDeviceQueries() { DEVICE_SetProgramQueries(&kQueries); }
