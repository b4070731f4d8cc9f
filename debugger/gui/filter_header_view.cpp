/*
 * Surrounds a tree view with its detached header, a one-row filter bar, a one-row totals bar and a
 * separate vertical scroll bar. The filters live in the view's CSortFilter proxy; the filter bar
 * only displays and edits them. Bar columns are positions among the shown sections, while the
 * proxy is keyed by logical column, so ToLogical stands between the two. Signals and events mostly
 * set pass counters or flags and start a short timer, and OnTimerTimeout then does the layout,
 * totals, dialog and focus work. Both bars are built on first need, so code that may run earlier
 * must allow for null bars.
 */
#include "filter_header_view.h"

#include "filter_header_dialog.h"
#include "gui_widgets.h"
#include "item_delegate.h"
#include "sort_filter.h"
#include "table_fonts.h"
#include "table_header.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace {
constexpr int kTimerMs = 10;
// These signs are for display: RefreshFilterTexts puts them into the cells and ApplyFilterText
// turns them back into "<=" and ">=" for the proxy.
const QChar kLessEqual(0x2264);
const QChar kGreaterEqual(0x2265);

QFrame* MakeFrame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

QVBoxLayout* MakeLayout(QWidget* parent, const char* name) {
    auto* layout = new QVBoxLayout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// UpdateFont and SetBarFonts both use these heights, so the frame and the rows agree. With a line
// height of 14 for both fonts, the bars are 20 and 17 high and the frame is 37 when both are
// shown.
int FilterBarHeight() { return TableFonts::GetLineHeight(FONT_ITEM_NAME) + 6; }
int TotalValueBarHeight() { return TableFonts::GetLineHeight(FONT_ITEM_VALUE) + 3; }
}  // namespace

CFilterHeaderView::CFilterHeaderView(QWidget* parent) : QWidget(parent) { Init(); }

CFilterHeaderView::CFilterHeaderView(QWidget* parent, const QList<QAction*>& extraActions)
    : QWidget(parent), extraActions_(extraActions) {
    Init();
}

CFilterHeaderView::~CFilterHeaderView() = default;

void CFilterHeaderView::SetUpBar(QTableWidget* bar, CFilterHeaderItemDelegate* delegate) {
    bar->setContextMenuPolicy(Qt::NoContextMenu);
    bar->setAttribute(Qt::WA_MacShowFocusRect, false);
    bar->horizontalHeader()->hide();
    bar->verticalHeader()->hide();
    bar->setRowCount(1);
    bar->setShowGrid(false);
    bar->setItemDelegateForRow(0, delegate);
    bar->horizontalHeader()->setStretchLastSection(true);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tab focus only: a mouse click does not by itself give the bar the focus.
    bar->setFocusPolicy(Qt::TabFocus);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setLineWidth(0);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setAutoScroll(false);
    // CurrentChanged opens the editor as soon as another cell becomes current, so moving through
    // the bar keeps editing.
    bar->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                         QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
    bar->setSelectionMode(QAbstractItemView::NoSelection);
    bar->setWordWrap(false);
    bar->setCornerButtonEnabled(false);
}

void CFilterHeaderView::Init() {
    setObjectName(QStringLiteral("FilterHeaderView"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    frameTableHeader_ = MakeFrame(this, "frameTableHeader");
    frameTableHeader_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    frameTableHeader_->setMinimumHeight(20);
    layoutTableHeader_ = MakeLayout(frameTableHeader_, "layoutTableHeader");

    frameFilterBar_ = MakeFrame(this, "frameFilterBar");
    frameFilterBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    layoutFilterBar_ = MakeLayout(frameFilterBar_, "verticalLayout_2");

    frameTableView_ = MakeFrame(this, "frameTableView");
    layoutTableView_ = MakeLayout(frameTableView_, "layoutTableView");
    frameVerticalScrollBar_ = MakeFrame(this, "frameVerticalScrollBar");
    frameVerticalScrollBar_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    frameVerticalScrollBar_->setMinimumWidth(20);
    layoutVerticalScrollBar_ = MakeLayout(frameVerticalScrollBar_, "layoutVerticalScrollBar");
    grid->addWidget(frameTableHeader_, 0, 0);
    grid->addWidget(frameFilterBar_, 1, 0);
    grid->addWidget(frameTableView_, 2, 0);
    // The scroll bar column spans all three rows, beside the header, the bars and the table.
    grid->addWidget(frameVerticalScrollBar_, 0, 1, 3, 1);

    // Runs before any bar or view exists, which is why UpdateFont and SetBarFonts test for them.
    UpdateFont();
    setAcceptDrops(true);
    frameFilterBar_->hide();
    connect(&timer_, &QTimer::timeout, this, &CFilterHeaderView::OnTimerTimeout);
    timer_.setInterval(kTimerMs);
    // Single shot: a tick that needs another one has to start the timer again itself.
    timer_.setSingleShot(true);
}

// Creates both bars together and runs its body once; later calls return at the first line. Showing
// the filter bar, asking for a bar, editing a cell and opening the filter dialog all come through
// here.
void CFilterHeaderView::BuildBars() {
    if (filterBar_) return;
    // frameFilterBar_ has stayed hidden until now: the scroll area built here
    // shows when the frame does, as it did when it was built with the frame.
    scrollAreaFilterBar_ = new QScrollArea(frameFilterBar_);
    scrollAreaFilterBar_->setObjectName(QStringLiteral("scrollAreaFilterBar"));
    scrollAreaFilterBar_->setFocusPolicy(Qt::NoFocus);
    scrollAreaFilterBar_->setFrameShape(QFrame::NoFrame);
    scrollAreaFilterBar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollAreaFilterBar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollAreaFilterBar_->setWidgetResizable(true);
    scrollAreaFilterBar_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // UpdateFont gave the frame a fixed height, so its minimum height is the height wanted here.
    scrollAreaFilterBar_->setFixedHeight(frameFilterBar_->minimumHeight());
    layoutFilterBar_->addWidget(scrollAreaFilterBar_);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* bars = MakeLayout(contents, "verticalLayout_3");
    filterBar_ = new QTableWidget(contents);
    filterBar_->setObjectName(QStringLiteral("filterBarWidget"));
    totalValueBar_ = new QTableWidget(contents);
    totalValueBar_->setObjectName(QStringLiteral("totalValueBarWidget"));
    bars->addWidget(filterBar_);
    bars->addWidget(totalValueBar_);
    scrollAreaFilterBar_->setWidget(contents);

    filterDelegate_ = new CFilterHeaderItemDelegate(filterBar_);
    connect(filterDelegate_, &CItemDelegate::editorTextChanged, this, &CFilterHeaderView::OnFilterBarTextChanged);
    // The order matters: finishing first turns an emptied cell back into an open filter and
    // refreshes its text, and only then does the second call test whether the cell is empty.
    connect(filterDelegate_, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
                OnFilterBarEditingFinished();
                OnFilterCellEditorClosed(editor, hint);
            });
    SetUpBar(filterBar_, filterDelegate_);
    connect(filterBar_, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnFilterCellClicked);

    auto* clearAll = new QAction(QStringLiteral("Clear &All Filters"), this);
    auto* setFilter = new QAction(QStringLiteral("&Set Filter..."), this);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    connect(clearAll, &QAction::triggered, this, &CFilterHeaderView::OnActionClearAllFiltersTriggered);
    connect(setFilter, &QAction::triggered, this, &CFilterHeaderView::OnActionSetFilterTriggered);
    // These join the menu of the cell editor ahead of its own actions; the caller's extra actions
    // follow at the end.
    filterDelegate_->LeadingEditorActions() << clearAll << setFilter << separator;
    filterDelegate_->TrailingEditorActions() << extraActions_;

    totalDelegate_ = new CFilterHeaderItemDelegate(totalValueBar_);
    SetUpBar(totalValueBar_, totalDelegate_);
    connect(totalValueBar_, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnTotalValueBarCellClicked);
    totalDelegate_->TrailingEditorActions() << extraActions_;

    // Both bars start hidden; the code that compares the wanted state with isHidden() shows them.
    filterBar_->hide();
    totalValueBar_->hide();
    // The viewport is watched for the wheel, the bars themselves for keys, focus and context
    // menus.
    filterBar_->viewport()->installEventFilter(this);
    filterBar_->installEventFilter(this);
    totalValueBar_->installEventFilter(this);

    // A widget built now joins the end of its window's Tab chain: the bars go
    // back to where they stood when built with their frame, right after it.
    // setTabOrder moves only between widgets that take focus.
    frameFilterBar_->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(frameFilterBar_, filterBar_);
    QWidget::setTabOrder(filterBar_, totalValueBar_);
    frameFilterBar_->setFocusPolicy(Qt::NoFocus);

    // Earlier calls to these methods did nothing while the bars were missing, so the current state
    // is applied now. The column count goes before the widths and texts, which loop over the
    // columns.
    SetBarFonts();
    SetBarColumnCount();
    SyncBarWidths();
    RefreshFilterTexts();
    UpdateTotals();
    if (view_) OnHScrollBarValueChanged(view_->horizontalScrollBar()->value());
}

// Asking for either bar builds both, so the result is not null.
QTableWidget* CFilterHeaderView::FilterBar() {
    BuildBars();
    return filterBar_;
}

QTableWidget* CFilterHeaderView::TotalValueBar() {
    BuildBars();
    return totalValueBar_;
}

CSortFilter* CFilterHeaderView::Proxy() const { return view_ ? qobject_cast<CSortFilter*>(view_->model()) : nullptr; }

CTableHeader* CFilterHeaderView::Header() const { return view_ ? qobject_cast<CTableHeader*>(view_->header()) : nullptr; }

// With a plain header the position is taken as a visual index; without a view it is returned
// unchanged.
int CFilterHeaderView::ToLogical(int position) const {
    if (CTableHeader* header = Header()) return header->VisibleToLogical(position);
    return view_ && view_->header() ? view_->header()->logicalIndex(position) : position;
}

// A running timer is left alone, so a stream of events cannot keep pushing the next tick back.
void CFilterHeaderView::StartTimer() {
    if (!timer_.isActive()) timer_.start();
}

// Runs the pending ticks at once instead of waiting. Five layout passes with nothing new arriving
// take six rounds: one for each pass and a last one that finds no work. The limit of 20 ends the
// loop even if the ticks keep restarting the timer.
void CFilterHeaderView::Flush() {
    for (int i = 0; i < 20 && timer_.isActive(); ++i) {
        timer_.stop();
        OnTimerTimeout();
    }
}

QRect CFilterHeaderView::HeaderArea() const { return frameTableHeader_->geometry(); }

// Takes the view apart: its rows, header and vertical scroll bar go into three separate frames,
// which lets the filter bar sit between header and rows. The view remains the source of sections,
// scrolling and model.
void CFilterHeaderView::AttachView(QTreeView* view) {
    view_ = view;
    if (view && view->verticalScrollBar()) {
        // Measured before the replacement, because setVerticalScrollBar deletes the old scroll
        // bar.
        const int w = view->verticalScrollBar()->sizeHint().width();
        auto* bar = new CFilterHeaderViewVerticalScrollBar(view);
        bar->setFixedWidth(w);
        view->setVerticalScrollBar(bar);
        frameVerticalScrollBar_->setFixedWidth(w);
    }
    if (view) {
        layoutTableView_->addWidget(view);
        layoutTableHeader_->addWidget(view->header());
        layoutVerticalScrollBar_->addWidget(view->verticalScrollBar());
        frameTableHeader_->setFixedHeight(view->header()->height());
        QHeaderView* header = view->header();
        connect(header, &QHeaderView::sectionResized, this, &CFilterHeaderView::OnSectionLayoutChanged);
        connect(header, &QHeaderView::sectionMoved, this, &CFilterHeaderView::OnSectionLayoutChanged);
        connect(header, &QHeaderView::sectionCountChanged, this, &CFilterHeaderView::OnSectionCountChanged);
        connect(header, &QHeaderView::sortIndicatorChanged, this, &CFilterHeaderView::OnTableDataChanged);
        if (auto* tableHeader = qobject_cast<CTableHeader*>(header))
            connect(tableHeader, &CTableHeader::SectionVisibilityChanged, this, &CFilterHeaderView::OnSectionVisibilityChanged);
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CFilterHeaderView::OnHScrollBarValueChanged);
        connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CFilterHeaderView::OnVScrollBarRangeChanged);
        connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CFilterHeaderView::OnHScrollBarRangeChanged);
        // The view is known here only as a QTreeView, so the signal is looked up by name and
        // connected just when the view's class has it.
        if (view->metaObject()->indexOfSignal("ModelAssigned(QAbstractItemModel*)") >= 0)
            connect(view, SIGNAL(ModelAssigned(QAbstractItemModel*)), this, SLOT(OnDataModelAssigned(QAbstractItemModel*)));
        // A model set before the view was attached has already been announced, so it is connected
        // here.
        OnDataModelAssigned(view->model());
        view->installEventFilter(this);
        SetBarColumnCount();
    }
    layoutPasses_ = 5;
    StartTimer();
}

void CFilterHeaderView::SetBarColumnCount() {
    if (!filterBar_ || !view_ || !view_->header()) return;
    // Hidden sections get no bar column: a header with 6 sections, 2 of them hidden, gives bars
    // with 4 columns.
    const int n = view_->header()->count() - view_->header()->hiddenSectionCount();
    filterBar_->setColumnCount(n);
    totalValueBar_->setColumnCount(n);
}

// Remembers the wish even while this widget is not visible; the bar itself is then shown by a
// later timer tick. Hiding a bar that was never built needs no work.
void CFilterHeaderView::SetFilterBarShown(bool shown) {
    filterBarShown_ = shown;
    if (shown) BuildBars();
    if (!filterBar_) return;
    const bool should = shown && isVisible();
    // Equality means a change is due, since one side says "shown" and the other "hidden". A real
    // change also clears the filters, so that no filter stays in force behind a hidden bar.
    if (should == filterBar_->isHidden()) {
        ClearFilters();
        filterBar_->setVisible(should);
        layoutPasses_ = 1;
    }
}

void CFilterHeaderView::OnDataModelReset() { SetFilterBarShown(filterBarShown_); }

void CFilterHeaderView::ClearFilters() {
    if (!view_) return;
    if (CSortFilter* proxy = Proxy()) {
        proxy->Filters().clear();
        proxy->InvalidateFilter();
    }
    RefreshFilterTexts();
    UpdateTotals();
    // Removing filters can change the number of rows, so the scroll bar frame is checked again on
    // the next ticks.
    scrollPasses_ = 2;
    StartTimer();
}

// Hands the text to the proxy under its logical column, with the display signs turned back into
// the two-character operators. Without a proxy just the view is adjusted.
void CFilterHeaderView::ApplyFilterText(int position, const QString& text) {
    if (!view_) return;
    if (CSortFilter* proxy = Proxy()) {
        const int logical = ToLogical(position);
        QString t = text;
        t.replace(kLessEqual, QStringLiteral("<=")).replace(kGreaterEqual, QStringLiteral(">="));
        // Emitted before the proxy changes, so directly connected receivers run while the old
        // filter is still in force.
        emit FilterEdited(logical);
        proxy->SetColumnFilter(logical, t);
    }
    const QModelIndex current = view_->currentIndex();
    // If filtering has moved the current row out of sight, the row at the top of the viewport
    // becomes current.
    if (current.isValid() && !view_->visualRect(current).intersects(view_->viewport()->rect()))
        view_->setCurrentIndex(view_->indexAt(QPoint(0, 0)));
    scrollPasses_ = 2;
    StartTimer();
}

// "*" stands for no filter, and is also the answer when the model is not a CSortFilter.
QString CFilterHeaderView::FilterTextAt(int position) const {
    if (!view_) return QString();
    CSortFilter* proxy = Proxy();
    return proxy ? proxy->GetFilterText(ToLogical(position)) : QStringLiteral("*");
}

// Rewrites the cells from the proxy, leaving out keepPosition so that a cell being edited keeps
// what was typed; -1 matches no column and refreshes them all.
void CFilterHeaderView::RefreshFilterTexts(int keepPosition) {
    if (!filterBar_) return;
    // While this is set, the handlers for changed text and finished editing return at once, so
    // writing the cells cannot feed back into the proxy.
    updating_ = true;
    CSortFilter* proxy = Proxy();
    for (int i = 0; i < filterBar_->columnCount(); ++i) {
        if (i == keepPosition) continue;
        QString t = FilterTextAt(i);
        t.replace(QStringLiteral("<="), QString(kLessEqual)).replace(QStringLiteral(">="), QString(kGreaterEqual));
        QTableWidgetItem* item = filterBar_->item(0, i);
        // setColumnCount creates no items, and EditFilterCell gives up on a cell without one, so
        // missing items are made here.
        if (!item) {
            item = new QTableWidgetItem;
            filterBar_->setItem(0, i, item);
        }
        item->setText(t);
        item->setFlags(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        // A numeric filter that cannot filter says why instead of silently hiding every row.
        const QString error = proxy ? proxy->GetFilterError(ToLogical(i)) : QString();
        item->setToolTip(error);
        item->setForeground(error.isEmpty() ? QBrush() : QBrush(QColor(0xC0, 0, 0)));
    }
    updating_ = false;
}

void CFilterHeaderView::SyncColumnWidths() {
    if (!view_ || !view_->header()) return;
    SyncBarWidths();
    // The bars' own hidden flags decide: asking whether they are visible to this
    // widget would answer no while their hidden frame is what we are sizing.
    const int h = (filterBarShown_ && filterBar_ && !filterBar_->isHidden() ? filterBar_->rowHeight(0) : 0) +
                  (totalValueBarShown_ && totalValueBar_ && !totalValueBar_->isHidden() ? totalValueBar_->rowHeight(0) : 0);
    // With neither bar showing the height is 0 and the frame disappears, letting the rows move up
    // to the header.
    frameFilterBar_->setVisible(h > 0);
    if (scrollAreaFilterBar_) scrollAreaFilterBar_->setFixedHeight(h);
    frameFilterBar_->setFixedHeight(h);
}

// Gives both bars the header's section widths and makes them exactly as wide as the sum: sections
// of 100, 80 and 60 make bars of 240. Being as wide as the header, they can follow its horizontal
// scrolling pixel for pixel.
void CFilterHeaderView::SyncBarWidths() {
    if (!filterBar_ || !view_ || !view_->header()) return;
    const int n = filterBar_->columnCount();
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int w = view_->header()->sectionSize(ToLogical(i));
        filterBar_->setColumnWidth(i, w);
        totalValueBar_->setColumnWidth(i, w);
        sum += w;
    }
    filterBar_->setFixedWidth(sum);
    totalValueBar_->setFixedWidth(sum);
}

void CFilterHeaderView::UpdateFont() {
    SetBarFonts();
    const int h = (filterBarShown_ ? FilterBarHeight() : 0) + (totalValueBarShown_ ? TotalValueBarHeight() : 0);
    frameFilterBar_->setFixedHeight(h);
    if (scrollAreaFilterBar_) scrollAreaFilterBar_->setFixedHeight(h);
    if (CTableHeader* header = Header()) {
        header->SetFont();
        // A new font can change the header's height, and the frame around it is fixed, so it has
        // to follow.
        frameTableHeader_->setFixedHeight(header->height());
    }
}

void CFilterHeaderView::SetBarFonts() {
    if (!filterBar_) return;
    filterBar_->setFont(TableFonts::GetFont(FONT_ITEM_NAME));
    filterBar_->setRowHeight(0, FilterBarHeight());
    filterBar_->setFixedHeight(FilterBarHeight());
    totalValueBar_->setFont(TableFonts::GetFont(FONT_ITEM_VALUE));
    totalValueBar_->setRowHeight(0, TotalValueBarHeight());
    totalValueBar_->setFixedHeight(TotalValueBarHeight());
}

// One tick does at most one layout or scroll pass, then handles the requests noted in the flags.
// While passes are being worked off it starts the timer again; a tick that finds none stops it.
void CFilterHeaderView::OnTimerTimeout() {
    const bool should = filterBarShown_ && isVisible();
    // The same test as in SetFilterBarShown, repeated because this widget may have become visible
    // or hidden since.
    if (filterBar_ && should == filterBar_->isHidden()) {
        ClearFilters();
        filterBar_->setVisible(should);
        layoutPasses_ = 1;
    }
    UpdateTotalValueBar();
    bool stop = true;
    auto scrollPass = [&]() {
        if (view_) {
            QScrollBar* v = view_->verticalScrollBar();
            QScrollBar* h = view_->horizontalScrollBar();
            // The scroll bar's frame is shown only when there is something to scroll.
            frameVerticalScrollBar_->setVisible(v && v->maximum() > v->minimum());
            // When both scroll bars show, the vertical one is shortened by the height of the
            // horizontal one, so it ends where the rows end.
            const bool both = v && h && v->isVisible() && h->isVisible();
            layoutVerticalScrollBar_->setContentsMargins(0, 0, 0, both ? h->height() : 0);
        }
        stop = false;
    };
    if (layoutPasses_ > 0) {
        --layoutPasses_;
        SyncColumnWidths();
        // Any change to the cell under an open editor rewrites the editor from the
        // cell: what the user typed (an emptied cell) would turn back into "*".
        const bool editing = filterDelegate_ && filterDelegate_->IsEditorOpen() && filterDelegate_->CurrentEditor();
        RefreshFilterTexts(editing ? filterBar_->currentColumn() : -1);
        UpdateTotals();
        // The layout pass includes a scroll pass, so those still waiting are dropped.
        scrollPasses_ = 0;
        scrollPass();
    } else if (scrollPasses_ > 0) {
        --scrollPasses_;
        scrollPass();
    }
    if (setFilterRequested_) {
        // Cleared before the dialog opens: exec() runs its own event loop, and a tick arriving in
        // it would otherwise open a second dialog.
        setFilterRequested_ = false;
        ShowFilterDialog();
        stop = false;
    }
    // Several data changes between two ticks cost a single recalculation of the totals.
    if (dataChanged_) {
        dataChanged_ = false;
        UpdateTotals();
    }
    // The focus moves here instead of in the closeEditor handler, so the delegate's signal has
    // been fully handled by then.
    if (editorSubmitted_ || editorReverted_) {
        LeaveFilterBar();
        editorSubmitted_ = editorReverted_ = false;
    }
    if (stop)
        timer_.stop();
    else
        timer_.start();
}

void CFilterHeaderView::OnSectionLayoutChanged() {
    // Section changes schedule no layout pass while a filter cell is being edited.
    if (filterDelegate_ && filterDelegate_->IsEditorOpen()) return;
    layoutPasses_ = 5;
    StartTimer();
}

void CFilterHeaderView::OnSectionCountChanged() {
    // The column count has to match before the passes copy section widths by position.
    SetBarColumnCount();
    OnSectionLayoutChanged();
}

void CFilterHeaderView::OnSectionVisibilityChanged(int, bool) {
    SetBarColumnCount();
    OnSectionLayoutChanged();
}

void CFilterHeaderView::OnHScrollBarValueChanged(int value) {
    // The filter area's own scroll bar is switched off for display but still sets the offset,
    // which keeps the cells under their header sections.
    if (scrollAreaFilterBar_) scrollAreaFilterBar_->horizontalScrollBar()->setValue(value);
}

void CFilterHeaderView::OnHScrollBarRangeChanged() {
    scrollPasses_ = 2;
    StartTimer();
}

void CFilterHeaderView::OnVScrollBarRangeChanged() {
    scrollPasses_ = 2;
    StartTimer();
}

// Submitting a non-empty cell or reverting the edit sends the focus back to the view on the next
// tick. Other hints, such as moving on to the next cell, leave it in the bar.
void CFilterHeaderView::OnFilterCellEditorClosed(QWidget*, QAbstractItemDelegate::EndEditHint hint) {
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        QTableWidgetItem* item = filterBar_->item(0, filterBar_->currentColumn());
        editorSubmitted_ = item && !item->text().isEmpty();
    } else if (hint == QAbstractItemDelegate::RevertModelCache) {
        editorReverted_ = true;
    } else {
        return;
    }
    timer_.start();
}

void CFilterHeaderView::OnFilterCellClicked(int row, int column) {
    // Pressing the cell that is already current raises no CurrentChanged trigger, so its editor is
    // opened from here.
    if (row == filterBar_->currentRow() && column == filterBar_->currentColumn()) EditFilterCell(column);
}

// The filter follows the typing: a change in the editor reaches the proxy at once, without waiting
// for Enter.
void CFilterHeaderView::OnFilterBarTextChanged(const QString& text) {
    if (updating_) return;
    ApplyFilterText(filterBar_->currentColumn(), text);
    UpdateTotals();
}

void CFilterHeaderView::OnFilterBarEditingFinished() {
    if (updating_) return;
    const int column = filterBar_->currentColumn();
    QTableWidgetItem* item = filterBar_->item(0, column);
    // An emptied cell means "no filter": it is applied as "*", and the refresh puts the proxy's
    // text back into the cell.
    if (item && item->text().isEmpty()) {
        ApplyFilterText(column, QStringLiteral("*"));
        RefreshFilterTexts();
        UpdateTotals();
    }
}

void CFilterHeaderView::OnActionClearAllFiltersTriggered() {
    ClearFilters();
    if (view_) {
        view_->setCurrentIndex(view_->indexAt(QPoint(0, 0)));
        view_->setFocus();
    }
}

void CFilterHeaderView::OnActionSetFilterTriggered() {
    // Only noted here; the dialog opens from a timer tick, after this menu action has returned.
    setFilterRequested_ = true;
    StartTimer();
}

void CFilterHeaderView::OnDataModelAssigned(QAbstractItemModel* model) {
    // The unique connection keeps a model that is assigned twice from reporting its changes twice.
    if (model) connect(model, &QAbstractItemModel::dataChanged, this, &CFilterHeaderView::OnTableDataChanged, Qt::UniqueConnection);
}

void CFilterHeaderView::resizeEvent(QResizeEvent* event) {
    layoutPasses_ = 5;
    StartTimer();
    QWidget::resizeEvent(event);
}

// A negative position means "choose one": the first column with a filter, else column 0. With the
// texts "*", "*" and ">=10" it picks position 2.
void CFilterHeaderView::EditFilterCell(int position) {
    BuildBars();
    if (position < 0) {
        position = 0;
        for (int i = 0; i < filterBar_->columnCount(); ++i)
            if (FilterTextAt(i) != QLatin1String("*")) {
                position = i;
                break;
            }
    }
    // True for a bar without columns or a position outside it; nothing is edited then.
    if (!filterBar_->item(0, position)) return;
    filterBar_->setFocus();
    filterBar_->setCurrentCell(0, position);
    filterBar_->editItem(filterBar_->item(0, position));
}

// Gives the rows the focus and rewrites the cells from the proxy, so the bar shows the filters
// actually in force.
void CFilterHeaderView::LeaveFilterBar() {
    if (view_) view_->setFocus();
    RefreshFilterTexts();
    UpdateTotals();
    scrollPasses_ = 2;
    StartTimer();
}

void CFilterHeaderView::LeaveTotalValueBar() { LeaveFilterBar(); }

// Keys of the view and the two bars go to their own handlers, whose result says whether the key is
// used up. Apart from context menus on the bars, other events go on to their target.
bool CFilterHeaderView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == view_) return OnTreeViewKeyPressed(key);
        if (watched == filterBar_) return OnFilterBarKeyPressed(key);
        if (watched == totalValueBar_) return OnTotalValueBarKeyPressed(key);
        break;
    }
    case QEvent::FocusIn:
        if (watched == filterBar_ || watched == totalValueBar_) {
            auto* bar = static_cast<QTableWidget*>(watched);
            const int column = bar->columnAt(bar->viewport()->mapFromGlobal(QCursor::pos()).x());
            // Remembered for the "Set Filter" dialog, which has to know its column. Beside the
            // last column columnAt gives -1, which is taken as 0.
            clickedColumn_ = view_ && view_->header() ? view_->header()->logicalIndex(std::max(0, column)) : 0;
        }
        break;
    case QEvent::Wheel:
        // Turning the wheel over the filter cells scrolls the table's rows.
        if (filterBar_ && watched == filterBar_->viewport() && view_) QApplication::sendEvent(view_->viewport(), event);
        break;
    case QEvent::ContextMenu:
        if (watched == filterBar_ || watched == totalValueBar_) {
            CItemDelegate* delegate = watched == filterBar_ ? filterDelegate_ : totalDelegate_;
            // The menu belongs to the cell editor, so without an open one there is none; the event
            // is consumed either way.
            if (delegate->IsEditorOpen() && delegate->CurrentEditor()) {
                auto* ce = static_cast<QContextMenuEvent*>(event);
                // The class qualifier calls CItemDelegate's own version directly, without virtual
                // dispatch.
                delegate->CItemDelegate::ShowEditorContextMenu(delegate->CurrentEditor()->mapFromGlobal(ce->globalPos()));
            }
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool CFilterHeaderView::OnTreeViewKeyPressed(QKeyEvent* event) {
    CTableHeader* header = Header();
    switch (event->key()) {
    // Both directions lead to the filter bar if it is visible, else to the totals bar, at the
    // current column. With neither visible, the key is left to the view.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const int p = view_ && header ? header->LogicalToVisible(std::max(0, view_->currentIndex().column())) : 0;
        if (filterBar_ && filterBar_->isVisible()) {
            EditFilterCell(p);
            return true;
        }
        if (totalValueBar_ && totalValueBar_->isVisible()) {
            EditTotalValueCell(p);
            return true;
        }
        return false;
    }
    case Qt::Key_Up: {
        if (!view_ || !header) return false;
        const QModelIndex current = view_->currentIndex();
        // Up leaves the rows only from the very top: the first row without a parent, or no current
        // row. The first child of an expanded row also has row 0, but its valid parent keeps the
        // key in the tree.
        if (current.isValid() && (current.parent().isValid() || current.row() != 0)) return false;
        const int p = header->LogicalToVisible(std::max(0, current.column()));
        if (filterBar_ && filterBar_->isVisible() && !filterBar_->hasFocus()) {
            EditFilterCell(p);
            return true;
        }
        if (totalValueBar_ && totalValueBar_->isVisible() && !totalValueBar_->hasFocus()) {
            EditTotalValueCell(p);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Down goes back to the rows; Up is used up without any effect, so the table widget does not act
// on it.
bool CFilterHeaderView::OnFilterBarKeyPressed(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return true;
    if (event->key() == Qt::Key_Down) {
        LeaveFilterBar();
        return true;
    }
    return false;
}

void CFilterHeaderView::ShowFilterDialog() {
    // The last lines put the focus into the filter bar, so it must exist whatever path led here.
    BuildBars();
    auto* dialog = new CFilterHeaderDialog(this);
    dialog->setWindowTitle(QStringLiteral("Set Filter"));
    dialog->setWindowIcon(GuiUtil::GetIcon(QStringLiteral("funnel-small.png")));
    const int p = view_ && view_->header() ? view_->header()->visualIndex(std::max(0, clickedColumn_)) : 0;
    const int logical = ToLogical(std::max(0, p));
    CSortFilter* proxy = Proxy();
    dialog->SetFilter(proxy ? proxy->GetColumnFilter(logical) : ColumnFilter());
    dialog->exec();
    // Any other result leaves the filters as they were.
    if (dialog->GetResult() == 1) {
        const ColumnFilter f = dialog->GetFilter();
        if (proxy) {
            emit FilterEdited(logical);
            // The finished record goes straight into the proxy's map, bypassing SetColumnFilter,
            // so InvalidateFilter must follow for the rows to change. An inactive record, from two
            // empty bounds, removes the column's entry.
            if (f.active)
                proxy->Filters().insert(logical, f);
            else
                proxy->Filters().remove(logical);
            proxy->InvalidateFilter();
        }
        RefreshFilterTexts();
        UpdateTotals();
        scrollPasses_ = 2;
        StartTimer();
    }
    // The dialog is a child of this widget and would otherwise live until the widget is destroyed,
    // one more for each use.
    delete dialog;
    filterBar_->setCurrentCell(0, std::max(0, p));
    filterBar_->setFocus();
}
