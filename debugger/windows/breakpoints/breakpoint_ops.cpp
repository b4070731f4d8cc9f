// The breakpoint window's operations on the target (device jobs, the pending
// counter), its answers to device and program events, and its user-file lines.
#include <QMap>
#include <QPair>
#include <QSet>

#include <cstring>
#include <iterator>

#include "app_log.h"
#include "bp_locations.h"
#include "breakpoint_window.h"
#include "call_stack.h"
#include "source_points.h"
#include "breakpoints_model.h"
#include "core_plugin.h"
#include "console_window.h"
#include "device.h"
#include "device_data_manager.h"
#include "elfw_func_lookup.h"
#include "gui_widgets.h"
#include "instinfo.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "point_entries.h"
#include "script_host.h"
#include "string_hash.h"
#include "text_util.h"
#include "unattended_gate.h"
#include "user_file.h"
#include "vector_catch_model.h"

namespace {

constexpr int kMaxDerivedBreakpoints = 256;
constexpr int VAR_BREAKPOINT_TYPE = 11;
constexpr int kSettingVectorCatchMask = 1000;

bool IsCountedJob(uint32_t type) { return type >= HT_SET_BP && type <= HT_CLEAR_ALL_TPS && type != HT_RESET_BPS; }

void WarnTooManyDerived() {
    char text[256];
    LogWarning(QString::fromUtf8(MSG_GetPlainText(147, text, sizeof text)) + u'.');
}

}  // namespace

// ---- jobs ------------------------------------------------------------------------------------

// A refused job never comes back as processed: the counter is lowered again at
// once, so that IsUpdating does not stay true (each script wait would last its
// whole time-out).
int CBreakpointWindow::Schedule(DEVICE_JOB& job) {
    ++s_pendingJobCnt;
    const int r = CDevice::GetInstance()->ScheduleJob(&job, 3);
    if (r < 0) {
        --s_pendingJobCnt;
        std::free(job.pDyn0);
    }
    return r;
}

int CBreakpointWindow::ScheduleList(uint32_t type, const void* data, size_t recordSize, int count) {
    if (count <= 0) return 0;
    int done = 0;
    // One job holds at most 256 records; longer lists go as several jobs.
    for (int first = 0; first < count; first += kMaxDerivedBreakpoints) {
        const int n = std::min(kMaxDerivedBreakpoints, count - first);
        DEVICE_JOB job{};
        job.Type = type;
        job.Arg0 = U64(n);
        if (CDevice::GetInstance()->AllocJobParam(&job, 0, uint32_t(recordSize * size_t(n))) == 0)
            std::memcpy(job.pDyn0, static_cast<const char*>(data) + recordSize * size_t(first), recordSize * size_t(n));
        if (Schedule(job) >= 0) ++done;
    }
    return done;
}

QList<U64> CBreakpointWindow::GetLineStartAddrs(const CSrcLoc& loc) { return BpLineStartAddrs(loc); }

void CBreakpointWindow::SetBreakpointOnSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) {
    if (!loc.IsValid()) return;
    const QList<U64> addrs = GetLineStartAddrs(loc);
    if (addrs.size() > kMaxDerivedBreakpoints) {
        WarnTooManyDerived();
        return;
    }
    model_->SetBreakpointOnSrcLoc(loc, state, type);
    {
        const QString text = SourceLineText(loc).simplified();
        if (!text.isEmpty()) {
            CBreakpoint bp = model_->GetBreakpointAtSrcLoc(loc);
            bp.SourceText = text;
            model_->UpdateSrcLocBreakpoint(bp);
        }
    }
    if (addrs.isEmpty()) {
        UpdateAll();
        return;
    }
    if (state != BP_STATE_MIXED) {
        if (addrs.size() == 1) {
            DEVICE_JOB job{};
            job.Type = HT_SET_BP;
            job.Arg0 = addrs.first();
            job.Arg1 = state;
            job.Arg2 = type;
            Schedule(job);
        } else {
            DEVICE_JOB job{};
            job.Type = HT_SET_BPS;
            job.Arg1 = state;
            job.Arg2 = type;
            job.Arg0 = U64(addrs.size());
            if (CDevice::GetInstance()->AllocJobParam(&job, 0, uint32_t(addrs.size() * sizeof(U64))) == 0)
                std::memcpy(job.pDyn0, addrs.constData(), size_t(addrs.size()) * sizeof(U64));
            Schedule(job);
        }
        return;
    }
    const std::vector<BP> table = CDevice::GetInstance()->CopyBPList();
    for (U64 a : addrs) {
        uint32_t own = BP_STATE_OFF;
        for (const BP& e : table)
            if (e.Addr == a) own = e.State;
        SetBreakpointOnAddr(a, BP_STATES(own), type);
    }
}

void CBreakpointWindow::ClearBreakpointOnSrcLoc(const CSrcLoc& loc) {
    if (!loc.IsValid()) return;
    const QList<U64> addrs = GetLineStartAddrs(loc);
    if (addrs.size() > kMaxDerivedBreakpoints) {
        WarnTooManyDerived();
        return;
    }
    model_->RemoveSrcLocBreakpoint(loc);
    if (addrs.isEmpty()) {
        // Nothing on the target; the list follows at once.
        UpdateAll();
        return;
    }
    ScheduleList(HT_CLEAR_BPS, addrs.constData(), sizeof(U64), int(addrs.size()));
}

void CBreakpointWindow::SetBreakpointOnAddr(U64 addr, BP_STATES state, BP_TYPES type) {
    if (state > BP_STATE_ON_HIDDEN) return;
    DEVICE_JOB job{};
    job.Type = HT_SET_BP;
    job.Arg0 = addr;
    job.Arg1 = state;
    job.Arg2 = type;
    Schedule(job);
}

void CBreakpointWindow::SetBreakpointsOnAddrs(const AddressGroups& groups) {
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.key().first > BP_STATE_ON_HIDDEN) continue;
        DEVICE_JOB job{};
        job.Type = HT_SET_BPS;
        job.Arg1 = U64(it.key().first);
        job.Arg2 = U64(it.key().second);
        job.Arg0 = U64(it.value().size());
        if (CDevice::GetInstance()->AllocJobParam(&job, 0, uint32_t(it.value().size() * sizeof(U64))) == 0)
            std::memcpy(job.pDyn0, it.value().constData(), size_t(it.value().size()) * sizeof(U64));
        Schedule(job);
    }
}

void CBreakpointWindow::ClearAllBreakpoints() {
    model_->RemoveAllSrcLocBreakpoints();
    DEVICE_JOB job{};
    job.Type = HT_CLEAR_ALL_BPS;
    Schedule(job);
}

void CBreakpointWindow::EnableAllBreakpoints() {
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints())) {
        if (bp.State != BP_STATE_DISABLED && bp.State != BP_STATE_MIXED) continue;
        if (bp.HasValidSrcLoc()) SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATE_ON, BP_TYPES(bp.PermittedImpl));
        else SetBreakpointOnAddr(bp.Address, BP_STATE_ON, BP_TYPES(bp.PermittedImpl));
    }
}

void CBreakpointWindow::DisableAllBreakpoints() {
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints())) {
        if (bp.State != BP_STATE_ON && bp.State != BP_STATE_MIXED) continue;
        if (bp.HasValidSrcLoc()) SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATE_DISABLED, BP_TYPES(bp.PermittedImpl));
        else SetBreakpointOnAddr(bp.Address, BP_STATE_DISABLED, BP_TYPES(bp.PermittedImpl));
    }
}

void CBreakpointWindow::SetAllBreakpointTypes(BP_TYPES type) {
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints())) {
        if (bp.HasValidSrcLoc()) SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATES(bp.State), type);
        else SetBreakpointOnAddr(bp.Address, BP_STATES(bp.State), type);
    }
}

void CBreakpointWindow::ResendBreakpoints() {
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints())) {
        if (bp.HasValidSrcLoc()) SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATES(bp.State), BP_TYPES(bp.PermittedImpl));
        else SetBreakpointOnAddr(bp.Address, BP_STATES(bp.State), BP_TYPES(bp.PermittedImpl));
    }
}

void CBreakpointWindow::AddBreakpoint(const CBreakpoint& bp) {
    if (bp.HasValidSrcLoc()) model_->UpdateSrcLocBreakpoint(bp);
    else if (bp.Address != kNone64) model_->RememberAddrExtras(bp);
    UpdateAll();
}

void CBreakpointWindow::SendDataBreakpoints(const QList<WP>& list) {
    ScheduleList(HT_SET_WPS, list.constData(), sizeof(WP), int(list.size()));
}
void CBreakpointWindow::ClearDataBreakpoints(const QList<WP>& list) {
    ScheduleList(HT_CLEAR_WPS, list.constData(), sizeof(WP), int(list.size()));
}
void CBreakpointWindow::SendTracepoints(const QList<TP>& list) {
    ScheduleList(HT_SET_TPS, list.constData(), sizeof(TP), int(list.size()));
}
void CBreakpointWindow::ClearTracepoints(const QList<TP>& list) {
    ScheduleList(HT_CLEAR_TPS, list.constData(), sizeof(TP), int(list.size()));
}
void CBreakpointWindow::ResendDataBreakpoints() { SendDataBreakpoints(model_->DataBreakpoints()); }
void CBreakpointWindow::ResendTracepoints() { SendTracepoints(model_->Tracepoints()); }

void CBreakpointWindow::EnableAllDataBreakpoints() {
    for (WP w : model_->DataBreakpoints())
        if (w.State == BP_STATE_DISABLED) {
            w.State = BP_STATE_ON;
            SendDataBreakpoint(w);
        }
}
void CBreakpointWindow::DisableAllDataBreakpoints() {
    for (WP w : model_->DataBreakpoints())
        if (w.State == BP_STATE_ON) {
            w.State = BP_STATE_DISABLED;
            SendDataBreakpoint(w);
        }
}
void CBreakpointWindow::EnableAllTracepoints() {
    for (TP t : model_->Tracepoints())
        if (t.State == BP_STATE_DISABLED) {
            t.State = BP_STATE_ON;
            SendTracepoint(t);
        }
}
void CBreakpointWindow::DisableAllTracepoints() {
    for (TP t : model_->Tracepoints())
        if (t.State == BP_STATE_ON) {
            t.State = BP_STATE_DISABLED;
            SendTracepoint(t);
        }
}

void CBreakpointWindow::ClearAllDataBreakpoints() {
    DEVICE_JOB job{};
    job.Type = HT_CLEAR_ALL_WPS;
    Schedule(job);
}

void CBreakpointWindow::ClearAllTracepoints() {
    DEVICE_JOB job{};
    job.Type = HT_CLEAR_ALL_TPS;
    Schedule(job);
}

void CBreakpointWindow::ResendVectorCatches() { vcModel_->SetVectorCatch(CVectorCatchDataModel::CurrentMask()); }

void CBreakpointWindow::SetVectorCatch(quint32 indexMask) {
    vcModel_->SetVectorCatch(indexMask);
    UpdateActions();
}

void CBreakpointWindow::Clear() {
    ClearAllBreakpoints();
    ClearAllDataBreakpoints();
    ClearAllTracepoints();
}

void CBreakpointWindow::ExecuteBreakpointActions(U64 addr) {
    UpdateAll();
    const CBreakpoint bp = model_->GetBreakpointAtAddr(addr);
    if (!bp.IsValid() || bp.State != BP_STATE_ON) return;
    if (!bp.ScriptCallback.isEmpty()) {
        LogToFile(QStringLiteral("Executing script function: ") + bp.ScriptCallback);
        // The callback names a function of the project script; it is called by
        // that name only, never evaluated as code.
        int64_t result = 0;
        if (CallScriptFunctionAtHalt(bp.ScriptCallback, int64_t(UtilHashString(bp.ScriptCallback)), &result) < 0)
            LogWarning(QStringLiteral("Breakpoint script function %1 could not be called").arg(bp.ScriptCallback));
    }
    if (!bp.ConsoleMsg.isEmpty()) CConsoleWindow::AddText(bp.ConsoleMsg, 15);
    if (!bp.PopupMsg.isEmpty()) {
        if (Unattended::ModalBlocked()) {
            // Nothing modal opens unattended: the message goes to the console and the log.
            CConsoleWindow::AddText(QStringLiteral("Breakpoint: ") + bp.PopupMsg, 15);
            LogInfo(QStringLiteral("Breakpoint: ") + bp.PopupMsg);
        } else {
            CMessageBox::ShowMessage(QStringLiteral("Breakpoint"), bp.PopupMsg);
        }
    }
}

void CBreakpointWindow::ShiftSrcBreakpoints(const CSrcLoc& from, int delta) {
    QList<CBreakpoint> moved;
    for (const CBreakpoint& bp : model_->GetBreakpoints())
        if (bp.HasValidSrcLoc() && bp.SrcLoc.file == from.file && bp.SrcLoc.line >= from.line) moved.append(bp);
    for (const CBreakpoint& bp : moved) ClearBreakpointOnSrcLoc(bp.SrcLoc);
    for (const CBreakpoint& bp : moved) {
        CSrcLoc to = bp.SrcLoc;
        // A breakpoint inside removed lines lands on the first line after them,
        // never above the edit and never on a wrapped-around line number.
        const int64_t line = int64_t(bp.SrcLoc.line) + delta;
        to.line = uint32_t(std::max<int64_t>(line, from.line));
        SetBreakpointOnSrcLoc(to, BP_STATES(bp.State), BP_TYPES(bp.PermittedImpl));
        CBreakpoint extras = bp;
        extras.SrcLoc = to;
        model_->UpdateSrcLocBreakpoint(extras);
    }
}

// ---- device events ---------------------------------------------------------------------------

void CBreakpointWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    CModelViewWindow::OnDeviceJobProcessed(job);
    if (!job) return;
    if (IsCountedJob(job->Type) && s_pendingJobCnt > 0) --s_pendingJobCnt;
    // An address the target refused to set is remembered for its row.
    if ((job->Type == HT_SET_BP || job->Type == HT_SET_BPS) &&
        (job->Arg1 == BP_STATE_ON || job->Arg1 == BP_STATE_DISABLED)) {
        QList<U64> addrs;
        if (job->Type == HT_SET_BP) addrs << job->Arg0;
        else if (job->pDyn0)
            for (U64 i = 0; i < job->Arg0; ++i) addrs << static_cast<const U64*>(job->pDyn0)[i];
        const std::vector<BP> table = CDevice::GetInstance()->CopyBPList();
        for (U64 a : addrs) {
            const auto it = std::find_if(table.begin(), table.end(), [a](const BP& e) { return e.Addr == a; });
            const bool refused = it == table.end() || (job->Arg1 == BP_STATE_ON && it->State == BP_STATE_DISABLED);
            if (refused) {
                refused_.insert(a, QStringLiteral("not set: the target refused it"));
                LogWarning(QStringLiteral("Breakpoint at %1 not set: the target refused it").arg(BpFullAddrText(a)));
            } else {
                refused_.remove(a);
            }
            model_->SetRefusal(a, refused_.value(a));
        }
        UpdateAll();
    }
}

void CBreakpointWindow::OnDeviceSetBPFailed(U64 addr) { OnDeviceSetBPsFailed(1, &addr); }

void CBreakpointWindow::OnDeviceSetBPsFailed(U32 count, U64* addrs) {
    for (U32 i = 0; addrs && i < count; ++i) {
        refused_.insert(addrs[i], QStringLiteral("not set: the target refused it"));
        model_->SetRefusal(addrs[i], refused_.value(addrs[i]));
    }
}

void CBreakpointWindow::OnDeviceSetWPsFailed(U32 count, WP* wps) {
    for (U32 i = 0; wps && i < count; ++i)
        LogWarning(QStringLiteral("Data breakpoint at %1 not set: the target refused it").arg(BpFullAddrText(wps[i].Addr)));
    UpdateAll();
}

void CBreakpointWindow::OnDeviceEvalBPCondition(U64 pc) {
    CBreakpoint bp = model_->GetBreakpointAtAddr(pc);
    bool stop = true;
    if (bp.IsValid() && bp.State == BP_STATE_ON) {
        // The target ran since the last reported halt without one being
        // reported: values cached then are stale.
        CDeviceDataManager::GetInstance()->InvalidateAll();
        ELFW_SetLocalsScope(pc);
        bp.HitCount = 0;
        for (const BP& e : CDevice::GetInstance()->CopyBPList())
            if (e.Addr == bp.Address) bp.HitCount = e.HitCnt;
        const CCallStack::HaltFrameScope atThisHalt;
        stop = bp.ShouldStop();
        // The last value stays with the breakpoint, so that "trigger on change"
        // compares with the value of the previous hit.
        model_->StoreLastValue(pc, bp.LastValue);
    }
    CDevice::GetInstance()->PostPendingBPConditionResult(pc, stop);
}

void CBreakpointWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
    CModelViewWindow::OnDeviceConnectDone(mode);
    auto resendAll = [this] {
        ResendBreakpoints();
        ResendDataBreakpoints();
        ResendTracepoints();
        ResendVectorCatches();
    };
    if (mode == CM_ATTACH || mode == CM_ATTACH_HALT) {
        resendAll();
    } else if (mode == CM_DOWNLOAD_RESET) {
        if (!lastProgramPath_.isEmpty()) resendAfterDownload_ = true;
        else resendAll();
    }
    update();
    UpdateActions();
}

void CBreakpointWindow::OnProgramFileDownloaded(const QString& path) {
    CModelViewWindow::OnProgramFileDownloaded(path);
    if (path.isEmpty() || !resendAfterDownload_) return;
    resendAfterDownload_ = false;
    ResendBreakpoints();
    ResendDataBreakpoints();
    ResendTracepoints();
    ResendVectorCatches();
}

void CBreakpointWindow::OnDeviceDisconnectDone() {
    for (uint32_t type : {uint32_t(HT_RESET_BPS), uint32_t(HT_RESET_TPS)}) {
        DEVICE_JOB job{};
        job.Type = type;
        CDevice::GetInstance()->ScheduleJob(&job, 3);
    }
    UpdateAll();
    CModelViewWindow::OnDeviceDisconnectDone();
}

// A lost connection cancels every queued job, and cancelled jobs never come
// back as processed: none of ours is pending any more.
void CBreakpointWindow::OnDeviceConnectionLost() {
    s_pendingJobCnt = 0;
    CModelViewWindow::OnDeviceConnectionLost();
}

void CBreakpointWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
    UpdateAll();
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
    // The breakpoint's own actions run when the main window reports the halt (ExecuteHaltCommand).
}

// A breakpoint the target refused as it was to resume kept it halted (the
// resume failed): its row says so until it is set again.
void CBreakpointWindow::OnDeviceResumeFailed(RESUME_MODES mode) {
    CModelViewWindow::OnDeviceResumeFailed(mode);
    bool marked = false;
    for (const BP& e : CDevice::GetInstance()->CopyBPList()) {
        if (!e.Refused) continue;
        refused_.insert(e.Addr, QStringLiteral("not inserted: the target refused it and stayed halted"));
        model_->SetRefusal(e.Addr, refused_.value(e.Addr));
        marked = true;
    }
    if (marked) UpdateAll();
}

void CBreakpointWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
    CModelViewWindow::OnDeviceResetDone(pc, mode);
    for (uint32_t type : {uint32_t(HT_RESET_BPS), uint32_t(HT_RESET_TPS)}) {
        DEVICE_JOB job{};
        job.Type = type;
        CDevice::GetInstance()->ScheduleJob(&job, 3);
    }
    ResendVectorCatches();
    UpdateActions();
}

void CBreakpointWindow::OnProgramFileOpened(const QString& path) {
    // Another program clears the points in the base, at once.
    CModelViewWindow::OnProgramFileOpened(path);
    if (path == lastProgramPath_) ReapplyPoints();
    lastProgramPath_ = path;
}

// The same program again (a rebuild): every point is set again at its place in
// the new build, disabled where its line or instruction changed.
void CBreakpointWindow::ReapplyPoints() {
    BackupState();
    const QList<CBreakpoint> bps = CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints());
    const QList<WP> wps = model_->DataBreakpoints();
    const QList<TP> tps = model_->Tracepoints();
    Clear();
    // A line's text is compared with the sources the new build came from.
    ReloadChangedSourceDocuments();
    // The list is rebuilt once, and address points go as list jobs: 256 points, each
    // with a job and a rebuild of its own, took seconds at every program open.
    AddressGroups byAddress;
    for (CBreakpoint bp : bps) {
        if (bp.HasValidSrcLoc()) {
            const CSrcLoc loc = FindExecutableSrcLoc(bp.SrcLoc);
            // Without a source window there is no text to compare: the line counts as unchanged.
            const QString text = SourceLineText(loc).simplified();
            const bool same = text.isEmpty() || text == bp.SourceText;
            bp.SrcLoc = loc;
            // The next rebuild compares with this build's text.
            if (!text.isEmpty()) bp.SourceText = text;
            SetBreakpointOnSrcLoc(loc, same ? BP_STATES(bp.State) : BP_STATE_DISABLED,
                                  BP_TYPES(bp.PermittedImpl));
            model_->UpdateSrcLocBreakpoint(bp);
        } else {
            // The cache is filled again only after the open: the program decodes it.
            const QString text = CBreakpointsDataModel::InstructionTextAt(bp.Address);
            byAddress[{int(text == bp.SourceText ? bp.State : BP_STATE_DISABLED), int(bp.PermittedImpl)}]
                << bp.Address;
            if (bp.Address != kNone64) model_->RememberAddrExtras(bp);
        }
    }
    SetBreakpointsOnAddrs(byAddress);
    UpdateAll();
    for (const WP& w : wps) {
        if (WpSymbolName(w).isEmpty()) continue;
        const WP n = WpFromExpression(WpSymbolName(w), BP_STATES(w.State), w.AccessType, w.AccessSize, w.Data, w.DataMask);
        if (WpIsUsable(n)) SendDataBreakpoint(n);
    }
    for (TP t : tps) {
        const CSrcLoc loc = TpSrcLoc(t);
        if (loc.IsValid()) {
            const CSrcLoc now = FindExecutableSrcLoc(loc);
            t.FileId = now.file;
            t.Line = now.line;
            t.Column = now.column;
        }
        SendTracepoint(t);
    }
    ResendVectorCatches();
    RestoreState(1);
}

void CBreakpointWindow::OnSysVarChanged(int varId, qint64 value) {
    CModelViewWindow::OnSysVarChanged(varId, value);
    if (varId == VAR_BREAKPOINT_TYPE) SetAllBreakpointTypes(BP_TYPES(uint32_t(value)));
}

void CBreakpointWindow::OnPluginLoaded(const QString& path, int type) {
    CModelViewWindow::OnPluginLoaded(path, type);
    if (type != 0) return;
    CORE_VECTOR_CATCH_INFO info{};
    info.size = sizeof info;
    const auto query = CORE_PluginApi().GetVectorCatchInfo;
    SetVectorCatch(query && query(0, &info) >= 0 ? info.InitialIndexMask : 0);
}

// ---- user file -------------------------------------------------------------------------------

QStringList CBreakpointWindow::GetPointLines() const {
    QStringList lines;
    for (const CBreakpoint& bp : CBreakpointsDataModel::RemoveSrcLocMembers(model_->GetBreakpoints()))
        lines << bp.ToUserFileLine();
    for (const WP& w : model_->DataBreakpoints()) lines << WpToUserFileLine(w);
    for (const TP& t : model_->Tracepoints()) lines << TpToUserFileLine(t);
    lines.removeAll(QString());
    return lines;
}

QString CBreakpointWindow::GetUserConfigStr(const CUserFile& file) const {
    QStringList lines;
    if (GuiUtil::IsSessionSaveExcluded(8))
        lines << file.GetLines(QStringLiteral("Breakpoint")) << file.GetLines(QStringLiteral("DataBreakpoint"))
              << file.GetLines(QStringLiteral("Tracepoint"));
    else
        lines << GetPointLines();
    const QString windowLine = CModelViewWindow::GetUserConfigStr(file);
    if (!windowLine.isEmpty()) lines << windowLine;
    return lines.join(u'\n');
}

// Points are set without waiting for each job: their extras are kept by the
// model and join the device's entries as the jobs come back.
void CBreakpointWindow::RestorePointLine(const QString& line) {
    if (line.startsWith(QLatin1String("Breakpoint="))) {
        RestoreBreakpoint(CBreakpoint::FromUserFileLine(line));
    } else if (line.startsWith(QLatin1String("DataBreakpoint="))) {
        const WP w = WpFromUserFileLine(line);
        if (WpIsUsable(w)) SendDataBreakpoint(w);
    } else if (line.startsWith(QLatin1String("Tracepoint="))) {
        TP t = TpFromUserFileLine(line);
        t.Handle = -1;
        if (TpIsValid(t)) SendTracepoint(t);
    }
}

void CBreakpointWindow::RestoreBreakpoint(CBreakpoint bp) {
    if (!bp.IsValid()) return;
    if (bp.HasValidSrcLoc()) {
        bp.SrcLoc = FindExecutableSrcLoc(bp.SrcLoc);
        if (!bp.SrcLoc.IsValid()) return;
        SetBreakpointOnSrcLoc(bp.SrcLoc, BP_STATES(bp.State), BP_TYPES(bp.PermittedImpl));
    } else {
        SetBreakpointOnAddr(bp.Address, BP_STATES(bp.State), BP_TYPES(bp.PermittedImpl));
    }
    AddBreakpoint(MergeWithExisting(bp));
}

CBreakpoint CBreakpointWindow::MergeWithExisting(const CBreakpoint& bp) const {
    // Of two lines for one place the first one's extras hold; a later one only
    // fills what they left empty.
    CBreakpoint existing =
        bp.HasValidSrcLoc() ? model_->GetBreakpointAtSrcLoc(bp.SrcLoc) : model_->GetAddrBreakpointOrExtras(bp.Address);
    if (!existing.IsValid()) return bp;
    existing.FillUnset(bp);
    return existing;
}

void CBreakpointWindow::ConfigureUser(const CUserFile& file) {
    // The device keeps kBpListSize points of each kind, so a file restores no more:
    // each point beyond would be a job of its own ending in "breakpoint list full".
    const struct {
        const char* prefix;
        const char* what;
    } kinds[] = {{"Breakpoint=", "breakpoints"}, {"DataBreakpoint=", "data breakpoints"}, {"Tracepoint=", "tracepoints"}};
    qsizetype counts[std::size(kinds)] = {};
    // Breakpoints on addresses go to the device as one list job per state and type,
    // and the list is rebuilt once: a job and a rebuild per line made 256 lines cost
    // seconds.
    AddressGroups byAddress;
    for (const QString& line : file.GetLines()) {
        // Only a line quoted as a whole loses its quotes: the closing quote of a
        // condition written last on its line belongs to the condition.
        const QString trimmed = line.trimmed();
        const QString point = (trimmed.startsWith(u'"') ? UtilUnquote(trimmed) : trimmed).trimmed();
        for (size_t k = 0; k < std::size(kinds); ++k) {
            if (!point.startsWith(QLatin1String(kinds[k].prefix))) continue;
            if (++counts[k] > kBpListSize) break;
            const CBreakpoint bp = k == 0 ? CBreakpoint::FromUserFileLine(point) : CBreakpoint();
            if (k == 0 && bp.IsValid() && !bp.HasValidSrcLoc() && bp.State <= BP_STATE_ON_HIDDEN) {
                byAddress[{int(bp.State), int(bp.PermittedImpl)}] << bp.Address;
                model_->RememberAddrExtras(MergeWithExisting(bp));
            } else if (k == 0) {
                RestoreBreakpoint(bp);  // read once: a wrong value is reported once
            } else {
                RestorePointLine(point);
            }
            break;
        }
    }
    SetBreakpointsOnAddrs(byAddress);
    if (!byAddress.isEmpty()) UpdateAll();
    for (size_t k = 0; k < std::size(kinds); ++k) file.NoteRefused(QLatin1String(kinds[k].what), counts[k], kBpListSize);
    CModelViewWindow::ConfigureUser(file);
}

QList<int> CBreakpointWindow::GetUserSettings() const {
    return CModelViewWindow::GetUserSettings() << kSettingVectorCatchMask;
}

int CBreakpointWindow::GetUserSetting(const QString& name) const {
    if (name == QLatin1String("VectorCatchIndexMask")) return kSettingVectorCatchMask;
    return CModelViewWindow::GetUserSetting(name);
}

QString CBreakpointWindow::GetUserSettingName(int setting) const {
    if (setting == kSettingVectorCatchMask) return QStringLiteral("VectorCatchIndexMask");
    return CModelViewWindow::GetUserSettingName(setting);
}

QString CBreakpointWindow::GetUserSettingValueStr(int setting) const {
    if (setting == kSettingVectorCatchMask) return QString::number(CVectorCatchDataModel::CurrentMask());
    return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CBreakpointWindow::SetUserSetting(const QString& name, const QString& value) {
    if (name == QLatin1String("VectorCatchIndexMask")) {
        bool ok = false;
        const uint32_t mask = UtilUnquote(value).trimmed().toUInt(&ok, 0);
        if (ok) SetVectorCatch(mask);
        return ok;
    }
    return CModelViewWindow::SetUserSetting(name, value);
}
