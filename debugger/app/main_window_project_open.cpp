// Opening files by their kind, and opening, loading, creating and saving
// projects: the asynchronous project open (the session stopped first), the
// project-load procedure around the script's OnProjectLoad and AfterProjectLoad,
// and the projects made from command-line options.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>

#include <cstring>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "cmdline_options.h"
#include "device_core.h"
#include "device.h"
#include "device_config.h"
#include "device_core.h"
#include "elf_sym_attrs.h"
#include "elfw_file_queries.h"
#include "file_dialogs.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "hfile.h"
#include "main_window.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "os_plugin_host.h"
#include "project.h"
#include "snapshot_dialog.h"
#include "project_cmdline.h"
#include "register_services.h"
#include "script_events.h"
#include "script_host.h"
#include "sysvar.h"
#include "unattended_gate.h"

namespace {

// The device controller as it is constructed: configuration, scheduled probe
// commands and session state.
void ResetDeviceController() {
    CDevice* device = CDevice::GetInstance();
    device->ResetConfig();
    device->ClearCmdUponHolvexOpen();
}

// "Project.SetTraceTiming" standing in OnProjectLoad's body (not elsewhere).
bool ProjectLoadMentions(const QString& command) {
    const QString text = QString::fromUtf8(g_ScriptText);
    int start = 0, end = 0;
    if (CProject::FindScriptFunctionBody(text, SCRIPT_EVENT_PROJECT_LOAD, &start, &end) < 0) return false;
    return text.mid(start, end - start).contains(command);
}

ProjectCmdLineOptions ProjectOptionsOf(const CCmdLineOptions& options) {
    ProjectCmdLineOptions o;
    o.device = options.device;
    o.hostInterface = options.hostInterfaceKind;
    o.hostInterfaceValue = options.hostInterfaceValue;
    o.targetInterface = options.targetInterface;
    o.speed = options.speed;
    o.programFile = options.programFile;
    o.probeScriptFile = options.probeScriptFile;
    o.jtagConfig = options.jtagConfig;
    return o;
}

// The command name of a script line: the word before its opening parenthesis.
QString CommandNameOf(const QString& line) {
    const qsizetype paren = line.indexOf(QLatin1Char('('));
    return paren < 0 ? QString() : line.left(paren).trimmed();
}

}  // namespace

// ---- opening by kind --------------------------------------------------------------------

int CMainWindow::OpenFile(const QString& path) {
    if (path.isEmpty() || !GuiUtil::FileExists(path)) return -1;
    if (GuiUtil::IsProjectFile(path)) return OpenProjectAsync(path);
    if (GuiUtil::IsProgramFile(path)) return OpenProgramFile(path);
    if (GuiUtil::MatchesFileFilter(path, QStringLiteral("*.hsnap")))
        return int(RunAction(ID_DEBUG_LOAD_SNAPSHOT, path)) < 0 ? -1 : 0;
    if (!GuiUtil::GetFileExtension(path).isEmpty() || ELFW_GetFileIdByPathEx(path) != uint32_t(-1))
        return OpenSourceDocument(path);
    const QString text = QStringLiteral("Open \"%1\" as source or executable/binary file?").arg(GuiUtil::GetFileName(path));
    const QString title = QStringLiteral("File type unknown");
    if (Unattended::ModalBlocked()) {
        // Nobody to choose: the command fails rather than opening something, and says why.
        Unattended::AnswerWithoutAsking(title, text, QStringLiteral("Cancel"), 2);
        ReportActionError(ID_FILE_OPEN,
                          QStringLiteral("File type unknown (a source or a binary file?): answered Cancel without asking"),
                          path);
        return -1;
    }
    CMessageBox box(title, text, 0, QStringLiteral("question-48.png"), QDialogButtonBox::Cancel);
    QPushButton* source = box.ButtonBox()->addButton(QStringLiteral(" Source File "), QDialogButtonBox::ActionRole);
    QPushButton* binary = box.ButtonBox()->addButton(QStringLiteral(" Binary File "), QDialogButtonBox::ActionRole);
    QAbstractButton* chosen = nullptr;
    connect(box.ButtonBox(), &QDialogButtonBox::clicked, &box, [&box, &chosen, source, binary](QAbstractButton* b) {
        chosen = b;
        if (b == source || b == binary) box.accept();
    });
    box.Exec();
    if (chosen == source) return OpenSourceDocument(path);
    if (chosen == binary) return OpenProgramFile(path);
    ClearActionData(ID_FILE_OPEN);
    return 0;
}

int CMainWindow::OpenSourceDocument(const QString& path) {
    if (!sourceWindow_ || sourceWindow_->metaObject()->indexOfMethod("Open(QString,int,int)") < 0) return -1;
    QMetaObject::invokeMethod(sourceWindow_, "Open", Q_ARG(QString, path), Q_ARG(int, 0), Q_ARG(int, -1));
    return 0;
}

void CMainWindow::ShowOpenProjectDialog() {
    // Under the unattended gate the file selection answers Cancel itself, and says so.
    const QString filter = GuiUtil::GetProjectFileFilter() + QStringLiteral(";;") + GuiUtil::GetAllFilesFilter();
    const QString path = GuiUtil::GetOpenFileName(this, this, QStringLiteral("Open File"), defaultOpenDir_, filter);
    if (path.isEmpty()) return;
    SetActionArguments(ID_FILE_OPEN, path);
    TriggerAction(ID_FILE_OPEN);
    defaultOpenDir_ = QFileInfo(path).absolutePath();
}

// ---- projects ------------------------------------------------------------------------------

bool CMainWindow::RefuseProjectOpenLoop(const QString& path) {
    // An event handler (OnProjectLoad, AfterProjectLoad, a connection's handlers)
    // runs by itself on every load: a project whose handler opens itself, or two
    // that open each other, would reload without end. A user's function (a button,
    // the port's Script.Exec) is a new request of its own.
    const bool byEventHandler =
        g_ScriptCallDepth > 0 && g_ScriptCallId >= 0 && g_ScriptCallId <= SCRIPT_EVENT_MAX_ID;
    const QFileInfo info(path);
    const QString key = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    if (!byEventHandler) projectOpenChain_.clear();
    if (!projectOpenChain_.contains(key)) {
        projectOpenChain_.append(key);
        return false;
    }
    QStringList chain = projectOpenChain_.mid(projectOpenChain_.indexOf(key));
    chain.append(key);
    const QString text = QStringLiteral("Project \"%1\" is not opened again: it is being opened already (%2)")
                             .arg(QDir::toNativeSeparators(key), chain.join(QStringLiteral(" -> ")));
    ReportActionError(ID_FILE_OPEN, text);  // the console shows it on the command's line
    return true;
}

int CMainWindow::OpenProjectAsync(const QString& path) {
    if (!GuiUtil::FileExists(path)) return -1;
    if (RefuseProjectOpenLoop(path)) return -1;
    CDevice* device = CDevice::GetInstance();
    if (device->connected) {
        // The session stops first; the disconnection handler opens the project.
        int answer;
        if (Unattended::ModalBlocked())
            answer = Unattended::AnswerWithoutAsking(QStringLiteral("Stop Debugging"),
                                                     QStringLiteral("Close this Session?"), QStringLiteral("Yes"), 1);
        else
            answer = CMessageBox::ConfirmStopDebugging();
        if (answer != 1) return 0;
        SetAfterDisconnectAction(AFTER_DISCONNECT_OPEN_PROJECT, path);
        OnActionDebugStopTriggered();
        return 0;
    }
    if (AskSaveProjectChanges() == 2) return 0;
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("NotifyUserCloseAll()") >= 0) {
        int answer = 0;
        QMetaObject::invokeMethod(sourceWindow_, "NotifyUserCloseAll", Q_RETURN_ARG(int, answer));
        if (answer == 2) return 0;
    }
    CProject* project = CProject::Instance();
    const QString probeScript = project->GetProbeScriptPath();
    if (!probeScript.isEmpty()) device->ScheduleJobStr(DEV_CONFIG_HOLVEX_SCRIPT_FILE, probeScript.toUtf8().constData());
    project->Clear();
    OpenProgramFile(QString());
    // No project-script function starts or goes on while the project changes.
    g_ScriptClosing = true;
    StopProjectScript();
    emit project->AboutToOpen(path);
    project->QueueOpen(path);
    return 0;
}

void CMainWindow::OnProjectFileOpened(const QString& path) { LoadOpenedProject(path); }

int CMainWindow::LoadOpenedProject(const QString& path) {
    g_ScriptClosing = false;
    projectScriptFailure_.clear();
    programMissing_.clear();
    programMissingBySetup_ = false;
    AddRecentProject(QString(), path);
    UpdateActionStates();
    UpdateWindowTitle();
    if (g_ScriptHasError || !CProject::Instance()->isOpen) {
        const QByteArray error = FormatScriptError().toUtf8();
        const QString text = QString::fromUtf8(MSG_GetText(86, nullptr, 0, error.constData()));
        ReportActionError(ID_FILE_OPEN, text);
        // Logged once, also when the open came from the command line, not File.Open
        // (the project's open has reported it already when its script did not load).
        CProject::Instance()->ReportScriptError();
        if (CWindow* console = FindWindowByClass(QStringLiteral("CConsoleWindow"))) ShowDebugWindow(console);
        return -1;
    }
    ResetDeviceController();
    simulatedDevice_.clear();
    ELF_ConfigFlags = 0;
    ResetSessionSysVars();
    SYSVAR_SetValueU64(VAR_TRACE_OVERRIDE_TIMINGS, ProjectLoadMentions(QStringLiteral("Project.SetTraceTiming")) ? 1 : 0);
    SYSVAR_SetValueU64(VAR_TRACE_FILE_ENABLED, ProjectLoadMentions(QStringLiteral("Project.SetTraceFile")) ? 1 : 0);
    CallScriptEventHandler(SCRIPT_EVENT_PROJECT_LOAD);
    projectScriptFailure_ = g_ScriptHasError ? FormatScriptError() : QString();
    return CompleteProjectLoad(path, true, true);
}

int CMainWindow::CompleteProjectLoad(const QString& path, bool loadUserFile, bool allowDialogs) {
    ConfigTargetForProgramEndianess();
    LoadDefaultRegisterFile();
    // The selections of the project before stay out of this one's user file.
    CSnapshotDialog::GetInstance()->ResetContent();
    OnSysVarConnectModeChanged(int(SYSVAR_GetValueU64(VAR_CONNECT_MODE)));
    OnSysVarResetModeChanged(int(SYSVAR_GetValueU64(VAR_RESET_MODE)));
    if (loadUserFile) LoadUserFile(CProject::GetUserFilePath(path));
    if (CProject::Instance()->CheckLoadDiagnostics(allowDialogs && !Unattended::ModalBlocked()) < 0) {
        // Stopped to edit the project: the program its OnProjectLoad opened is the one open, and
        // the windows show it, not the rows of the program before.
        EmitProgramFileOpened(CProject::Instance()->programFile);
        return -1;
    }
    if (!loadUserFile) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        EmitProgramFileOpened(CProject::Instance()->programFile);
        QApplication::restoreOverrideCursor();
        return 0;
    }
    QElapsedTimer pending;
    pending.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EmitProgramFileOpened(CProject::Instance()->programFile);
    QApplication::restoreOverrideCursor();
    return CallScriptEventHandler(SCRIPT_EVENT_AFTER_PROJECT_LOAD);
}

void CMainWindow::OnProjectFileClosed(const QString& path) {
    UpdateActionStates();
    ResetOsPluginHost();
    UpdateRtosWindowTitle();
    UnloadPluginScripts();
    ClearCustomButtons();
    CWindow::OnProjectFileClosed(path);
}

int CMainWindow::SaveProjectFile(const QString& path) {
    const QString oldPath = g_ProjectScriptPath;
    const int result = CProject::Instance()->SaveAs(path);
    if (result >= 0) {
        AddRecentProject(oldPath, path);
        UpdateWindowTitle();
    }
    return result;
}

void CMainWindow::LoadDefaultRegisterFile() {
    if (!GetRegisterWindow(0) || !CProject::Instance()->svdFiles.isEmpty()) return;
    const QString path = RegisterServices::GetCoreRegisterFilePath(RegisterServices::CurrentCore());
    if (path.isEmpty()) return;
    const QByteArray utf8 = path.toUtf8();
    char text[MSG_TEXT_SIZE];
    LogWarning(QString::fromUtf8(MSG_GetPlainText(136, text, MSG_TEXT_SIZE, utf8.constData())));
    QAction* action = GetAction(ID_PROJ_ADD_SVD_FILE);
    if (action && connectedActions_.contains(action)) {
        SetActionArguments(ID_PROJ_ADD_SVD_FILE, path);
        TriggerAction(ID_PROJ_ADD_SVD_FILE);
    } else {
        CProject::Instance()->AddSvdFile(path);
    }
}

void CMainWindow::ResetSessionSysVars() {
    QList<int> changed;
    for (int id = 0; id < SYSVAR_FIRST_PREFERENCE; ++id) {
        // The device controller keeps the interface speed and the scan chain itself.
        if (id >= VAR_TIF_SPEED && id <= VAR_TIF_SCAN_CHAIN_LEN) continue;
        SYSVAR_ENTRY* e = SYSVAR_GetById(id);
        if (!e || !e->pValue || !e->pDefault) continue;
        const int size = SYSVAR_GetValueSize(e);
        if (size <= 0) continue;
        if (std::memcmp(e->pValue, e->pDefault, size_t(size)) != 0) changed << id;
        std::memcpy(e->pValue, e->pDefault, size_t(size));
        if (e->pSaved) std::memcpy(e->pSaved, e->pDefault, size_t(size));
    }
    for (int id : changed) {
        SYSVAR_ENTRY* e = SYSVAR_GetById(id);
        emit SysVarEdited(id, e && e->pValue ? qint64(SYSVAR_GetValueU64(id)) : -1);
    }
}

// ---- new projects and command-line projects ---------------------------------------------------

void CMainWindow::CreateProject(const QString& filePath, const char* coreParameters, const QStringList& commands,
                                bool allowDialogs) {
    if (CDevice::GetInstance()->connected) {
        LogError(QStringLiteral("Attempt to create a project while the debug session is running was canceled"));
        return;
    }
    if (allowDialogs && sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("NotifyUserCloseAll()") >= 0) {
        int answer = 0;
        QMetaObject::invokeMethod(sourceWindow_, "NotifyUserCloseAll", Q_RETURN_ARG(int, answer));
        if (answer == 2) return;
    }
    CProject* project = CProject::Instance();
    project->Clear();
    SetProjectScriptPath(filePath);
    ResetSessionSysVars();
    ResetDeviceController();
    simulatedDevice_.clear();
    OpenProgramFile(QString());
    if (project->CreateFromScript(coreParameters, commands) == 0) CallScriptEventHandler(SCRIPT_EVENT_PROJECT_LOAD);
    CompleteProjectLoad(filePath, false, allowDialogs);
}

bool CMainWindow::CreateProjectFromCmdLine() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (const uint32_t core = DeviceCoreOf(options.device)) InitCoreSupportPlugin(core, false);
    QStringList commands;
    if (GetCmdLineSettingsLines(ProjectOptionsOf(options), &commands, true) == 0) return false;
    // Before the program is opened, as a project written by hand has them.
    qsizetype at = 0;
    while (at < commands.size() && !commands[at].startsWith(QLatin1String("File.Open"))) ++at;
    for (const QString& line : CmdLineSimulatorLines()) commands.insert(at++, line);
    CProject::Instance()->createdFromCmdLine = true;
    CreateProject(options.projectFile, nullptr, commands, true);
    // The simulator lines above are the device's own: another device chosen later brings its own.
    if (!CmdLineSimulatorLines().isEmpty()) simulatedDevice_ = options.device;
    return true;
}

bool CMainWindow::UpdateProjectFromCmdLine() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (const uint32_t core = DeviceCoreOf(options.device)) InitCoreSupportPlugin(core, false);
    QStringList commands;
    if (GetCmdLineSettingsLines(ProjectOptionsOf(options), &commands, false) == 0) return false;
    QStringList names;
    for (const QString& line : commands) {
        const QString name = CommandNameOf(line);
        if (!name.isEmpty() && name != QLatin1String("Project.AddSvdFile")) names << name;
    }
    // Only given options are written: a command line that names only the project
    // leaves its file as it is.
    if (!names.isEmpty()) {
        if (g_ScriptCallDepth != 0) {
            char text[MSG_TEXT_SIZE];
            LogWarning(QString::fromUtf8(MSG_GetPlainText(171, text, MSG_TEXT_SIZE)));
        }
        QStringList statements;
        for (const QString& line : commands)
            if (!CommandNameOf(line).isEmpty()) statements << line;
        CProject::Instance()->WriteCommands(statements, names, false, options.projectFile);
    }
    SetProjectScriptPath(QString());
    OpenProjectAsync(options.projectFile);
    return true;
}
