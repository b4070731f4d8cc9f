/*
 * Shows a sample model of many rows by painting just the visible ones over the viewport of a
 * QTableWidget, which supplies the header, the horizontal bar and the drawing area but holds no
 * rows. The value of VertScrollBar is the first visible row, and the selection is stored as an
 * offset from it, so moving the bar alone also moves the selected row. The event filter routes
 * paint, mouse, wheel and key events here, and each paint first fits the bar to the current row
 * count. Disabling updates on VertScrollBar doubles as a switch that keeps programmed moves from
 * emitting RowSelected.
 */
#include "sample_table_widget.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <climits>
#include <cmath>
#include <memory>

#include "action_invocation.h"
#include "app_log.h"
#include "data_sampling_models.h"
#include "file_dialogs.h"
#include "number_format.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "status_bar.h"
#include "table_header.h"
#include "table_roles.h"
#include "typed_value.h"

namespace {
constexpr int kSampleTableWidgetColumnWidth = 100;
}

CTableWidget::CTableWidget(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("tableWidget"));
    resize(400, 300);
    setFocusPolicy(Qt::WheelFocus);
    setWindowTitle(QStringLiteral("Table Widget"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget(this);
    layout->addWidget(table);
    frameScrollbar = new QFrame(this);
    frameScrollbar->setFocusPolicy(Qt::WheelFocus);
    frameScrollbar->setFrameShape(QFrame::NoFrame);
    auto* barLayout = new QVBoxLayout(frameScrollbar);
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    VertScrollBar = new QScrollBar(Qt::Vertical, frameScrollbar);
    barLayout->addWidget(VertScrollBar);
    layout->addWidget(frameScrollbar);
    // This bar belongs to the table widget, which sets its range from the column widths; only the
    // vertical bar is the class's own.
    HorzScrollBar = table->horizontalScrollBar();

    auto* header = new CTableHeader(table);
    table->setHorizontalHeader(header);
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    table->setSortingEnabled(true);
    // GetCellRect subtracts the bar's value as pixels, which is right only with per-pixel
    // scrolling.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFrameShape(QFrame::NoFrame);
    table->setAutoScroll(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();

    actionGotoTime = new QAction(GuiUtil::GetIcon(QStringLiteral("clock-frame.png")), QStringLiteral("&Go To Time..."), this);
    actionGotoTime->setToolTip(QStringLiteral("Go To Time"));
    actionGotoTime->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    // Limits Ctrl+G to the table that holds the focus, so several sample tables can each have the
    // shortcut without making it ambiguous.
    actionGotoTime->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actionExport = new QAction(GuiUtil::GetIcon(QStringLiteral("drive-download.png")), QStringLiteral("&Export..."), this);
    actionExport->setToolTip(QStringLiteral("Export"));
    addAction(actionGotoTime);
    addAction(actionExport);
    connect(actionGotoTime, &QAction::triggered, this, &CTableWidget::OnActionGotoTimeTriggered);
    connect(actionExport, &QAction::triggered, this, &CTableWidget::OnActionExportTriggered);
    connect(VertScrollBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
    connect(HorzScrollBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
    // The slot is looked up by name first, because a string-based connect to a slot that the main
    // window lacks would fail with a run-time warning.
    if (QWidget* main = GuiUtil::GetMainWindow())
        if (main->metaObject()->indexOfSlot("OnFileExported(QString)") >= 0)
            connect(this, SIGNAL(FileExported(QString)), main, SLOT(OnFileExported(QString)));
    // The viewport filter takes over painting, clicks and the wheel; the filter on the widget
    // itself handles keys and the context menu.
    table->viewport()->installEventFilter(this);
    installEventFilter(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Replaces the model and drops every connection from the old one to this widget. A null model is
// allowed and leaves a table without columns. Row insertion signals are not connected, so appended
// rows appear with the next repaint.
void CTableWidget::SetModel(QAbstractItemModel* model) {
    if (Model) disconnect(Model, nullptr, this, nullptr);
    Model = model;
    if (Model) {
        connect(Model, &QAbstractItemModel::dataChanged, this, &CTableWidget::OnDataChanged);
        connect(Model, &QAbstractItemModel::modelReset, this, &CTableWidget::OnDataChanged);
    }
    ReloadColumns();
}

void CTableWidget::SetFont(const QFont& font) {
    // The row height drives hit testing, painting and the visible row count. A font 15 pixels high
    // gives rows of 18, the lowest pixel of which carries the grid line.
    RowHeight = QFontMetrics(font).height() + 3;
    table->viewport()->setFont(font);
    ResetColumnWidths();
    table->viewport()->update();
}

void CTableWidget::UpdateHeaderFont() {
    if (auto* header = qobject_cast<CTableHeader*>(table->horizontalHeader())) header->SetFont();
    ResetColumnWidths();
    table->viewport()->update();
}

// A new application font also applies the item value font again, so the row height is measured
// anew along with the header.
void CTableWidget::FollowFontChange(int fontId, const QFont& font) {
    if (fontId == FONT_APP) {
        UpdateHeaderFont();
        SetFont(GuiUtil::GetFont(FONT_ITEM_VALUE));
    } else if (fontId == FONT_ITEM_VALUE) {
        SetFont(font);
    } else if (fontId == FONT_TABLE_HEADER) {
        UpdateHeaderFont();
    }
}

void CTableWidget::ReloadColumns() {
    // A sorted table sorts again while its columns go, a layout change inside
    // the removal that its model's users cannot follow: sorting waits meanwhile.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setColumnCount(0);
    // The row count stays 0 from here on: cells are read from Model in OnPaint and never stored as
    // table items.
    table->setRowCount(0);
    table->clear();
    if (Model) {
        const int columns = Model->columnCount();
        table->setColumnCount(columns);
        QStringList labels;
        for (int i = 0; i < columns; ++i) labels << Model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        table->setHorizontalHeaderLabels(labels);
        table->horizontalHeader()->setStretchLastSection(true);
        ResetColumnWidths();
    }
    table->setSortingEnabled(sorting);
}

// Every column goes back to the default width, so a width set by dragging is lost on a font change
// or a column reload.
void CTableWidget::ResetColumnWidths() {
    if (!Model) return;
    for (int i = 0; i < table->columnCount(); ++i) table->horizontalHeader()->resizeSection(i, kSampleTableWidgetColumnWidth);
}

int CTableWidget::GetRowCount() const { return Model ? Model->rowCount() : 0; }

// Counts whole rows only: a viewport of 400 pixels with rows of 18 gives 22, or 10 when the model
// has just 10 rows. A viewport not yet laid out has height 0, and the fallback height stands in
// for it.
int64_t CTableWidget::GetVisibleRowCount() const {
    if (RowHeight <= 0) return 0;
    int h = table->viewport()->height();
    if (h == 0) h = FallbackViewportHeight;
    const int64_t v = h / RowHeight;
    if (!Model) return 0;
    return std::min<int64_t>(v, GetRowCount());
}

int64_t CTableWidget::GetFirstVisibleRow() const { return VertScrollBar->value(); }
// With the bar at 100 and an offset of 3 the selected row is 103. Any negative offset reads as no
// selection.
int64_t CTableWidget::GetSelectedRow() const { return SelectedRowOffset < 0 ? -1 : SelectedRowOffset + VertScrollBar->value(); }

// Fits the bar to the current row count. With 20 visible rows, growth from 1000 to 1100 rows
// raises the maximum from 980 to 1080: a bar at 980 moves on to 1080, while one at 500 stays. A
// bar at 0 of 0, with all rows in view, counts as being at the end too. Updates are off meanwhile
// so that OnScrollbarValueChanged emits no RowSelected.
void CTableWidget::UpdateScrollBar() {
    const int64_t rows = GetRowCount(), v = GetVisibleRowCount();
    const int value = VertScrollBar->value(), maximum = VertScrollBar->maximum();
    VertScrollBar->setUpdatesEnabled(false);
    if (rows - v != maximum) {
        VertScrollBar->setRange(0, static_cast<int>(std::max<int64_t>(0, rows - v)));
        // A view at the end follows the newest samples.
        VertScrollBar->setValue(value == maximum ? VertScrollBar->maximum() : value);
    }
    // The bottom margin keeps the vertical bar clear of the strip that the horizontal bar takes up
    // when it is shown.
    const int b = 1 + (HorzScrollBar->isVisible() ? HorzScrollBar->sizeHint().height() : 0);
    frameScrollbar->setContentsMargins(0, 1, 0, b);
    frameScrollbar->setVisible(rows > v);
    VertScrollBar->setUpdatesEnabled(true);
}

// Takes a row counted from the top of the view, not a model row, and column -1 for the full width.
// With rows of 18 pixels, row 2 covers y 36 to 53. The last column reaches to the right edge of
// the table.
QRect CTableWidget::GetCellRect(int64_t row, int column) const {
    const QHeaderView* header = table->horizontalHeader();
    const int shift = HorzScrollBar->isVisible() ? HorzScrollBar->value() : 0;
    int left = 0, right = table->width() - 1;
    if (column >= 0) {
        left = header->sectionPosition(column) - shift;
        if (column + 1 < table->columnCount()) right = header->sectionPosition(column + 1) - shift - 1;
    }
    const int top = static_cast<int>(row * RowHeight);
    return QRect(QPoint(left, top), QPoint(right, top + RowHeight - 1));
}

// Clamps the row into the model and stores it relative to the bar, so the bar must already stand
// where the row is in view: with the bar at 100, row 40 would give -60, which reads as no
// selection. An empty model clears the selection and emits nothing.
void CTableWidget::SelectRow(int64_t row, bool emitSignal) {
    const int64_t rows = GetRowCount();
    int64_t r = row < 1 ? 0 : row;
    if (r >= rows - 1) r = rows - 1;
    SelectedRowOffset = r < 0 ? -1 : r - VertScrollBar->value();
    if (emitSignal && r >= 0) emit RowSelected(static_cast<quint64>(r));
    table->viewport()->update();
}

void CTableWidget::ScrollToRow(int64_t row) {
    // The bar's range may be older than the newest rows; without this refresh setValue could cut
    // the target off at the old maximum.
    UpdateScrollBar();
    const int64_t rows = GetRowCount(), v = GetVisibleRowCount();
    const int64_t r = row < 0 ? 0 : row >= rows ? rows - 1 : row;
    // Centres the row where possible. With 1000 rows and 20 visible, row 500 puts the top at 490,
    // while row 995 would ask for 985 and is held at 980.
    int64_t top = std::max<int64_t>(r - v / 2, 0);
    if (top > rows - v) top = std::max<int64_t>(rows - v, 0);
    // The offset changes by the opposite of the bar's movement, so the same model row stays
    // selected: offset 5 at bar 100 becomes 7 at bar 98.
    if (SelectedRowOffset >= 0) SelectedRowOffset += VertScrollBar->value() - top;
    VertScrollBar->setUpdatesEnabled(false);
    VertScrollBar->setValue(static_cast<int>(top));
    VertScrollBar->setUpdatesEnabled(true);
    table->viewport()->update();
}

// Moves the selection by `d` rows and tries to keep it near the middle of the view. Up to the
// middle the offset changes; beyond it the rows scroll under a fixed offset, until the bar reaches
// its end and the offset takes over again.
void CTableWidget::MoveSelection(int64_t d) {
    const int64_t v = GetVisibleRowCount();
    int64_t value = VertScrollBar->value();
    int64_t p = SelectedRowOffset + d;
    if (d == 0) {
        table->viewport()->update();
        return;
    }
    if (d < 0 && p < v / 2) {
        // When the bar can take the whole step, moving it is enough: the offset stays, the
        // selected row changes by `d`, and the bar's valueChanged handler emits RowSelected.
        if (value + d >= 0) {
            VertScrollBar->setValue(static_cast<int>(value + d));
            table->viewport()->update();
            return;
        }
        VertScrollBar->setValue(VertScrollBar->minimum());
        p = std::max<int64_t>(SelectedRowOffset + d, 0);
    } else if (d > 0 && p > v / 2) {
        const int64_t maximum = VertScrollBar->maximum();
        if (value + d <= maximum) {
            VertScrollBar->setValue(static_cast<int>(value + d));
            table->viewport()->update();
            return;
        }
        // The bar takes what is left of its range and the offset takes the rest. With 20 visible
        // rows, bar 975 of 980, offset 12 and a step of 10, the bar moves 5 and the offset becomes
        // 17, so row 987 turns into row 997.
        const int64_t s = maximum - value;
        VertScrollBar->setValue(static_cast<int>(maximum));
        p = SelectedRowOffset + d - s;
        if (p > v - 1) p = v - 1;
    }
    value = VertScrollBar->value();
    SelectedRowOffset = p;
    SelectRow(value + p, true);
}

// Any of the three widgets can hold the focus, and OnPaint chooses the selection colours by this.
bool CTableWidget::HasFocusWithin() const { return hasFocus() || table->hasFocus() || table->viewport()->hasFocus(); }

bool CTableWidget::eventFilter(QObject* object, QEvent* event) {
    if (!event) return false;
    if (object == table->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // A click at y 40 with rows of 18 pixels and the bar at 100 selects row 102; below
                // the last row SelectRow clamps to it. The test guards the division.
                if (RowHeight != 0)
                    SelectRow(static_cast<QMouseEvent*>(event)->position().toPoint().y() / RowHeight + VertScrollBar->value(), true);
                return true;
            // Returning true keeps QTableWidget from painting its own empty grid over the rows
            // drawn here.
            case QEvent::Paint: OnPaint(); return true;
            case QEvent::Wheel: OnMouseWheelScrolled(static_cast<QWheelEvent*>(event)); return true;
            default: return false;
        }
    }
    if (object == this) {
        // The key press is not consumed; the function goes on to return false, so normal key
        // handling still follows.
        if (event->type() == QEvent::KeyPress) OnKeyPressed(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
            OnContextMenuRequested(static_cast<QContextMenuEvent*>(event));
            return true;
        }
    }
    return false;
}

void CTableWidget::OnKeyPressed(QKeyEvent* event) {
    const int64_t rows = GetRowCount();
    if (rows == 0) return;
    const int64_t v = GetVisibleRowCount();
    switch (event->key()) {
        // Home and End ask for a step of the full row count and rely on MoveSelection to stop at
        // the first or last row.
        case Qt::Key_Home: MoveSelection(-rows); break;
        case Qt::Key_End: MoveSelection(rows); break;
        case Qt::Key_Up: MoveSelection(-1); break;
        case Qt::Key_Down: MoveSelection(1); break;
        case Qt::Key_PageUp: MoveSelection(-v); break;
        case Qt::Key_PageDown: MoveSelection(v); break;
        default: break;
    }
}

void CTableWidget::OnMouseWheelScrolled(QWheelEvent* event) {
    if (event->angleDelta().x() != 0 && event->angleDelta().y() == 0) {
        QApplication::sendEvent(HorzScrollBar, event);
        return;
    }
    const int delta = event->angleDelta().y();
    // A bar already at its end cannot scroll further, so the wheel moves the selection instead. A
    // usual notch is 120, which as a row step carries the selection to the edge of a view of up to
    // 120 rows. When all rows fit, both ends coincide and the wheel always acts this way.
    if ((delta < 0 && VertScrollBar->value() == VertScrollBar->maximum()) ||
        (delta > 0 && VertScrollBar->value() == VertScrollBar->minimum()))
        MoveSelection(-delta);
    else
        QApplication::sendEvent(VertScrollBar, event);
}

void CTableWidget::OnScrollbarValueChanged() {
    table->viewport()->update();
    // The offset is unchanged, so after a scroll it names another row, which listeners must hear
    // about. Code that moves the bar with updates disabled stays silent. The horizontal bar is
    // connected here as well and reports the same row again.
    if (VertScrollBar->updatesEnabled() && SelectedRowOffset >= 0)
        emit RowSelected(static_cast<quint64>(SelectedRowOffset + VertScrollBar->value()));
}

void CTableWidget::OnContextMenuRequested(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addActions(actions());
    if (menu.isEmpty()) return;
    // With no rows to point at, the menu opens at the mouse cursor instead of the event's
    // position.
    const QPoint pos = GetRowCount() > 0 ? event->globalPos() : QCursor::pos();
    CPopupMenu::Exec(&menu, pos);
}

void CTableWidget::OnDataChanged() {
    // A model can change its number of columns with a reset, and the header has to be rebuilt
    // before cells are placed by its sections.
    if (Model && Model->columnCount() != table->columnCount()) ReloadColumns();
    table->viewport()->update();
}

void CTableWidget::OnPaint() {
    QPainter painter(table->viewport());
    painter.fillRect(table->viewport()->rect(), GuiUtil::GetBaseColor());
    painter.setFont(GuiUtil::GetFont(7));
    // Must come before the bar is read, since it can move the bar to follow new samples. Because
    // painting does this, the rows need no separate signal to extend the range.
    UpdateScrollBar();
    if (RowHeight <= 0) return;
    const int64_t first = VertScrollBar->value();
    int64_t n = GetVisibleRowCount();
    // One more row than fits whole, for the part of a row at the bottom edge. The work depends on
    // the height of the view, not on the number of samples.
    if (n != 0) ++n;
    const int64_t rows = GetRowCount();
    const bool focus = HasFocusWithin();
    const QColor grid = GuiUtil::GetPreferenceColor(41);
    for (int64_t j = 0; j < n; ++j) {
        const QRect r = GetCellRect(j, -1);
        const bool selected = j == SelectedRowOffset;
        // The fill stops one pixel above the row's bottom, leaving room for the grid line.
        if (selected)
            painter.fillRect(QRect(r.topLeft(), QPoint(r.right(), r.bottom() - 1)),
                             focus ? GuiUtil::GetPreferenceColor(24)
                                   : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
        painter.setPen(grid);
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        // Tested after the line is drawn, so the first empty row below the samples still gets its
        // grid line and then the loop ends.
        if (!Model || first + j >= rows) break;
        for (int k = 0; k < Model->columnCount(); ++k) {
            QRect c = GetCellRect(j, k);
            c.setLeft(c.left() + 4);
            const QString text = Model->data(Model->index(static_cast<int>(first + j), k), Qt::DisplayRole).toString();
            painter.setPen(selected ? GuiUtil::GetAltRowColor() : grid);
            painter.drawLine(c.right(), c.top(), c.right(), c.bottom());
            painter.setPen(selected && focus ? GuiUtil::GetPreferenceColor(25) : GuiUtil::GetTextColor(true));
            const int align = Model->headerData(k, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
            // A model without an alignment for the column yields 0 here, which falls back to left
            // and vertically centred.
            painter.drawText(c, align ? align : int(Qt::AlignLeft | Qt::AlignVCenter), text);
        }
    }
}

// Scrolls to the sample at a time given as text and selects it; returns the selected row, or -1
// when the input is refused. The time is handled in microseconds: a plain number counts as
// seconds, so 2.5 becomes 2,500,000, and a text with a unit is converted from nanoseconds.
int64_t CTableWidget::GoToTime(const QString& entered) {
    bool plain = false;
    double x = entered.trimmed().toDouble(&plain);
    x = plain ? x * 1e6 : static_cast<double>(UtilTextToTimeNs(entered.trimmed())) / 1000.0;
    if (x < 0 && Model && GetRowCount() > 0)
        x += Model->data(Model->index(0, 1), ROLE_RAW_VALUE).toDouble() / 1e6;  // relative to the first sample
    // The time travels as a 32-bit number, so the limit is 4,294,967,295 microseconds, a little
    // under 72 minutes.
    if (x < 0 || x > 4294967295.0 || !Model) {
        LogError(QStringLiteral("Go To Time: input value out of bounds: ") + entered);
        return -1;
    }
    // The time is passed in the row of a model index and the role number in its column, so the
    // model's index() must accept values far outside the table.
    const QModelIndex query = Model->index(static_cast<int>(static_cast<uint32_t>(x)), ROLE_SAMPLE_AT_TIME);
    const int64_t row = static_cast<int64_t>(Model->data(query, ROLE_SAMPLE_AT_TIME).toULongLong());
    // The bar moves first because SelectRow computes the offset from its value. With a maximum of
    // 980, row 990 leaves the bar at 980 and gets offset 10.
    VertScrollBar->setValue(static_cast<int>(std::min<int64_t>(row, INT32_MAX)));
    HorzScrollBar->setValue(0);
    SelectRow(row, true);
    return GetSelectedRow();
}

void CTableWidget::OnActionGotoTimeTriggered() {
    // Scripts go to a time through GoToTime; under the unattended gate the dialog
    // answers Cancel itself, and says so.
    CInputDialog dialog(this);
    dialog.SetLabelText(QStringLiteral(" Go To Time"));
    dialog.SetGroupBoxTitle(QStringLiteral("Time:"));
    dialog.SetHintText(QStringLiteral("e.g:    100s,      200.2ms,     106us,..."));
    dialog.setWindowIcon(actionGotoTime->icon());
    const QString text = dialog.GetTextValue();
    // Only a null text ends the action here; an empty one that is not null still goes to GoToTime.
    if (text.isNull()) return;
    GoToTime(text);
}

void CTableWidget::OnActionExportTriggered() {
    // The object name decides which export this is, so the owner must set it; under the
    // constructor's default name the action does nothing.
    const bool power = objectName().contains(QLatin1String("Power Sampling"));
    const bool data = objectName().contains(QLatin1String("Data Sampling"));
    if (!power && !data) return;
    const QString caption = power ? QStringLiteral("Export Power Sampling Data") : QStringLiteral("Export Data Sampling Data");
    const QString name = (power ? QStringLiteral("Kelvo_PowerSampling_") : QStringLiteral("Kelvo_DataSampling_")) +
                         UtilFormatDate(QDate::currentDate()) + QStringLiteral(".csv");
    const QString path = GuiUtil::GetSaveFileName(this, GuiUtil::GetMainWindow(), caption, name,
                                                  QStringLiteral("CSV files (*.csv);;All files (*)"), false);
    if (path.isEmpty()) return;
    // The file is not written here: the chosen path goes to RunAction with a number that tells the
    // two tables apart.
    RunAction(power ? 266 : 267, path);
}

bool CTableWidget::ExportToFile(const QString& path) {
    if (!Model) {
        // ExportSampleTable ends the progress on all its returns; this early return does the same,
        // so a caller can count on `end` in every case.
        if (Progress.end) Progress.end();
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = ExportSampleTable(Model, path, ExportStatusText, Progress, &error) == 0;
    // Override cursors form a stack, so this has to run on failure too, before the early return
    // below.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        LogError(QStringLiteral("Export to %1 failed: %2").arg(path, error));
        return false;
    }
    emit FileExported(path);
    return true;
}

void CTableWidget::UseStatusBarProgress() {
    // The bar counts in int: a table of more cells is shown in coarser steps.
    auto scale = std::make_shared<uint64_t>(1);
    Progress.begin = [scale](uint64_t minimum, uint64_t maximum, const QString& text) {
        *scale = maximum / static_cast<uint64_t>(INT_MAX) + 1;
        CStatusBar::StartProgressCallback(static_cast<int>(minimum / *scale), static_cast<int>(maximum / *scale), text);
    };
    Progress.step = [scale](uint64_t value) { CStatusBar::SetProgressValueCallback(static_cast<int>(value / *scale)); };
    Progress.end = [] { CStatusBar::EndProgressCallback(); };
}
