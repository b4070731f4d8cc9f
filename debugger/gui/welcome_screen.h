#pragma once
/// `CWelcomeScreen`: the modal start-up choice shown when the debugger starts
/// without a project to open and with at least one recent project: start
/// empty, create a new project, open an existing, an example or a recent one.
/// The main window runs it, reads `GetResultCode` (and `GetProjectPath` for a
/// recent project), deletes it and carries the choice out.
#include "dialog.h"

#include <QStringList>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

/// What the user chose. A screen closed without a choice answers
/// WELCOME_CANCELLED, on which the main window opens nothing.
enum WELCOME_RESULT : int {
    WELCOME_CANCELLED = -1,
    WELCOME_START_EMPTY = 0,
    WELCOME_CREATE_NEW = 1,
    WELCOME_LOAD_EXISTING = 2,
    WELCOME_LOAD_EXAMPLE = 3,
    WELCOME_LOAD_RECENT = 4,
};

class CWelcomeScreen : public CDialog {
    Q_OBJECT
public:
    /// `recentProjects`: project file paths, most recent first.
    CWelcomeScreen(QWidget* parent, const QStringList& recentProjects);
    ~CWelcomeScreen() override;

    int GetResultCode() const { return resultCode_; }
    const QString& GetProjectPath() const { return projectPath_; }
    QMenu* RecentMenu() const { return recentMenu_; }
    /// Where the drop-down button opens the recent-project menu, in global coordinates.
    QPoint RecentMenuPosition() const;

    QLabel* labelTitle = nullptr;
    QLabel* labelSubTitle = nullptr;
    QFrame* frameButtons = nullptr;
    QPushButton* buttonStartEmpty = nullptr;
    QPushButton* buttonCreateNew = nullptr;
    QPushButton* buttonLoadExisting = nullptr;
    QPushButton* buttonLoadExample = nullptr;
    QPushButton* buttonLoadRecent = nullptr;
    QToolButton* buttonDropDown = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnButtonLoadRecentDropDownIndicatorClicked();
    void OnButtonLoadExampleClicked();
    void OnMenuItemRecentProjectClicked(QAction* action);
    void OnButtonStartEmptyClicked();
    void OnButtonCreateNewClicked();
    void OnButtonLoadExistingClicked();
    void OnButtonLoadRecentClicked();

private:
    void SetupUi();
    void Choose(int code);
    void SetFont();

    QMenu* recentMenu_ = nullptr;
    QList<QWidget*> boldWidgets_;
    int resultCode_ = WELCOME_CANCELLED;
    QString projectPath_;
};
