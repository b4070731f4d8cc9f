// Project.SetDCX, AddDCXSearchRange, ConfigSWO and SetSWO: they switch the
// target's DCX and SWO channels and set their parameters; the terminal window
// starts, stops and reads the streams.

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "device.h"
#include "main_window.h"
#include "speed_text.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "terminal_window.h"

namespace {

// The variable takes the switch's value; the terminal then knows the project chose.
void StoreChoice(int varId, bool on) {
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(varId)) SYSVAR_SetValue(entry, on ? 1 : 0, false);
    SYSVAR_MarkAssigned(varId);
}

}  // namespace

void CMainWindow::OnActionSetDCXTriggered() {
    if (!CheckActionInvocation(ID_SET_DCX)) return;
    bool on = false;
    if (!ReadBoolArgument(ID_SET_DCX, GetActionParameter(ID_SET_DCX), &on)) return;
    if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->SetCaptureDCX(on);
    StoreChoice(VAR_DCX_ENABLED, on);
}

void CMainWindow::OnActionProjectSetSWOCaptureTriggered() {
    if (!CheckActionInvocation(ID_PROJ_SET_SWO_CAPTURE)) return;
    bool on = false;
    if (!ReadBoolArgument(ID_PROJ_SET_SWO_CAPTURE, GetActionParameter(ID_PROJ_SET_SWO_CAPTURE), &on)) return;
    if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->SetCaptureSWO(on);
    StoreChoice(VAR_SWO_CAPTURE_ENABLED, on);
}

void CMainWindow::OnActionAddDCXSearchRangeTriggered() {
    if (!CheckActionInvocation(ID_PROJ_ADD_DCX_SEARCH_RANGE)) return;
    const QStringList args = GetActionParameters(ID_PROJ_ADD_DCX_SEARCH_RANGE);
    int64_t address = 0, size = 0;
    if (!ReadNumberArgument(ID_PROJ_ADD_DCX_SEARCH_RANGE, args.value(0), &address)) return;
    if (!ReadNumberArgument(ID_PROJ_ADD_DCX_SEARCH_RANGE, args.value(1), &size)) return;
    // The device configuration holds a fixed number of ranges; a full table is
    // no failure of the project.
    if (CDevice::GetInstance()->AddDCXSearchRange(uint64_t(address), uint32_t(size)) != 0)
        qWarning("Could not add DCX search range. Buffer full.");
}

void CMainWindow::OnActionProjectConfigSWOTriggered() {
    if (!CheckActionInvocation(ID_PROJ_CONFIG_SWO)) return;
    const QStringList args = GetActionParameters(ID_PROJ_CONFIG_SWO);
    // A text that is no speed keeps the old value; so does a negative speed or
    // one beyond the variable's range, which the probe would take as a frequency.
    const auto store = [](int variable, const QString& text) {
        const int32_t speed = SpeedFromText(text.toUtf8().constData());
        SYSVAR_ENTRY* entry = SYSVAR_GetById(variable);
        if (entry && speed >= 0 && SYSVAR_IsInRange(entry, uint64_t(speed))) SYSVAR_SetValue(entry, uint32_t(speed), false);
    };
    store(VAR_SWO_SPEED, args.value(0));
    store(VAR_SWO_CPU_SPEED, args.value(1));
    if (CTerminalWindow* terminal = CTerminalWindow::Instance()) terminal->RestartSWO();
}
