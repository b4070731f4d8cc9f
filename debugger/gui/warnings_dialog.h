#pragma once
/// `CWarningsDialog`: diagnostics (as a rule texts of the message catalogue)
/// with suggested fix-ups beside them that the user can tick and apply. A text
/// is traced back to its catalogue entry by the longest common prefix with the
/// entries' templates; the entry's remedy becomes the fix-up, and seven of them
/// can be carried out: written into the project file and run at once, or a
/// preference switched off. Used by the project-load check, the snapshot dialog
/// and the download failure report.
#include "dialog.h"

#include <QDialogButtonBox>

class QAbstractButton;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

/// Number of the "Do not show these diagnostics again." fix-up.
constexpr int FIXUP_DO_NOT_SHOW_AGAIN = 0x7FFFFFFE;
/// Item role holding the matched message number.
constexpr int ROLE_MESSAGE_NUMBER = Qt::UserRole + 1;

class CWarningsDialog : public CDialog {
    Q_OBJECT
public:
    using FixupHandler = qint64 (*)();

    explicit CWarningsDialog(QWidget* parent = nullptr);
    ~CWarningsDialog() override;

    /// Adds a diagnostic and, when its catalogue entry has a remedy, a fix-up in front of the last one.
    void AddWarning(const QString& text);
    /// Runs the dialog modally; 2 after Escape, else 1 accepted / 0 rejected or closed.
    int Exec(const QString& title, const QString& label);
    void UpdateButtons();
    static FixupHandler FindFixupHandler(int number);
    /// The catalogue entry a text was formatted from, or -1.
    static int MatchMessageNumber(const QString& text);
    /// The FreeRTOS awareness plug-in for a core family (bits 31..24 of the core id, signed).
    static QString FreeRtosPluginName(int coreFamily);

    int ClickedButton() const { return clickedButton_; }
    bool fixupsHidden = false;

    QLabel* labelWarnings = nullptr;
    QListWidget* listBoxWarnings = nullptr;
    QFrame* frameSuggestedActions = nullptr;
    QListWidget* listBoxActions = nullptr;
    QPushButton* buttonApplyFixups = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private slots:
    void OnButtonClicked(QAbstractButton* button);
    void OnButtonApplyFixupsPressed();

private:
    void SetupUi();
    void ShowFixupPane();

    int clickedButton_ = QDialogButtonBox::NoButton;
};
