/*
 * Runs a tree whose expansion, check boxes, drop-down cells and branch boxes are handled here
 * instead of by Qt's defaults. Mouse events arrive in viewportEvent, which consumes clicks on the
 * branch area, the check box and the drop-down zone and passes the rest to QTreeView; keys arrive
 * in keyPressEvent. Both end in expand and collapse, which ask through a signal first and record
 * the state in the model under ROLE_EXPANDED. The remaining methods choose cell colours, list rows
 * for callers by walking down with indexBelow, and keep large data notices and re-sorting under
 * control.
 */
#include "tree_view.h"

#include <QHeaderView>
#include <QLayout>

#include "item_delegate.h"
#include "preference_colors.h"
#include "table_fonts.h"
#include "table_header.h"
#include "table_roles.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {
// Base indexes of two runs of three preference colours: change levels 1 to 3 take 4 to 6 for the
// fill and 7 to 9 for the text.
enum { kChangeFill1 = 4, kChangeText1 = 7 };
}

CTreeView::CTreeView(QWidget* parent, bool sortingEnabled) : QTreeView(parent) {
    auto* header = new CTableHeader(this);
    setHeader(header);
    header->setSectionsMovable(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setUniformRowHeights(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoScroll(false);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setIndentation(14);
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new CItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Together with setExpandsOnDoubleClick(false) this stops Qt from expanding rows on user input
    // by itself, which would bypass the signals and ROLE_EXPANDED that expand and collapse take
    // care of.
    setItemsExpandable(false);
    setSortingEnabled(sortingEnabled);
    header->setSortIndicatorShown(sortingEnabled);
}

CTreeView::~CTreeView() { delete dropDown_; }

void CTreeView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    emit ModelAssigned(model);
}

// ---- expansion ---------------------------------------------------------------

void CTreeView::expand(const QModelIndex& index) {
    bool proceed = true;
    // A receiver refuses by clearing proceed, and then neither the model nor the view changes.
    // QTreeView::expand is not virtual, so a call through a QTreeView pointer skips both the
    // signal and the model update.
    emit AboutToExpand(index, proceed);
    if (!proceed) return;
    if (model()) model()->setData(index, 1, ROLE_EXPANDED);
    QTreeView::expand(index);
}

void CTreeView::collapse(const QModelIndex& index) {
    bool proceed = true;
    emit AboutToCollapse(index, proceed);
    if (!proceed) return;
    if (model()) model()->setData(index, 0, ROLE_EXPANDED);
    QTreeView::collapse(index);
}

void CTreeView::ToggleExpansion(const QModelIndex& index) {
    if (isExpanded(index))
        collapse(index);
    else
        expand(index);
}

void CTreeView::ExpandTopLevelItems() {
    if (!model()) return;
    for (int i = 0; i < model()->rowCount(); ++i) {
        const QModelIndex index = model()->index(i, 0);
        if (!index.parent().isValid() && !index.data(ROLE_FIXED_ROW).toBool()) expand(index);
    }
}

void CTreeView::SetAllTopLevelChecked(CTreeView* view, bool checked) {
    if (!view || !view->model()) return;
    QAbstractItemModel* m = view->model();
    for (int i = 0; i < m->rowCount(); ++i) {
        const QModelIndex index = m->index(i, 1);
        if (index.data(ROLE_FIXED_ROW).toBool()) continue;
        m->setData(index, checked ? 2 : 0, Qt::CheckStateRole);
    }
}

// ---- editing -----------------------------------------------------------------

bool CTreeView::edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) {
    if (trigger != QAbstractItemView::NoEditTriggers) {
        editActive_ = QTreeView::edit(index, trigger, event);
        editIndex_ = editActive_ ? QModelIndex(index) : QModelIndex();
        return editActive_;
    }
    // Qt passes plain mouse events through here with NoEditTriggers so that the delegate can see
    // them. The base result may then mean "event handled" rather than "editor open", so it is
    // dropped and the tracked state is returned.
    editActive_ = false;
    editIndex_ = QModelIndex();
    QTreeView::edit(index, trigger, event);
    return editActive_;
}

void CTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Cleared before the base call, because a hint such as EditNextItem makes the base class open
    // the next editor through edit(), which sets both fields again. Clearing afterwards would lose
    // that edit.
    editActive_ = false;
    editIndex_ = QModelIndex();
    QTreeView::closeEditor(editor, hint);
}

void CTreeView::editorDestroyed(QObject* editor) {
    editActive_ = false;
    editIndex_ = QModelIndex();
    QTreeView::editorDestroyed(editor);
}

bool CTreeView::ToggleCheckState(const QModelIndex& index) {
    if (!index.isValid() || !model()) return false;
    for (int i = 0; i < model()->columnCount(); ++i) {
        if (isColumnHidden(i)) continue;
        const QModelIndex cell = index.siblingAtColumn(i);
        if (!(model()->flags(cell) & Qt::ItemIsUserCheckable)) continue;
        // Just the first visible checkable cell of the row changes. Unchecked (0) becomes checked
        // (2); checked and partially checked both become 0.
        model()->setData(cell, cell.data(Qt::CheckStateRole).toInt() == 0 ? 2 : 0, Qt::CheckStateRole);
        return true;
    }
    return false;
}

// ---- input -------------------------------------------------------------------

void CTreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (ToggleCheckState(current)) return;
        // A row without a check box opens its first editable cell instead. AllEditTriggers starts
        // the editor whatever triggers the view has set. The key is consumed even if neither
        // applies.
        if (current.isValid() && model()) {
            for (int i = 0; i < model()->columnCount(); ++i) {
                const QModelIndex cell = current.siblingAtColumn(i);
                if (model()->flags(cell) & Qt::ItemIsEditable) {
                    edit(cell, QAbstractItemView::AllEditTriggers, nullptr);
                    break;
                }
            }
        }
        return;
    case Qt::Key_Left: {
        QScrollBar* bar = horizontalScrollBar();
        // One press does one step: scroll left while there is room, else collapse the current row,
        // else collapse the parent and move to it. If a receiver refuses the parent's collapse,
        // the current index still moves there.
        if (bar && bar->value() > 0) {
            bar->setValue(bar->value() - bar->singleStep());
        } else if (isExpanded(current) && model() && model()->index(0, 0, current).isValid()) {
            collapse(current);
            scrollTo(current, QAbstractItemView::EnsureVisible);
        } else if (current.parent().isValid()) {
            const QModelIndex parent = current.parent();
            collapse(parent);
            setCurrentIndex(parent);
            scrollTo(parent, QAbstractItemView::EnsureVisible);
        }
        return;
    }
    case Qt::Key_Right:
        if (current.isValid()) expand(current.siblingAtColumn(0));
        QTreeView::keyPressEvent(event);
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}

int CTreeView::BranchLeft(const QModelIndex& index) const {
    // In the tree column, visualRect starts to the right of the indentation, so a point that hits
    // the cell but lies left of this value is in the branch area. For a top-level row with the
    // indentation of 14 and no scrolling, a click at 9 toggles the row and one at 20 does not.
    return visualRect(index).left() - visualRect(rootIndex()).left();
}

bool CTreeView::HandleLeftPress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return false;
    const QRect r = visualRect(index);
    // The drop-down zone is a strip at the cell's right end, about as wide as the row is high:
    // with the right edge at 199 and a height of 18, x has to exceed 181. The index is stored
    // first because OnDropDownIndexChanged reports it later.
    if (index.data(ROLE_MENU_INDICATOR).isValid() && pos.x() > r.right() - r.height()) {
        dropDownIndex_ = index;
        ShowDropDown(index);
        return true;
    }
    if (pos.x() < BranchLeft(index)) {
        ToggleExpansion(index);
        return true;
    }
    return false;
}

void CTreeView::updateGeometries() {
    QHeaderView* h = header();
    if (!h || h->parentWidget() == this) return QTreeView::updateGeometries();
    // The header was moved into a frame above the view (the filter header): the rows need no
    // room on top for it, and its place is the frame layout's. The base class keeps a
    // header-high margin and moves the header to where it would stand inside the view.
    QTreeView::updateGeometries();
    // Runs after the base call, which has just reserved the header's height. The layout is then
    // activated at once so that the header goes back to its place in the frame.
    if (viewportMargins().top() != 0) setViewportMargins(0, 0, 0, 0);
    if (QLayout* frame = h->parentWidget() ? h->parentWidget()->layout() : nullptr) {
        frame->invalidate();
        frame->activate();
    }
}

bool CTreeView::viewportEvent(QEvent* event) {
    if (!event) return false;
    switch (event->type()) {
    case QEvent::Leave:
        dropRow_ = -1;
        break;
    case QEvent::MouseButtonPress:
        if (HandleLeftPress(static_cast<QMouseEvent*>(event))) return true;
        break;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const QModelIndex index = indexAt(pos);
        const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth);
        // The check box is taken to start at the cell's left edge: with that edge at 14 and an
        // indicator 13 wide, x from 15 to 26 toggles. Consuming the release matters because Qt's
        // own delegates toggle on release as well, which would undo the change.
        if (index.isValid() && (model()->flags(index) & Qt::ItemIsUserCheckable) && pos.x() > BranchLeft(index) &&
            pos.x() < BranchLeft(index) + w) {
            model()->setData(index, index.data(Qt::CheckStateRole).toInt() == 0 ? 2 : 0, Qt::CheckStateRole);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) break;
        const QPoint pos = me->position().toPoint();
        const QModelIndex index = indexAt(pos);
        // Qt sends a double-click in place of the second press, so without this case the second of
        // two quick clicks on a branch box would not toggle it. Elsewhere the base class gets the
        // event and may start editing.
        if (index.isValid() && pos.x() < BranchLeft(index)) {
            ToggleExpansion(index);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// ---- drop-down cells ---------------------------------------------------------

void CTreeView::ShowDropDown(const QModelIndex& index) {
    const QRect r = visualRect(index);
    if (!dropDown_) {
        dropDown_ = new QComboBox(this);
        dropDown_->hide();
        connect(dropDown_, &QComboBox::activated, this, &CTreeView::OnDropDownIndexChanged);
    }
    dropDown_->clear();
    dropDown_->setFixedHeight(r.height());
    const QVariantList entries = index.data(ROLE_MENU_INDICATOR).toList();
    if (entries.isEmpty()) return;
    const QFontMetrics fm(TableFonts::GetFont(FONT_ITEM_NAME));
    int w = 0;
    for (const QVariant& entry : entries) {
        w = std::max(w, fm.horizontalAdvance(entry.toString()));
        dropDown_->addItem(entry.toString(), QVariant());
    }
    dropDown_->setFixedWidth(w + 10);
    // The list is aligned to the cell's right edge. In a cell at 50 that is 100 wide, a widest
    // entry of 60 gives a width of 70 and x = 50 + 30 = 80; a list wider than the cell starts at
    // its left edge.
    dropDown_->move(r.left() + std::max(0, r.width() - (w + 10)), r.top());
    dropDown_->showPopup();
}

void CTreeView::OnDropDownIndexChanged(int index) {
    if (dropDown_) emit DropDownItemSelected(dropDownIndex_, index, dropDown_->itemText(index));
}

// ---- painting ----------------------------------------------------------------

void CTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (indentation() == 0) return;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid()) painter->fillRect(rect, background.canConvert<QColor>() ? QBrush(background.value<QColor>()) : background.value<QBrush>());
    auto* delegate = qobject_cast<CItemDelegate*>(itemDelegate());
    if (!delegate || delegate->HorizontalGrid()) {
        const QColor grid = GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES);
        painter->setPen(QPen(grid, 1));
        // A one-pixel line as a filled span: the line stroker sets every pixel alone.
        painter->fillRect(QRect(QPoint(rect.left(), rect.bottom()), QPoint(rect.right(), rect.bottom())), grid);
    }
    if (delegate && delegate->IsMemberLimitRow(index)) return;
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    const int h = y2 - y1 + 1;
    const QVariant pixmap = index.data(ROLE_BRANCH_PIXMAP);
    if (pixmap.isValid()) {
        QRect target(0, 0, 12, 12);
        target.moveCenter(QPoint(x2 - 7, (y1 + y2) / 2));
        painter->drawPixmap(target, pixmap.value<QPixmap>());
        return;
    }
    // Children a collapse gave back count too: the row has none made until its next expand.
    if (!model() || !model()->hasChildren(index.siblingAtColumn(0))) return;
    // The box leaves a margin of three tenths of the row height. For h = 18, m is 5 and s is 8;
    // with x2 = 27 and y2 = 17 the box covers x 15 to 22 and y 5 to 12, 5 pixels from the right
    // and bottom. An odd side grows by one, so h = 17 also gives 8. The max keeps the box inside a
    // narrow branch area.
    const int m = static_cast<int>(0.3 * h);
    int s = h - 2 * m;
    if (s % 2) ++s;
    const int left = std::max(x2 - h + m + 1, x1 + 1);
    const QRect box(left, y2 - m - s + 1, s, s);
    painter->setPen(GuiUtil::GetTextColor(true));
    painter->setBrush(GuiUtil::GetBaseColor());
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    const int cy = box.center().y();
    painter->drawLine(box.left() + 2, cy, box.right() - 2, cy);
    // The horizontal stroke alone means expanded; this second one turns it into a plus for a
    // collapsed row.
    if (!isExpanded(index)) painter->drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
}

// ---- colours -----------------------------------------------------------------

QColor CTreeView::GetChangeLevelColor(const QModelIndex& index, const QColor& fallback, bool text) {
    // The level sits in the low byte; higher bits are ignored, so 0x0102 is level 2 and uses
    // colour 5 for the fill or 8 for the text. Outside 1 to 3, a fill ends up as the fallback,
    // while a text takes the normal text colour.
    const int level = static_cast<int>(index.data(ROLE_CHANGE_AGE).toUInt() & 0xFF);
    QColor colour;
    if (level >= 1 && level <= 3)
        colour = GuiUtil::GetPreferenceColor((text ? kChangeText1 : kChangeFill1) + level - 1);
    else
        colour = text ? GuiUtil::GetTextColor(true) : QColor(Qt::transparent);
    return colour == QColor(Qt::transparent) ? fallback : colour;
}

QColor CTreeView::GetCellTextColor(const QModelIndex& index) const {
    if (!index.isValid()) return GuiUtil::GetTextColor(true);
    const bool focused = hasFocus();
    const bool inactive = index.data(ROLE_INACTIVE).toInt() != 0;
    // The order sets the priority. An inactive row in an unfocused view keeps its inactive colour
    // even when it is current; with focus, the selection colour wins. Change highlighting comes
    // last and so shows on active rows outside the current one.
    if (inactive && !focused) return GuiUtil::GetTextColor(false);
    if (IsInCurrentRow(index)) return GuiUtil::GetSelectionTextColor(focused);
    if (inactive) return GuiUtil::GetTextColor(false);
    if (index.data(ROLE_CHANGE_HIGHLIGHT).toInt() != 0) return GetChangeLevelColor(index, GuiUtil::GetTextColor(true), true);
    return GuiUtil::GetTextColor(true);
}

// ---- queries -----------------------------------------------------------------

bool CTreeView::IsInCurrentRow(const QModelIndex& index) const {
    QModelIndex c = currentIndex();
    if (!c.isValid()) return !index.isValid();
    if (index.column() == c.column())
        return index.row() == c.row() && index.internalPointer() == c.internalPointer() && index.model() == c.model();
    // Row numbers repeat under different parents, so the internal pointer has to match too. The
    // current index is first moved to the same column, because a model may store a different
    // pointer for each column.
    c = c.siblingAtColumn(index.column());
    return index.row() == c.row() && index.internalPointer() == c.internalPointer() && index.column() == c.column() &&
           index.model() == c.model();
}

int CTreeView::GetFirstVisibleColumn() const {
    // Goes by logical index, not by screen order. Hidden sections report a position of -1, and a
    // column starting at 0 or scrolled past the left edge fails the test as well.
    for (int i = 0; i < header()->count(); ++i)
        if (header()->sectionViewportPosition(i) > 0) return i;
    return -1;
}

int CTreeView::WalkColumn() const {
    // A view whose only visible column starts at the left edge has no "first visible
    // column"; its rows are still on screen, so the walk then uses the column there.
    const int b = GetFirstVisibleColumn();
    return b >= 0 ? b : header()->logicalIndexAt(0);
}

QModelIndexList CTreeView::GetVisibleRowIndexes(int column) const {
    QModelIndexList out;
    const int b = WalkColumn();
    QModelIndex index = indexAt(QPoint(b >= 0 ? std::max(0, header()->sectionViewportPosition(b)) : -1, 0));
    const QRect viewportRect = viewport()->rect();
    while (index.isValid() && visualRect(index).intersects(viewportRect)) {
        out.append(column == -1 ? index : index.siblingAtColumn(column));
        // Each step returns to the walk column so that visualRect measures a cell of that column.
        // Below the last row the index is invalid, which ends the loop.
        index = indexBelow(index).siblingAtColumn(b);
    }
    return out;
}

QModelIndexList CTreeView::GetShownRowIndexes() const {
    QModelIndexList out;
    // From the first row down through the expanded branches; no pixel position is
    // involved, so a view without visible columns still lists its rows.
    if (!model()) return out;
    const int b = std::max(0, WalkColumn());
    for (QModelIndex index = model()->index(0, b, rootIndex()); index.isValid(); index = indexBelow(index))
        out.append(index.siblingAtColumn(b));
    return out;
}

QModelIndexList CTreeView::GetColumnIndexes(int column) const {
    QModelIndexList out;
    if (!model()) return out;
    // Covers the rows reachable through expanded branches, on screen or not; children of collapsed
    // rows are left out.
    for (QModelIndex index = model()->index(0, column); index.isValid(); index = indexBelow(index).siblingAtColumn(column))
        out.append(index);
    return out;
}

void CTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // A poll's statistics notice spans thousands of rows: finding the part of the
    // view they cover walked and laid out every one of them, for the page in view.
    // Left to the tree: the first column (it tells whether rows have children),
    // an edit in progress (the editor takes the new data) and short ranges.
    constexpr int kManyRows = 256;
    // Rows 10 to 266 differ by 256 and repaint the whole viewport; rows 10 to 265 still go to the
    // base class. Repainting is enough because the cells read their data from the model again. The
    // parents must match, as a row difference means nothing across branches.
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.column() > 0 && state() != EditingState &&
        bottomRight.row() - topLeft.row() >= kManyRows && topLeft.parent() == bottomRight.parent()) {
        viewport()->update();
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void CTreeView::SortByColumn(int column, int order) {
    if (!model() || !isSortingEnabled() || model()->rowCount() == 0) return;
    // The order argument runs opposite to Qt's enum, where 0 is ascending: here 0 sorts
    // descending, -1 keeps the indicator's order and other values sort ascending. A column out of
    // range falls back to the one the indicator is on.
    const Qt::SortOrder o = order == -1 ? header()->sortIndicatorOrder()
                                        : (order == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (column < 0 || column >= header()->count()) column = header()->sortIndicatorSection();
    header()->setSortIndicator(column, o);
    // Qt sorts only when the indicator changes; the windows re-sort after new data.
    sortByColumn(column, o);
}
