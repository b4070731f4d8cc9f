// Columns of a model-view window: showing and hiding them from the header menu,
// sizing them to their contents, and the two bar switches.
#include "model_view_window.h"

#include "filter_header_view.h"
#include "sysvar.h"
#include "table_fonts.h"
#include "table_header.h"
#include "table_model.h"
#include "tree_view.h"
#include "popup_menu.h"

#include <QMenu>
#include <QScrollBar>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
constexpr int kMinColumnWidth = 27;

// An upper bound of a text's laid-out width in a font: the sum of its
// characters' widths, with room for kerning; none (INT_MAX) for a text with
// characters outside Latin-1 or control characters, which are laid out.
struct TextWidthBound {
    explicit TextWidthBound(const QFont& f) : font(f), metrics(f) { widths.fill(-1); }
    int Bound(const QString& text) {
        int sum = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u >= 0x100) return INT_MAX;
            int& width = widths[u];
            if (width < 0) width = metrics.horizontalAdvance(c);
            sum += width;
        }
        return sum + sum / 8 + 2;
    }
    QFont font;
    QFontMetrics metrics;
    std::array<int, 256> widths;
};

int DecorationWidth(const QAbstractItemView* view, const QModelIndex& index) {
    if (!view || !view->style()) return 0;
    const int spacing = view->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    int width = 0;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.isValid()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull()) {
            width = icon.actualSize(QSize(16, 16)).width() + spacing;
        } else {
            const QPixmap pixmap = decoration.value<QPixmap>();
            width = pixmap.isNull() ? 0 : pixmap.width() + spacing;
        }
    }
    if (index.data(Qt::CheckStateRole).isValid()) width = view->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return width;
}
}  // namespace

qint64 CModelViewWindow::Preference(int sysVarId) { return static_cast<qint64>(SYSVAR_GetValueU64(sysVarId)); }

int CModelViewWindow::GetVisibleColumnCount() const {
    if (header_) return header_->count() - header_->hiddenSectionCount();
    return model_ ? model_->columnCount() : 0;
}

QList<int> CModelViewWindow::GetVisibleColumns() const {
    QList<int> columns;
    if (!header_) {
        for (int c = 0; c < GetColumnCount(); ++c) columns << c;
        return columns;
    }
    for (int v = 0; v < header_->count(); ++v) {
        const int logical = header_->logicalIndex(v);
        if (!header_->isSectionHidden(logical)) columns << logical;
    }
    return columns;
}

void CModelViewWindow::SetColumnVisible(int column, bool visible, bool resize) {
    if (!view_ || !header_ || GetColumnCount() <= 0) return;
    if (!visible && GetVisibleColumnCount() <= 1) return;  // the last visible column stays
    for (int c = 0; c < GetColumnCount(); ++c) header_->setSectionResizeMode(c, QHeaderView::Interactive);
    header_->setSectionHidden(column, !visible);
    emit header_->SectionVisibilityChanged(column, visible);
    if (resize) {
        ResizeColumnToContents(column);
        const int n = GetVisibleColumnCount();
        ResizeColumnToContents(n > 0 ? header_->VisibleToLogical(n - 1) : -1);
    }
}

void CModelViewWindow::SetColumnHideable(int column, bool hideable) {
    if (!header_) return;
    if (hideable)
        header_->FixedColumns().remove(column);
    else
        header_->FixedColumns().insert(column, true);
}

void CModelViewWindow::SetColumnEditable(int column, bool editable) {
    if (model_) model_->setHeaderData(column, Qt::Horizontal, editable, Qt::EditRole);
}

int CModelViewWindow::ContentWidth(int column, bool rowsInViewOnly) const {
    if (!header_ || !view_) return kMinColumnWidth;
    int w = kMinColumnWidth;
    if (model_) {
        // The header's label loses to the style's margins and, with sorting, the arrow:
        // what the style takes from a wide section is what the title needs besides itself.
        QStyleOptionHeader option;
        option.initFrom(header_);
        option.state |= QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.rect = QRect(0, 0, 1000, header_->height());
        option.sortIndicator = view_->isSortingEnabled() ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
        const QRect label = header_->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header_);
        const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        w = QFontMetrics(header_->font()).horizontalAdvance(title) + (option.rect.width() - label.width()) + 2;
    }
    QAbstractItemModel* m = view_->model();
    if (!m) return std::max(w, kMinColumnWidth);
    const int x = header_->sectionViewportPosition(column);
    const int bottom = view_->viewport()->height();
    QModelIndex index = m->index(0, column);
    if (rowsInViewOnly) {
        const QModelIndex top = view_->indexAt(QPoint(0, 0));
        if (top.isValid()) index = top.siblingAtColumn(column);
    }
    // Rows are walked through the tree (one uniform height) rather than by pixel
    // position, so rows scrolled out of view count too, unless only the view's rows do.
    // A text is laid out only when it could be the widest: its characters' widths
    // added up bound its width, so that of thousands of rows a handful are laid out.
    struct Row {
        int bound;   // the row's width at most (INT_MAX when no bound is known)
        int extras;  // decoration and indentation
        QString text;
        const TextWidthBound* font;
    };
    std::vector<Row> rows;
    std::vector<std::unique_ptr<TextWidthBound>> fonts;
    constexpr int kRowsWhenNotShown = 100;
    for (int n = 0; index.isValid(); index = view_->indexBelow(index).siblingAtColumn(column), ++n) {
        const QRect rect = view_->visualRect(index);
        if (rowsInViewOnly && (rect.isEmpty() ? n >= kRowsWhenNotShown : rect.top() >= bottom)) break;
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        auto known = std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f->font == font; });
        if (known == fonts.end()) known = fonts.insert(fonts.end(), std::make_unique<TextWidthBound>(font));
        const int d = rect.left() - x;
        const int extras = DecorationWidth(view_, index) + (d <= 0 ? 0 : d + 14) + 14;
        QString text = index.data(Qt::DisplayRole).toString();
        const int bound = (*known)->Bound(text);
        rows.push_back(Row{bound == INT_MAX ? INT_MAX : extras + bound, extras, std::move(text), known->get()});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.bound > b.bound; });
    for (const Row& r : rows) {
        if (r.bound <= w) break;
        w = std::max(w, r.extras + r.font->metrics.horizontalAdvance(r.text));
    }
    return std::max(w, kMinColumnWidth);
}

void CModelViewWindow::ResizeColumnToContents(int column) {
    if (!header_ || !view_ || column < 0) return;
    const int w = ContentWidth(column, false);
    if (model_) model_->setHeaderData(column, Qt::Horizontal, w, Qt::SizeHintRole);
    fittingColumns_ = true;
    header_->resizeSection(column, w);
    fittingColumns_ = false;
}

void CModelViewWindow::FitColumnsAtFirstUse() {
    fitPending_ = false;
    if (columnsPlaced_ || !header_ || !view_ || !view_->model()) return;
    const int n = GetVisibleColumnCount();
    const int last = n > 0 ? header_->VisibleToLogical(n - 1) : -1;
    fittingColumns_ = true;
    // Columns only grow: a value that becomes shorter leaves the layout as it is.
    for (int v = 0; v < n; ++v) {
        const int c = header_->VisibleToLogical(v);
        if (c == last) continue;
        const int w = ContentWidth(c, true);
        if (w > header_->sectionSize(c)) header_->resizeSection(c, w);
    }
    fittingColumns_ = false;
}

// The last column takes the rest of the window, but never less than its title and
// the values in view need: a text wider than the room left makes the view scroll
// sideways instead of cutting it.
void CModelViewWindow::FitLastColumn() {
    if (!header_ || !view_ || !view_->model()) return;
    const int n = GetVisibleColumnCount();
    if (n <= 0) return;
    const int last = header_->VisibleToLogical(n - 1);
    const int needed = ContentWidth(last, true);
    const int room = view_->viewport()->width() - header_->sectionPosition(last);
    const bool stretch = needed <= room;
    fittingColumns_ = true;
    if (header_->stretchLastSection() != stretch) header_->setStretchLastSection(stretch);
    if (!stretch && header_->sectionSize(last) != needed) header_->resizeSection(last, needed);
    fittingColumns_ = false;
}

void CModelViewWindow::ScheduleColumnFit() {
    measuredValid_ = false;  // the rows or the layout changed: what was measured says nothing
    ScheduleScrollFit();
}

void CModelViewWindow::ScheduleScrollFit() {
    if (fitPending_) return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] { RunColumnFit(); });
}

void CModelViewWindow::RunColumnFit() {
    // Each scroll step measured every row in view again, though columns only grow
    // and the rows measured before cannot widen them until they change.
    const QScrollBar* bar = view_ ? view_->verticalScrollBar() : nullptr;
    const int top = bar ? bar->value() : 0, page = bar ? std::max(1, bar->pageStep()) : 1;
    const int end = top + page + 1;  // a row cut at the bottom shows too
    if (measuredValid_ && std::abs(top - measuredTop_) < page && top >= measuredFirst_ && end <= measuredEnd_) {
        fitPending_ = false;
        return;
    }
    FitColumnsAtFirstUse();
    FitLastColumn();
    if (!measuredValid_ || top > measuredEnd_ || end < measuredFirst_) {
        measuredFirst_ = top;
        measuredEnd_ = end;
    } else {
        measuredFirst_ = std::min(measuredFirst_, top);
        measuredEnd_ = std::max(measuredEnd_, end);
    }
    measuredTop_ = top;
    measuredValid_ = true;
}

void CModelViewWindow::AdjustColumnWidths() {
    if (centralWidget() && centralWidget()->isVisible() && header_ && columnsPlaced_) {
        bool narrow = false;
        for (int c = 0; c < header_->count(); ++c) {
            const int size = header_->sectionSize(c);
            if (!header_->isSectionHidden(c) && size >= 1 && size < kMinColumnWidth) narrow = true;
        }
        if (narrow)
            for (int c = 0; c < header_->count(); ++c) ResizeColumnToContents(c);
    }
    FitColumnsAtFirstUse();
    // The last column: from the rows in view, as FitLastColumn sizes it right
    // after (it fills the room left or fits those rows); measuring every row
    // of a large program's list would decide nothing that is shown.
    const int n = GetVisibleColumnCount();
    const int last = header_ ? (n > 0 ? header_->VisibleToLogical(n - 1) : -1) : 0;
    if (header_ && view_ && last >= 0) {
        const int w = ContentWidth(last, true);
        if (model_) model_->setHeaderData(last, Qt::Horizontal, w, Qt::SizeHintRole);
        fittingColumns_ = true;
        header_->resizeSection(last, w);
        fittingColumns_ = false;
    }
    FitLastColumn();
}

void CModelViewWindow::OnColumnResized(int column) {
    // Whether the last column fills the rest or scrolls depends on the room the others leave.
    if (!fittingColumns_) ScheduleColumnFit();
    // A divider dragged by hand keeps the layout the user made (the last column follows the window).
    const int n = GetVisibleColumnCount();
    if (!fittingColumns_ && header_ && (QGuiApplication::mouseButtons() & Qt::LeftButton) &&
        header_->viewport()->underMouse() && n > 0 && column != header_->VisibleToLogical(n - 1))
        columnsPlaced_ = true;
}

QAction* CModelViewWindow::GetSeparator() {
    while (separatorPool_.size() <= separatorIndex_) {
        auto* separator = new QAction(nullptr);
        separator->setSeparator(true);
        separatorPool_ << separator;
    }
    return separatorPool_[separatorIndex_];
}

QList<QAction*> CModelViewWindow::GetHeaderMenuActions() {
    separatorIndex_ = 0;
    QList<QAction*> list;
    list << GetSeparator();
    list << (Preference(PREF_FILTER_BARS_DISABLED) ? nullptr : Action("actionToggleFilterBar"));
    list << (Preference(PREF_TOTAL_VALUE_BARS_DISABLED) ? nullptr : Action("actionToggleTotalValueBar"));
    return list;
}

void CModelViewWindow::OnHeaderContextMenuRequested(const QPoint& pos) {
    OnHeaderContextMenuRequested(pos, GetHeaderMenuActions());
}

void CModelViewWindow::OnHeaderContextMenuRequested(const QPoint& pos, const QList<QAction*>& extra) {
    auto* menu = new QMenu(this);
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (header_ && header_->FixedColumns().value(c, false)) continue;
        const QString title = model_ ? model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        QAction* a = menu->addAction(title);
        a->setCheckable(true);
        a->setChecked(header_ && !header_->isSectionHidden(c));
        connect(a, &QAction::triggered, this, &CModelViewWindow::OnHeaderMenuActionTriggered);
    }
    bool first = true;
    for (QAction* a : extra) {
        if (!a || a->isSeparator()) continue;
        if (first && !menu->actions().isEmpty()) menu->addSeparator();
        first = false;
        menu->addAction(a);
    }
    if (!menu->actions().isEmpty()) {
        const QPoint global = header_ ? header_->mapToGlobal(pos) : mapToGlobal(pos);
        CPopupMenu::Exec(menu, global);
    }
    delete menu;
}

void CModelViewWindow::OnHeaderMenuActionTriggered() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !model_) return;
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == action->text()) {
            SetColumnVisible(c, action->isChecked(), true);
            return;
        }
    }
}
