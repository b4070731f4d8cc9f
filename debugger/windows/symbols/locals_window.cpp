/*
 * Shows the variables visible at the selected frame's PC, and also reads a frame's parameters for
 * callers through GetFrameParams. Halts, unwinding, frame selection and the Auto Mode switch all
 * end in ShowFrame, which rebuilds the list through GetLocalSymbols. lastPc_ and lastFunction_
 * remember what is shown: an unchanged pair only refreshes values, so code that needs a rebuild
 * must invalidate the pair first. The title follows the selected frame and falls back to the plain
 * name while the target runs.
 */
#include "locals_window.h"

#include "call_stack.h"
#include "app_log.h"
#include "core_support.h"
#include "device.h"
#include "globals_window.h"
#include "gui_actions.h"
#include "sysvar.h"
#include "elf_die.h"
#include "elf_sym_attrs.h"
#include "elfw_func_lookup.h"
#include "elfw_local_scope.h"
#include "number_format.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "selected_frame.h"
#include "symbol.h"
#include "symbol_frame.h"
#include "tree_view.h"

#include <QAction>
#include <QMenu>
#include <QKeySequence>

#include <algorithm>
#include <vector>

namespace {
CLocalsWindow* g_localsInstance = nullptr;
}  // namespace

CLocalsWindow* CLocalsWindow::GetInstance(QWidget* parent) {
    if (!g_localsInstance) g_localsInstance = new CLocalsWindow(parent);
    return g_localsInstance;
}

CLocalsWindow::CLocalsWindow(QWidget* parent) : CSymbolsWindow(parent, QStringLiteral("Local Data")) {
    SetFlag(WF_CLEAR_ON_HIDE, false);
    actionSymAutoMode_ = new QAction(tr("&Auto Mode"), this);
    actionSymAutoMode_->setObjectName(QStringLiteral("actionSymAutoMode"));
    actionSymAutoMode_->setCheckable(true);
    actionSymAutoMode_->setToolTip(tr("Auto Mode"));
    actionSymAutoMode_->setStatusTip(tr("Auto Mode"));
    actionSymAutoMode_->setShortcut(QKeySequence(QStringLiteral("Shift+A")));
    actionSymAutoMode_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut's context is this widget and its children, so the action has to be added to the
    // window for Shift+A to work outside the menu.
    addAction(actionSymAutoMode_);
    ConnectAction(actionSymAutoMode_, this, &CLocalsWindow::OnActionAutoModeTriggered);
}

CLocalsWindow::~CLocalsWindow() {
    if (g_localsInstance == this) g_localsInstance = nullptr;
}

SymbolList CLocalsWindow::GetLocalSymbols(uint64_t pc, ELF_SYM_HANDLE function, bool autoMode) {
    SymbolList list;
    // The scope must be set first, as the query below takes no PC or function and returns the
    // symbols of the current scope.
    ELFW_SetLocalsScope(pc, function);
    const QList<ELF_SYM_HANDLE> handles = ELFW_GetLocalScopeSyms(1);
    // Variables of a nested block only while the PC is inside it, the
    // innermost block's first: a name declared again in a block is the one
    // the code at the PC uses, listed before the one it hides.
    std::vector<std::pair<int, int>> shown;  // (block depth, index in handles)
    for (int i = 0; i < handles.size(); ++i) {
        if (handles[i] == 0) continue;
        const int depth = ELFW_LocalBlockDepth(handles[i], pc);
        if (depth >= 0) shown.emplace_back(depth, i);
    }
    // Sorted by depth, deepest first; the stable sort keeps the scope's order within one block.
    // Symbols a, b, c, d at depths 0, 1, 0, 1 come out as b, d, a, c.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::unique_ptr<CSymbol> self;
    for (const auto& [depth, i] : shown) {
        const ELF_SYM_HANDLE h = handles[i];
        auto symbol = std::make_unique<CSymbol>(h, pc, i, nullptr);
        if (symbol->GetName() == QLatin1String("this"))
            self = std::move(symbol);
        else
            list.push_back(std::move(symbol));
    }
    // "this" was held back in the loop so that it follows the other locals whatever its depth; it
    // is left out when it is not valid.
    if (self && self->IsValid()) list.push_back(std::move(self));
    // In auto mode the globals named in the function's source come last. Without a function there
    // is no source range to search.
    if (autoMode && function) {
        const QList<ELF_SYM_HANDLE> globals = CGlobalsWindow::GetGlobalsUsedInFunction(function);
        for (int i = 0; i < globals.size(); ++i) list.push_back(std::make_unique<CSymbol>(globals[i], pc, i, nullptr));
    }
    return list;
}

// Returns the number of parameters, or -1 when the frame cannot be evaluated, so 0 means a
// function without parameters. The list is emptied in either case, and what it held before is
// lost.
int CLocalsWindow::GetFrameParams(int frameIndex, SymbolList& list) {
    constexpr uint32_t kKindParameter = 5;
    list.clear();
    const CCallFrame& frame = CCallStack::GetFrame(nullptr, frameIndex, 0);
    if (frame.funcHandle == 0) {
        LogToFile(QStringLiteral("frame @ ") + UtilFormatHex(frame.PC, int(2 * CORE_AddrSize), true, false, false) +
                  QStringLiteral(" has no ELF API handle"));
        return -1;
    }
    if (frame.pcState != FRAME_VALID) {
        LogToFile(QStringLiteral("cannot evaluate function parameter values: frame with invalid call site PC"));
        return -1;
    }
    // The parameters live in this frame, not in the selected one.
    const CCallFrameScope scope(frameIndex);
    const uint32_t n = ELF_GetNumLocals(frame.funcHandle);
    for (uint32_t i = 0; i < n; ++i) {
        const ELF_SYM_HANDLE h = ELF_GetLocal(frame.funcHandle, i);
        if (ELF_GetSymKind(h) != kKindParameter) continue;
        auto symbol = std::make_unique<CSymbol>(h, frame.PC, 0, nullptr);
        // The value is read here, while scope still directs reads to this frame; a read put off
        // until after the return would no longer have that scope.
        symbol->CompareValue(symbol->ReadValueBytes());
        if (symbol->ShowsText() && (symbol->typeTag == 1 || symbol->typeTag == 15)) symbol->FormatCharText(symbol->ReadStringBytes());
        list.push_back(std::move(symbol));
    }
    return int(list.size());
}

void CLocalsWindow::ShowFrame(uint64_t pc, ELF_SYM_HANDLE function) {
    if (!IsEnabled()) return;
    // An expansion's frame and the frame it was inlined into share their PC.
    if (pc == lastPc_ && function == lastFunction_) {
        // The same place again: the symbols are kept and only their values are refreshed.
        symbols_->ClearReadStates();
        UpdateVisibleItems();
        return;
    }
    // The second argument tells whether the function changed, so lastFunction_ must still hold the
    // previous function here.
    if (!SetSymbols(GetLocalSymbols(pc, function, autoMode_), function != lastFunction_)) UpdateVisibleItems();
    symbols_->ClearReadStates();
    UpdateVisibleItems();
    // Stored only after the list is in place; the next call with this pair then takes the short
    // path above.
    lastPc_ = pc;
    lastFunction_ = function;
    UpdateTitle();
}

void CLocalsWindow::OnActionAutoModeTriggered() {
    const bool on = actionSymAutoMode_->isChecked();
    if (on == autoMode_) return;
    // PC and function are the same after the switch, so without this reset ShowFrame would only
    // refresh values and the globals would neither appear nor vanish.
    lastPc_ = ~0ull;
    lastFunction_ = 0;
    autoMode_ = on;
    UpdateFrame(CCallStack::GetInstance()->selectedFrame);
}

QString CLocalsWindow::GetFrameText() const {
    const int selected = CCallStack::GetInstance()->selectedFrame;
    // The innermost frame, or no selection, yields no text, which leaves the title without a frame
    // part.
    if (selected <= 0) return QString();
    const CCallFrame& frame = CCallStack::GetFrame(CCallStack::GetInstance(), selected, 0);
    if (frame.funcHandle) return ELFW_GetSymDisplayName(frame.funcHandle);
    if (frame.pcState != FRAME_VALID) return QString();
    // A valid frame without a known function is named by its PC.
    return UtilFormatHex(frame.PC, int(2 * CORE_AddrSize), false, SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR) != 0, true);
}

void CLocalsWindow::UpdateTitle() {
    const CDevice* device = CDevice::Instance();
    // On a running target the stack's frames are out of date, so the title names none of them.
    if (device && device->connected.load() && !device->halted.load()) {
        SetWindowTitle(GetName());
        return;
    }
    const QString frame = GetFrameText();
    SetWindowTitle(frame.isEmpty() ? QStringLiteral("Local Data") : QStringLiteral("Local Data @ ") + frame);
}

void CLocalsWindow::SetPreference(int sysVarId, qint64 value) {
    // The title contains a function's display name, which these two preferences change.
    if (sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) UpdateTitle();
    CSymbolsWindow::SetPreference(sysVarId, value);
}

QMenu* CLocalsWindow::BuildContextMenu() {
    auto* menu = new QMenu(this);
    const bool item = ToSourceIndex(view_->currentIndex()).isValid();
    if (item) AddCurrentItemActions(menu, DataBreakpointActionRows() + kWatchAndGraphActionRows);
    AddMenuSeparator(menu, QString());
    if (item) AddDisplayFormatMenu(menu);
    AddDisplayAllAsMenu(menu);
    AddMenuSeparator(menu, QString());
    menu->addAction(actionSymAutoMode_);
    AddMemberFuncsAction(menu);
    return menu;
}

void CLocalsWindow::OnDeviceDisconnectDone() {
    CSymbolsWindow::OnDeviceDisconnectDone();
    UpdateTitle();
}

void CLocalsWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    CSymbolsWindow::OnDeviceResumeDone(mode);
    UpdateTitle();
}

void CLocalsWindow::UpdateFrame(int frameIndex) {
    // A negative index means that no frame is selected; the rows stay as they are.
    if (frameIndex < 0) return;
    CCallStack* stack = CCallStack::GetInstance();
    const CCallFrame& frame = CCallStack::GetFrame(stack, frameIndex, 0);
    ShowFrame(frame.PC, frame.funcHandle);
}

void CLocalsWindow::Update(quint64 newPc, quint8 statusPc) {
    CSymbolsWindow::Update(newPc, statusPc);
    // Frame 0 from the registers until the call stack is unwound.
    const uint64_t pc = SelectedFramePc();
    // Without a known PC the present rows stay.
    if (pc == ~0ull) return;
    // Forces a rebuild even when the target halts at the same PC again. lastFunction_ is left
    // alone so that ShowFrame can still tell whether the function changed.
    lastPc_ = ~0ull;
    const CCallStack* stack = CCallStack::GetInstance();
    // The selected frame's function is preferred, because an inlined frame shares its PC with the
    // frame around it and the PC alone cannot tell them apart. The lookup by PC serves an empty
    // stack or a frame without a function.
    const ELF_SYM_HANDLE selected = stack->frames.empty() ? 0 : stack->GetSelectedFrame().funcHandle;
    ShowFrame(pc, selected ? selected : ELFW_GetFuncByAddr(pc, false));
}

void CLocalsWindow::OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
    CSymbolsWindow::OnCallFrameEvaluated(stackPos, count, values, status);
    symbols_->ClearReadStates();
    UpdateFrame(stackPos);
}

void CLocalsWindow::OnCallStackUnwinded() {
    const int selected = CCallStack::GetInstance()->selectedFrame;
    // With no frame selected yet, the innermost one is shown.
    UpdateFrame(selected < 0 ? 0 : selected);
}

void CLocalsWindow::Clear() {
    // The remembered pair must go along with the symbols; otherwise a return to the same PC and
    // function would take ShowFrame's short path and leave the window empty.
    lastFunction_ = 0;
    lastPc_ = ~0ull;
    symbols_->Clear();
    emit ContentChanged();
}

QString CLocalsWindow::GetEmptyWindowText(int state) const {
    switch (state) {
    case 1: return QStringLiteral("Program running");
    case 2: return QStringLiteral("No local data");
    case 3: return QStringLiteral("No target connection");
    default: return QStringLiteral("No data");
    }
}
