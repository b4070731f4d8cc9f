// Debug.ReadIntoInstCache and Timeline.Reset: filling the instruction cache
// from target memory for a range, and discarding the recorded trace and
// sampling data after asking.

#include <algorithm>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "data_sampling_window.h"
#include "deferred_calls.h"
#include "device.h"
#include "instinfo.h"
#include "main_window.h"
#include "message_box.h"
#include "power_sampling_window.h"
#include "context_switch_points.h"
#include "timeline_window.h"
#include "unattended_gate.h"

namespace {

// The timeline empties the trace through the main window, which also flushes the
// probe's copy and the trace window.
[[maybe_unused]] const bool kTimelineTraceHook = (CTimelineWindow::ClearTraceHook = [] { CMainWindow::GetInstance()->ClearTraceData(); },
                                 true);

// The timeline's analysis finds task switches at the context-switch symbols.
[[maybe_unused]] const bool kContextSwitchSymbolsHook =
    (ContextSwitchSymbolTexts = [] { return g_ContextSwitchSymbols; }, true);

}  // namespace

void CMainWindow::OnActionDebugReadIntoInstCacheTriggered() {
    const int id = ID_DEBUG_READ_INTO_INST_CACHE;
    if (!CheckActionInvocation(id)) return;
    const QStringList arguments = GetActionParameters(id);
    uint64_t values[2] = {};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        values[i] = arguments.value(i).trimmed().toULongLong(&ok, 0);
        if (!ok) return ReportCatalogueError(id, 35, arguments.value(i));
    }
    const std::pair<uint64_t, uint64_t> range(values[0], values[1]);
    const auto& known = INSTINFO_AddedRanges();
    if (std::find(known.begin(), known.end(), range) != known.end()) return;
    // The probe's own copy first; the debugger's cache reads the range then.
    CDevice* device = CDevice::GetInstance();
    if (device->connected) device->ScheduleReadIntoTraceCache(range.first, U32(range.second));
    INSTINFO_AddRange(range.first, range.second);
}

void CMainWindow::OnActionTimelineResetTriggered() {
    const int id = ID_TIMELINE_RESET;
    if (!CheckActionInvocation(id)) return;
    const QString title = QStringLiteral("Reset Data");
    const QString text = QStringLiteral("Reset all trace and sampling data?");
    int answer = 0;
    if (Unattended::IsScriptedCommand()) {
        answer = 1;  // a script that resets means it: nobody is there to ask
    } else if (Unattended::ModalBlocked()) {
        answer = Unattended::AnswerWithoutAsking(title, text, QStringLiteral("No"), 0);
    } else if (!g_MessageBoxOpen) {
        CMessageBox box(title, text, 0, QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
        ClearDeferredCalls();
        g_MessageBoxOpen = true;
        box.Exec();
        answer = box.GetResult();
        g_MessageBoxOpen = false;
        RunDeferredCalls();
    }
    if (answer != 1) return ClearActionData(id);
    ClearTimelineData();
}

void CMainWindow::ClearTimelineData() {
    if (CTimelineWindow* timeline = CTimelineWindow::Existing()) return timeline->ClearData();
    if (CDataSamplingWindow* data = CDataSamplingWindow::Existing()) data->ClearSamples();
    if (CPowerSamplingWindow* power = CPowerSamplingWindow::Existing()) power->ClearPowerSamples();
    ClearTraceData();
}
