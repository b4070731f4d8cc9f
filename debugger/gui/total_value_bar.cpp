// The total value bar of the filter header: sums or averages of the numeric
// columns over the top-level rows the view presents.
#include "filter_header_view.h"

#include "number_format.h"
#include "table_header.h"
#include "table_roles.h"

#include <QIcon>
#include <QKeyEvent>

#include <cmath>

namespace {
constexpr double kWholeEpsilon = 1.0000000036274937e-15;
const QColor kTotalBackground(245, 245, 245);
}  // namespace

void CFilterHeaderView::SetTotalValueBarShown(bool shown) {
    totalValueBarShown_ = shown;
    // The bar has to exist first, since UpdateTotalValueBar does nothing without one.
    if (shown) BuildBars();
    UpdateTotalValueBar();
}

void CFilterHeaderView::UpdateTotalValueBar() {
    const bool should = totalValueBarShown_ && isVisible();
    // Equality means the bar is in the wrong state: wanted but hidden, or not wanted but not
    // hidden. When the state already matches, no timer or layout pass is started.
    if (totalValueBar_ && should == totalValueBar_->isHidden()) {
        scrollPasses_ = 2;
        StartTimer();
        totalValueBar_->setVisible(should);
        layoutPasses_ = 1;
    }
}

void CFilterHeaderView::EditTotalValueCell(int position) {
    BuildBars();
    position = std::max(0, position);
    QTableWidgetItem* item = totalValueBar_->item(0, position);
    if (!item) return;
    totalValueBar_->setFocus();
    totalValueBar_->setCurrentCell(0, position);
    totalValueBar_->editItem(item);
}

void CFilterHeaderView::OnTotalValueBarCellClicked(int row, int column) {
    if (row == totalValueBar_->currentRow() && column == totalValueBar_->currentColumn()) EditTotalValueCell(column);
}

bool CFilterHeaderView::OnTotalValueBarKeyPressed(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        LeaveTotalValueBar();
        return true;
    case Qt::Key_Up:
        return true;
    default:
        return false;
    }
}

void CFilterHeaderView::OnTableDataChanged() {
    if (totalValueBarShown_ && isVisible()) {
        // Nothing is summed in the notification itself: it sets the flag and starts the timer.
        // Changes that arrive while the bar is off are ignored.
        dataChanged_ = true;
        timer_.start();
    }
}

void CFilterHeaderView::UpdateTotals() {
    if (!totalValueBar_ || !view_ || !view_->model()) return;
    QAbstractItemModel* model = view_->model();
    const int rows = model->rowCount();
    for (int n = 0; n < totalValueBar_->columnCount(); ++n) {
        // n counts the bar's cells, and ToLogical gives the model column to read for it. Row 0
        // speaks for the whole column on the icon, average and menu roles.
        const int column = ToLogical(n);
        const QModelIndex first = model->index(0, column);
        const bool iconColumn = first.data(ROLE_TOTAL_ICON).toBool();
        double sum = 0.0;
        int count = 0;
        QIcon icon;
        QString tip;
        bool iconFound = false;
        bool partial = false;
        for (int j = 0; j < rows; ++j) {
            const QModelIndex index = model->index(j, column);
            // Fixed rows stay out of the sum, though their icon and partial flag still count
            // below.
            if (!index.data(ROLE_FIXED_ROW).toBool()) {
                const QVariant value = index.data(ROLE_TOTAL_VALUE);
                bool ok = false;
                const double v = value.toDouble(&ok);
                // Values that are not numbers are left out of the count as well, so they don't
                // pull an average down: 4, "n/a" and 8 give 12 / 2 = 6.
                if (value.isValid() && ok) {
                    sum += v;
                    ++count;
                }
            }
            if (iconColumn && !iconFound && index.data(Qt::DecorationRole).isValid()) {
                icon = index.data(Qt::DecorationRole).value<QIcon>();
                tip = index.data(Qt::ToolTipRole).toString();
                iconFound = true;
            }
            if (!partial && index.data(ROLE_TOTAL_PARTIAL).toBool()) partial = true;
        }
        if (first.data(ROLE_TOTAL_AVERAGE).toBool()) {
            // With no numeric value the count becomes 1, so an average column prints 0, while a
            // sum column with nothing to add stays empty.
            if (count < 1)
                count = 1;
            else
                sum /= count;
        }
        QTableWidgetItem* item = totalValueBar_->item(0, n);
        if (!item) {
            item = new QTableWidgetItem;
            item->setBackground(kTotalBackground);
            totalValueBar_->setItem(0, n, item);
        }
        const int align = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        item->setTextAlignment(Qt::Alignment(align) | Qt::AlignVCenter);
        QString text;
        if (count > 0) {
            const double whole = std::trunc(sum);
            // A whole sum beyond the 64-bit range (2^63 and up, below -2^63) has no integer
            // text: it prints as any other large number.
            const bool fitsInt64 = whole >= -9223372036854775808.0 && whole < 9223372036854775808.0;
            // The range test has to precede the cast, because converting a double outside the
            // range of int64_t is undefined; NaN fails the test too. A sum of 12.5 prints as 12.5
            // and 1234567.5 as 1.23457e+06.
            if (fitsInt64 && std::fabs(sum - whole) < kWholeEpsilon)
                text = UtilFormatDecI64(static_cast<int64_t>(whole), true, 0, 0);
            else
                text = QString::number(sum, 'g', 6);
        }
        // The bar's first cell doubles as the label. If its column adds up to 12 and has a partial
        // row, it reads "Total: 12+".
        if (n == 0) text = text.isEmpty() ? QStringLiteral("Total") : QStringLiteral("Total: ") + text;
        if (partial) text += u'+';
        item->setText(text);
        item->setIcon(iconColumn ? icon : QIcon());
        item->setToolTip(iconColumn ? tip : QString());
        item->setData(ROLE_HAS_MENU, first.data(ROLE_HAS_MENU).toInt());
    }
    totalValueBar_->viewport()->update();
}
