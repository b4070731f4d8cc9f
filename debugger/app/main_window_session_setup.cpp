// What a session is set up from: the host interface, the command line's target
// and simulator options, and the core-support plug-in of the device's core.


#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "cmdline_options.h"
#include "core_layer.h"
#include "app_log.h"
#include "device.h"
#include "device_core.h"
#include "enum_names.h"
#include "inst_reg_rules.h"
#include "main_window.h"
#include "register_services.h"
#include "project.h"
#include "script_host.h"
#include "simulator_launch.h"
#include "unattended_gate.h"
#include "sim_memory_text.h"
#include "main_window_session_support.h"

using namespace main_window_session;

namespace {

constexpr int kMainWindowSessionEnumKindSimCore = 15;

}  // namespace

// ---- target settings ---------------------------------------------------------------

// The command line's host interface goes the road of Project.SetHostIF.
int CMainWindow::SetHostInterface(const QString& name, const QString& value) {
    SetActionParameters(ID_SET_HOST_INTERFACE, {name, value});
    BeginActionInvocation(ID_SET_HOST_INTERFACE);
    OnActionSetHostIFTriggered();
    const bool failed = ActionFailed(ID_SET_HOST_INTERFACE);
    ResetActionInvocation(ID_SET_HOST_INTERFACE);
    return failed ? -1 : 0;
}

// ---- command line ------------------------------------------------------------------

namespace {

// The simulator settings that simulate the device, as the Debug Settings
// dialog shows them for it: its core and its flash (RX) and RAM (RWX) areas
// from the probe library's database. Empty texts when the device is not in it.
void SimulatorSettingsOfDevice(const QString& device, QString* core, QString* memory) {
    *core = DeviceSimCoreName(device);
    *memory = FormatSimMemoryText(DeviceSimMemoryRegions(device));
}

}  // namespace

void CMainWindow::ApplyCmdLineTargetOptions() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (!options.projectFile.isEmpty()) return;  // the project carries the settings
    // A new project holds what the options give, so that Save Project as... keeps it.
    CProject* project = CProject::Instance();
    if (!project->isOpen) {
        project->Clear();
        project->CreateFromScript(nullptr, QStringList());
        UpdateWindowTitle();
    }
    CDevice* device = CDevice::GetInstance();
    if (!options.device.isEmpty()) {
        device->ScheduleJobStr(DEV_CONFIG_DEVICE_NAME, options.device.toUtf8().constData());
        if (const uint32_t core = DeviceCoreOf(options.device)) InitCoreSupportPlugin(core, false);
    }
    if (!options.hostInterfaceKind.isEmpty() &&
        SetHostInterface(options.hostInterfaceKind, options.hostInterfaceValue) < 0)
        LogError(QStringLiteral("Host interface %1 is not available").arg(options.hostInterfaceKind));
    ApplyCmdLineSimulatorDefaults();
    if (!options.programFile.isEmpty() && OpenProgramFile(options.programFile) < 0)
        LogError(QStringLiteral("Program file %1 could not be opened").arg(options.programFile));
}

QStringList CMainWindow::CmdLineSimulatorLines() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (ParseEnumText(options.hostInterfaceKind) != HOST_IF_SIMULATOR || options.device.isEmpty()) return {};
    QString core, memory;
    SimulatorSettingsOfDevice(options.device, &core, &memory);
    QStringList lines;
    // The project names what the session simulates: saved, it starts the same simulator.
    if (const EnumEntry* e = FindEnumEntryByName(core.toUtf8().constData(), kMainWindowSessionEnumKindSimCore))
        lines << MakeCommandLine(QStringLiteral("Project.SetSimulatorCore"), {QString::fromUtf8(e->name)});
    if (!memory.isEmpty())
        lines << MakeCommandLine(QStringLiteral("Project.SetSimulatorMemory"), {QuoteCommandArgument(memory)});
    return lines;
}

void CMainWindow::ApplyCmdLineSimulatorDefaults() {
    const CCmdLineOptions options = g_CmdLineOptions;
    if (ParseEnumText(options.hostInterfaceKind) != HOST_IF_SIMULATOR || options.device.isEmpty()) return;
    ScheduleDeviceSimulatorSettings(options.device);
}

// What the project leaves unnamed of the simulator's core and memory simulates the
// device: queued, so the caller waits for the configuration before reading it. A
// core or memory that the device of the last session gave is that device's, not
// the project's: a device chosen since (Project.SetDevice) brings its own.
bool CMainWindow::ScheduleDeviceSimulatorSettings(const QString& deviceName) {
    CDevice* device = CDevice::GetInstance();
    const DEV_CONFIG config = device->Config();
    if (deviceName.isEmpty()) return false;
    const QString configCore = QString::fromUtf8(config.simCore), configMemory = QString::fromUtf8(config.simMemory);
    bool takeCore = configCore.isEmpty(), takeMemory = configMemory.isEmpty();
    const QString before = simulatedDevice_;
    if (!before.isEmpty() && before.compare(deviceName, Qt::CaseInsensitive) != 0) {
        QString oldCore, oldMemory;
        SimulatorSettingsOfDevice(before, &oldCore, &oldMemory);
        if (!takeCore && !oldCore.isEmpty() && GetSimulatorCoreArg(oldCore) == GetSimulatorCoreArg(configCore))
            takeCore = true;
        if (!takeMemory && !oldMemory.isEmpty() && oldMemory == configMemory) takeMemory = true;
    }
    simulatedDevice_ = deviceName;
    if (!takeCore && !takeMemory) return false;
    QString core, memory;
    SimulatorSettingsOfDevice(deviceName, &core, &memory);
    bool queued = false;
    if (takeCore && !core.isEmpty() && core != configCore)
        queued = device->ScheduleJobStr(DEV_CONFIG_SIM_CORE, core.toUtf8().constData()) == 0 || queued;
    if (takeMemory && !memory.isEmpty() && memory != configMemory)
        queued = device->ScheduleJobStr(DEV_CONFIG_SIM_MEMORY, memory.toUtf8().constData()) == 0 || queued;
    if (queued && !configCore.isEmpty())
        LogInfo(QStringLiteral("Simulator set up for the device %1 (core %2, memory %3), no longer for %4")
                    .arg(deviceName, core, memory, before));
    return queued;
}

// ---- core-support plug-in ------------------------------------------------------------

namespace {
// The instruction analysis follows the loaded core's registers (its stack
// pointer, return address and PC); rules derived with another core's are stale.
void UseCoreRegisterRoles() {
    REGRULES_SetCore(REGRULES_CoreFromInfo(CORE_StaticInfo()));
    RULECACHE_Clear();
}
}  // namespace

int CMainWindow::InitCoreSupportPlugin(uint32_t core, bool interactive) {
    // The old core's register description is named by its own plug-in: asked before a
    // core of another family (ARM to RISC-V) brings one that knows only its own cores.
    const uint32_t oldCore = CORE_PluginInitialised() ? CORE_SavedInitRecord().coreId : 0;
    const QString oldFile = oldCore && oldCore != core ? RegisterServices::GetCoreRegisterFilePath(oldCore) : QString();
    const int result = SetUpCoreSupportPlugin(core, interactive);
    // A project being loaded lists its own files.
    if (result >= 0 && !oldFile.isEmpty() && g_ScriptCallId != SCRIPT_EVENT_PROJECT_LOAD)
        ReplaceCoreRegisterFile(oldFile, core);
    return result;
}

int CMainWindow::SetUpCoreSupportPlugin(uint32_t core, bool interactive) {
    CORE_SetPluginFolder((GetPluginsDir() + QStringLiteral("/Core")).toStdString());
    // The project's plug-in file (Project.SetCorePlugin), else the core's own.
    CORE_INIT_RECORD record{};
    CORE_BuildInitRecord(core, interactive && !Unattended::ModalBlocked(), &record);
    const std::string path = record.pluginPath;
    const QString current = QString::fromStdString(corePluginPath_);
    if (CORE_CheckInitRecord(record) != 0) {  // the check has logged why
        if (CORE_PluginApi().Init && CORE_DeinitPlugin() == 0) corePluginPath_.clear();
        emit PluginUnloaded(QString::fromStdString(corePluginPath_), 0);
        UpdateActionStates();
        return -1;
    }
    corePluginCore_ = core;
    // The same plug-in file again: only reconfigured for the (possibly other) core.
    if (CORE_PluginInitialised() &&
        QFileInfo(current).canonicalFilePath() == QFileInfo(QString::fromStdString(path)).canonicalFilePath()) {
        const int r = CORE_ReconfigurePlugin(&record);
        if (r == 1) return 1;
        if (r == 0) {
            UseCoreRegisterRoles();
            emit PluginReconfigured(current, 0);
            UpdateActionStates();
            return 2;
        }
    }
    if (CORE_PluginApi().Init && CORE_DeinitPlugin() != 0) {
        LogMessage("Failed to deinitialize target core support plugin prior to initialization",
                   MSG_ERROR | MSG_TO_ALL | MSG_SRC_COR);
        emit PluginUnloaded(current, 0);
        return -1;
    }
    const int result = CORE_InitPlugin(&record);
    corePluginCore_ = core;
    corePluginPath_ = result < 0 ? std::string() : path;
    if (result >= 0) UseCoreRegisterRoles();
    if (result == 0) emit PluginLoaded(QString::fromStdString(path), 0);
    else if (result == 2) emit PluginReconfigured(QString::fromStdString(path), 0);
    else if (result < 0) emit PluginUnloaded(QString::fromStdString(path), 0);
    UpdateActionStates();
    return result;
}

int CMainWindow::ReconfigureCoreSupportPlugin() {
    CORE_INIT_RECORD record{};
    CORE_BuildInitRecord(corePluginCore_, false, &record);
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s", corePluginPath_.c_str());  // the loaded one
    const int result = CORE_ReconfigurePlugin(&record);
    if (result == 0) UseCoreRegisterRoles();
    if (result == 0) emit PluginReconfigured(QString::fromStdString(corePluginPath_), 0);
    UpdateActionStates();
    return result;
}
