// The window's title and the actions' states: what the states follow (documents,
// project, target, plug-ins), and the rules that enable, show and explain them.

#include <QFileInfo>

#include <algorithm>

#include "action_ids.h"
#include "app_identity.h"
#include "core_plugin.h"
#include "device.h"
#include "gui_actions.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "os_plugin_host.h"
#include "plugin_script_manager.h"
#include "project.h"
#include "script_host.h"
#include "source_editor.h"
#include "source_window.h"
#include "status_bar.h"
#include "sysvar.h"

// ---- title and action states -------------------------------------------------------

void CMainWindow::UpdateWindowTitle() {
    // Chooses the name that follows the version. A project without a file of its own is "New
    // Project". While a target is connected and a program file is set, the program's name takes
    // the project's place and the asterisk for unsaved changes is not shown. A modified demo.prj
    // reads "*demo.prj" offline, and "demo.elf" once connected with the program out/demo.elf.
    const CProject* project = CProject::Instance();
    QString part;
    if (project->isOpen) {
        const QString modified = project->isModified ? QStringLiteral("*") : QString();
        if (g_ProjectScriptPath.isEmpty())
            part = modified + QStringLiteral("New Project");
        else if (CDevice::GetInstance()->connected && !project->programFile.isEmpty())
            part = QFileInfo(project->programFile).fileName();
        else
            part = modified + QFileInfo(g_ProjectScriptPath).fileName();
    }
    QString title = QStringLiteral("Tolvan Kelvo ") + GetVersionString();
    // With no project open the part is empty, and the separator is left out along with it.
    if (!part.isEmpty()) title += QStringLiteral(" - ") + part;
    setWindowTitle(title);
}

// Reads the documents, project, device and plug-ins into one plain value, so that
// ApplyActionStates decides from a single snapshot. It changes nothing itself. A source that is
// absent leaves its fields at their initial values.
ActionStateInputs CMainWindow::CollectActionStateInputs() const {
    ActionStateInputs in;
    // The cast gives null when there is no source window or the member holds another class; the
    // document fields then keep their defaults.
    if (const auto* source = qobject_cast<const CSourceWindow*>(sourceWindow_)) {
        in.documentOpen = source->GetFileCount() > 0;
        const uint32_t active = source->GetActiveFileNo();
        // documentOpen has to stand first: && stops there when no file is open, so neither the
        // active file nor the editor is asked about a document that does not exist. Either the
        // file's own flag or the editor's state is enough to count as unsaved.
        in.activeDocumentUnsaved = in.documentOpen && (source->GetActiveFile().Unsaved != 0 ||
                                                       source->Editor()->HasUnsavedChanges(active));
        in.anyDocumentUnsaved = source->HasDocumentWithUnsavedChanges(false);
    }
    const CProject* project = CProject::Instance();
    in.projectExists = project->isOpen;
    in.projectModified = project->isModified;
    in.projectHasFile = !g_ProjectScriptPath.isEmpty();
    in.recentProjects = !recentProjects_.isEmpty();
    in.recentPrograms = !recentPrograms_.isEmpty();
    // Without a device object the connection, halt, count and name fields are left alone, and the
    // rules treat the target as absent.
    if (CDevice* device = CDevice::Instance()) {
        in.connected = device->connected;
        in.halted = device->IsHaltSettled();
        // The point lists' sizes offer the Clear All commands.
        in.breakpoints = std::min(device->BpCount(), kBpListSize);
        // The counts are capped at the list size. The rules only compare them with zero, so the
        // cap never changes which Clear All command is offered.
        in.dataBreakpoints = std::min(device->WpCount(), kBpListSize);
        in.tracepoints = std::min(device->TpCount(), kBpListSize);
        // Trimming makes a name of blanks count as no name, which decides between the two texts in
        // ShowStartUnavailableReason.
        in.deviceName = QString::fromUtf8(device->Config().deviceName).trimmed();
    }
    // The core plug-in counts as ready once its function table has an Init entry. This is the P of
    // the rules below.
    in.pluginReady = CORE_PluginApi().Init != nullptr;
    in.rtosScripts = CJavaScriptManager::Instance()->HasScripts(PluginScriptRTOS);
    in.smartViewScripts = CJavaScriptManager::Instance()->HasScripts(PluginScriptSmartView);
    in.osPlugin = OSPLUGIN_IsActive();
    return in;
}

// States are worked out afresh from the inputs on each call, so a caller need not say what has
// changed.
void CMainWindow::UpdateActionStates() { ApplyActionStates(CollectActionStateInputs()); }

namespace {

// One rule: sets availability and enabled state of ids; visibility when `visible` is 0 or 1.
void Apply(std::initializer_list<int> ids, bool enabled, int visible = 1) {
    // Leaving out `visible` is not neutral: its default of 1 shows the actions again, even if
    // something else has hidden them. Pass kKeep to leave visibility alone.
    for (int id : ids) {
        QAction* action = GetAction(id);
        if (!action) continue;  // not created yet
        SetActionEnabled(id, enabled);
        if (visible >= 0) action->setVisible(visible != 0);
    }
}

// Unlike Apply, this takes availability and the enabled state separately. Continue on a running
// target is available, because the plug-in is there, yet greyed. setEnabled follows
// SetActionAvailable, so `enabled` has the last word.
void Available(int id, bool available, bool enabled, int visible) {
    QAction* action = GetAction(id);
    if (!action) return;
    SetActionAvailable(id, available);
    action->setEnabled(enabled);
    if (visible >= 0) action->setVisible(visible != 0);
}

// Any negative `visible` skips setVisible in both helpers; this is the name for it.
constexpr int kKeep = -1;

}  // namespace

// A greyed Start says why: without a core-support plug-in (no device, or one
// whose core has none) nothing can connect. The commands that need the plug-in
// tell the same reason when called.
void CMainWindow::ShowStartUnavailableReason(const ActionStateInputs& in) {
    // Stays empty when the plug-in is ready or a connection exists. The empty text is handed on as
    // well, so that an earlier reason does not outlast its cause.
    QString reason;
    if (!in.pluginReady && !in.connected)
        reason = in.deviceName.isEmpty()
                     ? QStringLiteral("no target device is set (Project.SetDevice, or Tools > Debug Settings...)")
                     : QStringLiteral("no core support for the device %1").arg(in.deviceName);
    for (int id : {ID_DEBUG_START, ID_DEBUG_ATTACH, ID_DEBUG_ATTACH_HALT, ID_DEBUG_CONNECT, ID_DEBUG_DOWNLOAD,
                   ID_DEBUG_READ_INTO_INST_CACHE, ID_DEBUG_DOWNLOAD_RESET}) SetActionUnavailableReason(id, reason);
    // Shown in place of the idle "Ready" (the only temporary text while nothing is
    // connected), and taken away once Start is available.
    CStatusBar* bar = CStatusBar::GetInstance();
    // The prefix doubles as a mark of ownership: a temporary message that starts with it was put
    // there by this method and may be replaced or removed. Changing the wording means changing it
    // here only.
    const QString prefix = QStringLiteral("Start not available: ");
    const QString temp = bar->TempStatusMessage();
    const bool ours = temp.startsWith(prefix);
    // Writes only over nothing, the idle text or its own message, so that messages from elsewhere
    // survive. The last comparison avoids setting the same text again on each update.
    if (!reason.isEmpty() && (temp.isEmpty() || temp == QLatin1String("Ready") || ours) && temp != prefix + reason)
        bar->SetTempStatusMessage(prefix + reason);
    else if (reason.isEmpty() && ours)
        bar->SetTempStatusMessage(QString());
    startUnavailableReason_ = reason;
}

// The order of the groups matters. Later steps overrule earlier ones: group 12 is shown as a whole
// before single actions in it are hidden, and the sweep for unconnected slots takes back
// availability granted above it. As an example, with P and K true and H false (a running target),
// Halt is shown and enabled, Continue is hidden and the step commands are shown but greyed.
void CMainWindow::ApplyActionStates(const ActionStateInputs& in) {
    const bool P = in.pluginReady, K = in.connected, H = in.halted;
    const bool always = true;
    // 1. widgets
    ui_.menuFileRecentProjects->setEnabled(in.recentProjects);
    ui_.menuFileRecentPrograms->setEnabled(in.recentPrograms);
    // The panel's buttons are set directly, by the same conditions as Start: hidden while
    // connected, greyed without the plug-in.
    for (QToolButton* b : {connectPanel_.buttonConnect, connectPanel_.buttonConnectMenu}) {
        b->setEnabled(P && !K);
        b->setVisible(!K);
    }
    connectPanel_.buttonConnect->setDown(false);
    // The casts give a menu and two buttons one common pointer type, without which the braced list
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(ui_.menuReset), static_cast<QWidget*>(resetPanel_.buttonReset),
                       static_cast<QWidget*>(resetPanel_.buttonResetMenu)})
        w->setEnabled(P && K);
    // 2. file
    Apply({ID_FILE_NEW_PROJECT, ID_FILE_NEW_PROJECT_WIZARD, ID_FILE_OPEN_EXAMPLE, ID_FILE_CLOSE,
           ID_FILE_CLOSE_ALL, ID_FILE_CLOSE_ALL_BUT_THIS, ID_FILE_CLOSE_ALL_UNEDITED,
           ID_FILE_SELECT_IN_EXPLORER, ID_FILE_LOCATE_ON_DISK, ID_FILE_RELOAD, ID_FILE_EXIT}, always);
    // Enabled but hidden: the command may be called, though it is not offered as a menu entry.
    Apply({ID_FILE_OPEN_RECENT_PROGRAM}, always, 0);
    Apply({ID_FILE_OPEN_PROJECT_IN_EDITOR}, in.projectHasFile);
    Apply({ID_FILE_SAVE}, in.documentOpen && in.activeDocumentUnsaved);
    Apply({ID_FILE_SAVE_AS, ID_FILE_SAVE_COPY_AS}, in.documentOpen);
    Apply({ID_FILE_SAVE_PROJ_AS}, in.projectExists);
    // Save looks at the active document alone, this one at all of them and at the project. With an
    // unedited document in front and an edited one behind it, Save is greyed and Save All is
    // enabled.
    Apply({ID_FILE_SAVE_ALL}, (in.projectExists && in.projectModified) || (in.documentOpen && in.anyDocumentUnsaved));
    // 3. export, edit, find, tools
    Apply({ID_EXPORT_CODE_PROFILE, ID_EXPORT_DASM, ID_EXPORT_POWER_GRAPHS, ID_EXPORT_DATA_GRAPHS,
           ID_EXPORT_TRACE, ID_EDIT_PREFERENCE, ID_EDIT_SYS_VAR, ID_EDIT_COLOR, ID_EDIT_FONT, ID_EDIT_COPY,
           ID_EDIT_SELECT_ALL, ID_EDIT_DISPLAY_FORMAT, ID_EDIT_MEM_ZONE, ID_EDIT_REFRESH_RATE, ID_FIND_TEXT,
           ID_FIND_TEXT_IN_FILES, ID_FIND_TEXT_IN_TRACE, ID_FIND_SRC_FILE, ID_FIND_FUNC, ID_FIND_GLOBAL_DATA,
           ID_TOOLS_DEBUG_SETTINGS, ID_TOOLS_TRACE_SETTINGS, ID_TOOLS_SEMIHOST_SETTINGS, ID_TOOLS_PREFERENCES,
           ID_TOOLS_SYS_VARS}, always);
    // 4. connect group, 5. reset group
    Apply({ID_DEBUG_START}, P && !K, !K);
    // The reason is non-empty for !P && !K, exactly the case in which the rule above leaves Start
    // visible but greyed.
    ShowStartUnavailableReason(in);
    Apply({ID_DEBUG_ATTACH, ID_DEBUG_ATTACH_HALT}, P && !K, kKeep);
    Apply({ID_DEBUG_RESET, ID_DEBUG_RESET_BREAK_AT_SYMBOL, ID_DEBUG_RESET_HALT, ID_DEBUG_RESET_RUN}, P && K, kKeep);
    // 6. debug control: available follows the plug-in alone
    Available(ID_DEBUG_STOP, P, P && K, K);
    // Continue and Halt share one place: H alone decides which of them is visible, so exactly one
    // is. Offline with H false, that is a greyed Halt.
    Available(ID_DEBUG_CONTINUE, P, P && K && H, H);
    Available(ID_DEBUG_HALT, P, P && K && !H, !H);
    for (int id : {ID_DEBUG_STEP_INTO, ID_DEBUG_STEP_OVER, ID_DEBUG_STEP_OUT}) Available(id, P, P && K && H, 1);
    // These three carry their argument in the action's data and are enabled only while it is
    // valid. The null test is needed although Available has its own, because the argument is
    // evaluated before the call.
    for (int id : {ID_DEBUG_SET_NEXT_PC, ID_DEBUG_SET_NEXT_STMNT, ID_DEBUG_RUN_TO}) {
        QAction* action = GetAction(id);
        Available(id, P, P && action && action->data().isValid(), 1);
    }
    // K plays no part here, so Connect and Disconnect are both enabled as long as the plug-in is
    // ready.
    for (int id : {ID_DEBUG_READ_INTO_INST_CACHE, ID_DEBUG_CONNECT, ID_DEBUG_DISCONNECT, ID_DEBUG_DOWNLOAD}) Available(id, P, P, 1);
    Available(ID_DEBUG_DOWNLOAD_RESET, P, P, kKeep);
    Apply({ID_DEBUG_SET_RESET_MODE, ID_DEBUG_SET_CONNECT_MODE, ID_DEBUG_LOAD_SNAPSHOT, ID_TIMELINE_RESET}, always);
    Apply({ID_DEBUG_SAVE_SNAPSHOT}, K);
    // 7. help and windows
    Apply({ID_HELP_ABOUT, ID_HELP_COMMANDS, ID_WINDOW_SHOW, ID_WINDOW_SHOW_CONSOLE, ID_WINDOW_SHOW_TERMINAL, ID_WINDOW_SHOW_TIMELINE, ID_WINDOW_SHOW_FIND_RESULTS, ID_WINDOW_SHOW_SRC_FILES, ID_WINDOW_SHOW_FUNCTIONS, ID_WINDOW_SHOW_CALL_GRAPH, ID_WINDOW_SHOW_CODE_PROFILE, ID_WINDOW_SHOW_DATA_GRAPH, ID_WINDOW_SHOW_DISASSEMBLY, ID_WINDOW_SHOW_REGISTERS, ID_WINDOW_SHOW_INST_TRACE, ID_WINDOW_SHOW_GLOBAL_DATA, ID_WINDOW_SHOW_LOCAL_DATA, ID_WINDOW_SHOW_WATCHED_DATA, ID_WINDOW_SHOW_BREAKPOINTS, ID_WINDOW_SHOW_CALL_STACK, ID_WINDOW_SHOW_MEMORY, ID_WINDOW_SHOW_MEMORY_USAGE, ID_WINDOW_SHOW_POWER_GRAPH, ID_WINDOW_SHOW_HOLVEX_CTRL_PANEL,
           ID_WINDOW_CLOSE, ID_WINDOW_CLOSE_ALL, ID_WINDOW_DOCK, ID_WINDOW_UNDOCK, ID_WINDOW_SET_DISPLAY_FORMAT, ID_WINDOW_ADD, ID_WINDOW_REMOVE, ID_WINDOW_CLEAR, ID_WINDOW_WAIT_FOR_UPDATE},
          always);
    // 8. plug-in windows
    Apply({ID_WINDOW_SHOW_OS}, in.rtosScripts || in.osPlugin);
    Apply({ID_WINDOW_SHOW_SMART_VIEW}, in.smartViewScripts);
    // 9. tool bars
    Apply({ID_TOOLBAR_SHOW, ID_TOOLBAR_CLOSE, ID_TOOLBAR_SHOW_FILE, ID_TOOLBAR_SHOW_DEBUG,
           ID_TOOLBAR_SHOW_VIEWS}, always);
    Apply({ID_TOOLBAR_SHOW_CUSTOM}, !ui_.toolBarCustom->IsEmpty());
    // 10. processes
    Apply({ID_PROCESS_EXEC, ID_PROCESS_EXEC_MONITOR}, always);
    // 11. project settings, some locked while connected
    Apply({ID_SET_DEVICE, ID_SET_FLASH_LOADER, ID_SET_HOLVEX_SCRIPT, ID_SET_HOST_INTERFACE,
           ID_SET_TARGET_INTERFACE, ID_SET_JTAG_CONFIG, ID_PROJ_SET_CORE_PLUGIN}, !K);
    // These settings stay open during a connection, in contrast to the group above, which !K
    // locks.
    Apply({ID_PROJ_ADD_SVD_FILE, ID_SET_TIF_SPEED, ID_PROJ_CONFIG_SWO, ID_PROJ_SET_SWO_CAPTURE,
           ID_SET_SEMIHOSTING, ID_CONFIG_SEMIHOSTING, ID_SET_DCX, ID_PROJ_ADD_DCX_SEARCH_RANGE,
           ID_PROJ_ADD_ROOT_PATH, ID_PROJ_ADD_SEARCH_PATH, ID_PROJ_ADD_FILE_ALIAS,
           ID_PROJ_ADD_PATH_SUBSTITUTE, ID_PROJ_SET_BP_TYPE, ID_PROJ_RELOCATE_SYMBOLS, ID_PROJ_SET_OS_PLUGIN,
           ID_PROJ_SET_CONSOLE_LOG_FILE, ID_PROJ_SET_TERMINAL_LOG_FILE, ID_PROJ_DISABLE_SESSION_SAVE,
           ID_PROJ_SET_TRACE_SOURCE, ID_PROJ_SET_TRACE_PORT_WIDTH, ID_PROJ_SET_TRACE_TIMING,
           ID_PROJ_SET_TRACE_FILE},
          always);
    // 12. show and navigation
    Apply({ID_SHOW_DATA, ID_SHOW_POINTER_VALUE_SRC, ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA,
           ID_SHOW_MEMORY_MAP, ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_CALL_GRAPH, ID_SHOW_LINE,
           ID_SHOW_PC, ID_SHOW_PC_LINE, ID_SHOW_INST_TRACE, ID_SHOW_MEMORY, ID_SHOW_NEXT_RESULT,
           ID_SHOW_PREV_RESULT, ID_SRC_SHOW_NEXT_OBSV_POINT, ID_SRC_SHOW_PREV_OBSV_POINT,
           ID_WINDOW_SHOW_FULL_SCREEN, ID_WINDOW_NEW_MEMORY_WINDOW, ID_WINDOW_NEW_REGISTERS_WINDOW,
           ID_WINDOW_NEW_WATCH_WINDOW},
          always);
    // The flag is passed for visibility too, so without scripts the command disappears, while
    // ID_WINDOW_SHOW_SMART_VIEW is merely greyed.
    Apply({ID_WINDOW_NEW_SMART_VIEW_WINDOW}, in.smartViewScripts, in.smartViewScripts);
    // Has to follow the Apply of group 12, which has just shown all three. The other two copy the
    // first one's visibility, so a future rule needs to be written for that one only.
    if (QAction* src = GetAction(ID_SHOW_POINTER_VALUE_SRC)) {
        src->setVisible(false);  // no valid pointer expression as its argument yet
        for (int id : {ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA})
            if (QAction* a = GetAction(id)) a->setVisible(src->isVisible());
    }
    // Shown only while the action holds a valid argument; this also overrules the Apply above.
    if (QAction* a = GetAction(ID_SHOW_CALL_GRAPH)) a->setVisible(a->data().isValid());
    if (QAction* a = GetAction(ID_SHOW_PC)) a->setVisible(in.pcKnown);
    if (QAction* a = GetAction(ID_SHOW_PC_LINE)) a->setVisible(in.pcLineKnown);
    // No rule here touches the enabled state of these two; they are only made visible.
    for (int id : {ID_SHOW_DEFINITION, ID_SHOW_DECLARATION})
        if (QAction* a = GetAction(id)) a->setVisible(true);
    // 13. watches
    Apply({ID_WATCH_ADD, ID_WATCH_QUICK, ID_WATCH_INSERT, ID_WATCH_REMOVE, ID_DATA_GRAPH_ADD}, always);
    // 14. break and trace points
    Apply({ID_BREAK_CLEAR_ALL}, in.breakpoints > 0);
    Apply({ID_BREAK_CLEAR_ALL_ON_DATA}, in.dataBreakpoints > 0);
    Apply({ID_TRACE_CLEAR_ALL_POINTS}, in.tracepoints > 0);
    Apply({ID_BREAK_CLEAR, ID_BREAK_CLEAR_ON_SRC, ID_BREAK_CLEAR_ON_DATA, ID_BREAK_CLEAR_ON_SYMBOL,
           ID_BREAK_ENABLE, ID_BREAK_ENABLE_ON_SRC, ID_BREAK_ENABLE_ON_DATA, ID_BREAK_ENABLE_ON_SYMBOL,
           ID_BREAK_DISABLE, ID_BREAK_DISABLE_ON_SRC, ID_BREAK_DISABLE_ON_DATA, ID_BREAK_DISABLE_ON_SYMBOL,
           ID_BREAK_SET, ID_BREAK_SET_EX, ID_BREAK_SET_ON_SRC, ID_BREAK_SET_ON_SRC_EX, ID_BREAK_SET_ON_DATA,
           ID_BREAK_SET_ON_SYMBOL, ID_TRACE_SET_POINT, ID_TRACE_CLEAR_POINT, ID_TRACE_ENABLE_POINT,
           ID_TRACE_DISABLE_POINT},
          always);
    // Enabled at all times, with visibility left to whoever set it.
    Apply({ID_BREAK_ENABLE_ALL, ID_BREAK_DISABLE_ALL}, always, kKeep);
    // 15. target, utilities, scripts
    Apply({ID_TARGET_SET_REG, ID_TARGET_GET_REG, ID_TARGET_WRITE_U32, ID_TARGET_WRITE_U16, ID_TARGET_WRITE_U8, ID_TARGET_READ_U32, ID_TARGET_READ_U16, ID_TARGET_READ_U8, ID_TARGET_FILL_MEMORY, ID_TARGET_FILL_MEMORY_EX, ID_TARGET_LOAD_MEMORY, ID_TARGET_SAVE_MEMORY, ID_TARGET_SET_ACCESS_WIDTH, ID_TARGET_LOAD_MEMORY_MAP, ID_TARGET_ADD_MEMORY_SEGMENT, ID_UTIL_SLEEP, ID_UTIL_LOG, ID_UTIL_LOG_HEX, ID_UTIL_ERROR, ID_DEBUG_EXEC, ID_DEBUG_EXEC_ADD_COMMAND_ON_OPEN, ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC, ID_EXEC_DOWNLOAD,
           ID_SCRIPT_EXEC, ID_SCRIPT_DEFINE_CONST},
          always);
    // A command whose slot is not written yet cannot run: it answers "Command disabled"
    // instead of succeeding without doing anything.
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Actions without an id give a negative number and are passed over. The sweep must stay
        // behind the rules, since they grant availability to whole groups without looking at
        // connectedActions_.
        const int id = FindActionId(action);
        if (id >= 0 && !connectedActions_.contains(action)) SetActionAvailable(id, false);
    }
    // A menu's own action is a child of the menu and not of the window, so the search above does
    // not find it and these two are checked by hand.
    for (QAction* menuAction : {ui_.menuReset->menuAction(), ui_.menuConnect->menuAction()}) {
        const int id = FindActionId(menuAction);
        if (id >= 0 && !connectedActions_.contains(menuAction)) SetActionAvailable(id, false);
    }
    // 16. texts
    UpdateActionTextFileSave();
    UpdateActionTextWindowShowFullScreen();
}
