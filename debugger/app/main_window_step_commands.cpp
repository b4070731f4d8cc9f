// Debug.StepInto, StepOver, StepOut, SetNextPC, SetNextStatement and RunTo:
// they queue a step, a register write or a run-to job and return; the new
// target state reaches the windows through the device notifications. Source
// and instruction steps belong to the source and disassembly windows; while
// a window lacks its step operations the main window queues the same jobs.

#include <QRegularExpression>

#include <algorithm>

#include "action_ids.h"
#include "action_invocation.h"
#include "bp_locations.h"
#include "breakpoint_window.h"
#include "call_stack.h"
#include "command_frame.h"
#include "core_regs.h"
#include "device.h"
#include "device_job.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "main_window.h"

namespace {

constexpr uint64_t kMainWindowStepNoAddress = ~0ull;

// The address a location text names. "0x" always means a number; a function
// name comes before a hexadecimal reading, so a function called "add" is the
// function; otherwise the program file reads it (number, symbol, file:line).
uint64_t ResolveCodeLocation(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return kMainWindowStepNoAddress;
    if (!t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(t, 1, 1, 0, 1, 1)) {
            if (!ELFW_IsFunction(h)) continue;
            const uint64_t address = ELFW_GetSymAddr(h, 0);
            if (address != kMainWindowStepNoAddress) return address;
        }
    }
    int32_t status = -1;
    const ELFW_LOCATION location = ELFW_ParseLocation(t, &status);
    return status < 0 ? kMainWindowStepNoAddress : location.address;
}

// A source line ("file:line") runs to where its breakpoint halts, as gdb's advance
// and until do: a line without code stands for the next line with code, a
// function's opening line for the address past its prologue. Anything else
// (an address, a function) is not a line.
uint64_t ResolveRunToLine(const QString& text) {
    static const QRegularExpression fileLine(QStringLiteral("^.+:\\d+$"));
    if (!fileLine.match(text.trimmed()).hasMatch()) return kMainWindowStepNoAddress;
    QString error;
    const CSrcLoc loc = CBreakpointWindow::ParseSrcLocText(text.trimmed(), error);
    if (!error.isEmpty() || !loc.IsValid() || !ELFW_SrcLocHasCode(loc)) return kMainWindowStepNoAddress;
    const QList<uint64_t> addrs = BpLineStartAddrs(loc);
    return addrs.isEmpty() ? kMainWindowStepNoAddress : *std::min_element(addrs.begin(), addrs.end());
}

// Queues a job with no arguments at its default priority; 0 when queued.
int QueueStepJob(uint32_t type) { return CMainWindow::QueueDeviceJob(type); }

}  // namespace

void CMainWindow::StepAsync(int actionId, bool into) {
    if (!CheckActionInvocation(actionId)) return;
    if (!CheckSessionState(actionId, {NEED_CONNECTED, NEED_HALTED, NEED_NO_STEP}, true)) return;
    const quint64 pc = CurrentPC();
    const bool sourceStep = sourceWindow_ && sourceWindow_->IsActive() && pc != kMainWindowStepNoAddress && ELFW_GetPcSrcLoc(pc).IsValid();
    const char* operation = into ? "StepIntoAsync()" : "StepOverAsync()";
    if (InvokeWindowOperation(sourceStep ? sourceWindow_ : disassemblyWindow_, operation)) return;
    // The window has no step of its own yet: a source step where the PC has a
    // line, an instruction step elsewhere.
    const bool onLine = pc != kMainWindowStepNoAddress && ELFW_GetPcSrcLoc(pc).IsValid();
    const uint32_t type = !onLine ? HT_STEP_INST : into ? HT_STEP_INTO : HT_STEP_OVER;
    if (QueueStepJob(type) != 0) ReportCatalogueError(actionId, 175);
}

void CMainWindow::OnActionDebugStepIntoTriggered() { StepAsync(ID_DEBUG_STEP_INTO, true); }

void CMainWindow::OnActionDebugStepOverTriggered() { StepAsync(ID_DEBUG_STEP_OVER, false); }

void CMainWindow::OnActionDebugStepOutTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_STEP_OUT)) return;
    if (!CheckSessionState(ID_DEBUG_STEP_OUT, {NEED_CONNECTED, NEED_HALTED})) return;
    const quint64 pc = CurrentPC();
    const bool sourceStep = sourceWindow_ && sourceWindow_->IsActive() && pc != kMainWindowStepNoAddress && ELFW_GetPcSrcLoc(pc).IsValid();
    if (sourceStep && InvokeWindowOperation(sourceWindow_, "StepOutAsync()")) return;
    // To the return address the walk of this halt finds, once it has ended.
    CCallStack::AfterReturnAddressKnown(this, [] {
        if (QueueStepJob(HT_STEP_OUT) != 0) ReportCatalogueError(ID_DEBUG_STEP_OUT, 175);
    });
}

// Moves the program counter; 0 when the register write was queued.
void CMainWindow::SetNextPC(int actionId, uint64_t address) {
    const U32 index = U32(CORE_GetInfo().pcRegIndex);
    const U64 value = address;
    if (CDevice::GetInstance()->ScheduleWriteRegs(1, &index, &value) != 0) ReportCatalogueError(actionId, 175);
}

void CMainWindow::OnActionDebugSetNextPCTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_SET_NEXT_PC)) return;
    if (!CheckSessionState(ID_DEBUG_SET_NEXT_PC, {NEED_CONNECTED})) return;
    const QString text = GetActionParameter(ID_DEBUG_SET_NEXT_PC);
    uint64_t address = 0;
    if (!ReadAddressArgument(ID_DEBUG_SET_NEXT_PC, text, &address)) return;
    SetNextPC(ID_DEBUG_SET_NEXT_PC, address);
}

void CMainWindow::OnActionDebugSetNextStmntTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_SET_NEXT_STMNT)) return;
    if (!CheckSessionState(ID_DEBUG_SET_NEXT_STMNT, {NEED_CONNECTED})) return;
    const QString text = GetActionParameter(ID_DEBUG_SET_NEXT_STMNT);
    const uint64_t address = ResolveCodeLocation(text);
    if (address == kMainWindowStepNoAddress) {
        ReportCatalogueError(ID_DEBUG_SET_NEXT_STMNT, 35, text);
        return;
    }
    SetNextPC(ID_DEBUG_SET_NEXT_STMNT, address);
}

void CMainWindow::OnActionDebugRunToTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_RUN_TO)) return;
    if (!CheckSessionState(ID_DEBUG_RUN_TO, {NEED_CONNECTED})) return;
    const QString text = GetActionParameter(ID_DEBUG_RUN_TO);
    uint64_t address = ResolveRunToLine(text);
    if (address == kMainWindowStepNoAddress) address = ResolveCodeLocation(text);
    if (address == kMainWindowStepNoAddress) {
        ReportCatalogueError(ID_DEBUG_RUN_TO, 35, text);
        return;
    }
    // The device controller sets a temporary breakpoint there and one where the
    // function holding the PC returns (known once this halt's walk has come to
    // it), and resumes; a target that cannot be resumed is its concern (it logs why).
    CCallStack::AfterReturnAddressKnown(this, [address] {
        DEVICE_JOB job{};
        job.Type = HT_RUN_TO;
        job.Arg0 = address;
        job.Arg1 = kMainWindowStepNoAddress;  // no stack condition
        job.Arg2 = 1;                         // the frame's return ends it too
        if (CDevice::GetInstance()->ScheduleJob(&job, 3) != 0) ReportCatalogueError(ID_DEBUG_RUN_TO, 175);
    }, true);
}
