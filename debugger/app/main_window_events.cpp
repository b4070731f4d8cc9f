// The main window's reactions to the windowing system and to its own windows:
// keys (Escape, F6, the command table's shortcuts), the start-up choice of what
// to open, closing the window and quitting the application, a saved project file,
// the instruction-trace backtrace position and the online periodic update.

#include <cerrno>
#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QThread>
#include <QTimer>

#include <utility>

#include "action_ids.h"
#include "action_invocation.h"
#include "action_table.h"
#include "app_identity.h"
#include "app_log.h"
#include "cmdline_options.h"
#include "command_console.h"
#include "core_plugin.h"
#include "deferred_calls.h"
#include "device.h"
#include "device_events.h"
#include "dialog.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "external_task.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "hfile.h"
#include "main_window.h"
#include "dockable_popup.h"
#include "message_box.h"
#include "preference_fonts.h"
#include "project.h"
#include "sarray.h"
#include "script_host.h"
#include "script_target_access.h"
#include "settings_store.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "trace_store.h"
#include "unattended_gate.h"
#include "welcome_screen.h"

QStringList g_ContextSwitchSymbols;
bool g_GuiInitComplete = false;
bool g_SkipNextEscape = false;
qint64 g_BacktracePos = -1;
quint64 g_BacktracePC = ~0ull;
bool g_BacktracePCValid = false;
bool g_BacktraceActive = false;

namespace {

// How long quitting waits for the device controller's thread before it goes on.
constexpr int kSchedulerStopWaitMs = 10000;
// The log file is cut when it has grown beyond this size, keeping its newest part.
constexpr qint64 kLogFileLimit = 16000000;
constexpr qint64 kLogFileKeep = 16000;

// A widget that takes typed text: keys belong to it, not to the commands.
bool IsTextInput(const QWidget* widget) {
    if (!widget) return false;
    const QVariant maxLength = widget->inputMethodQuery(Qt::ImMaximumTextLength);
    if (maxLength.isValid() && maxLength.toInt() > 0) return true;
    return widget->testAttribute(Qt::WA_InputMethodEnabled) && widget->inputMethodQuery(Qt::ImEnabled).toBool();
}

// A dialog, tool window or pop-up is on screen (docks do not count).
bool SecondaryTopLevelVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<QDockWidget*>(widget)) continue;
        const Qt::WindowFlags type = widget->windowFlags() & Qt::WindowType_Mask;
        if (type == Qt::Popup || type == Qt::Dialog || type == Qt::Tool || type == Qt::ToolTip) {
            if (widget == CToolTip::Instance()) continue;  // the tip itself hides on every key
            return true;
        }
    }
    return false;
}

}  // namespace

bool TrimLogFileToNewest(const QString& path, qint64 limit, qint64 keep) {
    QFile file(path);
    if (!file.exists() || file.size() <= limit) return true;
    if (!file.open(QIODevice::ReadWrite)) return false;
    const qint64 size = file.size();
    if (!file.seek(size - keep)) return false;
    const QByteArray tail = file.read(keep);
    return file.resize(0) && file.seek(0) && file.write(tail) == tail.size();
}

// ---- lookups ---------------------------------------------------------------------------

CWindow* CMainWindow::FindWindowByClass(const QString& className) const {
    const QByteArray name = className.toLatin1();
    for (CWindow* window : windows_) {
        if (window == this) continue;
        if (window->inherits(name.constData())) return window;
        if (auto* placeholder = qobject_cast<CPlaceholderWindow*>(window))
            if (placeholder->GetClassName() == className) return window;
    }
    return nullptr;
}

quint64 CMainWindow::CurrentPC() {
    uint8_t status = 0;
    const U64 pc = CDevice::GetInstance()->PC(&status);
    return status == 0 ? pc : ~0ull;
}

// ---- keys ------------------------------------------------------------------------------

bool CMainWindow::OnKeyPressed(QObject* source, QKeyEvent* event) {
    if (!event) return false;
    // The filter sees a key once for each widget it passes on its way up: act on
    // its first receiver only.
    QWidget* focus = QApplication::focusWidget();
    if (focus && source != focus) return false;
    if (sharedKeyAction_ >= 0) {
        const int id = std::exchange(sharedKeyAction_, -1);
        QAction* action = GetAction(id);
        if (action && action->shortcuts().contains(QKeySequence(event->keyCombination()))) {
            action->trigger();
            return true;
        }
    }
    if (QPointer<QAction> local = std::exchange(sharedLocalAction_, nullptr);
        local && local->shortcuts().contains(QKeySequence(event->keyCombination()))) {
        local->trigger();
        return true;
    }
    CToolTip::Instance()->HideLater();
    if (event->key() == Qt::Key_Escape) return OnEscapeKeyPressed();
    if (event->key() == Qt::Key_F6 && isActiveWindow()) {
        CycleWindowFocus(!(event->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (IsTextInput(focus)) return false;
    // The document switcher steps through its list by the keys that open it.
    if (focus && qobject_cast<CDocTabWidget*>(focus->window())) return false;
    const QString keys =
        QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText);
    if (keys.isEmpty() || event->key() == Qt::Key_unknown) return false;
    for (int id = 0; id < kActionIdCount; ++id) {
        if (GetActionShortcut(id) != keys) continue;
        QAction* action = GetAction(id);
        if (!action) continue;
        CWindow* owner = nullptr;
        for (QObject* o = action->parent(); o && !owner; o = o->parent()) owner = qobject_cast<CWindow*>(o);
        if (owner && !owner->HasFocus() && owner != this && owner != sourceWindow_) continue;
        TriggerAction(id);
        return GetActionResult(id) >= 0;
    }
    // A second key of a shortcut (Ctrl+= for Ctrl++, Ctrl+Ins for Ctrl+C), which
    // no action carries: the row of the window that has the focus.
    const int alternate = FindActionForKey(keys, focus);
    if (alternate < 0) return false;
    TriggerAction(alternate);
    return GetActionResult(alternate) >= 0;
}

// Qt asks the focus widget, then each of its parents, whether it keeps a key
// for itself before it looks up the shortcuts. A key that passed the focus
// widget unclaimed (a text box keeps its editing keys) and is shared between
// the focused window's action and another is taken here, so that its press
// runs the focused window's action rather than being ambiguous to Qt.
bool CMainWindow::OnShortcutOverride(QObject* source, QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || source != focus->parentWidget()) return false;
    const QKeySequence keys(event->keyCombination());
    const int id = FindFocusedActionForSharedKey(keys, focus);
    if (id >= 0) {
        sharedKeyAction_ = id;
        event->accept();
        return true;
    }
    // A window's own action under the focus (the memory window's Show Disassembly)
    // whose key is also a command's (Show.Disassembly's Ctrl+D): the window's wins.
    if (FindActionForKey(keys.toString(QKeySequence::PortableText), nullptr) < 0) return false;
    for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
        for (QAction* action : w->actions()) {
            if (FindActionId(action) >= 0 || !action->isEnabled() || !action->isVisible() ||
                action->shortcutContext() == Qt::ApplicationShortcut || !action->shortcuts().contains(keys))
                continue;
            sharedLocalAction_ = action;
            event->accept();
            return true;
        }
    }
    return false;
}

bool CMainWindow::OnEscapeKeyPressed() {
    CToolTip::Instance()->Hide();
    if (g_SkipNextEscape) {
        g_SkipNextEscape = false;
        return true;
    }
    if (IsTextInput(QApplication::focusWidget()) || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget() || SecondaryTopLevelVisible())
        return false;
    for (CWindow* window : windows_) {
        if (window->HasFocus() && window->IsEscapeKeyOpActive()) {
            window->CancelOperation();
            return true;
        }
    }
    if (!isActiveWindow()) activateWindow();
    if (disassemblyWindow_) disassemblyWindow_->SetActive(false);
    if (sourceWindow_) {
        sourceWindow_->SetActive(true);
        if (QWidget* editor = sourceWindow_->focusProxy()) editor->setFocus();
        else sourceWindow_->setFocus();
    }
    return true;
}

// ---- context menus -----------------------------------------------------------------------

bool CMainWindow::OnContextMenuEvent(QContextMenuEvent* event) {
    // Some platforms send one right click twice at the same place: the first
    // such repeat in the program's life is dropped.
    if (event->reason() == QContextMenuEvent::Mouse && event->globalPos() == lastContextMenuPos_ &&
        !contextMenuRepeatDropped_) {
        contextMenuRepeatDropped_ = true;
        return true;
    }
    lastContextMenuPos_ = event->globalPos();
    CWindow* window = CWindow::FindEnclosingWindow(QApplication::widgetAt(event->globalPos()));
    if (!window || window == this) return false;
    const QPoint pos = window->GetContextMenuPos(event);
    if (pos.isNull()) return false;
    window->ShowContextMenu(pos);
    return true;
}

// ---- start-up ----------------------------------------------------------------------------

void CMainWindow::ChooseWhatToOpen() {
    const QStringList args = GetCommandLineArguments();
    const QString first = args.value(0);
    const CCmdLineOptions& options = g_CmdLineOptions;
    if (!first.isEmpty() && GuiUtil::MatchesFileFilter(first, QStringLiteral("*.hdebug"))) {
        RunAction(ID_FILE_OPEN, first);
        return;
    }
    if (args.size() == 2 && !options.projectFile.isEmpty()) {
        RunAction(ID_FILE_OPEN, options.projectFile);
        return;
    }
    if (QFileInfo::exists(options.projectFile)) {
        UpdateProjectFromCmdLine();
        return;
    }
    if (!options.device.isEmpty() || !options.hostInterfaceKind.isEmpty() || !options.programFile.isEmpty()) {
        // Without the options a project needs (the attempt logs which one is
        // missing), they are applied as they stand, in a new project.
        if (CreateProjectFromCmdLine()) ApplyCmdLineSimulatorDefaults();
        else ApplyCmdLineTargetOptions();
        return;
    }
    // A run without a person opens nothing it would have to ask about.
    if (Unattended::IsUnattended()) return;
    WaitForBoxesInFront();
    // A program or a session that is already there was opened on purpose: a new
    // project would close it.
    if (CDevice::GetInstance()->connected.load() || CDeviceEventWorker::IsProgramFileOpen()) return;
    if (recentProjects_.isEmpty()) {
        RunAction(ID_FILE_NEW_PROJECT);
        RunAction(ID_FILE_NEW_PROJECT_WIZARD);
        return;
    }
    if (SYSVAR_GetValueU64(PREF_START_WITH_MOST_RECENT_PROJ) != 0) {
        RunAction(ID_FILE_OPEN, recentProjects_.first());
        return;
    }
    auto* screen = new CWelcomeScreen(this, recentProjects_);
    screen->exec();
    const int choice = screen->GetResultCode();
    const QString path = screen->GetProjectPath();
    delete screen;
    switch (choice) {
    case WELCOME_START_EMPTY: RunAction(ID_FILE_NEW_PROJECT); break;
    case WELCOME_CREATE_NEW:
        RunAction(ID_FILE_NEW_PROJECT);
        RunAction(ID_FILE_NEW_PROJECT_WIZARD);
        break;
    case WELCOME_LOAD_EXISTING: QMetaObject::invokeMethod(this, "ShowOpenProjectDialog"); break;
    case WELCOME_LOAD_EXAMPLE: RunAction(ID_FILE_OPEN_EXAMPLE); break;
    case WELCOME_LOAD_RECENT: RunAction(ID_FILE_OPEN, path); break;
    default: break;
    }
}

// ---- closing and quitting ---------------------------------------------------------------

bool CMainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowBlocked && !modalBlockedSince_.isValid()) {
        modalBlockedSince_.start();
    } else if (event->type() == QEvent::WindowUnblocked && modalBlockedSince_.isValid()) {
        modalBlockedMs_ += modalBlockedSince_.elapsed();
        modalBlockedSince_.invalidate();
    }
    return CWindow::event(event);
}

qint64 CMainWindow::ModalBlockedMs() const {
    return modalBlockedMs_ + (modalBlockedSince_.isValid() ? modalBlockedSince_.elapsed() : 0);
}

void CMainWindow::closeEvent(QCloseEvent* event) {
    // The project's changes are settled before anything closes: Cancel leaves
    // the session and the windows as they are.
    if (!exitSaveSettled_) {
        if (AskSaveProjectChangesOnExit() == 2) {
            event->ignore();
            return;
        }
        exitSaveSettled_ = true;
    }
    if (CDevice::GetInstance()->connected) {
        // The session stops first; the window closes again once the disconnect is done.
        event->ignore();
        int answer;
        if (Unattended::ModalBlocked())  // File.Exit from a script, or no person: stop, then close
            answer = Unattended::AnswerWithoutAsking(QStringLiteral("Stop Debugging"),
                                                     QStringLiteral("Close this Session?"), QStringLiteral("Yes"), 1);
        else
            answer = CMessageBox::ConfirmStopDebugging();
        if (answer == 1) {
            SetAfterDisconnectAction(AFTER_DISCONNECT_CLOSE);
            // The close goes on once the disconnect is done, after the command that asked for it.
            exitAskedByCommand_ = Unattended::IsScriptedCommand();
            OnActionDebugStopTriggered();
        } else {
            exitSaveSettled_ = false;
        }
        return;
    }
    exitSaveSettled_ = false;
    // The user file is written before the documents close, so that it lists them; a quit
    // cancelled at the documents' question leaves a file that is merely up to date.
    const QString userFilePath =
        g_ProjectScriptPath.isEmpty() ? QString() : CProject::GetUserFilePath(g_ProjectScriptPath);
    errno = 0;
    if (!userFilePath.isEmpty() && SaveUserFile(userFilePath) != 0) {
        const QString text = QStringLiteral("User file not written: ") + userFilePath + QStringLiteral(": ") +
                             HFile::WriteFailureReason(userFilePath, errno);
        LogError(text);
        // Without a person the caller has the exit code only: the cause goes beside it.
        if (Unattended::IsUnattended()) std::fprintf(stderr, "Kelvo: %s\n", text.toLocal8Bit().constData());
        // A person at the screen is told before the session's breakpoints and layout
        // are lost with the window, and decides: No keeps Kelvo open.
        if (!Unattended::ModalBlocked() &&
            CMessageBox::Question(QStringLiteral("User File Not Written"),
                                  text + QStringLiteral("\n\nThe breakpoints and the window layout of this session "
                                                        "are not kept. Exit anyway?"),
                                  0, QStringLiteral("exclamation-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No,
                                  false, nullptr, Qt::PlainText) != 1) {
            event->ignore();
            return;
        }
        exitFailed_ = true;
    }
    // A run without a person ends with an error when the program it was set up
    // with never opened: its caller sees the cause beside the exit code.
    if (Unattended::IsUnattended() && programMissingBySetup_ && !programMissing_.isEmpty()) {
        const QString text = QStringLiteral("Program file not opened: ") + programMissing_ + QStringLiteral(": ") +
                             programMissingWhy_ + QStringLiteral(" (named by the project or the command line)");
        LogError(text);
        std::fprintf(stderr, "Kelvo: %s\n", text.toLocal8Bit().constData());
        exitFailed_ = true;
    }
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("NotifyUserCloseAll()") >= 0) {
        int answer = 0;
        QMetaObject::invokeMethod(sourceWindow_, "NotifyUserCloseAll", Q_RETURN_ARG(int, answer));
        if (answer == 2) {
            event->ignore();
            return;
        }
    }
    StopTasks();
    SaveAppSettings();
    SaveLayoutSettings();
    CSettingsGroup::SaveAll();
    g_MainWindowClosing = true;  // script events and waits stop from here on
    event->accept();
    // Floating docks and tool windows go with the main window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != this && widget->isVisible()) widget->close();
}

void CMainWindow::OnAppAboutToQuit() {
    for (QTimer* timer : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) timer->stop();
    CDevice* device = CDevice::GetInstance();
    device->DropQueuedJobs();
    LogToFile(QStringLiteral("Waiting for scheduler to terminate..."));
    // The worker may be stuck in a target operation: quitting does not wait for
    // it for ever.
    QElapsedTimer clock;
    clock.start();
    device->RequestWorkerStop();
    while (device->IsWorkerRunning() && clock.elapsed() < kSchedulerStopWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    if (device->IsWorkerRunning())
        LogToFile(QStringLiteral("Scheduler did not terminate within %1 s; quitting without it.")
                      .arg(kSchedulerStopWaitMs / 1000));
    else
        LogToFile(QStringLiteral("Scheduler terminated."));
    GuiUtil::SaveColorsAndFonts();
    SYSVAR_SavePreferences();
    SYSVAR_ResetAll();
    ELFW_Close();
    // A worker still in a job would hold the unloading up (the plug-in goes
    // between jobs): the plug-in then stays loaded until the process ends.
    if (CORE_PluginApi().Init && !device->IsWorkerRunning()) CORE_DeinitPlugin();
    TRC_FreeStore();
    if (const char* path = GetLogFilePath()) {
        LogFlush();
        // Keep the newest part of an overgrown log: it tells what led to this quit.
        TrimLogFileToNewest(QString::fromUtf8(path), kLogFileLimit, kLogFileKeep);
    }
    LogFlush();
}

// ---- project file, backtrace, periodic update ---------------------------------------------

void CMainWindow::OnDocSaved(const QString& fileName) {
    if (fileName != g_ProjectScriptPath || g_MessageBoxOpen) return;
    auto* box = new CMessageBox(QStringLiteral("Project File Modified"),
                                QStringLiteral("The current project file has been modified.\nDo you want to reload "
                                               "the project?"),
                                0, QStringLiteral("document-pencil-32.png"),
                                QDialogButtonBox::Yes | QDialogButtonBox::No);
    ClearDeferredCalls();
    g_MessageBoxOpen = true;
    box->Exec();
    const int answer = box->GetResult();
    g_MessageBoxOpen = false;
    delete box;
    RunDeferredCalls();
    // Opened again once the save command has ended: the reopening closes every
    // document, the one being saved included.
    if (answer == 1)
        QTimer::singleShot(0, this, [path = g_ProjectScriptPath] { RunAction(ID_FILE_OPEN, path); });
}

// ---- focus ------------------------------------------------------------------------------

// Trace entries from this value on are markers, not instruction addresses.
constexpr uint64_t kTraceMarkerBase = 0xFFFFFFF0ull;

namespace {

// The debug window a widget belongs to: its own window child, else the first
// window among its parents; none for a widget outside every window.
CWindow* DebugWindowOf(QWidget* widget) {
    if (!widget) return nullptr;
    if (CWindow* child = CWindow::FindFirstChildWindow(widget)) return child;
    return CWindow::FindEnclosingWindow(widget);
}

// The windows whose selected position is a place in the instruction trace.
bool IsBacktraceWindow(const CWindow* window) {
    if (!window) return false;
    const QString name = window->GetName();
    return name == QLatin1String("Instruction Trace") || name == QLatin1String("Code Profile") ||
           name == QLatin1String("Timeline");
}

}  // namespace

void CMainWindow::OnFocusChanged(QWidget* oldWidget, QWidget* newWidget) {
    CWindow::OnFocusChanged(oldWidget, newWidget);
    CToolTip::Instance()->HideLater();
    CWindow* oldWindow = DebugWindowOf(oldWidget);
    CWindow* newWindow = DebugWindowOf(newWidget);
    if (oldWindow && oldWindow != this && oldWindow != newWindow) previousFocusWindow_ = oldWindow;
    if (!oldWidget && newWidget) OnFocusChanged(true);  // the application got the focus
    if (newWindow && newWindow == sourceWindow_) SetActiveCodeWindow(sourceWindow_);
    else if (newWindow && newWindow == disassemblyWindow_) SetActiveCodeWindow(disassemblyWindow_);
    // Of each multi-instance kind, the instance with the focus takes the console's
    // commands for its kind and becomes the one the commands act on.
    CCommandConsole* console = CCommandConsole::Instance();
    for (int kind : {MW_MEMORY, MW_WATCH, MW_SMARTVIEW}) {
        const QList<CWindow*>& instances = multiWindows_[kind];
        if (!newWindow || !instances.contains(newWindow)) continue;
        activeIndex_[kind] = 0;
        for (int i = 0; i < instances.size(); ++i) {
            if (instances[i] == newWindow) {
                activeIndex_[kind] = i;
                console->AddCommandListener(instances[i]);
            } else {
                console->RemoveCommandListener(instances[i]);
            }
        }
    }
    if (!IsBacktraceWindow(newWindow)) emit BacktraceSelected(-1);
    else if (!IsBacktraceWindow(oldWindow)) emit BacktraceSelected(g_BacktracePos);
}

void CMainWindow::OnFocusChanged(bool hasFocus) {
    if (!hasFocus) return;
    // A project file edited elsewhere is read again; its diagnostics are reported anew.
    if (ReloadProjectScriptIfModified() > 0) CProject::Instance()->reportedDiags.clear();
    CheckProgramFileModified();
    UpdateActionStates();
}

void CMainWindow::OnBacktraceSelected(qint64 stackPos) {
    if (SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE) == 0 || stackPos == g_BacktracePos) return;
    g_BacktracePos = stackPos;
    if (stackPos < 0) {
        g_BacktracePC = ~0ull;
        g_BacktracePCValid = false;
    } else if (stackPos == 0) {
        // The PC, else the one the device kept from before it was marked to read.
        g_BacktracePC = CDevice::GetInstance()->GetLastKnownPC();
        g_BacktracePCValid = true;
    } else {
        // Entry n - 1 of the trace (newest first); markers in place of an address have none.
        const int64_t entry = stackPos - 1;
        const uint64_t pc = entry < TRC_Insts.count ? SARRAY_GetU64(&TRC_Insts, entry) : ~0ull;
        g_BacktracePCValid = pc < kTraceMarkerBase;
        g_BacktracePC = g_BacktracePCValid ? pc : ~0ull;
    }
    g_BacktraceActive = stackPos >= 0;
    emit BacktraceSelectionChanged(stackPos);
}

void CMainWindow::OnBacktraceModeChanged(bool) {
    for (CWindow* window : windows_) window->Repaint();
}

void CMainWindow::OnOnlinePeriodicUpdateTimerTimeout() {
    UpdateActionDebugHaltResume();
    const qint8 mode = g_BacktraceActive && SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE) != 0 ? 1 : 0;
    if (mode == backtraceMode_) return;
    backtraceMode_ = mode;
    OnBacktraceModeChanged(mode != 0);
}
