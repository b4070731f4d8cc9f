// What the user does in the breakpoint window beyond its actions: clicks and
// activations in the list, the set, properties, data-breakpoint and tracepoint
// dialogs, drops, the dock title and the export texts of the check-box column.
#include "breakpoint_window.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

#include "action_invocation.h"
#include "app_log.h"
#include "bp_locations.h"
#include "action_ids.h"
#include "breakpoint_dialog.h"
#include "breakpoints_model.h"
#include "device.h"
#include "elfw_src_queries.h"
#include "enum_names.h"
#include "expression.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "point_entries.h"
#include "symbol.h"
#include "text_util.h"
#include "tracepoint_dialog.h"
#include "tree_view.h"
#include "typed_value.h"
#include "unattended_gate.h"
#include "watchpoint_dialog.h"

namespace {

// One value for the whole program, reached through the two static accessors and not kept per
// window. ReportMovedSrcLoc compares it with the place a breakpoint really got.
CSrcLoc g_lastSelectedSrcLoc{};

// Nothing modal opens without a person: the dialog counts as cancelled.
bool DialogBlocked(const QString& title) {
    // True means that the answer is already reported as Cancel, so the callers return before they
    // create their dialog.
    if (!Unattended::ModalBlocked()) return false;
    Unattended::AnswerWithoutAsking(title, QStringLiteral("dialog not opened"), QStringLiteral("Cancel"), 0);
    return true;
}

// Only the digits are upper-cased, which keeps the x of the prefix small: 255 gives 0xFF.
QString HexArg(uint64_t value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

}  // namespace

CSrcLoc CBreakpointWindow::LastSelectedSrcLoc() { return g_lastSelectedSrcLoc; }
void CBreakpointWindow::SetLastSelectedSrcLoc(const CSrcLoc& loc) { g_lastSelectedSrcLoc = loc; }

// ---- clicks and activation -----------------------------------------------------------------

void CBreakpointWindow::EmitInstSelected(U64 addr) {
    // Nothing is emitted without the focus, so a selection made while the user works in another
    // window reaches no listener.
    if (HasFocus()) emit InstSelected(addr);
}

void CBreakpointWindow::EmitSrcLocSelected(const CSrcLoc& loc) {
    if (HasFocus()) emit SrcLocSelected(loc, 0);
}

// Announces the clicked point's place and makes the point current. Breakpoint, data breakpoint and
// tracepoint are tried in this order, and each branch empties the other two members, so that after
// a click on a point only one of currentBp_, currentWp_ and currentTp_ is filled. A row that is
// none of them leaves all three as they were.
void CBreakpointWindow::OnItemClicked(const QModelIndex& index) {
    if (!model_ || !HasFocus()) return;
    const CBreakpoint bp = model_->GetBreakpointAtIndex(index);
    const WP wp = model_->GetDataBreakpointAtIndex(index);
    const TP tp = model_->GetTracepointAtIndex(index);
    if (bp.IsValid()) {
        // The form in which the breakpoint was set is emitted last: the source line for a source
        // breakpoint, the address for an address breakpoint. The other form comes first, and only
        // if the line has code or the address has line information.
        if (bp.HasValidSrcLoc()) {
            if (ELFW_SrcLocHasCode(bp.SrcLoc)) EmitInstSelected(ELFW_GetAddrBySrcLoc(bp.SrcLoc));
            EmitSrcLocSelected(bp.SrcLoc);
        } else {
            if (ELFW_HasLineInfo(bp.Address)) EmitSrcLocSelected(ELFW_GetSrcLocByAddr(bp.Address));
            EmitInstSelected(bp.Address);
        }
        currentWp_ = WpEmpty();
        currentTp_ = TpEmpty();
        currentBp_ = bp;
    } else if (WpIsUsable(wp)) {
        EmitInstSelected(wp.Addr);
        // A data breakpoint has no source line of its own; its symbol's place is used, and without
        // a symbol only the address is announced.
        if (const QString symbol = WpSymbolName(wp); !symbol.isEmpty()) EmitSrcLocSelected(CSrcLoc::FromText(symbol, true));
        currentBp_ = CBreakpoint();
        currentTp_ = TpEmpty();
        currentWp_ = wp;
    } else if (TpIsValid(tp)) {
        if (TpSrcLoc(tp).IsValid()) EmitSrcLocSelected(TpSrcLoc(tp));
        EmitInstSelected(tp.Addr);
        currentBp_ = CBreakpoint();
        currentWp_ = WpEmpty();
        currentTp_ = tp;
    }
    UpdateActions();
}

// Double click or Enter shows the point's place; the check-box column only toggles.
void CBreakpointWindow::OnItemActivated(const QModelIndex& index) {
    if (!model_ || !HasFocus() || !index.isValid()) return;
    // A valid value for this role means the cell has a check box, which tells the check-box column
    // without its number.
    const bool checkCell = index.data(Qt::CheckStateRole).isValid();
    const CBreakpoint bp = model_->GetBreakpointAtIndex(index);
    const TP tp = model_->GetTracepointAtIndex(index);
    if (bp.IsValid()) {
        if (checkCell) return;
        // A source location wins over the address. A breakpoint with neither, its address being
        // kNone64, runs no action.
        if (bp.HasValidSrcLoc()) RunAction(ID_SHOW_SOURCE);
        else if (bp.Address != kNone64) RunAction(ID_SHOW_DISASSEMBLY);
    } else if (WpIsUsable(model_->GetDataBreakpointAtIndex(index))) {
        RunAction(ID_SHOW_SOURCE);
    } else if (TpIsValid(tp) && !checkCell) {
        RunAction(TpSrcLoc(tp).IsValid() ? ID_SHOW_SOURCE : ID_SHOW_DISASSEMBLY);
    }
}

void CBreakpointWindow::ReportMovedSrcLoc(const CBreakpoint& bp) {
    const CSrcLoc selected = g_lastSelectedSrcLoc;
    if (selected.file == bp.SrcLoc.file && selected.line == bp.SrcLoc.line) return;
    LogInfo(QStringLiteral("Cannot set breakpoint on source location %1. Setting breakpoint on next code line %2 instead.")
                .arg(UtilQuote(selected.ToNameString()), UtilQuote(bp.SrcLoc.ToNameString())));
}

// ---- set dialog ------------------------------------------------------------------------------

void CBreakpointWindow::RunSetDialog() {
    if (DialogBlocked(QStringLiteral("Set/Clear Breakpoint"))) return;
    auto* dialog = new CInputDialog(this);
    // Connected before the text is preset, so a change signal raised by the preset also reaches
    // the slot that sets up the OK button.
    connect(dialog, &CInputDialog::TextValueChanged, this, &CBreakpointWindow::OnInputDialogValueChanged);
    dialog->setWindowTitle(QStringLiteral("Set/Clear Breakpoint"));
    dialog->SetGroupBoxTitle(QStringLiteral("Location:"));
    dialog->SetTextValue(lastDialogInput_);
    dialog->SetHintText(QStringLiteral("Address:      \t\te.g.  0x80000000\nSource Line:  \t\te.g.  main.cpp:20\n"
                                       "Symbol Name:  \te.g.  main\n"));
    dialog->setWindowIcon(GuiUtil::GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
    GuiUtil::PlaceOverParent(dialog);
    const QString text = dialog->GetTextValue();
    // Cut before the delete, so the slot isn't called for a dialog that is being destroyed.
    disconnect(dialog, nullptr, this, nullptr);
    delete dialog;

    const U64 addr = EvalAddressExpression(text);
    // A text that gives no address changes nothing, and lastDialogInput_ keeps the last usable
    // input for the next time.
    if (addr == kNone64) return;
    lastDialogInput_ = text;
    emit InstSelected(addr);
    const CBreakpoint bp = model_->GetBreakpointAtAddr(addr);
    // The dialog works as a switch: an address without a breakpoint counts as BP_STATE_OFF and
    // gets one, while any other state, a disabled one included, leads to clearing.
    const uint32_t state = bp.IsValid() ? bp.State : uint32_t(BP_STATE_OFF);
    bool number = false;
    // The number itself isn't needed, only whether the text reads as one in base 16. If so, the
    // action for addresses gets it; a text such as main.cpp:20 goes to the one for source places.
    UtilTextToInt(text, 16, &number);
    if (state != BP_STATE_OFF) RunAction(number ? ID_BREAK_CLEAR : ID_BREAK_CLEAR_ON_SRC, text);
    else RunAction(number ? ID_BREAK_SET : ID_BREAK_SET_ON_SRC, text);
}

// While the location is typed: OK only for a text that gives an address, and
// it says what it will do there.
void CBreakpointWindow::OnInputDialogValueChanged(const QString& text) {
    // sender() is set only while a signal is being delivered, so a direct call of this slot ends
    // at the null check.
    auto* dialog = qobject_cast<CInputDialog*>(sender());
    if (!dialog) return;
    const U64 addr = EvalAddressExpression(text);
    QPushButton* ok = dialog->FindButtonBox() ? dialog->FindButtonBox()->button(QDialogButtonBox::Ok) : nullptr;
    if (!ok) return;
    ok->setEnabled(addr != kNone64);
    // Without an address the model isn't asked; the empty record isn't valid, so the disabled
    // button reads "Set".
    const CBreakpoint bp = addr == kNone64 ? CBreakpoint() : model_->GetBreakpointAtAddr(addr);
    ok->setText(bp.IsValid() && bp.State == BP_STATE_ON ? QStringLiteral("Clear") : QStringLiteral("Set"));
}

// ---- properties, data-breakpoint and tracepoint dialogs ------------------------------------

void CBreakpointWindow::RunBreakpointDialog() {
    if (DialogBlocked(QStringLiteral("Breakpoint Properties"))) return;
    auto* dialog = new CBreakpointDialog;
    dialog->UpdateExtraActions();
    dialog->SetBreakpoint(currentBp_);
    dialog->exec();
    // Record and result are both fetched before the dialog and its widgets are deleted; on Cancel
    // the record is simply dropped.
    const CBreakpoint r = dialog->GetBreakpoint();
    const bool accepted = dialog->GetResult() == 1;
    delete dialog;
    if (!accepted) return;
    const BP_STATES state = BP_STATES(r.State);
    const BP_TYPES type = BP_TYPES(r.PermittedImpl);
    // State and type are settled first, by source location if there is one, else by address. A
    // breakpoint that already matches in both isn't set again. The edit action then follows with
    // the remaining properties.
    if (r.HasValidSrcLoc()) {
        if (!IsBreakpointSetAtSrcLoc(r.SrcLoc, state, type)) SetBreakpointOnSrcLoc(r.SrcLoc, state, type);
    } else if (!IsBreakpointSetAtAddr(r.Address, state, type)) {
        SetBreakpointOnAddr(r.Address, state, type);
    }
    const QString location = r.GetLocationText();
    // The arguments are stored under the action's id first, because TriggerAction is given nothing
    // but the id.
    SetActionArguments(ID_BREAK_EDIT, location, r.Condition, bool(r.TriggerOnChange), int(r.SkipCount), r.TaskName,
                       r.ConsoleMsg, r.PopupMsg);
    TriggerAction(ID_BREAK_EDIT);
    if (!r.ScriptCallback.isEmpty()) RunAction(ID_BREAK_SET_COMMAND, location, r.ScriptCallback);
    // The whole record comes last, with ReloadSkip, which none of the calls above passes on.
    AddBreakpoint(r);
}

// wp is the preset as well as the result: OK overwrites it before the action is triggered, while
// Cancel or a blocked dialog leaves it untouched.
void CBreakpointWindow::RunDataBreakpointDialog(QWidget* parent, WP& wp, bool editMode) {
    if (DialogBlocked(QStringLiteral("Data Breakpoint"))) return;
    auto* dialog = new CWatchpointDialog(parent);
    dialog->SetWatchpoint(wp);
    dialog->SetEditMode(editMode ? 1 : 0);
    dialog->exec();
    if (dialog->GetResult() == 1) {
        wp = dialog->GetWatchpoint();
        const QString type = QString::fromLatin1(AccessTypeToText(wp.AccessType));
        const QString size = QString::fromLatin1(AccessWidthToText(wp.AccessSize));
        const QString value = HexArg(wp.Data), valueMask = HexArg(wp.DataMask);
        // The radio button decides how the place is named. Manual input sends address and address
        // mask, six parameters in all; otherwise the symbol name takes their place, which makes
        // five. The order of the parameters must stay as the actions expect it.
        if (dialog->radioButtonManual->isChecked()) {
            const int id = editMode ? ID_BREAK_EDIT_ON_DATA : ID_BREAK_SET_ON_DATA;
            SetActionParameters(id, {BpFullAddrText(wp.Addr), BpFullAddrText(wp.AddrMask), type, size, value, valueMask});
            TriggerAction(id);
        } else {
            const int id = editMode ? ID_BREAK_EDIT_ON_SYMBOL : ID_BREAK_SET_ON_SYMBOL;
            SetActionParameters(id, {WpSymbolName(wp), type, size, value, valueMask});
            TriggerAction(id);
        }
    }
    delete dialog;
}

void CBreakpointWindow::RunTracepointDialog(QWidget* parent) {
    if (DialogBlocked(QStringLiteral("Set Tracepoint"))) return;
    auto* dialog = new CTracepointDialog(parent);
    connect(dialog->buttonBox, &QDialogButtonBox::clicked, dialog, &CTracepointDialog::OnButtonClicked);
    (currentTp_.Kind == TP_OP_START_TRACE ? dialog->radioButtonStart : dialog->radioButtonStop)->setChecked(true);
    dialog->lineEditLocation->setText(TpGetRawLocationText(currentTp_));
    GuiUtil::PlaceOverParent(dialog);
    const int result = dialog->exec();
    // The widgets are read before the delete, whatever the result; a cancelled dialog's values are
    // dropped right after.
    const TP_OPS op = dialog->radioButtonStart->isChecked() ? TP_OP_START_TRACE : TP_OP_STOP_TRACE;
    const TP tp = TpFromLocationText(op, dialog->lineEditLocation->text());
    delete dialog;
    if (result == 0) return;
    // The typed text has become a tracepoint and is turned back into text, so the actions get the
    // form of TpGetRawLocationText and not the user's spelling.
    const QString location = TpGetRawLocationText(tp);
    lastDialogInput_ = location;
    emit InstSelected(tp.Addr);
    // The dialog sets a tracepoint where the device has none and removes the one it has.
    bool deviceHasOne = false;
    // Only the address and a State other than 0 count, not the kind: asking for a stop point where
    // the device has a start point removes the start point.
    for (const TP& t : CDevice::GetInstance()->CopyTPList()) deviceHasOne |= t.Addr == tp.Addr && t.State != 0;
    if (deviceHasOne) {
        RunAction(ID_TRACE_CLEAR_POINT, location);
    } else {
        const QString opName = tp.Kind == TP_OP_START_TRACE ? QStringLiteral("TP_OP_START_TRACE")
                               : tp.Kind == TP_OP_STOP_TRACE ? QStringLiteral("TP_OP_STOP_TRACE")
                                                             : QString();
        RunAction(ID_TRACE_SET_POINT, opName, location);
    }
}

// ---- drag and drop, dock title, export -----------------------------------------------------

void CBreakpointWindow::OnDragEnter(QDragEnterEvent* event) {
    const QMimeData* data = event ? event->mimeData() : nullptr;
    if (!data || !(data->hasFormat(QStringLiteral("text/plain")) || data->hasFormat(QStringLiteral(".symbol")))) return;
    // Qt delivers the later drop only if the enter event was accepted here.
    if (GetView() && GetView()->dragDropMode() != QAbstractItemView::NoDragDrop) event->acceptProposedAction();
}

// A dropped variable gets a read/write data breakpoint; anything else names a code place.
void CBreakpointWindow::OnDragDrop(QDropEvent* event) {
    const QMimeData* data = event ? event->mimeData() : nullptr;
    if (!data || !GetView() || !data->hasText()) return;
    const auto mode = GetView()->dragDropMode();
    // DragOnly and InternalMove views take nothing from outside, so a drop on them ends here.
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
    const QString text = data->text();
    // The text is looked up with an empty source location; a handle in the result tells that it
    // names a symbol.
    const CSymbol symbol = CSymbol::FromExpression(text, CSrcLoc{});
    if (symbol.handle) {
        SetActionArguments(ID_BREAK_SET_ON_SYMBOL, text, 2, 0);
        TriggerAction(ID_BREAK_SET_ON_SYMBOL);
    } else {
        SetActionArguments(ID_BREAK_SET_ON_SRC, text);
        TriggerAction(ID_BREAK_SET_ON_SRC);
    }
}

void CBreakpointWindow::OnFloatingStateChanged(bool floating) {
    if (QWidget* dock = parentWidget()) {
        const QString title = QStringLiteral("Break & Tracepoints");
        // Qt takes a single & in a docked title for a shortcut mark, so it is doubled there. A
        // floating dock shows its title as a window title, where the text is used as it is.
        dock->setWindowTitle(floating ? title : QString(title).replace(u'&', QStringLiteral("&&")));
    }
}

QString CBreakpointWindow::GetExportHeaderText(const QList<int>& columns, int i) const {
    // i is a position in columns and not a column number: with columns {2, 0}, position 1 means
    // column 0 and gives "State". Positions out of range go to the base class.
    if (i >= 0 && i < columns.size() && columns[i] == 0) return QStringLiteral("State");
    return CModelViewWindow::GetExportHeaderText(columns, i);
}

QString CBreakpointWindow::GetExportCellText(const QModelIndex& row, const QList<int>& columns, int i) const {
    if (i < 0 || i >= columns.size() || columns[i] != 0) return CModelViewWindow::GetExportCellText(row, columns, i);
    // The index may belong to any cell of the row, so the check state is fetched from the
    // neighbour in column 0.
    const QVariant check = row.siblingAtColumn(0).data(Qt::CheckStateRole);
    QString text;
    // A row without a check box keeps an empty text, which sets it apart from a disabled point.
    if (check.isValid()) {
        switch (check.toInt()) {
        case Qt::Checked: text = QStringLiteral("Enabled"); break;
        case Qt::PartiallyChecked: text = QStringLiteral("Partly enabled"); break;
        case Qt::Unchecked: text = QStringLiteral("Disabled"); break;
        default: text = QStringLiteral("Unknown"); break;
        }
    }
    return UtilQuoteEscaped(text.replace(QChar(0x2008), u' '));
}
