// The project commands that say which target the debugger reaches and how:
// the device, flash loader and probe files, the host interface with its
// identifier, the target interface, its speed and scan chain, and the
// simulator's core, memory and further options. Each queues configuration
// jobs that the next connection uses; none needs a connection.

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "device_core.h"
#include "device.h"
#include "project.h"
#include "script_host.h"
#include "device_config.h"
#include "device_core.h"
#include "device_selection.h"
#include "device_selection_dialog.h"
#include "enum_names.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "hfile.h"
#include "hostif.h"
#include "main_window.h"
#include "sim_memory_text.h"
#include "speed_text.h"
#include "sysvar.h"
#include "text_util.h"
#include "typed_value.h"
#include "unattended_gate.h"
#include "simulator_launch.h"

namespace {

constexpr int kEnumKindSimCore = 15;
constexpr int64_t kSpeedAdaptive = 0xFFFF;

CDevice* Device() { return CDevice::GetInstance(); }
void QueueText(int param, const QString& text) { Device()->ScheduleJobStr(param, text.toUtf8().constData()); }

void QueueNumber(int param, int64_t value) { Device()->ScheduleSetConfigParam(param, value); }

// An unsigned number: decimal, "0x" hexadecimal or leading-0 octal.
bool ReadUnsigned(const QString& text, uint64_t* value) {
    bool ok = false;
    *value = text.trimmed().toULongLong(&ok, 0);
    return ok;
}

// The simulator runs on this machine: its address is the port the value names
// ("host:port" or the port alone); without one "localhost" alone, and the launch
// takes a free port.
QString SimulatorAddress(const QString& value) {
    const QString text = value.trimmed();
    bool ok = false;
    const int port = text.mid(text.lastIndexOf(QLatin1Char(':')) + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) return QStringLiteral("localhost");
    return QStringLiteral("localhost:%1").arg(port);
}

void ConnectGdbClient(const QString& address) {
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    HOSTIF_ConnectGdbServer(address.toUtf8().constData());
}

// ---- device, flash loader, probe files ------------------------------------------------

// 0 for a valid flash-loader text ("bank=loader" entries joined by ";"), -1 an
// entry without exactly one "=", -2 a bank address that is no number, -3 no
// entry at all; the last failing entry gives the code.
int FlashLoaderConfigCheck(const QString& text) {
    int result = 0;
    bool anyEntry = false;
    for (const QString& entry : text.split(QLatin1Char(';'))) {
        if (entry.trimmed().isEmpty()) continue;
        anyEntry = true;
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() != 2) {
            result = -1;
            continue;
        }
        // Decimal (leading zeros allowed) or hexadecimal after "0x".
        const QString bank = parts[0].trimmed();
        bool ok = false;
        if (bank.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            bank.mid(2).toULongLong(&ok, 16);
        else
            bank.toULongLong(&ok, 10);
        if (!ok) result = -2;
    }
    return anyEntry ? result : -3;
}

}  // namespace

void CMainWindow::OnActionSetDeviceTriggered() {
    if (!CheckActionInvocation(ID_SET_DEVICE, 0)) return;
    QString name = GetActionParameter(ID_SET_DEVICE).trimmed();
    if (name.isEmpty()) {
        // Without a name the user picks the device; without a person nobody can.
        if (Unattended::ModalBlocked()) {
            ReportCatalogueError(ID_SET_DEVICE, 34);
            return;
        }
        const std::vector<DeviceSelectionItem> items = FillDeviceSelectionItems();
        QString settings;
        const DEV_CONFIG config = Device()->Config();
        const DeviceSelectionResult r =
            CDeviceSelectionDialog::Run(this, items.data(), uint32_t(items.size()), settings, config.endian == 1,
                                        QString::fromUtf8(config.deviceName));
        if (!r.accepted || r.deviceName.isEmpty()) {
            ClearActionData(ID_SET_DEVICE);  // cancelled: no error, no echo
            return;
        }
        name = r.deviceName;
        QueueNumber(DEV_CONFIG_ENDIAN, r.bigEndian ? 1 : 0);
        QueueNumber(DEV_CONFIG_CORE_INDEX, r.coreIndex);
        SetActionArguments(ID_SET_DEVICE, name);
    }
    QueueText(DEV_CONFIG_DEVICE_NAME, name);
    CProject::Instance()->connection.device = name;
    NoteUserSessionSetting("Project.SetDevice", QuoteCommandArgument(name));
    // The device's core chooses the core-support plug-in.
    if (const uint32_t core = DeviceCoreOf(name)) InitCoreSupportPlugin(core, true);
}

void CMainWindow::OnActionSetFlashLoaderTriggered() {
    if (!CheckActionInvocation(ID_SET_FLASH_LOADER)) return;
    const QString text = GetActionParameter(ID_SET_FLASH_LOADER);
    const int check = FlashLoaderConfigCheck(text);
    if (check < 0) {
        ReportCatalogueError(ID_SET_FLASH_LOADER, check == -1 ? 97 : check == -2 ? 98 : 99, text);
        return;
    }
    QueueText(DEV_CONFIG_FLASH_LOADER, text);
}

void CMainWindow::OnActionSetHolvexScriptTriggered() {
    if (!CheckActionInvocation(ID_SET_HOLVEX_SCRIPT, 0)) return;
    const QString given = GetActionParameter(ID_SET_HOLVEX_SCRIPT);
    const QString path = given.isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(given, true);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
        ReportActionError(ID_SET_HOLVEX_SCRIPT, CatalogueMessage(42) + QLatin1Char(' ') + path);
        return;
    }
    QueueText(DEV_CONFIG_HOLVEX_SCRIPT_FILE, path);
}

void CMainWindow::OnActionSetHolvexLogFileTriggered() {
    if (!CheckActionInvocation(ID_SET_HOLVEX_LOG_FILE, 0)) return;
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(GetActionParameter(ID_SET_HOLVEX_LOG_FILE), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_SET_HOLVEX_LOG_FILE, unset);
    if (!GuiUtil::ResolvePath(path)) ReportActionError(ID_SET_HOLVEX_LOG_FILE, CatalogueMessage(38) + QLatin1Char(' ') + path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!path.isEmpty() && !QFileInfo(folder).isDir() && !HFile::IsVirtualFile(folder)) {
        // Opening once creates the missing folder (when the preference allows) or logs why not.
        QFile file;
        HFile::SetFileName(path, file);
        if (HFile::Open(QIODevice::WriteOnly, file)) HFile::Close(file);
    }
    QueueText(DEV_CONFIG_HOLVEX_LOG_FILE, path);
}

// ---- host and target interface --------------------------------------------------------

void CMainWindow::OnActionSetHostIFTriggered() {
    if (!CheckActionInvocation(ID_SET_HOST_INTERFACE, 1)) return;
    // The texts as stored: an identifier is a serial number, host name or address.
    QStringList stored = GetAction(ID_SET_HOST_INTERFACE) ? GetAction(ID_SET_HOST_INTERFACE)->data().toStringList() : QStringList();
    const QString kindText = UtilUnquote(stored.value(0).trimmed());
    const QString identifier = UtilUnquote(stored.value(1).trimmed());
    const int64_t kind = ParseEnumText(kindText);
    if (kind == -1) {
        ReportCatalogueError(ID_SET_HOST_INTERFACE, 67, kindText);
        return;
    }
    switch (kind) {
    case HOST_IF_USB: {
        uint64_t serial = 0;
        const bool anyProbe = identifier.isEmpty();
        if (!anyProbe && !ReadUnsigned(identifier, &serial)) {
            // A serial number that is none would connect to any probe: keep what was set.
            ReportCatalogueError(ID_SET_HOST_INTERFACE, 35, UtilQuoteIfBlanks(identifier));
            return;
        }
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        QueueNumber(DEV_CONFIG_HOST_IF, kind);
        QueueNumber(DEV_CONFIG_USB_SERIAL_NO, int64_t(serial));
        QueueNumber(DEV_CONFIG_USE_SERIAL_NO, anyProbe ? 0 : 1);
        break;
    }
    case HOST_IF_IP:
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        QueueNumber(DEV_CONFIG_HOST_IF, kind);
        QueueText(DEV_CONFIG_HOST_NAME, identifier);
        break;
    case HOST_IF_GDB_SERVER:
    case HOST_IF_SIMULATOR: {
        if (!HostInterfaceApiGdbServer) {
            ReportCatalogueError(ID_SET_HOST_INTERFACE, 67, kindText);
            return;
        }
        // The simulator listens on the port its address names (its own default
        // without one); its launch moves the client to the port it starts on.
        const QString address = kind == HOST_IF_SIMULATOR ? SimulatorAddress(identifier) : identifier;
        // A server the user started keeps its terminal channel on the usual port.
        if (kind == HOST_IF_GDB_SERVER) HOSTIF_SetDcxTerminalPort(0);
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        QueueNumber(DEV_CONFIG_HOST_IF, kind);
        QueueText(DEV_CONFIG_GDB_SERVER_HOST_NAME, address);
        ConnectGdbClient(address);
        if (kind == HOST_IF_GDB_SERVER) OnSysVarGdbServerTypeChanged(VAR_GDB_SERVER_TYPE, qint64(SYSVAR_GetValueU64(VAR_GDB_SERVER_TYPE)));
        break;
    }
    default: break;  // another registered value: nothing to change
    }
    SetActionArguments(ID_SET_HOST_INTERFACE, kindText, identifier);
    NoteUserSessionSetting("Project.SetHostIF",
                           QuoteCommandArgument(kindText) + QStringLiteral(", ") + QuoteCommandArgument(identifier));
}

void CMainWindow::OnActionSetTargetIFTriggered() {
    if (!CheckActionInvocation(ID_SET_TARGET_INTERFACE)) return;
    const QString text = GetActionParameter(ID_SET_TARGET_INTERFACE);
    const int64_t value = ParseEnumText(text);
    if (value == -1) {
        ReportCatalogueError(ID_SET_TARGET_INTERFACE, 68, text);
        return;
    }
    QueueNumber(DEV_CONFIG_TARGET_IF, value);
    NoteUserSessionSetting("Project.SetTargetIF", QuoteCommandArgument(UtilUnquote(text.trimmed())));
}

namespace {

// -1 for no speed, also for one the device configuration cannot hold (above
// INT32_MAX Hz): it would reach the probe as another speed.
int64_t TargetInterfaceSpeedHz(const QString& text) {
    uint64_t kHz = 0;
    int64_t hz = 0;
    if (ReadUnsigned(text, &kHz))
        hz = kHz <= uint64_t(INT32_MAX) / 1000 ? int64_t(kHz * 1000) : -1;
    else
        hz = SpeedFromText(text.trimmed().toUtf8().constData());
    if (hz < 0) return -1;
    if (hz == 0 || hz == kSpeedAdaptive) return hz;
    if (hz < 1000) return 1000;
    const int64_t rest = hz % 1000;
    hz = hz - rest + (rest > 500 ? 1000 : 0);
    return hz <= INT32_MAX ? hz : -1;
}

}  // namespace

void CMainWindow::OnActionSetTIFSpeedTriggered() {
    if (!CheckActionInvocation(ID_SET_TIF_SPEED)) return;
    const QString text = GetActionParameter(ID_SET_TIF_SPEED);
    const int64_t hz = TargetInterfaceSpeedHz(text);
    if (hz < 0) {
        ReportCatalogueError(ID_SET_TIF_SPEED, 36, text);
        return;
    }
    QueueNumber(DEV_CONFIG_SPEED, hz);
    NoteUserSessionSetting("Project.SetTIFSpeed", QuoteCommandArgument(UtilUnquote(text.trimmed())));
}

void CMainWindow::OnActionSetJTAGConfigTriggered() {
    if (!CheckActionInvocation(ID_SET_JTAG_CONFIG)) return;
    const QStringList arguments = GetActionParameters(ID_SET_JTAG_CONFIG);
    const struct {
        int variable;
        int param;
    } fields[] = {{VAR_TIF_SCAN_CHAIN_POS, DEV_CONFIG_DR_PRE}, {VAR_TIF_SCAN_CHAIN_LEN, DEV_CONFIG_IR_PRE}};
    uint64_t lastValid = 0;
    for (int i = 0; i < 2; ++i) {
        SYSVAR_ENTRY* entry = SYSVAR_GetById(fields[i].variable);
        if (SYSVAR_SetValueText(entry, arguments.value(i), false) != 0) {
            ReportCatalogueError(ID_SET_JTAG_CONFIG, 35, arguments.value(i));
            continue;
        }
        lastValid = SYSVAR_GetValueU64(fields[i].variable);
        QueueNumber(fields[i].param, int64_t(lastValid));
    }
    QueueNumber(DEV_CONFIG_MULTIPLE_TARGETS, lastValid != 0 ? 1 : 0);
}

// ---- simulator ------------------------------------------------------------------------

namespace {

// Digits alone are decimal, "0x" hexadecimal (the script API passes its
// unsigned argument that way); any other text is a core's name or display text.
const EnumEntry* SimulatorCoreOf(const QString& given) {
    const QString text = UtilUnquote(given.trimmed());
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool isNumber = false;
    const qint64 value = hex ? text.mid(2).toLongLong(&isNumber, 16) : text.toLongLong(&isNumber, 10);
    if (!isNumber) return hex ? nullptr : FindEnumEntryByName(text.toUtf8().constData(), kEnumKindSimCore);
    if (value < 0 || value > INT32_MAX) return nullptr;
    const EnumEntry* e = GetEnumEntry(int32_t(value), kEnumKindSimCore);
    return e && e->kind == kEnumKindSimCore ? e : nullptr;
}

}  // namespace

void CMainWindow::OnActionProjectSetSimCoreTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_SIM_CORE)) return;
    const QString text = GetActionParameter(ID_PROJ_SET_SIM_CORE);
    const EnumEntry* core = SimulatorCoreOf(text);
    if (!core) {
        ReportCatalogueError(ID_PROJ_SET_SIM_CORE, 35, text);  // the previous core stays
        return;
    }
    QueueText(DEV_CONFIG_SIM_CORE, QString::fromUtf8(core->displayText));
    NoteUserSessionSetting("Project.SetSimulatorCore", QString::fromUtf8(core->name));
}

void CMainWindow::OnActionProjectSetSimMemoryTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_SIM_MEMORY)) return;
    // kelvo-sim would take what it cannot read as something else (an unknown type as RX).
    if (const QString why = SimMemoryTextError(GetActionParameter(ID_PROJ_SET_SIM_MEMORY)); !why.isEmpty()) {
        ReportActionError(ID_PROJ_SET_SIM_MEMORY, QStringLiteral("Simulator memory not set: ") + why);
        return;
    }
    QueueText(DEV_CONFIG_SIM_MEMORY, GetActionParameter(ID_PROJ_SET_SIM_MEMORY));
    NoteUserSessionSetting("Project.SetSimulatorMemory", QuoteCommandArgument(GetActionParameter(ID_PROJ_SET_SIM_MEMORY)));
}

void CMainWindow::OnActionProjectSetSimAddCmdTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_SIM_ADD_CMD)) return;
    QueueText(DEV_CONFIG_SIM_ADD_CMD, GetActionParameter(ID_PROJ_SET_SIM_ADD_CMD));
    NoteUserSessionSetting("Project.SetSimulatorAddCmd", QuoteCommandArgument(GetActionParameter(ID_PROJ_SET_SIM_ADD_CMD)));
}
