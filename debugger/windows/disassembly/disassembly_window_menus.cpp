// The disassembly window's context menus (canvas and side bar) and its export
// command, which asks the export dialog and runs Export.Disassembly.

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include "action_invocation.h"
#include "action_ids.h"
#include "disassembly_export_dialog.h"
#include "disassembly_window.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "plugin_script_manager.h"
#include "side_bar.h"
#include "unattended_gate.h"
#include "popup_menu.h"

namespace {

// A separator only between groups (never first).
void Separate(QMenu* menu) {
    // The emptiness test comes first because last() needs at least one action. A group whose
    // commands were all skipped leaves a separator at the end, and the second test keeps another
    // from following it.
    if (!menu->isEmpty() && !menu->actions().last()->isSeparator()) menu->addSeparator();
}

// Looks each command up by id and skips the ones that are missing or hidden. The menu does not
// take ownership of these actions, so deleting it leaves them usable by other windows.
void AddShared(QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids)
        if (QAction* a = GetAction(id); a && a->isVisible()) menu->addAction(a);
}

}  // namespace

// Builds a new menu on each call, and the caller deletes it.
QMenu* CDisassemblyWindow::CreateContextMenu() {
    // Has to run before entries are added: AddShared tests visibility once, while the menu is
    // being built, so a command skipped then stays out of this menu.
    UpdateActions();
    QString text = GetSelectedText();
    // Quick watch can work on the word under the cursor, but copying needs a real selection, so
    // the copy entry tests GetSelectedText again instead of this text.
    if (text.isEmpty()) text = GetWordUnderCursor();
    auto* menu = new QMenu(this);
    if (!GetSelectedText().isEmpty()) AddShared(menu, {ID_EDIT_COPY});
    if (!text.isEmpty()) AddShared(menu, {ID_WATCH_QUICK});
    Separate(menu);
    AddShared(menu, {ID_BP_CLEAR, ID_BP_CLEAR_START_TP, ID_BP_CLEAR_STOP_TP, ID_BP_SET, ID_BP_EDIT_DIALOG,
                     ID_BP_SET_START_TP, ID_BP_SET_STOP_TP});
    Separate(menu);
    menu->addActions({actionSetNextPC_, actionRunToCursor_});
    Separate(menu);
    AddShared(menu, {ID_SHOW_DEFINITION, ID_SHOW_DECLARATION, ID_SHOW_SOURCE, ID_SHOW_DATA});
    menu->addAction(actionShowTargetAddr_);
    Separate(menu);
    menu->addActions({actionGotoPC_, actionGoBack_, actionGoForward_, actionGotoAddr_});
    Separate(menu);
    menu->addAction(actionLoadPlugin_);
    AddEditPluginMenu(menu);
    menu->addAction(actionReloadPlugins_);
    Separate(menu);
    menu->addActions({actionShowSource_, actionShowLabels_, actionShowCodeProfile_, actionShowInstEncodings_,
                      actionShowPseudoInsts_});
    Separate(menu);
    menu->addAction(ui.actionWinExport);
    return menu;
}

void CDisassemblyWindow::AddEditPluginMenu(QMenu* menu) {
    // One entry per loaded disassembly-support script: its file opens in the source editor.
    const QIcon pencil(QStringLiteral(":/Resources/Icons/script--pencil.png"));
    // The submenu belongs to the menu passed in and is destroyed with it, together with its
    // entries and their connections.
    QMenu* edit = menu->addMenu(pencil, tr("Edit Plugin"));
    const QList<CJavaScript*> scripts = CJavaScriptManager::Instance()->GetScripts(PluginScriptDasm);
    for (const CJavaScript* script : scripts)
        connect(edit->addAction(pencil, script->FileName()), &QAction::triggered, this,
                &CDisassemblyWindow::OnActionEditPluginTriggered);
    // With no script loaded the submenu stays in place but cannot be opened.
    edit->setEnabled(!scripts.isEmpty());
}

QMenu* CDisassemblyWindow::CreateSidebarMenu() {
    UpdateActions();
    auto* menu = new QMenu(this);
    AddShared(menu, {ID_BP_CLEAR, ID_BP_CLEAR_START_TP, ID_BP_CLEAR_STOP_TP, ID_BP_SET, ID_BP_EDIT_DIALOG,
                     ID_BP_SET_START_TP, ID_BP_SET_STOP_TP});
    Separate(menu);
    menu->addActions({actionShowCodeProfile_, actionResetCodeProfile_});
    return menu;
}

void CDisassemblyWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty()) return;
    // The menu is a child of this window, so it dies too if the window is destroyed while Exec
    // runs. The QPointer is then null and the delete does nothing, where a plain pointer would be
    // deleted twice.
    QPointer<QMenu> menu = CreateContextMenu();
    CPopupMenu::Exec(menu, canvas_->mapToGlobal(pos));
    delete menu;
}

void CDisassemblyWindow::ShowContextMenu(const QPoint& pos) {
    // The side bar's geometry is relative to its parent widget, so the window position is mapped
    // there before the test.
    if (sideBar_->geometry().contains(sideBar_->parentWidget()->mapFrom(this, pos))) {
        QPointer<QMenu> menu = CreateSidebarMenu();
        CPopupMenu::Exec(menu, mapToGlobal(pos));
        delete menu;
    } else {
        OnContextMenuRequested(canvas_->mapFrom(this, pos));
    }
}

QPoint CDisassemblyWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    const CDisassemblyLineTable& t = Table();
    // A menu opened from the keyboard goes just below the cursor row rather than at the mouse.
    // With 16-pixel rows, top 100 and cursor row 103, y is 16 * 4 + 5 = 69, in the window
    // coordinates ShowContextMenu expects.
    if (event->reason() != QContextMenuEvent::Mouse && t.cursorRow >= 0)
        return canvas_->mapTo(this, QPoint(5, lineHeight_ * (t.cursorRow - t.top + 1) + 5));
    return mapFromGlobal(event->globalPos());
}

void CDisassemblyWindow::OnActionExportTriggered() {
    // A script or the automation port runs Export.Disassembly itself.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Export Disassembly Data"), tr("Export the disassembly"), tr("Cancel"), 0);
        return;
    }
    CDisassemblyExportDialog dialog(GuiUtil::GetMainWindow());
    DASM_EXPORT_SETTINGS s = dialog.GetSettings();
    const CDisassemblyLineTable& t = Table();
    s.StartAddr = t.GetAddrOfRow(t.top);
    // Proposes the row after the last visible one, limited to the table's last row: top 200 with
    // 40 visible rows out of 230 gives row 229.
    s.EndAddr = t.GetAddrOfRow(std::min(t.top + GetVisibleRowCount(), t.RowCount() - 1));
    // The start is settled before the end, because an end without an address falls back to the
    // start and must not pick up DASM_NO_ADDR from it.
    if (s.StartAddr == DASM_NO_ADDR) s.StartAddr = 0;
    if (s.EndAddr == DASM_NO_ADDR) s.EndAddr = s.StartAddr;
    s.hFunc = ELFW_GetFuncByAddr(GetCursorAddr(), false);
    if (s.hFunc) s.EntityText = ELFW_GetSymFullName(s.hFunc, 0);
    dialog.SetSettings(s);
    if (dialog.exec() != QDialog::Accepted) return;
    // Read back from the dialog, since s holds only the values proposed before the user changed
    // them.
    const DASM_EXPORT_SETTINGS chosen = dialog.GetSettings();
    RunAction(ID_EXPORT_DASM, chosen.FilePath, chosen.EntityText, QString::number(chosen.Flags));
}
