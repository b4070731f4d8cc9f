/*
 * Keeps a list of expression texts and turns each one into a symbol that the tree shows as a
 * top-level row. Entries and symbols are parallel lists: entry i holds the text and check state of
 * symbol i, and the entry row lies one past the last symbol. Adding, removing or editing changes
 * the entries first, and Evaluate then builds the symbols from them. An addition at the end may
 * instead take the short path of AppendEvaluated, which evaluates one row. That path is open only
 * while rowsEvaluated_ is set and the recorded context still matches; several event handlers clear
 * the flag and Evaluate sets it.
 */
#include "watch_window.h"

#include <QHash>
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "elfw_scope_names.h"
#include "elfw_src_loc.h"
#include "elfw_line_map.h"
#include "elfw_state.h"
#include "snap_memitems.h"
#include "expression.h"
#include "msg_catalogue.h"
#include "gui_widgets.h"
#include "selected_frame.h"
#include "symbol.h"
#include "sort_filter.h"
#include "tree_view.h"

#include <QMenu>

#include <functional>

namespace {
constexpr int kMsgRegisterVariables = 145;

// The text an expression is kept under: a plain name that more than one program
// symbol has gets the scope of the one it names now ("main.c"::counter), so that
// it goes on naming that one; the scoped form is taken only when it names the same.
// An expression over register variables is still watched, with a warning.
QString KeptExpressionText(const QString& text) {
    SelectLocalScopeOfSelectedFrame();
    CExpression expression(text);
    // An expression that cannot be evaluated is not rejected: each way out of this function
    // returns a text to keep, so it can be watched until it resolves.
    expression.Evaluate(CSrcLoc{});
    if (expression.HasRegisterOperand()) {
        char buffer[512];
        LogWarning(QString::fromUtf8(MSG_GetText(kMsgRegisterVariables, buffer, sizeof buffer, text.toUtf8().constData())));
    }
    const CSymbol& result = expression.GetResult();
    if (!result.handle || (result.name.isEmpty() && result.type.GetTypeText(2).isEmpty())) return text;
    QString qualified = text;
    if (!ELFW_GetSymQualifiedName(qualified, result.handle, 0) || qualified == text) return text;
    CExpression scoped(qualified);
    if (scoped.GetStatus() != EXPR_OK || scoped.Evaluate(CSrcLoc{}) < 0) return text;
    return scoped.GetResult().handle == result.handle ? qualified : text;
}
}  // namespace

// ---- model -------------------------------------------------------------------

QModelIndex CWatchDataModel::index(int row, int column, const QModelIndex& parent) const {
    // With 3 symbols the entry row is row 3, which has no symbol behind it, so its index is made
    // here with a null pointer instead of by the base model.
    if (!parent.isValid() && entryRow_ && row == int(symbols_.size()) && column >= 0 && column < kColumnCount)
        return createIndex(row, column, nullptr);
    return CSymbolsDataModel::index(row, column, parent);
}

int CWatchDataModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(symbols_.size()) + (entryRow_ ? 1 : 0);
    return CSymbolsDataModel::rowCount(parent);
}

QVariant CWatchDataModel::data(const QModelIndex& index, int role) const {
    const bool entry = index.isValid() && !index.parent().isValid() && index.row() >= int(symbols_.size());
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == kColName && entry) {
            // A background lightness of 0.5 or less counts as dark and takes the bright icon.
            const bool bright = GetBackgroundColor(index).value<QColor>().lightnessF() <= 0.5;
            return GuiUtil::GetIcon(bright ? QStringLiteral("control-000-small-bright.png") : QStringLiteral("control-000-small.png"));
        }
        return entry ? QVariant() : CSymbolsDataModel::data(index, role);
    case Qt::CheckStateRole: {
        if (index.column() != kColRefresh || entry) return QVariant();
        QModelIndex top = index;
        while (top.parent().isValid()) top = top.parent();
        // Entries change before the symbols are rebuilt (RemoveItem, then Evaluate), so a row can
        // for a moment have a symbol but no entry; the bound covers that.
        return top.row() < entries_.size() ? QVariant(entries_[top.row()].refreshState) : QVariant();
    }
    case ROLE_EXPORT_TEXT:
        // Exports the state as its number: Qt::Checked gives "2", Qt::Unchecked "0", and the entry
        // row an empty text.
        if (index.column() == kColRefresh) return data(index, Qt::CheckStateRole).toString();
        return CSymbolsDataModel::data(index, role);
    case Qt::DisplayRole:
        if (index.column() == kColType && !entry) {
            const QString type = CSymbolsDataModel::data(index, role).toString();
            const char* zone = ZoneOf(index);
            return zone && *zone ? type + QStringLiteral(" via ") + QString::fromUtf8(zone) : type;
        }
        return CSymbolsDataModel::data(index, role);
    default:
        return CSymbolsDataModel::data(index, role);
    }
}

bool CWatchDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const bool topLevel = !index.parent().isValid();
    if (topLevel && entryRow_ && index.row() == int(symbols_.size()) && role == Qt::EditRole) {
        const QString text = value.toString().trimmed();
        // The model stores nothing itself; the callback has the expression added. It is tested
        // because calling an empty std::function throws. Blank text adds nothing, yet the edit
        // counts as handled.
        if (!text.isEmpty() && onEntryTyped) onEntryTyped(text);
        return true;
    }
    if (role == Qt::CheckStateRole) {
        // One state serves the whole expression: a member passes the change to its parent, level
        // by level, until the top-level row is reached.
        if (!topLevel) return setData(index.parent().siblingAtColumn(kColRefresh), value, role);
        if (index.row() >= entries_.size()) return false;
        entries_[index.row()].refreshState = value.toInt();
        emit dataChanged(index, index);
        return true;
    }
    return CSymbolsDataModel::setData(index, value, role);
}

QVariant CWatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && section == kColName) return QStringLiteral("Expression");
    return CSymbolsDataModel::headerData(section, orientation, role);
}

Qt::ItemFlags CWatchDataModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = CSymbolsDataModel::flags(index);
    if (!index.isValid()) return f;
    if (index.column() == kColName) {
        if (index.parent().isValid())
            f &= ~Qt::ItemIsEditable;
        else
            f |= Qt::ItemIsEditable;
    }
    if (index.column() == kColRefresh) f |= Qt::ItemIsUserCheckable;
    return f;
}

void CWatchDataModel::Clear() {
    entries_.clear();
    CSymbolsDataModel::Clear();
}

void CWatchDataModel::MoveItem(int from, int to) {
    if (from == to || from < 0 || to < 0) return;
    BeginResetModel();
    // `to` is the row's final place: moving 0 to 2 in A B C D takes A out and inserts it at 2 of B
    // C D, which gives B C A D in both lists.
    if (from < entries_.size() && to < entries_.size()) entries_.move(from, to);
    if (size_t(from) < symbols_.size() && size_t(to) < symbols_.size()) {
        auto moved = std::move(symbols_[size_t(from)]);
        symbols_.erase(symbols_.begin() + from);
        symbols_.insert(symbols_.begin() + to, std::move(moved));
    }
    // Each symbol carries its own row number, so the shifted rows must be renumbered before the
    // reset ends and the views ask again.
    for (size_t i = 0; i < symbols_.size(); ++i) symbols_[i]->index = int32_t(i);
    EndResetModel();
}

// ---- window ------------------------------------------------------------------

namespace {
CWatchDataModel* NewWatchModel() { return new CWatchDataModel(nullptr); }
}  // namespace

CWatchWindow::CWatchWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, name, flags, NewWatchModel()) {
    // The cast holds because the model passed to the base class comes from NewWatchModel.
    watch_ = static_cast<CWatchDataModel*>(symbols_);
    watch_->SetEntryRow(true);
    // Typed into the entry row: Window.Add for this window, as from the console.
    watch_->onEntryTyped = [this](const QString& text) { RunAction(ID_WINDOW_ADD, GetName(), text); };
    SetFlag(WF_INPUT_ROW, true);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetColumnEditable(CSymbolsDataModel::kColName, true);
    // The expressions stay in the order the user gave them.
    view_->setSortingEnabled(false);
    // Column -1 puts Qt's sort proxy back into source order; switching off the view's sorting
    // alone would leave an order already applied.
    GetProxy()->sort(-1);
    SetColumnVisible(CSymbolsDataModel::kColRefresh, true, false);
    // The window's Clear removes every expression.
    if (ui.actionWinClear) ui.actionWinClear->setText(tr("&Remove All"));
    SetupLiveRefresh();
    SetupMoveActions();
}

CWatchWindow::~CWatchWindow() { delete presetContextMenu_; }

QStringList CWatchWindow::Expressions() const {
    QStringList list;
    for (const WatchEntry& e : watch_->Entries()) list << e.expression;
    return list;
}

void CWatchWindow::InsertItem(const QString& text, int row) {
    if (text.trimmed().isEmpty()) return;
    const QString expression = KeptExpressionText(text.trimmed());
    QList<WatchEntry>& entries = watch_->Entries();
    // -1 appends; a row past the last one adds nothing (the window is still brought up to date).
    if (row < 0) row = int(entries.size());
    // AppendEvaluated refuses before it changes anything, so going on to the insert below cannot
    // add the expression twice.
    if (row == entries.size() && AppendEvaluated(expression)) {
        KickLiveTimer();
        return;
    }
    if (row <= entries.size()) entries.insert(row, WatchEntry{expression, Qt::Checked});
    Evaluate();
    KickLiveTimer();
}

CWatchWindow::EvaluationContext CWatchWindow::CurrentEvaluationContext() {
    return {ELFW_File, ELFW_TablesReady, ELFW_LocationTablesGeneration(), SNAP_MemItems.generation,
            SNAP_MemItems.startClock, SelectedFramePc()};
}

bool CWatchWindow::AppendEvaluated(const QString& expression) {
    QList<WatchEntry>& entries = watch_->Entries();
    CSortFilter* proxy = GetProxy();
    // Evaluating one row is enough only if all the others are up to date in this same context, no
    // filter is set, and each entry has its symbol; otherwise the caller evaluates everything.
    if (!rowsEvaluated_ || !(evaluatedIn_ == CurrentEvaluationContext()) || !proxy || !proxy->Filters().isEmpty() ||
        watch_->Symbols().size() != size_t(entries.size()))
        return false;
    // The current item by its row numbers, as a rebuild keeps it.
    QList<int> currentPath;
    const QModelIndex current = view_ ? view_->currentIndex() : QModelIndex();
    // Walks from the current item up to its top-level row: member 1 of row 4 gives the path 4, 1.
    for (QModelIndex i = current; i.isValid(); i = i.parent()) currentPath.prepend(i.row());
    SelectLocalScopeOfSelectedFrame();
    // The entry and its symbol are appended as a pair, so that position i stays the same
    // expression in both lists.
    entries.append(WatchEntry{expression, Qt::Checked});
    watch_->AppendSymbol(EvaluateEntry(entries.last()));
    const QModelIndex added = watch_->index(int(entries.size()) - 1, 0);
    watch_->ClearReadState(added);
    RestoreRowExpansion(proxy->mapFromSource(added));
    if (!currentPath.isEmpty() && IsOpen()) {
        const QModelIndex again = FindIndexByPath(current.column(), currentPath);
        if (again.isValid()) SelectItem(again);
    }
    emit ContentChanged();
    UpdateVisibleItems();
    return true;
}

QList<int> CWatchWindow::AppendItems(const QStringList& texts) {
    if (texts.isEmpty()) return {};
    QList<WatchEntry>& entries = watch_->Entries();
    QHash<QString, int> rows;
    // Going backwards lets the insert overwrite later duplicates, so a text watched in rows 1 and
    // 4 maps to row 1.
    for (int i = int(entries.size()) - 1; i >= 0; --i) rows.insert(entries[i].expression, i);
    QList<int> result;
    for (const QString& text : texts) {
        int row = text.trimmed().isEmpty() ? -1 : rows.value(text, -1);
        if (row < 0 && !text.trimmed().isEmpty()) {
            row = int(entries.size());
            entries.append(WatchEntry{KeptExpressionText(text.trimmed()), Qt::Checked});
            // Keyed by the given text, not by the scoped form kept, so a repeat within the list
            // finds its row: "a", "", "b", "a" in an empty window give 0, -1, 1, 0.
            rows.insert(text, row);
        }
        result << row;
    }
    Evaluate();
    KickLiveTimer();
    return result;
}

void CWatchWindow::RemoveItem(const QString& text) {
    const QString expression = text.trimmed();
    QList<WatchEntry>& entries = watch_->Entries();
    // Only the expression itself or a scoped name of it: "counter" never removes "mycounter".
    const auto before = entries.size();
    entries.removeIf([&](const WatchEntry& e) {
        // Each matching entry goes, not just the first: "counter" removes counter, ns::counter and
        // "main.c"::counter alike.
        return e.expression == expression || e.expression.endsWith(QStringLiteral("::") + expression);
    });
    if (entries.size() != before) Evaluate();
}

void CWatchWindow::SetItemText(const QModelIndex& index, const QString& text) {
    // Takes an index of the view or of the model. Member rows and the entry row have no entry of
    // their own and are left alone; an empty text removes the expression.
    const QModelIndex source = index.model() == watch_ ? index : ToSourceIndex(index);
    if (source.parent().isValid() || source.row() >= watch_->Entries().size()) return;
    const QString expression = text.trimmed();
    if (expression.isEmpty()) {
        watch_->Entries().removeAt(source.row());
    } else {
        watch_->Entries()[source.row()].expression = expression;
    }
    Evaluate();
}

void CWatchWindow::Clear() {
    watch_->Clear();
    emit ContentChanged();
}

void CWatchWindow::Evaluate() {
    SelectLocalScopeOfSelectedFrame();
    SymbolList list;
    for (const WatchEntry& e : watch_->Entries()) list.push_back(EvaluateEntry(e));
    // Rows stay when the expressions still name the same places; the values are read again.
    const bool sameRows = list.size() == watch_->Symbols().size() && !watch_->IsSymbolListChanged(list);
    // Two expressions can name the same place, so after an edit the locations may match while the
    // row still shows the old text; hence the names are compared too. The loop runs only when both
    // lists have the same size.
    bool namesEqual = sameRows;
    for (size_t i = 0; namesEqual && i < list.size(); ++i) namesEqual = list[i]->name == watch_->Symbols()[i]->name;
    SetSymbols(std::move(list), !namesEqual);
    watch_->ClearReadStates();
    UpdateVisibleItems();
    evaluatedIn_ = CurrentEvaluationContext();
    // Set only after every row has been evaluated; until a handler below clears it or the context
    // differs, AppendEvaluated may add a row alone.
    rowsEvaluated_ = true;
}

void CWatchWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    // Any job the windows are told of (reads go to the data manager alone).
    rowsEvaluated_ = false;
    CSymbolsWindow::OnDeviceJobProcessed(job);
}

void CWatchWindow::OnProgramFileOpened(const QString& path) {
    // Cleared before the base call, so that an Evaluate made during that call can set it again.
    rowsEvaluated_ = false;
    CSymbolsWindow::OnProgramFileOpened(path);
}

void CWatchWindow::OnSysVarChanged(int varId, qint64 value) {
    rowsEvaluated_ = false;
    CSymbolsWindow::OnSysVarChanged(varId, value);
}

void CWatchWindow::OnDebugSnapshotLoaded() {
    rowsEvaluated_ = false;
    CSymbolsWindow::OnDebugSnapshotLoaded();
}

std::unique_ptr<CSymbol> CWatchWindow::EvaluateEntry(const WatchEntry& entry) const {
    auto symbol = std::make_unique<CSymbol>(CSymbol::FromExpression(entry.expression, CSrcLoc{}));
    // The row is named by the expression text, not by the symbol found; Evaluate compares these
    // names to tell whether the rows still show the same expressions.
    symbol->SetName(entry.expression);
    symbol->exprText = entry.expression;
    return symbol;
}

void CWatchWindow::Update(quint64 newPc, quint8 statusPc) {
    CSymbolsWindow::Update(newPc, statusPc);
    Evaluate();
}

void CWatchWindow::OnDeviceWriteMemDone(U64, U32, U8*) { Evaluate(); }

void CWatchWindow::OnDeviceWriteRegsDone(U32, U32*, U64*) { Evaluate(); }

void CWatchWindow::OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
    CSymbolsWindow::OnCallFrameEvaluated(stackPos, count, values, status);
    // Runs for each frame reported, as stackPos is not compared with the selected frame.
    Evaluate();
}
