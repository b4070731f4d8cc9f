#pragma once
/// A frame around one tree view: the view's header, a filter bar with one
/// editable cell per visible column, a total value bar with the sums of the
/// columns, the view, and the view's vertical scroll bar along all of them.
/// Typed filters go to the view's CSortFilter at once. Layout changes only
/// arm a 10 ms timer; its ticks do the work, so bursts cost one pass.
/// Most windows never show either bar: both are built on their first use.

#include <QAbstractItemDelegate>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

class CFilterHeaderItemDelegate;
class CSortFilter;
class CTableHeader;

/// The view's vertical scroll bar, moved into the side frame; the view keeps no room for it.
class CFilterHeaderViewVerticalScrollBar : public QScrollBar {
public:
    explicit CFilterHeaderViewVerticalScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return QSize(0, QScrollBar::sizeHint().height()); }
};

class CFilterHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit CFilterHeaderView(QWidget* parent);
    CFilterHeaderView(QWidget* parent, const QList<QAction*>& extraActions);
    ~CFilterHeaderView() override;

    void AttachView(QTreeView* view);
    void SetFilterBarShown(bool shown);
    void SetTotalValueBarShown(bool shown);
    void UpdateTotalValueBar();
    void ClearFilters();
    void UpdateFont();
    void EditFilterCell(int position);
    void EditTotalValueCell(int position);
    void ApplyFilterText(int position, const QString& text);
    void RefreshFilterTexts(int keepPosition = -1);
    void UpdateTotals();
    void SyncColumnWidths();
    void ShowFilterDialog();
    virtual void LeaveFilterBar();
    virtual void LeaveTotalValueBar();

    QTreeView* GetView() const { return view_; }
    /// The bars, built if they are not yet.
    QTableWidget* FilterBar();
    QTableWidget* TotalValueBar();
    bool IsFilterBarShown() const { return filterBarShown_; }
    bool IsTotalValueBarShown() const { return totalValueBarShown_; }
    /// The rectangle of the header labels, in this widget's coordinates.
    QRect HeaderArea() const;
    /// Runs the pending timer ticks at once (used where the result is needed now).
    void Flush();

signals:
    void FilterEdited(int column);

public slots:
    void OnSectionLayoutChanged();
    void OnSectionCountChanged();
    void OnSectionVisibilityChanged(int section, bool visible);
    void OnHScrollBarValueChanged(int value);
    void OnHScrollBarRangeChanged();
    void OnVScrollBarRangeChanged();
    void OnFilterCellEditorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    void OnFilterCellClicked(int row, int column);
    void OnTotalValueBarCellClicked(int row, int column);
    bool OnTreeViewKeyPressed(QKeyEvent* event);
    bool OnFilterBarKeyPressed(QKeyEvent* event);
    void OnFilterBarTextChanged(const QString& text);
    void OnFilterBarEditingFinished();
    bool OnTotalValueBarKeyPressed(QKeyEvent* event);
    void OnDataModelReset();
    void OnTimerTimeout();
    void OnActionClearAllFiltersTriggered();
    void OnActionSetFilterTriggered();
    void OnDataModelAssigned(QAbstractItemModel* model);
    void OnTableDataChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Init();
    void BuildBars();
    void SetUpBar(QTableWidget* bar, CFilterHeaderItemDelegate* delegate);
    void SetBarFonts();
    void SyncBarWidths();
    void StartTimer();
    void SetBarColumnCount();
    CSortFilter* Proxy() const;
    CTableHeader* Header() const;
    int ToLogical(int position) const;
    QString FilterTextAt(int position) const;

    QTimer timer_;
    CFilterHeaderItemDelegate* filterDelegate_ = nullptr;
    CFilterHeaderItemDelegate* totalDelegate_ = nullptr;
    QPointer<QTreeView> view_;
    QFrame* frameTableHeader_ = nullptr;
    QFrame* frameFilterBar_ = nullptr;
    QFrame* frameTableView_ = nullptr;
    QFrame* frameVerticalScrollBar_ = nullptr;
    QVBoxLayout* layoutTableHeader_ = nullptr;
    QVBoxLayout* layoutFilterBar_ = nullptr;
    QVBoxLayout* layoutTableView_ = nullptr;
    QVBoxLayout* layoutVerticalScrollBar_ = nullptr;
    QScrollArea* scrollAreaFilterBar_ = nullptr;
    QTableWidget* filterBar_ = nullptr;
    QTableWidget* totalValueBar_ = nullptr;
    int clickedColumn_ = -1;
    bool filterBarShown_ = false;
    bool totalValueBarShown_ = false;
    bool updating_ = false;
    bool setFilterRequested_ = false;
    bool editorSubmitted_ = false;
    bool editorReverted_ = false;
    bool dataChanged_ = false;
    int layoutPasses_ = 0;
    int scrollPasses_ = 0;
    QList<QAction*> extraActions_;
};
