#pragma once
/// `CCodeProfileWindow` ("Code Profile"): the code profile of the loaded program
/// as a tree table — files, functions, source lines and instructions with their
/// load, fetch and run counts and coverage. It keeps the counters live while the
/// instruction trace runs (polling the target's instruction statistics), owns the
/// Profile.* and Coverage.* commands with their history, and exports the profile
/// (Export.CodeProfile, Profile.ExportCSV).

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include "code_profile_model.h"
#include "model_view_window.h"

class QAction;

class CCodeProfileWindow : public CModelViewWindow {
    Q_OBJECT
public:
    static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);
    static CCodeProfileWindow* Existing();
    ~CCodeProfileWindow() override;

    CCodeProfileDataModel* Model() const { return model_; }
    /// The invocation texts of the filter commands since the last removal of all filters.
    static const QStringList& FilterHistory();
    /// Empties both filter sets and the history.
    void RemoveAllFilters();

    void Clear() override;
    void Init() override;
    void Update(quint64 newPc, quint8 statusPc) override;
    QString GetEmptyWindowText(int state) const override;
    QString GetEmptyWindowButtonText(int state) const override;
    QString GetStatusText() const override;
    bool IsEmpty() const override { return model_->rowCount() == 0; }
    bool IsUpdating() const override;
    bool IsFlat() const override;
    void SetPreference(int sysVarId, qint64 value) override;
    void OnDebugSnapshotLoaded() override;
    void OnInstCacheUpdated() override;
    void OnEmptyWindowButtonClicked() override;
    void UpdateActions() override;
    void OnItemAboutToExpand(const QModelIndex& index, bool& proceed) override;
    void OnItemActivated(const QModelIndex& index) override;
    QList<QAction*> GetHeaderMenuActions() override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceReadInstStatsDone(U32 nRanges, U64* ranges, U64 slotCount, U64 total1, U64 total2, void* fetch,
                                   void* skip) override;
    void OnDeviceReadInstTraceDone(U32 requested, U64 count, U64, U64, U64* addrs, void*, U64) override;

    /// Applies one instruction statistics answer (also for tests): ranges of
    /// {start, end} pairs, one slot per halfword.
    void ApplyInstStats(U32 nRanges, const U64* ranges, U64 slotCount, U64 total1, const U64* fetch, const U64* skip);
    /// The 100 ms tick: poll and refresh.
    void Tick();

    /// Whether the program load's trailing-NOP filters are still being applied.
    bool NopFillPending() const { return fill_.active; }

    /// Runs one of the commands Profile.Exclude/Include/Reset and
    /// Coverage.Exclude/Include/ExcludeNOPs (by action-table id) with the
    /// arguments of its action; false for any other id.
    bool RunCommand(int id);

    /// Export.CodeProfile: writes the profile without showing a dialog.
    Q_INVOKABLE bool ExportProfile(const QString& path, int options, const QString& names);

public slots:
    void OnActionFileOpenTriggered();
    void OnActionShowFiltersTriggered();
    void OnActionGroupBySrcFileTriggered();
    void OnActionResetTriggered();
    void OnActionRemoveAllFiltersTriggered();
    void OnActionExportTriggered() override;
    void OnActionSortWithFilterTriggered();
    void OnActionParentRelativeLoadTriggered();
    void OnActionShowProfileInSrcTriggered();
    void OnActionShowProfileInDasmTriggered();
    void OnActionToggleFiltersTriggered();
    void OnActionExcludeDialogTriggered();
    void OnActionIncludeDialogTriggered();
    void OnActionExcludeFromLoadTriggered();
    void OnActionExcludeFromCovTriggered();
    void OnActionProfileExcludeTriggered();
    void OnActionProfileIncludeTriggered();
    void OnActionProfileResetTriggered();
    void OnActionCoverageExcludeTriggered();
    void OnActionCoverageExcludeNOPsTriggered();
    void OnActionCoverageIncludeTriggered();
    void ClearDataWithNotification();
    /// A filter typed in the filter bar: the tree is built out first, so that
    /// the bar's row filters reach the lines and instructions of functions not
    /// yet opened.
    void OnTableColFilteredEdited(int column);
    void OnContextMenuRequested(const QPoint& pos) override;

private:
    /// Coverage filters for the program's trailing NOPs that no filter excludes
    /// yet (each entered in the command history), and their log line.
    QStringList NewNopFilters();
    QStringList NewNopFilters(const QList<uint64_t>& nops);
    /// The program load's trailing-NOP filters, found and applied a slice of
    /// functions and filters at a time from the event loop: a large program's
    /// thousands of them would hold the GUI for seconds. Init starts them (a
    /// small program's are all done at once); whatever reads or changes the
    /// filters finishes them first.
    void StartNopFill();
    /// One slice; false once the fill is done (its statistics and log line given).
    bool NopFillStep();
    void FinishNopFill();
    /// The status bar's progress of a fill that goes on from the event loop.
    void ShowNopFillProgress();
    void ReportNopFilters(int count);
    /// The build's read-ahead and the trailing-NOP fill, finished: for what reads
    /// or changes the rows or their filters.
    void FinishPending();
    explicit CCodeProfileWindow(QWidget* parent);
    const CP_NODE& CurrentNode() const;
    void FilterCommand(int id, bool include, int which);
    void RunFilterDialog(bool include);
    void ResetCounters();
    void Resort();
    QAction* FormAction(const char* name) const;

    CCodeProfileDataModel* model_ = nullptr;
    QTimer tick_;
    struct NopFill {
        bool active = false;
        QList<uint64_t> funcs;  ///< the program's functions, searched from nextFunc on
        qsizetype nextFunc = 0;
        QList<uint64_t> nops;
        bool found = false;  ///< every function searched: patterns hold the filters
        QStringList patterns;
        qsizetype nextPattern = 0;
    } fill_;
    /// The trailing-NOP exclusions entered for the open program (its addresses
    /// are another program's code after the next load), and those of the
    /// program before, which a load of the same program enters again without
    /// a new history line.
    QSet<QString> nopPatterns_, previousNopPatterns_;
    CSlicedWork fillWork_;
    bool inFillStep_ = false, fillProgress_ = false;
    /// The instruction cache updates the tree was built after (INSTINFO_UpdateCount):
    /// the notice of one of them, arriving later, changes nothing shown.
    uint64_t builtAtUpdate_ = 0;
    bool built_ = false;
};
