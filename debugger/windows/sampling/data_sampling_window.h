#pragma once
/// `CDataSamplingWindow`, the "Data Sampling" window: the expressions whose
/// values the probe samples in the background (Setup tab, with their statistics)
/// and the samples themselves (Samples tab). It runs the probe's high-speed
/// sampling through the device controller's jobs, converts each read batch into
/// the data sample store and feeds the data graph's curves.
#include <QList>
#include <QStringList>

#include "model_view_window.h"

class CDataSamplingModel;
class CDataSamplingSetupModel;
class CTableWidget;
class QAction;
class QComboBox;
class QFrame;
class QToolBar;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTimer;

class CDataSamplingWindow : public CModelViewWindow {
    Q_OBJECT
public:
    static CDataSamplingWindow* Instance(QWidget* parent = nullptr);
    /// The window when it exists, without making it.
    static CDataSamplingWindow* Existing();
    ~CDataSamplingWindow() override;

    QString GetName() const override { return QStringLiteral("Data Sampling"); }
    QString GetClearAllPostfix() const override { return QStringLiteral("expressions"); }
    QString GetEmptyWindowText(int) const override { return QStringLiteral("Not supported"); }
    QString GetStatusText() const override;
    bool IsUpdating() const override { return SamplingActive; }
    bool IsFlat() const override { return true; }
    int GetRefreshRate() const override;
    void SetRefreshRate(int freqHz) override;
    /// After every read and a started capture: the views and the periodic refresh follow.
    void Update(quint64 newPc, quint8 statusPc) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void Clear() override;
    void AddItem(const QString& text) override;
    void RemoveItem(const QString& text) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;
    QString GetUserConfigStr(const CUserFile& file) const override;
    void ConfigureUser(const CUserFile& file) override;

    // Device events.
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceAboutToDisconnect() override { StopSampling(); }
    /// The start-up point is passed: a capture of the listed expressions begins.
    void OnStartupComplete(quint64 pc) override;

    QStringList GetExpressionTexts() const;
    QStringList BuildGraphedExpressionLines() const;
    /// Adds the texts not yet in the list, each checked (a list may name one new
    /// text twice: two rows); false when one was refused (its reason logged).
    /// With applyFormats the new rows get their type's default display format.
    bool AddExpressions(const QStringList& texts, bool applyFormats = false);
    /// Hexadecimal for characters, pointers and enumerations, decimal for other
    /// values: the last n rows.
    void ApplyDefaultDisplayFormats(int n);
    /// Whether the sampler can read the expression (other windows offer "Graph" by it).
    static bool IsExpressionSampleable(const QString& text);
    void StartSampling();
    void StopSampling();
    void ClearSamples();
    void SetReadTimerRunning(bool run);
    /// Takes one read batch (the read job's result) as the device controller delivers it.
    void OnReadHSSDone(uint32_t requested, uint64_t bytesRead, const uint8_t* buffer);
    void OnStartHSSFailed();
    /// The store was replaced by a snapshot's samples: curves, statistics and tables follow.
    void OnSamplesLoaded();
    void OnAboutToResume() { SetReadTimerRunning(true); }
    /// The records handed to the probe for the current ranges (16 bytes each), at most 256.
    static QList<QPair<uint64_t, uint64_t>> RangeRecords(QString* error);
    static QString GetDefaultExportFileName();
    CDataSamplingSetupModel* SetupModel() const { return setupModel; }
    CDataSamplingModel* SampleModel() const { return sampleModel; }
    CTableWidget* SampleTable() const { return sampleTable; }
    int VisibleTab() const;
    /// Fits the set-up columns to their contents (the periodic refresh does it every 2 s).
    void FitSetupColumns();
    void SetVisibleTab(int tab);

    // The user's ways in and out: menus, keys, drops, the sample under the time.
    QMenu* BuildSetupContextMenu();
    QMenu* BuildSamplesContextMenu();
    QMenu* BuildSamplingFreqMenu(QWidget* parent);
    void OnContextMenuRequested(const QPoint& pos) override;
    QList<QAction*> GetHeaderMenuActions() override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnTimeSelected(qint64 time) override;
    void OnSampleListRowSelected(quint64 row);
    void OnTabKeyPressed();
    /// The tab bar chose a page: show it, give it the focus when the window has it.
    void OnTabIndexChanged();
    void CancelOperation() override { OnTabIndexChanged(); }
    /// The visible page's model announces a change of all its cells.
    void Repaint() override;
    void SetFont(int fontId, const QFont& font) override;
    bool IsEscapeKeyOpActive() const override;
    void OnActionAddTriggered() override;
    void OnActionRemoveTriggered();
    /// DataGraph.Add invoked with an expression: Window.Add of it, after the clear question.
    void OnActionDataGraphAddTriggered();
    void OnFocusChanged(bool focused) override;
    void OnActionClearTriggered() override;
    void OnActionShowToolbarTriggered() override;
    void OnFlagChanged(int flag, bool value) override;
    QToolBar* GetToolBar() const override { return toolBar; }
    /// The expressions are kept across a rebuild of the view (program reload).
    void BackupState() override;
    void RestoreState(int doNotRestoreFlags = 0) override;
    QAction* RemoveAction() const { return removeAction; }
    QAction* GraphAction() const { return graphAction; }
    QComboBox* SamplingFreqComboBox() const { return freqCombo; }

public slots:
    bool ExportToFile(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CDataSamplingWindow(QWidget* parent);
    void RebuildCurves();
    void OnReadTimerTimeout();
    void OnComboBoxSamplFreqIdxChanged(int index);
    void NotifyStored();
    void ConnectExpressionActions();

    CDataSamplingSetupModel* setupModel = nullptr;
    CDataSamplingModel* sampleModel = nullptr;
    CTableWidget* sampleTable = nullptr;
    QTabBar* tabBar = nullptr;
    QStackedWidget* pages = nullptr;
    QComboBox* freqCombo = nullptr;
    QTimer* readTimer = nullptr;
    QTimer* refreshTimer = nullptr;
    QAction* removeAction = nullptr;
    QAction* graphAction = nullptr;
    QFrame* frameTabBar = nullptr;
    QToolBar* toolBar = nullptr;
    QStringList SavedExpressions;
    QList<int> SavedFormats;
    bool SamplingActive = false;
    int EmptyReadCount = 0;
    qint64 LastColumnFitTime = 0, LastRepaintTime = 0, LastStatusTime = 0;
};
