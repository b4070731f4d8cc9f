// Stepping: machine steps and the source-level steps built on them.
#include <cinttypes>
#include <cstdio>

#include "core_regs.h"
#include "device.h"
#include "device_events.h"
#include "hostif.h"

namespace {

constexpr uint32_t kMaxSteps = 1000;
// The most an exception entry stacks: the floating-point context with the
// secure state's additional words, and the alignment word.
constexpr U64 kMaxExceptionFrame = 0xAC;

// The function whose frame the code at pc runs in: an inline expansion's is
// the function it is expanded into.
DEVICE_FUNC FramedFunc(U64 pc) {
    DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
    for (int depth = 0; depth < 64 && f.inlined; ++depth) {
        const DEVICE_INLINE_CALL call = DEVICE_GetInlineCall(pc, f.handle);
        if (!call.caller.handle) break;
        f = call.caller;
    }
    return f;
}

bool IsNoLineFunction(const DEVICE_FUNC& f) {
    // An inline expansion lives in the code of a function with lines; its
    // start and size are those of its first range only.
    if (!f.handle || f.inlined) return false;
    if (DEVICE_HasLineInfo(f.start)) return false;
    const U64 next = DEVICE_GetNextLineAddr(f.start);
    return next == kNone64 || next >= f.start + f.size;
}

}  // namespace

int CDevice::MachineStep() {
    m_stepEndAtInlineCall = kNone64;
    const int r = HOSTIF_CALL(HOLVEX_Step);
    CORE_NoteCodeChanged();  // the instruction may have written code
    {
        std::lock_guard<std::mutex> guard(m_execMutex);
        NoteExecStateChanged();
        m_retAddr = 0;
        m_retStatus = kValueToRead;
    }
    executedSinceTraceRead = 1;
    if (r != 0) {
        TestConnectionLost();
        return -1;
    }
    return 0;
}

void CDevice::StoreSteppedState(U64 pc, const U64* sp) {
    std::lock_guard<std::mutex> guard(m_execMutex);
    NoteExecStateChanged();
    m_pc = pc;
    m_pcStatus = pc == kNone64 ? kValueToRead : kValueValid;
    if (sp) {
        m_sp = *sp;
        m_spStatus = *sp == kNone64 ? kValueToRead : kValueValid;
    }
    m_savedPC = pc;
    m_savedPCStatus = m_pcStatus;
}

int CDevice::ReadPcReg(U64* pc) { return ReadReg(U32(CORE_GetInfo().pcRegIndex), pc); }
int CDevice::ReadSpReg(U64* sp) { return ReadReg(U32(CORE_GetInfo().spRegIndex), sp); }

// ---- frames -------------------------------------------------------------------------
// A step knows its frame by the frame's CFA (as gdb's frame ids): the same code
// runs in every instance of a recursive function and in every task running it,
// and only the frame tells them apart.

U64 CDevice::FrameCfa(U64 pc) {
    const DEVICE_CFA_RULE rule = DEVICE_GetCfaRule(pc);
    U64 base = 0;
    if (!rule.known || ReadReg(rule.regIndex, &base) != 0) return kNone64;
    return base + U64(rule.offset);
}

bool CDevice::RunToFrameReached(U64 pc, U64 sp) {
    const RunToFrame& want = m_runToFrame;
    if (want.spFrom != kNone64 && sp != kNone64 && (sp < want.spFrom || sp > want.spTo)) return false;
    if (want.cfa == kNone64) return true;
    const U64 cfa = FrameCfa(pc);
    return cfa == kNone64 || cfa == want.cfa;
}

int CDevice::StepInstBasic() {
    if (!connected.load()) return -1;
    return MachineStep();
}

int CDevice::StepInst() {
    if (!CanStep() || StepInstBasic() != 0) return -1;
    MarkExecStateToRead();
    lastStopKind = HALT_STEP_INST;
    return 0;
}

int CDevice::StepIntoSimple() {
    const U64 startPC = ValidPC();
    const DEVICE_SRCLOC startLoc = DEVICE_GetSrcLocByAddr(startPC);
    const DEVICE_FUNC startFunc = DEVICE_GetFuncByAddr(startPC);
    const bool startHasLine = DEVICE_HasLineInfo(startPC);
    U64 pc = startPC;
    uint32_t count = 0;
    int result = 0;
    for (uint32_t i = 0; i < kMaxSteps; ++i) {
        m_step.visited[i] = pc;
        if (!connected.load() || MachineStep() != 0) break;
        if (ReadPcReg(&pc) != 0) pc = kNone64;
        ++count;
        const int bi = BpListFind(pc);
        const DEVICE_SRCLOC loc = DEVICE_GetSrcLocByAddr(pc);
        // A breakpoint halts wherever the step meets it, on its own line too
        // (the rounds of a loop on one line), but at the step's start.
        if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET && pc != startPC) {
            LogDebugMsg("User breakpoint hit");
            break;
        }
        bool circular = false;
        for (uint32_t k = 0; k <= i && !circular; ++k) circular = m_step.visited[k] == pc;
        if (circular) {
            LogDebugMsg("Circular step sequence encountered");
            result = 2;
            break;
        }
        // An inline expansion's first instruction begins its first line, a
        // statement row or not (as a step over stops there, and gdb's step).
        const DEVICE_FUNC at = DEVICE_GetFuncByAddr(pc);
        const U64 prevPC = m_step.visited[i];
        if (at.inlined && pc == at.start && at.handle != startFunc.handle && !DEVICE_IsInFunc(prevPC, at.handle)) {
            LogDebugMsg("Inlined function was entered");
            break;
        }
        const bool hasLine = DEVICE_HasLineInfo(pc);
        if ((!startHasLine && hasLine) || (startHasLine && hasLine && !(loc == startLoc))) {
            LogDebugMsg("PC is on a new source line");
            const DEVICE_FUNC entered = DEVICE_GetFuncByAddr(pc);
            // Entered at its first instruction: called, by another function
            // or by itself.
            if (entered.described && entered.start == pc) count += StepPastPrologue(entered, &pc);
            break;
        }
        const DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
        if (!f.handle && startFunc.handle) {
            LogDebugMsg("Unknown function was entered");
            break;
        }
        if (IsNoLineFunction(f)) {
            LogDebugMsg("Function was entered that has no source line info");
            break;
        }
        if (stopFlag.load()) break;
    }
    m_step.visitedCount = count;
    char msg[2048];
    std::snprintf(msg, sizeof msg, "Stepped %d machine instruction(s)", int(count));
    LogDebugMsg(msg);
    StoreSteppedState(pc, nullptr);
    return result;
}

// A compiled function entered at its first instruction is still in its
// prologue: the line of its entry is the one of its name, the frame not built
// yet. The step goes on to where its body's first line begins (the next row of
// the line table inside the function), as gdb's step does; a user breakpoint on
// the way or a stop request ends it there. Assembler code has no prologue: gdb,
// too, stops at its entry.
uint32_t CDevice::StepPastPrologue(const DEVICE_FUNC& func, U64* pc) {
    // The compiler marks the prologue's end with a second statement row; one at
    // the entry itself says there is no prologue (optimised code): the body
    // begins at the entry, where gdb's step stops too.
    if (DEVICE_GetLineEntriesByAddr(*pc).size() > 1) return 0;
    const U64 body = DEVICE_GetNextLineAddr(*pc);
    if (body == kNone64 || body <= *pc || body >= func.start + func.size) return 0;
    LogDebugMsg("Function was entered: stepping past its prologue");
    uint32_t count = 0;
    for (; count < kMaxSteps && *pc != body; ++count) {
        if (!connected.load() || stopFlag.load() || MachineStep() != 0) break;
        if (ReadPcReg(pc) != 0) {
            *pc = kNone64;
            break;
        }
        const int bi = BpListFind(*pc);
        if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET) break;
    }
    return count;
}

int CDevice::StepInto() {
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Into -------------------------");
    srcStepInProgress = 1;
    StoreStepContext();
    if (StepIntoSimple() == 2 && (ValidPC() != m_step.startPC || m_step.visitedCount > 1)) {
        // As a step over does: the loop has no call to step into.
        srcStepKind = HT_STEP_INTO;
        if (RunPastCircularSequence(ValidPC()) == 1) return 1;
    }
    MarkExecStateToRead();
    NoteSourceStepEnd();
    srcStepInProgress = 0;
    lastStopKind = HALT_STEP_INTO;
    return 0;
}

int CDevice::StepOverSimple(int maxSingleSteps) {
    const StepContext& ctx = m_step;
    const bool startHasLine = DEVICE_HasLineInfo(ctx.startPC);
    uint8_t spStatus = kValueUndefined;
    U64 pc = ValidPC(), sp = SP(&spStatus);
    if (spStatus != kValueValid) sp = kNone64;
    U64 retAddr = kNone64, callSP = kNone64;
    bool retComputed = false;
    int result = -1;
    int stepped = 0;
    for (;;) {
        if (m_step.visitedCount >= kMaxSteps) break;
        const U64 prevPC = pc, prevSP = sp;
        uint32_t prevSize = 0, prevFlags = 0;
        const bool prevIsCall = DEVICE_AnalyzeInst(prevPC, &prevSize, &prevFlags) == 0 &&
                                (prevFlags & DEVICE_INST_CALL) && !(prevFlags & DEVICE_INST_BRANCH);
        m_step.visited[m_step.visitedCount++] = pc;
        if (!connected.load() || MachineStep() != 0) break;
        if (ReadPcReg(&pc) != 0) pc = kNone64;
        if (ReadSpReg(&sp) != 0) sp = kNone64;
        ++stepped;
        const DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
        // A call instruction that went elsewhere than past itself entered a
        // function, its own one too (a recursion); leaving an inline expansion
        // into the function holding it is no call.
        const bool called = prevIsCall && pc != prevPC + prevSize;
        const bool call = f.handle && !f.inlined &&
                          (called || (f.handle != ctx.startFunc.handle && f.handle != ctx.retFunc.handle &&
                                      f.handle != ctx.startFramed.handle && !(ctx.startSP < sp) &&
                                      !EnteredByJump(prevPC)));
        const int bi = BpListFind(pc);
        if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET && pc != ctx.startPC) {
            LogDebugMsg("User breakpoint hit");
            result = 0;
            break;
        }
        bool circular = false;
        for (uint32_t k = 0; k + 1 < m_step.visitedCount && !circular; ++k) circular = m_step.visited[k] == pc;
        if (circular) {
            LogDebugMsg("Circular step sequence encountered");
            result = 2;
            break;
        }
        if (call) {
            retAddr = m_step.visitedCount ? prevPC + GetInstSizeAt(prevPC) : kNone64;
            callSP = prevSP;
            retComputed = true;
            LogDebugMsg("Function was entered");
            result = 1;
            break;
        }
        // An inline expansion entered from the start frame is a call as well:
        // it runs through to the code after it (the next expansion may follow
        // at once: the argument's before the call's).
        DEVICE_FUNC expansion;
        ExpansionStepEnd through = ExpansionStepEnd::Left;
        bool steppedOver = false;
        while (through == ExpansionStepEnd::Left && InlinedCallOfStart(pc, &expansion)) {
            LogDebugMsg("Inlined function was entered: stepping over it");
            uint32_t n = 0;
            through = StepThroughExpansion(expansion, &pc, &sp, &n);
            stepped += int(n);
            steppedOver = true;
        }
        if (through != ExpansionStepEnd::Left) {
            result = 0;
            break;
        }
        const DEVICE_SRCLOC after = DEVICE_GetSrcLocByAddr(pc);
        if (steppedOver) {
            const int at = BpListFind(pc);
            if (at >= 0 && m_bpList[at].State == BP_STATE_SET && pc != ctx.startPC) {
                LogDebugMsg("User breakpoint hit");
                result = 0;
                break;
            }
        } else if (f.inlined && pc == f.start && f.handle != ctx.startFunc.handle &&
                   DEVICE_IsInFunc(pc, ctx.startFunc.handle)) {
            // Called from another line: that line begins with the expansion.
            LogDebugMsg("Inlined function was entered");
            result = 0;
            break;
        }
        const bool hasLine = DEVICE_HasLineInfo(pc);
        if ((!startHasLine && hasLine) || (startHasLine && hasLine && !(after == ctx.startLoc))) {
            LogDebugMsg("PC is on a new source line");
            result = 0;
            break;
        }
        if (!f.handle && ctx.startFunc.handle) {
            retAddr = m_step.visitedCount ? prevPC + GetInstSizeAt(prevPC) : kNone64;
            callSP = prevSP;
            retComputed = true;
            LogDebugMsg("Unknown function was entered");
            result = 1;
            break;
        }
        if (IsNoLineFunction(f)) {
            LogDebugMsg("Function was entered that has no source line info");
            result = 0;
            break;
        }
        if (stepped < maxSingleSteps) {
            if (stopFlag.load() || m_step.visitedCount > kMaxSteps) break;
            continue;
        }
        LogDebugMsg("Maximum step count reached");
        result = 3;
        break;
    }
    char msg[2048];
    std::snprintf(msg, sizeof msg, "Stepped a total of %d machine instruction(s)", int(m_step.visitedCount));
    LogDebugMsg(msg);
    const uint32_t align = CORE_GetInfo().instAlign;
    if (retComputed) {
        std::lock_guard<std::mutex> guard(m_execMutex);
        m_retAddr = retAddr == kNone64 || align <= 1 ? retAddr : retAddr & ~U64(align - 1);
        m_retStatus = kValueValid;
        m_step.callSP = callSP;
    }
    StoreSteppedState(pc, &sp);
    return result;
}

// The start of a source step: where the target stands, its function, line
// and return address.
void CDevice::StoreStepContext() {
    m_step = StepContext{};
    {
        std::lock_guard<std::mutex> guard(m_execMutex);
        m_step.startPC = m_pc;
        m_step.pcStatus = m_pcStatus;
        m_step.startSP = m_sp;
        m_step.spStatus = m_spStatus;
        m_step.startRet = m_retAddr;
        m_step.retStatus = m_retStatus;
    }
    m_step.startFunc = DEVICE_GetFuncByAddr(m_step.pcStatus == kValueValid ? m_step.startPC : kNone64);
    m_step.retFunc = DEVICE_GetFuncByAddr(m_step.retStatus == kValueValid ? m_step.startRet : kNone64);
    m_step.startLoc = DEVICE_GetSrcLocByAddr(m_step.startPC);
    if (m_step.pcStatus == kValueValid) m_step.startCFA = FrameCfa(m_step.startPC);
    m_step.startFramed = FramedFunc(m_step.pcStatus == kValueValid ? m_step.startPC : kNone64);
    // A step that ended at the first instruction of an inline expansion stands
    // at its call: the next one begins in the caller, on the call's line (gdb's
    // next then steps over the expansion). Halted there by a breakpoint, the
    // step begins inside the expansion.
    const bool atCall = m_stepEndAtInlineCall.exchange(kNone64) == m_step.startPC;
    while (atCall && m_step.startFunc.inlined && m_step.startPC == m_step.startFunc.start) {
        const DEVICE_INLINE_CALL call = DEVICE_GetInlineCall(m_step.startPC, m_step.startFunc.handle);
        if (!call.caller.handle || call.callLoc.line == 0) break;
        m_step.startFunc = call.caller;
        m_step.startLoc = call.callLoc;
    }
}

int CDevice::StepOver(U8 doStoreContext) {
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Over -------------------------");
    srcStepInProgress = 1;
    if (doStoreContext) StoreStepContext();
    m_step.visitedCount = 0;
    int r = StepOverSimple(2);
    U64 lineEnd = kNone64;
    bool hasCall = false;
    // Still on the start line after the two steps (an inlined call on it may
    // have been stepped over): the rest of the line is from where the PC is.
    const U64 lineFrom = r == 3 ? ValidPC() : m_step.startPC;
    if (r != 0 && FindSourceLineEnd(lineFrom, &lineEnd, &hasCall) == 0) {
        // The line's end counts in the start frame only: a call on the line may
        // reach it first in a deeper instance of the function, another task
        // may run the same line. The frame's CFA tells it (a line that pushes,
        // a prologue, ends with another stack pointer than it began with).
        srcStepKind = HT_STEP_OVER;
        if (RunToInFrame(lineEnd, RunToFrame{kNone64, kNone64, m_step.startCFA}) == 1) return 1;
    }
    if (r == 3) r = StepOverSimple(1000);
    DeviceToGuiApi::NotifySetStatusMsg("Stepping over...");
    const U64 pc = ValidPC();
    if (r == 1) {
        LogDebugMsg("Stepping out");
        U64 ret;
        uint8_t retStatus;
        {
            std::lock_guard<std::mutex> guard(m_execMutex);
            ret = m_retAddr;
            retStatus = m_retStatus;
        }
        if (ret != pc) {
            if (retStatus != kValueValid || ret == kNone64) return StepOut();
            // Back in the frame that made the call: the stack pointer it had.
            srcStepKind = HT_STEP_OVER;
            if (RunToInFrame(ret, RunToFrame{m_step.callSP, m_step.callSP, kNone64}) == 1) return 1;
        }
    } else if (r == 2 && (pc != m_step.startPC || m_step.visitedCount > 1)) {
        // Back where it began after a round of a loop on the line (a loop on
        // one line, its rows of the same line carrying other discriminators):
        // the step leaves the line, as gdb's next does. Only an instruction
        // that branches to itself leaves nothing to run to.
        srcStepKind = HT_STEP_OVER;
        if (RunPastCircularSequence(pc) == 1) return 1;
    }
    MarkExecStateToRead();
    NoteSourceStepEnd();
    srcStepInProgress = 0;
    lastStopKind = HALT_STEP_OVER;
    return 0;
}

// A loop on one line brought the step back to where it had been: it runs on
// to the next line's code after it in the same function (1 when the run began).
int CDevice::RunPastCircularSequence(U64 pc) {
    LogDebugMsg("Stepping out of circular instruction sequence");
    const uint32_t align = CORE_GetInfo().instAlign ? CORE_GetInfo().instAlign : 1;
    const DEVICE_SRCLOC here = DEVICE_GetSrcLocByAddr(pc);
    // The loop's frame: an inline expansion's loop is left into the code of
    // the function it is expanded into, in the same frame.
    const DEVICE_FUNC f = FramedFunc(pc);
    const U64 end = DEVICE_GetCodeEndAddr();
    for (U64 a = pc & ~U64(align - 1); a < pc + 1000 && a < end; a += align) {
        const DEVICE_SRCLOC loc = DEVICE_GetSrcLocByAddr(a);
        if (loc.line >= 1 && loc.line <= 0xFFFFFFFEu && !(loc == here)) {
            const DEVICE_FUNC g = FramedFunc(a);
            return g.handle && g.handle == f.handle ? RunToInFrame(a, RunToFrame{kNone64, kNone64, FrameCfa(pc)}) : 0;
        }
    }
    return 0;
}

int CDevice::StepOutSimple() {
    U64 pc = ValidPC(), sp = kNone64;
    uint8_t spStatus;
    const U64 startSP = SP(&spStatus);
    const bool startInFunc = DEVICE_GetFuncByAddr(pc).handle != 0;
    int count = 0;
    while (connected.load()) {
        if (MachineStep() != 0) break;
        if (ReadPcReg(&pc) != 0) pc = kNone64;
        if (ReadSpReg(&sp) != 0) sp = kNone64;
        ++count;
        const int bi = BpListFind(pc);
        if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET) {
            LogDebugMsg("User breakpoint hit");
            break;
        }
        if (sp != kNone64 && spStatus == kValueValid && sp > startSP) {
            LogDebugMsg("Function was exited");
            break;
        }
        if (sp == startSP && DEVICE_GetFuncByAddr(pc).handle && !startInFunc) {
            LogDebugMsg("PC entered a program function from a non-program function");
            break;
        }
        if (stopFlag.load()) break;
        if (count >= int(kMaxSteps)) {
            LogInfoMsg("Step Out ended before the function was left: too many instructions");
            break;
        }
    }
    char msg[2048];
    std::snprintf(msg, sizeof msg, "Stepped %d machine instruction(s)", count);
    LogDebugMsg(msg);
    StoreSteppedState(pc, &sp);
    return 0;
}

// Whether the instruction at from, which entered another function, was a jump
// and no call (a tail call): nothing returns after it, and gdb's next stops in
// the function jumped to as on a new line.
bool CDevice::EnteredByJump(U64 from) {
    uint32_t size = 0, flags = 0;
    return DEVICE_AnalyzeInst(from, &size, &flags) == 0 && (flags & (DEVICE_INST_FLOW | DEVICE_INST_BRANCH)) &&
           !(flags & DEVICE_INST_CALL);
}

// The inline expansion at pc that the step's start frame calls from its start
// line, when there is one: the outermost expansion at pc inside the start's
// function or expansion (those inside it belong to it). An expansion called
// from another line begins that line: no call to step over.
bool CDevice::InlinedCallOfStart(U64 pc, DEVICE_FUNC* expansion) const {
    DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
    if (!f.inlined || f.handle == m_step.startFunc.handle || !DEVICE_IsInFunc(pc, m_step.startFunc.handle)) return false;
    for (int depth = 0; depth < 64 && f.inlined; ++depth) {
        const DEVICE_INLINE_CALL call = DEVICE_GetInlineCall(pc, f.handle);
        if (!call.caller.handle) return false;
        if (call.caller.handle == m_step.startFunc.handle) {
            if (!(call.callLoc == m_step.startLoc)) return false;
            *expansion = f;
            return true;
        }
        f = call.caller;
    }
    return false;
}

// An expansion has no frame and no return address of its own: it is left
// instruction by instruction until the PC is outside its code (the
// expansions inside it are part of it), or an enabled user breakpoint is
// reached. A function the expansion calls is stepped through to its return.
CDevice::ExpansionStepEnd CDevice::StepThroughExpansion(const DEVICE_FUNC& expansion, U64* pc, U64* sp,
                                                        uint32_t* count) {
    U64 returnTo = kNone64;  // where a call made from the expansion comes back
    for (*count = 0; *count < kMaxSteps;) {
        if (!connected.load() || stopFlag.load()) return ExpansionStepEnd::Stopped;
        const U64 prevPC = *pc;
        uint32_t size = 0, flags = 0;
        const bool isCall = returnTo == kNone64 && DEVICE_AnalyzeInst(prevPC, &size, &flags) == 0 &&
                            (flags & DEVICE_INST_CALL) && !(flags & DEVICE_INST_BRANCH);
        if (MachineStep() != 0) return ExpansionStepEnd::Stopped;
        ++*count;
        if (ReadPcReg(pc) != 0) *pc = kNone64;
        if (ReadSpReg(sp) != 0) *sp = kNone64;
        if (*pc == kNone64) return ExpansionStepEnd::Stopped;
        const int bi = BpListFind(*pc);
        if (bi >= 0 && m_bpList[bi].State == BP_STATE_SET) {
            LogDebugMsg("User breakpoint hit");
            return ExpansionStepEnd::UserBreakpoint;
        }
        if (returnTo != kNone64) {
            if (*pc == returnTo) returnTo = kNone64;
            continue;
        }
        if (DEVICE_IsInFunc(*pc, expansion.handle)) continue;
        if (isCall && *pc != prevPC + size) {
            returnTo = prevPC + size;
            continue;
        }
        LogDebugMsg("Inlined function was exited");
        return ExpansionStepEnd::Left;
    }
    return ExpansionStepEnd::Stopped;
}

int CDevice::StepOutOfExpansion(const DEVICE_FUNC& expansion) {
    U64 pc = ValidPC(), sp = kNone64;
    uint32_t count = 0;
    const ExpansionStepEnd end = StepThroughExpansion(expansion, &pc, &sp, &count);
    char msg[160];
    std::snprintf(msg, sizeof msg, "Stepped %u machine instruction(s)", count);
    LogDebugMsg(msg);
    if (end == ExpansionStepEnd::Stopped) {
        std::snprintf(msg, sizeof msg,
                      "Step Out ended inside the inlined function at 0x%" PRIX64 " after %u instruction(s)", pc, count);
        LogInfoMsg(msg);
    }
    StoreSteppedState(pc, &sp);
    return 0;
}

int CDevice::StepOut() {
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Out -------------------------");
    DeviceToGuiApi::NotifySetStatusMsg("Stepping out...");
    srcStepInProgress = 1;
    const DEVICE_FUNC here = DEVICE_GetFuncByAddr(ValidPC());
    if (here.inlined) {
        LogDebugMsg("Stepping out of an inlined function");
        StepOutOfExpansion(here);
        MarkExecStateToRead();
        NoteSourceStepEnd();
        srcStepInProgress = 0;
        lastStopKind = HALT_STEP_OUT;
        return 0;
    }
    U64 ret;
    uint8_t retStatus;
    {
        std::lock_guard<std::mutex> guard(m_execMutex);
        ret = m_retAddr;
        retStatus = m_retStatus;
    }
    if (retStatus == kValueValid && ret != kNone64) {
        // The caller's frame begins where this one's CFA is: its stack pointer
        // there after a return, above it by the stacked registers after an
        // exception return. A deeper instance of the caller returning to the
        // same address (a recursion) stands below it.
        const U64 cfa = FrameCfa(ValidPC());
        const RunToFrame caller{cfa, cfa == kNone64 ? kNone64 : cfa + kMaxExceptionFrame, kNone64};
        srcStepKind = HT_STEP_OUT;
        if (RunToInFrame(ret, caller) == 1) return 1;
    }
    StepOutSimple();
    MarkExecStateToRead();
    srcStepInProgress = 0;
    lastStopKind = HALT_STEP_OUT;
    return 0;
}

void CDevice::CompleteSrcStepFollowingRunTo(U64 pc) {
    const uint32_t kind = srcStepKind.load();
    bool newLine = true;
    // Back from a call at the first instruction of an inline expansion called
    // from another line: that line begins there.
    const DEVICE_FUNC at = DEVICE_GetFuncByAddr(pc);
    DEVICE_FUNC called;
    const bool entersLine = at.inlined && pc == at.start && !InlinedCallOfStart(pc, &called) &&
                            DEVICE_IsInFunc(pc, m_step.startFunc.handle);
    // The user's breakpoint where the run ended (the return address of a call
    // stepped over, still on the start line) ends the step there, as gdb's next
    // stops.
    const int bi = BpListFind(pc);
    const bool userBreak = bi >= 0 && m_bpList[bi].State == BP_STATE_SET && IsHiddenBPSet(pc) != 1 &&
                           pc != m_step.startPC;
    if ((kind == HT_STEP_INTO || kind == HT_STEP_OVER) && !entersLine && !userBreak) {
        if (DEVICE_HasLineInfo(pc)) {
            // The address's line is its last row's, as for the instruction
            // steps (and gdb): an earlier row of the start line there (a loop's
            // rows ending where the next line begins) does not hold the step.
            newLine = pc == m_step.startPC || !(DEVICE_GetSrcLocByAddr(pc) == m_step.startLoc);
        } else {
            newLine = false;
        }
    }
    if (!newLine) {
        LogDebugMsg("Continuing source step after resume/halt cycle");
        ClearAllBreakpoints(BP_STATE_HIDDEN);
        halted = 1;
        if (StepOver(0) == 1) {
            haltHandling = 0;
            return;
        }
    }
    MarkExecStateToRead();
    NoteSourceStepEnd();
    HandleHalt_Step3_SemihostingIRQ(ValidPC(), false);
    srcStepInProgress = 0;
    runToAddr = kNone64;
}

void CDevice::NoteSourceStepEnd() {
    const U64 pc = ValidPC();
    const DEVICE_FUNC f = DEVICE_GetFuncByAddr(pc);
    m_stepEndAtInlineCall = f.inlined && pc == f.start ? pc : kNone64;
}

U32 CDevice::GetInstSizeAt(U64 addr) {
    uint32_t size = 0, flags = 0;
    if (DEVICE_AnalyzeInst(addr, &size, &flags) == 0 && size != 0) return size;
    // Without the core-support layer: Thumb-2 sizes from the first halfword.
    uint8_t b[2] = {}, st[2] = {1, 1};
    if (ReadMemSimple(addr & ~1ull, 2, 0, 1u | (1u << 5), nullptr, b, st) == 2) {
        const uint16_t hw = uint16_t(b[0] | b[1] << 8);
        return (hw >> 11) >= 0x1D ? 4 : 2;
    }
    return 2;
}

int CDevice::FindSourceLineEnd(U64 addr, U64* lineEnd, bool* hasCall) {
    if (hasCall) *hasCall = false;
    if (addr == kNone64) return -1;
    const DEVICE_SRCLOC here = DEVICE_GetSrcLocByAddr(addr);
    U64 end = addr;
    for (int guard = 0; guard < 10000; ++guard) {
        end = DEVICE_GetNextLineAddr(end);
        if (end == kNone64) return -1;
        if (!(DEVICE_GetSrcLocByAddr(end) == here)) break;
    }
    if (addr >= end) return -1;
    // The line's code must run straight to its end: any branch or return in it
    // could leave the line elsewhere, so then the step goes instruction by
    // instruction. A call comes back, but changes the stack on its way.
    const CORE_INFO core = CORE_GetInfo();
    const U64 align = core.instAlign > 1 ? core.instAlign : 1;
    const U64 minLen = core.minInstLen ? core.minInstLen : align;
    bool call = false, passed = true;
    for (U64 a = addr & ~(align - 1); a < end;) {
        uint32_t size = 0, flags = 0;
        if (DEVICE_AnalyzeInst(a, &size, &flags) != 0 || size == 0) {
            a += minLen;
            continue;
        }
        if (flags & (DEVICE_INST_BRANCH | DEVICE_INST_FLOW)) {
            if ((flags & DEVICE_INST_BRANCH) || !(flags & DEVICE_INST_CALL)) {
                passed = false;
                break;
            }
            call = true;
        }
        // Step over the whole instruction: the middle of a long one decodes
        // as something else.
        a += size;
    }
    if (hasCall) *hasCall = call;
    if (!passed) return -1;
    const DEVICE_FUNC f = DEVICE_GetFuncByAddr(addr);
    if (!f.handle || f.handle != DEVICE_GetFuncByAddr(end).handle) return -1;
    if (lineEnd) *lineEnd = end;
    return 0;
}
