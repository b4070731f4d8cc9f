#include "call_stack.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "app_log.h"
#include "core_regs.h"
#include "device.h"
#include "device_data_manager.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_lookup.h"
#include "elfw_func_tree.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "elfw_sym_queries.h"
#include "number_format.h"
#include "symbol_frame.h"

namespace {

constexpr uint64_t kCallStackNone = ~0ull;

const CORE_STATIC_INFO& CallStackInfo() { return CORE_LayerInfo(); }
uint32_t Align() { return CallStackInfo().instAlign ? CallStackInfo().instAlign : 1; }
uint32_t SpSize() { return CallStackInfo().spRegSize ? std::min<uint32_t>(CallStackInfo().spRegSize, 8) : 4; }
uint32_t PcSize() { return CallStackInfo().pcRegSize ? std::min<uint32_t>(CallStackInfo().pcRegSize, 8) : 4; }

ELF_SYM_LOC RegisterLoc(uint32_t reg) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0].kind = ELF_LOC_REGISTER;
    l.pieces[0].reg = reg;
    return l;
}

bool Missing(const ELF_SYM_LOC& rule) {
    return rule.count == 0 || ((rule.pieces[0].kind == ELF_LOC_REGISTER || rule.pieces[0].kind == ELF_LOC_REG_OFFSET) &&
                               rule.pieces[0].reg == ELF_REG_UNDEFINED);
}

QString Addr(uint64_t v) { return UtilFormatHex(v, 0, true, false, false); }

// The function holding the program's entry point (the reset entry): nothing
// called it, so what its return address register holds is left from whatever
// ran before the reset.
bool InEntryFunction(uint64_t pc) {
    const uint64_t entry = ELFW_GetEntryPoint();
    if (entry == ~0ull || pc == kCallStackNone) return false;
    const ELF_SYM_HANDLE at = ELFW_GetFuncByAddr(pc, true);
    return at ? at == ELFW_GetFuncByAddr(entry, true) : pc == entry;
}

bool SamePiece(const ELF_LOC_PIECE& a, const ELF_LOC_PIECE& b) {
    return a.kind == b.kind && a.address == b.address && a.size == b.size && a.reg == b.reg && a.offset == b.offset &&
           a.value == b.value && a.nestedKind == b.nestedKind && a.nestedAddress == b.nestedAddress &&
           a.nestedReg == b.nestedReg && a.nestedOffset == b.nestedOffset && ELF_SameBits(a, b);
}

bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
    if (a.count != b.count || a.count > ELF_LOC_MAX_PIECES) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (!SamePiece(a.pieces[i], b.pieces[i])) return false;
    return true;
}

// Expressions and locals read in the committed stack's selected frame: its code
// address for the scope, its CFA and frame base for frame-relative locations.
// Without frames (not unwound yet) frame 0 comes from the registers.
int g_haltFrameScopes = 0;  // GUI thread only

// Halted anew and the walk of this halt not committed yet: the committed frames
// are those of the state before (another function, other registers), so the
// halted core's frame 0 is the one to read in, as the walk will commit it.
bool CommittedFramesPredateHalt() {
    const CDevice* dev = CDevice::Instance();
    return dev && dev->connected.load() && dev->halted.load() && !DDM_IsTaskSelected() &&
           CCallStack::GetInstance()->CommittedIsOlder();
}

bool SelectedSymbolFrame(CSymbolFrame* out) {
    if (g_haltFrameScopes > 0 || CommittedFramesPredateHalt()) return false;  // frame 0
    const CCallStack* stack = CCallStack::GetInstance();
    if (stack->frames.empty()) return false;
    const CCallFrame& f = stack->GetSelectedFrame();
    if (f.pcState != FRAME_VALID) return false;
    out->pc = f.PC;
    out->cfa = f.cfaState == FRAME_VALID ? f.CFA : kCallStackNone;
    out->frameBase = f.bpState == FRAME_VALID ? f.FrameBase : kCallStackNone;
    out->function = f.funcHandle;
    out->stackIndex = stack->selectedFrame;
    // A caller waits in its call: its locations are those at the call's last
    // byte, the return address of the frame it called less one (inline
    // expansions share their containing frame's code address).
    int callee = stack->selectedFrame - 1;
    while (callee >= 0 && stack->frames[size_t(callee)].isInline) --callee;
    if (callee >= 0 && stack->frames[size_t(callee)].raState == FRAME_VALID && stack->frames[size_t(callee)].RA)
        out->locationPc = stack->frames[size_t(callee)].RA - 1;
    return true;
}

// A piece of a local read in a frame above frame 0: registers, their values
// and what depends on them are that frame's, as the unwinder recovered them.
bool StackPiece(int index, const ELF_LOC_PIECE& p, bool keptThroughCall, ELF_LOC_PIECE* out) {
    const CCallFrame& f = CCallStack::GetFrame(nullptr, index, 0);
    if (f.pcState != FRAME_VALID) return false;
    const uint32_t regSize = CallStackInfo().regSize ? std::min<uint32_t>(CallStackInfo().regSize, 8) : 4;
    uint64_t v = 0;
    uint8_t failed = 1;
    *out = ELF_LOC_PIECE{};
    switch (p.kind) {
    case ELF_LOC_REG_OFFSET:
        // The register plus the offset is the value.
        if (f.ReadValue(p.reg, 8, &v, &failed) != 0 || failed) return false;
        out->kind = ELF_LOC_VALUE;
        out->value = v + uint64_t(p.offset);
        return true;
    case ELF_LOC_REG_INDIRECT:
        // Memory at the register plus the offset.
        if (p.nestedKind != ELF_LOC_REG_OFFSET || f.ReadValue(uint32_t(p.nestedReg), 8, &v, &failed) != 0 || failed)
            return false;
        out->kind = ELF_LOC_ADDRESS;
        out->address = v + uint64_t(p.nestedOffset) + uint64_t(p.offset);
        return true;
    default: {
        const ELF_LOC_PIECE e = f.EvalPiece(p, keptThroughCall);
        if (e.kind == ELF_LOC_MEMORY) {
            // A register kept in memory plus an offset: a value.
            ELF_SYM_LOC l{};
            l.count = 1;
            l.pieces[0] = e;
            if (!CALLFRAME_ReadValue(l, regSize, &v)) return false;
            out->kind = ELF_LOC_VALUE;
            out->value = v;
            return true;
        }
        if (!ELF_IsPieceComplete(e)) return false;
        *out = e;
        return true;
    }
    }
}

uint64_t SelectedFramePc() {
    if (g_haltFrameScopes > 0 || CommittedFramesPredateHalt()) return SYM_GetFrame0().pc;
    const CCallStack* stack = CCallStack::GetInstance();
    if (stack->frames.empty()) return kCallStackNone;
    const CCallFrame& f = stack->GetSelectedFrame();
    return f.pcState == FRAME_VALID ? f.PC : kCallStackNone;
}

}  // namespace

CCallStack::CCallStack(int stackRow) : row(stackRow) {}

CCallStack::HaltFrameScope::HaltFrameScope() { ++g_haltFrameScopes; }
CCallStack::HaltFrameScope::~HaltFrameScope() { --g_haltFrameScopes; }

CCallStack::~CCallStack() {
    // The listener base unregisters; requests still queued for it go too.
    if (usedDataManager_) CDeviceDataManager::GetInstance()->CancelRequests(this);
    if (row == 0) delete workingStack;
}

CCallStack* CCallStack::GetInstance() {
    static CCallStack* committed = [] {
        auto* c = new CCallStack(0);
        c->workingStack = new CCallStack(1);
        QObject::connect(c->workingStack, &CCallStack::UnwindNextFrameDone, c, &CCallStack::OnUnwindNextFrameDone);
        SYM_SetFrameSource(&SelectedSymbolFrame);
        SYM_SetStackPieceResolver(&StackPiece);
        ELFW_SetFramePcSource(&SelectedFramePc);
        return c;
    }();
    return committed;
}

CCallStack* CCallStack::Committed() { return row == 0 ? this : GetInstance(); }

CCallStack* CCallStack::Working() { return row == 0 ? workingStack : this; }

const CCallFrame& CCallStack::GetFrame(const CCallStack* stack, int index, int row) {
    const CCallStack* s = row == 0 ? GetInstance() : row == 1 ? GetInstance()->workingStack : stack;
    if (!s || index < 0 || size_t(index) >= s->frames.size()) return CCallFrame::Empty();
    return s->frames[size_t(index)];
}

const CCallFrame& CCallStack::GetSelectedFrame() const { return GetFrame(this, selectedFrame, 2); }

const CCallFrame& CCallStack::GetLastFrame() const {
    return frames.empty() ? CCallFrame::Empty() : frames.back();
}

int CCallStack::FindFrameByFunction(ELF_SYM_HANDLE function) const {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].funcHandle == function) return int(i);
    return -1;
}

void CCallStack::ClearFrames() {
    frames.clear();
    selectedFrame = 0;
    pendingRead = READ_NONE;
    pendingLoc = ELF_SYM_LOC{};
}

uint32_t CCallStack::Columns() {
    uint32_t columns = 0;
    return VALCACHE_GetRow0(nullptr, &columns) == 0 ? columns : 0;
}

bool CCallStack::InProgramRegion(uint64_t addr, uint64_t*) { return addr != kCallStackNone && CORE_GetRegionAttr(addr) != 0; }

void CCallStack::SetStop(uint32_t reason) {
    if (stopReason == STOP_TOP) stopReason = reason;
}

int CCallStack::FillCurrentRegisters(VALCACHE_CELL* cell) {
    if (!cell) return -1;
    const uint32_t regs[2] = {CallStackInfo().pcReg, CallStackInfo().spReg};
    const uint32_t sizes[2] = {PcSize(), SpSize()};
    for (int i = 0; i < 2; ++i) {
        uint64_t v = kCallStackNone;
        bool ok = false;
        if (regs[i] == CallStackInfo().pcReg && CORE_RegIndexOfDwarfReg(regs[i]) != CORE_GetInfo().pcRegIndex) {
            // A PC without a DWARF number (RISC-V's 32 is f0 there): read as
            // the core's own register, not as a register location.
            ok = SYM_ReadRegister(uint32_t(CORE_GetInfo().pcRegIndex), &v);
            if (ok && sizes[i] < 8) v &= (uint64_t{1} << (8 * sizes[i])) - 1;
        } else {
            ok = CALLFRAME_ReadValue(RegisterLoc(regs[i]), sizes[i], &v);
        }
        if (regs[i] >= cell->count) continue;
        std::memcpy(cell->values + size_t(regs[i]) * cell->width, ok ? &v : &kCallStackNone, 8);
        cell->flags[regs[i]] = ok ? 0 : 1;
    }
    return 0;
}

namespace {
std::atomic<int> g_waitingForReturnAddress{0};
}  // namespace

bool CCallStack::ActionWaitsForReturnAddress() { return g_waitingForReturnAddress.load() > 0; }

void CCallStack::AfterReturnAddressKnown(QObject* context, std::function<void()> then, bool function) {
    CDevice* dev = CDevice::Instance();
    uint8_t status = kValueToRead;
    if (dev) dev->ReturnAddr(&status);
    if (dev && function) status = dev->FunctionReturnAddr(nullptr) != kNone64 ? kValueValid : kValueToRead;
    // A step still in progress moves the target on before this one runs: there
    // is no walk of its halt to wait for.
    if (!dev || status == kValueValid || !dev->connected.load() || !dev->IsTargetHalted() ||
        dev->srcStepInProgress.load()) {
        then();
        return;
    }
    // A walk that cannot finish (a target that stops answering) must not hold
    // the step back for ever: then it goes without the return address.
    constexpr int kWalkWaitMs = 5000;
    // Counted while it waits, so that a script asking whether the target is
    // halted is not told so by the halt the step has yet to leave.
    struct Pending {
        Pending() { ++g_waitingForReturnAddress; }
        ~Pending() {
            if (!done) --g_waitingForReturnAddress;
        }
        bool done = false;
        QMetaObject::Connection connection;
        std::function<void()> then;
    };
    auto pending = std::make_shared<Pending>();
    pending->then = std::move(then);
    auto finish = [pending] {
        if (pending->done) return;
        pending->done = true;
        QObject::disconnect(pending->connection);
        pending->then();
        // Only once `then` has run: the step it queued tells the same from here on.
        --g_waitingForReturnAddress;
    };
    CCallStack* stack = GetInstance();
    pending->connection = QObject::connect(stack, &CCallStack::UnwindComplete, context, finish, Qt::QueuedConnection);
    QTimer::singleShot(kWalkWaitMs, context, finish);
    // A whole walk of this state already under way ends with the same signal:
    // started again, it would read every frame anew.
    const CCallStack* w = stack->Working();
    const bool walking = w && w->unwindAll_ && !w->finished_ && w->walkGeneration_ == dev->ExecStateGeneration();
    if (!walking) stack->UnwindAll();
}

VALCACHE_CELL* CCallStack::EvalFrameBase(VALCACHE_CELL* cell) {
    VALCACHE_CELL* grid = VALCACHE_GetCell(uint32_t(row), 0);
    if (!cell && grid) {
        // The current registers: nothing known but PC and SP.
        std::memset(grid->values, 0, size_t(grid->count) * grid->width);
        std::memset(grid->flags, FRAME_UNKNOWN, grid->count);
        std::memset(grid->locations, 0, size_t(grid->count) * kValcacheLocationSize);
        FillCurrentRegisters(grid);
    } else if (cell && grid && cell != grid) {
        cell->id = 0;
        VALCACHE_CopyCell(grid, cell);
    }
    if (grid) grid->id = 0;
    uint64_t pc = kCallStackNone, sp = kCallStackNone;
    uint8_t pcState = FRAME_FAILED, spState = FRAME_FAILED;
    if (grid) {
        const uint32_t p = CallStackInfo().pcReg, s = CallStackInfo().spReg;
        if (p < grid->count) std::memcpy(&pc, grid->values + size_t(p) * grid->width, 8), pcState = grid->flags[p];
        if (s < grid->count) std::memcpy(&sp, grid->values + size_t(s) * grid->width, 8), spState = grid->flags[s];
        if (pc != kCallStackNone) pc -= pc % Align();
    }
    if (frames.empty()) {
        CCallFrame f = CCallFrame::Default();
        f.row = row;
        f.index = 0;
        frames.push_back(f);
    }
    CCallFrame& f = frames.front();
    f.SP = sp, f.spState = spState, f.PC = pc, f.pcState = pcState;
    VALCACHE_SetValue(uint32_t(row), 0, CallStackInfo().spReg, sp, spState);
    VALCACHE_SetValue(uint32_t(row), 0, CallStackInfo().pcReg, pc, pcState);
    f.EvalFrameBaseLocation();
    uint64_t bp = 0;
    if (ELF_IsLocationComplete(f.frameBaseLoc) && CALLFRAME_ReadValue(f.frameBaseLoc, SpSize(), &bp)) {
        f.FrameBase = bp;
    } else {
        if (f.funcHandle || ELFW_GetFuncByAddr(f.PC, false))
            LogToFile("Invalid BP data location for function " +
                      ELFW_GetSymName(ELFW_GetFuncByAddr(f.PC, false)) + ". Falling back to SP");
        f.FrameBase = f.SP;
    }
    f.bpState = FRAME_VALID;
    f.UpdateFunction();
    return grid;
}

void CCallStack::StartUnwind(CCallStack* stack) {
    if (!stack) return;
    // With a task of the RTOS window selected, frame 0 was made from the
    // task's registers; otherwise it comes from a halted core's.
    CCallStack* w = stack->Working();
    if (stack->row == 0 && !DDM_IsTaskSelected()) {
        CDevice* dev = CDevice::Instance();
        if (dev && dev->connected.load() && !dev->IsTargetHalted()) return;
    }
    if (!w) return;
    // A read still outstanding belongs to the unwinding that was: dropped
    // before frame 0 is read again (its answer may come meanwhile), it no
    // longer matches the pending location and is ignored.
    w->pendingRead = READ_NONE;
    w->pendingLoc = ELF_SYM_LOC{};
    w->nextFrameAsked_ = w->readDelivered_ = w->unwindAll_ = w->finished_ = false;
    w->outsideReturnPending_ = false;
    // The state the walk is of, taken before its first register is read.
    if (CDevice* dev = CDevice::Instance()) w->walkGeneration_ = dev->ExecStateGeneration();
    if (stack->row == 0 && !DDM_IsTaskSelected()) stack->EvalFrameBase(nullptr);
    w->stopReason = STOP_TOP;
    // Only the cells an earlier walk made: one not made yet reads as a cleared one
    // (values 0, every flag FRAME_FAILED), and the grid is as deep as the depth limit.
    const uint32_t columns = Columns();
    for (uint32_t i = 0; i < columns; ++i) {
        if (VALCACHE_CELL* c = VALCACHE_FindCell(1, i)) {
            std::memset(c->values, 0, size_t(c->count) * c->width);
            std::memset(c->flags, FRAME_FAILED, c->count);
            c->id = i;
        }
    }
    VALCACHE_CopyCell(VALCACHE_GetCell(1, 0), VALCACHE_GetCell(0, 0));
    w->ClearFrames();
    const CCallFrame& f0 = GetFrame(nullptr, 0, 0);
    if (f0.pcState == FRAME_VALID && f0.spState == FRAME_VALID && f0.row <= 1 && f0.row >= 0) {
        CCallFrame copy = f0;
        copy.row = 1;
        copy.index = 0;
        w->frames.push_back(copy);
    }
}

// The last frame's function and rules; its CFA and return address still to be found.
void CCallStack::PrepareLastFrame(CCallFrame* f) {
    f->UpdateFunction();
    f->UnwindRegisters();
    f->EvalFrameBaseLocation();
    f->CFA = kCallStackNone, f->cfaState = FRAME_UNKNOWN, f->frameSize = 0;
    f->RA = kCallStackNone, f->raState = FRAME_UNKNOWN;
    const int32_t ra = ELF_GetCfiReturnReg();
    if (ra >= 0) VALCACHE_SetValue(1, uint32_t(f->index), uint32_t(ra), kCallStackNone, FRAME_UNKNOWN);
}

void CCallStack::UnwindNextFrame() {
    CCallStack* w = Working();
    w->nextFrameAsked_ = true;
    w->Drive();
}

void CCallStack::UnwindAll() {
    StartUnwind(Committed());
    CCallStack* w = Working();
    w->unwindAll_ = true;
    w->nextFrameAsked_ = true;
    w->Drive();
}

// The one loop of the unwinding. The steps (one more frame; evaluating on
// after a read arrived) are asked for by flags, so that a handler of
// UnwindNextFrameDone asking for the next frame, or a read answered from the
// data manager's cache, adds an iteration here instead of a nested call.
void CCallStack::Drive() {
    if (driving_) return;
    driving_ = true;
    for (;;) {
        if (readDelivered_) {
            readDelivered_ = false;
            ContinueUnwind();
        } else if (nextFrameAsked_) {
            nextFrameAsked_ = false;
            NextFrameStep();
        } else {
            break;
        }
    }
    driving_ = false;
}

void CCallStack::NextFrameStep() {
    if (pendingRead != READ_NONE) return;  // the frame is still waiting for its read
    // An ended unwinding stays as committed (its last frame is not read
    // again, say from a target that runs now); the caller learns it is complete.
    if (finished_) {
        emit Committed()->UnwindComplete();
        return;
    }
    if (frames.empty()) {
        OnUnwindComplete();
        return;
    }
    if (frames.size() > Columns()) {
        SetStop(STOP_DEPTH_LIMIT);
        OnUnwindComplete();
        return;
    }
    PrepareLastFrame(&frames.back());
    ContinueUnwind();
}

bool CCallStack::RequestRead(uint32_t which, const ELF_SYM_LOC& loc, uint32_t n) {
    pendingRead = which;
    pendingLoc = loc;
    usedDataManager_ = true;
    const int state = CALLFRAME_ReadSymDataAsync(this, CALLFRAME_ReadLocation(loc), n);
    if (pendingRead == READ_NONE) return false;  // answered at once
    if (state == 2) {
        // The device worker has the read now: let it run. A yield for a read
        // the cache answers would help no one, and on a busy machine each one
        // can cost a whole scheduler slice (minutes for a deep stack).
        QThread::yieldCurrentThread();
        return true;
    }
    StoreRead(nullptr, 0);  // refused: as a failed read
    return false;
}

void CCallStack::OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 n, const char* zone, const U8* data) {
    OnSymData(loc, n, zone, data);
}

void CCallStack::OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32, const char* zone) {
    OnSymData(loc, 0, zone, nullptr);
}

void CCallStack::OnSymData(const ELF_SYM_LOC& loc, uint32_t n, const char* zone, const uint8_t* data) {
    // Only the working stack's one outstanding read, as it was asked for.
    if (row != 1 || frames.empty() || (zone && *zone) || pendingRead == READ_NONE) return;
    if (!SameLocation(loc, CALLFRAME_ReadLocation(pendingLoc))) return;
    StoreRead(data, n);
    if (evaluating_) return;  // answered at once: the evaluation goes on with it
    readDelivered_ = true;
    Drive();
}

void CCallStack::StoreRead(const uint8_t* data, uint32_t n) {
    CCallFrame& f = frames.back();
    uint64_t v = 0;
    if (n > 0 && data) std::memcpy(&v, data, std::min<uint32_t>(n, 8));
    else n = 0;
    v += CALLFRAME_ValueOffset(pendingLoc);
    const uint32_t which = pendingRead;
    pendingRead = READ_NONE;
    pendingLoc = ELF_SYM_LOC{};
    switch (which) {
    case READ_BP:
        if (n > 0) {
            f.FrameBase = v, f.bpState = FRAME_VALID;
        } else {
            f.FrameBase = kCallStackNone, f.bpState = FRAME_FAILED;
            SetStop(STOP_BP_READ);
        }
        break;
    case READ_CFA:
        if (n > 0) {
            f.CFA = v, f.cfaState = FRAME_VALID;
            f.frameSize = (v >= f.SP && v - f.SP <= 100000) ? uint32_t(v - f.SP) : 0;
            ShareCfaWithExpansions(f);
        } else {
            f.CFA = f.SP, f.cfaState = FRAME_FAILED, f.frameSize = 0;
            SetStop(STOP_CFA_READ);
        }
        break;
    case READ_RA: {
        const int32_t raReg = ELF_GetCfiReturnReg();
        if (n > 0) {
            if (InProgramRegion(v, nullptr)) v -= v % Align();
            // The next instruction to run (an exception frame's stacked PC): its size
            // comes from the instruction cache, which may not hold it yet.
            if (f.advanceReturnAddr && CORE_IsInitialised()) CORE_AnalyzeAdd(v, v + CallStackInfo().maxInstLen);
            f.RA = v + (f.advanceReturnAddr ? CORE_GetInstSize(v) : 0);
            f.raState = FRAME_VALID;
        } else {
            v = kCallStackNone;
            f.RA = kCallStackNone, f.raState = FRAME_FAILED;
            SetStop(STOP_RA_READ);
        }
        if (raReg >= 0) VALCACHE_SetValue(1, uint32_t(f.index), uint32_t(raReg), f.RA, f.raState);
        // Step out runs to frame 0's return address: only while the target
        // still stands where the walk began. A handler's return address is an
        // EXC_RETURN value, outside the program: its return goes on through the
        // exception frame (frame 1, which the core-support plug-in unwinds) to the
        // stacked PC, so Step Out runs there.
        if (f.index == 0 && v != kCallStackNone && !InProgramRegion(v, nullptr)) {
            outsideReturnAddr_ = v - v % Align();
            outsideReturnPending_ = true;
        } else if (f.index == 0) {
            // Back at the return address the caller's stack pointer is frame 0's CFA.
            const bool exact = f.cfaState == FRAME_VALID && !f.pluginUnwound && !f.isInline;
            SetStepOutAddr(v == kCallStackNone ? v : v - v % Align(), exact ? f.CFA : kCallStackNone);
        } else if (f.index == 1 && outsideReturnPending_ && f.pluginUnwound) {
            outsideReturnPending_ = false;
            // Back at the stacked PC the interrupted code's stack pointer is the exception
            // frame's CFA: the frame popped, on whichever stack it was (the process stack
            // of a task, read where the server shows psp).
            SetStepOutAddr(v == kCallStackNone ? v : v - v % Align(), f.cfaState == FRAME_VALID ? f.CFA : kCallStackNone);
        }
        // Where the function holding the PC returns, past the inline expansions
        // frame 0 may be: a Run To ends there too.
        const bool firstFunction = !f.isInline && std::all_of(frames.begin(), frames.end() - 1,
                                                              [](const CCallFrame& e) { return e.isInline; });
        const uint64_t callerSp = f.cfaState == FRAME_VALID && !f.pluginUnwound ? f.CFA : kCallStackNone;
        CDevice* dev = CDevice::Instance();
        if (dev && firstFunction && v != kCallStackNone && InProgramRegion(v, nullptr))
            dev->SetFunctionReturnAddr(v - v % Align(), callerSp, walkGeneration_);
        break;
    }
    default: break;
    }
}

int CCallStack::EvalNextLocation() {
    evaluating_ = true;
    const int r = [&] {
        // Each pass takes the frame one value further; a read answered at
        // once goes on in the next pass.
        for (;;) {
            CCallFrame& f = frames.back();
            const ELF_SYM_LOC s = f.GetRegLocation(CallStackInfo().spReg);
            const ELF_SYM_LOC p = f.GetRegLocation(CallStackInfo().pcReg);
            const int32_t raReg = ELF_GetCfiReturnReg();
            if (Missing(s)) {
                SetStop(STOP_NO_SP_RULE);
                f.CFA = f.SP, f.cfaState = FRAME_FAILED, f.frameSize = 0;
                return -1;
            }
            if (Missing(p)) {
                SetStop(STOP_NO_PC_RULE);
                f.RA = kCallStackNone, f.raState = FRAME_FAILED;
                if (raReg >= 0) VALCACHE_SetValue(1, uint32_t(f.index), uint32_t(raReg), kCallStackNone, FRAME_FAILED);
                return -1;
            }
            if (f.bpState == FRAME_UNKNOWN) {
                // A frame base given by the CFA (the usual one at -O0) can only
                // be found once the CFA is known: it is read after it.
                if (!ELF_IsLocationComplete(f.frameBaseLoc) && f.cfaState == FRAME_VALID) f.EvalFrameBaseLocation();
                const bool complete = ELF_IsLocationComplete(f.frameBaseLoc);
                const bool needsCfa = !complete && f.frameBaseLoc.count > 0 && f.cfaState == FRAME_UNKNOWN;
                if (complete) {
                    if (RequestRead(READ_BP, f.frameBaseLoc, SpSize())) return 1;
                    continue;
                }
                if (!needsCfa) f.FrameBase = kCallStackNone, f.bpState = FRAME_FAILED;
            }
            if (f.isInline) return 0;
            if (f.cfaState == FRAME_FAILED) return -1;  // its read failed
            if (f.cfaState == FRAME_UNKNOWN) {
                const ELF_SYM_LOC e = f.EvalLocation(s);
                if (!ELF_IsLocationComplete(e)) {
                    SetStop(STOP_SP_RULE_INVALID);
                    f.CFA = f.SP, f.cfaState = FRAME_FAILED, f.frameSize = 0;
                    return -1;
                }
                if (RequestRead(READ_CFA, e, SpSize())) return 1;
                continue;
            }
            if (f.bpState == FRAME_UNKNOWN) continue;  // the frame base that needed the CFA
            if (f.raState == FRAME_FAILED) return -1;
            if (f.raState != FRAME_UNKNOWN) return 0;
            const ELF_SYM_LOC e = f.EvalLocation(p);
            if (!ELF_IsLocationComplete(e)) {
                SetStop(STOP_PC_RULE_INVALID);
                f.RA = kCallStackNone, f.raState = FRAME_FAILED;
                if (raReg >= 0) VALCACHE_SetValue(1, uint32_t(f.index), uint32_t(raReg), kCallStackNone, FRAME_FAILED);
                return -1;
            }
            if (RequestRead(READ_RA, e, PcSize())) return 1;
        }
    }();
    evaluating_ = false;
    return r;
}

void CCallStack::ContinueUnwind() {
    const int r = EvalNextLocation();
    if (r == 1) return;  // the read's answer goes on
    if (r < 0) {
        OnUnwindComplete();
        return;
    }
    CCallFrame& f = frames.back();
    // The outermost frames: the entry function's, and a frame that is its
    // callee again (the same function at the same CFA: a stale return address
    // read back), which is dropped.
    if (!f.isInline && InEntryFunction(f.PC)) {
        OnUnwindComplete();
        return;
    }
    if (!f.isInline && f.cfaState == FRAME_VALID && RepeatsCallee(f)) {
        frames.pop_back();
        SetStop(STOP_PC_INVALID);
        OnUnwindComplete();
        return;
    }
    // A frame whose CFA lies below its callee's (the stack grows down) was unwound
    // from no frame of this stack (a task's first frame, its registers never set):
    // it is the last, as gdb's "previous frame inner to this frame". An exception
    // frame and the one it leads to may lie on the other stack.
    if (InnerToCallee(f)) {
        SetStop(STOP_PC_INVALID);
        OnUnwindComplete();
        return;
    }
    if (uint32_t(f.index + 1) >= Columns()) {
        SetStop(STOP_DEPTH_LIMIT);
        OnUnwindComplete();
        return;
    }
    // Nothing lies beyond a frame outside the program (or at address 0, where
    // no call returns): it is the last, and is dropped at the end. A frame the
    // core-support plug-in unwound (an exception entry) has a caller all the same.
    if (f.index > 0 && !f.pluginUnwound && (f.PC == 0 || !InProgramRegion(f.PC, nullptr))) {
        OnUnwindComplete();
        return;
    }
    CCallFrame k = f.MakeCallerFrame();
    // An invalid caller PC ends it; so does a caller identical to its callee
    // (same code, same SP; for an expansion's caller, which shares both, the
    // same function too), which would repeat forever. So does a caller at the
    // frame's own code whose return address is the callee's again, kept in a
    // register (code without unwinding rules that called out with LR spent, as an
    // RTOS's context switch does): its CFA would climb frame by frame past the
    // stack, every frame the same.
    const bool repeats = (k.PC == f.PC && k.SP == f.SP &&
                          (f.isInline ? k.FunctionAtLevel() == f.funcHandle : f.index > 0)) ||
                         (!f.isInline && k.PC == f.PC && ReturnAddressRepeats(f));
    if (k.pcState != FRAME_VALID || repeats) {
        SetStop(STOP_PC_INVALID);
        OnUnwindComplete();
        return;
    }
    k.row = row;
    k.index = int32_t(frames.size());
    frames.push_back(k);
    if (unwindAll_) nextFrameAsked_ = true;
    emit UnwindNextFrameDone();
}

void CCallStack::ShareCfaWithExpansions(const CCallFrame& holder) {
    for (int i = holder.index - 1; i >= 0 && frames[size_t(i)].isInline; --i) {
        CCallFrame& e = frames[size_t(i)];
        e.CFA = holder.CFA, e.cfaState = holder.cfaState, e.frameSize = 0;
    }
}

bool CCallStack::InnerToCallee(const CCallFrame& f) const {
    if (f.index < 1 || f.isInline || f.pluginUnwound || f.cfaState != FRAME_VALID) return false;
    for (int i = f.index - 1; i >= 0; --i) {
        const CCallFrame& callee = frames[size_t(i)];
        if (callee.isInline) continue;
        return !callee.pluginUnwound && callee.cfaState == FRAME_VALID && f.CFA < callee.CFA;
    }
    return false;
}

bool CCallStack::ReturnAddressRepeats(const CCallFrame& f) const {
    if (f.index < 1 || f.raState != FRAME_VALID) return false;
    const CCallFrame& callee = frames[size_t(f.index - 1)];
    if (callee.raState != FRAME_VALID || callee.RA != f.RA) return false;
    const ELF_SYM_LOC ra = f.GetRegLocation(CallStackInfo().pcReg);
    return ra.count == 1 && ra.pieces[0].kind == ELF_LOC_REGISTER;
}

bool CCallStack::RepeatsCallee(const CCallFrame& f) const {
    for (int i = f.index - 1; i >= 0; --i) {
        const CCallFrame& callee = frames[size_t(i)];
        if (callee.isInline) continue;
        return callee.cfaState == FRAME_VALID && callee.CFA == f.CFA &&
               ELFW_GetFuncByAddr(callee.PC, true) == ELFW_GetFuncByAddr(f.PC, true);
    }
    return false;
}

void CCallStack::OnUnwindNextFrameDone() { emit Committed()->UnwindNextFrameDone(); }

void CCallStack::SetStepOutAddr(uint64_t addr, uint64_t callerSp) {
    if (CDevice* dev = CDevice::Instance()) dev->SetFrameReturnAddr(addr, callerSp, walkGeneration_);
}

void CCallStack::OnUnwindComplete() {
    CCallStack* w = Working();
    w->unwindAll_ = w->nextFrameAsked_ = false;
    w->finished_ = true;
    // No exception frame behind frame 0: Step Out goes to its return address after all.
    if (w->outsideReturnPending_) {
        w->outsideReturnPending_ = false;
        w->SetStepOutAddr(w->outsideReturnAddr_);
    }
    if (!w->frames.empty()) {
        const CCallFrame& last = w->frames.back();
        // A return address of 0 ends every real stack: no call returns there.
        if (last.pcState == FRAME_VALID && (last.PC == 0 || !InProgramRegion(last.PC, nullptr))) {
            w->frames.pop_back();
            w->stopReason = STOP_RA_OUT_OF_RANGE;
        }
    }
    Committed()->Commit();
}

bool CCallStack::IsWalkingHalt() {
    const CCallStack* w = Working();
    CDevice* dev = CDevice::Instance();
    if (!w || !w->unwindAll_ || w->finished_ || !dev || !dev->IsTargetHalted()) return false;
    return w->walkGeneration_ == dev->ExecStateGeneration();
}

bool CCallStack::CommittedIsOlder() const {
    const CDevice* dev = CDevice::Instance();
    return dev && committedGeneration_ != dev->ExecStateGeneration();
}

void CCallStack::Commit() {
    CCallStack* w = workingStack;
    if (!w) return;
    for (size_t i = 0; i < w->frames.size(); ++i) {
        VALCACHE_CELL* src = VALCACHE_GetCell(1, uint32_t(i));
        if (src) src->id = uint32_t(i);
        VALCACHE_CopyCell(VALCACHE_GetCell(0, uint32_t(i)), src);
    }
    frames = w->frames;
    committedGeneration_ = w->walkGeneration_;
    for (CCallFrame& f : frames) f.row = 0;
    selectedFrame = w->selectedFrame;
    stopReason = w->stopReason;
    pendingRead = READ_NONE;
    pendingLoc = ELF_SYM_LOC{};
    largestFrameSize = 0;
    for (const CCallFrame& f : frames) largestFrameSize = std::max(largestFrameSize, f.frameSize);
    callSitePCs.clear();
    callSiteLocs.clear();
    for (size_t i = 1; i < frames.size(); ++i) {
        callSitePCs.append(frames[i].PC);
        callSiteLocs.append(frames[i].GetSrcLoc());
    }
    emit UnwindComplete();
}

QString CCallStack::GetStopReasonText() const {
    const CCallFrame& last = GetLastFrame();
    const uint32_t addrSize = CallStackInfo().addrSize ? CallStackInfo().addrSize : 4;
    auto rule = [&](uint32_t reg) { return ELFW_FormatCfaRule(last.GetRegLocation(reg), true, addrSize); };
    const QString top = "Top of stack - ";
    switch (stopReason) {
    case STOP_RA_OUT_OF_RANGE: return top + "return address out of range: " + Addr(last.RA);
    case STOP_NO_SP_RULE:
    case STOP_NO_PC_RULE: return top + "no unwinding symbols at " + Addr(last.PC);
    case STOP_BP_READ: return top + "frame base pointer location out of range: " + ELFW_FormatCfaRule(last.frameBaseLoc, true, addrSize);
    case STOP_CFA_READ: return top + "stack pointer location out of range: " + rule(CallStackInfo().spReg);
    case STOP_RA_READ: return top + "return address location out of range: " + rule(CallStackInfo().pcReg);
    case STOP_SP_RULE_INVALID: return top + "invalid stack pointer location: " + rule(CallStackInfo().spReg);
    case STOP_PC_RULE_INVALID: return top + "invalid return address location: " + rule(CallStackInfo().pcReg);
    case STOP_PC_INVALID: return top + "PC out of range";
    case STOP_DEPTH_LIMIT: return top + "depth limit reached";
    default: return "Top of stack";
    }
}

uint32_t CCallStack::GetStackUsage(int a) const {
    uint32_t sum = 0;
    for (int i = int(frames.size()) - 1; i >= std::max(a, 0); --i) {
        sum += frames[size_t(i)].frameSize;
        if (size_t(i + 1) < frames.size() && frames[size_t(i + 1)].stackUsageBreak) sum = 0;
    }
    return sum;
}
