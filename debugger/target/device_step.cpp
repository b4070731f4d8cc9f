// Stepping: machine steps and the source-level steps built on them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <utility>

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

// Whether pc enters the inline expansion f: it begins a piece of f's code
// that the byte before it is no part of (its first instruction, or the first
// of a later piece), where the expansion's frame begins, as gdb's frames do.
bool EntersExpansion(U64 pc, const DEVICE_FUNC& f) {
    if (!f.inlined || pc == kNone64) return false;
    if (pc == f.start) return true;
    if (pc == 0 || DEVICE_IsInFunc(pc - 1, f.handle)) return false;
    for (const DEVICE_RANGE& r : DEVICE_GetFuncRanges(f.handle))
        if (r.start == pc) return true;
    return false;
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
        m_retCallerSp = kNone64;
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
    const auto in = [&](const RunToFrame& want) {
        if (want.spFrom != kNone64 && sp != kNone64 && (sp < want.spFrom || sp > want.spTo)) return false;
        if (want.cfa == kNone64) return true;
        const U64 cfa = FrameCfa(pc);
        return cfa == kNone64 || cfa == want.cfa;
    };
    if (pc == m_runToReturn && in(m_runToReturnFrame)) return true;
    const bool target =
        pc == runToAddr.load() || std::find(m_runToAlso.begin(), m_runToAlso.end(), pc) != m_runToAlso.end();
    return target && in(m_runToFrame);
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
    DEVICE_SRCLOC startLoc = DEVICE_GetSrcLocByAddr(startPC);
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
        if (at.handle != startFunc.handle && !DEVICE_IsInFunc(prevPC, at.handle) && EntersExpansion(pc, at)) {
            LogDebugMsg("Inlined function was entered");
            break;
        }
        const bool hasLine = DEVICE_HasLineInfo(pc);
        if (hasLine && (!startHasLine || StepReachedNewLine(pc, &startLoc))) {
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
    // A step from an expansion's first instruction starts on its call's line
    // (no statement row of the address's own): it ends at a statement too.
    const bool startHasLine = DEVICE_HasLineInfo(ctx.startPC) || ctx.startLoc.line != 0;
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
        // the target runs through to the code after it (the next expansion may
        // follow at once: the argument's before the call's); where its exits
        // cannot be told, it is stepped through.
        DEVICE_FUNC expansion;
        ExpansionStepEnd through = ExpansionStepEnd::Left;
        bool steppedOver = false;
        std::vector<U64> exits;
        bool runThrough = false;
        while (through == ExpansionStepEnd::Left && InlinedCallOfStart(pc, &expansion)) {
            if (ExpansionExits(expansion, &exits) && std::find(exits.begin(), exits.end(), pc) == exits.end()) {
                m_step.expansion = expansion;
                runThrough = true;
                break;
            }
            LogDebugMsg("Inlined function was entered: stepping over it");
            uint32_t n = 0;
            through = StepThroughExpansion(expansion, &pc, &sp, &n);
            stepped += int(n);
            steppedOver = true;
        }
        if (runThrough) {
            LogDebugMsg("Inlined function was entered: running through it");
            result = kEnteredExpansion;
            break;
        }
        if (through != ExpansionStepEnd::Left) {
            result = 0;
            break;
        }
        if (steppedOver) {
            const int at = BpListFind(pc);
            if (at >= 0 && m_bpList[at].State == BP_STATE_SET && pc != ctx.startPC) {
                LogDebugMsg("User breakpoint hit");
                result = 0;
                break;
            }
        } else if (f.handle != ctx.startFunc.handle && DEVICE_IsInFunc(pc, ctx.startFunc.handle) &&
                   !DEVICE_IsInFunc(prevPC, f.handle) && EntersExpansion(pc, f)) {
            // Called from another line: that line begins with the expansion.
            LogDebugMsg("Inlined function was entered");
            result = 0;
            break;
        }
        const bool hasLine = DEVICE_HasLineInfo(pc);
        if (hasLine && (!startHasLine || StepReachedNewLine(pc, &m_step.startLoc))) {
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
        m_retCallerSp = callSP;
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
    while (atCall && EntersExpansion(m_step.startPC, m_step.startFunc)) {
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
    if (r == kEnteredExpansion) {
        srcStepKind = HT_STEP_OVER;
        if (RunThroughExpansion(m_step.expansion, false) == 1) return 1;
        r = 0;
    }
    U64 lineEnd = kNone64;
    bool hasCall = false;
    // Still on the start line after the two steps (an inlined call on it may
    // have been stepped over): the rest of the line is from where the PC is.
    // A step gone on from inside another line's row runs to no line end: that
    // row's line may differ from the statement's around it.
    const U64 lineFrom = r == 3 ? ValidPC() : m_step.startPC;
    if (r != 0 && DEVICE_GetSrcLocByAddr(lineFrom) == m_step.startLoc &&
        FindSourceLineEnd(lineFrom, &lineEnd, &hasCall) == 0) {
        // The line's end counts in the start frame only: a call on the line may
        // reach it first in a deeper instance of the function, another task
        // may run the same line. The frame's CFA tells it (a line that pushes,
        // a prologue, ends with another stack pointer than it began with).
        srcStepKind = HT_STEP_OVER;
        if (RunToInFrame(lineEnd, RunToFrame{kNone64, kNone64, m_step.startCFA}) == 1) return 1;
    }
    if (r == 3) r = StepOverSimple(1000);
    if (r == kEnteredExpansion) {
        srcStepKind = HT_STEP_OVER;
        if (RunThroughExpansion(m_step.expansion, false) == 1) return 1;
        r = 0;
    }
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
    uint8_t spStatus;
    const U64 startSP = SP(&spStatus);
    const bool startInFunc = DEVICE_GetFuncByAddr(ValidPC()).handle != 0;
    StepByInstructionUntil(
        [&](U64 pc, U64 sp) -> const char* {
            if (sp != kNone64 && spStatus == kValueValid && sp > startSP) return "Function was exited";
            if (sp == startSP && DEVICE_GetFuncByAddr(pc).handle && !startInFunc)
                return "PC entered a program function from a non-program function";
            return nullptr;
        },
        "Step Out ended before the function was left: too many instructions");
    return 0;
}

// Machine steps until `left` names why the step out is over (or a user's
// breakpoint, the stop flag, the step limit ends it); the state where it ended
// is stored.
void CDevice::StepByInstructionUntil(const std::function<const char*(U64 pc, U64 sp)>& left, const char* tooLong) {
    U64 pc = ValidPC(), sp = kNone64;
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
        if (const char* why = left(pc, sp)) {
            LogDebugMsg(why);
            break;
        }
        if (stopFlag.load()) break;
        if (count >= int(kMaxSteps)) {
            LogInfoMsg(tooLong);
            break;
        }
    }
    char msg[2048];
    std::snprintf(msg, sizeof msg, "Stepped %d machine instruction(s)", count);
    LogDebugMsg(msg);
    StoreSteppedState(pc, &sp);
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

bool CDevice::FrameReturn(U64* ret, RunToFrame* caller, bool* excReturn, bool function) {
    U64 callerSp;
    uint8_t retStatus;
    {
        std::lock_guard<std::mutex> guard(m_execMutex);
        *ret = m_retAddr;
        retStatus = m_retStatus;
        callerSp = m_retCallerSp;
    }
    if (function) {
        *ret = FunctionReturnAddr(&callerSp);
        retStatus = kValueValid;
    }
    if (retStatus != kValueValid || *ret == kNone64) return false;
    // An EXC_RETURN value left as the return address (the exception frame behind the
    // handler could not be read: the process stack on a GDB server) is no code a run
    // reaches.
    *excReturn = CORE_GetInfo().arch == CORE_ARCH_ARM_M && *ret >= 0xFFFFFFE0u && *ret <= 0xFFFFFFFDu;
    // The caller is back at the return address with the stack pointer the
    // call-stack walk gives it (this frame's CFA after a return); a deeper
    // instance of the caller returning to the same address (a recursion)
    // stands below it. Where the walk cannot tell it (a frame an
    // exception entered), the caller's frame begins at this one's CFA, its
    // stack pointer above it by at most the stacked registers.
    const U64 cfa = callerSp != kNone64 ? callerSp : FrameCfa(ValidPC());
    const U64 above = callerSp != kNone64 ? 0 : kMaxExceptionFrame;
    *caller = RunToFrame{cfa, cfa == kNone64 ? kNone64 : cfa + above, kNone64};
    return true;
}

int CDevice::StepOut() {
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Out -------------------------");
    DeviceToGuiApi::NotifySetStatusMsg("Stepping out...");
    srcStepInProgress = 1;
    // The frame left: an exception caught by a caller (device_catch.cpp) or a
    // longjmp landing in one (device_longjmp.cpp) ends the step.
    m_step.startSP = SP(&m_step.spStatus);
    const DEVICE_FUNC here = DEVICE_GetFuncByAddr(ValidPC());
    if (here.inlined) {
        LogDebugMsg("Stepping out of an inlined function");
        srcStepKind = HT_STEP_OUT;
        if (RunThroughExpansion(here, true) == 1) return 1;
        srcStepKind = 0;
        StepOutOfExpansion(here);
        MarkExecStateToRead();
        NoteSourceStepEnd();
        srcStepInProgress = 0;
        lastStopKind = HALT_STEP_OUT;
        return 0;
    }
    U64 ret = kNone64;
    RunToFrame caller;
    bool excReturn = false;
    const bool known = FrameReturn(&ret, &caller, &excReturn);
    if (known && !excReturn) {
        srcStepKind = HT_STEP_OUT;
        if (RunToInFrame(ret, caller) == 1) return 1;
    }
    if (known && excReturn) StepOutOfHandler(ret);
    else StepOutSimple();
    MarkExecStateToRead();
    srcStepInProgress = 0;
    lastStopKind = HALT_STEP_OUT;
    return 0;
}

// Out of an M-profile handler whose exception frame could not be read: by
// instruction until its exception return has been taken (the handler's own
// epilogue pops its stack first): in Thread mode again for an EXC_RETURN to
// Thread mode (past a handler chained on the way), under another exception
// number for one to Handler mode. The PC there is the stacked return address,
// where gdb's finish ends.
int CDevice::StepOutOfHandler(U64 excReturn) {
    constexpr U32 kXpsr = 16;               // the M profile's status register (core_regs.h)
    constexpr U64 kToThread = 1u << 3;      // EXC_RETURN: back to Thread mode
    constexpr U64 kExceptionNumber = 0x1FF;  // xPSR's IPSR field
    U64 status = 0;
    if (ReadReg(kXpsr, &status) != 0) return StepOutSimple();
    const U64 start = status & kExceptionNumber;
    StepByInstructionUntil(
        [&](U64, U64) -> const char* {
            if (ReadReg(kXpsr, &status) != 0) return "The status register could not be read";
            const U64 now = status & kExceptionNumber;
            return ((excReturn & kToThread) ? now == 0 : now != start) ? "Exception handler was exited" : nullptr;
        },
        "Step Out ended before the handler returned: too many instructions");
    return 0;
}

void CDevice::CompleteSrcStepFollowingRunTo(U64 pc) {
    uint32_t kind = srcStepKind.load();
    bool newLine = true, restarted = false;
    const DEVICE_FUNC through = std::exchange(m_step.expansion, DEVICE_FUNC{});
    const bool finishing = std::exchange(m_step.finishingExpansion, false);
    if (through.handle) {
        ClearAllBreakpoints(BP_STATE_HIDDEN);
        halted = 1;
        // Stopped at an instruction of the expansion that goes where only its
        // run tells: it is stepped, and the run goes on while still inside.
        const int at = BpListFind(pc);
        if (DEVICE_IsInFunc(pc, through.handle) && !(at >= 0 && m_bpList[at].State == BP_STATE_SET)) {
            if (MachineStep() != 0 || ReadPcReg(&pc) != 0) pc = kNone64;
            StoreSteppedState(pc, nullptr);
            if (pc != kNone64 && DEVICE_IsInFunc(pc, through.handle)) {
                if (RunThroughExpansion(through, finishing) == 1) {
                    haltHandling = 0;
                    return;
                }
                U64 sp = kNone64;
                uint32_t count = 0;
                StepThroughExpansion(through, &pc, &sp, &count);
                StoreSteppedState(pc, &sp);
            }
        }
        const int user = BpListFind(pc);
        if (finishing && pc != kNone64 && !(user >= 0 && m_bpList[user].State == BP_STATE_SET)) {
            // Out of the expansion the step out goes on as a step from no line
            // in the frame that holds it: to the first statement's start, as
            // gdb's finish from an inline function (a user's breakpoint where
            // it left ends it there).
            LogDebugMsg("Inlined function was exited");
            DEVICE_SRCLOC none;
            RestartStepAt(pc, &m_step.startLoc, none);
            kind = HT_STEP_OVER;
            restarted = true;
        }
    }
    // Back from a call at the first instruction of an inline expansion called
    // from another line: that line begins there.
    const DEVICE_FUNC at = DEVICE_GetFuncByAddr(pc);
    DEVICE_FUNC called;
    const bool callOfStart = InlinedCallOfStart(pc, &called);
    const bool entersLine = !callOfStart && DEVICE_IsInFunc(pc, m_step.startFunc.handle) && EntersExpansion(pc, at);
    // The user's breakpoint where the run ended (the return address of a call
    // stepped over, still on the start line) ends the step there, as gdb's next
    // stops.
    const int bi = BpListFind(pc);
    const bool userBreak = bi >= 0 && m_bpList[bi].State == BP_STATE_SET && IsHiddenBPSet(pc) != 1 &&
                           pc != m_step.startPC;
    if ((kind == HT_STEP_INTO || kind == HT_STEP_OVER) && !entersLine && !userBreak) {
        if (callOfStart && kind == HT_STEP_OVER) {
            // The next expansion the start line calls follows at once.
            LogDebugMsg("Inlined function was entered: running through it");
            if (RunThroughExpansion(called, false) == 1) {
                haltHandling = 0;
                return;
            }
        }
        if (DEVICE_HasLineInfo(pc)) {
            // The address's line is its last row's, as for the instruction
            // steps (and gdb): an earlier row of the start line there (a loop's
            // rows ending where the next line begins) does not hold the step.
            newLine = (pc == m_step.startPC && !restarted) || StepReachedNewLine(pc, &m_step.startLoc);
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

void CDevice::EndSourceStepAt(U64 pc) {
    m_step.expansion = DEVICE_FUNC{};
    MarkExecStateToRead();
    NoteSourceStepEnd();
    HandleHalt_Step3_SemihostingIRQ(pc, false);
    srcStepInProgress = 0;
    runToAddr = kNone64;
}

void CDevice::NoteSourceStepEnd() {
    const U64 pc = ValidPC();
    m_stepEndAtInlineCall = EntersExpansion(pc, DEVICE_GetFuncByAddr(pc)) ? pc : kNone64;
}

// ---- lines ---------------------------------------------------------------------------
// A step ends only where a statement row begins, as gdb's step: a row that is
// no statement (optimised code: the middle of an expression) or the middle of
// a row (a return into its caller's line, a branch into a line) is passed.

bool CDevice::StepReachedNewLine(U64 pc, DEVICE_SRCLOC* stepLine) {
    const DEVICE_ROW_AT row = DEVICE_GetRowAt(pc);
    if (row.statementStart) return !(DEVICE_GetSrcLocByAddr(pc) == *stepLine);
    // The frame is compared only where it decides (a register read a step).
    const auto otherFrame = [&] {
        if (DEVICE_GetFuncByAddr(pc).handle != m_step.startFunc.handle) return true;
        const U64 cfa = m_step.startCFA == kNone64 ? kNone64 : FrameCfa(pc);
        return cfa != kNone64 && cfa != m_step.startCFA;
    };
    if (row.rowStart) {
        // A row that is no statement: passed in the step's frame, the rest of
        // it too (the step's line stays, so that a statement of the row's line
        // after it ends the step); in another frame the step goes on in that
        // one, with no line yet (the next statement's start ends it, whatever
        // its line).
        if (otherFrame()) RestartStepAt(pc, stepLine, DEVICE_SRCLOC{});
        else m_step.passedRow = pc;
    } else if (row.rowAddr != kNone64 && row.rowAddr == m_step.passedRow) {
        // Further inside the row passed.
    } else if ((row.loc.line != 0 && !(row.loc == *stepLine)) || otherFrame()) {
        // Inside a row of another line, or of another frame: the step goes on
        // with that row's line, to the end of its statement.
        RestartStepAt(pc, stepLine, row.loc);
    }
    return false;
}

void CDevice::RestartStepAt(U64 pc, DEVICE_SRCLOC* stepLine, const DEVICE_SRCLOC& line) {
    LogDebugMsg("PC is inside a line: stepping on to the next statement");
    U64 sp = kNone64;
    if (ReadSpReg(&sp) != 0) sp = kNone64;
    *stepLine = line;
    if (stepLine != &m_step.startLoc) m_step.startLoc = line;
    m_step.startPC = pc;
    m_step.startSP = sp;
    m_step.startFunc = DEVICE_GetFuncByAddr(pc);
    m_step.startFramed = FramedFunc(pc);
    m_step.startCFA = FrameCfa(pc);
    m_step.retFunc = DEVICE_FUNC{};
    m_step.passedRow = kNone64;
}

// ---- inline expansions -----------------------------------------------------------------

bool CDevice::ExpansionExits(const DEVICE_FUNC& expansion, std::vector<U64>* exits) {
    // A run through costs a breakpoint an exit: past a few, stepping is cheaper.
    constexpr size_t kMaxExits = 32;
    constexpr U64 kMaxCode = 0x10000;
    exits->clear();
    if (!expansion.inlined) return false;
    const std::vector<DEVICE_RANGE> ranges = DEVICE_GetFuncRanges(expansion.handle);
    const CORE_INFO core = CORE_GetInfo();
    const U64 align = core.instAlign > 1 ? core.instAlign : 1;
    const U64 minLen = core.minInstLen ? core.minInstLen : align;
    U64 code = 0;
    auto add = [&](U64 a) {
        if (std::find(exits->begin(), exits->end(), a) == exits->end()) exits->push_back(a);
    };
    for (const DEVICE_RANGE& r : ranges) {
        if (r.end <= r.start || (code += r.end - r.start) > kMaxCode) return false;
        if (!DEVICE_IsInFunc(r.end, expansion.handle)) add(r.end);
        for (U64 a = r.start & ~(align - 1); a < r.end;) {
            uint32_t size = 0, flags = 0;
            U64 dest = kNone64;
            if (DEVICE_AnalyzeInst(a, &size, &flags, &dest) != 0 || size == 0) {
                a += minLen;
                continue;
            }
            // A call comes back; a branch whose destination it holds leaves
            // only for that destination.
            const bool call = (flags & DEVICE_INST_CALL) && !(flags & DEVICE_INST_BRANCH);
            if ((flags & (DEVICE_INST_FLOW | DEVICE_INST_BRANCH)) && !call) {
                if (dest == kNone64) add(a);
                else if (!DEVICE_IsInFunc(dest, expansion.handle)) add(dest);
            }
            a += size;
        }
    }
    return !exits->empty() && exits->size() <= kMaxExits;
}

int CDevice::RunThroughExpansion(const DEVICE_FUNC& expansion, bool finishing) {
    std::vector<U64> exits;
    if (!ExpansionExits(expansion, &exits)) return 0;
    // Standing on one of its instructions to stop at, the run would leave
    // unseen: that one goes by instruction.
    const U64 pc = ValidPC();
    if (!DEVICE_IsInFunc(pc, expansion.handle) || std::find(exits.begin(), exits.end(), pc) != exits.end()) return 0;
    const U64 cfa = FrameCfa(pc);
    LogDebugMsg("Running to the exits of the inlined function");
    m_step.expansion = expansion;
    m_step.finishingExpansion = finishing;
    // The exits count in the frame the expansion runs in: a call it makes may
    // meet them in a deeper instance of the function holding it.
    if (RunToAnyInFrame(exits, RunToFrame{kNone64, kNone64, cfa}) == 1) return 1;
    m_step.expansion = DEVICE_FUNC{};
    m_step.finishingExpansion = false;
    return 0;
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
