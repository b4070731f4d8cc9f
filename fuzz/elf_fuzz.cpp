// The program file: an ELF image opened through the program-file interface as the
// debugger opens its program (headers, symbols, DWARF, every table built on open),
// then the queries the windows make of what opened: names, types, locations,
// source lines, call-frame rules, symbol searches.
#include <QList>
#include <QString>

#include <cstdint>

#include "elf_cfi.h"
#include "elf_sym_attrs.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_scope_names.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_symbol_lists.h"
#include "fuzz_support.h"

namespace {

// Bounds the queries per input: a file of many symbols is still one input.
constexpr int kMaxSymbols = 400;

// Volatile, so the compiler must keep the stores and, with them, the query results summed into
// them.
volatile uint64_t g_Sink;

// Asks for each property in turn and folds the answers into one sum whose value has no meaning. It
// calls itself for a function's locals and for the members of a symbol's type, passing depth + 1
// each time.
void QuerySymbol(ELF_SYM_HANDLE h, int depth) {
    uint64_t sink = 0;
    sink += ELFW_GetSymName(h).size() + ELFW_GetSymFullName(h, 1).size() + ELFW_GetSymDisplayName(h).size();
    sink += ELFW_GetSymKind(h) + ELFW_GetSymSize(h) + ELFW_GetSymFileName(h).size();
    sink += ELFW_GetSymScopeName(h).size() + ELFW_GetBaseClassNames(h).size();
    // The text may be null. Otherwise its first byte is read, so the returned pointer is really
    // dereferenced; an empty text adds 0.
    if (const char* type = ELF_GetSymTypeText(h)) sink += static_cast<uint8_t>(type[0]);
    sink += ELF_GetSymBitOffset(h) + ELF_GetSymBitSize(h) + ELF_GetSymDeclLine(h);
    uint64_t constSize = 0;
    if (ELF_GetSymConstValue(h, &constSize)) sink += constSize;
    const AddrRange range = ELFW_GetSymAddrRange(h);
    const uint64_t addr = ELFW_GetSymAddr(h, 0);
    const ELF_SYM_LOC loc = ELFW_GetSymLocation(h, range.start);
    sink += addr + loc.count;
    sink += ELFW_GetSrcLoc(h).line + ELFW_GetDeclSrcLoc(h).line;
    if (ELFW_IsFunction(h)) {
        sink += ELFW_GetParamTypeList(h).size() + ELFW_BuildFuncDisplayName(h).size();
        sink += ELFW_GetSrcLocByAddr(range.start).line + ELFW_GetLineEntriesByAddr(range.start).size();
        // The backward search starts at the address just past the function's last byte, the
        // forward one at its first.
        sink += ELFW_GetNextLineAddr(range.start) + ELFW_GetPrevLineAddr(range.start + range.size);
        sink += ELFW_GetFuncByAddr(range.start, false) + ELFW_GetElfSymAtAddr(range.start);
        sink += ELF_GetCfaRule(ELFW_File, range.start).count + ELF_GetFrameSize(ELFW_File, range.start);
        const uint32_t locals = ELF_GetNumLocals(h);
        // The first 16 locals are queried whatever the depth; depth + 1 then leaves fewer levels
        // of members below them.
        for (uint32_t i = 0; i < locals && i < 16; i++) QuerySymbol(ELF_GetLocal(h, i), depth + 1);
    }
    // Ends the descent through types that contain or refer to themselves. From depth 0, members
    // are queried at 1 and their members at 2, where this test fails: at most 16, then 16 for each
    // of those.
    if (depth < 2) {
        const uint32_t members = ELF_GetNumMembers(ELF_GetTypeRef(h));
        for (uint32_t i = 0; i < members && i < 16; i++) QuerySymbol(ELF_GetMember(ELF_GetTypeRef(h), i), depth + 1);
    }
    g_Sink = sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("program.elf", data, size);
    if (ELFW_Open(path) == 0) {
        int n = 0;
        for (ELF_SYM_HANDLE h : ELFW_SymbolList) {
            // The count rises before the test, so 400 symbols are queried and the 401st ends the
            // loop.
            if (++n > kMaxSymbols) break;
            QuerySymbol(h, 0);
        }
        // Starting at depth 1 leaves one level of members for each match.
        for (const QString& name : {QStringLiteral("main"), QStringLiteral("g_level"), QStringLiteral("x")})
            for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(name, 1, 1, 1, 1, 1)) QuerySymbol(h, 1);
        g_Sink = ELFW_FindMainFunc() + ELFW_GetLocationAddr(QStringLiteral("main"));
    }
    // Also reached when the open failed, so each input ends with a close before the next one opens
    // in the same process.
    ELFW_Close();
    return 0;
}
