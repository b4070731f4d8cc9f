// The session files' shared steps: a catalogue message as plain text, a device
// job queued with no payload, a session step told to the core-support plug-in,
// and the target's state in the status bar.
#pragma once

#include <QString>

#include "core_plugin.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "script_events.h"
#include "status_bar.h"
#include "sysvar.h"

namespace main_window_session {

inline QString PlainMessage(int id) {
    char text[512];
    return QString::fromUtf8(MSG_GetPlainText(id, text, int(sizeof text)));
}

inline int ScheduleSimpleJob(uint32_t type, uint64_t a0 = 0, uint32_t flags = 0) {
    return CMainWindow::QueueDeviceJob(type, a0, flags);
}

// A step of the session told to the core-support plug-in, with whether the
// project script handles the same event; an entry the plug-in leaves empty is skipped.
using CoreNotice = void (*)(int);
inline void NotifyCorePlugin(CoreNotice CorePluginApi::*entry, int scriptEvent) {
    CORE_NotifyPlugin(entry, IsScriptEventDefined(scriptEvent) ? 1 : 0);
}

// Whether the main window holds a session: from its connect-done notice to its
// disconnect-done notice.
inline bool SessionConnected() { return SYSVAR_GetValueU64(VAR_CONNECTED) != 0; }

// The target's state ("CPU halted") as the status text while a session is
// connected. A halt notice that arrives after the session ended (a program's
// exit halts it and ends the connection at once) leaves the text of no session.
inline void ShowTargetStatus(int message) {
    if (SessionConnected()) CStatusBar::GetInstance()->SetStatusMessage(PlainMessage(message));
}

// "CPU running...", with a busy bar when the preference asks for one.
inline void ShowRunningStatus() {
    if (!SessionConnected()) return;
    CStatusBar* bar = CStatusBar::GetInstance();
    bar->SetStatusMessage(PlainMessage(205));
    if (SYSVAR_GetValueU64(PREF_SHOW_PROGBAR_WHILE_RUNNING) != 0) {
        bar->SetTempStatusMessage(PlainMessage(205));
        bar->StartProgress(0, 0);
    }
}

}  // namespace main_window_session
