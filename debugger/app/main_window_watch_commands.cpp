// The main window's commands that put symbols into table windows by name
// (Window.Add, Insert, Remove, Clear) and the watch commands that address the
// current watch window through them (Watch.Add, Insert, Remove, Dialog).

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "main_window.h"
#include "model_view_window.h"
#include "quick_watch_dialog.h"
#include "text_util.h"
#include "unattended_gate.h"

// Window.Add / Insert / Remove: the window by name, a table window whose
// contents may change, a symbol text; Add and Insert show a closed window.
void CMainWindow::RunWindowItemCommand(int id) {
    if (!CheckActionInvocation(id, -1)) return;
    const QStringList arguments = GetActionParameters(id);
    const QString name = arguments.value(0);
    const QString symbol = arguments.value(1);
    CWindow* window = FindWindowByName(name);
    if (!window) return ReportActionError(id, CatalogueMessage(kMsgUnknownWindow), UtilQuote(name));
    auto* table = dynamic_cast<CModelViewWindow*>(window);
    if (!table || !table->IsContentsModifiable())
        return ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), UtilQuote(name));
    if (symbol.isEmpty()) return ReportActionError(id, CatalogueMessage(kMsgUnknownSymbol), QString());
    if (id == ID_WINDOW_ADD)
        table->AddItem(symbol);
    else if (id == ID_WINDOW_INSERT)
        table->InsertItem(symbol, arguments.value(2).trimmed().toInt());
    else
        table->RemoveItem(symbol);
    if (id != ID_WINDOW_REMOVE && !window->IsOpen()) ShowDebugWindow(window);
}

void CMainWindow::OnActionWindowAddTriggered() { RunWindowItemCommand(ID_WINDOW_ADD); }
void CMainWindow::OnActionWindowInsertTriggered() { RunWindowItemCommand(ID_WINDOW_INSERT); }
void CMainWindow::OnActionWindowRemoveTriggered() { RunWindowItemCommand(ID_WINDOW_REMOVE); }

void CMainWindow::OnActionWindowClearTriggered() {
    if (!CheckActionInvocation(ID_WINDOW_CLEAR, -1)) return;
    const QString name = GetActionParameters(ID_WINDOW_CLEAR).value(0);
    CWindow* window = FindWindowByName(name);
    if (!window) return ReportActionError(ID_WINDOW_CLEAR, CatalogueMessage(kMsgUnknownWindow), UtilQuote(name));
    if (!window->IsContentsModifiable())
        return ReportActionError(ID_WINDOW_CLEAR, CatalogueMessage(kMsgInvalidParameter), UtilQuote(name));
    window->Clear();
}

void CMainWindow::OnActionWatchAddTriggered() {
    if (!CheckActionInvocation(ID_WATCH_ADD, -1)) return;
    const QString expression = GetActionParameters(ID_WATCH_ADD).value(0);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    // The nested Window.Add is neither echoed nor reported: Watch.Add stands for it.
    RunActionQuiet(ID_WINDOW_ADD, watch->GetName(), expression);
    SetActionArguments(ID_WATCH_ADD, expression);
}

void CMainWindow::OnActionWatchInsertTriggered() {
    if (!CheckActionInvocation(ID_WATCH_INSERT, -1)) return;
    const QStringList arguments = GetActionParameters(ID_WATCH_INSERT);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    RunAction(ID_WINDOW_INSERT, watch->GetName(), arguments.value(0), arguments.value(1));
}

void CMainWindow::OnActionWatchRemoveTriggered() {
    if (!CheckActionInvocation(ID_WATCH_REMOVE, -1)) return;
    const QString expression = GetActionParameters(ID_WATCH_REMOVE).value(0);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    RunAction(ID_WINDOW_REMOVE, watch->GetName(), expression);
}

void CMainWindow::OnActionWatchDialogTriggered() {
    if (!CheckActionInvocation(ID_WATCH_DIALOG, -1)) return;
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    const QString title = watch->HasFocus() ? tr("Add") : tr("Watch");
    // Nothing modal without a person: the question is answered with "nothing added".
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(title, tr("Expression"), tr("Cancel"), 0);
        return;
    }
    auto* dialog = new CInputDialog(this);
    dialog->setWindowTitle(title);
    dialog->SetGroupBoxTitle(tr("Expression"));
    dialog->setWindowIcon(GuiUtil::GetIcon(QStringLiteral("eye--plus.png")));
    const QString text = dialog->GetTextValue();
    delete dialog;
    if (!text.isEmpty()) RunAction(ID_WINDOW_ADD, watch->GetName(), text);
}

void CMainWindow::OnActionWatchQuickTriggered() {
    if (!CheckActionInvocation(ID_WATCH_QUICK, -1)) return;
    const QString expression = GetActionParameters(ID_WATCH_QUICK).value(0);
    // Without a person nothing opens at all.
    if (Unattended::IsUnattended()) {
        Unattended::AnswerWithoutAsking(tr("Quick Watch"), expression, tr("Close"), 0);
        return;
    }
    auto* dialog = new CQuickWatchDialog(this);
    dialog->RestoreState();
    dialog->SetExpression(expression);
    // A script goes on at once: the dialog stays open without a modal loop.
    if (Unattended::IsScriptedCommand()) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return;
    }
    dialog->exec();
    delete dialog;
}
