#pragma once
/// "Debug Settings": the target device, target interface, host interface and
/// probe script edited together on a private copy of the device controller's
/// settings text. Sub-dialogs hand back one section each, spliced into the
/// copy; OK runs the project commands of the groups that changed, "Save to
/// Project" also writes them into the project file. Cancel changes nothing.

#include <functional>

#include "dialog.h"

class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

/// What the opener lends the dialog from the layers above it.
struct DebugSettingsServices {
    /// Sets the core-support plug-in up for a core (after a device change).
    std::function<void(uint32_t core)> initCorePlugin;
    /// The folder the script file chooser starts in (the project's).
    QString projectDir;
};

class CDebugSettingsDialog : public CDialog {
    Q_OBJECT
public:
    CDebugSettingsDialog(QWidget* parent, const DebugSettingsServices& services);

    int GetResult() const override { return 0; }
    /// The device controller's probe-script path.
    static QString GetHolvexScriptFile();
    /// The core of the device last accepted in the device selection dialog (whole run).
    static int LastPickedCore;

    QString SettingsText() const { return settingsText_; }
    /// Splices a section into the working copy; a section that is empty (it did
    /// not fit) or does not splice cleanly is refused with a message.
    bool SpliceSection(const QString& section, const QString& title);
    void UpdateSummaries();
    void ApplySettings();

    QGroupBox* frameHolvexInfo = nullptr;
    QLabel* labelModel = nullptr;
    QLabel* labelSerialNo = nullptr;
    QLabel* labelDLLVersionText = nullptr;
    QLabel* labelDLLVersion = nullptr;
    QLabel* labelDLLPathText = nullptr;
    QLabel* labelDLLPath = nullptr;
    QLineEdit* editBoxTargetDevice = nullptr;
    QLineEdit* editBoxTargetInterface = nullptr;
    QLineEdit* editBoxHostInterface = nullptr;
    QLineEdit* editBoxHolvexScriptFile = nullptr;
    QToolButton* buttonSelectDevice = nullptr;
    QToolButton* buttonSelectTargetIF = nullptr;
    QToolButton* buttonSelectHostIF = nullptr;
    QToolButton* buttonSelectHolvexScriptFile = nullptr;
    QFrame* line = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonSelectDeviceClicked();
    void OnButtonSelectHostInterfaceClicked();
    void OnButtonSelectTargetInterfaceClicked();
    void OnButtonSelectHolvexScriptFileClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnButtonSaveToProjectClicked();
    void OnEditBoxHolvexScriptFileChanged(const QString& text);
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InitControls();
    /// False (after the message) when a non-empty script path names no file.
    bool CheckScriptFile();

    DebugSettingsServices services_;
    bool sessionActive_ = false;
    QString settingsText_;
    QString initialSettingsText_;
    QString scriptPath_;
    QString initialScriptPath_;
};
