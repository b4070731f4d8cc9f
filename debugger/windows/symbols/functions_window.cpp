/*
 * Shows the function tree and turns the current row into the selection that other windows and the
 * Show actions use. Init fills the model and announces the new content. A click reports the
 * function together with its source line or address; activation and the context menu go through
 * the same click handler first, so that their actions carry the arguments of the current row. The
 * window is a single instance held in a file-level pointer, which its destructor resets.
 */
#include "functions_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "elfw_file_queries.h"
#include "elfw_handles.h"
#include "elfw_line_map.h"
#include "elfw_scope_names.h"
#include "elfw_state.h"
#include "elfw_sym_search.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "tree_view.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>

namespace {
CFunctionsWindow* g_functionsInstance = nullptr;
}  // namespace

// Only the call that creates the window uses the parent; later calls return the existing window
// whatever they pass.
CFunctionsWindow* CFunctionsWindow::GetInstance(QWidget* parent) {
    if (!g_functionsInstance) g_functionsInstance = new CFunctionsWindow(parent);
    return g_functionsInstance;
}

CFunctionsWindow::CFunctionsWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Functions")) {
    setObjectName(QStringLiteral("FunctionsWindow"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("function.png")));
    auto* view = new CTreeView(this, true);
    functions_ = new CFunctionsDataModel(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    SetView(view, true);
    SetModel(functions_);
    for (int id : {ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY})
        if (QAction* a = GetAction(id)) addAction(a);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    // The rows' names ask each function's parameter types, the bulk of a large
    // program's build: read ahead, the open's echo does not wait for them.
    SetProgramReadAhead({1000, [] { return ELFW_GetFuncList(); },
                         [](const QList<uint64_t>& funcs, qsizetype from, qsizetype to) {
                             // With signatures switched off the displayed names need no parameter
                             // types, so there is nothing to read ahead.
                             if (!ELFW_PrefShowFuncTypeSignatures) return;
                             // The range is half open: from is included, to is not.
                             for (qsizetype i = from; i < to; ++i)
                                 if (!ELFW_IsElfSymHandle(funcs[i])) ELFW_GetParamTypeList(funcs[i]);
                         },
                         {}});
    SetColumnVisible(CFunctionsDataModel::kColClass, false, false);
    functions_->Clear();
    emit ContentChanged();
}

CFunctionsWindow::~CFunctionsWindow() {
    if (g_functionsInstance == this) g_functionsInstance = nullptr;
}

void CFunctionsWindow::Init() {
    QElapsedTimer elapsed;
    elapsed.start();
    functions_->Init();
    const qint64 us = elapsed.nsecsElapsed() / 1000;
    // Microseconds are split into whole and fractional milliseconds, the fraction padded to three
    // digits: 5042 us is logged as 5.042 ms, not 5.42.
    LogToFile(QStringLiteral("Function window initialized in %1.%2 ms").arg(us / 1000).arg(us % 1000, 3, 10, QLatin1Char('0')));
    emit ContentChanged();
}


// A single function with inlined instances is enough to make the view a tree, so the answer can
// change with each Init.
bool CFunctionsWindow::IsFlat() const {
    for (const auto& row : functions_->Rows())
        if (!row->Instances.isEmpty()) return false;
    return true;
}

// The current row tells the other windows (and the Show actions' arguments)
// which function, source line or address is selected.
void CFunctionsWindow::OnItemClicked(const QModelIndex& index) {
    UpdateActions();
    const FUNCTION_INFO* f = index.isValid() ? functions_->RecordOf(index) : nullptr;
    if (!f) {
        // No current row is reported as function 0, so listeners do not keep the previous
        // selection.
        emit FuncSelected(0);
        return;
    }
    // SrcLoc is filled lazily; without this call the test below would see an empty location for a
    // row whose source was never shown.
    f->Source();
    const bool line = f->SrcLoc.line != 0 && f->SrcLoc.file >= 1 && f->SrcLoc.file <= 0xFFFFFFFEu;
    // Only a top-level function with code and a valid line is reported by its line. An inlined
    // instance, or a function lacking either, is reported by handle and address below.
    if (f->Size != 0 && !f->Parent && line) {
        // The line first: the function then gives Show.Disassembly its own address.
        emit SrcLocSelected(f->SrcLoc, 0);
        emit FuncSelected(f->Handle);
        return;
    }
    emit FuncSelected(f->Handle);
    // A function of size 0 has no instruction to select; ~0 stands for no address.
    emit InstSelected(f->Size != 0 ? f->Address : ~0ull);
}

void CFunctionsWindow::OnItemActivated(const QModelIndex& index) {
    const FUNCTION_INFO* f = index.isValid() ? functions_->RecordOf(index) : nullptr;
    if (!f) return;
    // The actions take this row's arguments first, not those of an earlier selection.
    OnItemClicked(index);
    // Source() has to be evaluated before SrcLoc is read again, which the left-to-right order of
    // && guarantees. File 0 or a file with status 0 leads to the disassembly instead.
    const bool sourceFound = f->Source().SrcLoc.file != 0 && ELFW_GetFileStatus(f->SrcLoc.file) != 0;
    TriggerAction(sourceFound ? ID_SHOW_SOURCE : ID_SHOW_DISASSEMBLY);
}

void CFunctionsWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty() || !view_) return;
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    const QModelIndex current = ToSourceIndex(view_->currentIndex());
    if (current.isValid()) OnItemClicked(current);  // the actions carry the current row's arguments
    UpdateActions();
    // Breakpoint and Show commands need a row to act on; without one the menu offers only the
    // display formats.
    if (current.isValid()) {
        for (int id : {ID_BP_SET, ID_BP_CLEAR})
            if (QAction* a = GetAction(id)) menu->addAction(a);
        AddMenuSeparator(menu, QString());
        for (int id : {ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_CALL_GRAPH, ID_SHOW_MEMORY_MAP})
            if (QAction* a = GetAction(id)) menu->addAction(a);
    }
    AddDisplayFormatMenu(menu);
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));
    }
    // The menu is built anew for each request. Deleting it leaves the shared actions alive, since
    // adding an action to a widget does not transfer ownership.
    delete menu;
}

// The names change under the same sort column and order: the view sorts again.
void CFunctionsWindow::SetPreference(int sysVarId, qint64 value) {
    if ((sysVarId == PREF_PREFIX_FUNC_CLASS_NAMES || sysVarId == PREF_SHOW_FUNC_TYPE_SIGNATURES) && IsOpen() && view_)
        view_->SortByColumn(-1, -1);
    CModelViewWindow::SetPreference(sysVarId, value);
}

QList<QAction*> CFunctionsWindow::GetHeaderMenuActions() {
    QList<QAction*> list = CModelViewWindow::GetHeaderMenuActions();
    list << GetSeparator() << GetAction(ID_WIN_EXPORT);
    return list;
}
