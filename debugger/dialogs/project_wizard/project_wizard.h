#pragma once
/// The "New Project Wizard": four pages (target device, connection, program
/// file, optional settings) whose choices Finish turns into the statements of a
/// new project and its initial PC/SP record, emitted with `Finished`. Finish
/// first asks the device controller for the device's core; the answer comes
/// back through the device event listener. The choices are remembered under
/// AppData/ProjectWizard for the next run.

#include <QRect>
#include <QStringList>
#include <functional>

#include "device_events.h"
#include "dialog.h"
#include "project_wizard_result.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class CSimMemoryTable;

/// What the wizard needs of the layers above it, given by its opener.
struct ProjectWizardServices {
    /// (Re)initialises the core-support plug-in for a core.
    std::function<void(uint32_t core)> initCorePlugin;
    /// The register description file of a core (empty when none).
    std::function<QString(uint32_t core)> coreRegisterFile;
    /// The folders of the register-set files and of the peripheral files.
    QString cpuConfigDir;
    QString peripheralsDir;
};

class CProjectWizard : public CDialog, public CDeviceEventListener {
    Q_OBJECT
public:
    explicit CProjectWizard(QWidget* parent = nullptr, const ProjectWizardServices& services = {});
    ~CProjectWizard() override;

    QString GetDeviceName() const;
    uint32_t GetDeviceCore() const;
    QString GetCpuSvdFile() const;
    QString GetPeripheralFile() const;
    QString GetInstSetExtension() const;
    QString GetProgramFile() const;
    QString GetHolvexScriptFile() const;
    QString GetHolvexLogFile() const;
    QString GetSimMemoryText() const;
    /// Every choice as Finish reads it.
    ProjectWizardChoices Choices(const QString& deviceName) const;
    /// The initial PC/SP record of the last page.
    CORE_SCRIPT_FUNC_PARAS InitialRegisters() const;

    void SetDefaultInitialPC();
    void SetDefaultInitialSP();
    void LoadUserSettings();
    void StoreUserSettings();

    // CDeviceEventListener
    void OnDeviceGetDeviceInfoDone(const char* name, U64 core) override;
    void OnDeviceGetDeviceInfoFailed(const char* name) override;

signals:
    void Finished(void* record, QStringList commands);

public slots:
    void ValidatePageTargetSettings();
    void UpdateFlashBanksList();
    void OnFlashBanksCellClicked(int row, int column);
    void OnFlashBanksDropDownMenuRequested(QRect rect, QString loader, QStringList loaders);
    void OnFlashBanksComboBoxItemSelected(const QString& text);
    void UpdateEmulatorList();
    void finish(const char* deviceName, U32 core);
    void OnCurrentPageChanged(int index);
    void OnButtonSelectDevicePressed();
    void OnButtonSelectProgramFilePressed();
    void OnButtonSelectCpuSvdFilePressed();
    void OnButtonSelectPeripheralsPressed();
    void OnButtonSelectHolvexScriptFilePressed();
    void OnButtonSelectHolvexLogFilePressed();
    void OnRadioButtonPCRegInitStateChanged();
    void OnRadioButtonSPRegInitStateChanged();
    void OnComboBoxHostInterfaceItemChanged();
    void OnButtonNextPressed();
    void OnButtonBackPressed();
    void OnButtonFinishPressed();
    void OnButtonCancelPressed();
    void OnEditBoxHostOptionTextChanged(const QString& text);
    void OnCoreSelectionChanged(int core);
    void OnButtonResetSimConfigPressed();
    /// Sets the device field (the remark in parentheses is shown only).
    void SetDeviceText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Setup();
    void ConnectSignals();
    QWidget* BuildTargetPage();
    QWidget* BuildConnectionPage();
    QWidget* BuildProgramFilePage();
    QWidget* BuildAdditionalPage();
    QPushButton* NextButton() const;
    QPushButton* BackButton() const;
    void ApplyDefaultRegInit(bool pc);

    ProjectWizardServices services_;
    bool pcTouched_ = false;
    bool spTouched_ = false;
    QButtonGroup* pcGroup_ = nullptr;
    QButtonGroup* spGroup_ = nullptr;
    QVector<WizardFlashBank> banks_;
    int dropDownRow_ = -1;       ///< the row whose loader drop-down is open
    bool dropDownOpen_ = false;  ///< from opening a drop-down until a choice or a click elsewhere

public:
    // The form's controls, named as the form names them.
    QLabel* labelTitle = nullptr;
    QLabel* labelSubTitle = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    class QDialogButtonBox* buttonBox = nullptr;
    QLineEdit* editBoxTargetDevice = nullptr;
    QToolButton* buttonSelectDevice = nullptr;
    QComboBox* comboBoxCpuSvdFile = nullptr;
    QToolButton* buttonSelectCpuSvdFile = nullptr;
    QFrame* frameInstSetExtension = nullptr;
    QComboBox* comboBoxInstSetExtensions = nullptr;
    QLineEdit* editBoxTargetPeripherals = nullptr;
    QToolButton* buttonSelectPeripherals = nullptr;
    QTableWidget* tableWidgetFlashBanks = nullptr;
    class CComboBox* loaderDropDown = nullptr;  ///< hidden; only its list opens, under a loader cell
    QComboBox* comboBoxHostInterface = nullptr;
    QLabel* labelHostOption = nullptr;
    QLineEdit* editBoxHostOption = nullptr;
    QFrame* frameTargetInterface = nullptr;
    QComboBox* comboBoxTargetInterface = nullptr;
    QComboBox* comboBoxTIFSpeed = nullptr;
    QFrame* frameUSB = nullptr;
    QTableWidget* tableWidgetUSB = nullptr;
    QFrame* frameIP = nullptr;
    QTableWidget* tableWidgetIP = nullptr;
    QFrame* frameSimulator = nullptr;
    QComboBox* comboBoxSimulatorCore = nullptr;
    CSimMemoryTable* tableWidgetSimulatorMemory = nullptr;
    QLineEdit* lineEditAddSimOptions = nullptr;
    QPushButton* pushButtonResetSimConfig = nullptr;
    QLineEdit* editBoxProgramFile = nullptr;
    QToolButton* buttonSelectProgramFile = nullptr;
    QRadioButton* radioButtonSetPCToElfEntryPoint = nullptr;
    QRadioButton* radioButtonReadPCFromVectorTable = nullptr;
    QRadioButton* radioButtonReadPCFromLocation = nullptr;
    QLineEdit* lineEditReadFromLocationPC = nullptr;
    QRadioButton* radioButtonSetPCToLocation = nullptr;
    QLineEdit* lineEditLocationPC = nullptr;
    QRadioButton* radioButtonDoNotSetPC = nullptr;
    QRadioButton* radioButtonDoNotSetSP = nullptr;
    QRadioButton* radioButtonReadSPFromLocation = nullptr;
    QLineEdit* lineEditReadFromLocationSP = nullptr;
    QRadioButton* radioButtonReadSPFromVectorTable = nullptr;
    QRadioButton* radioButtonSetSPToLocation = nullptr;
    QLineEdit* lineEditLocationSP = nullptr;
    QLineEdit* editBoxHolvexScriptFile = nullptr;
    QToolButton* buttonSelectHolvexScriptFile = nullptr;
    QLineEdit* editBoxHolvexLogFile = nullptr;
    QToolButton* buttonSelectHolvexLogFile = nullptr;
};
