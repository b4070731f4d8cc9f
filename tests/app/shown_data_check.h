#pragma once
// What a view shows of its model across one change a user makes: the display
// text of every cell on screen before the change, and what a view that repaints
// only on the model's signals shows after it (a cell is painted anew when a
// dataChanged, a layout change, a reset or a row insertion, removal or move
// covered it). A cell whose model text changed without such a signal keeps its
// old text on screen: Faults() names each.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QMap>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <string>
#include <vector>

namespace kelvo::test {

class ShownData : public QObject {
public:
    ShownData(QAbstractItemView* view, std::string window) : view_(view), window_(std::move(window)) {}

    /// Takes the texts on screen and starts recording the model's signals.
    void Begin() {
        Disconnect();
        before_ = Cells();
        ranges_.clear();
        structure_ = false;
        QAbstractItemModel* m = view_ ? view_->model() : nullptr;
        model_ = m;
        if (!m) return;
        const auto all = [this] { structure_ = true; };
        connections_ = {
            connect(m, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& tl, const QModelIndex& br) {
                        ranges_.push_back({QPersistentModelIndex(tl.parent()), !tl.parent().isValid(), tl.row(), br.row(),
                                           tl.column(), br.column()});
                    }),
            connect(m, &QAbstractItemModel::layoutChanged, this, all),
            connect(m, &QAbstractItemModel::modelReset, this, all),
            connect(m, &QAbstractItemModel::rowsInserted, this, all),
            connect(m, &QAbstractItemModel::rowsRemoved, this, all),
            connect(m, &QAbstractItemModel::rowsMoved, this, all),
            connect(m, &QAbstractItemModel::columnsInserted, this, all),
            connect(m, &QAbstractItemModel::columnsRemoved, this, all),
        };
    }
    /// The cells whose text changed without a signal that covers them, as
    /// "window: row path, column: 'before' -> 'after' (change)".
    std::vector<std::string> Faults(const std::string& change) {
        std::vector<std::string> faults;
        changed_ = 0;
        if (!view_ || view_->model() != model_ || structure_) {
            Disconnect();
            relaidOut_ = true;
            return faults;  // a new model or new rows: the view lays everything out again
        }
        relaidOut_ = false;
        for (const Cell& cell : CellIndexes()) {
            const auto it = before_.constFind(cell.key);
            if (it == before_.constEnd()) continue;
            const QString now = cell.index.data(Qt::DisplayRole).toString();
            if (now == it.value()) continue;
            ++changed_;
            if (Covered(cell.index)) continue;
            faults.push_back(window_ + ": " + cell.key.toStdString() + ": '" + it.value().toStdString() + "' -> '" +
                             now.toStdString() + "' (" + change + ")");
        }
        Disconnect();
        return faults;
    }
    /// After Faults: the cells on screen whose text changed, and whether the view laid its rows out anew.
    int Changed() const { return changed_; }
    bool RelaidOut() const { return relaidOut_; }
    /// The cell's text as a view that repaints only on signals shows it now.
    QString Shown(const QModelIndex& viewIndex) const {
        const QString key = KeyOf(viewIndex);
        const auto it = before_.constFind(key);
        if (it == before_.constEnd() || structure_ || Covered(viewIndex)) return viewIndex.data(Qt::DisplayRole).toString();
        return it.value();
    }

private:
    struct Range {
        QPersistentModelIndex parent;
        bool top;
        int firstRow, lastRow, firstColumn, lastColumn;
    };
    struct Cell {
        QString key;
        QModelIndex index;
    };
    static QString KeyOf(const QModelIndex& index) {
        QString key = QStringLiteral("column %1").arg(index.column());
        for (QModelIndex i = index.siblingAtColumn(0); i.isValid(); i = i.parent()) key.prepend(QStringLiteral("%1/").arg(i.row()));
        return QStringLiteral("row ") + key;
    }
    bool Covered(const QModelIndex& index) const {
        for (const Range& r : ranges_) {
            const bool sameParent = r.top ? !index.parent().isValid() : (r.parent.isValid() && index.parent() == QModelIndex(r.parent));
            if (sameParent && index.row() >= r.firstRow && index.row() <= r.lastRow && index.column() >= r.firstColumn &&
                index.column() <= r.lastColumn)
                return true;
        }
        return false;
    }
    /// The cells inside the viewport (the rows a tree has open, from its first shown row).
    std::vector<Cell> CellIndexes() const {
        std::vector<Cell> cells;
        QAbstractItemModel* m = view_ ? view_->model() : nullptr;
        if (!m) return cells;
        const QRect screen = view_->viewport()->rect();
        auto* tree = qobject_cast<QTreeView*>(view_.data());
        QModelIndex row = view_->indexAt(QPoint(1, 1)).siblingAtColumn(0);
        if (!row.isValid()) row = m->index(0, 0);
        for (int n = 0; row.isValid() && n < 500; ++n) {
            if (view_->visualRect(row).top() > screen.bottom()) break;
            for (int c = 0; c < m->columnCount(row.parent()); ++c) {
                const QModelIndex cell = row.siblingAtColumn(c);
                if (cell.isValid() && screen.intersects(view_->visualRect(cell))) cells.push_back({KeyOf(cell), cell});
            }
            row = tree ? tree->indexBelow(row) : m->index(row.row() + 1, 0, row.parent());
        }
        return cells;
    }
    QMap<QString, QString> Cells() const {
        QMap<QString, QString> texts;
        for (const Cell& c : CellIndexes()) texts.insert(c.key, c.index.data(Qt::DisplayRole).toString());
        return texts;
    }
    void Disconnect() {
        for (const QMetaObject::Connection& c : connections_) disconnect(c);
        connections_.clear();
    }

    QPointer<QAbstractItemView> view_;
    QPointer<QAbstractItemModel> model_;
    std::string window_;
    QMap<QString, QString> before_;
    std::vector<Range> ranges_;
    bool structure_ = false;
    int changed_ = 0;
    bool relaidOut_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace kelvo::test
