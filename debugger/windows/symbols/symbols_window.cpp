/*
 * Feeds a tree of symbol values to a view through a filtering proxy and keeps it current. New
 * top-level lists come in through SetSymbols, which either resets the model or only hands over
 * values so that rows and expansion stay. Finished reads come back with nothing that names a row,
 * so the delivery methods compare each with the candidate rows by address or location, size and
 * state, and pass it to the model. Such reads start from UpdateVisibleItems, guarded by
 * IsUpdateAllowed. Preference changes are posted, and SetPreference then refilters the rows or
 * drops their read states.
 */
#include "symbols_window.h"
#include "action_ids.h"

#include "gui_actions.h"
#include "popup_menu.h"

#include "action_invocation.h"
#include "device.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "sort_filter.h"
#include "symbol.h"
#include "sysvar_edit.h"
#include "unattended_gate.h"
#include "sysvar.h"
#include "tree_view.h"

#include <QAction>
#include <QDrag>
#include <QMimeData>
#include <QMenu>
#include <QTimer>
#include <cstring>

namespace {
constexpr int kWindowFlagBackgroundAccess = 2;

// Null and the empty string both mean the default zone, so they equal each other and differ from
// any named zone. The early return also keeps null away from strcmp.
bool SameZone(const char* a, const char* b) {
    const bool emptyA = !a || !*a, emptyB = !b || !*b;
    if (emptyA || emptyB) return emptyA == emptyB;
    return std::strcmp(a, b) == 0;
}

// Compares only the pieces that count says are in use, and at most four of them, so leftover
// content in unused pieces cannot make two equal locations differ.
bool SameUsedPieces(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count && i < 4; ++i) {
        const ELF_LOC_PIECE& p = a.pieces[i];
        const ELF_LOC_PIECE& q = b.pieces[i];
        if (p.kind != q.kind || p.address != q.address || p.reg != q.reg || p.offset != q.offset || p.size != q.size ||
            p.value != q.value || !ELF_SameBits(p, q))
            return false;
    }
    return true;
}
}  // namespace

CSymbolsWindow::CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags, CSymbolsDataModel* model)
    : CModelViewWindow(parent, name, flags) {
    auto* view = new CTreeView(this, true);
    symbols_ = model ? model : new CSymbolsDataModel(view);
    // Parenting to the view hands over ownership, also of a model passed in by a derived window:
    // it is deleted together with the view, so the caller must not delete it.
    symbols_->setParent(view);
    symbols_->SetView(view);
    // Without the listener the completions of this model's reads would not reach the slots below,
    // and its rows would go on waiting for values.
    symbols_->SetListener(this);
    auto* proxy = new CSymbolsDataProxyModel(view, symbols_);
    SetView(view, true);
    SetModel(symbols_, proxy);

    actionSymRemove_ = new QAction(GuiUtil::GetIcon(QStringLiteral("cross-script.png")), tr("&Remove"), this);
    actionSymRemove_->setObjectName(QStringLiteral("actionSymRemove"));
    actionSymRemove_->setToolTip(tr("Remove Selected Item"));
    actionSymRemove_->setStatusTip(tr("Remove Symbol from Watched Data"));
    actionSymRemove_->setShortcut(QKeySequence(QStringLiteral("Del")));
    actionSymRemove_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actionSymRemove_);
    actionSymShowMemberFuncs_ = new QAction(tr("&Member Functions"), this);
    actionSymShowMemberFuncs_->setObjectName(QStringLiteral("actionSymShowMemberFuncs"));
    actionSymShowMemberFuncs_->setCheckable(true);
    actionSymShowMemberFuncs_->setToolTip(tr("Show C++ Class Member Functions"));
    actionSymShowMemberFuncs_->setStatusTip(tr("Show C++ Class Member Functions"));
    actionSymShowMemberFuncs_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actionSymShowMemberFuncs_);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });

    SetFlag(WF_CLEAR_ON_HIDE, false);
    symbols_->setHeaderData(CSymbolsDataModel::kColValue, Qt::Horizontal, true, Qt::EditRole);
    SetColumnEditable(CSymbolsDataModel::kColValue, true);
    SetColumnVisible(CSymbolsDataModel::kColRefresh, false, false);
    SetColumnHideable(CSymbolsDataModel::kColRefresh, false);
    // Runs after both actions exist, because it ends in UpdateActions, which sets the state of the
    // member-function switch. Called from the constructor, it reaches this class's version even if
    // a derived window overrides it.
    SetSrcLanguage(1);
    ConnectAction(actionSymRemove_, this, &CSymbolsWindow::OnActionRemoveTriggered);
    ConnectAction(actionSymShowMemberFuncs_, this, &CSymbolsWindow::OnActionShowMemberFuncs);
    symbols_->Clear();
    emit ContentChanged();
}

CSymbolsWindow::~CSymbolsWindow() = default;

// The cheap path is taken only when every location is the same. If values differ there, the
// existing symbols take them and no index becomes invalid; if nothing differs, the new list is
// dropped and ContentChanged is not sent. Pass force when the rows must be rebuilt although the
// locations match.
bool CSymbolsWindow::SetSymbols(SymbolList list, bool force) {
    if (force || symbols_->IsSymbolListChanged(list)) {
        // The layout has to be saved before the reset, which invalidates all indexes, and restored
        // after EndResetModel, when the new rows can be looked up.
        BackupState();
        symbols_->BeginResetModel();
        symbols_->TakeSymbolList(std::move(list));
        // The qualified call runs the base class version and bypasses the override in
        // CSymbolsDataModel.
        symbols_->CTableModel::ClearReadStates();
        symbols_->EndResetModel();
        RestoreState(VIEW_STATE_ELEM_NONE);
    } else {
        if (!symbols_->IsValueListChanged(list)) return false;
        symbols_->TakeValues(list);
    }
    emit ContentChanged();
    return true;
}

// The background flag lifts two conditions, being active and having a halted target, but not
// visibility. Without the flag, only a connected device that has not confirmed its halt blocks
// reads: with no device or a disconnected one the answer is still true.
bool CSymbolsWindow::IsUpdateAllowed() const {
    if (!IsActive() && !TestFlag(kWindowFlagBackgroundAccess)) return false;
    if (!IsVisible()) return false;
    if (TestFlag(kWindowFlagBackgroundAccess)) return true;
    CDevice* device = CDevice::Instance();
    return !(device && device->connected.load() && device->haltConfirmed.load() != 1);
}

void CSymbolsWindow::SetSrcLanguage(int language) {
    symbols_->SetLanguage(language);
    SetColumnVisible(CSymbolsDataModel::kColAccess, language == 2, false);
    UpdateActions();
}

// What is dropped depends on what the preference affects. Hiding functions changes only which rows
// pass the filter; the string length changes only what was read, so texts fetched under the old
// limit are asked for again; the member limit needs both. The base class sees every id afterwards.
void CSymbolsWindow::SetPreference(int sysVarId, qint64 value) {
    switch (sysVarId) {
    case PREF_HIDE_MEMBER_FUNCS:
        if (GetProxy()) GetProxy()->invalidate();
        UpdateActions();
        break;
    case PREF_MAX_SYMBOL_MEMBERS:
        if (GetProxy()) GetProxy()->invalidate();
        ClearReadStates();
        break;
    case PREF_MAX_STRING_LEN:
        ClearReadStates();
        break;
    default: break;
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

// A click on empty space only refreshes the actions. A row without a symbol announces serial 0 but
// leaves the selected instruction alone.
void CSymbolsWindow::OnItemClicked(const QModelIndex& index) {
    UpdateActions();
    if (!index.isValid()) return;
    const CSymbol* symbol = symbols_ ? symbols_->SymbolOf(index) : nullptr;
    if (symbol) emit InstSelected(~0ull);
    emit SymbolSelected(symbol ? symbol->serial : 0);
}

void CSymbolsWindow::OnItemActivated(const QModelIndex& index) {
    if (!index.isValid() || index.column() == CSymbolsDataModel::kColValue || (index.flags() & Qt::ItemIsEditable)) return;
    TriggerAction(ID_SHOW_SOURCE);
}

void CSymbolsWindow::OnGuiInitComplete() {
    if (QAction* graph = GetAction(ID_DATA_GRAPH_ADD); graph && !actions().contains(graph)) addAction(graph);
    CModelViewWindow::OnGuiInitComplete();
}

void CSymbolsWindow::UpdateActions() {
    // Member functions exist only in C++ programs.
    const bool cpp = symbols_ && symbols_->Language() == 2;
    if (actionSymShowMemberFuncs_) {
        actionSymShowMemberFuncs_->setVisible(cpp);
        actionSymShowMemberFuncs_->setEnabled(cpp);
        actionSymShowMemberFuncs_->setChecked(SYSVAR_GetValueU64(PREF_HIDE_MEMBER_FUNCS) == 0);
    }
    CModelViewWindow::UpdateActions();
}

void CSymbolsWindow::OnActionShowMemberFuncs() {
    // Only the preference is posted here; the refiltering for it is in SetPreference.
    PostEditPreference(PREF_HIDE_MEMBER_FUNCS, actionSymShowMemberFuncs_->isChecked() ? 0 : 1, true, false);
}

// The base class builds the drag with the cell's text. It is replaced only for the Name column,
// and only when the symbol has an expression, so other rows keep the base text.
QDrag* CSymbolsWindow::CreateDrag(const QModelIndex& index) {
    QDrag* drag = CModelViewWindow::CreateDrag(index);
    if (!drag || index.column() != CSymbolsDataModel::kColName) return drag;
    const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(index));
    const QString expression = s ? s->GetCachedExpressionText() : QString();
    if (!expression.isEmpty()) drag->mimeData()->setText(expression);
    return drag;
}

void CSymbolsWindow::OnDataBreakpointsChanged() {
    Repaint();
    UpdateActions();
}

// Looks only at the member and base counts of the top-level symbols themselves, not at what a
// pointer leads to. An empty list counts as flat.
bool CSymbolsWindow::IsFlat() const {
    for (const auto& s : symbols_->Symbols())
        if (s->memberCount + s->baseCount > 0) return false;
    return true;
}

QVariant CSymbolsWindow::GetItemDisplayFormat(const QModelIndex& index) const {
    // Zero means that no format was chosen for the item. The default is then 16 for type tags 1,
    // 15 and 16, and 10 for the others, also for a row without a symbol.
    const int format = index.data(ROLE_DISPLAY_FORMAT).toInt();
    if (format != 0) return format;
    const CSymbol* s = symbols_->SymbolOf(index);
    return s && (s->typeTag == 15 || s->typeTag == 16 || s->typeTag == 1) ? 16 : 10;
}

QModelIndex CSymbolsWindow::FindItem(const QString& text, Qt::CaseSensitivity cs) const {
    if (text.isEmpty() || !view_) return QModelIndex();
    QModelIndexList rows;
    if (view_->currentIndex().isValid()) rows << view_->currentIndex();
    // The current row is listed first so that it wins when several rows match equally well.
    rows << view_->GetVisibleRowIndexes(0);
    auto expression = [this](const QModelIndex& row) {
        const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(row));
        return s ? s->GetCachedExpressionText() : QString();
    };
    // The model's index, as every table window answers (callers set roles on it).
    for (const QModelIndex& row : rows)
        if (expression(row).compare(text, cs) == 0) return ToSourceIndex(row);
    // Suffixes are tried only after no row matched in full. With rows "s.a" and "a" in that order,
    // searching "a" finds the second row, not the first. Rows without a symbol yield an empty
    // text, which cannot match because an empty search was refused above.
    for (const QModelIndex& row : rows)
        if (expression(row).endsWith(text, cs)) return ToSourceIndex(row);
    return QModelIndex();
}

void CSymbolsWindow::RestoreState(int doNotRestoreFlags) {
    // Restoring a layout re-expands what was expanded: no question for that.
    const bool ask = askBeforeExpanding_;
    askBeforeExpanding_ = false;
    CModelViewWindow::RestoreState(doNotRestoreFlags);
    // Puts back the earlier value instead of true, so a window that had the question switched off
    // through SetAskBeforeExpanding keeps it off.
    askBeforeExpanding_ = ask;
}

// Returning early leaves accept untouched, so the row expands under the present limit. With a
// limit of 1000, an array of 5000 elements asks and offers 5000: entering 200 queues 200 as the
// new limit, while 0, 1000 or text that is no number expands with 1000 still in force. Only
// cancelling stops the expansion.
void CSymbolsWindow::OnItemAboutToExpand(const QModelIndex& index, bool& accept) {
    const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(index));
    if (!s || s->typeTag != 1 || !askBeforeExpanding_ || SYSVAR_GetValueU64(PREF_ASK_MAX_SYM_MEMBERS) == 0) return;
    const uint64_t count = s->memberCount;
    const uint64_t limit = SYSVAR_GetValueU64(PREF_MAX_SYMBOL_MEMBERS);
    if (count <= limit) return;
    const QString label = tr("Display %1").arg(s->GetName().left(50));
    // Without a person (unattended, or a command from a script) the limit stays as it is.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(label, tr("Number of elements:"), QString::number(limit), int(limit));
        return;
    }
    CInputDialog dialog(this);
    dialog.SetLabelText(label);
    dialog.SetGroupBoxTitle(tr("Number of elements:"));
    dialog.SetTextValue(QString::number(count));
    if (SYSVAR_GetValueU64(PREF_DIALOG_SHOW_DNSA) != 0) dialog.SetCheckBoxText(tr("Do not show again"));
    const QString text = dialog.GetTextValue();
    const bool accepted = dialog.GetResult() == 1;
    // The check box counts only together with an accepted dialog; cancelling leaves the question
    // switched on.
    if (accepted && dialog.IsCheckBoxChecked()) PostEditPreference(PREF_ASK_MAX_SYM_MEMBERS, 0, true, false);
    if (!accepted) {
        accept = false;
        return;
    }
    bool ok = false;
    const unsigned chosen = text.trimmed().toUInt(&ok, 0);  // 0x… hexadecimal, 0… octal
    if (ok && chosen != 0 && chosen != limit) {
        // The limit is parked and applied from the event loop, because refiltering here would
        // change the rows while the view is still in the middle of expanding one. With this window
        // as the timer's context, the call is dropped if the window is destroyed first.
        pendingMemberLimit_ = chosen;
        QTimer::singleShot(0, this, [this] { OnUpdateTimerTick(); });
    }
}

void CSymbolsWindow::OnUpdateTimerTick() {
    // Zero stands for no pending choice. A chosen limit is applied once, even if reads are not
    // allowed at the moment; only the reading of rows waits for permission.
    if (pendingMemberLimit_ != 0) {
        PostEditPreference(PREF_MAX_SYMBOL_MEMBERS, pendingMemberLimit_, true, true);
        pendingMemberLimit_ = 0;
        if (GetProxy()) GetProxy()->invalidate();
    }
    if (IsUpdateAllowed()) UpdateVisibleItems();
}

void CSymbolsWindow::OnActionRemoveTriggered() {
    if (!view_) return;
    const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(view_->currentIndex()));
    if (!s) return;
    const QString text = s->GetCachedExpressionText();
    if (!text.isEmpty()) RunAction(ID_WINDOW_REMOVE, GetName(), text);
}

// Returns model indexes, not proxy ones. The pointer ancestors of the first visible row are added
// because they may be scrolled out above it, while the members on screen depend on their values.
QModelIndexList CSymbolsWindow::CandidateRows() const {
    QModelIndexList rows;
    if (!view_) return rows;
    for (const QModelIndex& row : view_->GetVisibleRowIndexes(0)) rows << ToSourceIndex(row);
    if (!rows.isEmpty()) rows << symbols_->GetPointerAncestors(rows.first());
    return rows;
}

// Takes string bytes. An answer that comes when updates are no longer allowed is ignored unless
// the model reads synchronously, and so is one longer than the string limit. There is no break in
// the loop, since several rows can show the same text.
void CSymbolsWindow::OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) {
    if (!IsUpdateAllowed() && !symbols_->GetSynchronousData()) return;
    const uint32_t limit = uint32_t(SYSVAR_GetValueU64(PREF_MAX_STRING_LEN));
    if (n > limit) return;
    for (const QModelIndex& row : CandidateRows()) {
        CSymbol* s = symbols_->SymbolOf(row);
        if (!s || !s->ShowsText()) continue;
        uint64_t expected = ~0ull;
        if (s->typeTag == 15) {
            // The string lies where the pointer points, so its address is known only once the
            // pointer's own value has been read.
            if (row.data(ROLE_READ_STATE).toInt() != READ_STATE_VALID) continue;
            bool ok = false;
            expected = s->ReadValue(&ok);
            if (!ok) continue;
        } else {
            expected = s->GetAddress();
            // Other text rows hold their characters in place, and the length must be the one
            // expected for the row. With a limit of 256, a symbol of 1000 bytes matches an answer
            // of 256, and one of 20 bytes an answer of 20.
            if (n != std::min<uint64_t>(s->size, limit)) continue;
        }
        if (expected != addr) continue;
        // QByteArray copies the bytes, so the model does not depend on the buffers after this
        // call.
        symbols_->OnMemoryRead(row, QByteArray(reinterpret_cast<const char*>(data), int(n)),
                               QByteArray(reinterpret_cast<const char*>(status), int(n)));
    }
}

// Serves successful and failed reads alike, for values of 1 to 8 bytes. Rows that are already
// valid are skipped, so a late failure cannot wipe a good value. Each remaining row with the same
// size, location and zone gets the bytes, as one variable may be shown in several rows.
void CSymbolsWindow::DeliverSymData(const ELF_SYM_LOC& loc, U32 n, const char* zone, const QByteArray& bytes) {
    if (n < 1 || n > 8) return;
    for (const QModelIndex& row : CandidateRows()) {
        CSymbol* s = symbols_->SymbolOf(row);
        if (!s || row.data(ROLE_READ_STATE).toInt() == READ_STATE_VALID || s->size != n) continue;
        if (!SameUsedPieces(s->GetLocation(), loc) || !SameZone(symbols_->ZoneOf(row), zone)) continue;
        symbols_->OnValueRead(row, bytes);
    }
}

void CSymbolsWindow::OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 n, const char* zone, const U8* data) {
    DeliverSymData(loc, n, zone, QByteArray(reinterpret_cast<const char*>(data), int(n)));
}

void CSymbolsWindow::OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32 n, const char* zone) {
    DeliverSymData(loc, n, zone, QByteArray());
}

// ---- context menus --------------------------------------------------------------------------

namespace {
}  // namespace

void CSymbolsWindow::AddCurrentItemActions(QMenu* menu, const QList<int>& leading, const QList<int>& trailing) const {
    for (int id : leading)
        if (QAction* a = GetAction(id)) menu->addAction(a);
    AddMenuSeparator(menu, QString());
    for (int id : QList<int>{ID_SHOW_POINTER_VALUE_SRC, ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA,
                             ID_SHOW_SOURCE, ID_SHOW_DATA} + trailing)
        if (QAction* a = GetAction(id)) menu->addAction(a);
}

QList<int> CSymbolsWindow::DataBreakpointActionRows() const {
    constexpr int kActionBpEditWp = 397;
    const QAction* clearWp = GetAction(ID_BP_CLEAR_WP);
    return {clearWp && clearWp->isVisible() ? ID_BP_CLEAR_WP : ID_BP_SET_WP, kActionBpEditWp};
}

void CSymbolsWindow::AddMemberFuncsAction(QMenu* menu) const {
    // Visibility follows the language through UpdateActions, so outside C++ the menu gets neither
    // the switch nor a stray separator.
    if (!actionSymShowMemberFuncs_->isVisible()) return;
    AddMenuSeparator(menu, QString());
    menu->addAction(actionSymShowMemberFuncs_);
}

// Takes ownership of the menu, which must come from new and must not be used afterwards; an empty
// one is deleted without being shown. The position is in viewport coordinates. Actions added to
// the menu belong to their own parents and outlive it.
void CSymbolsWindow::ExecContextMenu(QMenu* menu, const QPoint& pos) {
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));
    }
    delete menu;
}
