// Writing a program or data file into target memory in one of three download
// modes, with the project script's download events, and bringing the session to
// its first defined state afterwards: start-up completion and the initial
// program operation of the reset mode (halt, break at the symbol, run).

#include <cstring>
#include <optional>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "command_frame.h"
#include "core_regs.h"
#include "device.h"
#include "device_config.h"
#include "device_data_manager.h"
#include "device_events.h"
#include "device_job.h"
#include "file_worker.h"
#include "hostif.h"
#include "instinfo.h"
#include "main_window.h"
#include "message_box.h"
#include "msg_catalogue.h"
#include "os_plugin_host.h"
#include "project.h"
#include "script_target_access.h"
#include "script_host.h"
#include "snap_memitems.h"
#include "status_bar.h"
#include "sysvar.h"
#include "unattended_gate.h"

namespace {

constexpr int kDefaultPrio = 3;
constexpr uint64_t kNoAddress = ~0ull;
constexpr uint32_t kAdaptiveSpeed = 0xFFFF;

QString PlainText(int id) {
    char text[512];
    return QString::fromUtf8(MSG_GetPlainText(id, text, int(sizeof text)));
}

// The interface speed the chunk size follows: the probe's last reading, or
// 65535 for an adaptive clock.
uint32_t InterfaceSpeedForChunks() {
    CDevice* device = CDevice::GetInstance();
    return device->Config().speed == kAdaptiveSpeed ? kAdaptiveSpeed : device->InterfaceSpeedHz();
}

}  // namespace

uint32_t DownloadChunkSize(uint32_t speedHz) {
    if (speedHz <= 50000) return 8000;
    if (speedHz <= 100000) return 16000;
    if (speedHz <= 500000) return 32000;
    return 0xFFFFFFFFu;
}

QString DownloadFailedReason(int code) {
    switch (code) {
    case 0: return {};
    case -2: return QStringLiteral("error during compare phase");
    case -3: return QStringLiteral("error during program/erase phase");
    case -4: return QStringLiteral("error during verification phase");
    default: return QStringLiteral("Holvex reports an unspecified download error");
    }
}

// Debug.Download: the project's program file, into a connected target.
void CMainWindow::OnActionDebugDownloadTriggered() {
    if (!CheckActionInvocation(ID_DEBUG_DOWNLOAD)) return;
    if (!CDevice::GetInstance()->connected) {
        ReportActionError(ID_DEBUG_DOWNLOAD, CatalogueMessage(29));
        return;
    }
    SetActionResult(ID_DEBUG_DOWNLOAD, 0);
    Download(CProject::Instance()->programFile, QString(), DOWNLOAD_MODES(0));
}

void CMainWindow::Download(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected || (path.isEmpty() && int(mode) != 0)) return;
    downloadScripted_ = Unattended::IsScriptedCommand();
    CStatusBar::GetInstance()->SetTempStatusMessage(PlainText(200));
    emit ProgramFileAboutToDownload(path);
    LogToFile(QStringLiteral("Downloading with mode = ") + QString::number(int(mode)) + QStringLiteral(": ") + path);
    switch (int(mode)) {
    case 1:
        CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
        DownloadFileContent(path, zone, mode);
        break;
    case 2: DownloadFileContent(path, zone, mode); break;
    case 0:
        CallScriptEventHandler(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
        if (IsScriptEventDefined(SCRIPT_EVENT_TARGET_DOWNLOAD)) {
            // The project's TargetDownload writes the program itself; its end is
            // known as soon as the handler returns. The device controller's flags
            // tell, meanwhile, that the writes are the script's program download.
            device->downloadInProgress = 1;
            device->scriptDownloadInProgress = 1;
            CallScriptEventHandler(SCRIPT_EVENT_TARGET_DOWNLOAD);
            device->downloadInProgress = 0;
            device->scriptDownloadInProgress = 0;
            const int code = device->LastDownloadError();
            if (code < 0) OnDownloadFailed(mode, code);
            else OnDownloadDone(mode);
        } else if (!path.isEmpty()) {
            DownloadFileContent(path, zone, mode);
        } else {
            OnDownloadDone(mode);
        }
        break;
    default: LogError(QStringLiteral("Error downloading file content: unknown download mode")); break;
    }
}

void CMainWindow::DownloadFileContent(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected || path.isEmpty()) return;
    HFile::CFileWorker* worker = HFile::CFileWorker::GetInstance();
    // The project's program is written as it was loaded when it was opened; any
    // other file (or a program whose load stored nothing) is read now.
    DataSegmentList blocks;
    if (path == CProject::Instance()->programFile && SNAP_MemItems.count > 0)
        blocks = worker->SegmentsFromItems(int(SNAP_MemItems.count), SNAP_MemItems.items);
    else
        blocks = worker->LoadFile(path, binaryLoadAddr_ == -1 ? HFile::CFileWorker::kNoBase : uint64_t(binaryLoadAddr_));
    binaryLoadAddr_ = -1;
    QList<DataWriteSegment> segments;
    for (const DataSegment& block : blocks)
        if (!block.data.isEmpty()) segments.append({block.address, block.virtualAddress, block.data});
    QueueDeviceJob(HT_BEGIN_DOWNLOAD);
    const uint32_t chunk = DownloadChunkSize(InterfaceSpeedForChunks());
    const QByteArray zoneName = zone.toUtf8();
    const char* zoneText = zone.isEmpty() ? nullptr : zoneName.constData();
    CDeviceDataManager* data = CDeviceDataManager::GetInstance();
    if (!segments.isEmpty()) data->WriteMemMultiple(segments, chunk, device->IsBMASupported() ? 0x21 : 0x29, zoneText);
    DEVICE_JOB end{};
    end.Type = HT_END_DOWNLOAD;
    end.Arg0 = uint64_t(int(mode));
    const QByteArray utf8 = path.toUtf8();
    if (device->AllocJobParam(&end, 0, uint32_t(utf8.size() + 1)) == 0) {
        std::memcpy(end.pDyn0, utf8.constData(), size_t(utf8.size()));
        static_cast<char*>(end.pDyn0)[utf8.size()] = 0;
    }
    device->ScheduleJob(&end, kDefaultPrio);
    // The bytes written become the cache's view of that memory.
    for (const DataWriteSegment& segment : segments)
        data->ReadMemBlock(this, segment.start, uint32_t(segment.data.size()), zoneText, 0, chunk == 0xFFFFFFFFu ? 0 : chunk);
}

void CMainWindow::OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) {
    OnDownloadDone(mode, QString::fromUtf8(path ? path : ""));
}

void CMainWindow::OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES mode, int code) {
    OnDownloadFailed(mode, code < 0 ? code : -1);
}

void CMainWindow::OnDownloadDone(DOWNLOAD_MODES mode, const QString& path) {
    if (path.isEmpty()) return;
    CStatusBar::GetInstance()->SetTempStatusMessage(QStringLiteral("Download Complete."));
    LogInfo(QStringLiteral("Download Complete."));
    OnDownloadDone(mode);
}

void CMainWindow::OnDownloadDone(DOWNLOAD_MODES mode) {
    CDevice* device = CDevice::GetInstance();
    CDeviceDataManager::GetInstance()->InvalidateAll();
    // The program is new: the OS plug-in hears of the debug start again.
    OSPLUGIN_ClearDebugStartMark();
    if (int(mode) == 2) return;
    if (int(mode) != 0 && int(mode) != 1) {
        LogToFile(QStringLiteral("OnDownloadDone: unimplemented download mode ") + QString::number(int(mode)));
        return;
    }
    NotifyCorePluginAfterTargetDownload();
    CallScriptEventHandler(SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
    // PC and SP as the target has them now are the execution state.
    DEVICE_JOB exec{};
    exec.Type = HT_SET_EXEC_STATE;
    exec.Arg1 = kValueToRead;
    exec.Arg3 = kValueToRead;
    device->ScheduleJob(&exec, kDefaultPrio);
    emit ProgramFileDownloaded(lastProgramFile_);
    if (int(mode) == 1) return;
    UpdateActionStates();
    const int resetMode = int(SYSVAR_GetValueU64(VAR_RESET_MODE));
    if (resetBeforeDownload_ && HOSTIF_GetCurrentApi() != &HostInterfaceApiProbe && resetMode >= 0 && resetMode <= 2) {
        // A GDB server (the simulator above all) keeps no program across the reset
        // that preceded the download: the execution state that reset left points
        // into memory written only now. The program starts from a reset in the
        // configured mode, whose completion decides the start-up and performs the
        // initial operation.
        resetBeforeDownload_ = false;
        startupResetPending_ = true;
        ResetTarget(resetMode);
        return;
    }
    const quint64 pc = CurrentPC();
    if (SYSVAR_GetValueU64(VAR_FLAG_ATTACHED) != 0) {
        SYSVAR_SetValueU64(VAR_FLAG_ATTACHED, 0);
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
        emit StartupComplete(pc);
    } else if (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) == 0 &&
               (SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC) == kNoAddress ||
                SYSVAR_GetValueU64(VAR_STARTUP_COMPLETION_PC) == pc)) {
        SYSVAR_SetValueU64(VAR_STARTUP_COMPLETE, 1);
        emit StartupComplete(pc);
    }
    resetBeforeDownload_ = false;
    PerformInitialProgramOperation(resetMode);
}

void CMainWindow::OnDownloadFailed(DOWNLOAD_MODES mode, int code) {
    const QString reason = DownloadFailedReason(code);
    // A failure is always logged and shown in the status bar (a program that is
    // not in the target is no session to run); the dialog only with verification on.
    LogError(QStringLiteral("Download failed: ") + reason);
    if (int(mode) == 0 && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0)
        NoteStartupFailed(QStringLiteral("Download failed: ") + reason);
    if (int(mode) == 0) SetActionResult(ID_DEBUG_DOWNLOAD, -1);
    else if (int(mode) == 1) SetActionResult(ID_FILE_LOAD, -1);
    CStatusBar::GetInstance()->SetTempStatusMessage(QStringLiteral("Download Failed."));
    if (SYSVAR_GetValueU64(VAR_VERIFY_DOWNLOAD) != 0) {
        // Logged instead when nobody can answer, and for the download of a scripted command.
        std::optional<Unattended::CScriptedCommandScope> scripted;
        if (downloadScripted_) scripted.emplace();
        ShowDownloadFailedDialog(code);
    }
    OnDownloadDone(mode);
}

void CMainWindow::PerformInitialProgramOperation(int resetMode) {
    const quint64 pc = CurrentPC();
    attachedWithoutStart_ = false;  // a reset's or a download's start runs to the symbol in its mode
    SYSVAR_SetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
    switch (resetMode) {
    case 0:
        CStatusBar::GetInstance()->SetTempStatusMessage(PlainText(208));
        HaltOrReportHalted(pc);
        break;
    case 1: {
        if (!CDevice::GetInstance()->connected) {
            HaltOrReportHalted(pc);
            break;
        }
        const uint64_t breakAt = SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC);
        if (breakAt == kNoAddress) {
            CMessageBox::NotifyBreakSymbolMissing(
                SYSVAR_GetValueText(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)));
            HaltOrReportHalted(pc);
            break;
        }
        if (!CORE_AddressFits(breakAt)) {
            // No stop can be set there: the start halts where the reset left it, as
            // for a symbol the program lacks, instead of running without its stop.
            LogWarning(QStringLiteral("Break at ") + QString::fromStdString(CORE_AddressTooWideText(breakAt)) +
                       QStringLiteral(". Program halts at first instruction."));
            HaltOrReportHalted(pc);
            break;
        }
        const uint64_t step = std::max<uint32_t>(INSTINFO_MinInstSize(), 1);
        if (pc != breakAt / step * step) ResumeForInitialOperation();  // runs into the start-up breakpoint
        else HaltOrReportHalted(pc);
        break;
    }
    case 2: ResumeForInitialOperation(); break;
    default:
        LogToFile(QStringLiteral("PerformInitialProgramOperation: unimplemented reset mode: ") +
                  QString::number(resetMode));
        break;
    }
}

// A resume the target refuses here fails the start (the start-up wait reports it).
void CMainWindow::ResumeForInitialOperation() {
    initialOpResuming_ = CDevice::GetInstance()->connected && CDevice::GetInstance()->halted;
    ContinueTarget();
}

void CMainWindow::HaltOrReportHalted(quint64 pc) {
    CDevice* device = CDevice::GetInstance();
    if (device->halted) {
        // Reported as if the worker had halted the target now.
        DEVICE_JOB halt{};
        halt.Type = HT_HALT;
        halt.Result0 = pc;
        halt.Result1 = 1;
        CDeviceEventWorker::DeliverFinishedJob(&halt);
        return;
    }
    device->haltRequested = 1;
    QueueDeviceJob(HT_HALT);
}
