/*
 * Keeps a ready-made size hint that is recomputed on construction, on a model's layout change and
 * on request, never in sizeHint itself.
 */
#include "list_view.h"

#include <QStyle>

CListView::CListView(QWidget* parent) : QListView(parent) {
    setMinimumSize(0, 0);
    UpdateSizeHint();
}

void CListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (model) connect(model, &QAbstractItemModel::layoutChanged, this, &CListView::OnLayoutChanged);
}

void CListView::UpdateSizeHint() {
    int rows = maximumRows_;
    if (model() && model()->rowCount() <= maximumRows_) rows = model()->rowCount();
    int rowHeight = sizeHintForRow(0);
    if (rowHeight <= 0) rowHeight = fontMetrics().lineSpacing();
    const int extra =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Three rows of 20 pixels without a scroll bar give a height of 60; the width hint stays 0.
    sizeHint_ = QSize(0, extra + rows * rowHeight);
}

void CListView::OnLayoutChanged() {
    UpdateSizeHint();
    updateGeometry();
}
