#pragma once
/// "Host Interface Settings": how the debugger reaches its target (a probe on
/// USB or TCP/IP, a GDB server, or the simulator with its core and memory
/// regions). It loads the whole debug settings text and, after OK, hands back
/// one "HostInterface" section; it changes no setting itself.

#include <QDialog>

#include <cstdint>

#include "sim_memory_text.h"

class CSimMemoryTable;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

/// The OK button of the first button box among the dialog's descendants, or null.
QPushButton* GetDialogOkButton(QWidget* dialog);

/// Shows `n` probe-list records (264 bytes each) in a probe table: 0 keeps the
/// table, another row count rebuilds it with empty cells (then left empty for
/// a negative n), the same count refills the cells in place. A count beyond the
/// list's kProbeListMaxRecords records shows those records. Also the wizard's tables.
void FillProbeTable(QTableWidget* table, int n, const uint8_t* records);

class CHostInterfaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit CHostInterfaceDialog(QWidget* parent = nullptr);

    void ConnectSignals();
    void UpdateControls();
    void SetSettingsText(const QString& text);
    /// One "HostInterface" element; empty when it does not fit the device
    /// controller's 1,024-byte buffer.
    QString GetSettingsText() const;
    /// 1 USB, 2 TCP/IP, 4 GDB server, 8 simulator (the checked radio button).
    int GetHostInterface() const;
    void UpdateUSBList();
    void UpdateIPList();

    bool accepted = false;  ///< true only after OK

    QRadioButton* radioButtonUSB = nullptr;
    QRadioButton* radioButtonIP = nullptr;
    QRadioButton* radioButtonGdbServer = nullptr;
    QRadioButton* radioButtonSimulator = nullptr;
    QLabel* labelSerialNo = nullptr;
    QLineEdit* lineEditSerialNo = nullptr;
    QLabel* labelHostName = nullptr;
    QLineEdit* lineEditHostName = nullptr;
    QLabel* labelGdbServerHostName = nullptr;
    QLineEdit* lineEditGdbServerHostName = nullptr;
    QGroupBox* groupBoxUSB = nullptr;
    QTableWidget* tableWidgetUSB = nullptr;
    QGroupBox* groupBoxIP = nullptr;
    QTableWidget* tableWidgetIP = nullptr;
    QGroupBox* groupBoxGdbServer = nullptr;
    QGroupBox* groupBoxSimulator = nullptr;
    QComboBox* comboBoxSimulatorCore = nullptr;
    CSimMemoryTable* tableWidgetSimulatorMemory = nullptr;
    QLineEdit* lineEditAddSimOptions = nullptr;
    QPushButton* pushButtonResetSimConfig = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnTextBoxSerialNoEdited();
    void OnTextBoxHostNameEdited();
    void OnTextBoxGdbServerHostNameEdited();
    void OnRadioButtonHostIFClicked();
    void OnTableWidgetIPCellChanged(int row, int column);
    void OnTableWidgetUSBCellChanged(int row, int column);
    void OnEditBoxHostOptionTextChanged(const QString& text);
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();
    void OnButtonResetSimConfigPressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateList(QTableWidget* table, int kind);
    void RefreshCheckedList();

    QString deviceName_;
    // The simulator settings as loaded: an OK that leaves them as they are
    // gives them back in their own texts, so that nothing counts as changed.
    QString loadedSimMemory_, loadedText_;
    uint32_t loadedMode_ = 0;
    QVector<SimMemoryRegion> loadedRegions_;
};
