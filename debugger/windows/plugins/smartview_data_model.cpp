/*
 * Computes column widths and the header's size hint from the texts a column holds, in the font of
 * the view. headerData takes its width from ContentWidth, which the window also calls when it
 * resizes the sections itself.
 */
#include "smartview_data_model.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>

namespace {
constexpr int kMinimumWidth = 27;
}

int CSmartViewDataModel::ContentWidth(int section) const {
    const QFontMetrics metrics(view_ ? view_->font() : QFont());
    int width = metrics.horizontalAdvance(ColumnNames().value(section) + QStringLiteral("00"));
    for (int row = 0; row < rowCount(); ++row)
        width = std::max(width, metrics.horizontalAdvance(GetValue(row, section) + QStringLiteral("00")));
    // A widest text of 20 pixels gives 27, one of 80 stays 80.
    return width > 0 ? std::max(width, kMinimumWidth) : kMinimumWidth;
}

QVariant CSmartViewDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::SizeHintRole)
        return CPluginDataModel::headerData(section, orientation, role);
    const QFontMetrics metrics(view_ ? view_->font() : QFont());
    // -1 loses to the font height, so a view that is no QTreeView still gets a height.
    int headerHeight = -1;
    if (auto* tree = qobject_cast<QTreeView*>(view_)) headerHeight = tree->header()->height();
    return QSize(ContentWidth(section), std::max(metrics.height() + 3, headerHeight));
}
