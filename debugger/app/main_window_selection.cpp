// What a window selects becomes the argument of the commands that act on a
// selection (Show.Source, Show.Disassembly, Show.CallGraph and their kin), so
// that menus and tool bars run them on it: the main window's selection hubs.

#include "action_ids.h"
#include "action_invocation.h"
#include "core_support.h"
#include "elfw_func_lookup.h"
#include "elfw_scope_names.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "main_window.h"
#include "number_format.h"
#include "symbol.h"

namespace {

constexpr uint64_t kMainWindowSelectionNoAddress = ~0ull;

void ClearPresets(std::initializer_list<int> ids) {
    for (int id : ids) ResetActionInvocation(id);
}

void Preset(int id, const QString& argument) {
    ResetActionInvocation(id);
    SetActionArguments(id, argument);
}

// An address as the commands read it: twice the target's address width in digits.
QString AddressText(uint64_t addr) {
    return UtilFormatHex(addr, CORE_AddrSize ? int(2 * CORE_AddrSize) : 8, true, false, false);
}

bool HasLine(const CSrcLoc& loc) { return loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu; }

}  // namespace

void CMainWindow::OnSrcLocSelected(const CSrcLoc& loc, int type) {
    ClearPresets({ID_SHOW_SOURCE, ID_SHOW_CALL_GRAPH});
    if (HasLine(loc)) {
        const QString text = loc.ToDescriptor();
        SetActionArguments(ID_SHOW_SOURCE, text);
        if (type == 0 && ELFW_SrcLocHasCode(loc)) Preset(ID_SHOW_DISASSEMBLY, text);
        for (ELF_SYM_HANDLE scope : ELFW_GetSrcLocScope(loc)) {
            if (!ELFW_IsFunction(scope)) continue;
            SetActionArguments(ID_SHOW_CALL_GRAPH, ELFW_GetSymFullName(scope, 0));
            break;
        }
    }
    UpdateActionStates();
}

void CMainWindow::OnSymbolSelected(quint64 symbolId) {
    // The number is the serial of the symbol a symbol window shows.
    const CSymbol* symbol = FindSymbolById(symbolId);
    const QString text = symbol ? symbol->GetCachedExpressionText() : QString();
    if (!text.isEmpty()) {
        for (int id : {ID_SHOW_DATA, ID_SHOW_MEMORY_MAP, ID_SHOW_POINTER_VALUE_SRC, ID_SHOW_POINTER_VALUE_DATA, ID_SHOW_POINTER_VALUE_DASM,
                       ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_CALL_GRAPH, ID_SHOW_DEFINITION, ID_SHOW_DECLARATION,
                       ID_WATCH_ADD, ID_WATCH_QUICK, ID_DATA_GRAPH_ADD})
            Preset(id, text);
    }
    UpdateActionStates();
}

void CMainWindow::OnFuncSelected(ELF_SYM_HANDLE function) {
    ClearPresets({ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_CALL_GRAPH, ID_SHOW_MEMORY_MAP});
    const QString name = function ? ELFW_GetSymFullName(function, 0) : QString();
    if (function) {
        const uint64_t addr = ELFW_GetSymAddr(function, 0);
        if (addr != kMainWindowSelectionNoAddress) SetActionArguments(ID_SHOW_DISASSEMBLY, AddressText(addr));
    }
    if (!name.isEmpty()) {
        for (int id : {ID_SHOW_CALL_GRAPH, ID_SHOW_MEMORY_MAP, ID_SHOW_SOURCE}) SetActionArguments(id, name);
        const CSrcLoc loc = ELFW_IsFunction(function) ? ELFW_GetFuncSrcLoc(function) : CSrcLoc();
        if (HasLine(loc)) SetActionArguments(ID_SHOW_SOURCE, loc.ToDescriptor());
    }
    UpdateActionStates();
}

void CMainWindow::OnInstSelected(quint64 addr) {
    ClearPresets({ID_SHOW_DISASSEMBLY, ID_SHOW_SOURCE, ID_SHOW_DATA, ID_SHOW_MEMORY_MAP, ID_SHOW_CALL_GRAPH});
    if (addr != kMainWindowSelectionNoAddress) {
        const QString text = AddressText(addr);
        SetActionArguments(ID_SHOW_DISASSEMBLY, text);
        if (ELFW_HasLineInfo(addr)) SetActionArguments(ID_SHOW_SOURCE, text);
        if (const ELF_SYM_HANDLE function = ELFW_GetFuncByAddr(addr, false))
            SetActionArguments(ID_SHOW_CALL_GRAPH, ELFW_GetSymFullName(function, 0));
        SetActionArguments(ID_SHOW_DATA, text);
        SetActionArguments(ID_SHOW_MEMORY_MAP, text);
    }
    UpdateActionStates();
}
