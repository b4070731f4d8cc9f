#pragma once

#include <QMap>
#include <QPair>
/// CBreakpointWindow ("Break & Tracepoints"): the list of code breakpoints,
/// data breakpoints and tracepoints above the target's vector catches. It
/// exists once and is the hub other windows ask about breakpoints (margin
/// icons, the breakpoint of a line or address); its operations hand points to
/// the device controller as jobs, decide conditional hits, and keep the points
/// in the project's user file.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include "breakpoint_record.h"
#include "model_view_window.h"

class CBreakpointsDataModel;
class CVectorCatchDataModel;
class QSplitter;
class QTreeView;

class CBreakpointWindow : public CModelViewWindow {
    Q_OBJECT
public:
    /// The one window, made on first use.
    static CBreakpointWindow* GetInstance(QWidget* parent = nullptr,
                                          const QString& name = QStringLiteral("Break & Tracepoints"));
    /// The window when it exists, else null.
    static CBreakpointWindow* Existing();
    ~CBreakpointWindow() override;

    CBreakpointsDataModel* BreakpointsModel() const { return model_; }
    CVectorCatchDataModel* VectorCatchModel() const { return vcModel_; }

    // ---- current place -------------------------------------------------------------------
    void SetCurrentSrcLoc(const CSrcLoc& loc);
    void SetCurrentAddr(U64 addr);
    void SetCurrentSymbol(const QString& expr);
    const CBreakpoint& CurrentBreakpoint() const { return currentBp_; }
    const WP& CurrentDataBreakpoint() const { return currentWp_; }
    const TP& CurrentTracepoint() const { return currentTp_; }
    void UpdateAll();
    void UpdateActionTexts();
    bool IsVectorCatchPaneVisible() const;
    void SetSplitterPos(int packed);

    // ---- queries for other windows -------------------------------------------------------
    CBreakpoint GetBreakpointAtSrcLoc(const CSrcLoc& loc) const;
    CBreakpoint GetAddrBreakpointOnSrcLine(const CSrcLoc& loc) const;
    QVariant GetBreakpointIconAtSrcLoc(const CSrcLoc& loc) const;
    QVariant GetBreakpointIcon(U64 addr, bool bySrcLine) const;
    bool IsBreakpointSetAtSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) const;
    bool IsBreakpointSetAtAddr(U64 addr, BP_STATES state, BP_TYPES type) const;
    TP GetTracepointAtAddr(U64 addr) const;
    QList<WP> GetDataBreakpointsAtAddr(U64 addr) const;
    bool HasBreakpoints() const;
    bool HasDataBreakpoints() const;
    bool HasTracepoints() const;
    static U64 EvalAddressExpression(const QString& expr);
    static CSrcLoc ParseSrcLocText(const QString& text, QString& errorText);
    static CSrcLoc FindExecutableSrcLoc(const CSrcLoc& loc);
    void ReportDataBreakpointErrors() const;

    // ---- operations on the target --------------------------------------------------------
    static QList<U64> GetLineStartAddrs(const CSrcLoc& loc);
    void SetBreakpointOnSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type);
    void ClearBreakpointOnSrcLoc(const CSrcLoc& loc);
    void SetBreakpointOnAddr(U64 addr, BP_STATES state, BP_TYPES type);
    /// Address breakpoints grouped by (state, permitted types): one list job per group
    /// instead of a job (and a rebuild of the list when it comes back) per point.
    using AddressGroups = QMap<QPair<int, int>, QList<U64>>;
    void SetBreakpointsOnAddrs(const AddressGroups& groups);
    void SetAllBreakpointTypes(BP_TYPES type);
    void ResendBreakpoints();
    /// Hands a record's extras to the model (no job).
    void AddBreakpoint(const CBreakpoint& bp);
    void SendDataBreakpoints(const QList<WP>& list);
    void ClearDataBreakpoints(const QList<WP>& list);
    void SendDataBreakpoint(const WP& wp) { SendDataBreakpoints({wp}); }
    void SendTracepoints(const QList<TP>& list);
    void ClearTracepoints(const QList<TP>& list);
    void SendTracepoint(const TP& tp) { SendTracepoints({tp}); }
    /// Runs an enabled breakpoint's callback, console and pop-up message after a halt on it.
    void ExecuteBreakpointActions(U64 addr);
    /// The main window's call after every reported halt.
    Q_INVOKABLE void ExecuteHaltCommand(quint64 pc) { ExecuteBreakpointActions(pc); }
    /// Moves the source breakpoints of a file after an edit added (delta > 0) or
    /// removed lines at `from`.
    void ShiftSrcBreakpoints(const CSrcLoc& from, int delta);
    static int PendingJobCount() { return s_pendingJobCnt; }
    /// Addresses the target refused to set, with the refusal's text.
    QString RefusalText(U64 addr) const { return refused_.value(addr); }

    // ---- dialogs and drops ------------------------------------------------------------------
    /// The properties dialog for the current breakpoint; an accepted edit is set and applied.
    void RunBreakpointDialog();
    /// The data breakpoint dialog preset from `wp`; an accepted result is written back and set.
    void RunDataBreakpointDialog(QWidget* parent, WP& wp, bool editMode);
    void RunTracepointDialog(QWidget* parent);
    /// "Set/Clear Breakpoint": a typed address, line or symbol sets or clears its breakpoint.
    void RunSetDialog();
    void ReportMovedSrcLoc(const CBreakpoint& bp);
    /// The location the last OnSrcLocSelected received, before it moved to a line with code.
    static CSrcLoc LastSelectedSrcLoc();
    static void SetLastSelectedSrcLoc(const CSrcLoc& loc);
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnFloatingStateChanged(bool floating) override;
    QString GetExportHeaderText(const QList<int>& columns, int i) const override;
    QString GetExportCellText(const QModelIndex& row, const QList<int>& columns, int i) const override;
    QTreeView* VectorCatchView() const { return vcView_; }

    // ---- user file -------------------------------------------------------------------------
    QStringList GetPointLines() const;
    void RestorePointLine(const QString& line);
    void RestoreBreakpoint(CBreakpoint bp);
    /// The record the model already holds for the place, with the unset extras
    /// taken from `bp`; `bp` itself when the model holds none.
    CBreakpoint MergeWithExisting(const CBreakpoint& bp) const;

    // ---- CWindow -----------------------------------------------------------------------------
    QString GetClearAllPostfix() const override;
    QString GetEmptyWindowText(int) const override { return QStringLiteral("No breakpoints set"); }
    bool IsUpdating() const override { return s_pendingJobCnt > 0; }
    void UpdateActions() override;
    void ConfigureUser(const CUserFile& file) override;
    QString GetUserConfigStr(const CUserFile& file) const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& value) override;

public slots:
    void Clear() override;
    void ClearAllBreakpoints();
    void EnableAllBreakpoints();
    void DisableAllBreakpoints();
    void ClearAllDataBreakpoints();
    void EnableAllDataBreakpoints();
    void DisableAllDataBreakpoints();
    void ClearAllTracepoints();
    void EnableAllTracepoints();
    void DisableAllTracepoints();
    void ResendDataBreakpoints();
    void ResendTracepoints();
    void ResendVectorCatches();
    void SetVectorCatch(quint32 indexMask);
    void OnInputDialogValueChanged(const QString& text);

protected:
    // device and program events
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceEvalBPCondition(U64 pc) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceConnectionLost() override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResumeFailed(RESUME_MODES mode) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceBPStateChanged() override { UpdateAll(); }
    void OnDeviceWPStateChanged() override { UpdateAll(); }
    void OnDeviceTPStateChanged() override { UpdateAll(); }
    void OnDeviceSetBPFailed(U64 addr) override;
    void OnDeviceSetBPsFailed(U32 count, U64* addrs) override;
    void OnDeviceSetWPsFailed(U32 count, WP* wps) override;
    void OnProgramFileOpened(const QString& path) override;
    void OnProgramFileDownloaded(const QString& path) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void OnPluginLoaded(const QString& path, int type) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnItemClicked(const QModelIndex& index) override;
    void OnItemActivated(const QModelIndex& index) override;
    // places chosen in other windows
    void OnSrcLocSelected(const CSrcLoc& loc, int type) override;
    void OnInstSelected(quint64 addr) override;
    void OnSymbolSelected(quint64 symId) override;
    void showEvent(QShowEvent* event) override;

private slots:
    /// The vector-catch pane's header: the pane's Clear All.
    void OnHeaderContextMenuVectorCatchRequested(const QPoint& pos);

private:
    CBreakpointWindow(QWidget* parent, const QString& name);
    void CreateActions();
    void ConnectActions();
    void UpdateCurrentPoints();
    void UpdateEnableAllActions();
    void UpdateBreakpointActions();
    void UpdateDataBreakpointActions();
    void UpdateTracepointActions();
    void UpdateVectorCatchActions();
    void OnCurrentRowChanged();
    /// Raises the pending counter and schedules; a refused job lowers it again.
    int Schedule(DEVICE_JOB& job);
    int ScheduleList(uint32_t type, const void* data, size_t recordSize, int count);
    void ReapplyPoints();
    void RunCurrentAction(int id);
    void EmitInstSelected(U64 addr);
    void EmitSrcLocSelected(const CSrcLoc& loc);

    CBreakpointsDataModel* model_ = nullptr;
    CVectorCatchDataModel* vcModel_ = nullptr;
    QTreeView* vcView_ = nullptr;
    QSplitter* splitter_ = nullptr;
    // The panes' sizes as read at start; kept until the window is shown and laid out.
    int splitterPos_ = 500050;
    bool splitterShown_ = false;
    CBreakpoint currentBp_;
    WP currentWp_{};
    TP currentTp_{};
    QString lastDialogInput_;
    bool shortTexts_ = true;
    bool resendAfterDownload_ = false;
    QString lastProgramPath_;
    QHash<U64, QString> refused_;
    static int s_pendingJobCnt;
};
