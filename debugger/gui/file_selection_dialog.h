#pragma once
/// `CFileSelectionDialog`: asks for one library file (a message, a read-only
/// path field and a button that opens the file dialog). The accepted path is
/// remembered under "AppData/FileSelectionDialog/LastInputFilePath" and offered
/// again next time.
#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;
class QDialogButtonBox;

class CFileSelectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFileSelectionDialog(QWidget* parent = nullptr);
    void LoadLastPath();
    void SaveLastPath();

    QLabel* label = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    /// The file dialog used by "..." (replaceable so that tests answer it).
    static QString (*s_OpenFileName)(QWidget* activeWindow, QWidget* parent, const QString& caption,
                                     const QString& dir, const QString& filter);

private slots:
    void OnButtonSelectFileClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

private:
    QString lastPath_;
};
