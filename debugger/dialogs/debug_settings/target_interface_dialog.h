#pragma once
/// "Target Interface Settings": the debug interface (JTAG, cJTAG, SWD), its
/// speed (automatic, adaptive or fixed) and the target's position in a JTAG
/// scan chain. It loads the whole debug settings text and, after OK, hands
/// back one "TargetInterface" section. While connected only the speed may change.

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

/// The items of the speed list, in Hz: the target-interface speeds of the
/// system variable without automatic and adaptive.
QList<uint32_t> TargetInterfaceSpeeds();

class CTargetInterfaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTargetInterfaceDialog(QWidget* parent = nullptr);

    /// The opener's connections (combo, IRPre, speed buttons, button box).
    void ConnectSignals();
    void UpdateControls();
    void SetSettingsText(const QString& text);
    /// One "TargetInterface" element; empty when it does not fit 1,024 bytes.
    QString GetSettingsText() const;

    bool connected = false;  ///< set by the opener before loading
    bool accepted = false;   ///< true only after OK

    QGroupBox* groupBoxTargetIF = nullptr;
    QComboBox* comboBoxTargetIF = nullptr;
    QGroupBox* groupBoxSpeed = nullptr;
    QRadioButton* radioButtonSpeedAuto = nullptr;
    QRadioButton* radioButtonSpeedAdaptive = nullptr;
    QRadioButton* radioButtonSpeedManual = nullptr;
    QComboBox* comboBoxSpeed = nullptr;
    QGroupBox* groupBoxMultipleTargets = nullptr;
    QComboBox* comboBoxDRPre = nullptr;
    QLineEdit* lineEditIRPre = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnComboBoxDRPreItemChanged();
    void OnTextBoxIRPreEdited();
    void OnRadioButtonSpeedClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;
};
