// The main window's small command slots: file, export, edit, find, tools, help,
// window and show commands. A slot that works on a window or dialog asks it by
// name and does nothing while that window or dialog is not built. Commands whose
// work is a modal dialog refuse to run without a person to answer it (under
// -unattended, or from a script or the automation port).

#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <climits>

#include "about_dialog.h"
#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "command_frame.h"
#include "dock_window.h"
#include "elfw_file_queries.h"
#include "example_dialog.h"
#include "gui_util.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "project.h"
#include "quick_find.h"
#include "script_host.h"
#include "source_editor.h"
#include "source_window.h"
#include "unattended_gate.h"

namespace {

// Runs a window's operation by name when the window and the operation exist.
bool InvokeIfPresent(QObject* window, const char* signature) {
    if (!window || window->metaObject()->indexOfMethod(signature) < 0) return false;
    const QByteArray name = QByteArray(signature).left(QByteArray(signature).indexOf('('));
    return QMetaObject::invokeMethod(window, name.constData());
}

// "12" and "0x10" read as numbers; "12a" does not.
bool ParseUnsigned(const QString& text, quint64* value) {
    bool ok = false;
    *value = text.trimmed().toULongLong(&ok, 0);
    return ok;
}

QString QuotedWhenBlank(const QString& text) {
    return text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

// Shows a window's dock without giving it the focus.
void ShowWithoutActivating(CWindow* window) {
    if (!window) return;
    if (CDockWindow* dock = window->GetDock()) {
        dock->show();
        dock->raise();
    }
}

}  // namespace

// ---- file --------------------------------------------------------------------------------

void CMainWindow::OnActionFileOpenRecentProjectTriggered() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    RunAction(ID_FILE_OPEN, action->data().toString());
}

void CMainWindow::OnActionFileOpenProjectInEditorTriggered() {
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("Open(QString,int,int)") >= 0)
        QMetaObject::invokeMethod(sourceWindow_, "Open", Q_ARG(QString, g_ProjectScriptPath), Q_ARG(int, 0),
                                  Q_ARG(int, -1));
    SetActionResult(ID_FILE_OPEN_PROJECT_IN_EDITOR, 0);
}

namespace {

// The close commands of the source window: 2 when the user cancelled the save question.
int AskSourceWindow(QObject* source, const char* method) {
    if (!source || source->metaObject()->indexOfMethod((QByteArray(method) + "()").constData()) < 0) return 0;
    int answer = 0;
    QMetaObject::invokeMethod(source, method, Q_RETURN_ARG(int, answer));
    return answer;
}

}  // namespace

void CMainWindow::OnActionFileCloseAllTriggered() {
    if (!CheckActionInvocation(ID_FILE_CLOSE_ALL)) return;
    SetActionResult(ID_FILE_CLOSE_ALL, 0);
    if (AskSourceWindow(sourceWindow_, "NotifyUserCloseAll") == 2) ClearActionData(ID_FILE_CLOSE_ALL);
}

void CMainWindow::OnActionFileCloseAllButThisTriggered() {
    if (!CheckActionInvocation(ID_FILE_CLOSE_ALL_BUT_THIS)) return;
    SetActionResult(ID_FILE_CLOSE_ALL_BUT_THIS, 0);
    if (AskSourceWindow(sourceWindow_, "NotifyUserCloseAllButThis") == 2) ClearActionData(ID_FILE_CLOSE_ALL_BUT_THIS);
}

void CMainWindow::OnActionFileCloseAllUneditedTriggered() {
    if (!CheckActionInvocation(ID_FILE_CLOSE_ALL_UNEDITED)) return;
    InvokeIfPresent(sourceWindow_, "CloseAllUneditedDocuments()");
    SetActionResult(ID_FILE_CLOSE_ALL_UNEDITED, 0);
}

void CMainWindow::OnActionFileOpenProjectFolderTriggered() {
    if (!g_ProjectScriptDir.isEmpty()) SelectInExplorer(g_ProjectScriptDir);
}

void CMainWindow::OnActionFileOpenProgramFolderTriggered() {
    const QString program = CProject::Instance()->programFile;
    if (!program.isEmpty()) SelectInExplorer(program);
}

void CMainWindow::OnActionFileOpenSrcFolderTriggered() {
    QString path;
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("GetActiveDocumentPath()") >= 0)
        QMetaObject::invokeMethod(sourceWindow_, "GetActiveDocumentPath", Q_RETURN_ARG(QString, path));
    if (!path.isEmpty()) SelectInExplorer(path);
}

void CMainWindow::OnActionFileOpenKelvoFolderTriggered() { SelectInExplorer(GetApplicationDir()); }

void CMainWindow::OnActionFileSaveAllTriggered() {
    if (!CheckActionInvocation(ID_FILE_SAVE_ALL)) return;
    QString failure;
    if (!g_ProjectScriptPath.isEmpty() && GuiUtil::FileExists(g_ProjectScriptPath)) {
        if (CProject::Instance()->SaveAs(g_ProjectScriptPath) == -1) failure = ReportProjectWriteFailure();
        UpdateWindowTitle();
    } else {
        RunAction(ID_FILE_SAVE_PROJ_AS);
        if (ActionFailed(ID_FILE_SAVE_PROJ_AS)) failure = GetActionErrorText(ID_FILE_SAVE_PROJ_AS);
    }
    InvokeIfPresent(sourceWindow_, "SaveAll()");
    if (failure.isEmpty()) SetActionResult(ID_FILE_SAVE_ALL, 0);
    else ReportActionError(ID_FILE_SAVE_ALL, failure);
}

void CMainWindow::OnActionFileOpenExampleTriggered() {
    if (!CheckActionInvocation(ID_FILE_OPEN_EXAMPLE) || RefusedWithoutUser(ID_FILE_OPEN_EXAMPLE)) return;
    SetActionResult(ID_FILE_OPEN_EXAMPLE, 0);
    auto* dialog = new CExampleDialog(this, GetApplicationDir() + QStringLiteral("/Examples"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->exec();  // OK opens the copied project; the dialog stays a child of the main window
}

// ---- export, edit, find -----------------------------------------------------------------------

void CMainWindow::OnActionExportTraceDialogTriggered() {
    if (CWindow* w = FindWindowByClass(QStringLiteral("CInstTraceWindow"))) w->ExportDialog();
}
void CMainWindow::OnActionExportCodeProfileDialogTriggered() {
    if (CWindow* w = FindWindowByClass(QStringLiteral("CCodeProfileWindow"))) w->ExportDialog();
}
void CMainWindow::OnActionExportPowerGraphsDialogTriggered() {
    if (CWindow* w = FindWindowByClass(QStringLiteral("CPowerSamplingWindow"))) w->ExportDialog();
}
void CMainWindow::OnActionExportDataGraphsDialogTriggered() {
    if (CWindow* w = FindWindowByClass(QStringLiteral("CDataSamplingWindow"))) w->ExportDialog();
}
void CMainWindow::OnActionExportDasmDialogTriggered() {
    if (disassemblyWindow_) disassemblyWindow_->ExportDialog();
}

namespace {

// The text a find command searches: its argument, else the focused window's
// selection or the word under its cursor.
QString SearchText(int id) {
    const QString argument = GetActionParameter(id);
    if (!argument.isEmpty()) return argument;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w)) {
            const QString selected = window->GetSelectedText();
            return selected.isEmpty() ? window->GetWordUnderCursor() : selected;
        }
    }
    return QString();
}

}  // namespace

CQuickFindWidget* CMainWindow::CreateQuickFind(int kind) {
    CSourceWindow* source = CSourceWindow::GetOrCreate(this);
    // One pop-up at a time: a new command replaces the open one.
    if (CQuickFindWidget* open = CQuickFindWidget::Instance) open->close();
    auto* popup = new CQuickFindWidget(nullptr, kind);
    popup->Owner = source->GetActiveDocumentPath().isEmpty() ? static_cast<QWidget*>(source)
                                                              : static_cast<QWidget*>(source->Editor());
    popup->SetSrcFiles(ELFW_GetFileList());
    popup->CursorTextPosAtOpen = source->Editor()->GetCursor();
    // The pop-up moves the source window's selection to its current match.
    connect(popup, &CQuickFindWidget::MatchSelected, source, &CSourceWindow::SelectTextIn);
    return popup;
}

void CMainWindow::FindCommand(int id, int kind) {
    const QString text = SearchText(id);
    SetActionArguments(id, text);
    CQuickFindWidget* popup = CreateQuickFind(kind);
    if (!popup) return;
    popup->lineEdit->setText(text);
    popup->show();
}

void CMainWindow::OnActionFindTextTriggered() { FindCommand(ID_FIND_TEXT, 3); }

void CMainWindow::OnActionFindTextInFilesTriggered() {
    // The find dialog belongs to the source window; it is modeless.
    const QString text = SearchText(ID_FIND_TEXT_IN_FILES);
    if (sourceWindow_ && sourceWindow_->metaObject()->indexOfMethod("ShowFindInFilesDialog(QString)") >= 0)
        QMetaObject::invokeMethod(sourceWindow_, "ShowFindInFilesDialog", Q_ARG(QString, text));
    SetActionResult(ID_FIND_TEXT_IN_FILES, 0);
}
// The trace's find dialog belongs to the instruction trace window; without
// that window the command names the window it misses.
void CMainWindow::OnActionFindTextInTraceTriggered() {
    const int id = 33;
    if (!CheckActionInvocation(id, 0)) return;
    const QString text = SearchText(id);
    SetActionArguments(id, text);
    CWindow* trace = FindWindowByName(QStringLiteral("Instruction Trace"));
    if (!trace || trace->metaObject()->indexOfMethod("ShowFindInTraceDialog(QString)") < 0) {
        ReportActionError(id, CatalogueMessage(53), QStringLiteral("\"Instruction Trace\""));
        return;
    }
    QMetaObject::invokeMethod(trace, "ShowFindInTraceDialog", Q_ARG(QString, text));
}
void CMainWindow::OnActionFindSrcFileTriggered() { FindCommand(ID_FIND_SRC_FILE, 2); }
void CMainWindow::OnActionFindFuncTriggered() { FindCommand(ID_FIND_FUNC, 0); }
void CMainWindow::OnActionFindGlobalDataTriggered() { FindCommand(ID_FIND_GLOBAL_DATA, 1); }

// ---- tools -------------------------------------------------------------------------------


// ---- help --------------------------------------------------------------------------------

void CMainWindow::OnActionHelpAboutTriggered() {
    if (RefusedWithoutUser(ID_HELP_ABOUT)) return;
    SetActionResult(ID_HELP_ABOUT, 0);
    auto* dialog = new CAboutDialog(this);
    int year = 0, month = 0, day = 0;
    GetBuildDate(&year, &month, &day);
    dialog->FillText({QStringLiteral("Kelvo (x64)"), GetVersionString(), GetBuildDateText(), QLatin1String(__TIME__),
                      year});
    connect(dialog->buttonClose, &QPushButton::released, dialog, &QDialog::close);
    dialog->exec();
    delete dialog;
}

void CMainWindow::OnActionHelpCommandsTriggered() {
    CWindow* console = FindWindowByClass(QStringLiteral("CConsoleWindow"));
    if (!console) return;
    ShowDebugWindow(console);
    InvokeIfPresent(console, "PrintCommandHelp()");
    SetActionResult(ID_HELP_COMMANDS, 0);
}

// ---- window ------------------------------------------------------------------------------

void CMainWindow::OnActionWindowCloseAllTriggered() {
    if (!CheckActionInvocation(ID_WINDOW_CLOSE_ALL, 0)) return;
    CloseAllDebugWindows();
    SetActionResult(ID_WINDOW_CLOSE_ALL, 0);
}

void CMainWindow::OnActionWindowUndockTriggered() {
    if (!CheckActionInvocation(ID_WINDOW_UNDOCK, 0)) return;
    if (CWindow* focused = GetFocusedWindow())
        if (CDockWindow* dock = CWindow::GetDockWindow(focused)) dock->setFloating(true);
}

void CMainWindow::OnActionWindowDockTriggered() {
    if (!CheckActionInvocation(ID_WINDOW_DOCK, 0)) return;
    const bool anyFloating =
        std::any_of(windows_.begin(), windows_.end(), [](CWindow* w) { return w->IsFloating(); });
    if (!anyFloating) return;
    if (CWindow* focused = GetFocusedWindow())
        if (CDockWindow* dock = CWindow::GetDockWindow(focused)) dock->setFloating(false);
}

// ---- show --------------------------------------------------------------------------------

void CMainWindow::OnActionShowLineTriggered() {
    if (!CheckActionInvocation(ID_SHOW_LINE)) return;
    const QString text = GetActionParameter(ID_SHOW_LINE);
    quint64 line = 0;
    if (!ParseUnsigned(text, &line)) {
        ReportActionError(ID_SHOW_LINE, CatalogueMessage(33), QuotedWhenBlank(text));
        return;
    }
    SetActionResult(ID_SHOW_LINE, 0);
    if (!sourceWindow_ || sourceWindow_->metaObject()->indexOfMethod("SelectLine(int)") < 0) return;
    // Line 0 is the first line; the source window clamps a line past the end to the last.
    QMetaObject::invokeMethod(sourceWindow_, "SelectLine", Q_ARG(int, int(std::clamp<quint64>(line, 1, INT_MAX))));
}

void CMainWindow::OnActionShowInstTraceTriggered() {
    if (!CheckActionInvocation(ID_SHOW_INST_TRACE)) return;
    const QString text = GetActionParameter(ID_SHOW_INST_TRACE);
    quint64 position = 0;
    if (!ParseUnsigned(text, &position)) {
        ReportActionError(ID_SHOW_INST_TRACE, CatalogueMessage(33), QuotedWhenBlank(text));
        return;
    }
    ShowWithoutActivating(FindWindowByClass(QStringLiteral("CInstTraceWindow")));
    emit BacktraceSelected(qint64(position));
    SetActionResult(ID_SHOW_INST_TRACE, 0);
}

void CMainWindow::OnActionShowNextResultTriggered() {
    if (!CheckActionInvocation(ID_SHOW_NEXT_RESULT)) return;
    InvokeIfPresent(FindWindowByClass(QStringLiteral("CFindResultsWindow")), "ShowNextResult()");
    SetActionResult(ID_SHOW_NEXT_RESULT, 0);
}

void CMainWindow::OnActionShowPrevResultTriggered() {
    if (!CheckActionInvocation(ID_SHOW_PREV_RESULT)) return;
    InvokeIfPresent(FindWindowByClass(QStringLiteral("CFindResultsWindow")), "ShowPrevResult()");
    SetActionResult(ID_SHOW_PREV_RESULT, 0);
}

void CMainWindow::OnActionShowPCTriggered() {
    if (!CheckActionInvocation(ID_SHOW_PC)) return;
    SetActionResult(ID_SHOW_PC, 0);
    ShowWithoutActivating(disassemblyWindow_);
    if (!disassemblyWindow_ || disassemblyWindow_->IsEmpty()) return;
    if (disassemblyWindow_->metaObject()->indexOfMethod("ShowAddr(quint64)") >= 0)
        QMetaObject::invokeMethod(disassemblyWindow_, "ShowAddr", Q_ARG(quint64, CurrentPC()));
}

void CMainWindow::OnActionShowPCLineTriggered() {
    if (!CheckActionInvocation(ID_SHOW_PC_LINE)) return;
    InvokeIfPresent(sourceWindow_, "SelectPcLine()");
    SetActionResult(ID_SHOW_PC_LINE, 0);
}
