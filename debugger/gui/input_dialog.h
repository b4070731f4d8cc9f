#pragma once
/// The small modal dialog that asks for one value: a text, a character, a block
/// of text with an optional limit, an unsigned integer, a range of two numbers
/// or one entry of a list. One dialog object serves one run.

#include "dialog.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CInputDialog : public CDialog {
    Q_OBJECT
public:
    explicit CInputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void SetLabelText(const QString& text);
    void SetGroupBoxTitle(const QString& text);
    void SetTextValue(const QString& text);
    void SetHintText(const QString& text);
    void SetCheckBoxText(const QString& text);
    void SetAcceptButtonText(const QString& text);
    void SetMaxTextLength(int limit);
    void SetItems(const QStringList& items);

    QString GetTextValue();
    QChar GetCharValue();
    QString GetMultiLineText();
    /// The number entered; *ok (when given) tells an accepted valid number from
    /// a cancelled run. Text that is no number cannot be accepted at all.
    quint32 GetUIntValue(bool* ok = nullptr);
    /// The two numbers entered; false (and 0, 0) when the run was not accepted.
    bool GetRangeValue(double& from, double& to);
    QString GetItemValue();
    bool IsCheckBoxChecked() const;

    QDialogButtonBox* FindButtonBox() const;
    void UpdateButtons();
    QPoint GetPopupPos() const;
    QSize sizeHint() const override;

    /// The text shown when the entry holds no valid value (empty when it does).
    QString ValidationMessage() const { return validationMessage_; }
    QLineEdit* LineEdit() const { return lineEdit_; }
    QLineEdit* LineEditMin() const { return lineEditMin_; }
    QLineEdit* LineEditMax() const { return lineEditMax_; }
    QPlainTextEdit* TextEdit() const { return textEdit_; }
    QLabel* CounterLabel() const { return label_; }
    QComboBox* ComboBox() const { return comboBox_; }

signals:
    void TextValueChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnTextValueChanged();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

private:
    void LayoutPass();
    int Run();
    bool EntryValid();

    int valueKind_ = 0;  // 0 text, 1 unsigned integer, 2 range
    int limit_ = 0;
    QString validationMessage_;
    QGroupBox* groupBox_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* labelInvalid_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QFrame* frameMinMax_ = nullptr;
    QLineEdit* lineEditMin_ = nullptr;
    QLineEdit* lineEditMax_ = nullptr;
    QComboBox* comboBox_ = nullptr;
    QFrame* frameTextEdit_ = nullptr;
    QPlainTextEdit* textEdit_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
};
