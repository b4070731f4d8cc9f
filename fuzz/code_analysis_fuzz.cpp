// The analysis over a program file's code: an ELF image opened through the
// program-file interface with the Cortex-M core-support plug-in loaded (as a
// device selection loads it), then what the windows ask of its code once it is
// open: the instruction information of its code sections, the exception
// handlers' calls (the Timeline's analysis), the instruction counts of each
// function and each source file (Functions, Source Files), and the
// instructions of the lines at each function's start.
//
// Every walk over code must be bounded by what the file holds: an input that
// claims gigabytes of code and runs past the time limit is a fault.
#include <QList>
#include <QString>

#include <cstdint>

#include "core_plugin_setup.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "fuzz_support.h"
#include "instinfo.h"
#include "trace_analysis.h"

namespace {

// Bounds the queries per input: a file of many functions is still one input.
constexpr int kMaxFunctions = 200;
constexpr int kMaxFiles = 50;

volatile uint64_t g_Sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    kelvo::fuzz::LoadCortexM4Plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("program.elf", data, size);
    if (ELFW_Open(path) == 0) {
        uint64_t sink = 0;
        // The program open's analysis of the code sections (no target: the file's bytes).
        INSTINFO_ClearCaches();
        INSTINFO_RefreshCache(true);
        TRC_AnalysisInit(ELF_TablesFile, nullptr);
        for (uint32_t r = 0; r < TRC_GetCodeRangeCount(); ++r) sink += TRC_GetHandlerCalls(r, nullptr);
        int n = 0;
        for (ELF_SYM_HANDLE h : ELFW_FuncList) {
            if (++n > kMaxFunctions) break;
            const AddrRange range = ELFW_GetSymAddrRange(h);
            sink += ELFW_GetFuncInstCount(h) + INSTINFO_CountInsts(range.start, range.start + range.size);
            sink += ELFW_GetLineInstAddrs(range.start).size() + INSTINFO_DecodeFuncInsts(h);
            sink += INSTINFO_GetInstSize(range.start) + INSTINFO_IsInstStart(range.start);
        }
        n = 0;
        for (uint32_t file : ELFW_GetFileIds()) {
            if (++n > kMaxFiles) break;
            sink += ELFW_GetFileInstCount(file);
        }
        g_Sink = sink;
        TRC_AnalysisFree();
    }
    INSTINFO_ClearCaches();
    ELFW_Close();
    return 0;
}
