/*
 * A modal dialog that lets the user pick one library file and remembers the choice in the
 * settings. The stored path is loaded into the read-only field at construction, and the browse
 * button changes just that field. OK copies the field to lastPath_, saves it and accepts, while
 * Cancel saves nothing.
 */
#include "file_selection_dialog.h"

#include "file_dialogs.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "settings_store.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

QString (*CFileSelectionDialog::s_OpenFileName)(QWidget*, QWidget*, const QString&, const QString&,
                                                const QString&) = &GuiUtil::GetOpenFileName;

namespace {
const QString kLastPathKey = QStringLiteral("LastInputFilePath");

// The settings group contains the dialog's object name, so renaming the dialog makes it read and
// write a different entry.
CSettingsGroup Settings(const QObject* dialog) {
    return CSettingsGroup({QStringLiteral("AppData"), dialog->objectName()});
}
}  // namespace

CFileSelectionDialog::CFileSelectionDialog(QWidget* parent) : QDialog(parent) {
    // The name must be set before LoadLastPath runs at the end of the constructor, because it is
    // part of the settings group. The default applies only when the name is still empty.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FileSelectionDialog"));
    resize(329, 104);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("magnifier-medium-left.png")));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(7);
    outer->setContentsMargins(9, 9, 6, 7);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(frame);
    inner->setSpacing(9);
    inner->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(QStringLiteral("A message here"), frame);
    label->setObjectName(QStringLiteral("label"));
    inner->addWidget(label);
    auto* fileOuter = new QFrame(frame);
    fileOuter->setObjectName(QStringLiteral("frameFileOuter"));
    fileOuter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* grid = new QGridLayout(fileOuter);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* fileFrame = new QFrame(fileOuter);
    fileFrame->setObjectName(QStringLiteral("frameFile"));
    fileFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fileFrame->setFrameShape(QFrame::StyledPanel);
    fileFrame->setFrameShadow(QFrame::Sunken);
    auto* row = new QHBoxLayout(fileFrame);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    editBoxFile = new QLineEdit(fileFrame);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    editBoxFile->setFrame(false);
    // The user cannot type here, so a path enters through the stored setting or the file dialog.
    editBoxFile->setReadOnly(true);
    row->addWidget(editBoxFile);
    buttonSelectFile = new QToolButton(fileFrame);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setIcon(GuiUtil::GetIcon(QStringLiteral("pencil.png")));
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setToolTip(QStringLiteral("Choose via Dialog"));
    row->addWidget(buttonSelectFile);
    grid->addWidget(fileFrame, 1, 0, 1, 2);
    inner->addWidget(fileOuter);
    outer->addWidget(frame);
    outer->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttonBox);
    setWindowTitle(QStringLiteral("About Kelvo"));
    GuiUtil::SetTableStyleSheet(this);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CFileSelectionDialog::OnButtonSelectFileClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CFileSelectionDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CFileSelectionDialog::OnRejectButtonClicked);
    // Comes last because it writes into editBoxFile, which has to exist by then.
    LoadLastPath();
}

// With nothing stored yet, the default gives an empty path and an empty field.
void CFileSelectionDialog::LoadLastPath() {
    lastPath_ = Settings(this).Value(kLastPathKey, QString()).toString();
    editBoxFile->setText(lastPath_);
}

void CFileSelectionDialog::SaveLastPath() { Settings(this).SetValue(kLastPathKey, lastPath_); }

// The chosen file goes into the field but not into lastPath_, so a later Cancel leaves the
// remembered path alone. Browsing twice before OK starts both times in the folder of the
// remembered path.
void CFileSelectionDialog::OnButtonSelectFileClicked() {
    // Shared libraries are what the plug-in loader takes on this platform.
    const QString filter = QStringLiteral(" Library Files (*.so)") + QStringLiteral(";;") + GuiUtil::GetAllFilesFilter();
    // An empty folder leaves the starting place to the file dialog.
    const QString folder = lastPath_.isEmpty() ? QString() : GuiUtil::GetDirectoryPath(lastPath_);
    // The same widget is passed as active window and as parent, so the default function has no
    // activation to give back.
    const QString path = s_OpenFileName(parentWidget(), parentWidget(), QStringLiteral("Open File"), folder, filter);
    // Cancelling the file dialog keeps the path shown: OK must not store an empty one in its place.
    if (!path.isEmpty()) editBoxFile->setText(path);
}

// The path is saved before accept() ends the dialog, so whoever waits on the result already finds
// it in the settings. If nothing was ever chosen, the field and the saved path are empty.
void CFileSelectionDialog::OnAcceptButtonClicked() {
    lastPath_ = editBoxFile->text();
    SaveLastPath();
    accept();
}

void CFileSelectionDialog::OnRejectButtonClicked() { reject(); }
