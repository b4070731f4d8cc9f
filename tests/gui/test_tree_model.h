/*
 * Builds an in-memory tree and serves it through the Qt item model interface, with simulated
 * asynchronous reads on top. A test fills the tree inside Reset and turns nodes into indexes with
 * IndexOf. A read arrives through RequestItemData, which marks the row as requested and queues it
 * until Deliver marks it valid. Indexes and nodes hold raw pointers into the tree owned by the
 * model's root, so a node pointer or plain index kept by a test is good only until its row is
 * removed or the model is reset.
 */
#pragma once
// A table model for the tests of the table machinery: a tree of named nodes
// with a decimal value, the same value in hexadecimal, a floating-point ratio
// and a free text. Values stand for target data: the model counts every read
// request and answers them when the test (or, while loading all items, at once)
// delivers them. Siblings share their index's internal id (the parent node),
// as many tree models do.

#include "table_model.h"
#include "table_roles.h"

#include <QTreeView>

#include <memory>
#include <vector>

struct TestNode {
    QString name;
    qint64 value = 0;
    double ratio = 0;
    QString note;
    bool fixed = false;
    TestNode* parent = nullptr;
    // Held by pointer so that a node keeps its address when the vector grows or earlier rows go;
    // the parent links and the internal pointers of indexes rely on that.
    std::vector<std::unique_ptr<TestNode>> children;

    // Returns a pointer that the tree still owns. Nothing is signalled to the model, so rows added
    // outside Reset are not announced to views.
    TestNode* Add(const QString& n, qint64 v, double r = 0, const QString& text = {}) {
        auto node = std::make_unique<TestNode>();
        node->name = n;
        node->value = v;
        node->ratio = r;
        node->note = text;
        node->parent = this;
        children.push_back(std::move(node));
        return children.back().get();
    }
    // Searches the parent's list on each call, so the result stays right after removals, at a cost
    // that grows with the number of siblings.
    int Row() const {
        if (!parent) return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this) return static_cast<int>(i);
        return -1;
    }
};

// GoogleTest finds this overload through QString's own (global) namespace and uses it to show
// readable text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

enum TestColumns { kColName, kColValue, kColHex, kColRatio, kColNote, kColumnCount };

class TestTreeModel : public CTableModel {
public:
    explicit TestTreeModel(QAbstractItemView* view) : CTableModel(view) {}

    TestNode root;
    int requests = 0;                     ///< read requests made
    QList<QPersistentModelIndex> pending; ///< requests not answered yet
    bool resetting_ = false;

    // The callback gets an emptied root and runs between the begin and end calls, so it needs no
    // row signals. Unanswered reads are dropped, but the request count carries on.
    void Reset(const std::function<void(TestNode&)>& build) {
        BeginResetModel();
        root.children.clear();
        build(root);
        pending.clear();
        EndResetModel();
    }

    TestNode* Node(const QModelIndex& index) const {
        if (!index.isValid()) return const_cast<TestNode*>(&root);
        // The internal pointer is the parent node, so the row picks the child. The row is not
        // checked here: it must still exist in the parent's list.
        auto* parent = static_cast<TestNode*>(index.internalPointer());
        return parent->children[static_cast<size_t>(index.row())].get();
    }

    QModelIndex IndexOf(TestNode* node, int column = 0) const {
        if (!node || node == &root) return {};
        return createIndex(node->Row(), column, node->parent);
    }

    /// Answers every pending read (the target's replies arriving).
    void Deliver() {
        // Emptying the queue first means that a read requested while the answers go out lands in
        // the new list and does not disturb this loop.
        const auto answered = std::exchange(pending, {});
        for (const QPersistentModelIndex& p : answered)
            if (p.isValid()) SetItemRoleValue(p, ROLE_READ_STATE, READ_STATE_VALID, false, true);
    }

    /// The target value changes (seen at the next read).
    void SetValue(TestNode* node, qint64 value) { node->value = value; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        TestNode* p = Node(parent);
        if (row < 0 || column < 0 || column >= kColumnCount || row >= static_cast<int>(p->children.size())) return {};
        return createIndex(row, column, p);
    }
    QModelIndex parent(const QModelIndex& index) const override {
        if (!index.isValid()) return {};
        auto* p = static_cast<TestNode*>(index.internalPointer());
        // The parent index is given in column 0, the only column for which rowCount reports
        // children.
        return p == &root ? QModelIndex() : IndexOf(p);
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() && parent.column() != 0) return 0;
        return static_cast<int>(Node(parent)->children.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return kColumnCount; }
    bool hasChildren(const QModelIndex& parent = {}) const override { return rowCount(parent) > 0; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const TestNode* n = Node(index);
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case kColName: return n->name;
            case kColValue: return QString::number(n->value);
            // The unsigned cast shows negatives in two's complement: 255 gives 0xFF, -1 gives 0x
            // and sixteen Fs. Only the digits are upper-cased.
            case kColHex: return QStringLiteral("0x") + QString::number(static_cast<quint64>(n->value), 16).toUpper();
            case kColRatio: return QString::number(n->ratio);
            case kColNote: return n->note;
            default: return {};
            }
        case ROLE_RAW_VALUE:
            // The row's value also stands behind its name (change marks look at column 0).
            if (index.column() == kColValue || index.column() == kColHex || index.column() == kColName) return n->value;
            if (index.column() == kColRatio) return n->ratio;
            return {};
        case ROLE_TOTAL_VALUE:
            // The hex column has a raw value but offers no total, since it repeats the number of
            // the value column.
            return index.column() == kColValue || index.column() == kColRatio ? data(index, ROLE_RAW_VALUE) : QVariant();
        case ROLE_TOTAL_AVERAGE:
            return index.column() == kColRatio;
        case ROLE_FIXED_ROW:
            return n->fixed;
        case ROLE_CHANGE_HIGHLIGHT:
            return index.column() == kColValue ? 1 : 0;
        default:
            return CTableModel::data(index, role);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return CTableModel::headerData(section, orientation, role);
        static const char* const kTitles[] = {"Name", "Value", "Hex", "Ratio", "Note"};
        // Both tables are indexed by TestColumns, so a new column needs an entry in each at the
        // same position.
        static const int kFlags[] = {COL_NAME, COL_NUMERIC | COL_DEC | COL_VALUE, COL_NUMERIC | COL_HEX | COL_VALUE,
                                     COL_NUMERIC | COL_FLOAT | COL_VALUE, COL_NAME};
        if (section < 0 || section >= kColumnCount) return CTableModel::headerData(section, orientation, role);
        if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
        if (role == ROLE_COLUMN_FLAGS) return kFlags[section];
        return CTableModel::headerData(section, orientation, role);
    }

    void RequestItemData(const QModelIndex& index) override {
        ++requests;
        SetItemRoleValue(index.siblingAtColumn(0), ROLE_READ_STATE, READ_STATE_REQUESTED, false, true);
        pending << QPersistentModelIndex(index.siblingAtColumn(0));
        // Deliver answers the whole queue, so this request must already be in it; older unanswered
        // ones are answered too.
        if (GetSynchronousData()) Deliver();
    }

    void BeginResetModel() override {
        CTableModel::BeginResetModel();
        // Set only after the base call and cleared before the base call in EndResetModel, so code
        // run by either base call sees the flag off.
        resetting_ = true;
    }
    void EndResetModel() override {
        resetting_ = false;
        CTableModel::EndResetModel();
    }

    bool removeRows(int row, int count, const QModelIndex& parent = {}) override {
        TestNode* p = Node(parent);
        if (row < 0 || count <= 0 || row + count > static_cast<int>(p->children.size())) return false;
        // Qt wants the last row, not one past it: row 1 with count 2 announces 1 to 2. During a
        // reset the row signals are left out, as the reset already covers the change.
        if (!resetting_) beginRemoveRows(parent, row, row + count - 1);
        // Destroys the nodes with their subtrees. Persistent indexes to them turn invalid, which
        // is why Deliver checks its entries.
        p->children.erase(p->children.begin() + row, p->children.begin() + row + count);
        if (!resetting_) endRemoveRows();
        return true;
    }
};

/// A tree of `top` top-level rows "item<i>" (value i, ratio i/4), each with
/// `children` children "item<i>.<j>" (value i*100+j).
inline void BuildTree(TestNode& root, int top, int children) {
    for (int i = 0; i < top; ++i) {
        TestNode* t = root.Add(QStringLiteral("item%1").arg(i), i, i / 4.0, QStringLiteral("note %1").arg(i));
        // With i = 2 and j = 1 this adds "item2.1" with value 201, ratio 0.5 and no note. Values
        // stay unique among children up to 100 per parent; beyond that, item0.100 equals item1.0.
        for (int j = 0; j < children; ++j) t->Add(QStringLiteral("item%1.%2").arg(i).arg(j), i * 100 + j, j / 2.0);
    }
}
