// How the user puts expressions into the data sampling window and takes them
// out (context menus, the add and remove actions, drops), the Tab cycle through
// its parts, the default display formats of new rows, the sampling-frequency
// submenu, and the link between a selected sample and a time elsewhere.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>

#include "action_ids.h"
#include "action_invocation.h"
#include "msg_catalogue.h"
#include "data_sample_store.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "expression.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "message_box.h"
#include "popup_menu.h"
#include "sample_table_widget.h"
#include "sampling_menus.h"
#include "symbol.h"
#include "table_roles.h"
#include "tree_view.h"
#include "unattended_gate.h"

namespace {
const QString kSymbolMimeType = QStringLiteral(".symbol");

// The clear question, unless there is nothing to clear or no one to ask (a
// command from a script is its own confirmation).
bool SamplesMayBeCleared() {
    // The tests run left to right, so the message box opens only when samples exist and a dialog
    // may be shown; in the other cases the answer is yes at once. Callers must ask before they
    // change the expression list and stop when this returns false.
    return DataSampleCount() == 0 || Unattended::ModalBlocked() || CMessageBox::ConfirmClearSamplingData() == 1;
}
}  // namespace

// The sampler's own check decides, so other windows offer exactly what it accepts. The reason for
// a refusal goes into a local string and is dropped, because callers want just a yes or no.
bool CDataSamplingWindow::IsExpressionSampleable(const QString& text) {
    if (text.isEmpty()) return false;
    QString discarded;
    return CanSampleExpression(text, discarded);
}

// Uses the sample table, the frequency box and the base class's actions, so these must exist
// before the call.
void CDataSamplingWindow::ConnectExpressionActions() {
    // The form's two actions: their keys work only inside this window.
    struct FormAction {
        const char *name, *text, *toolTip, *statusTip, *icon;
    };
    // The window is the parent of each action and so destroys it. addAction() matters as well: a
    // shortcut with a widget context works only for an action that has been added to a widget.
    auto make = [this](const FormAction& form) {
        auto* action = new QAction(QString::fromLatin1(form.text), this);
        action->setObjectName(QString::fromLatin1(form.name));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setToolTip(QString::fromLatin1(form.toolTip));
        action->setStatusTip(QString::fromLatin1(form.statusTip));
        action->setIcon(GuiUtil::GetIcon(QString::fromLatin1(form.icon)));
        addAction(action);
        return action;
    };
    removeAction = make({"actionDataGraphRemove", "&Remove", "Remove Selected Item", "Remove Symbol from Watched Data",
                         "cross-script.png"});
    removeAction->setShortcut(QKeySequence::Delete);
    ConnectAction(removeAction, this, &CDataSamplingWindow::OnActionRemoveTriggered);
    graphAction = make({"actionDataGraphAdd", "&Graph", "Graph Symbol", "Add Symbol to Traced Data", "signal-add.png"});
    ConnectAction(graphAction, this, &CDataSamplingWindow::OnActionDataGraphAddTriggered);
    // DataGraph.Add lands here unless another window claimed the command first.
    if (!GetAction(ID_DATA_GRAPH_ADD)) LinkAction(ID_DATA_GRAPH_ADD, graphAction);
    ui.actionWinAdd->setText(QStringLiteral("Add &Expression..."));
    ui.actionWinAdd->setIcon(GuiUtil::GetIcon(QStringLiteral("symbol-plus.png")));
    ui.actionWinClear->setText(QStringLiteral("&Remove All"));
    connect(SampleTable(), &CTableWidget::RowSelected, this, &CDataSamplingWindow::OnSampleListRowSelected);
    // These two controls would otherwise handle Tab themselves; the filter lets eventFilter() see
    // the key first and run the window's own Tab cycle.
    for (QWidget* w : {static_cast<QWidget*>(SampleTable()), static_cast<QWidget*>(freqCombo)}) w->installEventFilter(this);
    if (GetView()) {
        GetView()->setDragDropMode(QAbstractItemView::DragDrop);
        GetView()->viewport()->setAcceptDrops(true);
    }
}

// ---- adding and removing --------------------------------------------------------------

void CDataSamplingWindow::ApplyDefaultDisplayFormats(int n) {
    // Walks backwards from the last row and stops after n rows or at the top, so an n larger than
    // the list is harmless. With 5 expressions and n = 2 it visits rows 4 and 3.
    CDataSamplingSetupModel* model = SetupModel();
    const int count = model->ExpressionCount();
    for (int row = count - 1; row >= 0 && row >= count - n; --row) {
        const CExpression* expression = model->GetExpression(row);
        if (!expression) continue;
        const CSymbol& symbol = expression->GetResult();
        // A result with neither type text nor type handle has no known type to choose a format by,
        // so the row keeps the format it has.
        if (symbol.type.text.isEmpty() && symbol.type.typeHandle == 0) continue;
        const uint32_t kind = symbol.GetValueClass();
        // Characters, pointers and enumerations read best in hexadecimal.
        const int format = kind == 1 || kind == 15 || kind == 16 ? 16 : 10;
        const QModelIndex index = model->index(row, 0);
        // A row already in the wanted format is left alone, which spares a needless write to the
        // model.
        if (model->data(index, ROLE_DISPLAY_FORMAT).toInt() == format) continue;
        model->setData(index, format, ROLE_DISPLAY_FORMAT);
    }
}

void CDataSamplingWindow::OnActionAddTriggered() {
    // Under the unattended gate the dialog answers Cancel itself, and says so.
    CInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Expression"));
    dialog.SetLabelText(QStringLiteral("Add Expression"));
    dialog.SetGroupBoxTitle(QStringLiteral("Expression"));
    dialog.SetTextValue(QString());
    dialog.setWindowIcon(QIcon(QStringLiteral(":/icons/symbol-plus.png")));
    // Text of blanks only is trimmed to nothing and ends the action before the clear question is
    // asked. Otherwise the addition runs as a command with the window's name and the text, not as
    // a direct call to AddItem().
    const QString text = dialog.GetTextValue().trimmed();
    if (text.isEmpty() || !SamplesMayBeCleared()) return;
    RunAction(ID_WINDOW_ADD, GetName(), text);
}

void CDataSamplingWindow::OnActionRemoveTriggered() {
    // The view's index is mapped to the source model first, because the row is compared with the
    // expression count and used to look up the expression's text.
    const QModelIndex current = GetView() ? ToSourceIndex(GetView()->currentIndex()) : QModelIndex();
    // Only a top-level row that holds an expression can be removed. Child rows, such as members of
    // an expanded value, and rows past the last expression are ignored.
    if (!current.isValid() || current.parent().isValid() || current.row() >= SetupModel()->ExpressionCount()) return;
    if (!SamplesMayBeCleared()) return;
    RunAction(ID_WINDOW_REMOVE, GetName(), GetExpressionTexts().value(current.row()));
}

// Three cases: a blank first argument is reported as an error, a usable one is passed on as a
// Window.Add command, and no argument at all just refreshes the actions.
void CDataSamplingWindow::OnActionDataGraphAddTriggered() {
    // Only a command invocation names an expression; a bare trigger has nothing to add.
    const QStringList arguments = GetActionParameters(ID_DATA_GRAPH_ADD);
    if (!arguments.isEmpty() && arguments.value(0).trimmed().isEmpty()) {
        ReportActionError(ID_DATA_GRAPH_ADD, QString::fromUtf8(MSG_GetText(35, nullptr, 0)));
    } else if (!arguments.isEmpty()) {
        const QString expression = arguments.value(0);
        // The expression is copied out before the parameters are emptied. They are emptied even if
        // the user then declines the clear question, so a later bare trigger does not find the old
        // expression and add it.
        SetActionParameters(ID_DATA_GRAPH_ADD, QStringList());
        if (SamplesMayBeCleared()) {
            ResetActionInvocation(ID_DATA_GRAPH_ADD);
            RunAction(ID_WINDOW_ADD, GetName(), expression);
        }
    }
    UpdateActions();
}

void CDataSamplingWindow::OnFocusChanged(bool focused) {
    // The focus proxy is the setup view, whichever page shows: the page takes the
    // focus it should have. A control of the tab strip the user clicked keeps it.
    QWidget* focus = focusWidget();
    // isAncestorOf() is false for the frame itself, so this holds only for a control inside the
    // strip, such as the one just clicked.
    const bool stripControl = focus && frameTabBar->isAncestorOf(focus);
    if (focused && !stripControl) {
        OnTabIndexChanged();
    } else {
        // Reached when the focus is lost or rests on a strip control: the page is still brought in
        // line with the tab, but no focus is moved.
        pages->setCurrentIndex(VisibleTab());
        Repaint();
    }
    // Gaining the focus counts as a click on the current item, so whatever follows the clicked
    // item matches this window again.
    if (focused && GetView() && GetView()->currentIndex().isValid()) {
        OnItemClicked(ToSourceIndex(GetView()->currentIndex()));
        UpdateActions();
    }
    CWindow::OnFocusChanged(focused);
}

void CDataSamplingWindow::OnActionClearTriggered() {
    // Unlike adding or removing one expression, this asks even when no samples are stored, since
    // the expression list itself is about to go.
    if (!Unattended::ModalBlocked() && CMessageBox::ConfirmClear(ui.actionWinClear) != 1) return;
    CModelViewWindow::OnActionClearTriggered();
}

void CDataSamplingWindow::OnDragEnter(QDragEnterEvent* event) {
    if (!event || !event->mimeData() || !GetView() || GetView()->dragDropMode() == QAbstractItemView::NoDragDrop) return;
    if (event->mimeData()->hasFormat(kSymbolMimeType) || event->mimeData()->hasText()) event->acceptProposedAction();
}

void CDataSamplingWindow::OnDragDrop(QDropEvent* event) {
    if (!event || !event->mimeData() || !GetView()) return;
    const QAbstractItemView::DragDropMode mode = GetView()->dragDropMode();
    const QString text = event->mimeData()->text();
    // The view's mode must allow drops from outside, so drag-only and internal-move modes are
    // refused here, as is a drop without text.
    if ((mode != QAbstractItemView::DragDrop && mode != QAbstractItemView::DropOnly) || text.isEmpty()) return;
    // The whole text is one request, whatever it holds; the check decides.
    RunAction(ID_DATA_GRAPH_ADD, text);
    // The drop counts as accepted once the command has been issued, whether or not the expression
    // ends up in the list.
    event->acceptProposedAction();
}

// The two lists run in parallel: SavedFormats[i] belongs to SavedExpressions[i]. RestoreState()
// relies on that order.
void CDataSamplingWindow::BackupState() {
    SavedExpressions = GetExpressionTexts();
    SavedFormats.clear();
    for (int row = 0; row < SavedExpressions.size(); ++row) SavedFormats << SetupModel()->GetDisplayFormat(row);
    CModelViewWindow::BackupState();
}

void CDataSamplingWindow::RestoreState(int doNotRestoreFlags) {
    Clear();
    // An expression refused now shifts the later rows up, which is why the loop below compares
    // texts before it applies a format. If a, b, c were saved and b is refused, row 1 holds c
    // while the saved entry is b, so c does not receive b's format. A saved format of 0 is not
    // applied.
    AddExpressions(SavedExpressions, false);
    // The rows come back with the formats the user gave them, not the defaults.
    for (int row = 0; row < SetupModel()->ExpressionCount() && row < SavedFormats.size(); ++row)
        if (SavedFormats[row] != 0 && GetExpressionTexts().value(row) == SavedExpressions.value(row))
            SetupModel()->setData(SetupModel()->index(row, 0), SavedFormats[row], ROLE_DISPLAY_FORMAT);
    CModelViewWindow::RestoreState(doNotRestoreFlags);
}

// ---- menus ----------------------------------------------------------------------------

QMenu* CDataSamplingWindow::BuildSamplingFreqMenu(QWidget* parent) { return ::BuildSamplingFreqMenu(freqCombo, parent); }

// The caller owns the returned menu and must delete it. Actions are refreshed first because the
// entries depend on their current state, for example whether Remove All is visible.
QMenu* CDataSamplingWindow::BuildSetupContextMenu() {
    UpdateActions();
    auto* menu = new QMenu(this);
    const QModelIndex current = GetView() ? ToSourceIndex(GetView()->currentIndex()) : QModelIndex();
    const bool row = current.isValid() && !current.parent().isValid() && current.row() < SetupModel()->ExpressionCount();
    if (row) menu->addAction(removeAction);
    AddMenuSeparator(menu, QString());
    if (row) AddDisplayFormatMenu(menu);
    AddDisplayAllAsMenu(menu);
    // The submenu gets the menu as its parent, so deleting the menu deletes it too.
    menu->addMenu(BuildSamplingFreqMenu(menu));
    AddMenuSeparator(menu, QString());
    menu->addAction(ui.actionWinAdd);
    if (ui.actionWinClear->isVisible()) menu->addAction(ui.actionWinClear);
    AddMenuSeparator(menu, QString());
    if (QAction* reset = GetAction(ID_TIMELINE_RESET)) menu->addAction(reset);
    AddItemDisplayFormatMenu(menu);
    return menu;
}

QMenu* CDataSamplingWindow::BuildSamplesContextMenu() {
    UpdateActions();
    return BuildSampleTableMenu(freqCombo, SampleTable(), ui.actionWinShowToolbar, this);
}

void CDataSamplingWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty() || !isVisible()) return;
    const bool setup = VisibleTab() == 0;
    QMenu* menu = setup ? BuildSetupContextMenu() : BuildSamplesContextMenu();
    // The position is relative to the view's viewport on the setup page and to the window on the
    // samples page; mapping it from the wrong widget would open the menu displaced.
    const QPoint global = setup && GetView() ? GetView()->viewport()->mapToGlobal(pos) : mapToGlobal(pos);
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        CPopupMenu::Exec(menu, global);
    }
    // A fresh menu is built for each request, so it is deleted here even if it was empty and never
    // shown.
    delete menu;
}

QList<QAction*> CDataSamplingWindow::GetHeaderMenuActions() {
    // The base list starts with its separator; the tool-bar switch goes right after it.
    QList<QAction*> actions = CModelViewWindow::GetHeaderMenuActions();
    // Index 1 is the place after the leading separator; an empty base list has no such place, so
    // the switch goes to index 0.
    actions.insert(actions.isEmpty() ? 0 : 1, ui.actionWinShowToolbar);
    actions << GetSeparator() << ui.actionWinExport;
    return actions;
}

void CDataSamplingWindow::OnActionShowToolbarTriggered() {
    frameTabBar->setVisible(ui.actionWinShowToolbar->isChecked());
}

void CDataSamplingWindow::OnFlagChanged(int flag, bool value) {
    CModelViewWindow::OnFlagChanged(flag, value);
    if (flag != WF_TOOL_BAR_SHOWN) return;
    // setChecked() emits toggled but not triggered, so updating the action from the flag does not
    // look like a user's click. The strip is therefore shown or hidden explicitly on the next
    // line.
    ui.actionWinShowToolbar->setChecked(value);
    frameTabBar->setVisible(value);
}

// ---- keys and time --------------------------------------------------------------------

void CDataSamplingWindow::OnTabKeyPressed() {
    // The cycle runs from the sample table to the frequency box, then to the setup view and back
    // to the table. Focus anywhere else also leads to the table. The page is switched before its
    // widget gets the focus, so the focus lands on something visible.
    QWidget* setupView = GetView() ? GetView()->viewport() : nullptr;
    QWidget* focus = focusWidget();
    if (focus == SampleTable()) {
        freqCombo->setFocus(Qt::TabFocusReason);
    } else if (focus == freqCombo) {
        SetVisibleTab(0);
        if (setupView) setupView->setFocus(Qt::TabFocusReason);
    } else {
        SetVisibleTab(1);
        SampleTable()->setFocus(Qt::TabFocusReason);
    }
}

void CDataSamplingWindow::OnTabIndexChanged() {
    // Read before the page changes, because hiding the page that holds the focus can move the
    // focus elsewhere and the answer would then be wrong.
    const bool focus = HasFocus();
    pages->setCurrentIndex(VisibleTab());
    if (VisibleTab() == 0) {
        if (focus && GetView()) GetView()->viewport()->setFocus();
    } else {
        // A negative row means nothing is selected. Otherwise the selected sample is scrolled into
        // view, as the selection may have changed while the other page was showing.
        if (SampleTable()->GetSelectedRow() >= 0) SampleTable()->ScrollToRow(SampleTable()->GetSelectedRow());
        if (focus) SampleTable()->setFocus();
    }
    Repaint();
}

bool CDataSamplingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool part = watched == SampleTable() || watched == freqCombo ||
                          (GetView() && (watched == GetView() || watched == GetView()->viewport()));
        // Just a forward Tab is taken. Returning true keeps Qt from also moving the focus along
        // its own chain; Tab with Shift and other keys go on to the base class.
        if (part && key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) {
            OnTabKeyPressed();
            return true;
        }
    }
    return CModelViewWindow::eventFilter(watched, event);
}

void CDataSamplingWindow::OnSampleListRowSelected(quint64 row) {
    // Sample times count from the start of the store's own scale, and the offset shifts them to
    // the time shared with other windows. With an offset of 1000, a sample at 250 is announced as
    // 1250; OnTimeSelected() subtracts the same offset.
    emit TimeSelected(DataTimeOffset + DataSampleTime(row));
}

void CDataSamplingWindow::OnTimeSelected(qint64 time) {
    if (DataSampleCount() == 0) return;
    // A time before the offset is clamped to 0: with an offset of 1000, time 900 gives -100, which
    // would become a huge number in the unsigned cast. The index is made signed so that an
    // all-ones result shows up as -1 and is rejected below.
    const auto row = static_cast<int64_t>(DataSampleIndexAt(static_cast<uint64_t>(std::max<int64_t>(0, time - DataTimeOffset))));
    // Stopping at a row that is already selected also ends the exchange when the time came from
    // this table's own selection.
    if (row < 0 || row == SampleTable()->GetSelectedRow()) return;
    // Scrolled first: the table keeps its selection as a row of the view, and a
    // row selected above the view's top would be lost by the scroll.
    SampleTable()->ScrollToRow(row);
    SampleTable()->SelectRow(row, false);
}
