#pragma once
/// `CDevice`: the debugger's one connection to the target. It owns the
/// connection configuration, the run and execution state, the breakpoint,
/// data-breakpoint and tracepoint lists and the job machinery. Its worker
/// thread executes queued jobs through the current host-interface table until
/// the controller is destroyed.
///
/// Threads: any thread schedules jobs; the worker runs them and the halt
/// checks; results reach the GUI thread through the target-to-GUI ring.
/// Lock order: DeviceWorkerLock, then JobQueueLock or HostInterfaceLock
/// (never both). Run-state flags are atomics shared by all threads.

#include <atomic>
#include <map>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_config.h"
#include "device_job.h"
#include "device_program.h"
#include "device_sysvars.h"
#include "device_types.h"
#include "probe_types.h"

/// Kinds of the controller's error texts.
enum DEVICE_ERR_MSGS : int { DEVICE_ERR_MSG_SWO = 0, DEVICE_ERR_MSG_STRACE = 1, DEVICE_ERR_MSG_STREAMING = 2 };

using AtomicFlag = std::atomic<uint8_t>;

/// Status bytes of the execution-state values.
constexpr uint8_t kValueValid = 0;
constexpr uint8_t kValueToRead = 1;
constexpr uint8_t kValueUndefined = 3;

constexpr int kBpListSize = 256;
constexpr U64 kSemihostingResultNone = 0xABACABAFABAEABBBull;

/// One entry of the list of commands run when the probe is opened.
struct HOLVEX_CMD_ENTRY {
    std::string cmd;
    uint8_t beforeOpen;  ///< 1 before open, 0 after, other never
    uint8_t logMsg;
};

class CDevice {
public:
    /// The controller, constructed on first call.
    static CDevice* GetInstance();
    /// The instance that the event path refers to (null before the first one).
    static CDevice* Instance() { return s_instance.load(); }

    CDevice();
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // ---- worker -------------------------------------------------------------
    void ResetConnectionState();
    std::recursive_mutex& DeviceWorkerLock() { return m_workerLock; }
    bool IsWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }
    bool IsWorkerRunning() const { return m_workerRunning.load(); }
    /// Number of ProcessNextJob calls the worker made (for tests of idling).
    uint64_t WorkerIterations() const { return m_iterations.load(); }

    // ---- job queue ----------------------------------------------------------
    int ScheduleJob(DEVICE_JOB* job, uint32_t prio);
    int ScheduleJobStr(int param, const char* value);
    /// A probe command as a job; `probeSetting` marks one of the controller's own
    /// settings, which goes only to a probe (ProbeRoad).
    int ScheduleJobStrArg(const char* cmd, uint8_t logMsg, bool probeSetting = false);
    int AllocJobParam(DEVICE_JOB* job, uint32_t index, uint32_t length);
    int CountPendingJobs(uint32_t type, uint32_t limit);
    int FindQueuedJob(uint32_t type, uint32_t prio, uint32_t n);
    /// Quitting: every queued job that has not started is dropped (not run).
    void DropQueuedJobs();
    /// Quitting: the worker ends its loop (disconnecting a connected target first).
    void RequestWorkerStop();
    int64_t WaitForJobCompletionOrTO(uint32_t type, bool processGuiEvents, int timeoutMs);
    int64_t WaitForQueuedJob(uint32_t prio, uint32_t index, bool processGuiEvents, int timeoutMs);
    int64_t WaitForRunningJob(uint64_t id, bool processGuiEvents, int timeoutMs);
    int ProcessNextJob();
    int ExecuteJob(DEVICE_JOB* job);
    int ValidateJob(const DEVICE_JOB* job);
    static bool IsJobEmpty(const DEVICE_JOB* job);
    DEVICE_JOB* GetJobSlot(uint32_t prio, uint32_t index);
    void FinishJob(DEVICE_JOB* job);
    int PostDeviceEvent(uint32_t type, uint32_t failed, U64 arg0, U64 result0, U64 result1);
    /// Copies a job slot out under JobQueueLock (for waiting callers and tests).
    DEVICE_JOB ReadJobSlot(uint32_t prio, uint32_t index);
    void SetEventSuppressed(uint32_t type, bool suppressed);
    bool IsEventSuppressed(uint32_t type) const;
    uint64_t CurrentJobId() const { return m_curJobId.load(); }
    bool CurrentJobInProgress() const { return m_curJobInProgress.load(); }
    uint32_t CurrentJobType() const { return m_curJobType.load(); }
    /// Clears the in-progress mark when `id` is the current job (event path).
    void OnJobEventPosted(uint64_t id);
    /// Whether `job` points into one of the job rings or the event ring.
    bool IsRingSlot(const DEVICE_JOB* job) const;

    // ---- configuration ------------------------------------------------------
    int Configure(const char* sXmlConfigStr);
    int SetConfigParam(int param, I64 value);
    int SetConfigParamStr(int param, const char* sValue);
    /// Appends a range in which DCX start searches the control block; -1 when the table is full.
    int AddDCXSearchRange(U64 address, U64 size);
    int ScheduleSetConfigParam(int param, I64 value);
    void ResetConfig();
    DEV_CONFIG Config() const;
    /// The configuration fields the system variables of the target-interface
    /// speed and the scan chain (position: devices before, length: IR bits
    /// before) are stored in; they live as long as the controller.
    struct DeviceValueSlots {
        uint32_t* speed;
        uint32_t* scanChainPos;
        uint32_t* scanChainLen;
    };
    DeviceValueSlots SysVarSlots();
    std::string ConfigText() const;
    int GetDeviceIndexByName(const char* name);

    // ---- connection ---------------------------------------------------------
    int Connect(CONNECT_MODES mode);
    int ConnectSimple(CONNECT_MODES mode);
    int Disconnect();
    int SelectHostIF();
    int FinishConnect(CONNECT_MODES mode);
    int ExecHolvexCmd(const char* cmd, U32 len, char* out, U8 logMsg);
    int ExecHolvexScript(const char* path);
    int ExecHolvexScriptFunc(const char* func, I64* outRetVal, U32* params, U32 numParams);
    int SetSuppressDeviceSelectionDialog(bool enabled);
    void ClearCmdUponHolvexOpen();
    void AddCmdUponHolvexOpen(const HOLVEX_CMD_ENTRY& entry);
    void UpdateEndianess();
    void ApplyDataEndianess(ENDIAN endian);
    int ConfigureProbeForTarget();
    int ExecFlashLoaderCommands();
    void UpdateTIFSpeed();
    void UpdateHolvexSerialNo();
    void TurnOffTargetPower();
    /// Whether the target is reached through a probe library: on every road but the
    /// GDB server's. Only there do the controller's own probe settings (the probe
    /// script, attach flags, device name, power, flash loader, trace and DCX set-up)
    /// have a probe to take them: a GDB server has its probe set up by its own command
    /// line, and takes the commands it is sent as monitor commands. Only there does a
    /// halt query cost a round trip.
    static bool ProbeRoad();
    /// Runs a probe setting and logs its answer as an error, or success as
    /// information (unless `logSuccess` is clear); the call's result, with the
    /// error text through `error` when given. Nothing is sent, and 0 is the
    /// result, where no probe takes it (ProbeRoad).
    int RunProbeCommandLogged(const char* cmd, size_t answerSize, bool logSuccess = true, std::string* error = nullptr);
    int DataEndian() const { return m_dataEndian.load(); }
    int CodeEndian() const { return m_codeEndian.load(); }

    // ---- device information and capabilities -------------------------------
    int UpdateDeviceInfo();
    void UpdateRamAreaInfo(const void* info);
    void UpdateFlashAreaInfo(const void* info);
    void UpdateSupportedCoresList();
    /// The cores of the database devices the debugger supports (empty until built).
    std::vector<U32> SupportedCores() const;
    void UpdateHolvexFirmwareStr();
    void UpdateHolvexWebserverURL();
    void UpdateMemZones();
    int GetDeviceInfo(const char* name, U32* outCore);
    /// The probes the probe library finds on the host interfaces of the mask
    /// into 100 records of kProbeListRecordSize bytes, each opened once for
    /// its firmware text and hardware version: their number; 0 while a probe
    /// connection is open; the library's answer when it is 0 or less.
    int GetProbeList(U32 hostIfMask, void* records);
    void UpdateHWCapabilityFlags();
    void ResetHWCapabilityFlags();
    int ReadBMACapability();
    bool ReadSWOTraceCapability();
    bool ReadStreamingTraceCapability();
    bool ReadPowerTraceCapability();
    uint8_t HWCapability(int index) const { return m_hwCaps[index].load(); }
    std::vector<std::pair<U64, U64>> RamAreas() const;
    std::vector<std::pair<U64, U64>> FlashAreas() const;
    std::vector<std::string> MemZones() const;
    std::string FirmwareString() const;
    std::string WebServerUrl() const;
    std::string CoreName() const;
    /// Loads the probe host library when it is not loaded yet and records the
    /// full path of the loaded file ("/" separators, at most 2,047 bytes); empty
    /// when the library is found nowhere.
    std::string UpdateProbeLibPath();
    std::string ProbeLibPath() const;
    U32 CoreId() const { return m_coreId.load(); }
    U32 SerialNo() const { return m_serialNo.load(); }
    U32 InterfaceSpeedHz() const { return m_tifSpeedHz.load(); }

    // ---- simple instruction trace (device_trace.cpp) ---------------------------
    void SetErrorMsg(int kind, const char* text);
    std::string ErrorMsg(int kind) const;
    static const char* SetTraceSampleAdjust(U32 d0, U32 d1, U32 d2, U32 d3);
    static const char* GetTraceSourceErrorText(int source);
    int ApplySimpleInstTraceConfig();
    int StartSimpleInstTrace();
    int StopSimpleInstTrace();
    int FlushSimpleInstTraceBuffer();
    void OnStartSimpleInstTraceFailed();
    int ReadSimpleInstTrace(U32 NumInsts, U64* paPC, HOLVEX_STRACE_TIMESTAMP_INFO* pOutInfo, int* pOutNumTS);
    int ReadSimpleTraceInstStats(U32 nAddrRanges, const U64* paAddrRanges, U32 BufSize, U64* paFetchStat,
                                 U64* paSkipStat, U64* pOutTotalFetchCnt, U64* pOutTotalSkipCnt);
    int ScheduleReadInstStats(U32 nRanges, const U64* ranges);
    int ScheduleReadIntoTraceCache(U64 addr, U32 size);
    bool SimpleTraceStarted() const { return m_straceStarted.load(); }

    // ---- SWO, DCX, sampling and power channels (device_channels.cpp) ---------
    int StartSWO(U32 CpuHz, U32 SWOHz, U32 PortMask);
    int StopSWO(U32 PortMask);
    int ReadSWODataPort(U32 Port, U32 NumBytes, U8* paData);
    int GetCompatibleSWOSpeeds(U32 CpuHZ, U32 NumItems, U32* paItems);
    int MeasureCoreSpeed();
    int StartDCX();
    int StopDCX();
    int ReadDCX(U32 BuffIdx, U32 NumBytes, U8* paData);
    int WriteDCX(U32 BuffIdx, U32 NumBytes, const U8* paData);
    int InitDCXCtrlBlockAddr();
    int InitDCXSearchRanges();
    int StartHSS(U32 Cnt, const U64* paAddrRanges, int interval_us, U32 Flags);
    int StopHSS();
    int ReadHSS(U32 Cnt, U8* paData);
    int StartPowerTrace(U32 ChannelMask, U32 FreqHz, U32 RefSelect, U32 EnableCond);
    int StopPowerTrace();
    int FlushPowerTrace();
    int ReadPowerTrace(U32 NumSamples, U64* paOutSamples, bool AllowReadWhenStopped);
    int TurnOnTargetPower();
    U32 CoreClockHz() const { return m_coreClockHz.load(); }
    bool SWOStarted() const { return m_swoStarted.load(); }
    bool DCXStarted() const { return m_dcxStarted.load(); }
    bool HSSStarted() const { return m_hssStarted.load(); }
    bool PowerTraceStarted() const { return m_powerStarted.load(); }
    /// Raw current units per ampere of the running power trace: 1000 or 1000000.
    U32 PowerTraceScale() const { return m_powerTimeBase; }

    // ---- halt detection -----------------------------------------------------
    /// Asks whether the target halted, unless a query was made within the interval
    /// (-2); an interval of 0 always asks.
    int PollTargetHaltStatus(U32 minQueryIntervalMs);
    bool IsTargetHalted();
    bool CanStep();
    bool IsBMASupported() const { return m_hwCaps[0].load() == 1; }
    bool IsTargetHaltedForAccess(U32 flags);
    /// Halted as the user, scripts and the automation port see it: a breakpoint
    /// hit whose condition or skip count is still being tested is no stop (the
    /// worker resumes the target when the test fails).
    bool IsHaltSettled() const { return connected.load() && halted.load() && !haltHandling.load(); }
    void CheckHandleHalt();
    void CheckHandleResume(int targetHaltState);
    void CheckHandleNotifications();
    bool TestConnectionLost();
    void OnInvalidHaltStatus();
    void HandleHalt_Step1_EvalBP(U64 pc, U64 sp);
    void HandleHalt_Step2_CompleteSrcStep(U64 pc);
    void HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning);
    void HandleHalt_Step4_Halted();
    /// A resume from a halt the target only passes by, dropped for a halt asked for
    /// there: the target stays halted and the halt is reported as the user's.
    void ReportRequestedHaltInPlaceOfResume();
    void OnDeviceBPConditionEvaluated(U64 pc, bool condMet);
    void OnSemihostingOperationCompleted(U64 resultCode);
    void OnSemihostingOperationCanceled() { OnSemihostingOperationCompleted(~0ull); }
    /// GUI-side hand-over of results to the worker (written only when none is pending).
    /// The connect and reset modes: after the project script's own TargetConnect or
    /// TargetReset, the worker completes the connection or reset with the session's mode.
    bool PostPendingConnectMode(U64 mode);
    bool PostPendingResetMode(U64 mode);
    bool PostPendingBPConditionResult(U64 pc, bool condMet);
    bool PostPendingSemihostingResult(U64 code);
    void LogDebugMsg(const char* msg);
    void LogInfoMsg(const char* msg);
    void LogWarnMsg(const char* msg);
    void LogErrorMsg(const char* msg);

    // ---- run control and execution state -----------------------------------
    int Reset(RESET_MODES mode);
    int ResetHardware();
    void FinishReset(RESET_MODES mode);
    int Continue(RESUME_MODES mode);
    /// Moves the PC past a breakpoint instruction of the program's own that it
    /// stands on (the core-support plug-in marks them), which would otherwise
    /// stop the resume before it began.
    void StepOverMarkedInst();
    /// Queues a resume; `haltResets` binds it to the halt it was decided at
    /// (the reset count then): a reset before it runs drops it.
    int ScheduleContinue(RESUME_MODES mode, uint64_t haltResets = kNone64);
    /// Resumes the target from the halt at `pc` just reported, unless a reset
    /// ends that halt before the resume runs: -1 when the target stands there
    /// no longer.
    int ScheduleResumeFromHalt(U64 pc, RESUME_MODES mode);
    int Halt();
    /// The frame a run-to must be met in for a halt at its address to count:
    /// a stack pointer range and the frame's CFA (all ones: any).
    struct RunToFrame {
        U64 spFrom = kNone64, spTo = kNone64;
        U64 cfa = kNone64;
    };
    /// Runs to addr; with sp not all ones, a halt there counts only with that
    /// stack pointer (the frame a call returns to), else the target goes on.
    int RunTo(U64 addr, U64 sp);
    int RunTo(U64 addr) { return RunTo(addr, kNone64); }
    /// The user's run to addr: a halt there in any frame ends it, and so does
    /// the return of the frame it began in (at its return address, in the
    /// caller's frame), as gdb's advance.
    int RunToOrReturn(U64 addr);
    int SetExecState(U64* pPC, U8* pStatusPC, U64* pSP, U8* pStatusSP);
    int ResetExecState();
    int RequestExecStateUpdate();
    U64 GetLastKnownPC() const;
    void OnStepped();
    U64 PC(uint8_t* status = nullptr) const;
    U64 SP(uint8_t* status = nullptr) const;
    U64 ValidPC() const;
    /// Frame 0's return address (the call-stack unwinder hands it over; step
    /// out runs to it when valid). Every change of the execution state marks
    /// it to be read again.
    U64 ReturnAddr(uint8_t* status = nullptr) const;
    /// Counts the changes of the execution state (machine steps, state
    /// updates, resumes): what was read of the target at one count is of a
    /// state that is gone once it has moved on.
    uint64_t ExecStateGeneration() const { return m_execGeneration.load(std::memory_order_acquire); }
    /// Frame 0's return address from a call-stack walk begun at `generation`,
    /// with the stack pointer its caller has once it returned there (all ones
    /// when the walk cannot tell it: a frame entered by an exception): taken
    /// only while the execution state is still that one (a walk that ends
    /// after the target has moved on belongs to a halt that is gone). False
    /// when refused.
    bool SetFrameReturnAddr(U64 addr, U64 callerSp, uint64_t generation);
    /// The same for the function holding the PC (frame 0's own return address
    /// unless frame 0 is an inline expansion: then the function's it is in).
    bool SetFunctionReturnAddr(U64 addr, U64 callerSp, uint64_t generation);
    /// That return address while it is of the present execution state, with its
    /// caller's stack pointer (all ones: not known).
    U64 FunctionReturnAddr(U64* callerSp) const;

    // ---- stepping -----------------------------------------------------------
    int StepInstBasic();
    int StepInst();
    int StepIntoSimple();
    /// After a step into entered `func` at its first instruction: on to its body's
    /// first line; the machine steps taken.
    uint32_t StepPastPrologue(const DEVICE_FUNC& func, U64* pc);
    int StepInto();
    void StoreStepContext();
    /// StepOverSimple's results besides the specified ones: an inline
    /// expansion called from the start line was entered, and is to be run
    /// through to its exits (m_step.expansion).
    static constexpr int kEnteredExpansion = 4;
    int StepOverSimple(int maxSingleSteps);
    int StepOver(U8 doStoreContext);
    int RunPastCircularSequence(U64 pc);
    bool EnteredByJump(U64 from);
    int StepOutSimple();
    int StepOutOfHandler(U64 excReturn);
    void StepByInstructionUntil(const std::function<const char*(U64 pc, U64 sp)>& left, const char* tooLong);
    /// How a run through an inline expansion ended.
    enum class ExpansionStepEnd { Left, UserBreakpoint, Stopped };
    ExpansionStepEnd StepThroughExpansion(const DEVICE_FUNC& expansion, U64* pc, U64* sp, uint32_t* count);
    int StepOutOfExpansion(const DEVICE_FUNC& expansion);
    /// Where the code of an inline expansion is left, for a run through it: the
    /// first address after each of its pieces and each branch destination
    /// outside it, and its own instructions that go where only their run tells
    /// (a return, a register's branch). False where it cannot be told.
    bool ExpansionExits(const DEVICE_FUNC& expansion, std::vector<U64>* exits);
    /// Runs the target until it leaves the expansion, in the frame it stands
    /// in (1 when the run began; `finishing`: a Step Out of it).
    int RunThroughExpansion(const DEVICE_FUNC& expansion, bool finishing);
    bool InlinedCallOfStart(U64 pc, DEVICE_FUNC* expansion) const;
    /// Whether a source step standing at pc has come to a new line: a
    /// statement row of another line than the step's begins there. Inside a
    /// row of another line, or at a row that is no statement in another
    /// frame, the step goes on from there with that row's line and frame
    /// (RestartStepAt), to the next statement's start.
    bool StepReachedNewLine(U64 pc, DEVICE_SRCLOC* stepLine);
    void RestartStepAt(U64 pc, DEVICE_SRCLOC* stepLine, const DEVICE_SRCLOC& line);
    void NoteSourceStepEnd();
    int StepOut();
    void CompleteSrcStepFollowingRunTo(U64 pc);
    /// Ends a source step's run where it stands, whatever the line there (a
    /// landing pad, a longjmp's target), reporting the step's own kind.
    void EndSourceStepAt(U64 pc);
    /// A source step that runs (Step Over, Step Out) follows a C++ exception thrown
    /// meanwhile to its handler (device_catch.cpp): ArmCatchHook sets the run's hidden
    /// breakpoint on the unwinder's hook, and OnCatchHalt takes the halts at the hook
    /// and at the landing pad it names (true: taken, the step goes on or ends there).
    void ArmCatchHook();
    bool OnCatchHalt(U64 pc);
    /// A source step's run follows a longjmp made meanwhile (device_longjmp.cpp):
    /// ArmLongjmpStop sets a hidden breakpoint on the program's longjmp, and
    /// OnLongjmpHalt takes the halt there: it steps to where the jump lands and
    /// ends the step there when that is the step's frame or one that called it
    /// (true: taken, the step ended or its run goes on).
    void ArmLongjmpStop();
    bool OnLongjmpHalt(U64 pc);
    U32 GetInstSizeAt(U64 addr);
    int FindSourceLineEnd(U64 addr, U64* lineEnd, bool* hasCall);

    // ---- memory and registers -----------------------------------------------
    int ValidateMemoryAccessParams(bool isRead, U64 addr, U32 nBytes, I8 aw, U32 flags, U8* data, U8* status);
    void HaltBeforeMemoryIO();
    void ResumeAfterMemoryIO();
    int ReadMemSimple(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data, U8* status);
    int ReadMemItemWise(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data, U8* status);
    int ReadMemChunkWise(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data, U8* status);
    int ReadMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data, U8* status);
    /// ReadMem for callers that want no status bytes (status may be null): -1
    /// for null data or 0 bytes.
    int ReadMemSync(U64 addr, const char* zone, U32 nBytes, U32 chunk, I8 aw, U32 flags, U8* data, U8* status);
    int WriteMemSimple(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data);
    int WriteMemItemWise(U64 addr, U32 nBytes, I8 aw, U32 flags, const char* zone, U8* data);
    int WriteMemChunkWise(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data);
    int WriteMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, U8* data);
    int WriteMemMultiple(U32 cnt, U64* ranges, U32 numBytes, U8* data, U32 chunk, I8 aw, U32 flags, const char* zone);
    int EraseChip();
    int BeginDownload();
    int EndDownload(bool doHalt);
    int EndDownload() { return EndDownload(true); }
    int ScheduleReadMem(U64 addr, U32 nBytes, U32 chunk, I8 aw, U32 flags, const char* zone, uint32_t prio);
    int WriteMemAsync(U64 addr, U32 nBytes, const U8* data, I8 aw, U32 flags, const char* zone);
    int ReadRegs(U32 cnt, U32* indices, U64* values, U8* status);
    int ReadRegSimple(U32 index, U64* value);
    int ReadReg(U32 index, U64* value);
    int WriteRegs(U32 cnt, U32* indices, U64* values);
    int ReadSysReg(const char* reg, U64* value);
    int WriteSysReg(const char* reg, U64 value);
    int ScheduleWriteRegs(U32 cnt, const U32* indices, const U64* values);
    int ScheduleReadRegs(U32 cnt, const U32* indices);
    int LastDownloadError() const { return m_lastDownloadError; }

    // ---- breakpoints, data breakpoints, tracepoints --------------------------
    int SetBreakpoint(U64 addr, BP_STATES state, BP_TYPES type);
    int SetBreakpoint(const BP& bp);
    int SetBreakpoints(U32 cnt, U64* addrs, BP_STATES state, BP_TYPES type);
    int ClearBreakpoint(U64 addr);
    int ClearBreakpoints(U32 cnt, U64* addrs);
    int ClearAllBreakpoints();
    int ClearAllBreakpoints(BP_STATES state);
    int ResetBreakpoints();
    int BpListGetInsertPos();
    int BpListInsert(U64 addr, BP_STATES state, BP_TYPES type);
    int BpListRemove(int idx);
    int BpListOccupied(int idx);
    int BpListFind(U64 addr);
    /// The user's disabled breakpoint at addr is enabled for a step's hidden one.
    bool HiddenOverDisabled(U64 addr) const;
    void ForgetHiddenOverDisabled(U64 addr);
    int IsHiddenBPSet(U64 addr);
    int UpdateBPImplTypes();
    int MarkRefusedBreakpoints();
    int ClearBreakpointsBeforeFlashDL();
    int RestoreBreakpointsAfterFlashDL();
    int FindBPHandle(U64 addr);
    BP GetBPListEntry(U64 addr) const;
    int BpCount() const { return m_bpCount; }
    int ScheduleSetBreakpoint(U64 addr, BP_STATES state, BP_TYPES type);
    void SetSemihostingBP();
    void SetDefaultBreakpointType(BP_TYPES type) { m_defaultBpType = type; }

    int SetWatchpoint(WP wp);
    int ClearWatchpoint(WP wp);
    int SetWatchpoints(U32 cnt, WP* wps);
    int ClearWatchpoints(U32 cnt, WP* wps);
    int ClearAllWatchpoints();
    int ClearAllWatchpoints(BP_STATES state);
    int WpListGetInsertPos();
    int WpListInsert(const WP& wp);
    int WpListFind(const WP& wp);
    int WpListRemove(int idx);
    int WpListOccupied(int idx);
    int FindDataEventHandle(const WP& wp);
    int WpCount() const { return m_wpCount; }

    int SetTracepoint(TP tp);
    int ClearTracepoint(TP tp);
    int SetTracepoints(U32 cnt, TP* tps);
    int ClearTracepoints(U32 cnt, TP* tps);
    int ClearAllTracepoints();
    int ResetTracepoints();
    int TpListGetInsertPos();
    int TpListInsert(const TP& tp);
    int TpListFind(const TP& tp);
    int TpListRemove(int idx);
    int TpListOccupied(int idx);
    int TpCount() const { return m_tpCount; }
    int WriteVectorCatch(U32 mask);

    // Copies of the point lists for other threads, taken under the list lock
    // (the worker writes the lists): the entries in use, in list order.
    std::vector<BP> CopyBPList() const;
    std::vector<WP> CopyWPList() const;
    std::vector<TP> CopyTPList() const;
    /// The addresses of the breakpoints the target refused at the last resume
    /// (kept until the next one: the halt that follows clears the hidden ones).
    std::vector<U64> LastRefusedBreakpoints() const;
    /// Marks the breakpoint at `addr` for the host's stop decision; false when
    /// the list holds no such address.
    bool SetBPHostCheck(U64 addr, bool check);

    // ---- run state (atomics: written by the worker, read anywhere) ----------
    AtomicFlag connected{0}, invalidStatusReported{0}, halted{0}, haltConfirmed{0}, running{0};
    AtomicFlag srcStepInProgress{0}, firstHaltAfterConnect{0}, haltHandling{0};
    AtomicFlag semihostingInterruptedRun{0}, executedSinceTraceRead{0}, haltRequested{0};
    /// A semihosting request was handed to the GUI and its result is not in
    /// yet. The result belongs to the halt that asked: a reset meanwhile ends
    /// the request, and its result then neither writes registers nor resumes.
    AtomicFlag semihostingRequestOpen{0};
    /// Resets done (counted once the reset PC has been read): a resume decided
    /// at a halt carries the count and is dropped when a reset came between.
    std::atomic<uint64_t> resetCount{0};
    /// Set by the GUI for the duration of a debug snapshot load: the first tells
    /// the session that a load is under way, the second that the memory and
    /// register writes queued meanwhile restore a saved state.
    AtomicFlag snapshotLoadInProgress{0}, snapshotRestoreInProgress{0};
    /// Set by the GUI while the project script's TargetDownload handler runs:
    /// the first tells that a program download is under way, the second that
    /// the script, not the built-in download, performs it.
    AtomicFlag downloadInProgress{0}, scriptDownloadInProgress{0};
    /// Set by the GUI while the project script's TargetConnect handler runs (the
    /// script, not the built-in routine, connects), and while its TargetReset
    /// handler runs: a reset under way, and performed by the script.
    AtomicFlag scriptConnectInProgress{0}, resetInProgress{0}, scriptResetInProgress{0};
    std::atomic<bool> stopFlag{false};
    std::atomic<uint32_t> lastStopKind{0};
    std::atomic<uint32_t> lastResumeMode{0};
    std::atomic<uint32_t> srcStepKind{0};
    std::atomic<U64> runToAddr{kNone64};
    /// The semihosting breakpoint set at the last resume: a halt there is a
    /// request even when the service was restarted meanwhile and the address
    /// setting is passing through "none".
    std::atomic<U64> armedSemihostingBp{kNone64};
    std::atomic<U64> runToSP{kNone64};
    /// The unwinder's hook and the landing pad a step's run stops at (~0: none).
    std::atomic<U64> catchHookAddr{kNone64}, catchPadAddr{kNone64};
    RunToFrame m_runToFrame;  // the worker's own: set by RunTo, read by its halt handling
    /// Further addresses a run-to ends at, in the same frame (the exits of an
    /// inline expansion run through); the worker's own, as m_runToFrame.
    std::vector<U64> m_runToAlso;
    /// Where the run-to also ends in a frame of its own: where the frame it
    /// began in returns to (all ones: nowhere); the worker's own.
    U64 m_runToReturn = kNone64;
    RunToFrame m_runToReturnFrame;
    /// The program's longjmp, where a source step's run stops (all ones: none).
    U64 m_longjmpStop = kNone64;
    /// The user's Run To (RunToOrReturn) follows a longjmp too, from the frame
    /// whose stack pointer it keeps in m_step.startSP; the worker's own.
    bool m_runToFollowsLongjmp = false;
    /// Whether the run in progress stops at the program's longjmp.
    bool RunFollowsLongjmp() const;
    /// Whether pc is where the run-to in progress ends.
    bool IsRunToAddr(U64 pc) const;
    /// Debug logging (a log file or the debug option is set).
    static std::atomic<bool> s_debugLogging;

private:
    friend struct CDeviceTestAccess;
    void Run();
    void WakeWorker();
    void LogWarnDump(const char* name, uint32_t prio, uint32_t wp, uint32_t limit);
    void FreeJobParams(DEVICE_JOB* job);
    void CancelPendingJobs(int ringsFrom, int ringsTo, uint32_t onlyType);
    void RunJob(DEVICE_JOB* job);
    bool PrepareJob(DEVICE_JOB* job);
    bool JobPending(const DEVICE_JOB* job);
    void ClearJobFlag(DEVICE_JOB* job, uint32_t bit);
    void ConfirmResume();
    void MarkExecStateToRead();
    void RegenerateConfigText();
    int ReadPcReg(U64* pc);
    int ReadSpReg(U64* sp);
    /// The canonical frame address of the frame at pc (frame 0) by the
    /// program's call-frame information; all ones where it gives none.
    U64 FrameCfa(U64 pc);
    int RunToInFrame(U64 addr, const RunToFrame& frame);
    /// RunToInFrame to whichever of the addresses the target reaches first.
    int RunToAnyInFrame(const std::vector<U64>& addrs, const RunToFrame& frame) {
        return RunToAnyInFrame(addrs, frame, kNone64, frame);
    }
    /// ... and to orReturn in returnFrame (all ones: no such address).
    int RunToAnyInFrame(const std::vector<U64>& addrs, const RunToFrame& frame, U64 orReturn,
                        const RunToFrame& returnFrame);
    /// Whether the halt at the run-to address is in the frame it was meant for.
    bool RunToFrameReached(U64 pc, U64 sp);
    /// Frame 0's return address by the last call-stack walk (with `function`, the
    /// return address of the function holding the PC), the frame its caller is
    /// in there and whether it is an M-profile EXC_RETURN value; false when the
    /// walk has given none.
    bool FrameReturn(U64* ret, RunToFrame* caller, bool* excReturn, bool function = false);
    int MachineStep();
    /// The PC (and SP when given) after a step loop, valid unless all ones.
    void StoreSteppedState(U64 pc, const U64* sp);
    /// Connected and halted; otherwise logs the matching debug message.
    bool HaltedForRegisterAccess(const char* notConnected, const char* notHalted);
    int AddrSize() const;
    void BuildDataEvent(const WP& wp, uint8_t* record) const;

    static std::atomic<CDevice*> s_instance;

    // Worker.
    std::thread m_thread;
    std::recursive_mutex m_workerLock;
    std::atomic<std::thread::id> m_workerId{};
    // Memory accesses from other threads hold it shared from their halted
    // check to their last transfer, the worker exclusively while it resumes:
    // an all-stop GDB server takes a read that reaches it after the continue
    // for an interrupt and stops the target.
    std::shared_mutex m_resumeGate;
    std::shared_lock<std::shared_mutex> HoldOffResume();
    std::atomic<bool> m_workerRunning{false};
    std::atomic<uint64_t> m_iterations{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_wakeSignalled = false;  // guarded by m_wakeMutex

    // Job rings: five job rings plus the event ring, each kJobRingSlots.
    std::unique_ptr<DEVICE_JOB[]> m_rings;      // kJobRings * kJobRingSlots
    std::unique_ptr<DEVICE_JOB[]> m_eventRing;  // kJobRingSlots
    uint32_t m_rp[kJobRings] = {};  // guarded by m_jobQueueLock
    uint32_t m_wp[kJobRings] = {};
    uint32_t m_eventWp = 0;         // guarded by m_eventRingLock
    mutable std::mutex m_jobQueueLock;
    mutable std::mutex m_eventRingLock;
    uint64_t m_jobCounter = 0;  // guarded by m_jobQueueLock
    std::atomic<uint64_t> m_curJobId{0};
    std::atomic<uint32_t> m_curJobType{0};
    std::atomic<bool> m_curJobInProgress{false};
    std::atomic<uint8_t> m_suppressed[HT_LAST] = {};

    // Pending notifications (GUI -> worker).
    std::atomic<U64> m_pendingConnectMode{kNone64};
    std::atomic<U64> m_pendingResetMode{kNone64};
    std::atomic<U64> m_pendingBPCondResult{kNone64};
    std::atomic<U64> m_pendingSemihostingResult{kSemihostingResultNone};
    std::atomic<uint32_t> m_lastHaltQueryMs{0};
    std::atomic<bool> m_haltQueryDone{false};

    // Configuration.
    mutable std::mutex m_configMutex;  // record and text readers in other threads
    DEV_CONFIG m_config;
    std::string m_configText;
    std::vector<HOLVEX_CMD_ENTRY> m_cmdsUponOpen;

    // Execution state (written by the worker; read anywhere).
    mutable std::mutex m_execMutex;
    U64 m_pc = 0, m_sp = 0, m_retAddr = 0, m_savedPC = 0;
    uint8_t m_pcStatus = kValueUndefined, m_spStatus = kValueUndefined, m_retStatus = kValueUndefined;
    /// The stack pointer of frame 0's caller once returned to, with m_retAddr
    /// (all ones: not known).
    U64 m_retCallerSp = kNone64;
    /// SetFunctionReturnAddr's, valid at m_funcRetGeneration only.
    U64 m_funcRetAddr = kNone64, m_funcRetCallerSp = kNone64;
    uint64_t m_funcRetGeneration = ~uint64_t{0};
    uint8_t m_savedPCStatus = kValueUndefined;
    std::atomic<uint64_t> m_execGeneration{0};
    void NoteExecStateChanged() { m_execGeneration.fetch_add(1, std::memory_order_acq_rel); }
    int32_t m_srcFile = -1;
    uint32_t m_srcLine = 0;
    U64 m_funcHandle = 0, m_funcStart = kNone64, m_funcEnd = kNone64;

    // Device and probe information.
    std::atomic<int> m_dataEndian{0}, m_codeEndian{0};
    std::atomic<U32> m_serialNo{0}, m_coreId{0}, m_tifSpeedHz{0};
    std::atomic<uint8_t> m_hwCaps[7];
    mutable std::mutex m_infoMutex;
    std::string m_coreName, m_firmware, m_webServerUrl, m_probeLibPath;
    U64 m_ramAddr = kNone64;
    std::vector<std::pair<U64, U64>> m_ramAreas, m_flashAreas;
    std::vector<std::string> m_memZones;
    std::vector<U32> m_supportedCores;
    int m_lastDownloadError = 0;
    // Between the begin and the end of a download (worker thread): how deep the
    // brackets are, and the first write that failed inside them.
    int m_downloadDepth = 0;
    U64 m_downloadFailedAddr = kNone64;
    U32 m_downloadFailedSize = 0;

    // Breakpoint, data-breakpoint and tracepoint lists: written by the worker
    // under m_pointListLock, read by other threads only through the copies.
    // Their counts are atomic: the main window's action states read them
    // without the lock while the worker changes the lists.
    mutable std::recursive_mutex m_pointListLock;
    std::vector<U64> m_lastRefused;  // under m_pointListLock
    BP m_bpList[kBpListSize] = {};
    std::atomic<int> m_bpCount{0};
    U64 m_hiddenOverDisabled[kBpListSize];
    /// The handles of breakpoints beyond 4 GiB, which the host interface's
    /// 32-bit search cannot find (under m_pointListLock).
    std::map<U64, int> m_wideBpHandles;
    WP m_wpList[kBpListSize] = {};
    std::atomic<int> m_wpCount{0};
    TP m_tpList[kBpListSize] = {};
    std::atomic<int> m_tpCount{0};
    int m_savedBpCount = 0;
    BP_TYPES m_defaultBpType = BP_TYPE_ANY;

    // Trace and streaming channels (worker thread; flags read anywhere).
    std::atomic<bool> m_straceStarted{false}, m_straceDataAvailable{false};
    std::atomic<bool> m_swoStarted{false}, m_dcxStarted{false}, m_hssStarted{false}, m_powerStarted{false};
    std::atomic<U32> m_coreClockHz{0};
    std::vector<U64> m_instStatsBuffer;
    uint8_t m_lastPowerSetup[24] = {};
    U32 m_powerTimeBase = 1000;
    std::string m_errorMsgs[3];  // guarded by m_infoMutex

    // Step context.
    struct StepContext {
        U64 startPC = kNone64, startSP = kNone64, startRet = kNone64;
        /// The start frame's CFA, and the stack pointer a call the step made
        /// from it had (the frame the call returns to).
        U64 startCFA = kNone64, callSP = kNone64;
        uint8_t pcStatus = kValueUndefined, spStatus = kValueUndefined, retStatus = kValueUndefined;
        uint32_t visitedCount = 0;
        U64 visited[1000] = {};
        DEVICE_SRCLOC startLoc;
        /// startFramed: the function whose frame the start runs in (an inline
        /// expansion's holder).
        DEVICE_FUNC startFunc, retFunc, startFramed;
        /// The inline expansion a run goes through (RunThroughExpansion), and
        /// whether that run is a Step Out of it.
        DEVICE_FUNC expansion;
        bool finishingExpansion = false;
        /// The row that is no statement the step last came to the start of in
        /// its frame: its code is passed as the step's own (gdb's step range).
        U64 passedRow = kNone64;
    };
    StepContext m_step;
    /// Where a source step ended at the first instruction of an inline
    /// expansion (kNone64 when it did not, or the target has moved since): the
    /// step stands at the expansion's call, in its caller, as gdb presents it.
    std::atomic<U64> m_stepEndAtInlineCall{kNone64};
};

/// Bytes of one record of the probe list (CDevice::GetProbeList).
constexpr size_t kProbeListRecordSize = 264;
/// Records the probe list holds; the library may count more probes than that.
constexpr int kProbeListMaxRecords = 100;
/// The device database's record of the device at an index (size 2424,
/// HOLVEXARM_DEVICE_INFO): 0, -1 for a null record.
int GetDeviceInfoByIndex(int index, void* record);
/// The full path of a loaded module (a shared library) of that file name, with
/// forward slashes, into path (2048 bytes); the debugger's own program when no
/// such module is loaded. The path's length.
int GetModuleRelativePath(const char* name, void* unused, char* path);
