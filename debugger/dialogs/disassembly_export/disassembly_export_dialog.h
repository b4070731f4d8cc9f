#pragma once
/// "Export Disassembly Data": the settings of one disassembly export (CSV
/// listing or assembler source; whole program, one function or an address
/// range; trailing NOP removal; output file). The disassembly window shows it
/// and runs Export.Disassembly with what was chosen; the command itself only
/// loads its arguments into a hidden dialog. The chosen format is remembered.

#include <QTimer>

#include "dialog.h"
#include "disassembly_export.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QDialogButtonBox;

class CDisassemblyExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CDisassemblyExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CDisassemblyExportDialog() override;

    DASM_EXPORT_SETTINGS GetSettings() const;
    /// Loads the record; its Entity and hFunc come from EntityText.
    void SetSettings(const DASM_EXPORT_SETTINGS& settings);
    /// The file text with path macros expanded, cleaned.
    QString GetFilePath() const;
    /// Start and size from the address boxes; (0, 0) when either does not parse.
    AddrRange GetAddrRange() const;
    /// Enables OK exactly when the settings can be exported.
    bool Validate();
    QString GetDefaultFileName() const;

public slots:
    void OnExportEntityChanged();
    void OnButtonSelectFileClicked();
    void OnRadioButtonFormatChanged();
    void OnValidateTimerTimeout();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildForm();
    void FillFunctions();
    void KeepWidthAdaptHeight();
    bool ParseAddr(const QLineEdit* box, uint64_t* value) const;

    QTimer validateTimer_;
    QRadioButton* radioButtonCSV_ = nullptr;
    QRadioButton* radioButtonText_ = nullptr;
    QGroupBox* groupBoxEntity_ = nullptr;
    QRadioButton* radioButtonAllFunctions_ = nullptr;
    QRadioButton* radioButtonFunction_ = nullptr;
    QRadioButton* radioButtonAddrRange_ = nullptr;
    QGroupBox* groupBoxSetting_ = nullptr;
    QFrame* frameComboBox_ = nullptr;
    QComboBox* comboBoxFunction_ = nullptr;
    QFrame* frameEditBoxes_ = nullptr;
    QLineEdit* editBoxStartAddr_ = nullptr;
    QLineEdit* editBoxEndAddr_ = nullptr;
    QCheckBox* checkBoxFilterTrailingNOPs_ = nullptr;
    QFrame* frameFile_ = nullptr;
    QLineEdit* editBoxFile_ = nullptr;
    QToolButton* buttonSelectFile_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
};

/// Whether the selected core is one of the Cortex-M families (assembler source is offered and
/// exported only for them, in this dialog and by the export command).
bool DasmCoreIsCortexM();
