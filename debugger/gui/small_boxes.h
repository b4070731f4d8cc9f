#pragma once
/// Small boxes of the preferences and settings dialogs: `CColorBox` picks and
/// resets preference colours one at a time (each change runs `Edit.Color`),
/// `CComboBox` tells the main window's Escape handling that its list was just
/// closed, and `CSpinBox` shows integers grouped by the decimal block separator.
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>

class QFrame;
class QLineEdit;
class QToolButton;

class CColorBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CColorBox(QWidget* parent = nullptr);
    /// The offered colours, listed by display name (a later id with the same name wins).
    void SetColorIds(const QList<int>& ids);
    int GetCurrentColorId() const;
    /// Sets the colour persistently, shows it and records it as an `Edit.Color` command.
    void SetColor(int id, const QColor& color);

    QComboBox* comboBoxColor = nullptr;
    QFrame* frameColorChooser = nullptr;
    QLineEdit* editBoxColor = nullptr;
    QToolButton* buttonSelectColor = nullptr;
    QToolButton* buttonResetColor = nullptr;

public slots:
    void OnButtonSelectColorClicked();
    void OnButtonResetColorClicked();
    void OnCurrentColorChanged();

private:
    QFrame* frameOuter_ = nullptr;
};

/// Process-wide: a combo box list was closed; the main window's Escape handling reads and clears it.
extern bool g_ComboListClosed;

class CComboBox : public QComboBox {
public:
    explicit CComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    void showPopup() override;
    void hidePopup() override;

private:
    bool listShown_ = false;
};

/// The texts of all items in order; empty for a null box.
QStringList UtilComboBoxItems(const QComboBox* box);

/// Makes an editable box keep exactly the text typed into it (an expression, a
/// symbol, a search text): its list is not extended by typing, the entries that
/// begin with the text typed (in the same letter case) are offered in a pop-up
/// list instead of being completed into the text, and Return or OK take the text
/// as typed unless the user picks an entry. Call it after any own completer is set.
void UtilKeepTypedText(QComboBox* box);

class CSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};
