// File.NewProject and File.SaveProjectAs: a project created empty or saved
// under a new name as a whole.

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "device.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "main_window.h"
#include "message_box.h"
#include "project.h"
#include "unattended_gate.h"

#include <QFileInfo>

// The log's line for a project file that could not be written, with the
// system's reason; its text for the command's error.
QString CMainWindow::ReportProjectWriteFailure() {
    const QString text = QStringLiteral("Project file not written: ") + CProject::Instance()->lastWriteFailure;
    LogError(text);
    return text;
}

// Stops a running session and settles unsaved changes before the project is
// replaced; false (with the no-echo mark) when the user keeps what there is.
bool CMainWindow::ReleaseProjectForNew(int id) {
    if (CDevice::GetInstance()->connected) {
        const int answer = Unattended::ModalBlocked()
                               ? Unattended::AnswerWithoutAsking(QStringLiteral("Stop Debugging"),
                                                                 QStringLiteral("Close this Session?"),
                                                                 QStringLiteral("No"), 0)
                               : CMessageBox::ConfirmStopDebugging();
        if (answer != 1) {
            ClearActionData(id);
            return false;
        }
        OnActionDebugStopTriggered();  // the new project does not wait for the disconnection
    }
    if (AskSaveProjectChanges() == 2) {
        ClearActionData(id);
        return false;
    }
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("NotifyUserCloseAll()") >= 0) {
        int answer = 0;
        QMetaObject::invokeMethod(sourceWindow_, "NotifyUserCloseAll", Q_RETURN_ARG(int, answer));
        if (answer == 2) {
            ClearActionData(id);
            return false;
        }
    }
    return true;
}

void CMainWindow::OnActionFileNewProjectTriggered() {
    const int id = ID_FILE_NEW_PROJECT;
    if (!CheckActionInvocation(id)) return;
    if (!ReleaseProjectForNew(id)) return;
    CProject* project = CProject::Instance();
    project->Clear();
    project->CreateFromScript(nullptr, QStringList());
    OpenProgramFile(QString());
    UpdateWindowTitle();
    UpdateActionStates();
}

void CMainWindow::OnActionFileSaveProjAsTriggered() {
    const int id = ID_FILE_SAVE_PROJ_AS;
    if (!CheckActionInvocation(id, 0)) return;
    const QString given = GetActionParameters(id).value(0);
    QString unset;
    QString path = CFileFinder::ExpandPathToWrite(given, &unset);
    if (!unset.isEmpty()) {
        ReportActionError(id, unset);
        return;
    }
    if (path.isEmpty()) {
        if (Unattended::ModalBlocked()) {
            // Nobody to choose the file: the dialog's Cancel is taken, and the log says
            // that nothing was written (a key or a menu has no command line to show it on).
            Unattended::AnswerWithoutAsking(QStringLiteral("Save Project As..."), QStringLiteral("file selection"),
                                            QStringLiteral("Cancel"), 0);
            const QString text = QStringLiteral(
                "Project file not written: no project file given; the save dialog needs a person to answer it");
            LogError(text);
            ReportActionError(id, text);
            return;
        }
        path = GuiUtil::GetSaveFileName(this, this, QStringLiteral("Save Project As..."), QString(),
                                        QStringLiteral("Project files (*.hdebug)"), false);
        if (path.isEmpty()) {
            SetActionResult(id, 2);
            ClearActionData(id);
            return;
        }
    }
    path = CFileFinder::CleanPath(path);
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".hdebug");
    if (!path.endsWith(QLatin1String(".hdebug"), Qt::CaseInsensitive) || !GuiUtil::ResolvePath(path)) {
        SetActionResult(id, 2);
        ReportCatalogueError(id, kMsgInvalidProjectName);
        return;
    }
    if (SaveProjectFile(path) < 0)
        ReportActionError(id, ReportProjectWriteFailure());
    else
        SetActionResult(id, 1);
    SetActionArguments(id, path);
}
