#pragma once
/// "Trace Settings": the trace source and, page by page, the settings that
/// belong to it (port width, timing, instruction count, CPU clock, SWO clock
/// and speed, SWO capture with its stimulus ports). Every value comes from a
/// system variable and changes only through the command lines a script would
/// run: OK runs those of the changed settings through the console, "Save to
/// Project" writes those away from their defaults into the project file.

#include <QStringList>

#include "device_events.h"
#include "dialog.h"

class CTraceTimingDialog;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;

/// Whether a variable's value differs: selection 0 always, 1 from its current
/// value, 2 from its default (at the variable's width); never for ids above 127.
bool SysVarDiffers(int varId, uint64_t value, int selection);
/// The Edit.SysVar line of a variable when SysVarDiffers holds: 0, else -1.
int MakeSysVarCommand(int selection, int varId, uint64_t value, QString& line);

class CTraceSettingsDialog : public CDialog, public CDeviceEventListener {
    Q_OBJECT
public:
    explicit CTraceSettingsDialog(QWidget* parent = nullptr);
    ~CTraceSettingsDialog() override;

    /// The command lines: selection 1 for changed settings, 2 for settings
    /// away from their defaults.
    void BuildCommands(int selection, QStringList* lines);
    uint32_t GetCpuClockSWO() const;
    int64_t GetSWOSpeed() const;
    uint32_t GetPortMask() const;
    void SetPortMask(uint32_t mask);
    void FillSWOSpeeds(const QList<uint32_t>& speeds);

    void OnDeviceGetSWOSpeedsDone(U32 cpuClock, U32 count, U32* speeds) override;
    void OnDeviceMeasureCoreSpeedDone(U64 clock) override;

    CTraceTimingDialog* timingDialog = nullptr;
    QComboBox* comboBoxTraceSource = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* pageTracePort = nullptr;
    QWidget* pageSWO = nullptr;
    QWidget* pageBuffer = nullptr;
    QCheckBox* checkBoxTimestamps = nullptr;
    QLineEdit* editBoxCpuClock = nullptr;
    QComboBox* comboBoxTracePortWidth = nullptr;
    QLineEdit* editBoxMaxInstCnt = nullptr;
    QLineEdit* editBoxTraceTiming = nullptr;
    QToolButton* buttonTraceTiming = nullptr;
    QCheckBox* checkBoxTimestampsSWO = nullptr;
    QCheckBox* checkBoxAutoSelectCpuClock = nullptr;
    QSpinBox* spinBoxCpuClockSWO = nullptr;
    QCheckBox* checkBoxAutoSelectSWOClock = nullptr;
    QComboBox* comboBoxSWOClock = nullptr;
    QLineEdit* editBoxCpuClockTraceBuffer = nullptr;
    QGroupBox* groupBoxCaptureSWO = nullptr;
    QGroupBox* groupBoxSWOPortMask = nullptr;
    QCheckBox* checkBoxes[32] = {};
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnComboBoxTracePortWidthIndexChanged();
    void OnComboBoxTraceSourceIndexChanged();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnButtonSaveToProjectClicked();
    void OnButtonTraceTimingClicked();
    void OnSpinBoxCPUClockValueChanged();
    void OnActionAutoSelectSWOSpeedTriggered();
    void OnActionAutoSelectCpuSpeedTriggered();
    void OnCaptureSWOClicked();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's parts: a page of the stacked widget each, and the SWO capture group.
    void BuildTracePortPage();
    void BuildSwoPage();
    void BuildTraceBufferPage();
    void BuildSwoCaptureGroup();
    void LoadFromSysVars();
    void UpdateControls();
    void ShrinkToContents();
    void BuildTracePinsCommands(int selection, QStringList* lines);
    void BuildTraceBufferCommands(int selection, QStringList* lines);
    void BuildSWOCommands(int selection, QStringList* lines);
    void BuildCaptureCommands(int selection, QStringList* lines);
    void AddCoreClockLine(int selection, const QString& text, QStringList* lines);
    void Apply();
    void SetCpuClockSWO(uint32_t clock);
    void RequestSWOSpeeds(uint32_t clock);
};
