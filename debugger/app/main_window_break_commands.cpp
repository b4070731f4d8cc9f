// The Break. and Trace. commands on single points: code breakpoints by address
// and by source line, their properties, data breakpoints and tracepoints. They
// hand their work to the breakpoint window, which queues it as device jobs.

#include "action_invocation.h"
#include "bp_locations.h"
#include "action_ids.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "core_regs.h"
#include "device.h"
#include "device_job.h"
#include "enum_names.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "point_entries.h"
#include "script_target_access.h"
#include "sysvar.h"
#include "typed_value.h"

namespace {

constexpr int VAR_BREAKPOINT_TYPE = 11;

// fromUtf8 copies the text, so the result does not depend on the catalogue's storage.
QString Message(int id) { return QString::fromUtf8(MSG_GetText(id, nullptr, 0)); }

CBreakpointWindow* Window() { return CBreakpointWindow::GetInstance(); }

// Read anew on each call, so a changed variable applies to the next breakpoint set without a type
// argument.
BP_TYPES DefaultType() { return BP_TYPES(uint32_t(SYSVAR_GetValueU64(VAR_BREAKPOINT_TYPE))); }

// A type argument: a BP_TYPES name, display name or number 0..6.
bool ReadType(const QString& text, BP_TYPES* type) {
    // A negative number means the text was not understood. On failure *type is left as it was;
    // "7", for example, lies above the highest type and is refused.
    const int64_t v = ParseEnumText(text);
    if (v < 0 || v > BP_TYPE_MIXED) return false;
    *type = BP_TYPES(v);
    return true;
}

// An address argument: an expression's address, else a location text's code address.
bool ReadAddress(int id, const QString& text, U64* addr) {
    *addr = CBreakpointWindow::EvalAddressExpression(text);
    // kNone64 marks an expression that gave no address. Errors are reported here under the
    // caller's id, so callers simply return on false. They must not use *addr then, because it has
    // already been overwritten.
    if (*addr == kNone64) {
        ReportActionError(id, Message(35), text);
        return false;
    }
    // An expression can evaluate properly and still give an address too wide for the core, which
    // gets a message of its own.
    if (!CORE_AddressFits(*addr)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(*addr)), text);
        return false;
    }
    return true;
}

// The parser tells failure through the error text alone. *loc is assigned in either case and is
// meaningful only when this returns true.
bool ReadSrcLoc(int id, const QString& text, CSrcLoc* loc) {
    QString error;
    *loc = CBreakpointWindow::ParseSrcLocText(text, error);
    if (error.isEmpty()) return true;
    ReportActionError(id, error);
    return false;
}

// A null typeText means the command has no type argument and selects the default type. A non-null
// one, even if empty, has to pass ReadType. The checks all come before the window is asked to set
// anything, and the result 0 is stored only on the path that reached it.
void SetByAddress(int id, const QString& addrText, const QString* typeText) {
    ReportActionError(id, QString(), QString());
    U64 addr = 0;
    if (!ReadAddress(id, addrText, &addr)) return;
    BP_TYPES type = DefaultType();
    if (typeText && !ReadType(*typeText, &type)) {
        // Drops the message's final full stop before adding the argument: a text "Bad value." and
        // the type "foo" become "Bad value: foo".
        ReportActionError(id, Message(35).chopped(Message(35).endsWith(u'.') ? 1 : 0) + QStringLiteral(": ") + *typeText);
        return;
    }
    // A breakpoint already matching in address, state and type ends the command with an error, and
    // nothing is sent a second time.
    if (Window()->IsBreakpointSetAtAddr(addr, BP_STATE_ON, type)) {
        ReportActionError(id, Message(156));
        return;
    }
    Window()->SetBreakpointOnAddr(addr, BP_STATE_ON, type);
    SetActionResult(id, 0);
}

// Follows the same steps as SetByAddress with a source location as the key. A change to the order
// or the messages of one belongs in the other too.
void SetBySrcLoc(int id, const QString& locText, const QString* typeText) {
    ReportActionError(id, QString(), QString());
    CSrcLoc loc;
    if (!ReadSrcLoc(id, locText, &loc)) return;
    BP_TYPES type = DefaultType();
    if (typeText && !ReadType(*typeText, &type)) {
        ReportActionError(id, Message(35).chopped(Message(35).endsWith(u'.') ? 1 : 0) + QStringLiteral(": ") + *typeText);
        return;
    }
    if (Window()->IsBreakpointSetAtSrcLoc(loc, BP_STATE_ON, type)) {
        ReportActionError(id, Message(156));
        return;
    }
    Window()->SetBreakpointOnSrcLoc(loc, BP_STATE_ON, type);
    SetActionResult(id, 0);
}

// Enable (on), disable (off) or clear (neither) the breakpoint at an address.
void ChangeAtAddress(int id, bool enable, bool clear) {
    // `clear` is looked at first, so `enable` matters only when `clear` is false.
    U64 addr = 0;
    const QString text = GetActionParameter(id);
    if (!ReadAddress(id, text, &addr)) return;
    // This is a copy. Changing it would do nothing; the new state has to go through the window.
    const CBreakpoint bp = Window()->BreakpointsModel()->GetBreakpointAtAddr(addr);
    if (clear) {
        // A breakpoint that is a member of a source location is refused before its state is looked
        // at. The source-line commands find theirs by location instead.
        if (bp.IsSrcLocMember) ReportActionError(id, Message(81));
        else if (bp.State == BP_STATE_OFF) ReportActionError(id, Message(157));
        else {
            // Clearing is setting the state to off. The existing type is passed along, as it is
            // for enable and disable below, so that a change of state does not alter it.
            Window()->SetBreakpointOnAddr(addr, BP_STATE_OFF, BP_TYPES(bp.PermittedImpl));
            SetActionResult(id, 0);
        }
        return;
    }
    // Enable accepts only a disabled breakpoint and Disable only one that is on. An address
    // without a breakpoint fails both, and so does enabling one that is already on.
    const uint32_t needed = enable ? BP_STATE_DISABLED : BP_STATE_ON;
    if (bp.State != needed) {
        ReportActionError(id, Message(enable ? 159 : 157));
        return;
    }
    Window()->SetBreakpointOnAddr(addr, enable ? BP_STATE_ON : BP_STATE_DISABLED, BP_TYPES(bp.PermittedImpl));
    SetActionResult(id, 0);
}

enum class SrcChange { Enable, Disable, Clear };

void ChangeAtSrcLoc(int id, SrcChange change) {
    // The invocation check is made here, so the three source-line slots only forward their id and
    // the change wanted.
    if (!CheckActionInvocation(id)) return;
    CSrcLoc loc;
    if (!ReadSrcLoc(id, GetActionParameter(id), &loc)) return;
    const CBreakpoint bp = Window()->GetBreakpointAtSrcLoc(loc);
    switch (change) {
    case SrcChange::Enable:
        if (bp.State != BP_STATE_DISABLED) return ReportActionError(id, Message(159));
        // Passes the location stored in the breakpoint rather than the one parsed from the text,
        // so the request names the breakpoint that was found.
        Window()->SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATE_ON, BP_TYPES(bp.PermittedImpl));
        break;
    case SrcChange::Disable:
        if (bp.State != BP_STATE_ON) return ReportActionError(id, Message(157));
        Window()->SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATE_DISABLED, BP_TYPES(bp.PermittedImpl));
        break;
    case SrcChange::Clear:
        // Clear accepts any state but off, so disabled breakpoints can be removed without enabling
        // them first.
        if (bp.State == BP_STATE_OFF) return ReportActionError(id, Message(157));
        Window()->ClearBreakpointOnSrcLoc(bp.SrcLoc);
        break;
    }
    // Reached only after a request was handed to the window, since a wrong state leaves the switch
    // by return.
    SetActionResult(id, 0);
}

// The target's refusal of a data breakpoint just sent (its error as the window
// logs it), once the job that sets them has run; empty when it took them all.
QString DataBreakpointRefusal(const QList<WP>& sent) {
    CDevice* device = CDevice::GetInstance();
    // Offline there is no target to refuse anything, so this returns before waiting for a job.
    if (!device->connected.load()) return QString();
    // The wait must come before the list is copied: the results read below are those of this job.
    WaitForDeviceJob(HT_SET_WPS, true);
    for (const WP& w : device->CopyWPList()) {
        const QString text = QString::fromLatin1(DataBreakpointErrorToText(uint32_t(w.Result)));
        // An empty text means that the entry has no error.
        if (text.isEmpty()) continue;
        // The device's list can hold entries from earlier commands, so an error counts only if
        // address, access and data fields all equal those of one just sent. The first match is
        // reported. Address 0x2000abcd appears as 0x2000ABCD; the digits are raised before the
        // prefix is joined, which keeps the x small.
        for (const WP& s : sent)
            if (s.Addr == w.Addr && s.AddrMask == w.AddrMask && s.AccessType == w.AccessType &&
                s.AccessSize == w.AccessSize && s.Data == w.Data && s.DataMask == w.DataMask)
                return QStringLiteral("Error setting data breakpoint @ 0x%1: %2")
                    .arg(QString::number(w.Addr, 16).toUpper(), text);
    }
    return QString();
}

// Data breakpoints: Set, Clear, Enable and Disable by address or by symbol.
void ChangeDataBreakpoint(int id, BP_STATES target) {
    const QStringList args = GetActionParameters(id);
    if (args.isEmpty()) return ReportActionError(id, Message(34));
    WP parsed;
    const int code = WpFromCommandArgs(args, &parsed);
    // A negative code names the argument at fault, counted from one: -1 gives args[0] and -3 gives
    // args[2]. value() returns an empty string for an index past the end.
    if (code < 0) return ReportActionError(id, Message(35), args.value(-code - 1));
    QList<WP> list;
    // The on state builds one entry from the arguments. The other states look up existing entries
    // and change the state of each match, so one command can affect several.
    if (target == BP_STATE_ON) {
        parsed.State = BP_STATE_ON;
        list << parsed;
    } else {
        list = Window()->BreakpointsModel()->GetMatchingDataBreakpoints(args);
        for (WP& w : list) w.State = target;
    }
    // Can only happen after a lookup, as the on branch has just added its entry.
    if (list.isEmpty()) return ReportActionError(id, Message(30));
    if (target == BP_STATE_OFF) {
        Window()->ClearDataBreakpoints(list);
    } else {
        Window()->SendDataBreakpoints(list);
        // Only entries being switched on wait for the target's answer. A refusal returns before
        // the result 0 is stored.
        if (target == BP_STATE_ON) {
            const QString refused = DataBreakpointRefusal(list);
            if (!refused.isEmpty()) return ReportActionError(id, refused);
        }
    }
    SetActionResult(id, 0);
}

// One routine for clear, enable and disable. `required` is the state the tracepoint must be in,
// and elseMessage serves both for one not found and for one in the wrong state.
void ChangeTracepoint(int id, BP_STATES required, BP_STATES target, int elseMessage) {
    if (!CheckActionInvocation(id)) return;
    TP tp = Window()->BreakpointsModel()->GetTracepointByText(GetActionParameter(id));
    // BP_STATE_UNKNOWN works as a wildcard here: any state but off matches.
    const bool matches = required == BP_STATE_UNKNOWN ? tp.State != BP_STATE_OFF : tp.State == required;
    if (!TpIsValid(tp) || !matches) return ReportActionError(id, Message(elseMessage));
    tp.State = target;
    if (target == BP_STATE_OFF) Window()->ClearTracepoints({tp});
    else Window()->SendTracepoints({tp});
    SetActionResult(id, 0);
}

}  // namespace

// ---- code breakpoints by address -------------------------------------------------------------

void CMainWindow::OnActionBreakSetTriggered() {
    if (!CheckActionInvocation(ID_BREAK_SET)) return;
    SetByAddress(ID_BREAK_SET, GetActionParameter(ID_BREAK_SET), nullptr);
}

void CMainWindow::OnActionBreakSetExTriggered() {
    const QStringList args = GetActionParameters(ID_BREAK_SET_EX);
    if (!CheckActionInvocation(ID_BREAK_SET_EX)) return;
    // A missing second argument becomes an empty string, but the pointer passed on is not null, so
    // the text goes to ReadType and the default type is not used.
    const QString type = args.value(1);
    SetByAddress(ID_BREAK_SET_EX, args.value(0), &type);
}

void CMainWindow::OnActionBreakClearTriggered() { ChangeAtAddress(ID_BREAK_CLEAR, false, true); }

void CMainWindow::OnActionBreakEnableTriggered() {
    if (CheckActionInvocation(ID_BREAK_ENABLE)) ChangeAtAddress(ID_BREAK_ENABLE, true, false);
}

void CMainWindow::OnActionBreakDisableTriggered() {
    if (CheckActionInvocation(ID_BREAK_DISABLE)) ChangeAtAddress(ID_BREAK_DISABLE, false, false);
}

// ---- code breakpoints by source line ---------------------------------------------------------

void CMainWindow::OnActionBreakSetOnSrcTriggered() {
    if (!CheckActionInvocation(ID_BREAK_SET_ON_SRC)) return;
    SetBySrcLoc(ID_BREAK_SET_ON_SRC, GetActionParameter(ID_BREAK_SET_ON_SRC), nullptr);
}

void CMainWindow::OnActionBreakSetOnSrcExTriggered() {
    const QStringList args = GetActionParameters(ID_BREAK_SET_ON_SRC_EX);
    if (!CheckActionInvocation(ID_BREAK_SET_ON_SRC_EX)) return;
    const QString type = args.value(1);
    SetBySrcLoc(ID_BREAK_SET_ON_SRC_EX, args.value(0), &type);
}

void CMainWindow::OnActionBreakClearOnSrcTriggered() { ChangeAtSrcLoc(ID_BREAK_CLEAR_ON_SRC, SrcChange::Clear); }
void CMainWindow::OnActionBreakEnableOnSrcTriggered() { ChangeAtSrcLoc(ID_BREAK_ENABLE_ON_SRC, SrcChange::Enable); }
void CMainWindow::OnActionBreakDisableOnSrcTriggered() { ChangeAtSrcLoc(ID_BREAK_DISABLE_ON_SRC, SrcChange::Disable); }

// ---- properties ------------------------------------------------------------------------------

void CMainWindow::OnActionBreakSetTypeTriggered() {
    if (!CheckActionInvocation(ID_BREAK_SET_TYPE)) return;
    const QStringList args = GetActionParameters(ID_BREAK_SET_TYPE);
    const CBreakpoint bp = Window()->BreakpointsModel()->GetBreakpointByText(args.value(0));
    // A breakpoint that is off is treated like one that does not exist, here and in the commands
    // below.
    if (!bp.IsValid() || bp.State == BP_STATE_OFF) return ReportActionError(ID_BREAK_SET_TYPE, Message(157), args.value(0));
    BP_TYPES type;
    if (!ReadType(args.value(1), &type)) return ReportActionError(ID_BREAK_SET_TYPE, Message(35), args.value(1));
    // A breakpoint with a source location is set again by that location, otherwise by address. Its
    // present state is passed on, so a disabled one stays disabled with its new type.
    if (bp.HasValidSrcLoc()) Window()->SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATES(bp.State), type);
    else Window()->SetBreakpointOnAddr(bp.Address, BP_STATES(bp.State), type);
    SetActionResult(ID_BREAK_SET_TYPE, 0);
}

void CMainWindow::OnActionBreakEditTriggered() {
    if (!CheckActionInvocation(ID_BREAK_EDIT)) return;
    const QStringList a = GetActionParameters(ID_BREAK_EDIT);
    CBreakpoint bp = Window()->BreakpointsModel()->GetBreakpointByText(a.value(0));
    if (!bp.IsValid() || bp.State == BP_STATE_OFF) return ReportActionError(ID_BREAK_EDIT, Message(157), a.value(0));
    // Each property is replaced, not merged: an argument left out reads as an empty string, which
    // empties the condition or a message and makes the skip count 0.
    bp.Condition = a.value(1);
    // A boolean word ("yes", "off"), else any non-zero number.
    const QString trigger = a.value(2).trimmed();
    bool isBool = false;
    const int flag = UtilTextToBool(trigger, &isBool);
    // Base 0 reads the prefix, so "0x10" is 16 and counts as true. Text that is neither a boolean
    // word nor a number converts to 0, which is false.
    bp.TriggerOnChange = isBool ? flag != 0 : trigger.toUInt(nullptr, 0) != 0;
    bp.SkipCount = a.value(3).trimmed().toUInt(nullptr, 0);
    bp.ReloadSkip = 0;
    bp.TaskName = a.value(4);
    bp.ConsoleMsg = a.value(5);
    bp.PopupMsg = a.value(6);
    // The edits so far were made to a copy and take effect only through this call.
    Window()->AddBreakpoint(bp);
    SetActionResult(ID_BREAK_EDIT, 0);
}

void CMainWindow::OnActionBreakSetCommandTriggered() {
    if (!CheckActionInvocation(ID_BREAK_SET_COMMAND)) return;
    const QStringList a = GetActionParameters(ID_BREAK_SET_COMMAND);
    CBreakpoint bp = Window()->BreakpointsModel()->GetBreakpointByText(a.value(0));
    if (!bp.IsValid() || bp.State == BP_STATE_OFF)
        return ReportActionError(ID_BREAK_SET_COMMAND, Message(157), a.value(0));
    // Only the callback is replaced; the remaining properties go back as they were read. An empty
    // second argument leaves the breakpoint with an empty callback.
    bp.ScriptCallback = a.value(1);
    Window()->AddBreakpoint(bp);
    SetActionResult(ID_BREAK_SET_COMMAND, 0);
}

void CMainWindow::OnActionBreakSetCommandOnAddrTriggered() {
    if (!CheckActionInvocation(ID_BREAK_SET_COMMAND_ON_ADDR)) return;
    const QStringList a = GetActionParameters(ID_BREAK_SET_COMMAND_ON_ADDR);
    QString addrText = a.value(0).trimmed();
    // The address is read as hexadecimal with or without the prefix, so "0x100" and "100" both
    // mean 256. No expression is evaluated here, unlike in ReadAddress.
    if (addrText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) addrText = addrText.mid(2);
    CBreakpoint bp = Window()->BreakpointsModel()->GetBreakpointAtAddr(addrText.toULongLong(nullptr, 16));
    if (!bp.IsValid() || bp.State == BP_STATE_OFF)
        return ReportActionError(ID_BREAK_SET_COMMAND_ON_ADDR, Message(157), a.value(0));
    bp.ScriptCallback = a.value(1);
    Window()->AddBreakpoint(bp);
    SetActionResult(ID_BREAK_SET_COMMAND_ON_ADDR, 0);
}

// ---- data breakpoints ------------------------------------------------------------------------

void CMainWindow::OnActionBreakSetOnDataTriggered() { ChangeDataBreakpoint(ID_BREAK_SET_ON_DATA, BP_STATE_ON); }
void CMainWindow::OnActionBreakClearOnDataTriggered() { ChangeDataBreakpoint(ID_BREAK_CLEAR_ON_DATA, BP_STATE_OFF); }
void CMainWindow::OnActionBreakEnableOnDataTriggered() { ChangeDataBreakpoint(ID_BREAK_ENABLE_ON_DATA, BP_STATE_ON); }
void CMainWindow::OnActionBreakDisableOnDataTriggered() {
    ChangeDataBreakpoint(ID_BREAK_DISABLE_ON_DATA, BP_STATE_DISABLED);
}
void CMainWindow::OnActionBreakSetOnSymbolTriggered() { ChangeDataBreakpoint(ID_BREAK_SET_ON_SYMBOL, BP_STATE_ON); }
void CMainWindow::OnActionBreakClearOnSymbolTriggered() { ChangeDataBreakpoint(ID_BREAK_CLEAR_ON_SYMBOL, BP_STATE_OFF); }
void CMainWindow::OnActionBreakEnableOnSymbolTriggered() { ChangeDataBreakpoint(ID_BREAK_ENABLE_ON_SYMBOL, BP_STATE_ON); }
void CMainWindow::OnActionBreakDisableOnSymbolTriggered() {
    ChangeDataBreakpoint(ID_BREAK_DISABLE_ON_SYMBOL, BP_STATE_DISABLED);
}

void CMainWindow::OnActionBreakEditOnDataTriggered() {
    const QStringList args = GetActionParameters(ID_BREAK_EDIT_ON_DATA);
    // ChangeDataBreakpoint fetches its arguments by action id, so they are stored under the clear
    // and set commands first. The first two arguments pick the entry to remove, and the whole list
    // describes its replacement.
    SetActionParameters(ID_BREAK_CLEAR_ON_DATA, args.mid(0, 2));
    SetActionParameters(ID_BREAK_SET_ON_DATA, args);
    // The old entry is cleared before the new one is set. The set runs whatever came of the clear,
    // and both record their outcome under their own ids.
    ChangeDataBreakpoint(ID_BREAK_CLEAR_ON_DATA, BP_STATE_OFF);
    ChangeDataBreakpoint(ID_BREAK_SET_ON_DATA, BP_STATE_ON);
}

void CMainWindow::OnActionBreakEditOnSymbolTriggered() {
    const QStringList args = GetActionParameters(ID_BREAK_EDIT_ON_SYMBOL);
    // A single argument, the first, selects the entry here, where the command by address uses two.
    SetActionParameters(ID_BREAK_CLEAR_ON_SYMBOL, args.mid(0, 1));
    SetActionParameters(ID_BREAK_SET_ON_SYMBOL, args);
    ChangeDataBreakpoint(ID_BREAK_CLEAR_ON_SYMBOL, BP_STATE_OFF);
    ChangeDataBreakpoint(ID_BREAK_SET_ON_SYMBOL, BP_STATE_ON);
}

// ---- tracepoints -----------------------------------------------------------------------------

void CMainWindow::OnActionTraceSetPointTriggered() {
    if (!CheckActionInvocation(ID_TRACE_SET_POINT)) return;
    ReportActionError(ID_TRACE_SET_POINT, QString(), QString());
    const QStringList a = GetActionParameters(ID_TRACE_SET_POINT);
    // Accepts a name or a number up to 0xFF: "5" passes, while "300" is refused with the argument
    // quoted.
    const int64_t op = ParseEnumText(a.value(0));
    // Numbers beyond the two named operations are kept as given.
    if (op < 0 || op > 0xFF) return ReportActionError(ID_TRACE_SET_POINT, Message(35), a.value(0));
    TP tp = TpFromLocationText(TP_OPS(op), a.value(1));
    if (!TpIsValid(tp)) return ReportActionError(ID_TRACE_SET_POINT, Message(35), a.value(1));
    tp.State = BP_STATE_ON;
    // Looks for a duplicate by address alone: the operation of the existing tracepoint is not
    // compared, so a different one at the same address is refused as well.
    if (TpIsValid(Window()->GetTracepointAtAddr(tp.Addr))) return ReportActionError(ID_TRACE_SET_POINT, Message(160));
    Window()->SendTracepoints({tp});
}

void CMainWindow::OnActionTraceClearPointTriggered() {
    // The wildcard state lets both active and disabled tracepoints be cleared.
    ChangeTracepoint(ID_TRACE_CLEAR_POINT, BP_STATE_UNKNOWN, BP_STATE_OFF, 161);
}
void CMainWindow::OnActionTraceEnablePointTriggered() {
    // Works only on a disabled tracepoint; the disable command below is its mirror image and needs
    // one that is on.
    ChangeTracepoint(ID_TRACE_ENABLE_POINT, BP_STATE_DISABLED, BP_STATE_ON, 160);
}
void CMainWindow::OnActionTraceDisablePointTriggered() {
    ChangeTracepoint(ID_TRACE_DISABLE_POINT, BP_STATE_ON, BP_STATE_DISABLED, 161);
}
