#include "example_dialog.h"
#include "action_ids.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "action_invocation.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "unattended_gate.h"

namespace {


}  // namespace

CExampleDialog::CExampleDialog(QWidget* parent, const QString& examplesDir)
    : CDialog(parent), examplesDir_(examplesDir) {
    SetupUi();
    connect(comboBoxExampleSelection, &QComboBox::currentIndexChanged, this,
            &CExampleDialog::OnComboBoxExampleSelectionIndexChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CExampleDialog::OnButtonOkClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CExampleDialog::OnButtonCancelClicked);
    connect(toolButtonSelectDirectory, &QToolButton::clicked, this, &CExampleDialog::OnButtonSelectDirectoryClicked);
    SetDestination(QDir::homePath() + QStringLiteral("/Documents/Tolvan Kelvo/Example"));
    Populate();
}

void CExampleDialog::SetupUi() {
    setObjectName(QStringLiteral("ExampleProjectDialog"));
    resize(550, 400);
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("folder-open-table.png")));
    setSizeGripEnabled(true);
    setWindowTitle(QStringLiteral("Open Example Project"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));

    groupBoxExampleProject = new QGroupBox(QStringLiteral("Example Project"), this);
    groupBoxExampleProject->setObjectName(QStringLiteral("groupBoxExampleProject"));
    auto* exampleLayout = new QVBoxLayout(groupBoxExampleProject);
    exampleLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    comboBoxExampleSelection = new QComboBox(groupBoxExampleProject);
    comboBoxExampleSelection->setObjectName(QStringLiteral("comboBoxExampleSelection"));
    comboBoxExampleSelection->addItem(QStringLiteral("Example Project"));
    exampleLayout->addWidget(comboBoxExampleSelection);
    textBrowserExampleDescription = new QTextBrowser(groupBoxExampleProject);
    textBrowserExampleDescription->setObjectName(QStringLiteral("textBrowserExampleDescription"));
    textBrowserExampleDescription->setOpenExternalLinks(true);
    exampleLayout->addWidget(textBrowserExampleDescription);
    layout->addWidget(groupBoxExampleProject);

    groupBoxProjectFolder = new QGroupBox(QStringLiteral("Project Folder"), this);
    groupBoxProjectFolder->setObjectName(QStringLiteral("groupBoxProjectFolder"));
    auto* folderLayout = new QVBoxLayout(groupBoxProjectFolder);
    folderLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto* folderFrame = new QFrame(groupBoxProjectFolder);
    folderFrame->setObjectName(QStringLiteral("frameProjectFolder"));
    folderFrame->setFrameShape(QFrame::StyledPanel);
    folderFrame->setFrameShadow(QFrame::Raised);
    auto* row = new QHBoxLayout(folderFrame);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    lineEditExampleDirectory = new QLineEdit(folderFrame);
    lineEditExampleDirectory->setObjectName(QStringLiteral("lineEditExampleDirectory"));
    lineEditExampleDirectory->setFrame(false);
    lineEditExampleDirectory->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(lineEditExampleDirectory);
    toolButtonSelectDirectory = new QToolButton(folderFrame);
    toolButtonSelectDirectory->setObjectName(QStringLiteral("toolButtonSelectDirectory"));
    toolButtonSelectDirectory->setText(QStringLiteral("..."));
    toolButtonSelectDirectory->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(toolButtonSelectDirectory);
    folderLayout->addWidget(folderFrame);
    layout->addWidget(groupBoxProjectFolder);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
}

QString CExampleDialog::Destination() const { return lineEditExampleDirectory->text(); }
void CExampleDialog::SetDestination(const QString& folder) { lineEditExampleDirectory->setText(folder); }

void CExampleDialog::Populate() {
    entries_.clear();
    // The form's placeholder item goes too; adding the first entry selects it.
    const QSignalBlocker block(comboBoxExampleSelection);
    comboBoxExampleSelection->clear();
    const QString text = HFile::ReadText(examplesDir_ + QStringLiteral("/Description.xml"));
    if (!text.isEmpty()) entries_ = ParseExampleCatalogue(text.toUtf8());
    for (const ExampleEntry& entry : entries_) comboBoxExampleSelection->addItem(entry.displayName);
    if (!entries_.isEmpty()) OnComboBoxExampleSelectionIndexChanged(0);
}

ExampleEntry CExampleDialog::FindExample(const QString& displayName) const {
    for (const ExampleEntry& entry : entries_)
        if (entry.displayName == displayName) return entry;
    return {};
}

void CExampleDialog::OnComboBoxExampleSelectionIndexChanged(int index) {
    const ExampleEntry entry = FindExample(comboBoxExampleSelection->itemText(index));
    if (entry.file.isEmpty()) return;
    textBrowserExampleDescription->setHtml(ExampleDescriptionHtml(entry));
    SetDestination(ReplaceLastFolder(Destination(), entry.file));
}

void CExampleDialog::OnButtonSelectDirectoryClicked() {
    if (Unattended::ModalBlocked()) return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Example Directory..."),
                                                             GuiUtil::GetDirectoryPath(Destination()),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;
    SetDestination(GuiUtil::CleanPath(folder) + QLatin1Char('/') +
                   FindExample(comboBoxExampleSelection->currentText()).file);
}

int CExampleDialog::CopyExample(const QString& destination, const QString& folderName, QString* projectFile) const {
    if (projectFile) projectFile->clear();
    const QString source = ResolveExampleFolder(examplesDir_, folderName);
    if (source.isEmpty()) return -1;
    return CopyExampleFiles(source, destination, projectFile);
}

void CExampleDialog::OnButtonOkClicked() {
    const ExampleEntry entry = FindExample(comboBoxExampleSelection->currentText());
    QString project;
    if (CopyExample(Destination(), entry.file, &project) == 0) {
        RunAction(ID_FILE_OPEN, project);
        accept();
    } else {
        RunAction(ID_FILE_NEW_PROJECT);
        reject();
    }
}

void CExampleDialog::OnButtonCancelClicked() { reject(); }
