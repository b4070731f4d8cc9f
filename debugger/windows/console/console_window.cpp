#include "console_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "command_console.h"
#include "console_commands.h"
#include "gui_actions.h"
#include "hfile.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "settings_store.h"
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
#include <QMetaObject>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

namespace {

constexpr int kConsoleLogFileKind = HFile::OUTPUT_CONSOLE_LOG;

// The console pointer is read by AddText on any thread; the mutex keeps the
// console from going away between that read and the posting of the call.
std::mutex g_consoleMutex;
CConsoleWindow* g_console = nullptr;
bool g_logFileOpen = false;

void LogToConsole(const QString& line, int messageClass) { CConsoleWindow::AddText(line, messageClass); }

QColor ClassColor(int messageClass) {
    const int id = ConsoleClassColorId(messageClass);
    return id < 0 ? QColor(Qt::black) : GuiUtil::GetPreferenceColor(id);
}

bool ShowTimestampsPreference() { return SYSVAR_GetValueU64(PREF_SHOW_TIMESTAMPS_CONSOLE) != 0; }

}  // namespace

std::atomic<bool> CConsoleWindow::ConsoleReady{false};

CConsoleWindow::CConsoleWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    InitUi();
    ConnectAction(actionConsoleHelp_, this, &CConsoleWindow::OnActionHelpTriggered);
    ConnectAction(actionConsoleShowTimestamps_, this, &CConsoleWindow::OnActionShowTimestampsTriggered);
    lineEdit_->installEventFilter(this);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    CCommandConsole* commands = CCommandConsole::Instance();
    connect(commands, &CCommandConsole::Output, this, &CConsoleWindow::AddText);
    commands->AddCommandListener(this);
    LoadHistory();
    elapsed_.start();
    {
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_console = this;
    }
    ConsoleReady = true;
    LogSetConsoleSink(LogToConsole);
}

CConsoleWindow::~CConsoleWindow() {
    // Other threads must stop reaching this console before anything of it goes.
    LogSetConsoleSink(nullptr);
    ConsoleReady = false;
    {
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        g_console = nullptr;
    }
    SaveHistory();
    SetLogFile(QString());
    textViewer_->store = nullptr;
    store_.Clear();
}

CConsoleWindow* CConsoleWindow::Instance() {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    return g_console;
}

CConsoleWindow* CConsoleWindow::GetOrCreate(QWidget* parent, const QString& name) {
    if (CConsoleWindow* console = Instance()) {
        if (parent && console->parentWidget() != parent) console->setParent(parent, console->windowFlags());
        return console;
    }
    return new CConsoleWindow(parent, name);
}

void CConsoleWindow::InitUi() {
    const TextInputPane pane = BuildTextInputPane(this, &store_, QStringLiteral("labelArrow"));
    textViewer_ = pane.viewer;
    frameLineEdit_ = pane.inputFrame;
    labelArrow_ = pane.arrow;
    lineEdit_ = pane.input;
    frameLineEdit_->layout()->setSpacing(2);
    labelArrow_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    actionConsoleHelp_ = new QAction(QIcon(QStringLiteral(":/Resources/Icons/quill-help.png")), tr("&List Commands"), this);
    actionConsoleHelp_->setObjectName(QStringLiteral("actionConsoleHelp"));
    actionConsoleShowTimestamps_ = new QAction(tr("Ti&mestamps"), this);
    actionConsoleShowTimestamps_->setObjectName(QStringLiteral("actionConsoleShowTimestamps"));
    actionConsoleShowTimestamps_->setCheckable(true);
    LinkAction(ID_CONSOLE_HELP, actionConsoleHelp_);
    LinkAction(ID_CONSOLE_SHOW_TIMESTAMPS, actionConsoleShowTimestamps_);
    actionConsoleHelp_->setShortcut(QKeySequence());
    if (ui.actionWinClear) addAction(ui.actionWinClear);
    addAction(actionConsoleHelp_);
    addAction(actionConsoleShowTimestamps_);
    setContextMenuPolicy(Qt::CustomContextMenu);
    store_.showPrefix = ShowTimestampsPreference();
}

// ---- printing --------------------------------------------------------------------

void CConsoleWindow::AddText(const QString& text, int messageClass) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    CConsoleWindow* console = g_console;
    if (!console) return;
    if (QThread::currentThread() == console->thread()) {
        console->AddTextInternal(text, messageClass);
        console->ScrollToBottomLeft();
        console->textViewer_->Repaint();
        return;
    }
    // Posted events of a console that goes away before they run are dropped with it.
    if (QMetaObject::invokeMethod(console, "AddTextInternal", Qt::QueuedConnection, Q_ARG(QString, text),
                                  Q_ARG(int, messageClass))) {
        QMetaObject::invokeMethod(console, "ScrollToBottomLeft", Qt::QueuedConnection);
        QMetaObject::invokeMethod(console, "Repaint", Qt::QueuedConnection);
    }
}

void CConsoleWindow::AddTextInternal(const QString& text, int messageClass) {
    if (text.isEmpty()) return;
    const qint64 now = ElapsedMicroseconds();
    const QString stamp = ConsoleTimestampText(now);
    const QColor color = ClassColor(messageClass);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString shown = QString::fromLatin1(UtilToPrintableText(line));
        auto* stored = new CFormattedTextLineConsole(shown, {TextSpan{0, int(shown.size()), color, QColor()}});
        stored->messageClass = messageClass;
        // The viewer shows printable ASCII only; an export keeps letters outside
        // it (a file name's "ü") as they came.
        stored->exportText = UtilWithoutControlChars(line);
        stored->SetFormat(LINE_ATTR_PREFIX, stamp);
        stored->SetFormat(LINE_ATTR_TIME_STAMP, now);
        store_.lines << stored;
        storedChars_ += shown.size() + stored->exportText.size();
        // The log file keeps the unchanged line; the output-file writer bounds its size.
        if (g_logFileOpen) HFile::WriteOutputFile(kConsoleLogFileKind, (line + QLatin1Char('\n')).toUtf8().constData());
    }
    DropOldestLines();
    emit PrintedToConsole(text + QLatin1Char('\n'));
}

void CConsoleWindow::DropOldestLines() {
    if (store_.Count() <= kMaxLines && storedChars_ <= kMaxChars) return;
    // Down to seven eighths of the bounds at once: a print adds one line, and the
    // oldest ones go in batches, not one for each.
    int count = 0;
    for (qint64 chars = storedChars_; count < store_.Count(); ++count) {
        if (store_.Count() - count <= kMaxLines / 8 * 7 && chars <= kMaxChars / 8 * 7) break;
        const auto* line = static_cast<const CFormattedTextLineConsole*>(store_.lines[count]);
        chars -= line->Text().size() + line->exportText.size();
    }
    for (int i = 0; i < count; ++i) {
        const auto* line = static_cast<const CFormattedTextLineConsole*>(store_.lines[i]);
        storedChars_ -= line->Text().size() + line->exportText.size();
    }
    store_.RemoveFirst(count);
    textViewer_->LinesRemovedAtTop(count);
}

void CConsoleWindow::ScrollToBottomLeft() {
    textViewer_->UpdateScrollBars();
    textViewer_->ScrollBarX()->setValue(0);
    textViewer_->ScrollBarY()->setValue(textViewer_->ScrollBarY()->maximum());
}

void CConsoleWindow::Repaint() { textViewer_->Repaint(); }

void CConsoleWindow::SetLogFile(const QString& filePath) {
    if (filePath.isEmpty()) {
        HFile::CloseOutputFile(kConsoleLogFileKind);
        g_logFileOpen = false;
        return;
    }
    g_logFileOpen = HFile::OpenOutputFile(kConsoleLogFileKind, filePath);
}

void CConsoleWindow::RecolorLines(int colorId) {
    const QColor color = colorId >= 0 && colorId <= 42 ? GuiUtil::GetPreferenceColor(colorId) : QColor(Qt::black);
    for (CFormattedTextLine* line : store_.lines) {
        auto* consoleLine = static_cast<CFormattedTextLineConsole*>(line);
        if (consoleLine->messageClass == colorId && !consoleLine->Spans().isEmpty())
            consoleLine->Spans().first().foreground = color;
    }
    textViewer_->Repaint();
}

// ---- commands --------------------------------------------------------------------

int CConsoleWindow::ExecuteCommand(const QString& command) { return CCommandConsole::Instance()->ExecuteCommand(command); }

void CConsoleWindow::PrintCommandHelp() {
    for (const QString& line : GetCommandHelpTable()) AddText(line, CONSOLE_INFO);
}

void CConsoleWindow::PrintCommandDisabled(const QString& command) {
    CCommandConsole::Instance()->PrintCommandDisabled(command);
}

void CConsoleWindow::AddCommandListener(CWindow* window) { CCommandConsole::Instance()->AddCommandListener(window); }

void CConsoleWindow::RemoveCommandListener(CWindow* window) {
    CCommandConsole::Instance()->RemoveCommandListener(window);
}

void CConsoleWindow::OnCommandEntered(const QString& command) {
    history_.Enter(command);
    lineEdit_->clear();
    if (command.isEmpty())
        AddText(QString(), CONSOLE_STANDARD);  // prints nothing, scrolls to the bottom
    else
        ExecuteCommand(command);
}

void CConsoleWindow::OnActionHelpTriggered() { RunAction(ID_HELP_COMMANDS); }

void CConsoleWindow::OnActionShowTimestampsTriggered() {
    const bool show = actionConsoleShowTimestamps_->isChecked();
    store_.showPrefix = show;
    textViewer_->Repaint();
    PostEditSysVar(PREF_SHOW_TIMESTAMPS_CONSOLE, show ? 1 : 0, false);
}

// ---- history ---------------------------------------------------------------------

void CConsoleWindow::LoadHistory() {
    const CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("ConsoleWindow")});
    history_.Load(settings.Value(QStringLiteral("CommandHistory"), QStringLiteral("0")).toString());
}

void CConsoleWindow::SaveHistory() const {
    CSettingsGroup settings({QStringLiteral("AppData"), QStringLiteral("ConsoleWindow")});
    settings.SetValue(QStringLiteral("CommandHistory"), history_.Save());
}

bool CConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit_ && event->type() == QEvent::KeyPress)
        return OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event)->key());
    return CWindow::eventFilter(watched, event);
}

bool CConsoleWindow::OnInputFieldKeyPressed(int key) {
    switch (key) {
    case Qt::Key_Up:
        if (const QString text = history_.Up(); !text.isNull()) lineEdit_->setText(text);
        return false;
    case Qt::Key_Down:
        if (const QString text = history_.Down(); !text.isNull()) lineEdit_->setText(text);
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCommandEntered(lineEdit_->text());
        return false;
    case Qt::Key_Escape:
        textViewer_->Canvas()->setFocus();
        return true;
    default:
        return false;
    }
}

// ---- window operations -----------------------------------------------------------

void CConsoleWindow::Clear() {
    textViewer_->ClearSelection();
    store_.Clear();
    storedChars_ = 0;
    textViewer_->UpdateScrollBars();
    textViewer_->Repaint();
    CWindow::Clear();
}

void CConsoleWindow::CancelOperation() { UnselectAll(); }

void CConsoleWindow::UnselectAll() {
    textViewer_->CollapseSelection();
    textViewer_->Repaint();
}

void CConsoleWindow::SelectAll() { textViewer_->SelectAll(); }

bool CConsoleWindow::IsEscapeKeyOpActive() const { return textViewer_->HasSelection(); }

QString CConsoleWindow::GetSelectedText() const { return textViewer_->GetSelectedText(); }

void CConsoleWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_APP_MONO) textViewer_->SetFont(font);
}

void CConsoleWindow::SetColor(int colorId, const QColor& color) {
    (void)color;  // the current preference colour is what lines are painted with
    RecolorLines(colorId);
}

void CConsoleWindow::SetPreference(int sysVarId, qint64 value) {
    (void)value;
    if (sysVarId != PREF_SHOW_TIMESTAMPS_CONSOLE) return;
    store_.showPrefix = ShowTimestampsPreference();
    textViewer_->Repaint();
}

void CConsoleWindow::UpdateActions() {
    if (actionConsoleShowTimestamps_) {
        const bool show = ShowTimestampsPreference();
        actionConsoleShowTimestamps_->setChecked(show);
        store_.showPrefix = show;
    }
    CWindow::UpdateActions();
}

void CConsoleWindow::OnVisibilityChanged(bool visible) {
    if (visible) {
        textViewer_->Repaint();
        ScrollToBottomLeft();
    }
    CWindow::OnVisibilityChanged(visible);
}

bool CConsoleWindow::Export(const QString& filePath, QString& errorMessage) {
    (void)errorMessage;
    return HFile::WriteText(filePath, ConsoleExportCsv(store_.lines), nullptr, true) == 0;
}

QPoint CConsoleWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    if (event && event->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(event->globalPos());
    if (textViewer_->Canvas()->hasFocus())
        return textViewer_->GetCursorRect().bottomLeft() + textViewer_->pos();
    if (lineEdit_->hasFocus()) return frameLineEdit_->pos() + QPoint(lineEdit_->cursorPosition(), 0);
    return QPoint(0, 0);
}

void CConsoleWindow::OnContextMenuRequested(const QPoint& pos) {
    if (!textViewer_->geometry().contains(pos)) return;
    UpdateActions();
    QMenu menu(this);
    const auto addGroup = [&menu](std::initializer_list<QAction*> actions) {
        bool any = false;
        for (QAction* action : actions) any = any || action;
        if (!any) return;
        if (!menu.isEmpty()) menu.addSeparator();
        for (QAction* action : actions)
            if (action) menu.addAction(action);
    };
    addGroup({GetAction(ID_EDIT_COPY), GetAction(ID_EDIT_SELECT_ALL)});
    addGroup({ui.actionWinClear});
    addGroup({actionConsoleHelp_});
    addGroup({actionConsoleShowTimestamps_});
    addGroup({ui.actionWinExport});
    CPopupMenu::Exec(&menu, mapToGlobal(pos));
}
