#include "startup_hooks.h"

#include "os_plugin_services.h"
#include "plugin_services.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <mutex>
#include <cstdio>
#include <cstring>

#include "action_invocation.h"
#include "action_table.h"
#include "breakpoint_window.h"
#include "app_identity.h"
#include "app_end.h"
#include "app_log.h"
#include "call_format.h"
#include "call_stack.h"
#include "cmdline_options.h"
#include "command_names.h"
#include "console_window.h"
#include "core_debugger_ops.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "device_core.h"
#include "device_sysvars.h"
#include "elfw_src_loc.h"
#include "elfw_state.h"
#include "external_task.h"
#include "file_selection_dialog.h"
#include "enum_names.h"
#include "file_finder.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "native_plugin_gate.h"
#include "probe_lib.h"
#include "project.h"
#include "project_cmdline.h"
#include "project_services.h"
#include "quick_find.h"
#include "reg_access.h"
#include "register_services.h"
#include "script_api_host.h"
#include "script_events.h"
#include "script_host.h"
#include "script_target_access.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "find_replace_dialog.h"
#include "source_window.h"
#include "source_files_window.h"
#include "speed_text.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "terminal_window.h"
#include "timeline_window.h"
#include "unattended_gate.h"

namespace {

constexpr int kScriptEventOnError = 18;
bool g_InErrorHandler = false;

// What the action table says of a command name (retired names included).
CProject::CommandInfo CommandInfoOf(const QString& name) {
    CProject::CommandInfo info;
    const int id = FindActionIdByCommandName(ResolveCommandAlias(name));
    if (id < 0) return info;
    const CActionInfo& row = GetActionInfoRef(id);
    info.known = true;
    info.repeatable = row.repeatable != 0;
    info.execution = row.notInStartupComplete == 1;
    return info;
}

// The enumeration kind of a system variable named by id or name; -1 for none.
int SysVarEnumKind(const QString& variable) {
    const SYSVAR_ENTRY* entry = SYSVAR_FindById(variable);
    return entry ? entry->Category : -1;
}

QString SysVarOptionNumber(const QString& variable, const QString& option) {
    const SYSVAR_ENTRY* entry = SYSVAR_FindById(variable);
    int64_t value = 0;
    if (!entry || !SYSVAR_IsSelection(entry) || SYSVAR_OptionNameToValue(entry, option.trimmed(), &value) != 0)
        return QString();
    return QString::number(value);
}

int SpeedCode(const QString& text) { return SpeedFromText(text.toUtf8().constData()); }

// "file:line:column" of a file the program knows, in its shortest unambiguous form.
// Only the echo of a command: the command's own parse warns of a bad column.
QString SourceLocationDescriptor(const QString& text) {
    uint32_t status = 0;
    const CSrcLoc loc = CSrcLoc::Parse(text, &status, false);
    return loc.IsValid() ? loc.ToDescriptor() : QString();
}

// The path the Source Files window records for a file id (the window made when
// it does not exist yet). Building its rows resolves paths itself: a lookup
// from there answers nothing; so does one from another thread than the GUI's.
QString RecordedSourcePath(uint32_t fileId) {
    static bool busy = false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (busy || !app || QThread::currentThread() != app->thread()) return QString();
    busy = true;
    const QString path = CSourceFilesWindow::GetInstance()->RecordedRow(fileId).Path;
    busy = false;
    return path;
}

// The register description of a device's core, from the core-support plug-in
// (which a project made from the command line has loaded for that core).
QString CoreRegisterFileOfDevice(const QString& device) {
    const uint32_t core = DeviceCoreOf(device);
    return core ? RegisterServices::GetCoreRegisterFilePath(core) : QString();
}

// An enumeration value name of any kind, as a system-variable value.
bool EnumValueOfName(const QString& name, int64_t* value) {
    const int index = EnumNameToIndex(name, 0);
    const EnumEntry* entry = index >= 0 ? GetEnumEntry(index, 0) : nullptr;
    if (!entry) return false;
    *value = entry->value;
    return true;
}

// The system variables the device controller reads while it works (trace
// port, delays, time stamps, DCX), by its own numbering.
int64_t DeviceSysVar(int var) {
    switch (var) {
    case DSV_TRACE_SOURCE: return int64_t(SYSVAR_GetValueU64(VAR_TRACE_SOURCE));
    case DSV_TRACE_PORT_WIDTH: return int64_t(SYSVAR_GetValueU64(VAR_TRACE_PORT_WIDTH));
    case DSV_TRACE_PORT_DELAY_0:
    case DSV_TRACE_PORT_DELAY_1:
    case DSV_TRACE_PORT_DELAY_2:
    case DSV_TRACE_PORT_DELAY_3:
        return int32_t(SYSVAR_GetValueU64(VAR_TRACE_PORT_DELAY_0 + (var - DSV_TRACE_PORT_DELAY_0)));
    case DSV_TRACE_TIMESTAMPS_ENABLED: return int64_t(SYSVAR_GetValueU64(VAR_TRACE_TIMESTAMPS_ENABLED));
    case DSV_DCX_ENABLED: return int64_t(SYSVAR_GetValueU64(VAR_DCX_ENABLED));
    default: return 0;
    }
}

// A register as the call frame shown (frame -1 or past the stack: the empty
// frame) sees it; -1 when the frame does not know it.
int FrameRegister(int frame, uint32_t reg, uint32_t length, void* buffer) {
    uint8_t failed = 1;
    const CCallFrame& f = CCallStack::GetFrame(CCallStack::GetInstance(), frame, 0);
    return f.ReadValue(reg, length, buffer, &failed) == 0 && !failed ? 0 : -1;
}

// The value the register window shows: the current one, or with a caller frame
// or an RTOS task selected that frame's value from row 0 of the value cache.
int ShownRegister(uint32_t regIndex, uint64_t* value) {
    const int frame = CCallStack::GetInstance()->selectedFrame;
    if (frame > 0 || RegAccess_Target()->IsTaskSelected()) {
        const int coreReg = CORE_CoreRegOfIndex(regIndex);
        const VALCACHE_CELL* cell = VALCACHE_GetCell(0, uint32_t(frame));
        if (coreReg < 0 || !cell || uint32_t(coreReg) >= cell->count || cell->flags[coreReg] != 0) return 1;
        *value = 0;
        std::memcpy(value, cell->values + size_t(coreReg) * cell->width, cell->width < 8 ? cell->width : 8);
        return 0;
    }
    uint8_t state = 3;
    return CORE_ReadRegisterSlot(regIndex, value, &state) && state == 0 ? 0 : 1;
}

// The core-support plug-in file the project names (Project.SetCorePlugin); it
// wins over the core's own file when the plug-in is set up for a core.
std::string ProjectCorePluginPath() { return CProject::Instance()->corePluginFile.toStdString(); }
void SetProjectCorePluginPath(const std::string& path) {
    CProject::Instance()->corePluginFile = QString::fromStdString(path);
}

// The disassembler option bits the plug-in is set up with.
uint32_t DisassemblerOptionBits() { return uint32_t(SYSVAR_GetValueU64(VAR_DASM_FLAGS)); }

// The texts a snapshot carries: the console's and the terminal's (nothing while
// the window does not exist).
const SnapshotTextWindow kSnapshotConsole{
    [] {
        if (CConsoleWindow* console = CConsoleWindow::Instance()) console->Clear();
    },
    [](const QString& line) { CConsoleWindow::AddText(line, CONSOLE_STANDARD); },
    [] {
        const CConsoleWindow* console = CConsoleWindow::Instance();
        return console ? console->GetText() : QString();
    }};
const SnapshotTextWindow kSnapshotTerminal{
    [] {
        if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->Clear();
    },
    [](const QString& line) {
        if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->AddText(line);
    },
    [] {
        const CTerminalWindow* terminal = CTerminalWindow::Instance();
        return terminal ? terminal->GetText() : QString();
    }};

// A native library from outside the application's and the user's plug-in
// folders runs with the debugger's rights: a project script's request loads
// when the project is trusted (the question its programs and scripts share);
// the user's own command asks first. Nobody to ask: the answer is no.
bool ConfirmNativePlugin(const char* path) {
    const QString file = QString::fromUtf8(path);
    if (g_ScriptCallDepth > 0) return ProjectTrust_Allow(QStringLiteral("load the native library \"%1\"").arg(file));
    const QString title = QStringLiteral("Load Native Plug-in?");
    const QString text = QStringLiteral("The library %1 is not in a plug-in folder of Kelvo. It runs with Kelvo's "
                                        "rights.\n\nLoad it?")
                             .arg(file);
    if (Unattended::ModalBlocked()) return Unattended::AnswerWithoutAsking(title, text, QStringLiteral("No"), 0) == 1;
    return CMessageBox::Question(title, text, 0, QStringLiteral("question-48.png"),
                                 QDialogButtonBox::Yes | QDialogButtonBox::No, false, nullptr, Qt::PlainText) == 1;
}

// Where a bare plug-in file name is looked up first: the project's folder.
std::string ProjectFolder() { return GetProjectDir().toStdString(); }

// The probe library's binding (a library or function not found, a library that
// does not load) reports from whichever thread binds: the application log (and
// so the console) and standard error carry it, so that a probe session that
// cannot start says why. A library that does not load ends the program: the
// box says why first. A library that is not there shows the box too, once, and
// the program goes on (the simulator and GDB servers need none); so does a library
// function that is not there, once per function. It is no question: it opens for a person even while a
// scripted command (the command line's set-up) runs; only -unattended logs it
// in place of the box.
// The binding's last report, read by the fatal handler after it: the GUI thread and the
// device controller's worker may both bind, so it is kept under its lock.
QString g_lastProbeLibError;
std::mutex g_lastProbeLibErrorLock;

// A report of the binding in the "Holvex Error" box, on the GUI thread whichever
// thread bound (the worker goes on meanwhile); the program ends after it when asked.
void PostProbeLibErrorBox(const QString& text, bool thenEnd) {
    const QString title = QStringLiteral("Holvex Error");
    QMetaObject::invokeMethod(
        qApp,
        [title, text, thenEnd] {
            if (Unattended::IsUnattended()) {
                Unattended::AnswerWithoutAsking(title, text, QStringLiteral("OK"), 1);
            } else {
                const Unattended::CPersonBoxScope person;
                if (thenEnd) Unattended::BeginEnding();
                CMessageBox::PostedReport(title, text, QStringLiteral("exclamation-red.png"));
            }
            if (thenEnd) APP_EndWith(1);
        },
        Qt::QueuedConnection);
}

// The binding's last report in the box.
void ShowLastProbeLibError(bool thenEnd) {
    QString text;
    {
        const std::lock_guard<std::mutex> lock(g_lastProbeLibErrorLock);
        text = g_lastProbeLibError;
    }
    PostProbeLibErrorBox(text, thenEnd);
}

// A library that is there but does not load ends the program: the device the
// command line names cannot be set up without it (the device list is the
// library's), which the box and standard error say beside the loader's reason.
void EndAfterProbeLibFailure() {
    if (!g_CmdLineOptions.device.isEmpty()) {
        char text[MSG_TEXT_SIZE];
        const QByteArray device = g_CmdLineOptions.device.toUtf8();
        const QString unknown = QString::fromUtf8(MSG_GetPlainText(89, text, int(sizeof text), device.constData())) +
                                QStringLiteral(" (-device): the device list comes from this library. Kelvo ends.");
        {
            const std::lock_guard<std::mutex> lock(g_lastProbeLibErrorLock);
            g_lastProbeLibError += QStringLiteral("\n\n") + unknown;
        }
        std::fprintf(stderr, "Holvex Error: %s\n", unknown.toLocal8Bit().constData());
        LogError(QStringLiteral("Holvex Error: ") + unknown);
    }
    ShowLastProbeLibError(true);
}
void ShowProbeLibMissing() { ShowLastProbeLibError(false); }
// A library function that is not there: the box once per function, the program goes on.
void ShowProbeLibFunctionMissing(const char* text) { PostProbeLibErrorBox(QString::fromUtf8(text), false); }

void ReportProbeLibError(const char* title, const char* text) {
    {
        const std::lock_guard<std::mutex> lock(g_lastProbeLibErrorLock);
        g_lastProbeLibError = QString::fromUtf8(text);
    }
    std::fprintf(stderr, "%s: %s\n", title, text);
    LogError(QString::fromUtf8(title) + QStringLiteral(": ") + QString::fromUtf8(text));
}

// The quick find's symbols and files from the program file, its document side (the
// Text mode's rows) from the source window: without it a text search had no rows.
class CSourceQuickFindSource : public CQuickFindSource {
public:
    QList<ELF_SYM_HANDLE> Functions() override { return program_->Functions(); }
    QList<ELF_SYM_HANDLE> GlobalVariables() override { return program_->GlobalVariables(); }
    QString SymName(ELF_SYM_HANDLE h) override { return program_->SymName(h); }
    QString SymDisplayName(ELF_SYM_HANDLE h) override { return program_->SymDisplayName(h); }
    QString SymFullName(ELF_SYM_HANDLE h) override { return program_->SymFullName(h); }
    CSrcLoc SrcLoc(ELF_SYM_HANDLE h) override { return program_->SrcLoc(h); }
    CSrcLoc SrcLocByAddr(uint64_t addr) override { return program_->SrcLocByAddr(addr); }
    bool SrcLocHasCode(const CSrcLoc& loc) override { return program_->SrcLocHasCode(loc); }
    bool IsFunction(ELF_SYM_HANDLE h) override { return program_->IsFunction(h); }
    bool IsElfSymbol(ELF_SYM_HANDLE h) override { return program_->IsElfSymbol(h); }
    uint64_t SymAddr(ELF_SYM_HANDLE h) override { return program_->SymAddr(h); }
    uint64_t SymRangeStart(ELF_SYM_HANDLE h) override { return program_->SymRangeStart(h); }
    bool FileFound(uint32_t fileNo) override { return program_->FileFound(fileNo); }
    bool ResolvesLocation(const QString& name) override { return program_->ResolvesLocation(name); }
    QString Descriptor(const CSrcLoc& loc) override { return program_->Descriptor(loc); }
    int TargetAddrBytes() override { return program_->TargetAddrBytes(); }
    uint32_t ActiveFile() override {
        const CSourceWindow* source = CSourceWindow::Instance();
        return source ? source->GetActiveFile().FileNo : 0;
    }
    QString ActiveDocPath() override {
        const CSourceWindow* source = CSourceWindow::Instance();
        return source ? source->GetActiveDocumentPath() : QString();
    }
    QStringList DocTextLines(const QString& path, bool inlineAsm) override {
        const CSourceWindow* source = CSourceWindow::Instance();
        return source && !path.isEmpty() ? source->GetDocTextLines(path, inlineAsm) : QStringList();
    }
    // The source window's Find Next and Find Previous go on with the pop-up's search.
    void ContinueTextSearch(const QString& pattern) override {
        CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
        if (!dialog) return;
        dialog->SearchText = pattern;
        dialog->RestoreOptions();
        if (QLineEdit* edit = dialog->FindWhatBox() ? dialog->FindWhatBox()->lineEdit() : nullptr) {
            edit->setFocus();
            edit->selectAll();
        }
        if (dialog->LookInBox()) dialog->LookInBox()->setCurrentIndex(0);
    }

private:
    CQuickFindSource* program_ = QuickFindProgramSource();
};

}  // namespace

int APP_AskCorePluginPath(std::string* path) {
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(QStringLiteral("Project Warning"),
                                        QStringLiteral("Specify the core support plug-in's location"),
                                        QStringLiteral("Cancel"), 0);
        return -1;
    }
    CFileSelectionDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Project Warning"));
    dialog.label->setText(QStringLiteral("Kelvo could not locate the target core support plugin for the selected "
                                         "device.\nPlease specify the file location manually."));
    dialog.setWindowIcon(GuiUtil::GetIcon(QStringLiteral("exclamation.png")));
    if (dialog.exec() != QDialog::Accepted) return -1;
    const QString chosen = dialog.editBoxFile->text().trimmed();
    if (chosen.isEmpty()) return -1;
    if (path) *path = chosen.toStdString();
    return 0;
}

void APP_RunScriptErrorHandler(const char* line) {
    if (g_InErrorHandler || !line || !IsScriptEventDefined(kScriptEventOnError)) return;
    g_InErrorHandler = true;
    // The line may be the report of a script error its caller still looks at.
    const ScriptErrorState reported = SaveScriptErrorState();
    CallScriptFunction(GetScriptEventFunctionName(kScriptEventOnError), kScriptEventOnError,
                       {QString::fromUtf8(line)}, nullptr);
    // The handler failed: say why (the guard keeps this error from running it again).
    if (g_ScriptHasError) LogError(FormatScriptError());
    RestoreScriptErrorState(reported);
    g_InErrorHandler = false;
}

void APP_RegisterLayerServices() {
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    SNAP_InstallAppApi();
    SNAP_SetDiagnosticsViewer(SNAP_ShowWarningsDialog);
    GDB_InstallHostInterface();
    APP_InstallScriptApi();
}

void APP_InstallStartupHooks() {
    LogSetErrorHook(APP_RunScriptErrorHandler);
    ProbeLib_SetErrorReporter(ReportProbeLibError);
    ProbeLib_SetFatalHandler(EndAfterProbeLibFailure);
    ProbeLib_SetMissingHandler(ShowProbeLibMissing);
    ProbeLib_SetMissingFunctionHandler(ShowProbeLibFunctionMissing);
    g_SnapshotAppVersion = static_cast<uint32_t>(GetVersionNumber());
    SetScriptVersionText(GetVersionString());
    CProject::SetCommandInfoSource(CommandInfoOf);
    CommandFormatServices format;
    format.sysVarEnumKind = SysVarEnumKind;
    format.sysVarOptionNumber = SysVarOptionNumber;
    format.speedFromText = SpeedCode;
    format.sourceLocationDescriptor = SourceLocationDescriptor;
    SetCommandFormatServices(format);
    SYSVAR_SetEnumLookup(EnumValueOfName);
    CFileFinder::SetRecordedSourcePathSource(RecordedSourcePath);
    SetCoreSvdPathSource(CoreRegisterFileOfDevice);
    DEVICE_SetSysVarReader(DeviceSysVar);
    CORE_REGISTER_VIEWS views;
    views.readFrameReg = FrameRegister;
    views.readShownReg = ShownRegister;
    CORE_SetRegisterViews(views);
    CORE_PLUGIN_PATH_SOURCES corePlugin;
    corePlugin.projectPath = ProjectCorePluginPath;
    corePlugin.setProjectPath = SetProjectCorePluginPath;
    corePlugin.askPath = APP_AskCorePluginPath;
    corePlugin.disasmFlags = DisassemblerOptionBits;
    CORE_SetPluginPathSources(corePlugin);
    SNAP_SetConsoleWindow(&kSnapshotConsole);
    SNAP_SetTerminalWindow(&kSnapshotTerminal);
    // The target-interface speed and the scan chain are the device controller's own fields.
    const CDevice::DeviceValueSlots fields = CDevice::GetInstance()->SysVarSlots();
    SYSVAR_SetDeviceValueSlots(fields.speed, fields.scanChainPos, fields.scanChainLen);
    // With a log file or the debug option the device controller's debug lines are logged.
    CDevice::s_debugLogging = GetLogFilePath() != nullptr || LogDebugOption();
    CORE_SetVectorTableOverride(SYSVAR_GetValueU64(VAR_VECTORTABLE_ADDR), SYSVAR_GetValueU64(VAR_VECTORTABLE_SIZE));
    SetScriptEventBodySource(CORE_GetEventHandlerBody);
    NativePlugin_SetConfirm(ConfirmNativePlugin);
    NativePlugin_SetProjectFolderSource(ProjectFolder);
    // The user's own plug-in folder, when there is one.
    NativePlugin_AddTrustedFolder(QDir(GetAppDataDir()).filePath(QStringLiteral("Plugins")).toStdString());
    SetActionAvailabilityRefresh(APP_UpdateActionStates);
    static CSourceQuickFindSource quickFindSource;
    CQuickFindWidget::Source = &quickFindSource;
    // The breakpoint commands of scripts wait until the window's device jobs are done.
    SetBreakpointWindowPendingSource(CBreakpointWindow::PendingJobCount);
    // The plot panes and the sampling windows read the trace and the device through these,
    // also before a timeline window opens.
    CTimelineWindow::RegisterPaneServices();
    APP_InstallPluginServices();
    APP_InstallOsPluginServices();
    // Before the windows are made: conditions, watches and tool tips read symbols through these.
    APP_InstallSymbolServices();
}
