/*
 * Asks how many instructions to export and into which file, and keeps the OK button in step with
 * the path while the dialog is open. Showing the dialog fills in the owner's default path and
 * starts a timer that checks the path again and again; hiding it stops the timer. The check, the
 * file chooser and the overwrite question all go through GetFilePath, so they see the same
 * expanded path. The dialog writes no trace data: the caller reads the two fields once it is
 * accepted.
 */
#include "inst_trace_export_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "file_dialogs.h"
#include "file_finder.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "preference_fonts.h"
#include "window.h"

namespace {
const char* const kTitle = "Export Instruction Trace Data";
}

CInstTraceExportDialog::CInstTraceExportDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("InstTraceExportDialog"));
    setWindowTitle(tr(kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    resize(328, 198);
    auto* layout = new QVBoxLayout(this);

    auto* countGroup = new QGroupBox(tr("Maximum Instruction Count"), this);
    countGroup->setObjectName(QStringLiteral("groupBoxInstCnt"));
    auto* countLayout = new QHBoxLayout(countGroup);
    editBoxInstCnt = new QLineEdit(QStringLiteral("1.2M"), countGroup);
    editBoxInstCnt->setObjectName(QStringLiteral("editBoxInstCnt"));
    auto* example = new QLabel(tr("    e.g:   4M,     2.2G,..."), countGroup);
    example->setObjectName(QStringLiteral("labelInstCnt"));
    countLayout->addWidget(editBoxInstCnt);
    countLayout->addWidget(example);
    layout->addWidget(countGroup);

    auto* fileGroup = new QGroupBox(tr("Output File"), this);
    fileGroup->setObjectName(QStringLiteral("groupBox"));
    auto* fileLayout = new QHBoxLayout(fileGroup);
    auto* frame = new QFrame(fileGroup);
    frame->setObjectName(QStringLiteral("frameFile"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(2, 0, 0, 0);
    frameLayout->setSpacing(0);
    editBoxFile = new QLineEdit(frame);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    editBoxFile->setFrame(false);
    editBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buttonSelectFile = new QToolButton(frame);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    frameLayout->addWidget(editBoxFile);
    frameLayout->addWidget(buttonSelectFile);
    fileLayout->addWidget(frame);
    layout->addWidget(fileGroup);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CInstTraceExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    GuiUtil::SetTableStyleSheet(this);

    // Single shot, and started again by its own handler, so the 100 ms count from the end of one
    // check to the next; a slow path lookup cannot pile up timeouts.
    validateTimer_.setInterval(100);
    validateTimer_.setSingleShot(true);
    connect(&validateTimer_, &QTimer::timeout, this, &CInstTraceExportDialog::OnValidateTimerTimeout);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CInstTraceExportDialog::OnButtonSelectFileClicked);
}

QString CInstTraceExportDialog::GetFilePath() const {
    const QString text = editBoxFile->text();
    if (text.isEmpty()) return text;
    // A folder macro with no value stays as typed: Export.Trace refuses it, naming it.
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(text, &unset);
    return unset.isEmpty() ? QDir::cleanPath(path) : text;
}

void CInstTraceExportDialog::Validate() {
    const QString path = GetFilePath();
    // An empty path leaves OK enabled, so the dialog can be accepted without naming a file; other
    // text must resolve first.
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(path.isEmpty() || GuiUtil::ResolvePath(path));
}

void CInstTraceExportDialog::OnValidateTimerTimeout() {
    Validate();
    validateTimer_.start();
}

void CInstTraceExportDialog::OnButtonSelectFileClicked() {
    const QString filter = GuiUtil::GetCsvFileFilter() + QStringLiteral(";;") + GuiUtil::GetAllFilesFilter();
    const QString chosen =
        GuiUtil::GetSaveFileName(this, GuiUtil::GetMainWindow(), tr(kTitle), GetFilePath(), filter, true);
    // A cancelled chooser returns an empty string, which must not wipe the path already typed.
    if (!chosen.isEmpty()) editBoxFile->setText(chosen);
    Validate();
}

void CInstTraceExportDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // The trace window's default export path (project folder, else home).
    if (const CWindow* owner = qobject_cast<const CWindow*>(parentWidget()))
        editBoxFile->setText(owner->GetDefaultExportFilePath());
    // Checked at once, since the timer's first check comes 100 ms later and OK would show a stale
    // state until then.
    Validate();
    // Replaces the constructor's size by one that follows the application font: with a zero 7
    // pixels wide the dialog becomes 385 wide. It comes before the placement, which needs the
    // final size.
    resize(55 * GuiUtil::GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
    GuiUtil::PlaceOverParent(this);
    validateTimer_.start();
}

void CInstTraceExportDialog::hideEvent(QHideEvent* event) {
    // Without this the handler would keep restarting the timer and look up the path ten times a
    // second behind a closed dialog.
    validateTimer_.stop();
    CDialog::hideEvent(event);
}

void CInstTraceExportDialog::accept() {
    const QString path = GetFilePath();
    // The question comes up just for a file that exists; an empty path or a new file is accepted
    // straight away.
    if (!path.isEmpty() && QFileInfo::exists(path) && CMessageBox::ConfirmOverwrite(QFileInfo(path).fileName()) != 1)
        return;  // declined: the dialog stays open
    QDialog::accept();
}
