#pragma once
/// `CExampleDialog`: picks one of the example projects installed with the
/// debugger, copies its folder to a folder of the user's choice and opens the
/// copied project (File.Open), or starts a new project when the example has none
/// (File.NewProject). File.OpenExample runs it window-modal.
#include "dialog.h"
#include "example_catalogue.h"

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QTextBrowser;
class QToolButton;

class CExampleDialog : public CDialog {
    Q_OBJECT
public:
    /// `examplesDir`: the "Examples" folder of the application folder.
    CExampleDialog(QWidget* parent, const QString& examplesDir);

    /// Reads the description file and fills the list; the first entry is selected.
    void Populate();
    /// The first entry of that display name; an empty entry when there is none.
    ExampleEntry FindExample(const QString& displayName) const;
    /// Copies the example folder `folderName` into `destination`: 0 with the
    /// copied project file, -1 when no project file was copied or the folder
    /// lies outside the examples folder.
    int CopyExample(const QString& destination, const QString& folderName, QString* projectFile) const;
    const QList<ExampleEntry>& Entries() const { return entries_; }
    QString Destination() const;
    void SetDestination(const QString& folder);

    QGroupBox* groupBoxExampleProject = nullptr;
    QComboBox* comboBoxExampleSelection = nullptr;
    QTextBrowser* textBrowserExampleDescription = nullptr;
    QGroupBox* groupBoxProjectFolder = nullptr;
    QLineEdit* lineEditExampleDirectory = nullptr;
    QToolButton* toolButtonSelectDirectory = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnComboBoxExampleSelectionIndexChanged(int index);
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectDirectoryClicked();

private:
    void SetupUi();

    QString examplesDir_;
    QList<ExampleEntry> entries_;
};
