// File.Open, File.OpenRecent and File.Load: the commands behind every opening
// of a file, the recent-program list's entries, and a download of a program
// or data file into target memory. The opening itself is OpenFile and
// OpenProgramFile; the download follows the open (OnProgramFileOpened).

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "elfw_open.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "hfile.h"
#include "main_window.h"
#include "project.h"
#include "script_events.h"
#include "script_host.h"
#include "text_util.h"
#include "unattended_gate.h"

namespace {

bool IsExistingFile(const QString& path) { return HFile::IsVirtualFile(path) || QFileInfo(path).isFile(); }

// A raw binary image that has no load address to go to.
const QString kInvalidAddress = QStringLiteral("Invalid Address Parameter");

// A file that is there but did not open: the program-file layer's reason when it
// gave one (a truncated or damaged ELF file), else "File not found".
void ReportOpenFailure(int actionId, const QString& path) {
    const QString reason = GuiUtil::IsElfFile(path) ? ELFW_OpenFailure() : QString();
    if (reason.isEmpty()) return ReportCatalogueError(actionId, kMsgFileNotFound, UtilQuoteIfBlanks(path));
    ReportActionError(actionId, reason.endsWith(u'.') ? reason : reason + QLatin1Char('.'), UtilQuoteIfBlanks(path));
}

}  // namespace

void CMainWindow::NoteProgramNotOpened(const QString& path, const QString& why) {
    programMissing_ = path;
    programMissingWhy_ = why;
    programMissingBySetup_ = g_ScriptCallId == SCRIPT_EVENT_PROJECT_LOAD;
}

void CMainWindow::OnActionFileOpenTriggered() {
    ReportActionError(ID_FILE_OPEN, QString(), QString());
    if (!CheckActionInvocation(ID_FILE_OPEN, 0)) return;
    // Path macros and the project's path substitutes apply.
    const QString argument = GetActionParameter(ID_FILE_OPEN);
    QString path = argument.isEmpty()
                       ? QString()
                       : QDir::cleanPath(GuiUtil::NormalizePath(CFileFinder::Instance()->ResolveFile(argument, true)));
    if (path.isEmpty()) {
        if (Unattended::ModalBlocked()) return ReportCatalogueError(ID_FILE_OPEN, 34);
        programOpenFlags_ |= 1;  // chosen by the user
        path = GuiUtil::GetOpenFileName(this, this, QStringLiteral("Open File"), defaultOpenDir_,
                                        GuiUtil::GetAllFilesFilter());
        if (path.isEmpty()) return ClearActionData(ID_FILE_OPEN);
        defaultOpenDir_ = QFileInfo(path).absolutePath();
        SetActionArguments(ID_FILE_OPEN, path);
    }
    if (!IsExistingFile(path)) {
        // Named where it was looked for: a macro's folder or the project's.
        path = QFileInfo(CFileFinder::CleanPath(CFileFinder::ExpandPath(path))).absoluteFilePath();
        CProject* project = CProject::Instance();
        if (GuiUtil::IsProgramFile(path)) {
            project->diagMessageIds.append(87);
            project->diagMessageArgs.append(path);
            NoteProgramNotOpened(path, QStringLiteral("not found"));
        }
        // While the project is being set up the load diagnostics list the
        // missing program; the console stays quiet.
        if (g_ScriptCallId == SCRIPT_EVENT_PROJECT_LOAD) return ClearActionData(ID_FILE_OPEN);
        return ReportCatalogueError(ID_FILE_OPEN, 42, UtilQuoteIfBlanks(path));
    }
    const int opened = OpenFile(path);
    if (opened == kOpenNoLoadAddress) {
        // The file is there: a person who cancelled the load address asked for
        // nothing; without a person the command says what was missing.
        if (!Unattended::ModalBlocked()) return ClearActionData(ID_FILE_OPEN);
        return ReportActionError(ID_FILE_OPEN, kInvalidAddress);
    }
    if (opened < 0) {
        // A project's own failure (message 86) stands as it was reported.
        if (!ActionFailed(ID_FILE_OPEN)) ReportOpenFailure(ID_FILE_OPEN, path);
        return;
    }
    if (ActionFailed(ID_FILE_OPEN)) return;
    SetActionResult(ID_FILE_OPEN, 0);
    if (!IsActionDataCleared(ID_FILE_OPEN)) SetActionArguments(ID_FILE_OPEN, path);
    // The program the session now runs is the one a save names.
    if (CProject::Instance()->programFile == path)
        NoteUserSessionSetting("File.Open",
                               QuoteCommandArgument(CFileFinder::CollapsePath(path, QStringLiteral("$(ProjectDir)"))));
}

void CMainWindow::OnActionFileOpenRecentProgramTriggered() {
    // An entry of the recent-program menu carries its path.
    auto* entry = qobject_cast<QAction*>(sender());
    if (entry && entry != GetAction(ID_FILE_OPEN_RECENT_PROGRAM)) {
        programOpenFlags_ |= 1;  // chosen by the user
        RunAction(ID_FILE_OPEN, entry->data().toString());
        return;
    }
    bool isNumber = false;
    const uint index = GetActionParameter(ID_FILE_OPEN_RECENT_PROGRAM).trimmed().toUInt(&isNumber, 10);
    if (isNumber && index < uint(recentPrograms_.size())) RunAction(ID_FILE_OPEN, recentPrograms_.at(int(index)));
}

void CMainWindow::OnActionFileLoadTriggered() {
    // The file may be asked for; an argument past the address is no part of a download.
    if (!CheckActionInvocation(ID_FILE_LOAD, 0)) return;
    const QStringList arguments = GetActionParameters(ID_FILE_LOAD);
    QString addressText = arguments.value(1).trimmed();
    QString path = arguments.value(0).isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(arguments.value(0), true);
    if (path.isEmpty()) {
        if (Unattended::ModalBlocked()) return ReportCatalogueError(ID_FILE_LOAD, 34);
        path = GuiUtil::GetOpenFileName(this, this, QStringLiteral("Load File"), defaultOpenDir_,
                                        GuiUtil::GetProgramFileFilter() + QStringLiteral(";;") +
                                            GuiUtil::GetAllFilesFilter());
        if (path.isEmpty()) return ClearActionData(ID_FILE_LOAD);
        defaultOpenDir_ = QFileInfo(path).absolutePath();
        SetActionArguments(ID_FILE_LOAD, path);
        addressText.clear();  // the dialog gives no address
    }
    if (!IsExistingFile(path)) return ReportCatalogueError(ID_FILE_LOAD, 42, UtilQuoteIfBlanks(path));
    bool isNumber = false;
    const uint64_t address = addressText.toULongLong(&isNumber, 0);
    const bool validAddress = isNumber && address != ~0ull;
    if (GuiUtil::GetFileExtension(path).toLower() == QLatin1String("bin") && !validAddress)
        return ReportActionError(ID_FILE_LOAD, kInvalidAddress);
    // An image other than an ELF file is moved so that its lowest address is
    // the one given; the download follows the open.
    pendingDownloadMode_ = 1;
    binaryLoadAddr_ = GuiUtil::IsElfFile(path) || !validAddress ? -1 : qint64(address);
    if (OpenProgramFile(path) < 0) {
        pendingDownloadMode_ = 0;
        binaryLoadAddr_ = -1;
        if (!ActionFailed(ID_FILE_LOAD)) ReportOpenFailure(ID_FILE_LOAD, path);
        return;
    }
    if (ActionFailed(ID_FILE_LOAD)) return;
    SetActionResult(ID_FILE_LOAD, 0);
    // The address stays with the path, so that the echoed command loads the same way again.
    if (addressText.isEmpty()) SetActionArguments(ID_FILE_LOAD, path);
    else SetActionArguments(ID_FILE_LOAD, path, addressText);
}
