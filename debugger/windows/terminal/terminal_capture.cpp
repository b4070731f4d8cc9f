// The terminal's SWO and DCX streams: when the device controller starts and
// stops them, the 20 ms polling of both, and what arrives turned into text.
// Both streams run only once the program's start-up is complete.

#include "terminal_window.h"

#include "app_log.h"
#include "device.h"
#include "device_job.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "msg_catalogue.h"
#include "semihost_service.h"
#include "sysvar.h"
#include "sysvar_ids.h"

#include <QAction>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kPollIntervalMs = 20;
constexpr U32 kSwoReadBytes = 4000;
constexpr U32 kDcxReadBytes = 200000;
constexpr U32 kAllSwoPorts = 0xFFFFFFFF;
constexpr U64 kNoAddress = ~0ull;
constexpr int kTraceSourceSwo = 3;
constexpr int kConfigDcxControlBlock = 14;
constexpr int kSwoCapability = 1;
constexpr int kMsgFailedToActivateDcx = 78;
constexpr int kMsgDcxWithoutBackgroundAccess = 233;

quint64 Var(int id) { return SYSVAR_GetValueU64(id); }

void SetVar(int id, quint64 value) {
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(id)) SYSVAR_SetValue(entry, value, false);
}

QString TerminalCaptureCatalogue(int id) {
    char buffer[512];
    return QString::fromUtf8(MSG_GetPlainText(id, buffer, sizeof buffer));
}

bool TerminalCaptureConnected() { return CDevice::GetInstance()->connected.load() != 0; }
bool TerminalCaptureHalted() { return CDevice::GetInstance()->halted.load() == 1; }

/// Queues a job at its type's default priority; a read job also gets its zeroed
/// buffer with one spare byte.
void Queue(uint32_t type, U64 arg0 = 0, U64 arg1 = 0, U64 arg2 = 0, U32 bufferBytes = 0) {
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    job.Type = type;
    job.Arg0 = arg0;
    job.Arg1 = arg1;
    job.Arg2 = arg2;
    if (bufferBytes && device->AllocJobParam(&job, 0, bufferBytes + 1) == 0)
        std::memset(job.pDyn0, 0, bufferBytes + 1);
    device->ScheduleJob(&job, 3);
}

}  // namespace

void CTerminalWindow::InitCapture() {
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(kPollIntervalMs);
    updateTimer_->setSingleShot(true);
    connect(updateTimer_, &QTimer::timeout, this, &CTerminalWindow::OnUpdateTimerTimeout);
}

// ---- SWO -------------------------------------------------------------------------------

void CTerminalWindow::ScheduleStartSWO() {
    Queue(HT_START_SWO, Var(VAR_SWO_CPU_SPEED), Var(VAR_SWO_SPEED), Var(VAR_SWO_PORTMASK));
}

void CTerminalWindow::ScheduleStopSWO() {
    if (CDevice::GetInstance()->HWCapability(kSwoCapability)) Queue(HT_STOP_SWO, kAllSwoPorts);
}

void CTerminalWindow::UpdateSWOCapture() {
    CDevice* device = CDevice::GetInstance();
    if (device->connected.load() == 0) return;
    if (Var(VAR_TRACE_SOURCE) != kTraceSourceSwo || Var(VAR_STARTUP_COMPLETE) == 0) {
        ScheduleStopSWO();
        return;
    }
    if (device->connected.load() != 1) return;
    if (TerminalCaptureHalted() && Var(VAR_SWO_CPU_SPEED) == 0) {
        // The SWO clock divides the core clock: measure it first (RestartSWO follows).
        Queue(HT_MEASURE_CORE_SPEED);
        UpdateActions();
        return;
    }
    ScheduleStartSWO();
    UpdateActions();
}

void CTerminalWindow::RestartSWO() {
    if (!TerminalCaptureConnected()) return;
    ScheduleStopSWO();
    if (Var(VAR_TRACE_SOURCE) == kTraceSourceSwo && Var(VAR_STARTUP_COMPLETE) != 0) ScheduleStartSWO();
}

void CTerminalWindow::SetCaptureSWO(bool on) {
    if (on != (Var(VAR_SWO_CAPTURE_ENABLED) != 0)) {
        if (on) {
            LogInfo(QStringLiteral("SWO capture active"));
            if (Var(VAR_TRACE_SOURCE) == 0) LogWarning(QStringLiteral("No trace source selected!"));
        } else {
            LogInfo(QStringLiteral("SWO capture inactive"));
        }
    }
    SetVar(VAR_SWO_CAPTURE_ENABLED, on ? 1 : 0);
    UpdateActions();
}

void CTerminalWindow::OnDeviceStartSWOFailed(U32, U32, U32) {
    LogError(QStringLiteral("failed to activate SWO data capture: ") +
             QString::fromStdString(CDevice::GetInstance()->ErrorMsg(DEVICE_ERR_MSG_SWO)));
    if (Var(VAR_SWO_CAPTURE_ENABLED) != 0) LogInfo(QStringLiteral("SWO capture inactive"));
    SetVar(VAR_SWO_CAPTURE_ENABLED, 0);
    UpdateActions();
}

void CTerminalWindow::OnDeviceMeasureCoreSpeedDone(U64) { RestartSWO(); }

void CTerminalWindow::OnDeviceMeasureCoreSpeedFailed() {
    LogError(QString::fromStdString(CDevice::GetInstance()->ErrorMsg(DEVICE_ERR_MSG_SWO)));
}

void CTerminalWindow::OnDeviceReadSWODone(U32 port, U32 requested, U64 received, U8* data) {
    (void)port;
    if (IsStaleAfterReset()) return;
    const U64 n = qMin<U64>(requested, received);
    if (TerminalCaptureHalted()) swoBytesSeen_ = int(n);
    // Every byte is a character, zero bytes too: they show as control characters.
    if (n > 0 && data) AddText(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(n)));
}

// ---- DCX -------------------------------------------------------------------------------

U64 CTerminalWindow::FindDCXControlBlock() {
    for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(QStringLiteral("_TOLVAN_DCX"), 1, 0, 1, 1, 1)) {
        const U64 address = ELFW_GetSymAddr(h, 0);
        if (address != kNoAddress) return address;
    }
    return kNoAddress;
}

void CTerminalWindow::StartDCXCapture() {
    // Without a control block in the program the device controller searches for one.
    Queue(HT_SET_CONFIG_PARAM, kConfigDcxControlBlock, FindDCXControlBlock());
    Queue(HT_START_DCX);
}

void CTerminalWindow::ScheduleStopDCX() { Queue(HT_STOP_DCX); }

void CTerminalWindow::UpdateDCXCapture() {
    if (!TerminalCaptureConnected()) return;
    const bool wanted = Var(VAR_DCX_ENABLED) != 0 && Var(VAR_STARTUP_COMPLETE) != 0;
    if (!wanted)
        ScheduleStopDCX();
    else if (!CDevice::GetInstance()->DCXStarted())
        StartDCXCapture();
}

void CTerminalWindow::RestartDCX() {
    if (!TerminalCaptureConnected()) return;
    ScheduleStopDCX();
    if (Var(VAR_DCX_ENABLED) != 0 && Var(VAR_STARTUP_COMPLETE) != 0) StartDCXCapture();
}

bool CTerminalWindow::IsCapturingDCX() const { return Var(VAR_DCX_ENABLED) != 0; }

void CTerminalWindow::SetCaptureDCX(bool on) {
    if (on && !CDevice::GetInstance()->IsBMASupported())
        LogInfo(QStringLiteral("DCX has been activated, however the hardware does not support background memory access"));
    if (on != (Var(VAR_DCX_ENABLED) != 0)) LogInfo(on ? QStringLiteral("DCX active") : QStringLiteral("DCX inactive"));
    SetVar(VAR_DCX_ENABLED, on ? 1 : 0);
    UpdateDCXCapture();
    UpdateActions();
}

void CTerminalWindow::OnDeviceStartDCXFailed() {
    LogError(TerminalCaptureCatalogue(kMsgFailedToActivateDcx));
    if (Var(VAR_DCX_ENABLED) != 0) LogInfo(QStringLiteral("DCX inactive"));
    SetVar(VAR_DCX_ENABLED, 0);
    UpdateDCXCapture();
    UpdateActions();
}

void CTerminalWindow::OnDeviceReadDCXDone(U32 buffer, U32 requested, U64 received, U8* data) {
    (void)buffer;
    const U64 n = qMin<U64>(requested, received);
    if (TerminalCaptureHalted()) dcxBytesSeen_ = int(n);
    if (n == 0 || !data || IsStaleAfterReset()) return;
    data[n] = 0;  // the buffer has its spare byte
    AddText(QString::fromLatin1(reinterpret_cast<const char*>(data)));
}

// ---- polling ---------------------------------------------------------------------------

bool CTerminalWindow::IsStaleAfterReset() const {
    // Written before the reset that cleared the window: the target still sits at its PC.
    return actionClearOnReset_->isChecked() && TerminalCaptureHalted() &&
           CDevice::GetInstance()->ValidPC() == U64(resetPc_);
}

void CTerminalWindow::StartPolling() {
    swoBytesSeen_ = 1;
    if (!updateTimer_->isActive()) updateTimer_->start();
}

void CTerminalWindow::OnUpdateTimerTimeout() {
    if (polling_.Tick(TerminalCaptureHalted(), swoBytesSeen_, dcxBytesSeen_)) updateTimer_->start();
    if (!updateTimer_->isActive()) return;
    swoBytesSeen_ = dcxBytesSeen_ = 0;
    if (!IsOpen()) return;
    if (actionEnableSWOCapture_->isChecked() && CDevice::GetInstance()->HWCapability(kSwoCapability))
        Queue(HT_READ_SWO_PORT_DATA, 0, kSwoReadBytes, 0, kSwoReadBytes);
    if (actionEnableDCX_->isChecked()) Queue(HT_READ_DCX, 0, kDcxReadBytes, 0, kDcxReadBytes);
}

void CTerminalWindow::OnDeviceResumeDone(RESUME_MODES resumeMode) {
    StartPolling();
    CWindow::OnDeviceResumeDone(resumeMode);
}

void CTerminalWindow::OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) {
    StartSemihostingOnAttach();
    StartPolling();
    CWindow::OnDeviceHaltDone(newPc, haltReason);
}

void CTerminalWindow::OnDeviceStepped(U64 newPc) {
    StartPolling();
    CWindow::OnDeviceStepped(newPc);
}

// ---- program and session events --------------------------------------------------------

void CTerminalWindow::OnStartupComplete(quint64 pc) {
    UpdateDCXCapture();
    UpdateSWOCapture();
    CWindow::OnStartupComplete(pc);
}

void CTerminalWindow::OnProgramFileOpened(const QString& filePath) {
    // A service started before the program was open has no stop point of its own.
    if (CSemiHost* service = CSemiHost::Instance(); service && service->Active()) RestartSemihosting();
    // DCX follows the program's control block unless a project command chose.
    if (!filePath.isEmpty() && !SYSVAR_IsAssigned(VAR_DCX_ENABLED)) {
        const bool found = FindDCXControlBlock() != kNoAddress;
        if (found != (Var(VAR_DCX_ENABLED) != 0)) {
            if (!found || CDevice::GetInstance()->IsBMASupported())
                SetCaptureDCX(found);
            else
                LogInfo(TerminalCaptureCatalogue(kMsgDcxWithoutBackgroundAccess));
        }
    }
    CWindow::OnProgramFileOpened(filePath);
}

void CTerminalWindow::OnProgramFileAboutToDownload(const QString& filePath) {
    StopSemihostingBeforeDownload();
    if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) {
        ScheduleStopDCX();
        ScheduleStopSWO();
    }
    CWindow::OnProgramFileAboutToDownload(filePath);
}

void CTerminalWindow::OnProgramFileDownloaded(const QString& filePath) {
    RestartSemihostingAfterDownload();
    if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) {
        RestartDCX();
        RestartSWO();
    }
    CWindow::OnProgramFileDownloaded(filePath);
}

void CTerminalWindow::OnDebugSnapshotLoaded() {
    RestartSemihosting();
    RestartSWO();
    RestartDCX();
    CWindow::OnDebugSnapshotLoaded();
}
