// A source step whose frame is left by a longjmp ends where the jump lands, when
// that is the step's own frame or one that called it, as gdb's next and finish
// stop at a longjmp's target; so does the user's Run To, as gdb's advance. The
// run of a step (to a line's end, a call's return, a caller) or of a Run To
// stops at the program's longjmp; the target is not read from the
// jmp_buf, whose layout is the C library's: longjmp is stepped until it has left
// itself, which is where the jump lands. Landing in a frame the step called (a
// setjmp and longjmp of its own), the run goes on.

#include "device.h"
#include "device_program.h"

bool CDevice::RunFollowsLongjmp() const {
    const uint32_t kind = srcStepKind.load();
    return kind == HT_STEP_INTO || kind == HT_STEP_OVER || kind == HT_STEP_OUT ||
           (kind == HT_RUN_TO && m_runToFollowsLongjmp);
}

void CDevice::ArmLongjmpStop() {
    if (!RunFollowsLongjmp()) return;
    const U64 align = CORE_GetInfo().instAlign > 1 ? CORE_GetInfo().instAlign : 1;
    const U64 at = DEVICE_GetSymbolAddr("longjmp");
    if (at == kNone64) return;
    const U64 entry = at & ~(align - 1);
    if (SetBreakpoint(entry, BP_STATE_HIDDEN, m_defaultBpType) != -1) m_longjmpStop = entry;
}

bool CDevice::OnLongjmpHalt(U64 pc) {
    const uint32_t kind = srcStepKind.load();
    if (pc == kNone64 || pc != m_longjmpStop || IsRunToAddr(pc)) return false;
    if (!RunFollowsLongjmp()) return false;
    const int bi = BpListFind(pc);
    if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET) return false;  // the user's own stop
    LogDebugMsg("longjmp was entered: stepping to where it lands");
    const DEVICE_FUNC jump = DEVICE_GetFuncByAddr(pc);
    U64 at = pc, sp = kNone64;
    for (uint32_t n = 0; n < 1000; ++n) {
        if (stopFlag.load() || MachineStep() != 0 || ReadPcReg(&at) != 0) {
            at = kNone64;
            break;
        }
        if (!jump.handle || !DEVICE_IsInFunc(at, jump.handle)) break;
    }
    if (ReadSpReg(&sp) != 0) sp = kNone64;
    StoreSteppedState(at, &sp);
    // A step out ends in a caller's frame only; a step over or into, and a Run
    // To, in its own frame too (a setjmp in the function stepped in).
    const bool known = at != kNone64 && sp != kNone64 && m_step.spStatus == kValueValid && m_step.startSP != kNone64;
    const bool ours = known && (kind == HT_STEP_OUT ? sp > m_step.startSP : sp >= m_step.startSP);
    if (ours) {
        // Where it lands the step ends, whatever its line (as a run-to's end).
        LogDebugMsg("longjmp landed in the step's frame: the step ends there");
        if (kind == HT_RUN_TO) runToAddr = at;  // the Run To's end (its halt's reason)
        EndSourceStepAt(at);
        return true;
    }
    LogDebugMsg("longjmp landed in a frame the step called: the run goes on");
    if (at == kNone64 || Continue(RESUME_MODES(lastResumeMode.load())) != 0) {
        MarkExecStateToRead();
        HandleHalt_Step3_SemihostingIRQ(ValidPC(), false);
        return true;
    }
    haltHandling = 0;
    return true;
}
