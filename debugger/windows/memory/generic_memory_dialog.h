#pragma once
/// The memory range dialog of callers outside the hex editor: an address range
/// (start, end, size) and one text, which is a file name (Load, Save), a fill
/// value (Fill) or a region name (Add Memory Region). It only collects; callers
/// set `Mode` and the texts, run exec() and read the fields. The OK button is
/// enabled only while the range boxes all hold numbers (and, loading, the file
/// exists), so accepting never needs a message. The last file loaded and saved
/// are kept in the settings group "AppData/GenericMemoryDialog".

#include <memory>

#include "dialog.h"

class CMemRangeBoxes;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class CGenericMemoryDialog : public CDialog {
    Q_OBJECT
public:
    enum { ModeLoad = 0, ModeSave = 1, ModeFill = 2, ModeAddRegion = 3 };

    explicit CGenericMemoryDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CGenericMemoryDialog() override;

    /// The value text; loading, the size box takes the file's size.
    void SetValueText(const QString& text);
    /// The size box in lower-case hex, then the end follows.
    void SetSize(uint64_t size);
    /// The address box as hexadecimal, 0 when it is not a number.
    uint64_t GetStartAddress() const;
    bool IsRangeValid() const;
    /// Title, icon, texts and enabled states of the mode; another mode changes nothing.
    void UpdateControls();

    int Mode = ModeLoad;
    QString ValueText;
    QString SavePath;
    QString LoadPath;

    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frameGenericValue = nullptr;
    QFrame* frameAddress = nullptr;
    QFrame* frameEndAddr = nullptr;
    QFrame* frameSize = nullptr;
    QLabel* labelFile = nullptr;
    QLabel* labelAddress = nullptr;
    QLabel* labelEndAddr = nullptr;
    QLabel* labelSize = nullptr;
    QLineEdit* editBoxGenVal = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QLineEdit* editBoxAddress = nullptr;
    QLineEdit* editBoxEndAddr = nullptr;
    QLineEdit* editBoxSize = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void showEvent(QShowEvent* event) override;
    void OnButtonAcceptClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxGenericValTextChanged(const QString& text);
    void OnEditboxStartAddrTextChanged(const QString& text);
    void OnEditboxEndAddrTextChanged(const QString& text);
    void OnEditboxNumBytesTextChanged(const QString& text);

private:
    void SetupUi();
    void InitLayout();
    void LoadSettings();
    void SaveSettings() const;

    std::unique_ptr<CMemRangeBoxes> range_;
};
