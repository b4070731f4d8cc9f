#pragma once
/// The call stack: the halted target's stack as call frames, frame 0 (the
/// innermost) first. The committed stack is the one everybody reads (the
/// call-stack and locals windows, expression scopes, symbol locations); it
/// owns a working stack that builds the next result one frame at a time, and
/// a commit copies the working frames into it and announces them.
///
/// Unwinding is a loop over the working stack's last frame, never a recursion,
/// so no stack depth of the target can exhaust the debugger's own stack; it
/// stops at the depth limit (the value cache grid's columns). The frame's
/// data (frame base, CFA, return address) are read as they are needed; the
/// device data manager answers them synchronously. GUI thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "call_frame.h"
#include "core_layer.h"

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

class CCallStack : public QObject {
    Q_OBJECT
public:
    /// The committed stack, with its working stack, created on first use; it
    /// then becomes the source of the selected frame for expressions.
    static CCallStack* GetInstance();
    /// Row 0: the committed stack's frame; row 1: the working stack's; the
    /// stack given otherwise. Out of range: the empty frame.
    static const CCallFrame& GetFrame(const CCallStack* stack, int index, int row);

    const CCallFrame& GetSelectedFrame() const;
    const CCallFrame& GetLastFrame() const;
    int FindFrameByFunction(ELF_SYM_HANDLE function) const;
    void ClearFrames();
    /// Prepares frame 0 from the current registers (or the cell given).
    VALCACHE_CELL* EvalFrameBase(VALCACHE_CELL* cell);
    /// Starts a new unwinding on the stack and its working stack.
    static void StartUnwind(CCallStack* stack);
    /// One more frame on the working stack (committed stack's call).
    void UnwindNextFrame();
    /// Unwinds until the stack ends or the depth limit, then commits.
    void UnwindAll();
    void Commit();
    QString GetStopReasonText() const;
    uint32_t GetStackUsage(int frameIndex) const;
    /// The PC and SP of the halted core into the cell: 0, -1 without a cell.
    static int FillCurrentRegisters(VALCACHE_CELL* cell);

    int row = 0;
    int selectedFrame = 0;
    uint32_t stopReason = STOP_TOP;
    uint32_t largestFrameSize = 0;
    uint32_t pendingRead = 3;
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

private:
    explicit CCallStack(int stackRow);
    CCallStack* Committed();
    static void PrepareLastFrame(CCallFrame* frame);
    /// 0 when the caller can be made, -1 to stop.
    int EvalNextLocation();
    /// True when a frame was added.
    bool ContinueUnwind();
    void SetStop(uint32_t reason);
    static uint32_t Columns();
    static bool InProgramRegion(uint64_t addr, uint64_t* regionStart);
};
