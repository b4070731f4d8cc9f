#pragma once
/// "Set Data Breakpoint" / "Edit Data Breakpoint": the location (an expression,
/// or an address with a mask), the access condition and the value condition of
/// one data breakpoint. OK is enabled only while the inputs describe a usable
/// data breakpoint; the last inputs are remembered whether accepted or not.

#include "device_types.h"
#include "dialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CWatchpointDialog : public CDialog {
    Q_OBJECT
public:
    explicit CWatchpointDialog(QWidget* parent);
    ~CWatchpointDialog() override;

    void SetWatchpoint(const WP& wp);
    void SetEditMode(int mode);
    int EditMode() const { return editMode_; }
    /// The entry the inputs describe; the empty entry when they describe none.
    WP GetWatchpoint() const;
    void UpdateControls();
    /// 0 with the expression's byte size and address, else -1.
    int GetExpressionSizeAndAddress(uint64_t* size, uint64_t* addr) const;
    void LoadSettings();
    void SaveSettings();

    QRadioButton* radioButtonExpression = nullptr;
    QRadioButton* radioButtonManual = nullptr;
    QComboBox* comboBoxExpression = nullptr;
    QLineEdit* editBoxAddress = nullptr;
    QComboBox* comboBoxAddrMask = nullptr;
    QComboBox* comboBoxAccessType = nullptr;
    QComboBox* comboBoxAccessSize = nullptr;
    QCheckBox* checkBoxIgnoreValue = nullptr;
    QLineEdit* editBoxValue = nullptr;
    QComboBox* comboBoxValueMask = nullptr;
    QGroupBox* groupBoxDataLocation = nullptr;
    QFrame* frameExpression = nullptr;
    QFrame* frameAddress = nullptr;
    QFrame* frameValue = nullptr;
    QPushButton* OkButton() const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnRadioGroupSelectionChanged();
    void OnCheckboxIgnoreValueClicked();
    void OnComboBoxExpressionTextChanged();
    void OnInputFieldTextChanged();

private:
    // The constructor's parts: its three groups (the location one is a member).
    void BuildLocationGroup();
    QGroupBox* BuildAccessGroup();
    QGroupBox* BuildValueGroup();
    int editMode_ = 0;
    class QDialogButtonBox* buttonBox_ = nullptr;
};
