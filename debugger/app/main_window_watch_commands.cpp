// The main window's commands that put symbols into table windows by name
// (Window.Add, Insert, Remove, Clear) and the watch commands that address the
// current watch window through them (Watch.Add, Insert, Remove, Dialog).

#include "action_invocation.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "main_window.h"
#include "model_view_window.h"
#include "msg_catalogue.h"
#include "quick_watch_dialog.h"
#include "text_util.h"
#include "unattended_gate.h"

namespace {

enum : int {
    kWatchIdWindowAdd = 118,
    kIdWindowInsert = 119,
    kIdWindowRemove = 120,
    kIdWindowClear = 121,
    kIdWatchAdd = 290,
    kIdWatchInsert = 291,
    kIdWatchRemove = 292,
    kIdWatchDialog = 293,
    kIdWatchQuick = 289,
};
enum : int { kMsgInvalidParameter = 35, kMsgWindowNotFound = 53, kMsgUnknownSymbol = 55 };

QString MainWindowWatchCatalogueMessage(int id) { return QString::fromUtf8(MSG_GetText(id, nullptr, 0)); }

}  // namespace

// Window.Add / Insert / Remove: the window by name, a table window whose
// contents may change, a symbol text; Add and Insert show a closed window.
void CMainWindow::RunWindowItemCommand(int id) {
    if (!CheckActionInvocation(id, -1)) return;
    const QStringList arguments = GetActionParameters(id);
    const QString name = arguments.value(0);
    const QString symbol = arguments.value(1);
    CWindow* window = FindWindowByName(name);
    if (!window) return ReportActionError(id, MainWindowWatchCatalogueMessage(kMsgWindowNotFound), UtilQuote(name));
    auto* table = dynamic_cast<CModelViewWindow*>(window);
    if (!table || !table->IsContentsModifiable())
        return ReportActionError(id, MainWindowWatchCatalogueMessage(kMsgInvalidParameter), UtilQuote(name));
    if (symbol.isEmpty()) return ReportActionError(id, MainWindowWatchCatalogueMessage(kMsgUnknownSymbol), QString());
    if (id == kWatchIdWindowAdd)
        table->AddItem(symbol);
    else if (id == kIdWindowInsert)
        table->InsertItem(symbol, arguments.value(2).trimmed().toInt());
    else
        table->RemoveItem(symbol);
    if (id != kIdWindowRemove && !window->IsOpen()) ShowDebugWindow(window);
}

void CMainWindow::OnActionWindowAddTriggered() { RunWindowItemCommand(kWatchIdWindowAdd); }
void CMainWindow::OnActionWindowInsertTriggered() { RunWindowItemCommand(kIdWindowInsert); }
void CMainWindow::OnActionWindowRemoveTriggered() { RunWindowItemCommand(kIdWindowRemove); }

void CMainWindow::OnActionWindowClearTriggered() {
    if (!CheckActionInvocation(kIdWindowClear, -1)) return;
    const QString name = GetActionParameters(kIdWindowClear).value(0);
    CWindow* window = FindWindowByName(name);
    if (!window) return ReportActionError(kIdWindowClear, MainWindowWatchCatalogueMessage(kMsgWindowNotFound), UtilQuote(name));
    if (!window->IsContentsModifiable())
        return ReportActionError(kIdWindowClear, MainWindowWatchCatalogueMessage(kMsgInvalidParameter), UtilQuote(name));
    window->Clear();
}

void CMainWindow::OnActionWatchAddTriggered() {
    if (!CheckActionInvocation(kIdWatchAdd, -1)) return;
    const QString expression = GetActionParameters(kIdWatchAdd).value(0);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    // The nested Window.Add is neither echoed nor reported: Watch.Add stands for it.
    RunActionQuiet(kWatchIdWindowAdd, watch->GetName(), expression);
    SetActionArguments(kIdWatchAdd, expression);
}

void CMainWindow::OnActionWatchInsertTriggered() {
    if (!CheckActionInvocation(kIdWatchInsert, -1)) return;
    const QStringList arguments = GetActionParameters(kIdWatchInsert);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    if (QAction* own = GetAction(kIdWatchInsert)) own->setData(QVariant());
    RunAction(kIdWindowInsert, watch->GetName(), arguments.value(0), arguments.value(1));
}

void CMainWindow::OnActionWatchRemoveTriggered() {
    if (!CheckActionInvocation(kIdWatchRemove, -1)) return;
    const QString expression = GetActionParameters(kIdWatchRemove).value(0);
    CWindow* watch = GetCurrentWatchWindow();
    if (!watch) return;
    if (QAction* own = GetAction(kIdWatchRemove)) own->setData(QVariant());
    RunAction(kIdWindowRemove, watch->GetName(), expression);
}

void CMainWindow::OnActionWatchDialogTriggered() {
    if (!CheckActionInvocation(kIdWatchDialog, -1)) return;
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
    if (!text.isEmpty()) RunAction(kWatchIdWindowAdd, watch->GetName(), text);
}

void CMainWindow::OnActionWatchQuickTriggered() {
    if (!CheckActionInvocation(kIdWatchQuick, -1)) return;
    const QString expression = GetActionParameters(kIdWatchQuick).value(0);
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
