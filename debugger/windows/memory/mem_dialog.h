#pragma once
/// The dialog of the hex editor's Load, Save and Fill commands: a range (start,
/// end, size kept consistent) and a file name or a fill value with its width.
/// It only collects and checks; the command that opened it moves the bytes.
/// The last file loaded, the last file saved, start and size are kept through
/// the editor's settings callbacks.

#include <QDialog>

#include <memory>

#include "hex_editor_api.h"

class CMemRangeBoxes;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QDialogButtonBox;

class CMemDialog : public QDialog {
    Q_OBJECT
public:
    enum { ModeLoad = 0, ModeSave = 1, ModeFill = 2 };
    CMemDialog(QWidget* parent, Qt::WindowFlags flags, const HexEditorApi* api);
    ~CMemDialog() override;

    void SetMode(int mode);
    int GetMode() const { return mode_; }
    void SetValueText(const QString& text);
    QString ValueText() const { return valueText_; }
    void SetStartAddress(uint64_t address);
    void SetSize(uint64_t size);
    uint64_t GetStartAddress() const;
    uint64_t GetSize() const;
    /// The width as a number; -1 when the text is not one of the offered widths.
    int GetWidth() const;
    void UpdateControls();

    QLineEdit* ValueBox() const { return valueBox_; }
    QLineEdit* StartBox() const { return startBox_; }
    QLineEdit* EndBox() const { return endBox_; }
    QLineEdit* SizeBox() const { return sizeBox_; }
    QComboBox* WidthBox() const { return widthBox_; }
    QDialogButtonBox* Buttons() const { return buttons_; }

public slots:
    void OnButtonAcceptClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxStartAddrTextChanged();
    void OnEditboxEndAddrTextChanged();
    void OnEditboxNumBytesTextChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetupUi();
    QString AddressText(uint64_t value) const;
    bool RangeFits(uint64_t start, uint64_t size) const;

    HexEditorApi api_{};
    int mode_ = ModeLoad;
    QString valueText_, savePath_, loadPath_;
    QLabel* valueLabel_ = nullptr;
    QLineEdit* valueBox_ = nullptr;
    QToolButton* selectFile_ = nullptr;
    QFrame* widthRow_ = nullptr;
    QComboBox* widthBox_ = nullptr;
    QLineEdit* startBox_ = nullptr;
    QLineEdit* endBox_ = nullptr;
    QLineEdit* sizeBox_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::unique_ptr<CMemRangeBoxes> range_;
};
