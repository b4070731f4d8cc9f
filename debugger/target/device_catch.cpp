// A source step whose frame is left by a C++ exception ends in the frame that
// catches it, at its landing pad, as gdb's next and finish do. Before the unwinder
// installs a handler's registers it calls its hook _Unwind_DebugHook(cfa, handler)
// with the landing pad's address as second argument (libgcc, both the ARM EHABI and
// the DWARF unwinder): a step's run stops at the hook, goes on to the pad, and ends
// there when the pad's frame is the step's own or one that called it. A cleanup pad
// of a frame the step called (a destructor run on the way) resumes the unwinding,
// which comes back to the hook.

#include "device.h"
#include "device_program.h"

namespace {

// The register of the hook's second argument: r1 (ARM), a1 (RISC-V).
int HandlerArgRegister() { return CORE_GetInfo().arch == CORE_ARCH_RISCV ? 11 : 1; }

}  // namespace

void CDevice::ArmCatchHook() {
    const U64 hook = DEVICE_GetSymbolAddr("_Unwind_DebugHook");
    const U64 align = CORE_GetInfo().instAlign > 1 ? CORE_GetInfo().instAlign : 1;
    if (hook == kNone64) return;
    const U64 at = hook & ~(align - 1);
    if (SetBreakpoint(at, BP_STATE_HIDDEN, m_defaultBpType) == -1) return;
    catchHookAddr = at;
    catchPadAddr = kNone64;
}

bool CDevice::OnCatchHalt(U64 pc) {
    const uint32_t kind = srcStepKind.load();
    if (pc == kNone64 || (kind != HT_STEP_OVER && kind != HT_STEP_OUT)) return false;
    if (pc == catchHookAddr.load()) {
        U64 handler = kNone64;
        const U64 align = CORE_GetInfo().instAlign > 1 ? CORE_GetInfo().instAlign : 1;
        if (ReadReg(U32(HandlerArgRegister()), &handler) == 0 && handler != 0) {
            handler &= ~(align - 1);
            if (SetBreakpoint(handler, BP_STATE_HIDDEN, m_defaultBpType) != -1) catchPadAddr = handler;
        }
        LogDebugMsg("Exception thrown: running to its landing pad");
    } else if (pc == catchPadAddr.load()) {
        uint8_t spStatus = kValueUndefined;
        const U64 sp = SP(&spStatus);
        // The step's frame or a caller's (Step Out: a caller's only) catches it. A step
        // over that began before its function's prologue had made the frame started
        // above the pad's SP: the pad in the step's own function is the step's too.
        const bool known = spStatus == kValueValid && m_step.spStatus == kValueValid;
        const bool ours = kind == HT_STEP_OUT
                              ? known && sp > m_step.startSP
                              : (known && sp >= m_step.startSP) ||
                                    (m_step.startFunc.handle && DEVICE_GetFuncByAddr(pc).handle == m_step.startFunc.handle);
        catchPadAddr = kNone64;
        if (ours) {
            // The pad is where the step ends, whatever its line (as a run-to's end).
            LogDebugMsg("Exception caught: the step ends at the landing pad");
            EndSourceStepAt(pc);
            return true;
        }
        LogDebugMsg("Landing pad of a called frame: the unwinding goes on");
    } else {
        return false;
    }
    Continue(RESUME_MODES(lastResumeMode.load()));
    haltHandling = 0;
    return true;
}
