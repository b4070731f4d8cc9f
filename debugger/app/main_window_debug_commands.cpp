// The main window's small command slots of the debug session, the probe
// commands, the target, breakpoints and tracepoints, project settings, snapshots,
// the program file and the RTOS support. Target work goes to the device
// controller as jobs and is not awaited; a slot that works on a window does
// nothing while that window is not built.

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "command_frame.h"
#include "device.h"
#include "device_job.h"
#include "elf_dwarf.h"
#include "elf_file.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_reports.h"
#include "elfw_segment_table.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "enum_names.h"
#include "file_finder.h"
#include "main_window.h"
#include "script_target_access.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "sysvar.h"

#include <QtEndian>

namespace {

int QueueJob(uint32_t type, uint64_t a0 = 0, uint32_t flags = 0) { return CMainWindow::QueueDeviceJob(type, a0, flags); }

// A command argument as an unsigned number: "0x" hexadecimal, a leading "0"
// octal, otherwise decimal.
bool ParsePrefixedNumber(const QString& text, uint64_t* value) {
    bool ok = false;
    *value = text.trimmed().toULongLong(&ok, 0);
    return ok;
}

// Asks a window of that class to run one of its operations; nothing without it.
void InvokeOnWindow(const CMainWindow* window, const char* className, const char* method) {
    if (CWindow* target = window->FindWindowByClass(QLatin1String(className)))
        if (target->metaObject()->indexOfMethod((QByteArray(method) + "()").constData()) >= 0)
            QMetaObject::invokeMethod(target, method);
}

}  // namespace

// ---- the debug session ------------------------------------------------------------------

void CMainWindow::OnActionDebugContinueTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_CONTINUE)) return;
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) {
        ReportActionError(ID_DEBUG_CONTINUE, CatalogueMessage(kMsgNotConnected));
        return;
    }
    // The start's run to its break-at symbol is under way while its resume is
    // still queued: the target counts as running, or the run would swallow this one.
    if (!device->halted || initialOpResuming_) {
        ReportActionError(ID_DEBUG_CONTINUE, CatalogueMessage(kMsgProgramRunning));
        return;
    }
    ContinueTarget();
    SetActionResult(ID_DEBUG_CONTINUE, 0);
}

void CMainWindow::OnActionDebugHaltTriggered() {
    // No argument or state check: a halted target gets the job again.
    CDevice* device = CDevice::GetInstance();
    device->haltRequested = 1;
    if (QueueJob(HT_HALT) != 0) {
        ReportActionError(ID_DEBUG_HALT, CatalogueMessage(kMsgSchedulingFailed));
        return;
    }
    SetActionResult(ID_DEBUG_HALT, 0);
}

void CMainWindow::OnActionDebugIsHaltedTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_IS_HALTED)) return;
    SetActionResult(ID_DEBUG_IS_HALTED, IsHaltTakenUp() ? 1 : 0);
}

// ---- probe commands --------------------------------------------------------------------

void CMainWindow::OnActionExecCmdTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_EXEC)) return;
    const QString command = CFileFinder::Instance()->ExpandPath(GetActionParameter(ID_DEBUG_EXEC));
    CDevice::GetInstance()->ScheduleJobStrArg(command.toUtf8().constData(), 1);
    SetActionResult(ID_DEBUG_EXEC, 0);
}

void CMainWindow::OnActionExecConnectTriggered() {
    if (!CheckActionInvocation(ID_EXEC_CONNECT)) return;
    if (CDevice::GetInstance()->connected) {
        ReportActionError(ID_EXEC_CONNECT, CatalogueMessage(kMsgAlreadyConnected));
        return;
    }
    QueueJob(HT_CONNECT, 3);
    SetActionResult(ID_EXEC_CONNECT, 0);
}

void CMainWindow::OnActionExecResetTriggered() {
    if (!CheckActionInvocation(ID_EXEC_RESET)) return;
    if (!CDevice::GetInstance()->connected) {
        ReportActionError(ID_EXEC_RESET, CatalogueMessage(kMsgNotConnected));
        return;
    }
    QueueJob(HT_RESET, 4, JOB_FLAG_DELIVER_AS_RESET_DONE);
    SetActionResult(ID_EXEC_RESET, 0);
}

void CMainWindow::OnActionTargetEraseChipTriggered() {
    if (!CheckActionInvocation(ID_TARGET_ERASE_CHIP)) return;
    QueueJob(HT_ERASE_CHIP);
    SetActionResult(ID_TARGET_ERASE_CHIP, 0);
}

// ---- breakpoints and tracepoints ---------------------------------------------------------

void CMainWindow::OnActionBreakClearAllTriggered() {
    if (!CheckActionInvocation(ID_BREAK_CLEAR_ALL)) return;
    InvokeOnWindow(this, "CBreakpointWindow", "ClearAllBreakpoints");
    SetActionResult(ID_BREAK_CLEAR_ALL, 0);
}

void CMainWindow::OnActionBreakClearAllOnDataTriggered() {
    if (!CheckActionInvocation(ID_BREAK_CLEAR_ALL_ON_DATA)) return;
    InvokeOnWindow(this, "CBreakpointWindow", "ClearAllDataBreakpoints");
    SetActionResult(ID_BREAK_CLEAR_ALL_ON_DATA, 0);
}

void CMainWindow::OnActionBreakEnableAllTriggered() {
    if (!CheckActionInvocation(ID_BREAK_ENABLE_ALL)) return;
    for (const char* method : {"EnableAllBreakpoints", "EnableAllDataBreakpoints", "EnableAllTracepoints"})
        InvokeOnWindow(this, "CBreakpointWindow", method);
    SetActionResult(ID_BREAK_ENABLE_ALL, 0);
}

void CMainWindow::OnActionBreakDisableAllTriggered() {
    if (!CheckActionInvocation(ID_BREAK_DISABLE_ALL)) return;
    for (const char* method : {"DisableAllBreakpoints", "DisableAllDataBreakpoints", "DisableAllTracepoints"})
        InvokeOnWindow(this, "CBreakpointWindow", method);
    SetActionResult(ID_BREAK_DISABLE_ALL, 0);
}

void CMainWindow::OnActionBreakSetVectorCatchTriggered() {
    uint64_t mask = 0;
    const QString text = GetActionParameter(ID_BREAK_SET_VECTOR_CATCH);
    if (!ParsePrefixedNumber(text, &mask) || mask > 0xFFFFFFFFull) {
        ReportActionError(ID_BREAK_SET_VECTOR_CATCH, CatalogueMessage(kMsgInvalidParameter));
        return;
    }
    if (CWindow* breakpoints = FindWindowByClass(QStringLiteral("CBreakpointWindow")))
        if (breakpoints->metaObject()->indexOfMethod("SetVectorCatch(quint32)") >= 0)
            QMetaObject::invokeMethod(breakpoints, "SetVectorCatch", Q_ARG(quint32, quint32(mask)));
    SetActionResult(ID_BREAK_SET_VECTOR_CATCH, 0);
}

void CMainWindow::OnActionTraceClearAllPointsTriggered() {
    if (!CheckActionInvocation(ID_TRACE_CLEAR_ALL_POINTS)) return;
    ReportActionError(ID_TRACE_CLEAR_ALL_POINTS, QString(), QString());  // clears the error, result 0
    SetActionResult(ID_TRACE_CLEAR_ALL_POINTS, 0);
    InvokeOnWindow(this, "CBreakpointWindow", "ClearAllTracepoints");
}

void CMainWindow::OnActionTraceResetTriggered() {
    if (!CheckActionInvocation(ID_TRACE_RESET)) return;
    ClearTraceData();
    SetActionResult(ID_TRACE_RESET, 0);
}

// ---- project settings ---------------------------------------------------------------------

void CMainWindow::OnActionProjectSetBPTypeTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_BP_TYPE)) return;
    const int64_t type = ParseEnumText(GetActionParameter(ID_PROJ_SET_BP_TYPE));
    if (type < 0) {
        ReportActionError(ID_PROJ_SET_BP_TYPE, CatalogueMessage(kMsgInvalidParameter));
        return;
    }
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(VAR_BREAKPOINT_TYPE)) SYSVAR_SetValue(e, uint64_t(type), false);
    SetActionResult(ID_PROJ_SET_BP_TYPE, 0);
}

void CMainWindow::OnActionProjectDisableSessionSaveTriggered() {
    if (!CheckActionInvocation(ID_PROJ_DISABLE_SESSION_SAVE)) return;
    // Stored as it comes: a text that does not parse gives all bits.
    const int64_t flags = ParseEnumText(GetActionParameter(ID_PROJ_DISABLE_SESSION_SAVE));
    SYSVAR_ENTRY* e = SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS);
    if (e && !SYSVAR_IsString(e)) {
        SYSVAR_SetValue(e, uint64_t(uint32_t(flags)), false);
        SYSVAR_MarkAssigned(PREF_SESSION_SAVE_FLAGS);
    }
    SetActionResult(ID_PROJ_DISABLE_SESSION_SAVE, 0);
}

void CMainWindow::OnActionProjectSetTracePortWidthTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_TRACE_PORT_WIDTH)) return;
    // Edit.SysVar sets, reports and notifies; its result stands on its own action.
    SetActionArguments(ID_EDIT_SYS_VAR, QStringLiteral("VAR_TRACE_PORT_WIDTH"),
                       GetActionParameter(ID_PROJ_SET_TRACE_PORT_WIDTH));
    OnActionEditSysVarTriggered();
    SetActionResult(ID_PROJ_SET_TRACE_PORT_WIDTH, 0);
}

// ---- program file -----------------------------------------------------------------------

void CMainWindow::OnActionElfGetBaseAddrTriggered() {
    if (!CheckActionInvocation(ID_ELF_GET_BASE_ADDR)) return;
    SetActionResult(ID_ELF_GET_BASE_ADDR, qint64(ELFW_GetLowestSegmentAddr()));
}

void CMainWindow::OnActionElfGetFileClassTriggered() {
    if (!CheckActionInvocation(ID_ELF_GET_FILE_CLASS)) return;
    SetActionResult(ID_ELF_GET_FILE_CLASS, ELFW_File ? ELF_GetFileClass(ELFW_File) : 0);
}

void CMainWindow::OnActionElfGetEntryPointPCTriggered() {
    if (!CheckActionInvocation(ID_ELF_GET_ENTRY_POINT_PC)) return;
    SetActionResult(ID_ELF_GET_ENTRY_POINT_PC, qint64(ELFW_GetEntryPoint()));
}

void CMainWindow::OnActionElfGetEntryFuncPCTriggered() {
    if (!CheckActionInvocation(ID_ELF_GET_ENTRY_FUNC_PC)) return;
    qint64 result = -1;
    {
        QMutexLocker lock(&ELFW_Mutex);
        if (const ELF_SYM_HANDLE entry = ELF_GetEntryFuncHandle()) {
            const AddrRange range = ELFW_GetSymAddrRange(entry);
            if (range.size) result = qint64(range.start);
        }
    }
    SetActionResult(ID_ELF_GET_ENTRY_FUNC_PC, result);
}

void CMainWindow::OnActionElfGetEndianessTriggered() {
    if (!CheckActionInvocation(ID_ELF_GET_ENDIANESS)) return;
    SetActionResult(ID_ELF_GET_ENDIANESS, ELFW_GetByteOrder() == 1 ? 1 : 0);
}

void CMainWindow::OnActionElfSetConfigTriggered() {
    if (!CheckActionInvocation(ID_ELF_SET_CONFIG)) return;
    uint64_t flags = 0;
    if (!ParsePrefixedNumber(GetActionParameter(ID_ELF_SET_CONFIG), &flags)) flags = 0;
    ELF_ConfigFlags = uint32_t(flags);
    SetActionResult(ID_ELF_SET_CONFIG, 0);
}

void CMainWindow::OnActionElfPrintSectionInfoTriggered() {
    if (!CheckActionInvocation(ID_ELF_PRINT_SECTION_INFO)) return;
    const QString text = GetActionParameter(ID_ELF_PRINT_SECTION_INFO);
    uint64_t column = 0;
    if (!ParsePrefixedNumber(text, &column)) {
        ReportActionError(ID_ELF_PRINT_SECTION_INFO, CatalogueMessage(kMsgInvalidParameter), text);
        return;
    }
    ELFW_PrintSections(column == 0);
    SetActionResult(ID_ELF_PRINT_SECTION_INFO, 0);
}

// ---- RTOS ---------------------------------------------------------------------------------

void CMainWindow::OnActionOSAddContextSwitchSymbolTriggered() {
    if (!CheckActionInvocation(ID_OS_ADD_CONTEXT_SWITCH_SYMBOL)) return;
    g_ContextSwitchSymbols << GetActionParameter(ID_OS_ADD_CONTEXT_SWITCH_SYMBOL);
    SetActionResult(ID_OS_ADD_CONTEXT_SWITCH_SYMBOL, 0);
}
