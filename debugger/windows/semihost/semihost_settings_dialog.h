#pragma once
/// `CSemihostSettingsDialog`: edits the semihosting settings (permissions for
/// host files, which traps count as requests, where user input comes from, and
/// the advanced numbers and stop-point address). OK writes the controls into
/// the settings and runs Project.ConfigSemihosting with the settings text, so a
/// change here does what the same line in a project script does; "Save to
/// Project" also writes that line into the project file.

#include "dialog.h"

class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;

class CSemihostSettingsDialog : public CDialog {
    Q_OBJECT
public:
    explicit CSemihostSettingsDialog(QWidget* parent);
    ~CSemihostSettingsDialog() override;

    void LoadFromSettings();
    void StoreToSettings();
    /// StoreToSettings, then Project.ConfigSemihosting with the settings text.
    void Apply();
    /// Runs the dialog modally (not while nothing modal may open): its result.
    int RunModal();
    /// The three trap choices set to their last entries, applied and saved (the foreign-trap question).
    void DisableSemihosting();
    /// The four permissions back to "Ask", applied and saved.
    void ResetPermissions();

    QGroupBox* groupBoxSemiOps = nullptr;
    QComboBox* comboBoxAllowFileRead = nullptr;
    QComboBox* comboBoxAllowFileWrite = nullptr;
    QComboBox* comboBoxAllowFileRename = nullptr;
    QComboBox* comboBoxAllowFileRemove = nullptr;
    QGroupBox* groupBoxSemiConfig = nullptr;
    QComboBox* comboBoxModeSVC = nullptr;
    QLabel* labelModeBKPT = nullptr;
    QComboBox* comboBoxModeBKPT = nullptr;
    QComboBox* comboBoxModeBP = nullptr;
    QComboBox* comboBoxInputMode = nullptr;
    QGroupBox* groupBoxAdvanced = nullptr;
    QFrame* frameAdvanced = nullptr;
    QLineEdit* lineEditThumbSVCNumber = nullptr;
    QLineEdit* lineEditArmSVCNumber = nullptr;
    QLineEdit* lineEditBKPTNumber = nullptr;
    QLineEdit* lineEditBPAddr = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonSaveToProjectClicked();
    void OnButtonCancelClicked();
    void OnButtonOkClicked();
    void OnCheckBoxAdvancedClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetupUi();
};

/// The label of the BKPT row by core family (19 RISC-V: "Semihosting on EBREAK").
QString SemihostBkptLabel(int coreFamily);
