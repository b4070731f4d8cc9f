#pragma once
/// Base of every debug window that shows a table or a tree: one CTreeView, a
/// CTableModel behind a CSortFilter, an optional filter header (filter bar and
/// total value bar), eleven actions, keyboard and mouse handling, the mapping
/// between view and model indexes, and the hooks derived windows override.
/// The window refreshes only the items on screen after target events (merged
/// by a 10 ms timer), marks changed values by age, keeps the view state across
/// model rebuilds and exports what the view shows as CSV.

#include "device_events.h"
#include "sliced_work.h"
#include "table_roles.h"
#include "window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <utility>

class CFilterHeaderView;
class CSortFilter;
class CTableHeader;
class CTableModel;
class CTreeView;
class QDrag;
class QMenu;

/// The saved view state of a window.
struct ViewStateBackup {
    QHash<quint64, bool> expandedItems;
    int horizontalScroll = -1;
    int verticalScroll = -1;
    QList<int> columnWidths;
    QList<int> currentItemPath;
    int currentColumn = -1;
    int sortColumn = 0;
    bool sortAscending = true;
};

class CModelViewWindow : public CWindow {
    Q_OBJECT
public:
    CModelViewWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});
    ~CModelViewWindow() override;

    // ---- set-up and structure ----
    virtual void SetView(CTreeView* view, bool withFilterHeader);
    virtual void SetModel(CTableModel* model, CSortFilter* proxy = nullptr);
    virtual void SetFilterHeaderView(CFilterHeaderView* header);
    CTreeView* GetView() const { return view_; }
    CTableModel* GetModel() const { return model_; }
    CSortFilter* GetProxy() const { return proxy_; }
    CTableHeader* GetHeader() const { return header_; }
    CFilterHeaderView* GetFilterHeader() const { return filterHeader_; }
    QAction* Action(const char* objectName) const;

    virtual void AddWindowActions();
    virtual void ClearCurrentItem();
    virtual void ScrollToItem(const QModelIndex& index, QAbstractItemView::ScrollHint hint);
    virtual void AddItem(const QString&) {}
    /// Inserts an item before a row; windows without an order of their own add it.
    virtual void InsertItem(const QString& text, int) { AddItem(text); }
    virtual void AddDisplayFormatMenu(QMenu* parent);
    /// The current item's display-format entries at the end of a context menu,
    /// unless the menu offers them already; nothing without an item.
    void AddItemDisplayFormatMenu(QMenu* menu);
    virtual QDrag* CreateDrag(const QModelIndex& index);
    virtual void SetItemText(const QModelIndex&, const QString&) {}
    virtual void ExpandItem(const QModelIndex& index);
    virtual void ExpandTopLevelItems();
    virtual void AddItemByText(const QString& text) { AddItem(text); }
    virtual void ClearReadStates();
    virtual QModelIndex ToSourceIndex(const QModelIndex& viewIndex) const;
    virtual QModelIndex ToViewIndex(const QModelIndex& modelIndex) const;
    virtual void RemoveItem(const QString&) {}
    virtual void ResizeColumnToContents(int column);
    virtual void ClearChangeMarks();
    virtual void UpdateViewport();
    virtual void RestoreViewKeepExpansion() { RestoreState(VIEW_STATE_ELEM_EXPANSION); }
    virtual bool RestoreHeaderState(const QByteArray& state);
    /// A saved column layout was applied: first-use fitting leaves the widths alone.
    void KeepColumnLayout() { columnsPlaced_ = true; }
    bool ColumnLayoutKept() const { return columnsPlaced_; }
    virtual void SetFilterBarShown(bool shown) { SetFlag(WF_FILTER_BAR_SHOWN, shown); }
    virtual void SetTotalValueBarShown(bool shown) { SetFlag(WF_TOTAL_VALUE_BAR_SHOWN, shown); }
    virtual void EditFilterCell(int position);
    virtual void SetValueHighlighting(bool on);
    virtual void SetColumnVisible(int column, bool visible, bool resize);
    virtual void SetColumnHideable(int column, bool hideable);
    virtual void SetColumnEditable(int column, bool editable);
    virtual void SetGridLines(bool horizontal, bool vertical);
    virtual void SelectRow(int row);
    virtual void SelectItem(const QModelIndex& viewIndex);
    virtual void UpdateVisibleItems();
    virtual void LoadAllItems();
    virtual void AdjustColumnWidths();
    virtual bool IsFlat() const { return false; }
    virtual int GetColumnCount() const;
    virtual int GetVisibleColumnCount() const;
    /// The leading shown columns the window is of no use without (what a dock of
    /// the first-start layout is made wide enough for): all shown ones unless a
    /// window names fewer.
    virtual int GetMainColumnCount() const { return GetVisibleColumnCount(); }
    virtual int GetRowCount(bool includeInputRow) const;
    /// The display format of a row: `index` is the model's own (a source index, not
    /// the view's index through the sort/filter proxy).
    virtual QVariant GetItemDisplayFormat(const QModelIndex& index) const;
    virtual QModelIndex FindItem(const QString& text, Qt::CaseSensitivity cs) const;

    void AddExpandCollapseActions(QMenu* menu);
    void AddHeaderMenuActions(QMenu* menu);
    bool IsEditingItem(const QModelIndex& index) const;
    int GetRowsPerPage() const;
    int GetRowHeight() const { return rowHeight_; }

    // ---- window operations ----
    bool Export(const QString& filePath, QString& errorMessage) override;
    virtual QString GetExportHeaderText(const QList<int>& columns, int i) const;
    virtual QString GetExportCellText(const QModelIndex& row, const QList<int>& columns, int i) const;
    /// Writes one data line; false when the file refused the bytes.
    virtual bool ExportRow(const QModelIndex& row, QFile& file, int columnCount);
    /// A data line's first field: the row's depth in the tree, right-aligned in
    /// depth + 1 characters.
    virtual QString GetExportLevelText(const QModelIndex& row) const;
    /// The visible columns (logical indexes in visual order).
    QList<int> GetVisibleColumns() const;

    void BackupState() override;
    void RestoreState(int doNotRestoreFlags = 0) override;
    void ClearStateBackup() override;
    bool HasStateBackup() const { return !stateBackups_.isEmpty(); }
    void OnProgramFileOpened(const QString& path) override;
    /// The build the program's open or the window's show left due; a build
    /// whose answers are still being read ahead (ReadAheadSlice) is finished first.
    void RestoreStateByMode();
    /// Whether a due build is still reading ahead from the event loop.
    bool ReadingAhead() const { return readAhead_.Active(); }
    /// Drops a read-ahead (its program goes, or another one opens: a slice would
    /// wait for the open's tables on the GUI thread): the build stays due.
    void CancelReadAhead() { readAhead_.Cancel(); }
    QModelIndex FindIndexByPath(int column, const QList<int>& path) const;
    /// A row added without a rebuild: expanded as a restore after one would expand
    /// it (its item expanded when the state was last backed up).
    void RestoreRowExpansion(const QModelIndex& viewIndex);
    /// The hooks a program-file reload runs (derived windows rebuild their models here).
    void Init() override {}

    void Update(quint64 newPc, quint8 statusPc) override;
    /// Updating while an update is due (the update timer) or a read it asked
    /// the target for is not answered yet (for at most two seconds).
    bool IsUpdating() const override;
    void Repaint() override;
    void Clear() override;
    bool IsEmpty() const override { return GetRowCount(true) == 0; }
    void SetFont(int fontId, const QFont& font) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void SetActive(bool active) override;
    void SetEnabled(bool enabled) override;
    void UpdateActions() override;

    // Target events (delivered on the GUI thread by the device event path).
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES resumeMode) override;
    void OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) override;
    void OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) override;
    void OnDeviceStepped(U64 newPc) override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) override;
    void OnDeviceWriteAccess(bool) override;
    void OnCallFrameEvaluated(int, quint32, quint64*, quint8*) override { ClearChangeMarks(); }
    void OnPluginReconfigured(const QString&, int) override {
        ClearReadStates();
        UpdateVisibleItems();
    }

    void ExpandAll() override;
    QString ExpandAllRefusal() const override;
    void CollapseAll() override;
    void ScrollToTop() override;
    void ScrollToBottom() override;
    void ScrollBy(int dx, int dy) override;
    void UnselectAll() override { ClearCurrentItem(); }
    void ShowContextMenu(const QPoint& pos) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    void ApplyEditFocus() override;

    /// A system-variable value (global bar switches, resize preferences, member limit).
    static qint64 Preference(int sysVarId);

public slots:
    void OnActionExpandAllTriggered();
    void OnActionCollapseAllTriggered();
    virtual void OnActionRefreshItemTriggered() {}
    virtual void OnActionRefreshAllTriggered() {}
    void OnActionToggleFilterBarTriggered();
    void OnActionToggleValueBarTriggered();
    void OnItemDisplayFormatActTriggered();
    void OnWatchdogTimerTimeout();
    void OnUpdateTimerTimeout() { UpdateVisibleItems(); }
    virtual void OnItemAboutToExpand(const QModelIndex&, bool&) {}
    virtual void OnItemAboutToCollapse(const QModelIndex&, bool&) {}
    virtual void OnItemExpanded(const QModelIndex& index);
    virtual void OnItemCollapsed(const QModelIndex& index);
    /// The model gives back the rows made under a collapsed row (a view index of column 0).
    void ReleaseCollapsedRows(const QModelIndex& viewIndex);
    void OnScrollBarValueChanged() { watchdogTimer_.start(); }
    virtual void OnSortIndicatorChanged(int, Qt::SortOrder) {}
    virtual void OnColumnResized(int column);
    virtual void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    virtual void OnSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
    void OnTableHeaderColDivDblClick(int column) { ResizeColumnToContents(column); }
    void OnHeaderMenuActionTriggered();
    void OnHeaderContextMenuRequested(const QPoint& pos);
    void OnHeaderContextMenuRequested(const QPoint& pos, const QList<QAction*>& extra);
    void OnDropDownItemSelected(const QModelIndex& index, int, const QString& text);
    virtual QList<QAction*> GetHeaderMenuActions();
    virtual void OnItemClicked(const QModelIndex&) {}
    virtual void ActivateItem(const QModelIndex& index) { OnItemActivated(index); }
    virtual void OnItemActivated(const QModelIndex&) {}

protected slots:
    void OnContentChanged() override;
    void OnDisplayFormatChanged(int format) override;
    void OnFocusChanged(bool focused) override;
    void OnFlagChanged(int flag, bool on) override;
    void OnVisibilityChanged(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void OnKeyPressed(QKeyEvent* event);
    virtual void ExpandCurrentItem();
    virtual void CollapseCurrentItem();
    virtual void OnMouseMoved(QMouseEvent* event);
    virtual void OnMousePressed(QMouseEvent* event);
    virtual void OnMouseDoubleClicked(QMouseEvent* event);
    QAction* GetSeparator();
    /// Sets the header's row height of the model and the window (font changes).
    void SetRowHeight(int height);

    CFilterHeaderView* filterHeader_ = nullptr;
    CTableHeader* header_ = nullptr;
    CTreeView* view_ = nullptr;
    CTableModel* model_ = nullptr;
    CSortFilter* proxy_ = nullptr;
    QTimer updateTimer_;
    // When the visible items' reads were last asked for: an unanswered read
    // counts as an update for a while only, so a lost answer holds no wait.
    QElapsedTimer readsAsked_;
    QTimer watchdogTimer_;
    int separatorIndex_ = 0;
    QList<QAction*> separatorPool_;
    QMap<int, ViewStateBackup*> stateBackups_;
    int scrollHint_ = -1;
    QPoint dragStart_;
    int rowHeight_ = 0;
    int indentation_ = 14;
    int restoreMode_ = 0;
    bool programFileKnown_ = false;

    /// The program queries a build of the window's rows from nothing will make
    /// (their answers are kept by the program's caches), read ahead from the
    /// event loop so that a large program's open or show does not hold the GUI:
    /// the build then finds them answered. `items` lists the program items at a
    /// round's start, `read` asks about items[from, to) (under the program-file
    /// lock, `perSlice` at a time), `dropped` lets answers prepared for a round
    /// before go. A round of more than one slice reads nothing at its start (the
    /// open's announcement or the show starts it and need not wait for a slice of
    /// a build that ends after them anyway); one of a single slice is read, and
    /// the rows built, at once. Set by the window's constructor; none by default.
    struct ProgramReadAhead {
        qsizetype perSlice = 0;
        std::function<QList<uint64_t>()> items;
        std::function<void(const QList<uint64_t>& items, qsizetype from, qsizetype to)> read;
        std::function<void()> dropped;
    };
    void SetProgramReadAhead(ProgramReadAhead ahead) { ahead_ = std::move(ahead); }
    /// Whether the window builds its rows at an open while it is hidden (the
    /// rest of the debugger asks it for them); by default the show builds them.
    virtual bool BuildsWhileHidden() const { return false; }

private:
    /// One slice of the read-ahead; `first` begins a new round. False once nothing is left.
    bool ReadAheadSlice(bool first);
    ProgramReadAhead ahead_;
    struct {
        QList<uint64_t> items;
        qsizetype next = 0;
        uint64_t tables = 0;  ///< the program's location tables read (a reload changes them)
    } round_;
    /// The show's build: a build from nothing reads ahead first, in slices.
    void StartDueBuild();
    CSlicedWork readAhead_;

    /// At first use (no saved layout, no column sized by hand) every column grows to
    /// its header and the values of the rows in view; the last one takes the rest.
    void FitColumnsAtFirstUse();
    void FitLastColumn();
    /// One pass of both fits per event-loop turn, over the rows in view.
    void ScheduleColumnFit();
    /// The view scrolled: a pass only when rows come into view that no pass
    /// since the rows last changed measured, or the view moved by a page or more.
    void ScheduleScrollFit();
    void RunColumnFit();
    int ContentWidth(int column, bool rowsInViewOnly) const;
    bool columnsPlaced_ = false;
    bool fittingColumns_ = false;
    bool fitPending_ = false;
    /// The rows the passes measured since the rows last changed, as vertical
    /// scroll positions [first, end), and the position of the last pass.
    bool measuredValid_ = false;
    int measuredFirst_ = 0, measuredEnd_ = 0, measuredTop_ = 0;
    void CreateActions();
    void CollectExpandedItems(const QModelIndex& index, QHash<quint64, bool>& set, int depth) const;
    void ReExpandItems(const QModelIndex& index, const ViewStateBackup& record, int depth);
    quint64 ViewItemId(const QModelIndex& viewIndex) const;
    bool WriteLine(QFile& file, const QString& line);

    QList<QAction*> formActions_;
};
