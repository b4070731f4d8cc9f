// The Show commands that bring a place into view: code in the source and
// disassembly windows (Show.Source, Definition, Declaration, Disassembly,
// CallGraph), data in the memory, register and memory-usage windows
// (Show.Data, Memory, MemoryMap), and what a pointer points to (Show.Value*).
// They work on the program file and the windows alone, never on the target's
// run state; each stores its argument back as it understood it.

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "core_regs.h"
#include "command_frame.h"
#include "device_data_manager.h"
#include "disassembly_window.h"
#include "dock_window.h"
#include "elf_location.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_src_loc.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "expression.h"
#include "hex_editor.h"
#include "location_text.h"
#include "elf_file.h"
#include "main_window.h"
#include "memory_map.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "model_view_window.h"
#include "source_window.h"
#include "symbol.h"
#include "text_util.h"
#include "tree_view.h"
#include "typed_value.h"

namespace {

// All ones serves as "no address", yet a pointer read from the target can hold the same value.
// Code that aligns addresses leaves it alone, since clearing its low bits would make it look like
// a real address.
constexpr uint64_t kMainWindowNavigationNoAddress = ~0ull;
constexpr uint32_t kPointerTypeTag = 15;

// The program symbol an expression names; 0 when it names none.
ELF_SYM_HANDLE ExpressionHandle(const QString& text) {
    CExpression expression(text);
    expression.Evaluate(CSrcLoc{});
    return expression.GetResult().handle;
}

// The core's instruction alignment: the core-support layer's, 2 until a plug-in sets another.
uint64_t InstructionAlignMask() { return ~(uint64_t(std::max(1u, CORE_LayerInfo().instAlign)) - 1); }

// A bare number is hexadecimal here, so "10" is 16. Show.Memory reads its size with base 0
// instead, where "10" is ten.
uint64_t HexOf(const QString& text, bool* ok) { return uint64_t(UtilTextToInt(text.trimmed(), 16, ok)); }

// The prefix is added outside toUpper(), which keeps its "x" small: 0x20001abc becomes
// "0x20001ABC". With the prefix, a base 0 parse such as the one for Show.Memory's size reads the
// number as hexadecimal.
QString Hex(uint64_t value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

}  // namespace

// ---- code ---------------------------------------------------------------------------------

// Shows a source location, selecting the symbol's name in its line when the
// line holds it.
void CMainWindow::SelectSourceLocation(int id, CSrcLoc location, const QString& name) {
    auto* source = dynamic_cast<CSourceWindow*>(sourceWindow_);
    if (!source) {
        ReportCatalogueError(id, kMsgUnknownWindow, QStringLiteral("Source"));
        return;
    }
    location.GetDocumentText(true);
    const QString line = source->GetFileTextLine(location);
    // Columns here are character positions in the line (0: its start).
    const int at = line.indexOf(name, 0, Qt::CaseSensitive);
    // With "main" in "int main(void)" the selection starts at column 4 and is 4 long. If the name
    // is not in the line, the location's own column is used, moved from counting at 1 to counting
    // at 0; a location without a column gets no selection.
    int length = int(name.size());
    if (at >= 0)
        location.column = uint32_t(at);
    else if (location.column > 0)
        location.column -= 1;
    else
        length = 0;
    source->SelectSrcLoc(location, length, false, true);
    SetActionArguments(id, GetActionParameter(id));
}

void CMainWindow::OnActionShowSourceTriggered() {
    const int id = ID_SHOW_SOURCE;
    const QString text = GetActionParameter(id);
    const CSrcLoc location = CSrcLoc::FromText(text, true);
    // The handle only supplies the name to select. Whether there is a place to show is decided by
    // the location alone.
    const ELF_SYM_HANDLE handle = text.isEmpty() ? 0 : ExpressionHandle(text);
    if (!location.IsValid()) {
        ReportCatalogueError(id, kMsgNoSourceInfo, UtilQuoteIfBlanks(text));
        return;
    }
    // A valid location only says that the program file knows the place; the source file itself may
    // still be missing, and the message then gives its path.
    if (!ELFW_GetFileStatus(location.file)) {
        ReportActionError(id, CatalogueMessage(kMsgFileNotFound) + QStringLiteral(": ") + ELFW_GetFilePath(location.file));
        return;
    }
    SelectSourceLocation(id, location, handle ? ELFW_GetSymName(handle) : QString());
}

void CMainWindow::ShowSymbolSource(int id, bool definition) {
    const QString text = GetActionParameter(id);
    const ELF_SYM_HANDLE handle = text.isEmpty() ? 0 : ExpressionHandle(text);
    // Empty text, an expression that names no symbol and a symbol without source information all
    // end in an invalid location, so the one check below reports all three.
    const CSrcLoc location = handle ? (definition ? ELFW_GetFuncSrcLoc(handle) : ELFW_GetDeclSrcLoc(handle)) : CSrcLoc{};
    if (!location.IsValid()) {
        ReportCatalogueError(id, definition ? kMsgNoDefinition : kMsgNoDeclaration, UtilQuoteIfBlanks(text));
        return;
    }
    SelectSourceLocation(id, location, ELFW_GetSymName(handle));
}

void CMainWindow::OnActionShowDefinitionTriggered() { ShowSymbolSource(ID_SHOW_DEFINITION, true); }

void CMainWindow::OnActionShowDeclarationTriggered() { ShowSymbolSource(ID_SHOW_DECLARATION, false); }

// The code address a text names: an expression's memory location, else a
// hexadecimal address, a source location or a function name.
static uint64_t CodeAddressOf(const QString& text) {
    uint64_t address = 0;
    int32_t size = 0;
    // The expression is tried first, so a text that evaluates to a memory location is not offered
    // to ELFW_ParseLocation at all.
    if (EvalExprToLocation(text, &address, &size)) return address;
    int32_t status = 0;
    const ELFW_LOCATION location = ELFW_ParseLocation(text, &status);
    return status < 0 ? kMainWindowNavigationNoAddress : location.address;
}

void CMainWindow::ShowDisassemblyAt(uint64_t address, bool warn) {
    auto* disassembly = dynamic_cast<CDisassemblyWindow*>(disassemblyWindow_);
    if (!disassembly) return;
    ShowDebugWindow(disassembly);
    // An empty window positions itself at the requested address once it fills;
    // the core layer ends the instruction before it there, so a row starts at it.
    CORE_SetDisasmRequestAddr(address);
    // An empty window has no rows to align with, so the address is taken as it is. Otherwise
    // ReadjustAddr may move it, and the request address is set again so that it agrees with the
    // row shown.
    const uint64_t aligned = disassembly->IsEmpty() ? address : disassembly->ReadjustAddr(address, warn);
    CORE_SetDisasmRequestAddr(aligned);
    disassembly->ShowAddr(aligned, true, true);
    const int row = disassembly->GetRowOfAddr(aligned);
    // A negative row means the address is not among the rows, and the cursor stays where it was.
    if (row >= 0) {
        disassembly->SetCursor(0, row, false);
        disassembly->ScrollToRow(row);
    }
}

void CMainWindow::OnActionShowDisassemblyTriggered() {
    const int id = ID_SHOW_DISASSEMBLY;
    if (!CheckActionInvocation(id)) return;
    const QString text = GetActionParameter(id);
    const uint64_t address = CodeAddressOf(text);
    // Tested before the width check, so that a text naming nothing is reported as such and not as
    // an address too wide for the core.
    if (address == kMainWindowNavigationNoAddress) {
        ReportCatalogueError(id, kMsgNoCodeLocation, UtilQuoteIfBlanks(text));
        return;
    }
    if (!CORE_AddressFits(address)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(address)), text);
        return;
    }
    // ShowDisassemblyAt returns without a message when it has no window, so the missing window is
    // reported here.
    if (!disassemblyWindow_) {
        ReportCatalogueError(id, kMsgUnknownWindow, QStringLiteral("Disassembly"));
        return;
    }
    ShowDisassemblyAt(address, true);
    SetActionArguments(id, text);
}

void CMainWindow::OnActionShowCallGraphTriggered() {
    const int id = ID_SHOW_CALL_GRAPH;
    if (!CheckActionInvocation(id)) return;
    const QString text = GetActionParameter(id);
    // The text is tried as a symbol, then as a source location, then as an address or function
    // name; each step runs only while no function has been found.
    ELF_SYM_HANDLE function = ExpressionHandle(text);
    // A source location: the function whose code the line belongs to.
    if (!function) {
        const CSrcLoc place = CSrcLoc::FromText(text, true);
        if (place.IsValid()) function = ELFW_GetFuncBySrcLoc(place);
    }
    if (!function) {
        int32_t status = 0;
        const ELFW_LOCATION location = ELFW_ParseLocation(text, &status);
        if (status >= 0) function = ELFW_GetFuncByAddr(location.address, false);
    }
    if (!function) {
        ReportCatalogueError(id, kMsgInvalidParameter);
        return;
    }
    CWindow* callGraph = FindWindowByName(QStringLiteral("Call Graph"));
    // The window is reached by its name and its meta-object, not by its class. The signature must
    // match a slot or invokable method exactly: renaming that method still compiles, but the
    // command would then report an unknown window.
    if (!callGraph || callGraph->metaObject()->indexOfMethod("SelectFunction(QString)") < 0) {
        ReportCatalogueError(id, kMsgUnknownWindow, QStringLiteral("\"Call Graph\""));
        return;
    }
    ShowDebugWindow(callGraph);
    QMetaObject::invokeMethod(callGraph, "SelectFunction", Q_ARG(QString, ELFW_GetSymFullName(function, 0)));
    SetActionArguments(id, text);
}

// ---- data ---------------------------------------------------------------------------------

void CMainWindow::OnActionShowDataTriggered() {
    const int id = ID_SHOW_DATA;
    const QStringList args = GetActionParameters(id);
    const QString text = args.value(0);
    ELF_SYM_LOC location{};
    int32_t size = 0;
    if (text.isEmpty() || !ResolveLocationText(text, &location, &size, nullptr)) {
        ReportCatalogueError(id, kMsgNoDataLocation, UtilQuoteIfBlanks(text));
        return;
    }
    // The size found with the location wins. Only when it is 0 does the second argument count,
    // read as hexadecimal: "10" selects 16 bytes.
    if (size == 0) {
        bool ok = false;
        size = int32_t(HexOf(args.value(1), &ok));
        if (!ok) size = 0;
    }
    if (ELF_IsSimpleLocation(location)) {
        // Show.Memory reads its arguments from the action, so they are stored before its handler
        // is called. The cast to uint32_t keeps a size with the top bit set from being
        // sign-extended: 0x80000000 stays that and does not become 0xFFFFFFFF80000000.
        SetActionArguments(ID_SHOW_MEMORY, Hex(location.pieces[0].address),
                           size ? Hex(uint64_t(uint32_t(size))) : QString());
        OnActionShowMemoryTriggered();
    } else {
        // A variable held in a register is found by that register's name.
        QString name = text;
        // Only a variable held whole in one register is renamed. One spread over several pieces is
        // looked up under the text as typed, and so is a register whose name comes back empty.
        if (location.count == 1 && location.pieces[0].kind == ELF_LOC_REGISTER) {
            const char* reg = CORE_RegisterNameOfIndex(CORE_RegIndexOfDwarfReg(location.pieces[0].reg));
            if (*reg) name = QString::fromLatin1(reg);
        }
        OnActionShowRegisterTriggered(name);
    }
    SetActionArguments(id, text);
}

void CMainWindow::OnActionShowMemoryTriggered() {
    const int id = ID_SHOW_MEMORY;
    const QStringList args = GetActionParameters(id);
    const QString text = args.value(0);
    bool ok = false;
    // Base 0 follows the C prefixes: "0x10" and "16" both give 16, and "010" gives 8. Missing or
    // unreadable text gives 0, which means that the expression's own size is used.
    uint32_t size = args.value(1).trimmed().toUInt(&ok, 0);
    if (!ok) size = 0;
    uint64_t address = 0;
    int32_t evaluated = 0;
    if (text.isEmpty() || !EvalExprToLocation(text, &address, &evaluated)) {
        ReportCatalogueError(id, kMsgInvalidParameter, UtilQuoteIfBlanks(text));
        return;
    }
    if (!CORE_AddressFits(address)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(address)), text);
        return;
    }
    // An explicit size takes precedence over the evaluated one. The lower bound of 0 keeps a
    // negative size from turning into a huge unsigned one.
    if (size == 0) size = uint32_t(std::max(0, evaluated));
    // The memory window that had the focus last; the first when that one is gone.
    const int current = ActiveIndex(MW_MEMORY);
    if (current < 0) return;
    CWindow* window = GetMemoryWindow(current);
    auto* memory = dynamic_cast<CMemoryWindow*>(window ? window : GetMemoryWindow(0));
    if (!memory || !memory->Editor()) return;
    ShowDebugWindow(memory);
    CHexEditor* editor = memory->Editor();
    editor->GotoAddress(address, true, true);
    // The old selection is dropped even when no size is known, so the view then shows the address
    // with nothing selected.
    editor->ClearSelection();
    if (size) editor->SelectRange(address, size);
    SetActionArguments(id, text);
}

void CMainWindow::OnActionShowMemoryMapTriggered() {
    const int id = ID_SHOW_MEMORY_MAP;
    const QStringList args = GetActionParameters(id);
    uint64_t address = 0;
    int32_t evaluated = 0;
    if (args.value(0).isEmpty() || !EvalExprToLocation(args.value(0), &address, &evaluated)) {
        ReportCatalogueError(id, kMsgNoMemoryLocation, args.value(0));
        return;
    }
    // The reverse of Show.Memory: the expression's size comes first, and the second argument, read
    // as hexadecimal, only fills in when there is none.
    uint64_t size = uint64_t(std::max(0, evaluated));
    if (size == 0) {
        bool ok = false;
        size = HexOf(args.value(1), &ok);
        if (!ok) size = 0;
    }
    CMemoryUsageWindow* usage = CMemoryUsageWindow::Instance();
    if (!usage) {
        ReportCatalogueError(id, kMsgUnknownWindow, QStringLiteral("\"Memory Usage\""));
        return;
    }
    ShowDebugWindow(usage);
    // Stored before the map is consulted, so the argument is recorded even when the address turns
    // out to lie in no region.
    SetActionArguments(id, args.value(0));
    // Four object sizes either side, clipped at address 0.
    if (MemoryMap::MapRegionCount() == 0 || usage->ShowRegion(address, size) != 0) {
        ReportCatalogueError(id, kMsgNotInMemoryMap, args.value(1));
        return;
    }
    usage->SelectRegion(4, address);
}

// Selects a register's row in the first register window.
void CMainWindow::OnActionShowRegisterTriggered(const QString& name) {
    // Each case that finds nothing returns without a message: an empty name, no register window,
    // no such register.
    if (name.isEmpty()) return;
    auto* registers = dynamic_cast<CModelViewWindow*>(GetRegisterWindow(0));
    if (!registers || !registers->GetView()) return;
    const QModelIndex row = registers->FindItem(name, Qt::CaseInsensitive);
    if (!row.isValid()) return;
    // FindItem returns an index of the model, while the view scrolls and selects by indexes of its
    // own, so the row is translated first.
    const QModelIndex viewRow = registers->ToViewIndex(row);
    ShowDebugWindow(registers);
    registers->GetView()->scrollTo(viewRow);
    registers->GetView()->setCurrentIndex(viewRow);
}

// ---- pointers -----------------------------------------------------------------------------

// The value of a pointer expression read from the target, with the symbol it
// points to (0 when none) and that symbol's size.
bool CMainWindow::ReadPointerValue(int id, const QString& text, uint64_t* value, uint64_t* targetSize,
                                   uint64_t* target) {
    *value = 0;
    *targetSize = 0;
    *target = 0;
    ELF_SYM_LOC location{};
    int32_t size = 0;
    CSymbol symbol;
    const bool found = !text.isEmpty() && ResolveLocationText(text, &location, &size, &symbol);
    // An expression without a type is accepted as a pointer; one that has a type must carry the
    // pointer tag.
    const bool untyped = symbol.type.text.isEmpty();
    if (!found || (!untyped && symbol.typeTag != kPointerTypeTag)) {
        ReportCatalogueError(id, kMsgNotAPointer);
        return false;
    }
    uint32_t bytes = size > 0 ? uint32_t(size) : 4;  // without a size: the target's pointer size
    // Limited to the size of data and of the 64-bit result, so a larger object cannot overrun the
    // buffer.
    bytes = std::min<uint32_t>(bytes, 8);
    uint8_t data[8] = {};
    if (CDeviceDataManager::GetInstance()->ReadSymData(location, bytes, nullptr, data) != 0) {
        ReportCatalogueError(id, kMsgReadError, UtilQuoteIfBlanks(text));
        return false;
    }
    // Builds the value from the last byte down, as a little-endian number: the bytes 78 56 34 12
    // give 0x12, 0x1234, 0x123456 and at last 0x12345678.
    for (int i = int(bytes) - 1; i >= 0; --i) *value = (*value << 8) | data[i];
    if (*value == 0) {
        ReportCatalogueError(id, kMsgNullPointer, UtilQuoteIfBlanks(text));
        return false;
    }
    // The exact address is tried first, then the address with its low bits cleared. An Arm Thumb
    // function pointer has bit 0 set: with an alignment of 2, 0x08000101 is looked up again as
    // 0x08000100.
    QList<ELF_SYM_HANDLE> symbols = ELFW_FindSymsByAddr(*value, 1, 1, 1);
    if (symbols.isEmpty() && *value != kMainWindowNavigationNoAddress)
        symbols = ELFW_FindSymsByAddr(*value & InstructionAlignMask(), 1, 1, 1);
    if (!symbols.isEmpty()) {
        *target = symbols.first();
        *targetSize = ELFW_GetSymSize(*target);
    }
    // A pointer to no known symbol is still a success. The callers then see target 0 and size 0
    // and work with the bare value.
    return true;
}

void CMainWindow::OnActionShowPtrValueSrcTriggered() {
    const int id = ID_SHOW_POINTER_VALUE_SRC;
    uint64_t value = 0, size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ReadPointerValue(id, GetActionParameters(id).value(0), &value, &size, &target)) return;
    // A symbol is handed on by name, which also lets Show.Source select it in its line; without
    // one the address goes as text.
    SetActionArguments(ID_SHOW_SOURCE, target ? ELFW_GetSymFullName(target, 0) : Hex(value));
    OnActionShowSourceTriggered();
}

void CMainWindow::OnActionShowPtrValueDasmTriggered() {
    const int id = ID_SHOW_POINTER_VALUE_DASM;
    uint64_t value = 0, size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ReadPointerValue(id, GetActionParameters(id).value(0), &value, &size, &target)) return;
    // A function pointer may carry a mode bit that is no part of the address: 0x08000101 is shown
    // at 0x08000100.
    if (value != kMainWindowNavigationNoAddress) value &= InstructionAlignMask();
    SetActionArguments(ID_SHOW_DISASSEMBLY, Hex(value));
    OnActionShowDisassemblyTriggered();
}

void CMainWindow::OnActionShowPtrValueDataTriggered() {
    const int id = ID_SHOW_POINTER_VALUE_DATA;
    uint64_t value = 0, size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ReadPointerValue(id, GetActionParameters(id).value(0), &value, &size, &target)) return;
    // The value is not aligned here, since data may lie at an odd address. With no symbol the size
    // goes as "0x0", which Show.Memory treats as not given.
    SetActionArguments(ID_SHOW_MEMORY, Hex(value), Hex(size));
    OnActionShowMemoryTriggered();
}
