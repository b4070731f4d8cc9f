#pragma once
/// "Breakpoint Properties": the modal dialog that edits one code breakpoint's
/// state, permitted implementation, skip count, task filter, condition and
/// extra actions. It never talks to the target: the breakpoint window presets
/// it, runs it and applies the record it gives back.

#include <QTimer>

#include "breakpoint_record.h"
#include "dialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

/// A task filter's text as typed or chosen: parenthesized parts (the task id)
/// removed, blanks collapsed, "none" empty.
QString CleanTaskFilterText(const QString& text);

class CBreakpointDialog : public CDialog {
    Q_OBJECT
public:
    CBreakpointDialog();
    ~CBreakpointDialog() override;

    void SetBreakpoint(const CBreakpoint& bp);
    CBreakpoint GetBreakpoint() const;
    void UpdateExtraActions();
    void FillTaskFilter();
    void SaveSettings();

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnCheckBoxExtraActionsStateChanged();
    void OnCheckBoxEnabledStateChanged();
    void OnSizeUpdateTimerTimeout();

private:
    // The constructor's parts, in the dialog's order from top to bottom.
    void BuildLocationGroup();
    QWidget* BuildStateControls();
    QWidget* BuildCondition();
    void BuildExtraActions();
    CBreakpoint stored_;
    QTimer sizeUpdateTimer_;
    QGroupBox* groupBox_ = nullptr;
    QLabel* labelLocation_ = nullptr;
    QCheckBox* checkBoxEnabled_ = nullptr;
    QComboBox* comboBoxType_ = nullptr;
    QLineEdit* lineEditSkipCount_ = nullptr;
    QCheckBox* checkBoxReloadSkip_ = nullptr;
    QComboBox* comboBoxTaskFilter_ = nullptr;
    QComboBox* comboBoxExpression_ = nullptr;
    QRadioButton* radioButtonTriggerWhenTrue_ = nullptr;
    QRadioButton* radioButtonTriggerWhenChanged_ = nullptr;
    QGroupBox* groupBoxExtraActions_ = nullptr;
    QFrame* frameConsoleText_ = nullptr;
    QFrame* frameMessageBox_ = nullptr;
    QLineEdit* lineEditMsgBoxText_ = nullptr;
    QLineEdit* lineEditConsoleText_ = nullptr;
    QLineEdit* lineEditScriptCallback_ = nullptr;
};
