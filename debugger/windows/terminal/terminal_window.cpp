/*
 * Shows target output and passes typed lines to the target. Output runs through AddText into
 * text_, then to the viewer and the log. Return in the input field emits TextEntered, which
 * answers a waiting semihosting read or else schedules a DCX write job. Device events clear or
 * separate the text and start or stop capture. The settings live in system variables: action
 * handlers ask for a change there, and UpdateActions copies the values back into the check marks.
 */
#include "terminal_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "device.h"
#include "device_job.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "semihost_service.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "text_input_pane.h"
#include "text_util.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstring>

namespace {

enum : int {
    kVarDcxEnabled = 17,
    kVarSwoCaptureEnabled = 18,
};
// The ids run without a gap in the order of the list in InitUi: six actions, 283 to 288. A new
// action needs a change in both places.
constexpr int kFirstTerminalAction = 283;
constexpr int kLastTerminalAction = 288;
constexpr int kMsgDataLimitReached = 140;
constexpr int kMsgLoggingTerminal = 187;
constexpr int kColorLoggingError = 14;
constexpr int kInputHistoryLimit = 100;

CTerminalWindow* g_terminal = nullptr;

quint64 TerminalVar(int id) { return SYSVAR_GetValueU64(id); }

// Read anew for each piece of output, so a changed preference applies to the next text and leaves
// stored lines as they are. The tab width is forced into its range: 0 becomes 1 and 250 becomes
// 100.
TerminalTextOptions CurrentOptions() {
    TerminalTextOptions options;
    options.tabWidth = int(qBound<quint64>(1, TerminalVar(PREF_TERMINAL_TAB_WIDTH), 100));
    options.suppressControlChars = TerminalVar(PREF_TERMINAL_NO_CONTROL_CHARS) != 0;
    options.dataLimitKb = quint32(TerminalVar(PREF_TERMINAL_DATA_LIMIT));
    return options;
}

QString TerminalCatalogueText(int id, const char* argument = nullptr) {
    char buffer[512];
    // The QString takes its own copy before the local buffer goes out of scope.
    return QString::fromUtf8(argument ? MSG_GetPlainText(id, buffer, sizeof buffer, argument)
                                      : MSG_GetPlainText(id, buffer, sizeof buffer));
}

/// The bytes up to the first zero byte, as 8-bit characters.
QString BytesToZero(const U8* data, U64 count) {
    if (!data) return QString();
    // Without a zero byte the whole count is taken, so the data needs no terminator. The bytes
    // 'o', 'k', 0, 'x' with count 4 give "ok".
    const void* zero = std::memchr(data, 0, size_t(count));
    const qsizetype n = zero ? static_cast<const U8*>(zero) - data : qsizetype(count);
    return QString::fromLatin1(reinterpret_cast<const char*>(data), n);
}

}  // namespace

CTerminalWindow::CTerminalWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    // The widgets and actions made here must exist before the connections and the event filter
    // below use them.
    InitUi();
    InitCapture();
    ConnectAction(actionEnableSWOCapture_, this, &CTerminalWindow::OnActionEnableSWOCaptureTriggered);
    ConnectAction(actionEnableDCX_, this, &CTerminalWindow::OnActionEnableDCXTriggered);
    ConnectAction(actionClearOnReset_, this, &CTerminalWindow::OnActionClearOnResetTriggered);
    ConnectAction(actionEchoInput_, this, &CTerminalWindow::OnActionEchoInputTriggered);
    ConnectAction(actionZeroTermInput_, this, &CTerminalWindow::OnActionZeroTermInputTriggered);
    ConnectAction(actionOpenSHSettingsDialog_, this, &CTerminalWindow::OnActionOpenSHSettingsDialogTriggered);
    connect(this, &CTerminalWindow::TextEntered, this, &CTerminalWindow::OnTextEntered);
    lineEdit_->installEventFilter(this);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    g_terminal = this;
    UpdateActions();
}

CTerminalWindow::~CTerminalWindow() {
    // A later window may have taken over the pointer, so only the window it names resets it.
    if (g_terminal == this) g_terminal = nullptr;
    HFile::CloseOutputFile(HFile::OUTPUT_TERMINAL_LOG);
    // text_ is destroyed before the base class deletes the child widgets, so the viewer has to let
    // go of the store first.
    textViewer_->store = nullptr;
}

CTerminalWindow* CTerminalWindow::Instance() { return g_terminal; }

// Reuses the existing window if there is one; the name then has no effect, and a null parent
// leaves the window where it is.
CTerminalWindow* CTerminalWindow::GetOrCreate(QWidget* parent, const QString& name) {
    if (g_terminal) {
        // The flags are passed along because setParent with a parent alone resets them. Qt hides a
        // widget that changes its parent, so it has to be shown again afterwards.
        if (parent && g_terminal->parentWidget() != parent) g_terminal->setParent(parent, g_terminal->windowFlags());
        return g_terminal;
    }
    return new CTerminalWindow(parent, name);
}

void CTerminalWindow::InitUi() {
    // The viewer reads straight from the store inside text_, so changes to the text need only a
    // refresh of the viewer, not a copy.
    const TextInputPane pane = BuildTextInputPane(this, &text_.Store(), QStringLiteral("label"));
    textViewer_ = pane.viewer;
    frameLineEdit_ = pane.inputFrame;
    label_ = pane.arrow;
    lineEdit_ = pane.input;
    label_->setAutoFillBackground(true);

    const auto makeAction = [this](const char* object, const QString& text, const QString& tip, bool checkable) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(object));
        action->setToolTip(tip);
        action->setStatusTip(tip);
        action->setCheckable(checkable);
        // The shortcuts work only while the focus is in this window or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        return action;
    };
    actionEnableSWOCapture_ = makeAction("actionTerminalEnableSWOCapture", tr("Capture S&WO"), tr("Capture SWO Data"), true);
    actionEnableDCX_ = makeAction("actionTerminalEnableDCX", tr("Capture D&CX"), tr("Capture Output via DCX"), true);
    actionClearOnReset_ = makeAction("actionTerminalClearOnReset", tr("Clear On &Reset"), tr("Clear On Reset"), true);
    actionZeroTermInput_ =
        makeAction("actionTerminalZeroTermInput", tr("&Zero-Terminate Input"), tr("Zero-Terminate Input"), true);
    actionEchoInput_ = makeAction("actionTerminalEchoInput", tr("&Echo Input"), tr("Echo Input"), true);
    actionOpenSHSettingsDialog_ = makeAction("actionTerminalOpenSHSettingsDialog", tr("&Semihosting Settings..."),
                                             tr("Semihosting Settings..."), false);
    // The position in this list sets the id: actionClearOnReset_ at index 2 becomes 285.
    const QList<QAction*> own{actionEnableSWOCapture_, actionEnableDCX_,     actionClearOnReset_,
                              actionZeroTermInput_,    actionEchoInput_,     actionOpenSHSettingsDialog_};
    for (int i = 0; i < own.size(); ++i) LinkAction(kFirstTerminalAction + i, own[i]);
    if (ui.actionWinClear) addAction(ui.actionWinClear);
    addActions(own);
    // Makes Qt send customContextMenuRequested instead of calling contextMenuEvent.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// ---- output ------------------------------------------------------------------------

void CTerminalWindow::AddText(const QString& text, const QColor& foreground, const QColor& background) {
    const CTerminalText::AddResult result = text_.AddText(text, foreground, background, CurrentOptions());
    // Dropped text reaches neither the viewer nor the log file.
    if (result == CTerminalText::AddResult::Dropped) return;
    // The scroll ranges must take in the new lines before the vertical bar is set to its maximum
    // below.
    textViewer_->UpdateScrollBars();
    // The huge x asks for the end of the last line. The horizontal bar then goes back to 0, so
    // that a long line shows from its start.
    textViewer_->GotoLine(QPoint(0x7FFFFFFF, text_.Store().Count() - 1), false, false);
    textViewer_->ScrollBarX()->setValue(0);
    textViewer_->ScrollBarY()->setValue(textViewer_->ScrollBarY()->maximum());
    textViewer_->Repaint();
    // The log keeps the text exactly as received; the output-file writer bounds its size.
    HFile::WriteOutputFile(HFile::OUTPUT_TERMINAL_LOG, text.toUtf8().constData());
    // Comes once per fill: later calls return at the top as Dropped until Clear sets the count
    // back to zero.
    if (result == CTerminalText::AddResult::LimitReached) LogWarning(TerminalCatalogueText(kMsgDataLimitReached));
}

void CTerminalWindow::AddErrorText(const QString& text) {
    AddText(text, GuiUtil::GetPreferenceColor(kColorLoggingError), QColor());
}

void CTerminalWindow::SetLogFile(const QString& filePath) {
    // An empty path means logging is switched off.
    if (filePath.isEmpty()) {
        LogInfo(QStringLiteral("Logging disabled"));
        HFile::CloseOutputFile(HFile::OUTPUT_TERMINAL_LOG);
        return;
    }
    // The temporary byte array lives until the end of this statement, which is long enough for the
    // call.
    LogInfo(TerminalCatalogueText(kMsgLoggingTerminal, filePath.toUtf8().constData()));
    HFile::OpenOutputFile(HFile::OUTPUT_TERMINAL_LOG, filePath);
}

// Also discards a line typed but not yet entered. The input history and the log file are kept.
void CTerminalWindow::Clear() {
    text_.Clear();
    lineEdit_->clear();
    textViewer_->ClearSelection();
    textViewer_->UpdateScrollBars();
    textViewer_->Repaint();
}

// The leading newline closes a line that is still open, so the separator stands on a line of its
// own; with no open line it leaves an empty line instead. The trailing newline makes later output
// start below the separator.
void CTerminalWindow::ClearOrSeparate() {
    if (actionClearOnReset_->isChecked())
        Clear();
    else
        AddText(QLatin1Char('\n') + CTerminalText::ResetSeparator() + QLatin1Char('\n'));
}

// Differs from ClearOrSeparate in one case: with clearing switched off, only reset mode 0 writes
// the separator, and other modes leave the text untouched.
void CTerminalWindow::OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) {
    resetPc_ = quint32(newPc);
    if (actionClearOnReset_->isChecked())
        Clear();
    else if (int(resetMode) == 0)
        AddText(QLatin1Char('\n') + CTerminalText::ResetSeparator() + QLatin1Char('\n'));
    UpdateSWOCapture();
    CWindow::OnDeviceResetDone(newPc, resetMode);
}

// Treated like a reset: the address reached becomes resetPc_, and the text is cleared or separated
// with no reset mode to consider.
void CTerminalWindow::OnRunToSymbolDone(quint64 pc) {
    resetPc_ = quint32(pc);
    ClearOrSeparate();
}

void CTerminalWindow::OnDeviceConnectDone(CONNECT_MODES connectMode) {
    // Old text goes before capture is updated; in the other order, output from the new connection
    // could be wiped.
    if (actionClearOnReset_->isChecked()) Clear();
    UpdateDCXCapture();
    CWindow::OnDeviceConnectDone(connectMode);
    // Attached to a running target: it runs, so polling starts as after a continue.
    if (int(connectMode) == 1) OnDeviceResumeDone(RESUME_MODES(0));
    textViewer_->Repaint();
    UpdateActions();
}

void CTerminalWindow::OnDeviceDisconnectDone() {
    CancelWaitForInput();  // also after a connection that ended without notice
    StopSemihosting();
    updateTimer_->stop();
    ScheduleStopDCX();
    ScheduleStopSWO();
    CWindow::OnDeviceDisconnectDone();
    textViewer_->Repaint();
    UpdateActions();
}

// ---- input -------------------------------------------------------------------------

bool CTerminalWindow::eventFilter(QObject* watched, QEvent* event) {
    // The constructor installs this filter on the input field. A result of true keeps the key from
    // the field, false lets the field handle it as well.
    if (watched == lineEdit_ && event->type() == QEvent::KeyPress)
        return OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event)->key());
    return CWindow::eventFilter(watched, event);
}

bool CTerminalWindow::OnInputFieldKeyPressed(int key) {
    const int n = int(inputHistory_.size());
    switch (key) {
    case Qt::Key_Down:
        if (n > 0) {
            // Down wraps from the newest line to the oldest: with 3 lines, index 2 becomes (2 + 1)
            // % 3 = 0.
            inputHistoryIndex_ = (inputHistoryIndex_ + 1) % n;
            lineEdit_->setText(inputHistory_[inputHistoryIndex_]);
        }
        return false;
    case Qt::Key_Up:
        if (n > 0) {
            // After Return the index stands one past the newest line, so the first Up recalls that
            // line: with 3 lines, 3 becomes 2, then 1, then 0, then 2 again.
            inputHistoryIndex_ = inputHistoryIndex_ - 1 < 0 ? n - 1 : inputHistoryIndex_ - 1;
            lineEdit_->setText(inputHistory_[inputHistoryIndex_]);
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString text = lineEdit_->text();
        // Entered lines join the history (repeats of the last one once) so Up and Down can recall them.
        if (!text.isEmpty() && (inputHistory_.isEmpty() || inputHistory_.last() != text)) {
            inputHistory_ << text;
            // At most one line was added, so removing one is enough to keep the limit.
            if (inputHistory_.size() > kInputHistoryLimit) inputHistory_.removeFirst();
        }
        // Set after the oldest line may have been removed, so that it matches the shortened list.
        // This also restarts recall at the newest line.
        inputHistoryIndex_ = int(inputHistory_.size());
        // An empty line is sent too, though it stays out of the history: the target may be waiting
        // for a bare line end.
        emit TextEntered(text);
        lineEdit_->clear();
        return false;
    }
    case Qt::Key_Escape:
        // Escape first ends a waiting read or a selection and leaves the focus alone. With neither
        // active, it moves the focus to the text.
        if (IsEscapeKeyOpActive()) {
            CancelOperation();
            return false;
        }
        textViewer_->Canvas()->setFocus();
        return true;
    default:
        return false;
    }
}

void CTerminalWindow::OnTextEntered(const QString& text) {
    // A waiting semihosting read takes the line; otherwise it goes to the DCX channel.
    if (CSemiHost* service = CSemiHost::Instance(); service && service->AnswerInput(text)) {
        ShowWaiting(false);
        return;
    }
    SendDCX(text);
}

void CTerminalWindow::SendDCX(const QString& text) {
    // One byte goes out per character, so characters outside Latin-1 do not survive.
    QByteArray bytes = text.toLatin1();
    // Values other than 0 to 2 add no line end.
    switch (TerminalVar(PREF_TERMINAL_EOL_FORMAT)) {
    case 0: bytes += "\r\n"; break;
    case 1: bytes += '\n'; break;
    case 2: bytes += '\r'; break;
    default: break;
    }
    // This zero comes after the line end and counts as data: "ok" with format 0 becomes 5 bytes,
    // 'o', 'k', CR, LF and 0, and Arg1 is 5.
    if (TerminalVar(PREF_TERMINAL_ZERO_TERM_INPUT) != 0) bytes += '\0';
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    job.Type = HT_WRITE_DCX;
    job.Arg0 = 0;  // the first DCX buffer
    job.Arg1 = U64(bytes.size());
    // The extra byte holds the terminator written below, which Arg1 does not count.
    if (device->AllocJobParam(&job, 0, U32(bytes.size()) + 1) == 0) {
        std::memcpy(job.pDyn0, bytes.constData(), size_t(bytes.size()));
        static_cast<char*>(job.pDyn0)[bytes.size()] = 0;
    }
    device->ScheduleJob(&job, 3);  // the default priority
}

// The echo follows the finished write, not the typing, so it shows what was sent, with the line
// end SendDCX added. BytesToZero leaves out a zero terminator.
void CTerminalWindow::OnDeviceWriteDCXDone(U32 buffer, U32 count, U8* data) {
    (void)buffer;
    if (TerminalVar(PREF_TERMINAL_ECHO_INPUT) != 0 && count != 0) AddText(BytesToZero(data, count));
}

void CTerminalWindow::OnDeviceWriteDCXFailed(U32 buffer, U32 requested, U64 written, U8* data) {
    (void)buffer;
    // Only the part that was written is echoed. The newline then closes the line, since the line
    // end may be among the bytes that were not sent.
    if (TerminalVar(PREF_TERMINAL_ECHO_INPUT) != 0 && written != 0) {
        AddText(BytesToZero(data, written));
        AddText(QStringLiteral("\n"));
    }
    // The message quotes the whole request, not just the missing part. simplified() turns line
    // ends into spaces and trims them at the ends, which keeps the message on one line.
    const QString sent = UtilQuote(BytesToZero(data, requested).simplified());
    // With 10 bytes requested and 6 written, the message reports 4.
    LogError(QStringLiteral("%1 trailing bytes of %2 could not be written to target's DCX buffer")
                 .arg(qint64(requested) - qint64(written))
                 .arg(sent));
}

void CTerminalWindow::SetInputBoxFocus() { lineEdit_->setFocus(); }

// ---- actions and preferences -------------------------------------------------------

void CTerminalWindow::OnActionEnableSWOCaptureTriggered() {
    // The check mark holds the requested state. UpdateActions afterwards sets it from the system
    // variable, so it shows the value in force.
    RunAction(ID_PROJ_SET_SWO_CAPTURE, actionEnableSWOCapture_->isChecked() ? 1 : 0);
    UpdateActions();
}

void CTerminalWindow::OnActionEnableDCXTriggered() {
    RunAction(ID_SET_DCX, actionEnableDCX_->isChecked() ? 1 : 0);
    UpdateActions();
}

void CTerminalWindow::OnActionClearOnResetTriggered() {
    // No refresh is made here; for this preference SetPreference calls UpdateActions.
    PostEditSysVar(PREF_TERMINAL_CLEAR_ON_RESET, actionClearOnReset_->isChecked() ? 1 : 0, true);
}

void CTerminalWindow::OnActionEchoInputTriggered() {
    PostEditSysVar(PREF_TERMINAL_ECHO_INPUT, actionEchoInput_->isChecked() ? 1 : 0, true);
}

void CTerminalWindow::OnActionZeroTermInputTriggered() {
    PostEditSysVar(PREF_TERMINAL_ZERO_TERM_INPUT, actionZeroTermInput_->isChecked() ? 1 : 0, true);
}

void CTerminalWindow::OnActionOpenSHSettingsDialogTriggered() { CSemiHost::GetInstance()->ShowSettingsDialog(); }

void CTerminalWindow::OnEndOfLineMenuActionTriggered(QAction* action) {
    // The data is the option's index, put there by AddEndOfLineMenu, and is the value SendDCX
    // switches on.
    PostEditSysVar(PREF_TERMINAL_EOL_FORMAT, action->data().toInt(), true);
}

void CTerminalWindow::SetSuppressControlCharacters(bool suppress) {
    PostEditSysVar(PREF_TERMINAL_NO_CONTROL_CHARS, suppress ? 1 : 0, true);
    UpdateActions();
}

// Stores nothing itself: it only brings the check marks and the application log into line with a
// preference. Lines already stored are not processed again when control characters are switched on
// or off.
void CTerminalWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_TERMINAL_CLEAR_ON_RESET) {
        UpdateActions();
    } else if (sysVarId == PREF_TERMINAL_NO_CONTROL_CHARS) {
        LogInfo(value ? QStringLiteral("Disabled output of control characters")
                      : QStringLiteral("Enabled output of control characters"));
        UpdateActions();
    }
}

void CTerminalWindow::OnSysVarChanged(int varId, qint64 value) {
    (void)value;
    // Keeps the DCX check mark right when the variable changes by another way than the action.
    if (varId == kVarDcxEnabled) UpdateActions();
}

void CTerminalWindow::UpdateActions() {
    // This is the first action InitUi makes, so while it is null there are no check marks to set.
    if (!actionEnableSWOCapture_) return;
    actionEnableSWOCapture_->setChecked(TerminalVar(kVarSwoCaptureEnabled) != 0);
    actionEnableDCX_->setChecked(TerminalVar(kVarDcxEnabled) != 0);
    actionClearOnReset_->setChecked(TerminalVar(PREF_TERMINAL_CLEAR_ON_RESET) != 0);
    actionZeroTermInput_->setChecked(TerminalVar(PREF_TERMINAL_ZERO_TERM_INPUT) != 0);
    actionEchoInput_->setChecked(TerminalVar(PREF_TERMINAL_ECHO_INPUT) != 0);
    for (int id = kFirstTerminalAction; id <= kLastTerminalAction; ++id) {
        if (QAction* action = GetAction(id)) {
            SetActionEnabled(id, true);
            action->setVisible(true);
        }
    }
}

// ---- window operations -------------------------------------------------------------

void CTerminalWindow::ClearSelection() {
    textViewer_->CollapseSelection();
    textViewer_->Repaint();
}

// Both steps run whichever of them was needed, so a single Escape ends a waiting read and a
// selection together.
void CTerminalWindow::CancelOperation() {
    CancelWaitForInput();
    ClearSelection();
}

void CTerminalWindow::SelectAll() { textViewer_->SelectAll(); }

QString CTerminalWindow::GetSelectedText() const { return textViewer_->GetSelectedText(); }

// Has to name the same states that CancelOperation ends. A state that it did not end would hold
// Escape here and never let the focus move to the text.
bool CTerminalWindow::IsEscapeKeyOpActive() const {
    const CSemiHost* service = CSemiHost::Instance();
    return (service && service->WaitingForInput()) || textViewer_->HasSelection();
}

bool CTerminalWindow::IsBackgrMemAccRequired() const { return TerminalVar(kVarDcxEnabled) != 0; }

void CTerminalWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP_MONO) textViewer_->SetFont(font);
}

bool CTerminalWindow::Export(const QString& filePath, QString& errorMessage) {
    (void)errorMessage;
    // A negative result from WriteText means failure. errorMessage is left as it was, so the
    // return value is the only sign.
    return HFile::WriteText(filePath, text_.ExportCsv(), nullptr, true) >= 0;
}

QPoint CTerminalWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    // A menu opened by mouse appears at the pointer. Opened otherwise, it goes to the text cursor
    // or the input field, whichever has the focus, or else to the window's corner.
    if (event && event->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(event->globalPos());
    if (textViewer_->Canvas()->hasFocus()) return textViewer_->pos() + textViewer_->GetCursorRect().topLeft();
    if (lineEdit_->hasFocus()) return frameLineEdit_->pos() + QPoint(lineEdit_->cursorPosition(), 0);
    return QPoint(0, 0);
}

// The submenu belongs to `parent` and is built anew for each context menu, so its check mark shows
// the current value.
QMenu* CTerminalWindow::AddEndOfLineMenu(QMenu* parent) {
    QMenu* menu = parent->addMenu(tr("End Of &Line Input"));
    const QStringList options = SYSVAR_GetOptions(SYSVAR_GetById(PREF_TERMINAL_EOL_FORMAT));
    // An option's position is its value, so the option list must keep the order of the cases in
    // SendDCX: 0 for CR LF, 1 for LF, 2 for CR.
    for (int i = 0; i < options.size(); ++i) {
        QAction* action = menu->addAction(options[i]);
        action->setCheckable(true);
        action->setData(i);
        action->setChecked(quint64(i) == TerminalVar(PREF_TERMINAL_EOL_FORMAT));
    }
    connect(menu, &QMenu::triggered, this, &CTerminalWindow::OnEndOfLineMenuActionTriggered);
    return menu;
}

void CTerminalWindow::OnContextMenuRequested(const QPoint& pos) {
    // `pos` is relative to the window. Requests from outside the canvas, such as over the input
    // field, get no menu from here.
    const QPoint canvasPos = textViewer_->Canvas()->mapFrom(this, pos);
    if (!textViewer_->Canvas()->rect().contains(canvasPos)) return;
    // Refreshed first, so that the menu opens with the current check marks.
    UpdateActions();
    QMenu menu(this);
    const auto group = [&menu](std::initializer_list<QAction*> actions) {
        // A separator comes before each group but the first, and null actions are left out. The
        // menu does not own the actions added here, so they outlive it.
        if (!menu.isEmpty()) menu.addSeparator();
        for (QAction* action : actions)
            if (action) menu.addAction(action);
    };
    group({GetAction(ID_EDIT_COPY), GetAction(ID_EDIT_SELECT_ALL)});
    group({ui.actionWinClear, actionClearOnReset_});
    group({actionEnableDCX_, actionEnableSWOCapture_});
    group({actionZeroTermInput_, actionEchoInput_});
    AddEndOfLineMenu(&menu);
    group({actionOpenSHSettingsDialog_});
    group({ui.actionWinExport});
    CPopupMenu::Exec(&menu, mapToGlobal(pos));
}
