/*
 * Ties a tree view, its header and filter bars, and a table model behind a sort and filter proxy
 * into one window. Set-up connects the signals of these parts to handlers that keep change marks,
 * column widths and row expansion up to date. Indexes from the view belong to the proxy and are
 * turned into source indexes before they reach the item handlers or the model. Keyboard and mouse
 * events are observed through an event filter ahead of the view's own handling, and scrollHint_
 * carries the scroll wish of a key press to the selection change that follows it. The view should
 * be set before the model, because the proxy and its connections need it.
 */
#include "model_view_window.h"
#include "action_ids.h"

#include <QContextMenuEvent>

#include "action_invocation.h"
#include "filter_header_view.h"
#include "gui_widgets.h"
#include "item_delegate.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "sort_filter.h"
#include "table_fonts.h"
#include "table_header.h"
#include "table_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
// Counts top-level rows: 19 can be expanded at once, 20 cannot. The context menu and the command
// both test against it.
constexpr int kExpandAllRowLimit = 20;

// One row describes one action for CreateActions. The name becomes the object name by which
// Action() finds it, so a renamed row needs the same change wherever that name is looked up.
struct FormActionRow {
    const char* name;
    const char* text;
    const char* tip;
    const char* shortcut;
    bool checkable;
    bool statusTip;
    int format;  ///< display format carried as data, -1 none
    const char* icon;
};
const FormActionRow kFormActions[] = {
    {"actionExpandAll", "E&xpand All", "Expand All", "Alt++", false, false, -1, "toggle-small-expand-all.png"},
    {"actionCollapseAll", "C&ollapse All", "Collapse All", "Alt+-", false, false, -1, "toggle-small-all.png"},
    {"actionDisplayAsBinary", "&Binary", "Show Value in Binary Representation", "4", true, true, 2, nullptr},
    {"actionDisplayAsDec", "&Decimal", "Show Value in Decimal Representation", "3", true, true, 10, nullptr},
    {"actionDisplayAsDefault", "&Default", "Show Value in Default Representation", "1", true, true, 0, nullptr},
    {"actionDisplayAsHex", "&Hexadecimal", "Show Value in Hexadecimal Representation", "2", true, true, 16, nullptr},
    {"actionDisplayAsChar", "&Character", "Show Value in Charachter Representation", "5", true, true, 8, nullptr},
    {"actionRefreshItem", "&Refresh Item", "Refresh Selected Item", "", false, true, -1, nullptr},
    {"actionRefreshAll", "Refres&h All", "Refresh All Items", "", false, true, -1, nullptr},
    {"actionToggleFilterBar", "&Filter Bar", "Show Filter Bar", "", true, false, -1, nullptr},
    {"actionToggleTotalValueBar", "&Total Value Bar", "Show Total Value Bar", "", true, false, -1, nullptr},
};

// Turns the number an action carries as data into the argument text of the display format command.
// A format added to the action table needs a case here, or the command gets an empty text.
const char* FormatName(int format) {
    switch (format) {
    case 0: return "DISPLAY_FORMAT_DEFAULT";
    case 2: return "DISPLAY_FORMAT_BINARY";
    case 8: return "DISPLAY_FORMAT_CHAR";
    case 10: return "DISPLAY_FORMAT_DEC";
    case 16: return "DISPLAY_FORMAT_HEX";
    default: return "";
    }
}
}  // namespace

/// The filter header of a model-view window: leaving a bar selects the first row
/// in the column the bar's cell stood in.
class CModelViewWindowFilterHeaderView : public CFilterHeaderView {
public:
    CModelViewWindowFilterHeaderView(CModelViewWindow* window, const QList<QAction*>& extra)
        : CFilterHeaderView(window, extra), window_(window) {}
    // The row is selected first, while the bar's current cell still tells the column; the base
    // class then does the leaving.
    void LeaveFilterBar() override {
        SelectFirstRow(FilterBar()->currentColumn());
        CFilterHeaderView::LeaveFilterBar();
    }
    void LeaveTotalValueBar() override {
        SelectFirstRow(TotalValueBar()->currentColumn());
        CFilterHeaderView::LeaveTotalValueBar();
    }

private:
    // The position counts visible columns and is translated to the model's column. A bar without a
    // current cell reports -1, which is taken as 0. In an empty model the index is invalid, and
    // SelectItem then keeps the current item.
    void SelectFirstRow(int position) {
        CTableHeader* header = window_->GetHeader();
        if (!header || !window_->GetView() || !window_->GetView()->model()) return;
        const int column = header->VisibleToLogical(std::max(0, position));
        window_->SelectItem(window_->GetView()->model()->index(0, column));
    }
    CModelViewWindow* window_;
};

CModelViewWindow::CModelViewWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags) {
    updateTimer_.setParent(this);
    watchdogTimer_.setParent(this);
    rowHeight_ = TableFonts::GetRowHeight();
    // Has to come before the calls below that look actions up by name, since Action() searches the
    // list filled here.
    CreateActions();
    setMinimumSize(0, 0);
    setMaximumSize(65535, 65535);
    setContextMenuPolicy(Qt::CustomContextMenu);
    AddWindowActions();
    ConnectAction(Action("actionExpandAll"), this, &CModelViewWindow::OnActionExpandAllTriggered);
    ConnectAction(Action("actionCollapseAll"), this, &CModelViewWindow::OnActionCollapseAllTriggered);
    ConnectAction(Action("actionToggleFilterBar"), this, &CModelViewWindow::OnActionToggleFilterBarTriggered);
    ConnectAction(Action("actionToggleTotalValueBar"), this, &CModelViewWindow::OnActionToggleValueBarTriggered);
    for (const char* n : {"actionDisplayAsDefault", "actionDisplayAsHex", "actionDisplayAsDec", "actionDisplayAsBinary",
                          "actionDisplayAsChar"})
        ConnectAction(Action(n), this, &CModelViewWindow::OnItemDisplayFormatActTriggered);
    ConnectAction(Action("actionRefreshItem"), this, &CModelViewWindow::OnActionRefreshItemTriggered);
    ConnectAction(Action("actionRefreshAll"), this, &CModelViewWindow::OnActionRefreshAllTriggered);
    connect(&updateTimer_, &QTimer::timeout, this, &CModelViewWindow::OnUpdateTimerTimeout);
    connect(&watchdogTimer_, &QTimer::timeout, this, &CModelViewWindow::OnWatchdogTimerTimeout);
    installEventFilter(this);
    SetActive(true);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    // Update() calls start() on this timer, which restarts a running interval, so a burst of
    // requests with gaps under 10 ms ends in one timeout after the last of them.
    updateTimer_.setInterval(10);
    updateTimer_.setSingleShot(true);
    // Fires once per start. Its handler drops the marks of reads still waiting for an answer and
    // asks again for the visible items.
    watchdogTimer_.setInterval(1000);
    watchdogTimer_.setSingleShot(true);
}

CModelViewWindow::~CModelViewWindow() {
    // The widget destructor moves the focus away; by then this is no window any
    // more, so it must not hear the application's focus changes.
    disconnect(qApp, nullptr, this, nullptr);
    // The widget destructor then hides the children, and a view with a layout
    // still pending lays itself out (its header reports resized sections): no
    // child's signal may reach this part any more.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
    qDeleteAll(separatorPool_);
    // The window owns these records. ClearStateBackup takes them out of the map before deleting
    // them, so none is deleted twice.
    qDeleteAll(stateBackups_);
}

// The actions are children of the window, so Qt deletes them with it. An empty shortcut text sets
// no shortcut, and a format of -1 leaves the action's data unset.
void CModelViewWindow::CreateActions() {
    for (const FormActionRow& row : kFormActions) {
        auto* action = new QAction(QString::fromUtf8(row.text), this);
        action->setObjectName(QLatin1String(row.name));
        action->setToolTip(QString::fromUtf8(row.tip));
        if (row.statusTip) action->setStatusTip(QString::fromUtf8(row.tip));
        if (*row.shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
        // Limits the keys to the window with the focus and its children. Several open windows use
        // the same shortcuts, such as the digits 1 to 5, and would otherwise make them ambiguous.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setCheckable(row.checkable);
        if (row.format >= 0) action->setData(row.format);
        if (row.icon) action->setIcon(GuiUtil::GetIcon(QLatin1String(row.icon)));
        formActions_ << action;
    }
    Action("actionToggleFilterBar")->setIconText(QStringLiteral("Show Filter Bar"));
    Action("actionToggleTotalValueBar")->setIconText(QStringLiteral("Show Total Value Bar"));
}

// Returns null for an unknown name. Most callers use the result without a test, so the names they
// pass have to stand in kFormActions.
QAction* CModelViewWindow::Action(const char* objectName) const {
    for (QAction* a : formActions_)
        if (a->objectName() == QLatin1String(objectName)) return a;
    return nullptr;
}

// A shortcut works once its action is added to a widget; being a child of the window is not enough
// for that.
void CModelViewWindow::AddWindowActions() {
    for (const char* n : {"actionDisplayAsDefault", "actionDisplayAsHex", "actionDisplayAsDec", "actionDisplayAsBinary",
                          "actionDisplayAsChar", "actionRefreshItem", "actionRefreshAll", "actionExpandAll",
                          "actionCollapseAll", "actionToggleFilterBar", "actionToggleTotalValueBar"})
        addAction(Action(n));
}

// ---- set-up ------------------------------------------------------------------

void CModelViewWindow::SetView(CTreeView* view, bool withFilterHeader) {
    if (!view) return;
    view_ = view;
    // Null when the view has a header of another type. GetColumnCount then asks the model, and
    // saving and restoring widths and sorting are skipped.
    header_ = qobject_cast<CTableHeader*>(view->header());
    if (model_) model_->SetView(view);
    if (withFilterHeader) {
        auto* fh = new CModelViewWindowFilterHeaderView(this, GetHeaderMenuActions());
        filterHeader_ = fh;
        fh->AttachView(view);
        fh->installEventFilter(this);
        setCentralWidget(fh);
    }
    setFocusProxy(view->viewport());
    QHeaderView* h = view->header();
    connect(h, &QHeaderView::sectionResized, this, [this](int column) { OnColumnResized(column); });
    connect(h, &QHeaderView::sortIndicatorChanged, this, &CModelViewWindow::OnSortIndicatorChanged);
    connect(h, &QHeaderView::sectionHandleDoubleClicked, this, &CModelViewWindow::OnTableHeaderColDivDblClick);
    h->viewport()->installEventFilter(this);
    connect(view, &CTreeView::collapsed, this, &CModelViewWindow::OnItemCollapsed);
    connect(view, &CTreeView::expanded, this, &CModelViewWindow::OnItemExpanded);
    // Direct connections make the handler run inside the emit, so it has finished before the view
    // goes on to open or close the row.
    connect(view, &CTreeView::AboutToExpand, this, &CModelViewWindow::OnItemAboutToExpand, Qt::DirectConnection);
    connect(view, &CTreeView::AboutToCollapse, this, &CModelViewWindow::OnItemAboutToCollapse, Qt::DirectConnection);
    connect(view, &CTreeView::DropDownItemSelected, this, &CModelViewWindow::OnDropDownItemSelected);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &CModelViewWindow::OnScrollBarValueChanged);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CModelViewWindow::OnScrollBarValueChanged);
    // Rows that come into view (scrolled to, or under a row opened) may hold wider
    // values than those the columns were fitted to: they grow as for new data.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScheduleScrollFit(); });
    connect(view, &CTreeView::expanded, this, [this] { ScheduleColumnFit(); });
    // Rows that move to other scroll positions were not measured there.
    connect(view, &CTreeView::collapsed, this, [this] { measuredValid_ = false; });
    // Key presses are taken from the view or its viewport, mouse and resize events from the
    // viewport alone, so both need the filter.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

// For a filter header that already has its view. Passing false keeps SetView from making a second
// header and from replacing the central widget. A null header leaves the present view in place.
void CModelViewWindow::SetFilterHeaderView(CFilterHeaderView* header) {
    filterHeader_ = header;
    if (header) SetView(qobject_cast<CTreeView*>(header->GetView()), false);
}

// Without a view only the model pointer is kept: no proxy is made and nothing is connected. A null
// proxy argument asks for a default one.
void CModelViewWindow::SetModel(CTableModel* model, CSortFilter* proxy) {
    model_ = model;
    if (!view_ || !model) return;
    model->SetView(view_);
    // Remembered because QAbstractItemView::setModel makes a new selection model but does not
    // delete the old one, which would pile up with each model set.
    QItemSelectionModel* oldSelection = view_->selectionModel();
    if (!proxy) proxy = new CSortFilter(view_, model);
    proxy_ = proxy;
    proxy->setSourceModel(model);
    view_->setModel(proxy);
    if (oldSelection && oldSelection != view_->selectionModel()) delete oldSelection;
    QItemSelectionModel* selection = view_->selectionModel();
    // If the view kept the same selection model, a second connection would report each change of
    // the current item twice.
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, &QItemSelectionModel::currentChanged, this, &CModelViewWindow::OnSelectionChanged);
    connect(view_->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br) {
                // Change marks are set before the fit is scheduled, so the columns are measured
                // for the data as marked.
                OnDataChanged(tl, br);
                ScheduleColumnFit();
            });
    connect(view_->model(), &QAbstractItemModel::rowsInserted, this, [this] { ScheduleColumnFit(); });
    connect(view_->model(), &QAbstractItemModel::rowsRemoved, this, [this] { measuredValid_ = false; });
    connect(view_->model(), &QAbstractItemModel::modelReset, this, [this] { ScheduleColumnFit(); });
    connect(view_->model(), &QAbstractItemModel::layoutChanged, this, [this] { ScheduleColumnFit(); });
    // The flag may have been set while there was no model to pass it to, so the new model gets it
    // here.
    model->SetUniqueIds(TestFlag(WF_UNIQUE_ITEM_IDS));
}

// ---- small operations ----------------------------------------------------------

void CModelViewWindow::ClearCurrentItem() {
    if (!view_) return;
    view_->setCurrentIndex(QModelIndex());
    view_->viewport()->update();
}

void CModelViewWindow::ScrollToItem(const QModelIndex& index, QAbstractItemView::ScrollHint hint) {
    if (view_) view_->scrollTo(index, hint);
}

void CModelViewWindow::ExpandItem(const QModelIndex& index) {
    if (view_ && index.isValid()) view_->expand(index);
}

void CModelViewWindow::ExpandTopLevelItems() {
    if (view_) view_->ExpandTopLevelItems();
}

void CModelViewWindow::ClearReadStates() {
    if (model_) model_->ClearReadStates();
}

// Needed wherever a row from the view is handed to model_ or to an item handler, because the
// view's rows are those of the proxy. Without a model the result is an invalid index.
QModelIndex CModelViewWindow::ToSourceIndex(const QModelIndex& viewIndex) const {
    return model_ ? model_->ToSourceIndex(viewIndex) : QModelIndex();
}

QModelIndex CModelViewWindow::ToViewIndex(const QModelIndex& modelIndex) const {
    return model_ ? model_->ToViewIndex(modelIndex) : QModelIndex();
}

void CModelViewWindow::ClearChangeMarks() {
    if (model_) model_->ClearChangeMarks();
}

void CModelViewWindow::UpdateViewport() {
    if (view_) view_->viewport()->update();
}

// The result tells whether there is a header, not whether the state was taken: an empty or
// rejected state also gives true. The layout is marked to be kept just for a state that was
// restored.
bool CModelViewWindow::RestoreHeaderState(const QByteArray& state) {
    if (!header_) return false;
    if (!state.isEmpty() && header_->restoreState(state)) KeepColumnLayout();
    return true;
}

void CModelViewWindow::EditFilterCell(int position) {
    // A bar on screen is a bar switched on: asking that first builds no bar for a window that shows none.
    if (filterHeader_ && filterHeader_->IsFilterBarShown() && filterHeader_->FilterBar()->isVisible())
        filterHeader_->EditFilterCell(position);
}

void CModelViewWindow::SetValueHighlighting(bool on) {
    if (auto* d = view_ ? qobject_cast<CItemDelegate*>(view_->itemDelegate()) : nullptr) d->SetValueHighlighting(on);
}

void CModelViewWindow::SetGridLines(bool horizontal, bool vertical) {
    if (auto* d = view_ ? qobject_cast<CItemDelegate*>(view_->itemDelegate()) : nullptr) d->SetGridLines(horizontal, vertical);
}

// The row is counted from the top of the viewport, not from the start of the model. With a row
// height of 20, row 3 looks at y = 60, the fourth row on screen. Below the last row the index is
// invalid and the current item stays.
void CModelViewWindow::SelectRow(int row) {
    if (view_) SelectItem(view_->indexAt(QPoint(0, row * rowHeight_)));
}

// An invalid index keeps the current item; ClearCurrentItem is the way to have none. A new current
// item reaches OnItemClicked through the selection model's signal.
void CModelViewWindow::SelectItem(const QModelIndex& viewIndex) {
    if (!view_) return;
    if (viewIndex.isValid()) view_->setCurrentIndex(viewIndex);
    view_->viewport()->update();
}

int CModelViewWindow::GetColumnCount() const {
    // The header's count includes hidden sections, so indexes up to it are logical columns, not
    // positions on screen.
    if (header_) return header_->count();
    return model_ ? model_->columnCount() : 0;
}

// Counts top-level rows. With an input row, 5 model rows give 4 unless it is asked for, and an
// empty model gives 0, not -1.
int CModelViewWindow::GetRowCount(bool includeInputRow) const {
    if (!model_) return 0;
    const int rows = model_->rowCount();
    return (!includeInputRow && TestFlag(WF_INPUT_ROW)) ? std::max(0, rows - 1) : rows;
}

QVariant CModelViewWindow::GetItemDisplayFormat(const QModelIndex& index) const { return index.data(ROLE_DISPLAY_FORMAT); }

// Walks the rows as the view lists them, so an item inside a collapsed branch or filtered out is
// not found. The first match of display text or key text wins and is returned as a source index.
QModelIndex CModelViewWindow::FindItem(const QString& text, Qt::CaseSensitivity cs) const {
    if (!view_ || !model_ || !view_->model()) return QModelIndex();
    for (QModelIndex i = view_->model()->index(0, 0); i.isValid(); i = view_->indexBelow(i)) {
        const QString display = i.data(Qt::DisplayRole).toString();
        if (display.compare(text, cs) == 0 || i.data(ROLE_KEY_TEXT).toString().compare(text, cs) == 0)
            return ToSourceIndex(i);
    }
    return QModelIndex();
}

void CModelViewWindow::AddExpandCollapseActions(QMenu* menu) {
    if (!menu) return;
    bool allExpanded = model_ != nullptr, anyExpanded = false;
    if (model_) {
        for (int r = 0; r < model_->rowCount(); ++r) {
            const QModelIndex index = model_->index(r, 0);
            // Rows without children do not count as closed. With one leaf, one open and one closed
            // row, both actions are offered; with leaves alone, neither is.
            if (model_->rowCount(index) == 0) continue;
            const bool expanded = index.data(ROLE_EXPANDED).toBool();
            allExpanded = allExpanded && expanded;
            anyExpanded = anyExpanded || expanded;
        }
    }
    if (!allExpanded && !IsFlat() && GetRowCount(true) < kExpandAllRowLimit) menu->addAction(Action("actionExpandAll"));
    if (anyExpanded && !IsFlat()) menu->addAction(Action("actionCollapseAll"));
}

void CModelViewWindow::AddHeaderMenuActions(QMenu* menu) {
    if (!menu) return;
    for (QAction* a : GetHeaderMenuActions())
        if (a) menu->addAction(a);
    CPopupMenu::AddCopyPasteActions(menu);
}

// An invalid index asks whether any edit is active. For a valid one any cell of the edited row
// counts; the parent is compared too, since row numbers repeat under each branch.
bool CModelViewWindow::IsEditingItem(const QModelIndex& index) const {
    if (!view_ || !view_->IsEditActive()) return false;
    if (!index.isValid()) return true;
    const QModelIndex edited = view_->GetEditIndex();
    return index == edited || (index.row() == edited.row() && index.parent() == edited.parent());
}

// Counts whole rows: a viewport 250 high with rows of 20 gives 12. The test for a positive row
// height guards the division.
int CModelViewWindow::GetRowsPerPage() const {
    if (!view_ || !view_->viewport() || rowHeight_ <= 0) return 0;
    return view_->viewport()->height() / rowHeight_;
}

void CModelViewWindow::SetRowHeight(int height) {
    rowHeight_ = height;
    if (model_) model_->SetRowHeight(height);
}

// ---- commands ------------------------------------------------------------------

void CModelViewWindow::OnActionExpandAllTriggered() { RunAction(ID_WINDOW_EXPAND_ALL, GetName()); }

void CModelViewWindow::OnActionCollapseAllTriggered() { RunAction(ID_WINDOW_COLLAPSE_ALL, GetName()); }

void CModelViewWindow::OnActionToggleFilterBarTriggered() {
    // A checkable action changes its check before it reports the click, so this is already the
    // state the user wants.
    SetFilterBarShown(Action("actionToggleFilterBar")->isChecked());
}

void CModelViewWindow::OnActionToggleValueBarTriggered() {
    SetTotalValueBarShown(Action("actionToggleTotalValueBar")->isChecked());
}

void CModelViewWindow::OnItemDisplayFormatActTriggered() {
    // The five format actions share this slot, and the sender tells which one was chosen. Called
    // directly, without a sender, it does nothing.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !view_) return;
    const QModelIndex row = view_->currentIndex().siblingAtColumn(0);
    // The command addresses the item by the key text of its row, or by the text in column 0 if the
    // row has no key.
    QString symbol = row.data(ROLE_KEY_TEXT).toString();
    if (symbol.isEmpty()) symbol = row.data(Qt::DisplayRole).toString();
    SetActionArguments(ID_EDIT_DISPLAY_FORMAT, symbol, QString::fromLatin1(FormatName(action->data().toInt())));
    TriggerAction(ID_EDIT_DISPLAY_FORMAT);
    // The click has toggled the checkable action by itself, and choosing the checked format would
    // leave it unchecked; this sets the checks from the item again.
    UpdateActions();
}

// Without a current item the format reads as 0, so Default is checked. The two bar checks follow
// the window's flags, which can be on while a preference keeps the bar hidden.
void CModelViewWindow::UpdateActions() {
    const QModelIndex current = view_ ? view_->currentIndex() : QModelIndex();
    const uint f = GetItemDisplayFormat(ToSourceIndex(current)).toUInt();
    Action("actionDisplayAsDefault")->setChecked(f == 0);
    Action("actionDisplayAsHex")->setChecked(f == 16);
    Action("actionDisplayAsDec")->setChecked(f == 10);
    Action("actionDisplayAsBinary")->setChecked(f == 2);
    Action("actionDisplayAsChar")->setChecked(f == 8);
    Action("actionToggleFilterBar")->setChecked(TestFlag(WF_FILTER_BAR_SHOWN));
    Action("actionToggleTotalValueBar")->setChecked(TestFlag(WF_TOTAL_VALUE_BAR_SHOWN));
}

void CModelViewWindow::ExpandAll() {
    if (!ExpandAllRefusal().isEmpty()) return;
    ExpandTopLevelItems();
}

// An empty text means that Expand All may run. With 19 rows it is empty; with 20 it names the
// limit and the count.
QString CModelViewWindow::ExpandAllRefusal() const {
    const int rows = GetRowCount(true);
    if (rows < kExpandAllRowLimit) return QString();
    return QStringLiteral("Expand All works on fewer than %1 top-level rows (the input row counts); the window has %2")
        .arg(kExpandAllRowLimit)
        .arg(rows);
}

void CModelViewWindow::CollapseAll() {
    if (view_) {
        view_->collapseAll();
        // Every branch gives its rows back, whether or not the view told of its collapse.
        QAbstractItemModel* shown = view_->model();
        for (int r = 0; shown && r < shown->rowCount(); ++r) ReleaseCollapsedRows(shown->index(r, 0));
    }
    // The mark outlives the collapse in the model. Left there, OnItemExpanded would open the inner
    // branches again as soon as their parent is opened.
    if (model_) model_->RemoveRoleValue(ROLE_EXPANDED, 1);
}

void CModelViewWindow::ScrollToTop() {
    if (view_) view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->minimum());
}

void CModelViewWindow::ScrollToBottom() {
    if (view_) view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

// The scroll bars clamp to their range, so a step beyond either end stops at the end.
void CModelViewWindow::ScrollBy(int dx, int dy) {
    if (!view_) return;
    if (QScrollBar* v = view_->verticalScrollBar()) v->setValue(v->value() + dy);
    if (QScrollBar* h = view_->horizontalScrollBar()) h->setValue(h->value() + dx);
}

void CModelViewWindow::ApplyEditFocus() {
    if (filterHeader_ && TestFlag(WF_FILTER_BAR_SHOWN)) filterHeader_->EditFilterCell(0);
}

void CModelViewWindow::AddDisplayFormatMenu(QMenu* parent) {
    if (!parent) return;
    QMenu* menu = parent->addMenu(QStringLiteral("Displa&y As"));
    for (const char* n : {"actionDisplayAsDefault", "actionDisplayAsHex", "actionDisplayAsDec", "actionDisplayAsBinary",
                          "actionDisplayAsChar"})
        menu->addAction(Action(n));
}

void CModelViewWindow::AddItemDisplayFormatMenu(QMenu* menu) {
    if (!menu || !view_) return;
    const QModelIndex current = ToSourceIndex(view_->currentIndex());
    // The entry row holds no value whose format could change.
    if (!current.isValid() || current.data(ROLE_FIXED_ROW).toBool()) return;
    // Serves as the sign that the submenu is already there: each submenu uses the same action
    // objects, so finding this one is enough.
    QAction* first = Action("actionDisplayAsDefault");
    for (const QAction* a : menu->actions())
        if (a->menu() && a->menu()->actions().contains(first)) return;  // one copy per menu
    AddDisplayFormatMenu(menu);
}

void CModelViewWindow::OnDropDownItemSelected(const QModelIndex& index, int, const QString& text) {
    if (model_) model_->setData(ToSourceIndex(index), text, Qt::EditRole);
}

// ---- selection and focus -------------------------------------------------------

void CModelViewWindow::OnSelectionChanged(const QModelIndex& current, const QModelIndex&) {
    // The hint is set by a key press and used for one change of the current item; -1 means that
    // the view is not scrolled from here, as after a mouse press.
    if (scrollHint_ != -1 && view_) {
        const int column = view_->GetFirstVisibleColumn();
        if (column >= 0) view_->scrollTo(current.siblingAtColumn(column), QAbstractItemView::ScrollHint(scrollHint_));
    }
    scrollHint_ = -1;
    OnItemClicked(ToSourceIndex(current));
}

void CModelViewWindow::OnFocusChanged(bool focused) {
    if (focused && view_ && view_->currentIndex().isValid()) {
        // Getting the focus back does not change the current item, so no selection signal comes;
        // the item is reported here instead.
        OnItemClicked(ToSourceIndex(view_->currentIndex()));
        UpdateActions();
    }
    CWindow::OnFocusChanged(focused);
}

// ---- input ---------------------------------------------------------------------

bool CModelViewWindow::eventFilter(QObject* watched, QEvent* event) {
    // Events are observed, not consumed: the base class decides the result. The handlers run
    // before the view treats the event, which is why a scroll hint set on a key press is ready
    // when the view moves the current item.
    if (view_) {
        if (event->type() == QEvent::KeyPress && (watched == view_ || watched == view_->viewport()))
            OnKeyPressed(static_cast<QKeyEvent*>(event));
        if (watched == view_->viewport()) {
            switch (event->type()) {
            case QEvent::Resize: ScheduleColumnFit(); break;
            case QEvent::MouseMove: OnMouseMoved(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonPress: OnMousePressed(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonDblClick: OnMouseDoubleClicked(static_cast<QMouseEvent*>(event)); break;
            default: break;
            }
        }
    }
    return CWindow::eventFilter(watched, event);
}

void CModelViewWindow::OnKeyPressed(QKeyEvent* event) {
    if (!view_) return;
    switch (event->key()) {
    case Qt::Key_Plus: ExpandCurrentItem(); break;
    case Qt::Key_Minus: CollapseCurrentItem(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: OnItemActivated(ToSourceIndex(view_->currentIndex())); break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    // An arrow key scrolls just far enough to show the new row. Keys without a case of their own
    // ask for the new row at the top of the view.
    case Qt::Key_Down: scrollHint_ = QAbstractItemView::EnsureVisible; break;
    case Qt::Key_PageUp: ScrollBy(0, -(GetRowsPerPage() + 1)); break;
    case Qt::Key_PageDown: ScrollBy(0, GetRowsPerPage()); break;
    default: scrollHint_ = QAbstractItemView::PositionAtTop; break;
    }
    view_->viewport()->update();
}

// The first child serves as the test for children, so a leaf is left as it is. The child becomes
// current, and pressing the key again goes one level deeper. Without a current item the first
// top-level row is selected.
void CModelViewWindow::ExpandCurrentItem() {
    const QModelIndex current = view_->currentIndex();
    const QModelIndex child = view_->model() ? view_->model()->index(0, 0, current.siblingAtColumn(0)) : QModelIndex();
    if (!child.isValid()) return;
    view_->expand(current.siblingAtColumn(0));
    SelectItem(child);
    OnItemClicked(ToSourceIndex(child));
}

// An open row with children closes itself; a leaf or a closed row closes its parent instead. On a
// member of a structure, the first press closes the structure and selects it, the next closes what
// holds the structure. A closed top-level row has no parent and nothing happens.
void CModelViewWindow::CollapseCurrentItem() {
    const QModelIndex current = view_->currentIndex().siblingAtColumn(0);
    const bool hasChild = view_->model() && view_->model()->index(0, 0, current).isValid();
    const QModelIndex target = hasChild && current.data(ROLE_EXPANDED).toBool() ? current : current.parent();
    if (!target.isValid()) return;
    view_->collapse(target);
    SelectItem(target);
    OnItemClicked(ToSourceIndex(target));
}

void CModelViewWindow::OnMousePressed(QMouseEvent* event) {
    // A click must not scroll the view, so a hint left over from a key press is dropped.
    scrollHint_ = -1;
    dragStart_ = event->position().toPoint();
    const QModelIndex index = view_->indexAt(dragStart_);
    // Pressing the current item again raises no selection signal, so it is reported directly;
    // another item is reported through that signal, which avoids a second report. A press on empty
    // space keeps the current item.
    if (index == view_->currentIndex())
        OnItemClicked(ToSourceIndex(index));
    else
        SelectItem(index);
}

void CModelViewWindow::OnMouseDoubleClicked(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view_->indexAt(pos);
    // The item's rectangle starts after its indentation, so a double click on the indentation or
    // the expand mark does not activate the row. With the item at 40 and the root at 0, x = 25 is
    // ignored and x = 45 activates.
    if (pos.x() < view_->visualRect(index).left() - view_->visualRect(view_->rootIndex()).left()) return;
    ActivateItem(ToSourceIndex(index));
}

void CModelViewWindow::OnMouseMoved(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Looked up where the button went down, since the mouse may already be over another row when
    // the drag starts.
    const QModelIndex index = view_->indexAt(dragStart_);
    if (!index.isValid()) return;
    // Keeps a slightly shaky click from becoming a drag. With a drag distance of 10, a move of 6
    // across and 5 down counts as 11 and starts one; 6 and 3 does not.
    if ((event->position().toPoint() - dragStart_).manhattanLength() < QApplication::startDragDistance()) return;
    if (QDrag* drag = CreateDrag(index)) drag->exec(Qt::CopyAction);
}

QDrag* CModelViewWindow::CreateDrag(const QModelIndex& index) {
    if (!view_ || !model_) return nullptr;
    const QString text = index.data(Qt::DisplayRole).toString();
    QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    // The decoration may be held as an icon rather than a pixmap; the pixmap is then empty and the
    // icon is drawn at 16 by 16.
    if (icon.isNull()) icon = index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16);
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const QRect r = view_->visualRect(index);
    const int iconWidth = icon.isNull() ? 0 : icon.width() + 6;
    // An icon 16 wide and a text of 50 give 22 + 50 + 12 = 84. The lower bound of 1 matters for a
    // row without a visible rectangle, since a painter cannot work on an empty pixmap.
    QPixmap pixmap(std::max(1, iconWidth + textWidth + 12), std::max(1, r.height()));
    pixmap.fill(GuiUtil::GetBaseColor());
    QPainter painter(&pixmap);
    painter.setPen(GuiUtil::GetTextColor(true));
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    if (!icon.isNull()) painter.drawPixmap(0, 0, icon);
    painter.setFont(font);
    painter.drawText(QRect(QPoint(iconWidth, 1), QPoint(pixmap.width() - 1, pixmap.height() - 1)), text);
    painter.end();
    auto* drag = new QDrag(view_);
    auto* mime = new QMimeData;
    mime->setText(text);
    drag->setMimeData(mime);
    // The offset of the press within the item keeps the picture under the mouse at the spot where
    // it was grabbed.
    drag->setHotSpot(dragStart_ - r.topLeft());
    drag->setPixmap(pixmap);
    return drag;
}

// Takes a position in window coordinates and passes it on relative to the area hit. The header is
// tested first, and a position in neither area opens no menu. While a cell is being edited no menu
// opens either.
void CModelViewWindow::ShowContextMenu(const QPoint& pos) {
    if (view_ && view_->IsEditActive()) return;
    QRect headerRect;
    if (filterHeader_ && filterHeader_->isVisible())
        headerRect = QRect(filterHeader_->mapTo(this, filterHeader_->HeaderArea().topLeft()), filterHeader_->HeaderArea().size());
    else if (view_ && view_->isVisible())
        headerRect = QRect(view_->header()->mapTo(this, QPoint(0, 0)), view_->header()->size());
    // Without a visible viewport the whole window counts as the item area, so a window without a
    // view still gets its menu.
    QRect viewportRect = rect();
    if (view_ && view_->viewport()->isVisible())
        viewportRect = QRect(view_->viewport()->mapTo(this, QPoint(0, 0)), view_->viewport()->size());
    if (headerRect.contains(pos))
        OnHeaderContextMenuRequested(pos - headerRect.topLeft());
    else if (viewportRect.contains(pos))
        OnContextMenuRequested(pos - viewportRect.topLeft());
}

QPoint CModelViewWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    // From the keyboard the menu opens under the current item, not where the mouse happens to be.
    if (event->reason() != QContextMenuEvent::Mouse && view_ && view_->currentIndex().isValid()) {
        const QRect r = view_->visualRect(view_->currentIndex());
        // Mapped to window coordinates, as is the mouse position below, because ShowContextMenu
        // compares its argument with rectangles in that system.
        return view_->viewport()->mapTo(this, QPoint(5, r.bottom()));
    }
    return mapFromGlobal(event->globalPos());
}
