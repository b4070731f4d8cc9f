// The Window commands that address a debug window by name: close it, set its
// number format, expand or collapse its items, refresh or export it, and wait
// until no window is updating. Window.Show and the item commands live beside
// the window registry and the watch commands.

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "command_frame.h"
#include "device.h"
#include "device_events.h"
#include "dock_window.h"
#include "enum_names.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "main_window.h"
#include "script_target_access.h"
#include "text_util.h"

#include <QElapsedTimer>

namespace {

// A wait "without limit" still ends: as long as a start-up may take.
constexpr qint64 kLongestUpdateWaitMs = 120000;
// How long an export waits for its window to show the target's state.
constexpr qint64 kExportUpdateWaitMs = 30000;


}  // namespace

// The window the command's one argument names; reports "Unknown window" when none.
CWindow* CMainWindow::NamedWindowArgument(int id) {
    if (!CheckActionInvocation(id)) return nullptr;
    const QString name = GetActionParameters(id).value(0);
    CWindow* window = FindWindowByName(name);
    if (!window) ReportCatalogueError(id, kMsgUnknownWindow, UtilQuoteIfBlanks(name));
    return window;
}

void CMainWindow::OnActionWindowCloseTriggered() {
    const int id = ID_WINDOW_CLOSE;
    if (!CheckActionInvocation(id, 0)) return;
    const QString name = GetActionParameters(id).value(0);
    CWindow* window = name.isEmpty() ? GetFocusedWindow() : FindWindowByName(name, true);
    if (window && (window == this || window == sourceWindow_)) {
        ClearActionData(id);  // neither the main window nor the source window closes
        return;
    }
    if (!window) {
        ReportCatalogueError(id, kMsgUnknownWindow, UtilQuoteIfBlanks(name));
        return;
    }
    SetActionArguments(id, window->GetName());
    CloseDebugWindow(window, true);
}

void CMainWindow::OnActionWindowSetDisplayFormatTriggered() {
    const int id = ID_WINDOW_SET_DISPLAY_FORMAT;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    CWindow* window = FindWindowByName(args.value(0));
    if (!window) {
        ReportCatalogueError(id, kMsgUnknownWindow, UtilQuoteIfBlanks(args.value(0)));
        return;
    }
    const int64_t format = ParseEnumText(args.value(1));
    if (!IsDisplayFormat(format)) {
        ReportCatalogueError(id, 35, UtilQuoteIfBlanks(args.value(1)));
        return;
    }
    window->SetDisplayFormat(int(format));
}

void CMainWindow::OnActionWindowExpandAllTriggered() {
    CWindow* window = NamedWindowArgument(ID_WINDOW_EXPAND_ALL);
    if (!window) return;
    // A window past its limit does nothing: the command says so rather than pass for done.
    if (const QString refusal = window->ExpandAllRefusal(); !refusal.isEmpty())
        return ReportActionError(ID_WINDOW_EXPAND_ALL, refusal);
    window->ExpandAll();
}

void CMainWindow::OnActionWindowCollapseAllTriggered() {
    if (CWindow* window = NamedWindowArgument(ID_WINDOW_COLLAPSE_ALL)) window->CollapseAll();
}

void CMainWindow::OnActionWindowRefreshTriggered() {
    if (CWindow* window = NamedWindowArgument(ID_WINDOW_REFRESH)) window->Refresh();
}

bool CMainWindow::WaitForWindowsCurrent(CWindow* only, qint64 limitMs) {
    QElapsedTimer clock;
    clock.start();
    // A halt the target has reached, whose report has not reached the windows
    // yet (the worker still handles it, or its record waits in the ring), is an
    // update still to come: without it the windows would pass for current
    // while they show the state before.
    const auto haltReportOnItsWay = [] {
        CDevice* device = CDevice::Instance();
        if (device && device->connected.load() && device->haltHandling.load()) return true;
        return CDeviceEventWorker::HasPendingEvents();
    };
    const auto anyUpdating = [this, only, &haltReportOnItsWay] {
        if (haltReportOnItsWay()) return true;
        if (only) return only->IsUpdating();
        for (CWindow* window : windows_)
            if (window != this && window->IsUpdating()) return true;
        return false;
    };
    CORE_FinishCodeAnalysis();  // the windows' instruction rows are the whole analysis's
    while (anyUpdating()) {
        if (g_MainWindowClosing.load() || clock.elapsed() >= limitMs) return false;
        // Waiting records are delivered here as well: in a wait nested in the
        // delivery of an earlier one, the delivery timer would not come again.
        CDeviceEventWorker::DrainEvents();
        ProcessEventsBriefly();
    }
    return true;
}

void CMainWindow::OnActionWindowWaitForUpdateTriggered() {
    const int id = ID_WINDOW_WAIT_FOR_UPDATE;
    if (!CheckActionInvocation(id)) return;
    const QString text = GetActionParameter(id).trimmed();
    bool ok = false;
    int timeoutMs = text.toInt(&ok, 0);
    if (!ok) timeoutMs = 0;
    const qint64 limit = timeoutMs > 0 ? timeoutMs : kLongestUpdateWaitMs;
    LogToFile(QStringLiteral("Entering Window.WaitForUpdateComplete loop, Timeout=") + QString::number(timeoutMs));
    if (!WaitForWindowsCurrent(nullptr, limit) && timeoutMs <= 0 && !g_MainWindowClosing.load())
        LogWarning(QStringLiteral("Window.WaitForUpdateComplete: windows still updating after %1 s; giving up")
                       .arg(kLongestUpdateWaitMs / 1000));
    LogToFile(QStringLiteral("Leaving Window.WaitForUpdateComplete loop, Timeout=") + QString::number(timeoutMs));
}

void CMainWindow::OnActionWindowExportTriggered() {
    const int id = ID_WINDOW_EXPORT;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    CFileFinder::Instance();  // the path macros need the file finder
    QString unset;
    const QString path = CFileFinder::CleanPath(CFileFinder::NormalizePath(CFileFinder::ExpandPathToWrite(args.value(1), &unset)));
    if (!unset.isEmpty()) {
        ReportActionError(id, unset);
        return;
    }
    CWindow* window = FindWindowByName(args.value(0));
    if (!window) {
        ReportCatalogueError(id, kMsgUnknownWindow, UtilQuoteIfBlanks(args.value(0)));
        return;
    }
    if (path.isEmpty() || !GuiUtil::ResolvePath(path)) {
        ReportCatalogueError(id, kMsgInvalidFilename, path);
        return;
    }
    // The file shows the target's state as the command finds it: a halt the
    // target has reached is in it, with every read the window makes for it.
    const auto current = [&] {
        if (!WaitForWindowsCurrent(window, kExportUpdateWaitMs)) return false;
        window->UpdateForExport();
        return WaitForWindowsCurrent(window, kExportUpdateWaitMs);
    };
    if (!current()) {
        ReportActionError(id, QStringLiteral("Export failed: the window \"%1\" is still updating after %2 s")
                                  .arg(window->GetName())
                                  .arg(kExportUpdateWaitMs / 1000));
        return;
    }
    QString error;
    if (!window->Export(path, error)) {
        if (error.isEmpty())
            ReportCatalogueError(id, kMsgExportFailed);
        else
            ReportActionError(id, error);
    }
}
