#pragma once

#include <functional>
/// The debugger's modal message box with remembered "Do not show again"
/// answers, and the standard questions built on it. At most one standard box
/// runs at a time (g_MessageBoxOpen).

#include "dialog.h"

#include <QDialogButtonBox>
#include <QStringList>

class QAbstractButton;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;

/// True while a standard box runs.
extern bool g_MessageBoxOpen;

class CMessageBox : public CDialog {
    Q_OBJECT
public:
    /// `format` PlainText shows the message as it stands (texts a target or a
    /// file chose); AutoText shows rich text with links when it looks like it.
    CMessageBox(const QString& title, const QString& text, int hours, const QString& iconName,
                QDialogButtonBox::StandardButtons buttons, Qt::TextFormat format = Qt::AutoText);

    void SetButtons(QDialogButtonBox::StandardButtons buttons);
    /// Gives every button its mnemonic (Alt+letter) and its letter alone as keys; called
    /// again after a button's text changed.
    void AssignButtonKeys();
    /// The same for the buttons of another dialog's button box: the keys are the dialog's.
    static void AssignButtonKeys(QDialogButtonBox* buttons, QWidget* dialog);
    void SetTimeoutHours(int hours);
    void SetDoNotShowAgainHours(int hours) { SetTimeoutHours(hours); }
    int TimeoutHours() const { return hours_; }
    /// The remembered value of this box's message text, 0 when none.
    quint64 GetTimeout() const;
    quint64 GetStoredAnswer() const { return GetTimeout(); }
    /// Remembers `answer` (1 yes, 0 no) for this box's message text.
    void SaveTimeout(int answer);
    void StoreAnswer(int answer) { SaveTimeout(answer); }
    /// Forgets every remembered answer.
    static void ResetTimeouts();
    /// Runs the box, or answers it from memory; returns the clicked standard button.
    int Exec();
    int ClickedButton() const { return clicked_; }

    QLabel* MessageLabel() const { return labelMessage_; }
    QLabel* IconLabel() const { return labelIcon_; }
    QCheckBox* DoNotShowAgainBox() const { return checkBox_; }
    QDialogButtonBox* ButtonBox() const { return buttonBox_; }

    // Standard boxes: the answer is 1 yes/accepted, 0 no, 2 cancel or Esc.
    static int Question(const QString& title, const QString& text, int hours, const QString& iconName,
                        QDialogButtonBox::StandardButtons buttons, bool runDeferred, bool* yesRemembered = nullptr,
                        Qt::TextFormat format = Qt::AutoText);
    /// QuestionDoNotShowAgain without blocking the other windows: the box stays
    /// open beside them (their keys still reach them) and `answered` gets the
    /// answer (1 yes, 0 no, 2 closed) once it is given, at once when it is
    /// remembered or nobody can answer. The box while it is open, else null.
    static CMessageBox* AskDoNotShowAgain(const QString& title, const QString& text, const QString& iconName,
                                          QDialogButtonBox::StandardButtons buttons,
                                          std::function<void(int)> answered);
    /// A report posted to the GUI thread (it opens wherever the event loop is): the
    /// text as it stands and OK, marked so that the work going on inside its loop
    /// does not open a dialog over it (WaitForBoxesInFront).
    static void PostedReport(const QString& title, const QString& text, const QString& iconName);
    static int QuestionDoNotShowAgain(const QString& title, const QString& text, int hours, const QString& iconName,
                                      QDialogButtonBox::StandardButtons buttons, const QString& yesText,
                                      const QString& noText);
    static int ShowMessage(const QString& title, const QString& text);
    static int ConfirmClearSamplingData();
    static int NotifySettingLocked(const QString& name);
    static int ConfirmStopDebugging();
    static int ConfirmSaveDocument(const QString& fileName);
    static int ConfirmSaveDocuments(const QStringList& fileNames);
    static int ConfirmOverwrite(const QString& fileName);
    static int ConfirmReloadDocument(const QString& fileName, bool modifiedOutside);
    static int ShowError(const QString& message, int kind);
    static int NotifyBreakSymbolMissing(const QString& symbol);
    static int ConfirmClearText(const QString& actionText, const QString& postfix);
    static int ConfirmClear(QAction* action);
    static int ConfirmSemihostingRequest(const QString& fileName, const QString& fromFileName,
                                         const QString& operation, bool* yesRemembered);

private slots:
    void OnButtonClicked(QAbstractButton* button);

private:
    QString StoreKey() const;
    /// Under the unattended gate: takes the answer that changes nothing and logs the box.
    int AnswerWithoutAsking();

    int hours_ = 0;
    int clicked_ = QDialogButtonBox::NoButton;
    QLabel* labelIcon_ = nullptr;
    QLabel* labelMessage_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
    QFrame* lineBottom_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
};
