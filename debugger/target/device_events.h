#pragma once
/// The target-to-GUI path: the controller's notification functions put small
/// records into one process-wide ring; the GUI thread drains it and calls every
/// registered device event listener.
///
/// A record is published only when complete: its type is stored last, with
/// release order, after its arguments; the reader frees a record (type 0) only
/// after copying it out. A full ring refuses the record instead of overwriting.

#include <cstdint>
#include <string>

#include "device_job.h"
#include "device_types.h"

constexpr uint32_t kEventRingSlots = 10000;
constexpr uint32_t kEventTextPoolSize = 1000;
constexpr uint32_t kEventTextMax = 1000;

enum DEVICE_EVENT_TYPE : uint32_t {
    EV_JOB_PROCESSED = 1,
    EV_EVAL_BP_CONDITION = 2,
    EV_CONFIG_PARAM_CHANGED = 3,
    EV_HW_CAPABILITY_CHANGED = 4,
    EV_CONNECTION_LOST = 5,
    EV_ABOUT_TO_DISCONNECT = 6,
    EV_ABOUT_TO_RESUME = 7,
    EV_ABOUT_TO_STEP = 8,
    EV_ENDIANESS_CHANGED = 9,
    EV_LOG_MSG = 11,
    EV_SET_STATUS_MSG = 12,
    EV_SET_PROGRESS_MSG = 13,
    EV_START_PROGRESS = 14,
    EV_END_PROGRESS = 15,
    EV_SET_PROGRESS_VALUE = 16,
    EV_SEMIHOSTING_REQUEST = 17,
};

struct TARGET_TO_GUI_EVENT {
    uint32_t type;
    uint64_t a;
    uint64_t b;
};

/// Base class of everything that follows the target. Registers itself on
/// construction and unregisters on destruction (GUI thread only).
struct ELF_SYM_LOC;  // a symbol's location (program-file layer)

class CDeviceEventListener {
public:
    CDeviceEventListener();
    virtual ~CDeviceEventListener();
    CDeviceEventListener(const CDeviceEventListener&) = delete;
    CDeviceEventListener& operator=(const CDeviceEventListener&) = delete;

    /// Default: one done or failed operation per job type.
    virtual void OnDeviceJobProcessed(DEVICE_JOB* job);

    virtual void OnDeviceConnectDone(CONNECT_MODES) {}
    virtual void OnDeviceConnectFailed(CONNECT_MODES) {}
    virtual void OnDeviceConnectCanceled(CONNECT_MODES) {}
    virtual void OnDeviceDisconnectDone() {}
    virtual void OnDeviceDisconnectFailed() {}
    virtual void OnDeviceResumeDone(RESUME_MODES) {}
    virtual void OnDeviceResumeFailed(RESUME_MODES) {}
    virtual void OnDeviceHaltDone(U64 /*pc*/, HALT_REASONS) {}
    virtual void OnDeviceHaltFailed() {}
    virtual void OnDeviceResetDone(U64 /*pc*/, RESET_MODES) {}
    virtual void AfterDeviceResetDone(U64 /*pc*/, RESET_MODES) {}
    virtual void OnDeviceResetFailed(U64, RESET_MODES) {}
    virtual void AfterDeviceResetFailed(U64, RESET_MODES) {}
    virtual void OnDeviceStepInstDone(U64) {}
    virtual void OnDeviceStepInstFailed(U64) {}
    virtual void OnDeviceStepIntoDone(U64) {}
    virtual void OnDeviceStepIntoFailed(U64) {}
    virtual void OnDeviceStepOverDone(U64) {}
    virtual void OnDeviceStepOverFailed(U64) {}
    virtual void OnDeviceStepOutDone(U64) {}
    virtual void OnDeviceStepOutFailed(U64) {}
    virtual void OnDeviceStepped(U64) {}
    virtual void OnDeviceBeginDownloadDone() {}
    virtual void OnDeviceBeginDownloadFailed() {}
    virtual void OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) {}
    virtual void OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int) {}
    virtual void OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) {}
    virtual void OnDeviceReadMemFailed(U64, U32, const char*) {}
    virtual void OnDeviceWriteMemDone(U64, U32, U8*) {}
    virtual void OnDeviceWriteMemFailed(U64, U32, U8*) {}
    virtual void OnDeviceWriteMemMultipleDone(U32, U64*, U8*) {}
    virtual void OnDeviceWriteMemMultipleFailed(U32, U64*, U8*) {}
    virtual void OnDeviceEraseChipDone() {}
    virtual void OnDeviceEraseChipFailed() {}
    virtual void OnDeviceReadSysRegDone(const char*, U64) {}
    virtual void OnDeviceReadSysRegFailed(const char*) {}
    virtual void OnDeviceWriteRegsDone(U32, U32*, U64*) {}
    virtual void OnDeviceWriteRegsFailed(U32, U32*, U64*) {}
    virtual void OnDeviceWriteSysRegDone(const char*, U64) {}
    virtual void OnDeviceWriteSysRegFailed(const char*) {}
    virtual void OnDeviceReadRegsDone(U32, U32*, U64*, U8*) {}
    virtual void OnDeviceReadRegsFailed(U32, U32*) {}
    /// The bytes of a symbol's location that the device data manager read (host order).
    virtual void OnReadSymDataDone(const ELF_SYM_LOC&, U32 /*nBytes*/, const char* /*zone*/, const U8* /*data*/) {}
    virtual void OnReadSymDataFailed(const ELF_SYM_LOC&, U32 /*nBytes*/, const char* /*zone*/) {}
    virtual void OnDeviceWriteVectorCatchDone(U32) {}
    virtual void OnDeviceWriteVectorCatchFailed(U32) {}
    virtual void OnDeviceStartInstTraceDone() {}
    virtual void OnDeviceStartInstTraceFailed() {}
    virtual void OnDeviceStopInstTraceDone() {}
    virtual void OnDeviceStopInstTraceFailed() {}
    virtual void OnDeviceFlushInstTraceDone() {}
    virtual void OnDeviceFlushInstTraceFailed() {}
    virtual void OnDeviceReadInstStatsDone(U32, U64*, U64, U64, U64, void*, void*) {}
    virtual void OnDeviceReadInstStatsFailed(U32, U64*) {}
    virtual void OnDeviceReadInstTraceDone(U32, U64, U64, U64, U64*, void*, U64) {}
    virtual void OnDeviceReadInstTraceFailed(U32) {}
    virtual void OnDeviceStartSWODone(U32, U32, U32) {}
    virtual void OnDeviceStartSWOFailed(U32, U32, U32) {}
    virtual void OnDeviceStopSWODone(U32) {}
    virtual void OnDeviceStopSWOFailed(U32) {}
    virtual void OnDeviceReadSWODone(U32, U32, U64, U8*) {}
    virtual void OnDeviceReadSWOFailed(U32, U32) {}
    virtual void OnDeviceGetSWOSpeedsDone(U32, U32, U32*) {}
    virtual void OnDeviceGetSWOSpeedsFailed(U32, U32, U32*) {}
    virtual void OnDeviceStartHSSDone(U32, U64*, U32, int) {}
    virtual void OnDeviceStartHSSFailed(U32, U64*, U32, int) {}
    virtual void OnDeviceStopHSSDone() {}
    virtual void OnDeviceStopHSSFailed() {}
    virtual void OnDeviceReadHSSDone(U32, U64, U8*) {}
    virtual void OnDeviceReadHSSFailed(U32) {}
    virtual void OnDeviceStartPowerTraceDone(U32, U64, U32, U32) {}
    virtual void OnDeviceStartPowerTraceFailed(U32, U32, U32, U32) {}
    virtual void OnDeviceStopPowerTraceDone() {}
    virtual void OnDeviceStopPowerTraceFailed() {}
    virtual void OnDeviceReadPowerTraceDone(U32, U64, U64*) {}
    virtual void OnDeviceReadPowerTraceFailed(U32) {}
    virtual void OnDeviceFlushPowerTraceDone() {}
    virtual void OnDeviceFlushPowerTraceFailed() {}
    virtual void OnDeviceStartDCXDone() {}
    virtual void OnDeviceStartDCXFailed() {}
    virtual void OnDeviceStopDCXDone() {}
    virtual void OnDeviceStopDCXFailed() {}
    virtual void OnDeviceWriteDCXDone(U32, U32, U8*) {}
    virtual void OnDeviceWriteDCXFailed(U32, U32, U64, U8*) {}
    virtual void OnDeviceReadDCXDone(U32, U32, U64, U8*) {}
    virtual void OnDeviceReadDCXFailed(U32, U32) {}
    virtual void OnDeviceSetBPDone(U64) {}
    virtual void OnDeviceSetBPFailed(U64) {}
    virtual void OnDeviceSetBPsDone(U32, U64*) {}
    virtual void OnDeviceSetBPsFailed(U32, U64*) {}
    virtual void OnDeviceClearBPDone(U64) {}
    virtual void OnDeviceClearBPFailed(U64) {}
    virtual void OnDeviceClearBPsDone(U32, U64*) {}
    virtual void OnDeviceClearBPsFailed(U32, U64*) {}
    virtual void OnDeviceClearAllBPsDone() {}
    virtual void OnDeviceClearAllBPsFailed() {}
    virtual void OnDeviceResetBPsDone() {}
    virtual void OnDeviceResetBPsFailed() {}
    virtual void OnDeviceSetWPsDone(U32, WP*) {}
    virtual void OnDeviceSetWPsFailed(U32, WP*) {}
    virtual void OnDeviceClearWPsDone(U32, WP*) {}
    virtual void OnDeviceClearWPsFailed(U32, WP*) {}
    virtual void OnDeviceClearAllWPsDone() {}
    virtual void OnDeviceClearAllWPsFailed() {}
    virtual void OnDeviceResetTPsDone() {}
    virtual void OnDeviceResetTPsFailed() {}
    virtual void OnDeviceConfigureDone(const char*) {}
    virtual void OnDeviceConfigureFailed(const char*) {}
    virtual void OnDeviceSetConfigParamDone(int, const char*) {}
    virtual void OnDeviceSetConfigParamDone(int, int) {}
    virtual void OnDeviceSetConfigParamFailed(int, const char*) {}
    virtual void OnDeviceSetConfigParamFailed(int, int) {}
    virtual void OnDeviceExecHolvexCmdDone(const char*) {}
    virtual void OnDeviceExecHolvexCmdFailed(const char*, const char*) {}
    virtual void OnDeviceExecHolvexScriptFuncDone(const char*, I64) {}
    virtual void OnDeviceExecHolvexScriptFuncFailed(const char*) {}
    virtual void OnDeviceSetExecStateDone(U64, U8, U64, U8) {}
    virtual void OnDeviceSetExecStateFailed(U64, U8, U64, U8) {}
    virtual void OnDeviceResetExecStateDone() {}
    virtual void OnDeviceResetExecStateFailed() {}
    virtual void OnDeviceGetDeviceInfoDone(const char*, U64) {}
    virtual void OnDeviceGetDeviceInfoFailed(const char*) {}
    virtual void OnDeviceMeasureCoreSpeedDone(U64) {}
    virtual void OnDeviceMeasureCoreSpeedFailed() {}
    virtual void OnDeviceEvalBPCondition(U64) {}
    virtual void OnDeviceConfigParamChanged(int, int) {}
    virtual void OnDeviceHWCapabilityChanged(int, int) {}
    virtual void OnDeviceConnectionLost() {}
    virtual void OnDeviceAboutToDisconnect() {}
    virtual void OnDeviceAboutToStep() {}
    virtual void OnDeviceAboutToResume(RESUME_MODES) {}
    virtual void OnDeviceEndianessChanged(int, int) {}
    virtual void OnDeviceLogMsg(const char*, MSG_FLAGS) {}
    virtual void OnDeviceSetStatusMsg(const char*) {}
    virtual void OnDeviceSetProgressMsg(const char*) {}
    virtual void OnDeviceStartProgress(int, int) {}
    virtual void OnDeviceEndProgress() {}
    virtual void OnDeviceSetProgressValue(int) {}
    virtual void OnDeviceSemihostingRequest(U64, U64) {}
    virtual void OnDeviceWPStateChanged() {}
    virtual void OnDeviceBPStateChanged() {}
    virtual void OnDeviceTPStateChanged() {}
    virtual void OnDeviceWriteAccess(bool) {}
};

/// The ring and its delivery (the GUI-thread half runs from the event timer).
namespace CDeviceEventWorker {
/// Queues a record: 0 queued, -1 ring full ("TargetToGUI event queue full. job
/// not inserted"). Any thread.
int PostEvent(uint32_t type, uint64_t a, uint64_t b);
/// The oldest record (type 0 when the ring is empty). GUI thread.
TARGET_TO_GUI_EVENT TakeEvent();
/// Delivers one record to the listeners. GUI thread.
void DispatchEvent(const TARGET_TO_GUI_EVENT& ev);
/// Delivers a finished job to the listeners. GUI thread.
void DeliverEvent(DEVICE_JOB* job);
/// Hands a job record made on the GUI thread (not from the queue) to every
/// listener in registration order, as if the worker had finished it.
void DeliverFinishedJob(DEVICE_JOB* job);
/// Stores a text in the pool (cut to 1000 characters): its index.
uint32_t StoreEventText(const char* text);
std::string GetEventText(uint32_t index);
bool IsJobEventObsolete(DEVICE_JOB* job);
/// One timer tick: takes and dispatches up to 10 records; the number taken.
int DrainEvents();
/// The ring holds a record not yet taken for delivery.
bool HasPendingEvents();
/// Resets positions, pool and counters (the event worker's construction).
void Reset();
/// Called after each successful post so that delivery starts in the GUI
/// thread (the Qt timer installs one; null in programs without a GUI).
void SetWakeGuiFunc(void (*wake)());
/// Marks the calling thread as the GUI thread (dispatch-at-once entries).
void SetGuiThread();
bool IsGuiThread();
/// Number of records dropped because the ring was full.
uint64_t DroppedEvents();
/// Hooks of the main window used by delivery (program file open, stop addresses).
void SetMainWindowListener(CDeviceEventListener* listener);
void SetProgramFileOpen(bool open);
bool IsProgramFileOpen();
void SetStopAddresses(uint64_t a, uint64_t b);
void SetDataManagerListener(CDeviceEventListener* listener);
}  // namespace CDeviceEventWorker

/// The controller's notification functions.
namespace DeviceToGuiApi {
int NotifyJobProcessed(DEVICE_JOB* job);
int NotifyEvalBPCondition(U64 pc);
int NotifyConfigParamChanged(int param, int value);
int NotifyHWCapabilityChanged(int index, int value);
int NotifyConnectionLost();
int NotifyAboutToDisconnect();
int NotifyAboutToResume(RESUME_MODES mode);
int NotifyAboutToStep();
int NotifyEndianessChanged(int prevData, int prevCode);
int NotifyLogMsg(const char* text, MSG_FLAGS flags);
int NotifySetStatusMsg(const char* text);
int NotifySetProgressMsg(const char* text);
int NotifyStartProgress(int a, int b);
int NotifyEndProgress();
int NotifySetProgressValue(int value);
int NotifySemihostingRequest(U64 request, U64 arg);
}  // namespace DeviceToGuiApi
