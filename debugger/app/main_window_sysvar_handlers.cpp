// The main window's reactions to changed system variables and preferences: the
// parts of the debugger that keep their own copy of a value (the device
// controller, the trace store, the GDB client, the terminal window, the
// core-support plug-in) take it over, and some values are checked on the way.
// `Edit.SysVar` and `Edit.Preference` are the only paths that notify.

#include <mutex>

#include <QScopedValueRollback>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "call_frame.h"
#include "core_plugin.h"
#include "device.h"
#include "device_config.h"
#include "device_events.h"
#include "device_job.h"
#include "elf_dwarf.h"
#include "elf_file.h"
#include "elfw_scope_names.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "gdb_client.h"
#include "hostif.h"
#include "main_window.h"

#include "command_frame.h"
#include "core_layer.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "trace_store.h"

namespace {

// Probe libraries from this version on configure the trace port width.
constexpr uint32_t kTracePortWidthVersion = 61402;

void StoreAssigned(int id, uint64_t value) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e || SYSVAR_IsString(e)) return;
    SYSVAR_SetValue(e, value, false);
    SYSVAR_MarkAssigned(id);
}

void StoreCurrent(int id, uint64_t value) {
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(id)) SYSVAR_SetValue(e, value, false);
}

// Asks the first window of the class to take a value, when that window is built.
void HandToWindow(const CMainWindow* main, const char* className, const char* method, bool on) {
    if (CWindow* window = main->FindWindowByClass(QLatin1String(className)))
        if (window->metaObject()->indexOfMethod((QByteArray(method) + "(bool)").constData()) >= 0)
            QMetaObject::invokeMethod(window, method, Q_ARG(bool, on));
}

// The address of a symbol named by an expression text: a function's start, a
// variable's address. "main" goes through the program's entry function.
uint64_t SymbolAddress(const QString& text) {
    const QString name = text.trimmed();
    if (name.isEmpty() || !ELFW_File) return ~0ull;
    if (name == QLatin1String("main")) {
        QMutexLocker lock(&ELFW_Mutex);
        if (const ELF_SYM_HANDLE entry = ELF_GetEntryFuncHandle()) {
            const AddrRange range = ELFW_GetSymAddrRange(entry);
            if (range.size) return range.start;
        }
    }
    for (const ELF_SYM_HANDLE handle : ELFW_FindSymsByName(name, 1, 0, 0, 1, 0)) {
        const AddrRange range = ELFW_GetSymAddrRange(handle);
        if (range.size) return range.start;
    }
    return ~0ull;
}

}  // namespace

// ---- routing --------------------------------------------------------------------------

void CMainWindow::OnSysVarChanged(int varId, qint64 value) {
    switch (varId) {
    case VAR_ALLOW_BMA_EMULATION: OnSysVarBmaEmulationChanged(varId, value); break;
    case VAR_BREAK_AT_THIS_SYMBOL: OnSysVarBreakAtThisSymbolChanged(varId, value); break;
    case VAR_STARTUP_COMPLETION_POINT: OnSysVarStartupCompletionPointChanged(varId, value); break;
    case VAR_MEM_ZONE_RUNNING: OnSysVarMemZoneRunningChanged(varId, value); break;
    case VAR_RESET_MODE: OnSysVarResetModeChanged(int(value)); break;
    case VAR_TRACE_SOURCE: OnSysVarTraceSourceChanged(varId, value); break;
    case VAR_TRACE_PORT_WIDTH: OnSysVarTracePortWidthChanged(varId, value); break;
    case VAR_TRACE_PORT_DELAY_0:
    case VAR_TRACE_PORT_DELAY_1:
    case VAR_TRACE_PORT_DELAY_2:
    case VAR_TRACE_PORT_DELAY_3: OnSysVarTracePortDelayChanged(varId, value); break;
    case VAR_TRACE_CORE_CLOCK: OnSysVarTraceCoreClockChanged(varId, value); break;
    case VAR_TRACE_TIMESTAMPS_ENABLED: OnSysVarTraceTimestampsChanged(varId, value); break;
    case VAR_TRACE_MAX_INST_CNT: OnSysVarTraceMaxInstCntChanged(varId, value); break;
    case VAR_DASM_FLAGS: OnSysVarDasmFlagsChanged(varId, value); break;
    case VAR_GDB_SERVER_TYPE: OnSysVarGdbServerTypeChanged(varId, value); break;
    // The core-support layer keeps the vector table's override (Automatic: all ones, 0).
    case VAR_VECTORTABLE_ADDR:
    case VAR_VECTORTABLE_SIZE:
        CORE_SetVectorTableOverride(SYSVAR_GetValueU64(VAR_VECTORTABLE_ADDR), SYSVAR_GetValueU64(VAR_VECTORTABLE_SIZE));
        break;
    // The stored value, not the signalled one: it is what every other reader sees.
    case PREF_CALLSTACK_DEPTH_LIMIT: CORE_SetCallStackDepthLimit(uint32_t(SYSVAR_GetValueU64(varId))); break;
    // The unwinder reads its source from the call-frame layer, which cannot see the variables.
    case VAR_CALLSTACK_UNWIND_INFO_SRC: CALLFRAME_SetUnwindInfoSetting(int(SYSVAR_GetValueU64(varId))); break;
    default: break;
    }
    UpdateTraceSourceState();
}

// ---- per variable -----------------------------------------------------------------------

void CMainWindow::OnSysVarBmaEmulationChanged(int, qint64) { LogWarning(QString::fromUtf8(MSG_GetText(185, nullptr, 0))); }

void CMainWindow::OnSysVarDasmFlagsChanged(int, qint64) {
    if (CORE_PluginInitialised()) ReconfigureCoreSupportPlugin();
}

void CMainWindow::OnSysVarDCXEnabledChanged(int, qint64 value) {
    HandToWindow(this, "CTerminalWindow", "SetCaptureDCX", value != 0);
}

void CMainWindow::OnSysVarSWOCaptureEnabledChanged(int, qint64 value) {
    HandToWindow(this, "CTerminalWindow", "SetCaptureSWO", value != 0);
}

void CMainWindow::OnSysVarTIFSpeedChanged(int, qint64 value) {
    CDevice::GetInstance()->ScheduleSetConfigParam(DEV_CONFIG_SPEED, value);
}

void CMainWindow::OnSysVarBreakAtThisSymbolChanged(int varId, qint64) {
    if (!ELFW_File) return;  // only stored until a program file is open
    const QString text = SYSVAR_GetValueText(SYSVAR_GetById(varId));
    if (!text.isEmpty() && SymbolAddress(text) == ~0ull)
        ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(kMsgUnknownSymbol));
    ResolveBreakAtSymbol(text);
}

void CMainWindow::OnSysVarStartupCompletionPointChanged(int varId, qint64) {
    if (!ELFW_File) return;
    const QString text = SYSVAR_GetValueText(SYSVAR_GetById(varId));
    if (!text.isEmpty() && SymbolAddress(text) == ~0ull) {
        const QByteArray utf8 = text.toUtf8();
        ReportActionError(ID_EDIT_SYS_VAR, QString::fromUtf8(MSG_GetText(151, nullptr, 0, utf8.constData())));
    }
    ResolveStartupCompletionPoint(text);
}

void CMainWindow::OnSysVarMemZoneRunningChanged(int, qint64) {
    if (CDevice::GetInstance()->connected) CheckMemZoneRunning(true);
}

void CMainWindow::CheckMemZoneRunning(bool fromCommand) {
    // The zone must be one the connected device has; an unknown one is dropped.
    SYSVAR_ENTRY* entry = SYSVAR_GetById(VAR_MEM_ZONE_RUNNING);
    const QString zone = SYSVAR_GetValueText(entry);
    if (zone.isEmpty() || zone == QLatin1String("Default")) return;
    QStringList zones;
    for (const std::string& z : CDevice::GetInstance()->MemZones()) zones << QString::fromStdString(z);
    if (zones.contains(zone)) return;
    const QByteArray name = zone.toUtf8();
    QString text = QString::fromUtf8(fromCommand ? MSG_GetPlainText(133, MSG_TextBuffer, MSG_TEXT_SIZE, name.constData())
                                                 : MSG_GetText(133, MSG_TextBuffer, MSG_TEXT_SIZE, name.constData()));
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (!zones.isEmpty()) text += QStringLiteral(". Available memory zones: ") + zones.join(QLatin1String(", "));
    if (fromCommand) ReportActionError(ID_EDIT_SYS_VAR, text);
    else LogError(text);
    SYSVAR_SetValueText(entry, QString(), false);
}

void CMainWindow::UpdateTraceSourceState() {
    // The trace buffer records no cycles or times: the timestamps fall back to instruction counts.
    const uint64_t format = SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT);
    if (SYSVAR_GetValueU64(VAR_TRACE_SOURCE) != 2 || (format != 2 && format != 3)) return;
    const QByteArray shown = SYSVAR_GetValueText(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), format).toUtf8();
    LogInfo(QString::fromUtf8(
        MSG_GetPlainText(168, MSG_TextBuffer, MSG_TEXT_SIZE, shown.constData(), "TRACE_SOURCE_ETB")));
    PostEditPreference(PREF_TIMESTAMP_FORMAT, 1, false, false);
}

void CMainWindow::OnSysVarTracePortWidthChanged(int varId, qint64) {
    uint32_t version = 0;
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        version = HOSTIF_GetCurrentApi()->HOLVEX_GetDLLVersion ? HOSTIF_GetCurrentApi()->HOLVEX_GetDLLVersion() : 0;
    }
    if (version >= kTracePortWidthVersion) return;
    LogMessage("Configuration of the trace port width is not supported by this version of the Holvex library. Please "
               "update to version 6.14b or later.",
               MSG_ERROR | MSG_TO_CONSOLE | MSG_TO_LOGFILE);
    SYSVAR_ENTRY* e = SYSVAR_GetById(varId);
    if (e && !SYSVAR_IsString(e)) StoreAssigned(varId, SYSVAR_GetDefaultU64(e));
}

void CMainWindow::OnSysVarTracePortDelayChanged(int varId, qint64 value) {
    // A multiple of 50 toward zero (truncating division keeps the sign).
    const qint64 remainder = value % 50;
    if (remainder != 0 && varId <= 127) StoreAssigned(varId, uint64_t(value - remainder));
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) return;
    const auto delay = [](int id) { return U32(SYSVAR_GetValueU64(id)); };
    const char* command = CDevice::SetTraceSampleAdjust(delay(VAR_TRACE_PORT_DELAY_0), delay(VAR_TRACE_PORT_DELAY_1),
                                                        delay(VAR_TRACE_PORT_DELAY_2), delay(VAR_TRACE_PORT_DELAY_3));
    device->ScheduleJobStrArg(command, 1, true);
}

void CMainWindow::OnSysVarTraceMaxInstCntChanged(int, qint64 value) {
    // The variable keeps what was set (a project names it); the store keeps what the
    // machine holds, and says so once for each such setting.
    const uint64_t asked = uint64_t(value), kept = TRC_SetMaxInstCount(asked);
    if (kept < asked)
        LogWarning(QStringLiteral("Maximum number of traced instructions %1 is more than a quarter of this machine's "
                                  "memory holds: the newest %2 are kept")
                       .arg(asked)
                       .arg(kept));
}

void CMainWindow::OnSysVarTraceCoreClockChanged(int, qint64 value) {
    // The trace analysis divides by its clock: 0 is handed on as 1.
    TRC_SetCpuClock(value == 0 ? 1 : uint64_t(value));
}

void CMainWindow::OnSysVarTraceTimestampsChanged(int, qint64 value) {
    const uint64_t format = SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT);
    if (value != 0 || (format != 2 && format != 3)) return;
    SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_TIMESTAMP_FORMAT);
    const QByteArray current = SYSVAR_GetValueText(e, format).toUtf8();
    const QByteArray replacement = SYSVAR_GetValueText(e, 1).toUtf8();
    LogInfo(QString::fromUtf8(MSG_GetPlainText(167, MSG_TextBuffer, MSG_TEXT_SIZE, current.constData(),
                                               replacement.constData())));
    const QScopedValueRollback<bool> fallback(timestampFormatFallback_, true);
    PostEditPreference(PREF_TIMESTAMP_FORMAT, 1, true, true);
}

void CMainWindow::OnSysVarTraceSourceChanged(int, qint64) { UpdateSimpleTraceState(); }

void CMainWindow::OnSysVarGdbServerTypeChanged(int, qint64 value) { GdbState().gdbServerType = int(uint32_t(value)); }

// ---- preferences ------------------------------------------------------------------------

void ApplyFuncNamePreferences() {
    ELFW_PrefPrefixFuncClassNames = int32_t(SYSVAR_GetValueU64(PREF_PREFIX_FUNC_CLASS_NAMES) != 0);
    ELFW_PrefShowFuncTypeSignatures = int32_t(SYSVAR_GetValueU64(PREF_SHOW_FUNC_TYPE_SIGNATURES) != 0);
}

void CMainWindow::OnUserPreferenceChanged(int varId, qint64 value) {
    // Before the windows hear of it: they rebuild their names from the program-file layer.
    if (varId == PREF_PREFIX_FUNC_CLASS_NAMES || varId == PREF_SHOW_FUNC_TYPE_SIGNATURES) ApplyFuncNamePreferences();
    if (varId == PREF_TIMESTAMP_FORMAT) {
        OnPreferenceTimestampFormatChanged(varId, value);
        UpdateTraceSourceState();
        value = qint64(SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT));
    }
    SetPreferenceOnAllWindows(varId, value);
}

int CMainWindow::OnPreferenceTimestampFormatChanged(int varId, qint64 value) {
    const uint64_t format = SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT);
    if (SYSVAR_GetValueU64(VAR_TRACE_TIMESTAMPS_ENABLED) != 1 && (format == 2 || format == 3))
        PostEditSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, 1, true);
    if (g_ProjectScriptPath.isEmpty() || timestampFormatFallback_) return 0;
    return CProject::Instance()->SaveSysVar(varId, uint64_t(value));
}

// ---- symbols of the start-up -------------------------------------------------------------

void CMainWindow::ResolveBreakAtSymbol(const QString& text) {
    if (!ELFW_File) return;
    const uint64_t address = SymbolAddress(text);
    if (address == ~0ull && !text.trimmed().isEmpty())
        LogWarning(QString::fromUtf8(MSG_GetPlainText(150, MSG_TextBuffer, MSG_TEXT_SIZE, text.toUtf8().constData())));
    StoreCurrent(VAR_BREAK_AT_THIS_PC, address);
    CDeviceEventWorker::SetStopAddresses(SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC), address);
}

void CMainWindow::ResolveStartupCompletionPoint(const QString& text) {
    if (!ELFW_File) return;
    const uint64_t address = SymbolAddress(text);
    if (address == ~0ull && !text.trimmed().isEmpty())
        LogWarning(QString::fromUtf8(MSG_GetPlainText(151, MSG_TextBuffer, MSG_TEXT_SIZE, text.toUtf8().constData())));
    StoreCurrent(VAR_STARTUP_COMPLETION_PC, address);
    CDeviceEventWorker::SetStopAddresses(address, SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC));
}
