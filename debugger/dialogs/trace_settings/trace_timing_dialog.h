#pragma once
/// "Trace Timing": the delays of the trace port's data lines D0-D3 in
/// picoseconds, or the default timing (2 ns on every line). OK runs the
/// Project.SetTraceTiming line through the console at once and stores the
/// override flag; Cancel applies nothing.

#include <QStringList>

#include "dialog.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;

/// "+2.00 ns", "-0.05 ns", "0.00 ns" (no blank: "+2.00ns").
QString FormatDelay(int delayPs, bool blank);
/// The 201 delays -5.00 ns to +5.00 ns in 50 ps steps, +2.00 ns selected.
void FillDelayItems(QComboBox* box);
/// The delay of a list text ("-0.05 ns" is -50), rounded to whole picoseconds.
int DelayFromText(const QString& text);
/// The current variables hold the default timing (2000 ps on the lines in use).
bool IsDefaultTiming();

class CTraceTimingDialog : public CDialog {
    Q_OBJECT
public:
    explicit CTraceTimingDialog(QWidget* parent = nullptr);

    int dataLineCount = 4;  ///< 1, 2 or 4: the rows shown and summarised

    QString GetSummaryText() const;
    /// Appends the Project.SetTraceTiming line: selection 0 always, 1 when the
    /// dialog's values differ from the variables, 2 unless the variables hold
    /// the default timing with the override off; none for other selections.
    void BuildCommands(int selection, QStringList* lines) const;
    /// The delay of a data line in ps (2000 while the override is off).
    int GetDelay(int line) const;

    QCheckBox* checkBoxOverrideTimings = nullptr;
    QFrame* frameTraceTiming = nullptr;
    QCheckBox* checkBoxIdenticalDelays = nullptr;
    QFrame* frameDelays[4] = {};
    QComboBox* comboBoxDelays[4] = {};
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnComboBoxDelayValueChanged();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnCheckBoxIdenticalDelaysClicked();
    void OnCheckBoxOverrideTimingsClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadFromSysVars();
    void UpdateControls();
    void Apply();

    bool initialising_ = true;
};
