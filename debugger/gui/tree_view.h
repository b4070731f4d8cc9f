#pragma once
/// The tree view of every table and tree window. Expansion goes only through
/// its own vetoable expand/collapse slots, which also record the state in the
/// model (ROLE_EXPANDED); it paints the row background into the branch area
/// with an expander box, toggles check boxes with Space and a release on the
/// indicator, opens drop-down lists of cells, and answers the row queries the
/// windows use to refresh only what is on screen.

#include <QComboBox>
#include <QModelIndexList>
#include <QTreeView>

class CTreeView : public QTreeView {
    Q_OBJECT
public:
    CTreeView(QWidget* parent, bool sortingEnabled);
    ~CTreeView() override;

    bool ToggleCheckState(const QModelIndex& index);
    void ShowDropDown(const QModelIndex& index);
    QColor GetCellTextColor(const QModelIndex& index) const;
    /// Fill (text false) or text colour of a change level 1-3; the fallback otherwise.
    static QColor GetChangeLevelColor(const QModelIndex& index, const QColor& fallback, bool text);
    bool IsInCurrentRow(const QModelIndex& index) const;
    int GetFirstVisibleColumn() const;
    /// Rows inside the viewport, top to bottom (column -1: the column the walk uses).
    QModelIndexList GetVisibleRowIndexes(int column) const;
    /// Every shown row (top-level rows and rows in expanded branches), scrolled out of view or not.
    QModelIndexList GetShownRowIndexes() const;
    QModelIndexList GetColumnIndexes(int column) const;
    /// Sorts by a column (-1 keeps the current one) and order (-1 keeps, 0 descending, else ascending).
    void SortByColumn(int column, int order);
    void ExpandTopLevelItems();
    static void SetAllTopLevelChecked(CTreeView* view, bool checked);

    int GetDropRow() const { return dropRow_; }
    void SetDropRow(int row) { dropRow_ = row; }
    bool IsEditActive() const { return editActive_; }
    QModelIndex GetEditIndex() const { return editIndex_; }

signals:
    void AboutToExpand(const QModelIndex& index, bool& proceed);
    void AboutToCollapse(const QModelIndex& index, bool& proceed);
    void ModelAssigned(QAbstractItemModel* model);
    void DropDownItemSelected(const QModelIndex& index, int itemIndex, const QString& itemText);

public slots:
    void setModel(QAbstractItemModel* model) override;
    void expand(const QModelIndex& index);
    void collapse(const QModelIndex& index);
    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override;

protected slots:
    void OnDropDownIndexChanged(int index);
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void editorDestroyed(QObject* editor) override;
    /// A notice over many rows of a column past the first repaints the view
    /// whole instead of laying out each row to find what to repaint.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    bool HandleLeftPress(QMouseEvent* event);

private:
    int BranchLeft(const QModelIndex& index) const;
    int WalkColumn() const;
    void ToggleExpansion(const QModelIndex& index);

    int dropRow_ = -1;
    bool editActive_ = false;
    QModelIndex editIndex_;
    QModelIndex dropDownIndex_;
    QComboBox* dropDown_ = nullptr;
};
