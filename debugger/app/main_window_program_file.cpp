// The road from a program-file path to an open program: deciding the file's
// kind (ELF or memory image), loading it into the program tables or the
// program-data store, adapting the target's byte order, announcing the open,
// and what the rest of the debugger does once a program is open (start points,
// a download into a running session, the instruction cache, the reload
// question for a file changed on disk).

#include <QApplication>
#include <utility>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "core_layer.h"
#include "app_log.h"
#include "beside_gui.h"
#include "core_regs.h"
#include "deferred_calls.h"
#include "device.h"
#include "device_data_manager.h"
#include "device_events.h"
#include "device_job.h"
#include "elfw_addr_ranges.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_reports.h"
#include "elfw_state.h"
#include "file_finder.h"
#include "file_worker.h"
#include "generic_memory_dialog.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "hostif.h"
#include "instinfo.h"
#include "main_window.h"
#include "message_box.h"
#include "model_view_window.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "project.h"
#include "script_host.h"
#include "snap_memitems.h"
#include "source_files_window.h"
#include "status_bar.h"
#include "sysvar.h"
#include "timeline_window.h"
#include "unattended_gate.h"
#include "hfile.h"

namespace {

QString MainWindowProgramFilePlainText(int id) {
    char text[512];
    return QString::fromUtf8(MSG_GetPlainText(id, text, int(sizeof text)));
}

// The program-data store emptied: items and their bytes freed, the record zeroed.
void ClearProgramData() {
    SNAP_SetMemItems(0, nullptr);
    CORE_NoteCodeChanged();  // the program image the code analysis reads
    std::memset(SNAP_MemItems.text, 0, sizeof SNAP_MemItems.text);
}

// Memory and register values read before the program changed are stale.
void InvalidateTargetCaches() { CDeviceDataManager::GetInstance()->InvalidateAll(); }

// Until the session's first program operation the execution state the device
// controller shows belongs to no program: it is reset (waiting at most 100 ms).
void ResetExecStateBeforeFirstOperation() {
    if (SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) return;
    CMainWindow::QueueDeviceJob(HT_RESET_EXEC_STATE);
    CDevice::GetInstance()->WaitForJobCompletionOrTO(HT_RESET_EXEC_STATE, true, 100);
}

// An open beside the GUI is under way: a second one waits for no one and is refused.
bool g_ElfOpenRunning = false;

// Opens the ELF file beside the GUI and returns when the tables are built
// (ELFW_Open's result). The open holds the host-interface lock as it did on the
// GUI thread, so the device controller's worker never sees half-built tables;
// a window's query in the meantime waits for the tables as any other thread's
// does. Lock order: the program-file lock, then the host-interface lock, as a
// query that decodes code and reads the target for it takes them. Once the
// program's code can be read, codeReadable runs on the GUI thread while the
// open builds its tables, unless the open has ended by then.
int OpenElfBesideGui(const QString& path, const std::function<void()>& codeReadable) {
    int opened = -1;
    // The last program's analysis reads its tables and its image, which the open replaces.
    CORE_CancelCodeAnalysis();
    g_ElfOpenRunning = true;
    BesideGui::Run(
        [&opened, &path, &codeReadable](const BesideGui::PostToGui& post) {
            QMutexLocker tables(&ELFW_Mutex);
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            ClearProgramData();
            opened = ELFW_Open(path, codeReadable ? std::function<void()>([&post, &codeReadable] { post(codeReadable); })
                                                  : std::function<void()>());
        },
        MainWindowProgramFilePlainText(198), [] { return int(ELFW_OpenPermille()); });
    g_ElfOpenRunning = false;
    return opened;
}

// The image loader's progress while it reads beside the GUI: its range's end
// and its value, written by the loader's thread, read by the GUI thread.
std::atomic<int> g_ImageLoadMaximum{0};
std::atomic<int> g_ImageLoadValue{0};

const HFile::LOAD_PROGRESS kImageLoadBesideGui = {
    [](const QString&) {},
    [](int, int maximum) {
        g_ImageLoadValue = 0;
        g_ImageLoadMaximum = maximum;
    },
    [](int value) { g_ImageLoadValue = value; },
    [] {},
};

// Reads a memory image (Intel HEX, S-record, binary) beside the GUI: a dense
// image of megabytes takes seconds. The loader's progress goes to the status
// bar through the wait's own display, not from the loader's thread.
DataSegmentList LoadImageBesideGui(const QString& path, uint64_t base) {
    DataSegmentList blocks;
    const HFile::LOAD_PROGRESS shown = HFile::GetLoadProgress();
    HFile::SetLoadProgress(kImageLoadBesideGui);
    g_ImageLoadMaximum = 0;
    g_ImageLoadValue = 0;
    g_ElfOpenRunning = true;
    BesideGui::Run([&blocks, &path, base](const BesideGui::PostToGui&) {
        blocks = HFile::CFileWorker::GetInstance()->LoadFile(path, base);
    },
                   MainWindowProgramFilePlainText(198), [] {
                       const int maximum = g_ImageLoadMaximum;
                       return maximum > 0 ? int(int64_t(1000) * g_ImageLoadValue / maximum) : 0;
                   });
    g_ElfOpenRunning = false;
    HFile::SetLoadProgress(shown);
    return blocks;
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------

int CMainWindow::OpenProgramFile(const QString& path) {
    // A path that names no file leaves the open program as it is.
    if (!path.isEmpty() && !GuiUtil::FileExists(path)) return -1;
    if (g_ElfOpenRunning) {
        // Input served while a program opens may ask for another one.
        LogError(QStringLiteral("File.Open: a program file is being opened, ") + path + QStringLiteral(" is not opened"));
        return -1;
    }
    const QString absolute = path.isEmpty() || HFile::IsVirtualFile(path) ? path : QFileInfo(path).absoluteFilePath();
    // The program the session runs is this one (or none, chosen): no longer the one that was missing.
    programMissing_.clear();
    programMissingBySetup_ = false;
    AddRecentProgram(QString(), absolute);
    programOpenClock_.start();
    programOpenBlockedMs_ = ModalBlockedMs();
    int result;
    if (GuiUtil::IsElfFile(absolute)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CStatusBar::GetInstance()->SetTempStatusMessage(MainWindowProgramFilePlainText(198));
        if (QAction* downloadReset = ui_.actionDebugDownloadReset) downloadReset->setEnabled(false);
        result = OpenElfProgramFile(absolute);
        QApplication::restoreOverrideCursor();
    } else if (GuiUtil::GetFileExtension(absolute).toLower() == QLatin1String("bin")) {
        result = OpenBinProgramFile(absolute);
    } else {
        result = OpenOtherProgramFile(absolute);
    }
    // Named and there, but not opened (a damaged file): a start has nothing to run either.
    if (result < 0 && !absolute.isEmpty()) NoteProgramNotOpened(absolute, QStringLiteral("it did not open"));
    UpdateWindowTitle();
    return result;
}

bool CMainWindow::ProgramOpenUnderWay() { return g_ElfOpenRunning; }

int CMainWindow::OpenElfProgramFile(const QString& path) {
    CProject::Instance()->SetProgramFile(path);
    InvalidateTargetCaches();
    ResetExecStateBeforeFirstOperation();
    // A window still reading the program before ahead would wait for the open's
    // tables on the GUI thread: its build stays due, the open's announcement starts it again.
    for (CWindow* window : windows_)
        if (auto* rows = dynamic_cast<CModelViewWindow*>(window)) rows->CancelReadAhead();
    // The GUI thread waits for the tables: it analyses the program's code meanwhile.
    const int opened = OpenElfBesideGui(path, [this] { AnalyseCodeWhileOpening(); });
    // What the device reported meanwhile about its core, in the order it came.
    const QList<QPair<int, int>> notices = std::exchange(coreNoticesAfterOpen_, {});
    for (const auto& [param, value] : notices) OnDeviceConfigParamChanged(param, value);
    if (windowShownAfterOpen_) {
        // After the caller's own steps, as when the open held the GUI thread.
        windowShownAfterOpen_ = false;
        windowShownTimer_->start();
    }
    if (opened < 0) {
        // Nothing half open stays behind. A program the windows were told of went
        // with the tables: they are told that none is open, as after File.Open of
        // none, and keep no rows whose names went with it. The caller reports the
        // failure (the program-file layer has logged why).
        CProject::Instance()->SetProgramFile(QString());
        CDeviceEventWorker::SetProgramFileOpen(false);
        if (!GetProgramFilePath().isEmpty()) {
            const bool outer = !std::exchange(withdrawingFailedOpen_, true);
            AnnounceProgramFile(QString());
            if (outer) withdrawingFailedOpen_ = false;
        }
        // The status bar no longer says the file is opening: the session's own
        // state shows again, or "Ready" without one.
        if (CDevice::GetInstance()->connected)
            CStatusBar::GetInstance()->SetTempStatusMessage(QString());
        else
            CStatusBar::GetInstance()->SetTempStatusMessage(MainWindowProgramFilePlainText(209));
        UpdateActionStates();
        return -1;
    }
    CDeviceEventWorker::SetProgramFileOpen(true);
    AnnounceProgramFile(path);
    // The code analysis the open began goes on from the event loop, a slice at a
    // time, so the open ends with its tables; whatever reads the cache stores
    // what it reads first.
    if (CORE_CodeAnalysisUnderWay()) QTimer::singleShot(0, this, &CMainWindow::ContinueCodeAnalysis);
    return 0;
}

int CMainWindow::OpenBinProgramFile(const QString& path) {
    if (binaryLoadAddr_ == -1 && AskBinaryLoadAddress(path, &binaryLoadAddr_) != 1) return kOpenNoLoadAddress;
    return OpenOtherProgramFile(path);
}

int CMainWindow::OpenOtherProgramFile(const QString& path) {
    CProject::Instance()->SetProgramFile(path);
    {
        QMutexLocker tables(&ELFW_Mutex);
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        ELFW_Close();
    }
    CDeviceEventWorker::SetProgramFileOpen(false);
    StoreNonElfProgramData(path);
    ResetExecStateBeforeFirstOperation();
    AnnounceProgramFile(path);
    return 0;
}

void CMainWindow::AnnounceProgramFile(const QString& path) {
    // The project-load procedure announces the project's program itself, after
    // OnProjectLoad has set everything up.
    if (g_ScriptCallId == SCRIPT_EVENT_PROJECT_LOAD) return;
    EmitProgramFileOpened(path);
}

void CMainWindow::EmitProgramFileOpened(const QString& path) {
    const bool outer = !std::exchange(announcingProgram_, true);
    emit ProgramFileOpened(path);
    if (!outer) return;
    announcingProgram_ = false;
    if (std::exchange(cacheUpdatedWhileAnnouncing_, false)) emit InstCacheUpdated();
}

void CMainWindow::StoreNonElfProgramData(const QString& path) {
    ClearProgramData();
    if (path.isEmpty()) return;
    const uint64_t base = binaryLoadAddr_ == -1 ? HFile::CFileWorker::kNoBase : uint64_t(binaryLoadAddr_);
    HFile::CFileWorker* worker = HFile::CFileWorker::GetInstance();
    const DataSegmentList blocks = LoadImageBesideGui(path, base);
    if (!blocks.isEmpty()) {
        QVector<SNAP_MEM_ITEM> items(blocks.size());
        std::memset(items.data(), 0, sizeof(SNAP_MEM_ITEM) * size_t(items.size()));
        const int count = worker->SegmentsToItems(blocks, int(items.size()), items.data());
        if (count > 0) SNAP_SetMemItems(uint32_t(count), items.data());  // the store copies the bytes
        CORE_NoteCodeChanged();
    }
    const QByteArray name = path.toUtf8().left(SNAP_TEXT_SIZE - 1);
    std::memset(SNAP_MemItems.text, 0, sizeof SNAP_MemItems.text);
    std::memcpy(SNAP_MemItems.text, name.constData(), size_t(name.size()));
}

void CMainWindow::ConfigTargetForProgramEndianess() {
    if (!ELFW_File) return;
    // 0 little, 1 big, 2 unknown: an unknown order selects little-endian.
    const int order = ELFW_GetByteOrder();
    if (order == CDevice::GetInstance()->Config().endian) return;
    LogInfo(MainWindowProgramFilePlainText(188));
    RunAction(ID_TARGET_SET_ENDIANESS, order == 1 ? QStringLiteral("1") : QStringLiteral("0"));
}

int CMainWindow::AskBinaryLoadAddress(const QString& path, qint64* address) {
    *address = -1;
    const QString title = QStringLiteral("Load Binary File");
    const QString text = QStringLiteral("Load address of %1 (%2 bytes):")
                             .arg(GuiUtil::GetFileName(path))
                             .arg(QFileInfo(path).size());
    if (Unattended::ModalBlocked()) {
        // Nobody to give the address: the open ends as with an invalid address.
        Unattended::AnswerWithoutAsking(title, text, QStringLiteral("Invalid Address Parameter"), 0);
        return 0;
    }
    // The file, its size and a start address, as a memory load asks for them.
    CGenericMemoryDialog dialog(this);
    dialog.Mode = CGenericMemoryDialog::ModeLoad;
    dialog.SetValueText(path);
    dialog.editBoxAddress->setText(UtilFormatHex(0, 8, true, false, true));
    dialog.OnEditboxStartAddrTextChanged(dialog.editBoxAddress->text());
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted) return 0;
    *address = qint64(dialog.GetStartAddress());
    return 1;
}

// ---- after the open ------------------------------------------------------------------------

void CMainWindow::OnProgramFileOpened(const QString& path) {
    CWindow::OnProgramFileOpened(path);
    const bool elf = GuiUtil::IsElfFile(path);
    if (elf) {
        // A project load announces its program again: the open is timed once.
        if (programOpenClock_.isValid()) {
            const qint64 ms = programOpenClock_.elapsed() - (ModalBlockedMs() - programOpenBlockedMs_);
            programOpenClock_.invalidate();
            LogInfo(QStringLiteral("File.Open: completed in ") + QString::number(ms) + QStringLiteral(" ms"));
        }
        ELFW_PrintSegments();
    }
    if (elf && ELFW_File) {
        // The finder takes the program's source paths now (by id: the path order's
        // sort is left to the windows); where each one is on disk is looked up with
        // the Source Files window's rows, after the echo (at once without that
        // window), and the finder then reports its counts.
        QList<uint32_t> ids = ELFW_GetFileIds();
        std::sort(ids.begin(), ids.end());
        QStringList paths;
        paths.reserve(ids.size());
        for (uint32_t id : ids) paths << ELFW_GetFilePath(id);
        CFileFinder* finder = CFileFinder::Instance();
        finder->AddProgramSourcePaths(paths);
        if (!CSourceFilesWindow::Existing()) finder->ResolveProgramSourcePaths();
    }
    if (!path.isEmpty()) {
        ConfigTargetForProgramEndianess();
        SetSrcLanguage(ELFW_SrcLang);
    }
    ResolveBreakAtSymbol(SYSVAR_GetValueText(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)));
    ResolveStartupCompletionPoint(SYSVAR_GetValueText(SYSVAR_GetById(VAR_STARTUP_COMPLETION_POINT)));
    UpdateActionStates();
    UpdateWindowTitle();
    CDevice* device = CDevice::GetInstance();
    if (device->connected) {
        if (withdrawingFailedOpen_) {
            // A program that did not open leaves the session as it runs: nothing to download.
        } else if (pendingDownloadMode_ == 1) {
            Download(path, QString(), DOWNLOAD_MODES(1));
        } else if (SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0) {
            if (SYSVAR_GetValueU64(VAR_CONNECT_MODE) == 0) ResetTarget(3);
        } else if (!elf || ((programOpenFlags_ & 2) && path == lastProgramFile_) ||
                   ((programOpenFlags_ & 1) && AskDownloadProgramFile())) {
            ResetTarget(3);
        }
    } else {
        CStatusBar::GetInstance()->SetTempStatusMessage(MainWindowProgramFilePlainText(209));
    }
    // The timeline's trace, samples and analysis belong to the program before.
    if (CTimelineWindow* timeline = CTimelineWindow::Existing()) timeline->ClearData();
    INSTINFO_ClearCaches();
    RefreshInstructionCache();
    pendingDownloadMode_ = 0;
    programOpenFlags_ = 0;
    lastProgramFile_ = path;
}

void CMainWindow::OnInstCacheUpdated() { INSTINFO_ClearCaches(); }

int CMainWindow::CheckProgramFileModified() {
    static bool questionOpen = false;
    CProject* project = CProject::Instance();
    const QString path = project->programFile;
    if (path.isEmpty() || questionOpen) return -1;
    QDateTime modified;
    if (!HFile::IsVirtualFile(path) && QFileInfo(path).isFile()) modified = QFileInfo(path).lastModified();
    if (modified == project->programFileTime) return -1;
    if (g_MessageBoxOpen) {
        AddDeferredCall({&programCheckCalls_, 0});
        return -1;
    }
    questionOpen = true;
    project->SetProgramFile(path);  // asked once per change
    auto* box = new CMessageBox(QStringLiteral("Reload Program File"),
                                QStringLiteral("The program file has been modified by another application.<br>Do "
                                               "you want to reload it?"),
                                0, QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
    ClearDeferredCalls();
    g_MessageBoxOpen = true;
    box->Exec();
    const int answer = box->GetResult();
    g_MessageBoxOpen = false;
    delete box;
    questionOpen = false;
    RunDeferredCalls();
    if (answer == 1) {
        programOpenFlags_ |= 2;
        RunAction(ID_FILE_OPEN, path);
    }
    return answer;
}
