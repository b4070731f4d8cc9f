#pragma once
/// `CPowerSamplingWindow`, the "Power Sampling" window: runs the probe's power
/// trace through the device controller's jobs, stores every batch in the power
/// sample store and shows the samples in a sample table.
#include "window.h"

class CPowerSamplingModel;
class CTableWidget;
class QComboBox;
class QFrame;
class QMenu;
class QToolBar;
class QTimer;

class CPowerSamplingWindow : public CWindow {
    Q_OBJECT
public:
    static CPowerSamplingWindow* Instance(QWidget* parent = nullptr);
    static CPowerSamplingWindow* Existing();
    ~CPowerSamplingWindow() override;

    QString GetName() const override { return QStringLiteral("Power Sampling"); }
    QString GetStatusText() const override;
    bool IsUpdating() const override { return SamplingActive; }
    int GetRefreshRate() const override;
    void SetRefreshRate(int freqHz) override;
    void SetPreference(int sysVarId, qint64 value) override;
    void Clear() override;
    void Repaint() override;
    void SetFont(int fontId, const QFont& font) override;
    void OnSysVarChanged(int varId, qint64 value) override;
    void OnDebugSnapshotLoaded() override;
    void OnContextMenuRequested(const QPoint& pos) override;
    /// The window's menu: the frequency submenu, the table's actions, Timeline.Reset, the tool-bar switch.
    QMenu* BuildContextMenu();
    void OnActionShowToolbarTriggered() override;
    QToolBar* GetToolBar() const override { return toolBar; }
    /// A time chosen elsewhere selects the sample at or before it.
    void OnTimeSelected(qint64 time) override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;

    void StartPowerSampling(bool force);
    void StopPowerSampling();
    void ClearPowerSamples();
    /// The store was replaced by a snapshot's samples: the table follows.
    void OnSamplesLoaded();
    void SetReadTimerRunning(bool on);
    /// A finished read job: `count` samples of 8 bytes.
    void OnReadPowerTraceDone(uint32_t count, const uint64_t* samples);
    void OnStartPowerTraceDone(int scale);
    void OnAboutToResume();
    static QString GetDefaultExportFileName();
    CTableWidget* SampleTable() const { return sampleTable; }
    CPowerSamplingModel* Model() const { return model; }

public slots:
    bool ExportToFile(const QString& path);

private:
    explicit CPowerSamplingWindow(QWidget* parent);
    void OnReadTimerTimeout();
    void OnComboBoxSamplFreqIdxChanged(int index);

    CPowerSamplingModel* model = nullptr;
    CTableWidget* sampleTable = nullptr;
    QComboBox* freqCombo = nullptr;
    QFrame* frameToolBar = nullptr;
    QToolBar* toolBar = nullptr;
    QTimer* readTimer = nullptr;
    bool SamplingActive = false;
    uint64_t EmptyReads = 0;
    qint64 LastRepaintMs = 0;
};
