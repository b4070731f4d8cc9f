#pragma once
/// The call stack: the halted target's stack as call frames, frame 0 (the
/// innermost) first. The committed stack is the one everybody reads (the
/// call-stack and locals windows, expression scopes, symbol locations); it
/// owns a working stack that builds the next result one frame at a time, and
/// a commit copies the working frames into it and announces them.
///
/// Unwinding goes one frame at a time on the working stack's last frame. A
/// frame's data (frame base, CFA, return address) are asked of the device data
/// manager, which answers later through OnReadSymDataDone / OnReadSymDataFailed
/// (one read outstanding at a time), or at once from its cache. Neither a read
/// answered at once nor a caller that asks for the next frame from its
/// UnwindNextFrameDone handler nests calls: both are taken up by the loop
/// already running, so no stack depth of the target can exhaust the
/// debugger's own stack. It stops at the depth limit (the value cache grid's
/// columns). GUI thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "call_frame.h"
#include "core_layer.h"
#include "device_events.h"

/// Why an unwinding ended.
enum CALLSTACK_STOP : uint32_t {
    STOP_TOP = 0,
    STOP_RA_OUT_OF_RANGE = 1,
    STOP_NO_SP_RULE = 2,
    STOP_NO_PC_RULE = 3,
    STOP_BP_READ = 4,
    STOP_CFA_READ = 5,
    STOP_RA_READ = 6,
    STOP_SP_RULE_INVALID = 7,
    STOP_PC_RULE_INVALID = 8,
    STOP_PC_INVALID = 9,
    STOP_DEPTH_LIMIT = 10,
};

/// The value the outstanding read delivers.
enum CALLSTACK_READ : uint32_t { READ_BP = 0, READ_CFA = 1, READ_RA = 2, READ_NONE = 3 };

class CCallStack : public QObject, public CDeviceEventListener {
    Q_OBJECT
public:
    ~CCallStack() override;

    /// The committed stack, with its working stack, created on first use; it
    /// then becomes the source of the selected frame for expressions.
    static CCallStack* GetInstance();
    /// Row 0: the committed stack's frame; row 1: the working stack's; the
    /// stack given otherwise. Out of range: the empty frame.
    static const CCallFrame& GetFrame(const CCallStack* stack, int index, int row);

    const CCallFrame& GetSelectedFrame() const;
    const CCallFrame& GetLastFrame() const;

    /// While one lives, expressions see frame 0 of the core's registers, not the
    /// frame selected at the last reported halt: a breakpoint condition is
    /// tested in the frame of the halt being tested, before anyone hears of it.
    class HaltFrameScope {
    public:
        HaltFrameScope();
        ~HaltFrameScope();
        HaltFrameScope(const HaltFrameScope&) = delete;
        HaltFrameScope& operator=(const HaltFrameScope&) = delete;
    };
    int FindFrameByFunction(ELF_SYM_HANDLE function) const;
    void ClearFrames();
    /// Prepares frame 0 from the current registers (or the cell given).
    VALCACHE_CELL* EvalFrameBase(VALCACHE_CELL* cell);
    /// Starts a new unwinding on the stack and its working stack; while the
    /// target runs (no RTOS task selected) nothing changes. Drops a pending read.
    static void StartUnwind(CCallStack* stack);
    /// One more frame on the working stack (committed stack's call):
    /// UnwindNextFrameDone when it was added, UnwindComplete when the stack
    /// ended (at once, with nothing changed, when it had ended before).
    void UnwindNextFrame();
    /// Starts a new unwinding and goes on to the end of the stack or the depth
    /// limit, then commits (UnwindComplete); done on return when every read was
    /// answered at once, otherwise when the last read arrives.
    void UnwindAll();
    void Commit();
    /// A whole walk of the halted state is under way: until it commits, the
    /// committed frames past frame 0 are those of the halt before.
    bool IsWalkingHalt();
    /// The frames committed are of an execution state before the present one
    /// (a walk of the present state has not been committed yet).
    bool CommittedIsOlder() const;
    QString GetStopReasonText() const;
    uint32_t GetStackUsage(int frameIndex) const;
    /// The PC and SP of the halted core into the cell: 0, -1 without a cell.
    static int FillCurrentRegisters(VALCACHE_CELL* cell);
    /// Calls `then` once frame 0's return address of the current halt is known
    /// (at once when it is, or when the target is not halted), else walks the
    /// stack and calls it when the walk ends, at the latest after a few
    /// seconds; nothing waits meanwhile. `context` ending drops the call.
    /// With `function`, once the return address of the function holding the PC
    /// is known (past the inline expansions frame 0 may be).
    static void AfterReturnAddressKnown(QObject* context, std::function<void()> then, bool function = false);
    /// A call of AfterReturnAddressKnown still waits for the walk: the step it
    /// will queue moves the target, though no job is queued yet.
    static bool ActionWaitsForReturnAddress();

    int row = 0;
    int selectedFrame = 0;
    uint32_t stopReason = STOP_TOP;
    uint32_t largestFrameSize = 0;
    uint32_t pendingRead = READ_NONE;
    ELF_SYM_LOC pendingLoc{};
    std::vector<CCallFrame> frames;
    CCallStack* workingStack = nullptr;
    QList<uint64_t> callSitePCs;
    QList<CSrcLoc> callSiteLocs;

signals:
    /// `count` values with their status bytes (0 valid) of the frame at `stackPos`.
    void EvalFrameDone(int stackPos, quint32 count, quint64* values, quint8* status);
    void UnwindNextFrameDone();
    void UnwindComplete();

public slots:
    void OnUnwindNextFrameDone();
    void OnUnwindComplete();

public:
    // The data manager's answers to the frame reads (working stack only).
    void OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 nBytes, const char* zone, const U8* data) override;
    void OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32 nBytes, const char* zone) override;

private:
    explicit CCallStack(int stackRow);
    CCallStack* Committed();
    CCallStack* Working();
    static void PrepareLastFrame(CCallFrame* frame);
    /// Runs the unwinding steps asked for until none is left or a read is
    /// outstanding; a call made while it runs only asks for the step.
    void Drive();
    /// UnwindNextFrame's step: the last frame prepared, then evaluated.
    void NextFrameStep();
    /// 1 a read is outstanding, 0 the caller can be made, -1 to stop.
    int EvalNextLocation();
    /// Evaluates the last frame on: waits, ends the unwinding or adds a caller.
    void ContinueUnwind();
    /// Asks for the bytes of a frame value; true while the answer is outstanding.
    bool RequestRead(uint32_t which, const ELF_SYM_LOC& loc, uint32_t n);
    /// Stores a delivered frame value (n 0: the read failed).
    void StoreRead(const uint8_t* data, uint32_t n);
    void OnSymData(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, const uint8_t* data);
    void SetStop(uint32_t reason);
    /// Gives the expansions just inside the holder (the frames inlined into it) its CFA.
    void ShareCfaWithExpansions(const CCallFrame& holder);
    /// Whether f's nearest real callee is the same function at the same CFA.
    bool RepeatsCallee(const CCallFrame& f) const;
    /// Whether f's CFA lies below its nearest real callee's (neither an exception frame).
    bool InnerToCallee(const CCallFrame& f) const;
    /// Whether f's return address is its callee's again, read from a register.
    bool ReturnAddressRepeats(const CCallFrame& f) const;
    static uint32_t Columns();
    static bool InProgramRegion(uint64_t addr, uint64_t* regionStart);

    // Working stack's unwinding loop (Drive).
    bool driving_ = false;        ///< Drive runs: calls made meanwhile only ask for their step
    bool evaluating_ = false;     ///< inside EvalNextLocation: a read answered at once is only stored
    bool nextFrameAsked_ = false;  ///< UnwindNextFrame asked for one more frame
    bool readDelivered_ = false;  ///< the outstanding read arrived: evaluation goes on
    bool unwindAll_ = false;      ///< UnwindAll: every added frame asks for the next
    bool finished_ = false;       ///< the unwinding ended (OnUnwindComplete) and was committed
    bool usedDataManager_ = false;  ///< requests may be pending in the data manager
    uint64_t walkGeneration_ = 0;  ///< the device's execution state the walk began at
    /// Frame 0's return address outside the program (an EXC_RETURN value), told to the
    /// device for Step Out only once frame 1 shows whether it leads through an
    /// exception frame (SetStepOutAddr, with the caller's stack pointer once
    /// returned when the walk knows it: all ones where an exception entered frame 0).
    uint64_t outsideReturnAddr_ = ~uint64_t{0};
    bool outsideReturnPending_ = false;
    void SetStepOutAddr(uint64_t addr, uint64_t callerSp = ~uint64_t{0});
    uint64_t committedGeneration_ = 0;  ///< the execution state of the frames committed
};

/// While it lives, locals and expressions read in frame `index` of the
/// committed stack (its scope, its CFA, the registers the unwinder recovered
/// for it), as the window that lists every frame's parameters needs; the
/// selected frame comes back afterwards.
class CCallFrameScope {
public:
    explicit CCallFrameScope(int index) : stack_(CCallStack::GetInstance()), saved_(stack_->selectedFrame) {
        stack_->selectedFrame = index;
    }
    ~CCallFrameScope() { stack_->selectedFrame = saved_; }
    CCallFrameScope(const CCallFrameScope&) = delete;
    CCallFrameScope& operator=(const CCallFrameScope&) = delete;

private:
    CCallStack* stack_;
    int saved_;
};
