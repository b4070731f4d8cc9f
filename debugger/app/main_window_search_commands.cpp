// The project commands that tell the file finder where a program's sources
// are (root and search folders, file aliases, folder substitutes), add a
// register description file and name the console's and terminal's log files;
// and the target settings of the memory access width, byte order and power.

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "console_window.h"
#include "device.h"
#include "device_config.h"
#include "device_job.h"
#include "enum_names.h"
#include "file_finder.h"
#include "gui_util.h"
#include "hfile.h"
#include "main_window.h"
#include "project.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "terminal_window.h"
#include "typed_value.h"

#include <QDir>
#include <QFileInfo>

namespace {

}  // namespace

// After a change of the file finder: the source-file list and the documents
// whose paths resolve now follow.
void CMainWindow::RefreshAfterFileFinderChange() {
    InvokeWindowOperation(FindWindowByClass(QStringLiteral("CSourceFilesWindow")), "Update()");
    InvokeWindowOperation(sourceWindow_, "ReopenResolvedDocuments()");
}

void CMainWindow::OnActionProjectAddRootPathTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_ROOT_PATH)) return;
    CFileFinder* finder = CFileFinder::Instance();
    QString path = CFileFinder::CleanPath(CFileFinder::ExpandPath(GetActionParameter(ID_PROJ_ADD_ROOT_PATH)));
    if (GuiUtil::IsRelativePath(path)) {
        const QString found = finder->ResolveRelativePath(path, false);
        if (!found.isEmpty()) path = found;
    }
    finder->rootPaths << path;
    finder->ClearCache();
    RefreshAfterFileFinderChange();
}

void CMainWindow::OnActionProjectAddSearchPathTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_SEARCH_PATH)) return;
    CFileFinder* finder = CFileFinder::Instance();
    finder->searchPaths << QDir::cleanPath(
        CFileFinder::NormalizePath(CFileFinder::ExpandPath(GetActionParameter(ID_PROJ_ADD_SEARCH_PATH))));
    finder->ClearCache();
    RefreshAfterFileFinderChange();
}

void CMainWindow::OnActionProjectAddFileAliasTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_FILE_ALIAS)) return;
    const QStringList arguments = GetActionParameters(ID_PROJ_ADD_FILE_ALIAS);
    CFileFinder::Instance()->AddFileAlias(arguments.value(0), arguments.value(1));
    RefreshAfterFileFinderChange();
}

void CMainWindow::OnActionProjectAddPathSubstituteTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_PATH_SUBSTITUTE)) return;
    const QStringList arguments = GetActionParameters(ID_PROJ_ADD_PATH_SUBSTITUTE);
    CFileFinder::Instance()->AddPathSubstitute(arguments.value(0), arguments.value(1));
    RefreshAfterFileFinderChange();
}

void CMainWindow::OnActionProjectAddSvdFileTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_SVD_FILE)) return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetActionParameter(ID_PROJ_ADD_SVD_FILE), true);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) return ReportCatalogueError(ID_PROJ_ADD_SVD_FILE, 42);
    if (!GuiUtil::MatchesFileFilter(path, QStringLiteral("*.svd *.xml"))) return ReportCatalogueError(ID_PROJ_ADD_SVD_FILE, 35);
    CProject::Instance()->AddSvdFile(path);
}

void CMainWindow::OnActionProjectSetConsoleLogFileTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_CONSOLE_LOG_FILE)) return;
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(GetActionParameter(ID_PROJ_SET_CONSOLE_LOG_FILE), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_PROJ_SET_CONSOLE_LOG_FILE, unset);
    CConsoleWindow::SetLogFile(path);
}

void CMainWindow::OnActionProjectSetTerminalLogFileTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_TERMINAL_LOG_FILE)) return;
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(GetActionParameter(ID_PROJ_SET_TERMINAL_LOG_FILE), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_PROJ_SET_TERMINAL_LOG_FILE, unset);
    if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->SetLogFile(path);
}

// ---- target settings ----------------------------------------------------------------------

void CMainWindow::OnActionSetAccessWidthTriggered() {
    if (!CheckActionInvocation(ID_TARGET_SET_ACCESS_WIDTH)) return;
    int64_t width = -1;
    if (!ReadEnumArgument(ID_TARGET_SET_ACCESS_WIDTH, GetActionParameter(ID_TARGET_SET_ACCESS_WIDTH), &width)) return;
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(VAR_ACCESS_WIDTH)) SYSVAR_SetValue(entry, uint64_t(width), false);
}

void CMainWindow::OnActionTargetSetEndianessTriggered() {
    if (!CheckActionInvocation(ID_TARGET_SET_ENDIANESS)) return;
    const QString text = GetActionParameter(ID_TARGET_SET_ENDIANESS);
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok) return ReportCatalogueError(ID_TARGET_SET_ENDIANESS, 35, text);
    CDevice::GetInstance()->ScheduleSetConfigParam(DEV_CONFIG_ENDIAN, value != 0 ? 1 : 0);
}

void CMainWindow::OnActionTargetPowerTriggered() {
    if (!CheckActionInvocation(ID_TARGET_POWER_ON)) return;
    bool on = false;
    if (!ReadBoolArgument(ID_TARGET_POWER_ON, GetActionParameter(ID_TARGET_POWER_ON), &on)) return;
    PostEditSysVar(VAR_TARGET_POWER_ON, on ? 1 : 0, false);
}
