// File.Close, SelectInExplorer, Locate, Reload, Save, SaveAs and SaveCopyAs:
// one document of the source window, named by its path or the active one.
// Questions and file dialogs go through the unattended gate: a script that
// leaves out a path gets an error, never a dialog.

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "command_frame.h"
#include "file_dialogs.h"
#include "elfw_state.h"
#include "file_finder.h"
#include "hfile.h"
#include "main_window.h"
#include "message_box.h"
#include "source_file.h"
#include "source_window.h"
#include "text_util.h"
#include "unattended_gate.h"

#include <QFileInfo>

namespace {

constexpr uint32_t kNotOpen = 0xFFFFFFFFu;

QString ExpandedPath(const QString& text) {
    return text.isEmpty() ? QString() : CFileFinder::CleanPath(CFileFinder::NormalizePath(CFileFinder::ExpandPath(text)));
}

QString ExpandedPathToWrite(const QString& text, QString* error) {
    const QString path = CFileFinder::ExpandPathToWrite(text, error);
    return path.isEmpty() ? QString() : CFileFinder::CleanPath(CFileFinder::NormalizePath(path));
}

bool ExistsOrInMemory(const QString& path) { return HFile::IsVirtualFile(path) || QFileInfo(path).isFile(); }

}  // namespace

// The document a File command names (its argument, else the active one); the
// source window and the document's path, or null when there is no source window.
CSourceWindow* CMainWindow::NamedDocument(const QString& argument, QString* path) {
    auto* source = dynamic_cast<CSourceWindow*>(sourceWindow_);
    if (!source) return nullptr;
    *path = ExpandedPath(argument);
    if (path->isEmpty()) *path = source->GetActiveDocumentPath();
    return source;
}

void CMainWindow::OnActionFileCloseTriggered() {
    const int id = ID_FILE_CLOSE;
    if (!CheckActionInvocation(id, 0)) return;
    QString path;
    CSourceWindow* source = NamedDocument(GetActionParameters(id).value(0), &path);
    if (!source) return;
    if (path.isEmpty()) {
        ClearActionData(id);
        return;
    }
    const uint32_t fileNo = source->GetFile(path).FileNo;
    const QString filePath = source->GetFile(path).FilePath;  // kept: closing drops the record
    const QString fileName = source->GetFile(path).FileName;
    if (fileNo == kNotOpen || fileNo == 0) {
        ReportCatalogueError(id, kMsgNotOpen);
        return;
    }
    if (source->IsDocumentModified(fileNo)) {
        // Under the gate the answer is Cancel: the document stays as it is.
        // The question names the document as its tab does. (Asked here rather than by the
        // window's NotifyUserClose so that a save that fails is reported.)
        const int answer = CMessageBox::ConfirmSaveDocument(fileName);
        if (answer == 2) {
            ClearActionData(id);
            return;
        }
        if (answer == 1 && source->Save(fileNo) < 0) {
            ReportCatalogueError(id, kMsgInvalidPath);
            return;
        }
    }
    source->Close(filePath);
    SetActionArguments(id, UtilQuoteIfBlanks(path));
}

void CMainWindow::OnActionFileSelectInExplorerTriggered() {
    const int id = ID_FILE_SELECT_IN_EXPLORER;
    if (!CheckActionInvocation(id)) return;
    QString location = CFileFinder::ExpandPath(GetActionParameter(id));
    if (!QFileInfo(location).isDir()) location = CFileFinder::Instance()->ResolveFile(location, true);
    if (!HFile::IsVirtualFile(location) && !QFileInfo::exists(location)) {
        ReportCatalogueError(id, kMsgInvalidPath);
        return;
    }
    SelectInExplorer(location);
}

void CMainWindow::OnActionFileLocateOnDiskTriggered() {
    const int id = ID_FILE_LOCATE_ON_DISK;
    const QString path = GetActionParameters(id).value(0);
    if (path.isEmpty()) return;
    if (Unattended::ModalBlocked()) {
        ReportActionError(id, QStringLiteral("The file dialog needs a person to answer it"));
        return;
    }
    const QString chosen = GuiUtil::GetSaveFileName(this, this, QStringLiteral("Locate File"),
                                                    QFileInfo(ELFW_ProgramPath).absolutePath(),
                                                    QStringLiteral("All files (*)"), true);
    if (chosen.isEmpty()) {
        ClearActionData(id);
        return;
    }
    RunAction(ID_PROJ_ADD_FILE_ALIAS, path, chosen);
}

void CMainWindow::OnActionFileReloadTriggered() {
    const int id = ID_FILE_RELOAD;
    if (!CheckActionInvocation(id)) return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetActionParameter(id), true);
    if (!ExistsOrInMemory(path)) {
        ReportCatalogueError(id, kMsgInvalidParameter);
        return;
    }
    auto* source = dynamic_cast<CSourceWindow*>(sourceWindow_);
    if (!source) return;
    // A document not open yet is simply opened; an open one is read again from disk.
    const uint32_t fileNo = source->GetFile(path).FileNo;
    if (fileNo != kNotOpen && fileNo != 0) source->Close(QString(source->GetFile(path).FilePath));
    source->Open(path);
}

void CMainWindow::OnActionFileSaveTriggered() {
    const int id = ID_FILE_SAVE;
    QString path;
    CSourceWindow* source = NamedDocument(GetActionParameter(id), &path);
    if (!source) return;
    const CSourceFile& doc = source->GetFile(path);
    if (path.isEmpty() || doc.FileNo == kNotOpen || doc.FileNo == 0) {
        ReportCatalogueError(id, kMsgNotOpen);
        return;
    }
    if (doc.FilePath.isEmpty() || source->Save(doc.FileNo) < 0) ReportCatalogueError(id, kMsgInvalidPath);
    SetActionArguments(id, UtilQuoteIfBlanks(path));
}

void CMainWindow::SaveDocumentAs(int id, bool copy) {
    const QStringList args = GetActionParameters(id);
    QString path;
    CSourceWindow* source = NamedDocument(args.value(0), &path);
    if (!source) return;
    const CSourceFile& doc = source->GetFile(path);
    if (path.isEmpty() || doc.FileNo == kNotOpen || doc.FileNo == 0) {
        ReportCatalogueError(id, kMsgNotOpen);
        return;
    }
    QString unset;
    QString newPath = ExpandedPathToWrite(args.value(1), &unset);
    if (!unset.isEmpty()) {
        ReportActionError(id, unset);
        return;
    }
    if (newPath.isEmpty() && !Unattended::ModalBlocked()) {
        const QString name = QFileInfo(doc.FilePath).fileName();
        const QString title = copy ? QStringLiteral("Save Copy of ") + name + QStringLiteral(" As")
                                   : QStringLiteral("Save ") + name + QStringLiteral(" As");
        newPath = GuiUtil::GetSaveFileName(this, this, title, QFileInfo(doc.FilePath).absolutePath(),
                                           QStringLiteral("All files (*)"), false);
    }
    if (newPath.isEmpty()) {
        ReportCatalogueError(id, kMsgInvalidFilename);
        return;
    }
    // The saving closes the document record `doc` refers to (Save As opens the new name).
    const bool unnamed = doc.FilePath.isEmpty();
    const int result = copy ? source->SaveCopyAs(doc.FileNo, newPath) : source->SaveAs(doc.FileNo, newPath);
    if (unnamed || result < 0) ReportCatalogueError(id, kMsgInvalidPath);
    SetActionArguments(id, path, newPath);
}

void CMainWindow::OnActionFileSaveAsTriggered() { SaveDocumentAs(ID_FILE_SAVE_AS, false); }

void CMainWindow::OnActionFileSaveCopyAsTriggered() { SaveDocumentAs(ID_FILE_SAVE_COPY_AS, true); }
