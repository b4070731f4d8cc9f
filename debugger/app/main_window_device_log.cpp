// Log messages of the device controller: passed to the application log only
// when a destination they ask for is there, so that unseen messages cost nothing.
#include "app_log.h"
#include "main_window.h"

bool DeviceLogMessageWanted(MSG_FLAGS flags, bool logFile, bool debugOption) {
    const bool all = (flags & MSG_TO_ALL) != 0;
    if ((all || (flags & MSG_TO_LOGFILE)) && logFile) return true;
    if ((all || (flags & MSG_TO_STDOUT)) && debugOption) return true;
    return all || (flags & MSG_TO_CONSOLE);
}

void CMainWindow::OnDeviceLogMsg(const char* text, MSG_FLAGS flags) {
    if (DeviceLogMessageWanted(flags, GetLogFilePath() != nullptr, LogDebugOption())) LogMessage(text, flags);
}
