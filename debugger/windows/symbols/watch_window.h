#pragma once
/// `CWatchWindow` ("Watched Data N"): watched expressions as rows of the symbol
/// tree, evaluated in the selected call frame after every halt, with an entry
/// row to type a new expression. `CWatchDataModel` keeps one entry (expression
/// text and refresh check state) beside each top-level symbol.

#include "symbols_window.h"

#include <QTimer>

class CComboBox;
class QMenu;
class QMimeData;

struct WatchEntry {
    QString expression;
    int refreshState = Qt::Checked;
};

class CWatchDataModel : public CSymbolsDataModel {
public:
    explicit CWatchDataModel(QAbstractItemView* view) : CSymbolsDataModel(view) {}

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Clear() override;

    void SetEntryRow(bool on) { entryRow_ = on; }
    bool HasEntryRow() const { return entryRow_; }
    QList<WatchEntry>& Entries() { return entries_; }
    const QList<WatchEntry>& Entries() const { return entries_; }
    /// Moves one top-level row (entry and symbol together).
    void MoveItem(int from, int to);
    /// Called with the text typed into the entry row.
    std::function<void(const QString&)> onEntryTyped;

private:
    bool entryRow_ = false;
    QList<WatchEntry> entries_;
};

/// One watched expression as the project's user file keeps it.
struct WatchUserExpression {
    QString expression;
    int refreshState = 0;
    qint64 displayFormat = 0;  ///< -1 for a name that does not parse
    QString memoryZone;
};

class CUserFile;

class CWatchWindow : public CSymbolsWindow {
public:
    CWatchWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});
    ~CWatchWindow() override;

    CWatchDataModel* WatchModel() const { return watch_; }
    /// Adds an expression at the end (Window.Add, Watch.Add).
    void AddItem(const QString& text) override { InsertItem(text, -1); }
    /// Inserts an expression before a row (at the end for a row outside the list).
    /// Appends the expressions not watched yet (as InsertItem does each) and evaluates
    /// once: a user file's ten thousand expressions cost one evaluation, not ten
    /// thousand. The row of each text (-1 for an empty one).
    QList<int> AppendItems(const QStringList& texts);
    void InsertItem(const QString& text, int row) override;
    /// Removes the expression: the same text, or one that names it through a scope ("ns::counter").
    void RemoveItem(const QString& text) override;
    void SetItemText(const QModelIndex& index, const QString& text) override;
    void Clear() override;
    /// Evaluates every expression again in the selected frame.
    void Evaluate();
    QStringList Expressions() const;

    // The user file (watch_window_state.cpp).
    /// One "WatchedExpression=..." line per expression of the window.
    QStringList GetUserConfigLines() const;
    /// The expressions of this window's lines in a user file (at most `max`).
    QList<WatchUserExpression> ParseUserFileExpressions(const CUserFile& file, int max) const;
    /// The key-value pairs of one line: split only where ", " starts a known key,
    /// so commas and quotes inside an expression or zone read back whole.
    static QList<QPair<QString, QString>> SplitUserLine(const QString& line);
    void ConfigureUser(const CUserFile& file) override;
    QString GetUserConfigStr(const CUserFile& file) const override;
    /// The window-state line adds "RefreshRate" (the rate box's rate) and
    /// writes "ToolBarShown" from the tool bar itself.
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;

    void Update(quint64 newPc, quint8 statusPc) override;
    /// A value written (an edit in any window, a script's write): every row is
    /// evaluated again, since an expression may depend on what was written.
    void OnDeviceWriteMemDone(U64 addr, U32 n, U8* data) override;
    void OnDeviceWriteRegsDone(U32 count, U32* indexes, U64* values) override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    /// Anything of the target or the program may change what the expressions name:
    /// the next expression added evaluates every row again.
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnProgramFileOpened(const QString& path) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    void OnDebugSnapshotLoaded() override;
    QString GetEmptyWindowText(int) const override { return QString(); }

    // Live refresh (watch_live_refresh.cpp): the checked rows in view are
    // re-read at 1, 2 or 5 Hz while the target runs (where the connection can
    // read memory then) or while it is halted, as the window's two switches say.
    void SetRefreshRate(int freqHz) override;
    void SetRefreshWhenRunning(bool on) override;
    void SetRefreshWhenHalted(bool on) override;
    /// Window.Refresh: the rows in view are read again.
    void Refresh() override;
    /// 1, 2 or 5 from the tool bar's rate box; 0 without one.
    int GetRefreshRate() const override;
    bool IsBackgrMemAccRequired() const override { return HasLiveEntries(); }
    void OnStartupComplete(quint64) override { KickLiveTimer(); }
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceConfigParamChanged(int param, int value) override;
    void OnActionRefreshWhenRunningTriggered() override;
    void OnActionRefreshWhenHaltedTriggered() override;
    void OnActionWindowRefreshTriggered() override;

    /// Reads whether the connection reads memory while the target runs.
    void UpdateLiveCapability();
    /// The switch that fits the target's state.
    bool IsRefreshEnabled() const;
    /// Some expression has its Refresh box checked.
    bool HasLiveEntries() const;
    /// Runs the live timer at the rate, or stops it when live refresh cannot run.
    void UpdateLiveTimer();
    /// The rows in view whose Refresh box is checked (the entry row never).
    QModelIndexList GetLiveItems() const;
    /// Evaluates the rows' expressions again and takes their new values; a
    /// row whose place moved rebuilds the window.
    void RefreshItems(const QModelIndexList& indexes);
    void OnLiveUpdateTimerTimeout();
    void OnComboBoxRefreshRateActivated(int index);
    /// The context menu's rate entries: the leading number of the action's text.
    void OnSamplingFreqMenuActionTriggered(QAction* action);
    /// "Re&fresh Rate": one checkable entry per rate of the tool bar's box, the current one checked.
    QMenu* CreateRefreshRateMenu(QWidget* parent);
    /// The context menu for the current row (the caller shows and deletes it).
    QMenu* BuildContextMenu();
    /// The preset context menu when one is set (shown as it is), else a built one.
    void OnContextMenuRequested(const QPoint& pos) override;
    const QTimer& LiveTimer() const { return liveTimer_; }
    bool IsRefreshWhenRunning() const { return refreshWhenRunning_; }
    bool IsRefreshWhenHalted() const { return refreshWhenHalted_; }
    bool HasLiveCapability() const { return liveCapability_; }
    CComboBox* RateBox() const { return rateBox_; }

    // Rows (watch_window_rows.cpp).
    /// Ctrl+Up / Ctrl+Down: the current expression one row up or down.
    void OnActionMoveUpTriggered() { MoveCurrentRow(-1); }
    void OnActionMoveDownTriggered() { MoveCurrentRow(1); }
    QAction* MoveUpAction() const { return actionWatchMoveUp_; }
    QAction* MoveDownAction() const { return actionWatchMoveDown_; }
    /// A drag from this window also remembers its row, so a drop here can move it.
    QDrag* CreateDrag(const QModelIndex& index) override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragMove(QDragMoveEvent* event) override;
    /// Own rows move (a member row becomes a new expression); text from
    /// elsewhere is inserted before a row, or added on the entry row or below.
    void OnDragDrop(QDropEvent* event) override;
    /// "Memory &Zone": one checkable entry per zone of the connected device.
    void AddMemZoneMenu(QMenu* menu, const QModelIndex& index);
    /// Edit.MemZone for the current row; "Default" clears its zone.
    void OnMemZoneMenuActionTriggered(QAction* action);
    /// A menu that replaces the built context menu; the window owns it.
    void SetPresetContextMenu(QMenu* menu);
    QMenu* PresetContextMenu() const { return presetContextMenu_; }

private:
    void SetupMoveActions();
    void MoveCurrentRow(int step);
    bool AcceptsDrop(const QMimeData* mime) const;
    QModelIndex ModelIndexAtWindowPoint(const QPoint& windowPoint) const;
    std::unique_ptr<CSymbol> EvaluateEntry(const WatchEntry& entry) const;
    /// What every row was last evaluated under (the program, its tables and image,
    /// the selected frame): while nothing has changed it, an expression added at the
    /// end is evaluated alone and its row inserted, as evaluating them all would
    /// give the other rows as they are.
    struct EvaluationContext {
        const void* program = nullptr;
        bool tablesReady = false;
        uint64_t tablesGeneration = 0;
        uint64_t imageGeneration = 0;
        int64_t imageClock = 0;
        uint64_t framePc = 0;
        bool operator==(const EvaluationContext&) const = default;
    };
    static EvaluationContext CurrentEvaluationContext();
    bool AppendEvaluated(const QString& expression);
    void KickLiveTimer();
    void SetupLiveRefresh();
    /// The rows in view without the entry row, as model indexes.
    QModelIndexList VisibleItems() const;

    CWatchDataModel* watch_ = nullptr;
    QTimer liveTimer_;
    CComboBox* rateBox_ = nullptr;
    QAction* actionWatchMoveUp_ = nullptr;
    QAction* actionWatchMoveDown_ = nullptr;
    QMenu* presetContextMenu_ = nullptr;
    bool liveCapability_ = false;
    bool refreshWhenRunning_ = false;
    bool refreshWhenHalted_ = false;
    bool rowsEvaluated_ = false;  ///< every row evaluated under evaluatedIn_, nothing changed since
    EvaluationContext evaluatedIn_;
};
