#include "simulator.h"

#include "memory_map.h"

#include <cstring>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

Simulator::Simulator() {
    code.fresh = &decodeEntry;
    formatTable.push_back("????");
    formatIndex.emplace(formatTable[0], 0);
}

Simulator::~Simulator() = default;

bool Simulator::AccessSystemSpace(u64, u32, bool, u64*) { return false; }
bool Simulator::PeekSystemSpace(u64, u32, u8*) { return false; }
bool Simulator::PokeSystemSpace(u64, u32, const u8*) { return false; }
bool Simulator::AccessCSR(u32, bool, u64*) { return false; }

bool Simulator::AddCodeRegion(u64 start64, u64 size64) {
    if (size64 == 0) return true;
    if (start64 > 0xFFFFFFFFu || size64 > (u64{1} << 32) - start64) return false;
    const u32 start = static_cast<u32>(start64) & ~1u;
    const u32 length = (static_cast<u32>(size64) + 1) & ~1u;
    if (length == 0) return true;
    u32 end = start + length;
    if (end < start) end = 0xFFFFFFFEu;  // a region may not wrap past the top of the address space
    code.AddRegion(start, end);
    started = 0;
    return true;
}

void Simulator::InvalidateDecodedCode() { code.ResetAll(); }

void Simulator::ClearProfileCounters() { code.ClearCounters(); }

void Simulator::InvalidateDecodedRange(u64 address, u64 length) {
    if (length != 0) code.ResetRange(CoveringStart(address), address + length);
}

DecodedSlot* Simulator::DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot) {
    sim->SyncAt(slot);
    if (sim->runCountdown && sim->countdown == 0) {
        // The countdown ran out right before an instruction no trap could stand on: the
        // trap's walk stops at fresh slots.
        DecodedSlot* next = sim->CountdownDue(slot);
        if (next != slot) return sim->EnterSlot(next);
    }
    if (sim->memoryMap) sim->memoryMap->NoteDecodedCode(sim->GetPC());
    sim->code.LengthChanged(slot);  // for decoders that do not say so themselves
    return sim->decoder(sim, slot);
}

// ---- The chained run ------------------------------------------------------------------

void Simulator::MaterialisePc(const DecodedSlot*) {}

void Simulator::CountdownExpired(DecodedSlot**) {}

void Simulator::SyncCount(DecodedSlot* slot) {
    instructionCounter = CountBefore(slot);
    if (runCountdown) SettleCountdown();
    StartSegment(slot);
}

u32 Simulator::MeasureSegment(DecodedSlot* from, DecodedSlot* end) {
    u32 n = 0;
    for (DecodedSlot* s = from; s < end; ++n) s += s->length ? s->length : 1;
    if (from->lineCounts == kLineStale) code.RecountLine(from);
    return n;
}

void Simulator::ArmCountdownTrap(DecodedSlot* from) {
    if (trapSlot) DisarmCountdownTrap();
    u64 left = countdown;
    if (left == 0 || left > CodeSlots::kLineHalfwords) return;  // a gate comes first
    // A guard, a special slot and a decode pass through a gate or the decoder, which look
    // again; so does a slot whose length is not known yet.
    const SlotHandler fresh = *code.fresh;
    DecodedSlot* s = from;
    if (from->lineCounts == kLineCounted) {
        // The instructions from `from` to the line's end number from->ordinal: no more than
        // that, and the guard's gate comes first; fewer, and the trap goes on the instruction
        // whose ordinal is `left` below that of `from`. The search leaps: with k
        // instructions still between, the slot is at least k halfwords on. A fresh slot on
        // the way decodes first, and the decode sets the trap again (CountdownChanged).
        if (left >= from->ordinal || from->length == 0) return;
        const u32 want = from->ordinal - static_cast<u32>(left);
        s = from + left;
        while (s->ordinal != want || s->length == 0) s += s->ordinal != want ? s->ordinal - want : 1;
        if (OwnHandler(s) == fresh) return;
    } else {
        for (; left > 0; --left) {
            if (s->kind != SLOT_CODE || s->length == 0 || OwnHandler(s) == fresh) return;
            s += s->length;
        }
        if (s->kind != SLOT_CODE) return;
    }
    trapSlot = s;
    ApplyOverrides(s);
}

void Simulator::DisarmCountdownTrap() {
    DecodedSlot* s = trapSlot;
    trapSlot = nullptr;
    if (s) ApplyOverrides(s);
}

DecodedSlot* Simulator::CountdownDue(DecodedSlot* to) {
    MaterialisePc(to);
    DecodedSlot* next = to;
    CountdownExpired(&next);
    StartSegment(next);
    CountdownFromHere();
    ArmCountdownTrap(next);
    return next;
}

DecodedSlot* Simulator::EnterSlot(DecodedSlot* to) {
    if (runPolls && pauseRequests.load(std::memory_order_relaxed) != 0) return to;
    if (StackPosition() < runStackFloor) return to;
    return to->handler(this, to);
}

void Simulator::ApplyOverrides(DecodedSlot* slot) {
    const SlotHandler own = OwnHandler(slot);
    const SlotHandler top = slot == trapSlot ? &CountdownTrapHandler : slot->stop ? &BreakpointHandler : nullptr;
    const bool had = slot->displaced != nullptr;
    slot->handler = top ? top : own;
    slot->displaced = top ? own : nullptr;
    if (had != (top != nullptr)) FollowPairOf(slot);
}

void Simulator::FusePair(DecodedSlot* first, DecodedSlot* second, SlotHandler pair, bool acrossLine) {
    first->link.handler = OwnHandler(first);
    SetOwnHandler(first, pair);
    first->fused = acrossLine ? kPaired | kPairAcrossLine : kPaired;
    if (second->displaced) FollowPairOf(second);
}

void Simulator::FuseThree(DecodedSlot* first, SlotHandler three) {
    // Its handler alone: in link.handler while a pair runs together, else its own.
    const SlotHandler alone = PairMode(first) == kPaired ? first->link.handler : OwnHandler(first);
    first->link.handler = alone;
    SetOwnHandler(first, three);
    first->fused = kPaired | kPairOfThree;
    SettlePair(first);
}

void Simulator::SettlePair(DecodedSlot* first) {
    const DecodedSlot* second = first + first->length + ((first->fused & kPairAcrossLine) ? CodeSlots::kGuardSlots : 0);
    const bool three = (first->fused & kPairOfThree) != 0;
    const bool apart = second->displaced || (three && (second + second->length)->displaced);
    const u8 want = apart ? kPairApart : kPaired;
    if (PairMode(first) == want) return;
    const SlotHandler own = OwnHandler(first);
    SetOwnHandler(first, first->link.handler);
    first->link.handler = own;
    first->fused = static_cast<u8>(want | (first->fused & (kPairOfThree | kPairAcrossLine)));
}

void Simulator::FollowPairOf(DecodedSlot* slot) {
    // The first of a pair lies one or two halfwords before its second, that of a pair of
    // three up to four before its third, all in the same line. The two slots before a
    // line's first are guards (CodeSlots): the look back ends at the first one. Only a
    // pair across a line edge has its first behind them.
    if (slot->kind != SLOT_CODE) return;
    for (u32 back = 1; back <= 4; ++back) {
        DecodedSlot* first = slot - back;
        if (first->kind != SLOT_CODE) break;
        if (first->fused == kNotPaired) continue;
        const DecodedSlot* second = first + first->length;
        const bool covers = second == slot || ((first->fused & kPairOfThree) && second + second->length == slot);
        if (covers) SettlePair(first);
    }
    // A pair across a line edge: the slot is the one the guard two before it links (the
    // guards before a block's first line link nothing), its first ends where that guard
    // stands.
    const DecodedSlot* guard = slot - CodeSlots::kGuardSlots;
    if (guard->kind != SLOT_GUARD || guard->link.slot != slot) return;
    for (u32 length = 1; length <= 2; ++length) {
        DecodedSlot* first = slot - CodeSlots::kGuardSlots - length;
        if (first->kind == SLOT_CODE && first->length == length && (first->fused & kPairAcrossLine)) SettlePair(first);
    }
}

void Simulator::SetStopFlag(DecodedSlot* slot, bool on) {
    slot->stop = on ? 1 : 0;
    ApplyOverrides(slot);
}

DecodedSlot* Simulator::BreakpointHandler(Simulator* sim, DecodedSlot* slot) {
    sim->SyncAt(slot);
    sim->Halt(HALT_BREAKPOINT, sim->GetPC(), 0);
}

DecodedSlot* Simulator::CountdownTrapHandler(Simulator* sim, DecodedSlot* slot) {
    sim->DisarmCountdownTrap();  // the slot's own handler, or its breakpoint, is back
    sim->SyncAt(slot);
    if (sim->countdown != 0) {
        // The countdown changed on the way without the trap following: look again.
        sim->ArmCountdownTrap(slot);
        return slot->handler(sim, slot);
    }
    DecodedSlot* next = sim->CountdownDue(slot);
    if (next == slot) return slot->handler(sim, slot);
    return sim->EnterSlot(next);
}

namespace {

DecodedSlot* StopHandler(Simulator*, DecodedSlot* slot) { return slot; }

DecodedSlot* StepGate(Simulator*, DecodedSlot*, DecodedSlot* to) { return to; }

// The state of a single instruction's execution: no counting, no trap, every jump
// handed back; restored however the instruction ends.
class StepScope {
public:
    explicit StepScope(Simulator* sim)
        : sim_(sim), gate_(sim->gate), balance_(sim->jumpBalance), work_(sim->jumpWork), counts_(sim->runCounts),
          countdown_(sim->runCountdown), polls_(sim->runPolls) {
        sim->gate = &StepGate;
        sim->jumpBalance = Simulator::kBalanceGated;
        sim->jumpWork = kJumpGate;
        sim->runCounts = sim->runCountdown = sim->runPolls = 0;
    }
    ~StepScope() {
        sim_->gate = gate_;
        sim_->jumpBalance = balance_;
        sim_->jumpWork = work_;
        sim_->runCounts = counts_;
        sim_->runCountdown = countdown_;
        sim_->runPolls = polls_;
    }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

private:
    Simulator* sim_;
    SlotGate gate_;
    s64 balance_;
    u8 work_, counts_, countdown_, polls_;
};

}  // namespace

bool Simulator::ExecutingOne() const { return gate == &StepGate; }

DecodedSlot* Simulator::LeaveToReselect(DecodedSlot* slot, DecodedSlot* next) {
    if (gate == &StepGate) return next;  // a step ends by itself; the next run chooses
    reselectRunLoop = 0;
    if (runCounts) {
        // The call-out synced at `slot`: its segment is this instruction.
        instructionCounter = CountBefore(slot + 1);
        if (runCountdown) SettleCountdown();
        StartSegment(next);
    }
    MaterialisePc(next);
    throw HaltSignal{0};
}

DecodedSlot* Simulator::ExecuteOne(DecodedSlot* slot) {
    if (decodeInPlace && code.IsFresh(slot)) DecodeSlotInPlace(slot);
    StepScope scope(this);
    // The instruction runs on a copy whose two following slots stop: sequential flow
    // ends there, and the step gate hands every jump back.
    DecodedSlot frame[3] = {};
    frame[0] = *slot;
    frame[0].handler = PairMode(slot) == kPaired ? slot->link.handler : OwnHandler(slot);
    frame[0].displaced = nullptr;
    frame[0].fused = 0;
    for (u32 k = 1; k < 3; ++k) {
        frame[k].handler = StopHandler;
        frame[k].kind = SLOT_SPECIAL;
        frame[k].address = slot->address + 2 * k;
    }
    DecodedSlot* next = frame[0].handler(this, &frame[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(next), base = reinterpret_cast<uintptr_t>(frame);
    if (at - base < sizeof frame) return slot + (at - base) / sizeof(DecodedSlot);
    return next;
}

void Simulator::DecodeSlotInPlace(DecodedSlot* slot) {
    // The decoder writes the slot's handler: the overrides step aside and come back
    // in front of what it installed, also when the decode halts.
    struct Restore {
        Simulator* sim;
        DecodedSlot* slot;
        ~Restore() { sim->ApplyOverrides(slot); }
    } restore{this, slot};
    slot->handler = OwnHandler(slot);
    slot->displaced = nullptr;
    SyncAt(slot);
    if (memoryMap) memoryMap->NoteDecodedCode(GetPC());
    decodeInPlace(this, slot);
}

int Simulator::Configure(u32 kind, u64 value) {
    switch (kind) {
    case RUNOPT_COUNT_INSTRUCTIONS: countInstructions = value != 0; return 0;
    case RUNOPT_ADD_BREAKPOINT: {
        if (std::find(breakpoints.begin(), breakpoints.end(), value) != breakpoints.end()) return 0;
        try {
            SetBreakpointFlag(value, true);
        } catch (const HaltSignal&) {
            return -1;  // outside every code region; the halt record tells why
        }
        breakpoints.push_back(value);
        return 0;
    }
    case RUNOPT_REMOVE_BREAKPOINT: {
        auto it = std::find(breakpoints.begin(), breakpoints.end(), value);
        if (it == breakpoints.end()) return -1;
        breakpoints.erase(it);
        try {
            SetBreakpointFlag(value, false);
        } catch (const HaltSignal&) {
            return -1;
        }
        return 0;
    }
    case RUNOPT_DECODE_DIAGNOSTICS: decodeDiagnostics = static_cast<u32>(value); return 0;
    case RUNOPT_PERIODIC_EVENTS: countdownEnabled = value != 0; return 0;
    case RUNOPT_POLL_PAUSE: pollPauseRequests = value != 0; return 0;
    case RUNOPT_DEBUG_HALT_ADDRESS:
        if (value != 0) {
            debugHaltAddress = value;
            started = 0;
            debugHaltEnabled = 1;
        } else {
            debugHaltEnabled = 0;
        }
        return 0;
    case RUNOPT_HALT_ON_LOOP: haltOnLoop = value != 0 ? 1 : -1; return 0;
    case RUNOPT_TRAP_DIVIDE_BY_ZERO: trapDivideByZero = value != 0; return 0;
    case RUNOPT_ABI_REGISTER_NAMES: abiRegisterNames = value != 0; return 0;
    case RUNOPT_VECTOR_TABLE: vectorTableAddress = value; return 0;
    default: return -1;
    }
}

namespace {
struct ExecutingScope {
    explicit ExecutingScope(Simulator* s) : sim(s), previous(s->executing) { s->executing = 1; }
    ~ExecutingScope() { sim->executing = previous; }
    Simulator* sim;
    u8 previous;
};
}  // namespace

void Simulator::RunUntilHalt() {
    ExecutingScope scope(this);
    for (;;) {
        int code = 0;
        try {
            Run();
        } catch (const HaltSignal& signal) {
            code = signal.code;
        }
        if (code != 0) return;
    }
}

u8 Simulator::StepOnce() {
    ExecutingScope scope(this);
    try {
        Step();
    } catch (const HaltSignal& signal) {
        return signal.code != 0 ? 1 : 0;
    }
    return 0;
}

u64 Simulator::ReadRegisterOrCounter(u32 id) { return id == 3 ? instructionCounter : ReadRegister(id); }

void Simulator::WriteRegisterOrCounter(u32 id, u64 value) {
    if (id == 3)
        instructionCounter = value;
    else
        WriteRegister(id, value);
}

void Simulator::SetSemihostingHandler(SemihostHandler handler, void* context) {
    semihostHandler = handler;
    semihostContext = context;
}

void Simulator::SetTraceHook(TraceHook hook, void* context, bool withText) {
    traceHook = hook;
    traceContext = context;
    traceHookEnabled = hook != nullptr;
    traceText = hook != nullptr && withText;
}

void Simulator::CallTraceHook(u64 pc, u32 status, const char* text) {
    if (traceHook) traceHook(pc, status, text, traceContext);
}

u64 Simulator::Semihost(u32 operation, u64 parameter, bool haltIfNoHandler) {
    if (semihostHandler) {
        u64 result = 0;
        if (semihostHandler(operation, parameter, &result, semihostContext) == 0) return result;
        HaltAccess(HALT_APPLICATION_EXIT, ACCESS_NONE, GetPC(), result);
    }
    if (haltIfNoHandler) Halt(HALT_SEMIHOSTING, GetPC(), 0);
    return ~u64{0};
}

void Simulator::RequestPause() {
    std::lock_guard<std::mutex> lock(pauseMutex);
    pauseRequests.fetch_add(1, std::memory_order_relaxed);
}

void Simulator::ReleasePause() {
    std::lock_guard<std::mutex> lock(pauseMutex);
    pauseRequests.fetch_sub(1, std::memory_order_relaxed);
}

void Simulator::PaceRealTime() {
    if (countdown <= 3000) return;
    const u64 n = std::min<u64>(countdown - 3, 100000000);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Deadline in nanoseconds on the monotonic clock, saturating far in the future.
    const s64 nowNs = static_cast<s64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    const s64 waitNs = static_cast<s64>(3 * n);
    const s64 deadline = nowNs > INT64_MAX - waitNs ? INT64_MAX : nowNs + waitNs;
    timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    instructionCounter += n;
    countdown -= n;
    countdownFrom += n;  // the countdown stays exact where it was
}

u64 Simulator::GetInstStats(u64 address, u64 count, u32 kind, u64* out) {
    if (kind < 1 || kind > 7) return 0;
    const bool single = kind == 1 || kind == 2 || kind == 4;
    // Layout: each requested array (total, executed, skipped) of `count` entries,
    // followed by its sum when more than one array is requested.
    const u64 stride = single ? count : count + 1;
    u64* arrays[3] = {nullptr, nullptr, nullptr};
    u64* next = out;
    for (int b = 0; b < 3; ++b) {
        if (kind & (1u << b)) {
            arrays[b] = next;
            next += stride;
        }
    }
    u64 sums[3] = {0, 0, 0};
    for (u64 i = 0; i < count; ++i) {
        const u64 c = address + 2 * i;
        u64 exec = 0, skip = 0;
        if (const DecodedSlot* s = c >> 32 ? nullptr : code.Peek(static_cast<u32>(c))) {
            exec = s->execCount;
            skip = s->skipCount;
        }
        const u64 values[3] = {exec + skip, exec, skip};
        for (int b = 0; b < 3; ++b) {
            if (arrays[b]) {
                arrays[b][i] = values[b];
                sums[b] += values[b];
            }
        }
    }
    if (!single) {
        for (int b = 0; b < 3; ++b)
            if (arrays[b]) arrays[b][count] = sums[b];
    }
    return count;
}

u16 Simulator::InternFormat(const char* format, int) {
    auto it = formatIndex.find(format);
    if (it != formatIndex.end()) return it->second;
    const u16 id = static_cast<u16>(formatTable.size());
    formatTable.push_back(format);
    formatIndex.emplace(format, id);
    return id;
}

int Simulator::SetHaltReason(u32 code, u64 pc, u64 value) {
    haltInfo = HaltInfo{code, 0, pc, value};
    return 1;
}

void Simulator::HaltNotSimulated(u64 pc, u64 word, const char* form) {
    const int code = SetHaltReason(HALT_ILLEGAL_INSTRUCTION, pc, word);
    std::snprintf(haltInfo.notSimulatedForm, sizeof haltInfo.notSimulatedForm, "%s", form);
    throw HaltSignal{code};
}

void Simulator::HaltIllegal(u64 pc, u64 value, const char* cause) {
    const int code = SetHaltReason(HALT_USAGE_FAULT, pc, value);
    std::snprintf(haltInfo.illegalCause, sizeof haltInfo.illegalCause, "%s", cause);
    throw HaltSignal{code};
}

int Simulator::SetHaltInfo(u32 code, u32 kind, u64 pc, u64 value) {
    haltInfo = HaltInfo{code, kind, pc, value};
    return 1;
}

void Simulator::FormatHaltReason() { haltText = FormatHaltText(haltInfo); }

const char* Simulator::GetHaltReasonText() {
    FormatHaltReason();
    return haltText.c_str();
}

void Simulator::SwitchOnCounting() {
    if (!countInstructions) {
        countInstructions = 1;
        reselectRunLoop = 1;
    }
}

void Simulator::SwitchOnCountdown() {
    if (!countdownEnabled) {
        countdownEnabled = 1;
        reselectRunLoop = 1;
    }
}

const ArchPropertyRow* Simulator::FindPropertyRow(const ArchPropertyRow* table, u32 rows, const char* name) {
    u32 first = 0, count = rows;
    while (count > 0) {
        const u32 half = count / 2;
        if (std::strcmp(table[first + half].name, name) < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first < rows && std::strcmp(table[first].name, name) == 0 ? &table[first] : nullptr;
}

const PropertyInfo* Simulator::DescribePropertyRow(const ArchPropertyRow* table, u32 rows, u32 index) {
    if (index >= rows) return nullptr;
    const ArchPropertyRow& row = table[index];
    propertyNames.clear();
    for (u32 i = 0; i < rows; ++i) {
        const ArchPropertyRow& other = table[i];
        if (other.index >= 0 && other.index != row.index && row.implied.Has(static_cast<u32>(other.index)))
            propertyNames.push_back(other.name);
    }
    propertyInfo.name = row.name;
    propertyInfo.description = row.description;
    propertyInfo.impliedCount = static_cast<u32>(propertyNames.size());
    propertyNames.push_back(nullptr);
    propertyInfo.implied = propertyNames.data();
    return &propertyInfo;
}
