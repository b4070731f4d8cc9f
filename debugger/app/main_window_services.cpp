// The main window's services to its handlers, commands and windows: the save and
// download questions, the download-failed dialog, the active code window, the
// hidden start-up breakpoints, the simple trace, preference and
// font hand-over, the window getters and the adaptive action texts.

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyleOption>
#include <QVBoxLayout>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "app_log.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "deferred_calls.h"
#include "device.h"
#include "device_job.h"
#include "dialog.h"
#include "dock_window.h"
#include "external_task.h"
#include "find_results_window.h"
#include "inst_trace_window.h"
#include "gui_util.h"
#include "main_window.h"
#include "status_bar.h"
#include "unattended_gate.h"
#include "source_window.h"
#include "hfile.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "project.h"
#include "script_host.h"
#include "symbol.h"
#include "symbols_window.h"
#include "sysvar.h"
#include "target_exception_dialog.h"
#include "trace_store.h"

namespace {


// Exported files above this size are not opened in the source viewer.
constexpr qint64 kMaxAutoOpenExportSize = 0x4FFFFF;

}  // namespace

// ---- fonts, preferences, actions -------------------------------------------------

void CMainWindow::SetFont(int fontId, const QFont& font) {
    if (fontId != 0) return;
    menuBar()->setFont(font);
    menuBar()->adjustSize();
    statusBar()->setFont(font);
    statusBar()->adjustSize();
    // At the start every widget took its style sheet moments ago, with the fonts it
    // has now: restyling them all again would change no pixel, and it is much of a
    // start's time.
    if (!restyleOnFontChange_) return;
    // Setting the same style sheet again makes Qt apply it with the new font.
    setStyleSheet(styleSheet());
    for (QWidget* child : findChildren<QWidget*>())
        if (!child->styleSheet().isEmpty()) child->setStyleSheet(child->styleSheet());
}

qint64 CMainWindow::PerformAction(int actionId, const QVariant& v1, const QVariant& v2, const QVariant& v3,
                                  const QVariant& v4) {
    for (CWindow* window : windows_) {
        if (window == this) continue;
        const qint64 result = window->PerformAction(actionId, v1, v2, v3, v4);
        if (result != -1) return result;
    }
    return -1;
}

void CMainWindow::SetPreference(int sysVarId, qint64 value) {
    switch (sysVarId) {
    case PREF_BIN_BLOCK_SEPARATOR: UtilSetBinBlockSeparator(UtilBlockSeparatorForSelection(int(value))); break;
    case PREF_DEC_BLOCK_SEPARATOR: UtilSetDecBlockSeparator(UtilBlockSeparatorForSelection(int(value))); break;
    case PREF_HEX_BLOCK_SEPARATOR: UtilSetHexBlockSeparator(UtilBlockSeparatorForSelection(int(value))); break;
    // The unwinder's frame grid: a preference edit reaches it here, not as a variable change.
    case PREF_CALLSTACK_DEPTH_LIMIT: CORE_SetCallStackDepthLimit(uint32_t(SYSVAR_GetValueU64(sysVarId))); break;
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_DASM_REG_NAME_FORMAT:
        // The disassembly options live in the core-support plug-in, which reads
        // them when it is configured; a plug-in not yet set up reads them then.
        if (CORE_IsInitialised()) ReconfigureCoreSupportPlugin();
        break;
    default: break;
    }
}

// ---- code windows and start-up ----------------------------------------------------

void CMainWindow::SetActiveCodeWindow(CWindow* window) {
    if (!window || !sourceWindow_ || !disassemblyWindow_) return;
    if (window == sourceWindow_) {
        sourceWindow_->SetActive(true);
        disassemblyWindow_->SetActive(false);
        activeCodeWindow_ = window;
    } else if (window == disassemblyWindow_) {
        sourceWindow_->SetActive(false);
        disassemblyWindow_->SetActive(true);
        activeCodeWindow_ = window;
    }
}

CWindow* CMainWindow::GetCurrentWatchWindow() const {
    const QList<CWindow*>& list = multiWindows_[MW_WATCH];
    const int index = activeIndex_[MW_WATCH];
    if (index < 0 || list.isEmpty()) return nullptr;
    return index < list.size() ? list[index] : list.first();
}

void CMainWindow::SetStartupBreakpointsIfRequired() {
    // The hidden stops of the start-up, set when the target is about to run: the
    // break-at symbol until it was reached, the completion point until start-up
    // completed; neither while the connection sequence is still under way. An
    // attach starts no run to the symbol (a Continue stops where the user's
    // breakpoints say, as a GDB client's continue does); a reset or a download
    // since does.
    CDevice* device = CDevice::GetInstance();
    const auto type = BP_TYPES(SYSVAR_GetValueU64(VAR_BREAKPOINT_TYPE));
    const bool connecting = SYSVAR_GetValueU64(VAR_FLAG_ATTACHED) != 0;
    const uint64_t breakAt = SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC);
    const uint64_t completion = SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC);
    if (resetMode_ == 1 && SYSVAR_GetValueU64(VAR_RUN_TO_SYMBOL_DONE) == 0 && breakAt != ~0ull && !connecting &&
        !attachedWithoutStart_)
        device->ScheduleSetBreakpoint(breakAt, BP_STATE_HIDDEN, type);
    if (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) == 0 && completion != ~0ull && !connecting)
        device->ScheduleSetBreakpoint(completion, BP_STATE_HIDDEN, type);
}

void CMainWindow::ShowTargetExceptionDialogIfRequired() {
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
    if (SYSVAR_GetValueU64(PREF_DISABLE_TARGET_EXCEPTION_DLG) != 0 || dialog->checkBoxDoNotShowAgain->isChecked())
        return;
    TargetExceptionRecord record{};
    if (const auto describe = CORE_PluginApi().GetExceptionInfo) describe(&record, sizeof record);
    if (!record.present) return;
    dialog->show();
    dialog->ShowException(&record);
}

void CMainWindow::UpdateSimpleTraceState() {
    const quint64 source = SYSVAR_GetValueU64(VAR_TRACE_SOURCE);
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    job.Type = (source == 1 || source == 2) && device->connected ? HT_START_SIMPLE_TRACE : HT_STOP_SIMPLE_TRACE;
    device->ScheduleJob(&job, 3);
}

void CMainWindow::ClearTraceData() {
    // The probe's trace buffer, the recorded instructions, the trace window's
    // contents, the find results that point into the trace and the selected
    // trace position. The window is marked first: a read on its way returns
    // instructions from before the reset.
    CInstTraceWindow* trace = CInstTraceWindow::Existing();
    if (trace) trace->MarkReset();
    CDevice* device = CDevice::GetInstance();
    if (device->connected) {
        DEVICE_JOB job{};
        job.Type = HT_FLUSH_STRACE_BUFFER;
        device->ScheduleJob(&job, 3);
    }
    TRC_FreeStore();
    if (trace) trace->Clear();
    CFindResultsWindow::GetOrCreate()->CloseTraceTabs();
    emit BacktraceSelected(-1);
}

CSymbol* CMainWindow::FindSymbolById(quint64 id) const {
    // Top-level rows of every symbol window first, then the members made so far.
    for (CWindow* window : windows_) {
        auto* symbols = dynamic_cast<CSymbolsWindow*>(window);
        if (!symbols || !symbols->Model()) continue;
        const SymbolList& list = symbols->Model()->Symbols();
        for (const auto& top : list)
            if (top && top->serial == id) return top.get();
        for (const auto& top : list) {
            if (!top) continue;
            CSymbol& member = top->FindBySerial(id);
            if (member.IsValid()) return &member;
        }
    }
    return nullptr;
}

// ---- questions and dialogs ----------------------------------------------------------

int CMainWindow::AskSaveProjectChanges() {
    CProject* project = CProject::Instance();
    if (!project->isModified) return 0;
    if (g_MessageBoxOpen) return 0;
    auto* box = new CMessageBox(QStringLiteral("Save Project Changes?"),
                                QStringLiteral("The current project was modified. Save changes?"), 0,
                                QStringLiteral("document-pencil-32.png"),
                                QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    ClearDeferredCalls();
    g_MessageBoxOpen = true;
    box->Exec();
    const int answer = box->GetResult();
    g_MessageBoxOpen = false;
    RunDeferredCalls();
    delete box;
    if (answer != 1) return answer;
    QString failure;
    if (g_ProjectScriptPath.isEmpty() || !GuiUtil::FileExists(g_ProjectScriptPath)) {
        RunAction(ID_FILE_SAVE_PROJ_AS);
        if (!ActionFailed(ID_FILE_SAVE_PROJ_AS)) return int(GetActionResult(ID_FILE_SAVE_PROJ_AS));
        failure = GetActionErrorText(ID_FILE_SAVE_PROJ_AS);
    } else if (project->SaveAs(g_ProjectScriptPath) == -1) {
        failure = ReportProjectWriteFailure();
    }
    UpdateWindowTitle();
    if (failure.isEmpty()) return 1;
    // The changes are not saved: what asked (an exit, another project) does not go on.
    if (!Unattended::ModalBlocked()) CMessageBox::ShowMessage(QStringLiteral("Project Not Saved"), failure);
    return 2;
}

int CMainWindow::AskSaveProjectChangesOnExit() {
    if (!CProject::Instance()->isModified || !Unattended::ModalBlocked()) return AskSaveProjectChanges();
    // Cancel would keep the program running with nobody to close it.
    return Unattended::AnswerWithoutAsking(QStringLiteral("Save Project Changes?"),
                                           QStringLiteral("The current project was modified. Save changes?"),
                                           QStringLiteral("No"), 0);
}

bool AskDownloadProgramFile() {
    const bool waitCursor =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    if (waitCursor) QApplication::restoreOverrideCursor();
    int answer = 0;
    if (!g_MessageBoxOpen) {
        auto* box = new CMessageBox(GetApplicationTitle(false, false, true),
                                    QStringLiteral("Program file opened. Download to target?"), 0,
                                    QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
        ClearDeferredCalls();
        g_MessageBoxOpen = true;
        box->Exec();
        answer = box->GetResult();
        g_MessageBoxOpen = false;
        RunDeferredCalls();
        delete box;
    }
    if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    return answer == 1;
}

ProjectTrustAnswer AskProjectTrust(const QString& projectPath, const QString& what) {
    const QString title = QStringLiteral("Trust Project?");
    const QString text = QStringLiteral("The project %1 asks to %2.\n\nAllow this project to start programs and load "
                                        "plug-ins? The answer is remembered for this project file (Tools > "
                                        "Preferences, \"Reset all dialog options\" forgets it).")
                             .arg(QFileInfo(projectPath).fileName(), what);
    if (!Unattended::PersonAtScreen() || g_MessageBoxOpen) {
        // Nobody to answer: refused for this run only, and asked again in the next.
        Unattended::AnswerWithoutAsking(title, text, QStringLiteral("No"), 0);
        LogWarning(QStringLiteral("The project %1 is not trusted in this run: nobody was there to answer. Start "
                                  "Kelvo with -trustproject to trust it.")
                       .arg(QFileInfo(projectPath).fileName()));
        return PROJECT_TRUST_NOT_ASKED;
    }
    // The box is asked of the person, not of the script call that waits for it.
    const Unattended::CPersonBoxScope person;
    // The texts come from the project file: shown as they stand.
    const int answer = CMessageBox::Question(title, text, 0, QStringLiteral("question-48.png"),
                                             QDialogButtonBox::Yes | QDialogButtonBox::No, true, nullptr,
                                             Qt::PlainText);
    return answer == 1 ? PROJECT_TRUST_YES : PROJECT_TRUST_NO;
}

QString DownloadFailedText(int code) {
    switch (code) {
    case 0: return QString();
    case -2: return QStringLiteral("error during compare phase");
    case -3: return QStringLiteral("error during program/erase phase");
    case -4: return QStringLiteral("error during verification phase");
    default: return QStringLiteral("Holvex reports an unspecified download error");
    }
}

int ShowDownloadFailedDialog(int code) {
    if (Unattended::ModalBlocked())
        return Unattended::AnswerWithoutAsking(QStringLiteral("Download failed"), DownloadFailedReason(code),
                                               QStringLiteral("OK"), 1);
    CDialog dialog(CMainWindow::GetInstance());
    dialog.setObjectName(QStringLiteral("DownloadFailedDialog"));
    dialog.setWindowTitle(QStringLiteral("Download failed"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("Not all data bytes were successfully downloaded to target memory"));
    heading->setObjectName(QStringLiteral("labelHeading"));
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("listWarnings"));
    list->addItem(DownloadFailedText(code));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(heading);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(GuiUtil::GetTextWidth(0, QStringLiteral("0")) * 70, GuiUtil::GetLineHeight(0) * 15);
    dialog.exec();
    return dialog.GetResult();
}

// ---- window notifications --------------------------------------------------------

// The status bar's window field: the focused window's status (the source
// window's cursor position, say); while Kelvo is not the active application
// the window shown last keeps it up to date.
void CMainWindow::OnWindowStatusTextChanged() {
    auto* window = qobject_cast<CWindow*>(sender());
    if (!window) return;
    // While Kelvo is active the focused window's text is shown; the window shown
    // last stays followed while the focus is where no window takes it over (the
    // menu bar, a tool bar), or its text would stand stale on the bar.
    const bool shownLast = window == lastStatusWindow_.data();
    CWindow* focused = CWindow::FindEnclosingWindow(QApplication::focusWidget());
    const bool focusOnNoWindow = !focused;
    // A focused window without a status of its own shows the source window's (the
    // Functions window whose row opened a file, say), so that one is followed too.
    const bool showsSourceStatus = window == sourceWindow_ && focused && focused != window && focused->GetStatusText().isEmpty();
    if (isActiveWindow() ? !(window->HasFocus() || (shownLast && focusOnNoWindow) || showsSourceStatus) : !shownLast) return;
    lastStatusWindow_ = window;
    QString text = window->GetStatusText();
    if (text.isEmpty() && sourceWindow_) text = sourceWindow_->GetStatusText();
    CStatusBar::GetInstance()->SetActiveWindowStatus(text);
}

// Dock moves and size changes capture the layout a little later, unless the
// layout is being restored (that change is the saved layout already) or the
// saved layout is not on screen yet (a capture would overwrite it).
void CMainWindow::OnWindowFloatingStateChanged() {
    if (layoutApplied_ && !restoringLayout_) timers_[2]->start();
}
void CMainWindow::OnDockLocationChanged() {
    if (layoutApplied_ && !restoringLayout_) timers_[2]->start();
}
void CMainWindow::OnSizeChanged() {
    if (layoutApplied_ && !restoringLayout_) timers_[2]->start();
}

void CMainWindow::OnFileExported(const QString& filePath) {
    const QString path = QDir::cleanPath(filePath);
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow_);
    // A script's or the automation port's export only writes its file: a run of
    // them would fill the source window with tabs no one asked for. A document
    // of the file that is open already is read anew in either case.
    const bool wasOpen = source && source->IsOpen(path);
    if (Unattended::IsScriptedCommand() && !wasOpen) return;
    // A document of the file shows what it held before the export: it is read anew.
    if (source) source->Close(path);
    const qint64 size =
        HFile::IsVirtualFile(path) ? qint64(HFile::GetVirtualFileData(path).size()) : QFileInfo(path).size();
    if (size > kMaxAutoOpenExportSize) {
        LogMessage(MSG_GetText(177, nullptr, 0, path.toUtf8().constData()), MSG_FLAGS(0x42));
        return;
    }
    if (source) source->Open(path);
}

// ---- frame appearance ------------------------------------------------------------

void CMainWindow::ApplyDockSeparatorStyle() {
    QDockWidget* console = findChild<QDockWidget*>(QStringLiteral("dockWidgetConsole"));
    if (!console) console = findChild<QDockWidget*>(QStringLiteral("Console"));
    if (!console) return;
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QStyleOption option;
        option.initFrom(console);
        option.rect = QRect(0, 0, 3, 3);
        QPainter painter(&image);
        console->style()->drawPrimitive(QStyle::PE_IndicatorDockWidgetResizeHandle, &option, &painter, console);
    }
    const QRgb centre = image.pixel(1, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (image.pixel(x, y) != centre) return;  // the style draws a visible separator
    const QString colour = palette().color(QPalette::Dark).lighter(115).name();
    setStyleSheet(styleSheet() + QLatin1Char('\n') + QStringLiteral("QMainWindow::separator:vertical {background: ") +
                  colour + QStringLiteral("; width: 1px; height: 1px;}"));
}

// ---- action texts ------------------------------------------------------------------

void CMainWindow::UpdateActionTextFileSave() {
    // The document name comes from the source window's current document.
    QString name;
    if (sourceWindow_) name = sourceWindow_->property("currentDocumentName").toString();
    auto apply = [&name](QAction* action, const QString& pattern) {
        QString text = pattern;
        if (name.isEmpty())
            text.replace(QStringLiteral(" <filepath>"), QString());
        else
            text.replace(QStringLiteral("<filepath>"), name);
        text = text.trimmed();
        if (action->text() != text) action->setText(text);
    };
    apply(ui_.actionFileSave, QStringLiteral("&Save <filepath>"));
    apply(ui_.actionFileSaveAs, QStringLiteral("Save <filepath> &As..."));
    apply(ui_.actionFileSaveCopyAs, QStringLiteral("Save Copy Of& <filepath> As..."));
}

void CMainWindow::UpdateActionTextWindowShowFullScreen() {
    ui_.actionWindowShowFullScreen->setText(windowState().testFlag(Qt::WindowFullScreen)
                                                ? QStringLiteral("Exit Full Screen")
                                                : QStringLiteral("Enter Full Screen"));
}
