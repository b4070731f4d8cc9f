// Does this compiler, with the flags it was given, turn a handler's call of the next
// handler into a jump? The simulator's handlers go on into the next one by a call in
// tail position through the slot's function pointer (simserver/core/simulator.h: RunSlot
// straight on, JumpOn through the run's gate). Here a chain of handlers of the same shape
// runs, half of them straight on and half through a gate after an access out of line into
// a local of the handler (as outside the memory windows), and the program reports how far
// the stack grew: exit 0 when it stayed put (every call was a jump), 1 when the handlers
// nested frames. cmake/KelvoTailCalls.cmake builds and runs it.

#include <cstdint>
#include <cstdio>

#include "stack_position.h"  // simserver/core: as the run loops read it

namespace {

struct Sim;
struct Slot;
using Handler = Slot* (*)(Sim*, Slot*);
using Gate = Slot* (*)(Sim*, Slot*, Slot*);

struct Slot {
    Handler handler;
    unsigned left;  // slots after this one; the last one ends the chain
};

struct Sim {
    unsigned char jumpWork;
    Gate gate;
    bool (*read)(Sim* sim, unsigned* value);  // as the memory interface's accesses
    unsigned stride;
    uintptr_t highest, deepest;
};

inline __attribute__((always_inline)) Slot* RunSlot(Sim* sim, Slot* slot) {
    asm("" : "+r"(slot));
    return slot->handler(sim, slot);
}

inline __attribute__((always_inline)) Slot* JumpOn(Sim* sim, Slot* end, Slot* to) {
    if (sim->jumpWork == 0) [[likely]] return RunSlot(sim, to);
    asm("" : "+r"(end));
    return sim->gate(sim, end, to);
}

Slot* ThroughGate(Sim* sim, Slot*, Slot* to) { return to->handler(sim, to); }

bool Read(Sim* sim, unsigned* value) {
    *value = sim->stride;
    return true;
}

// An instruction's body, which returns the next slot: an access out of line into a local,
// as outside the memory windows.
inline __attribute__((always_inline)) Slot* Execute(Sim* sim, Slot* slot) {
    unsigned value;
    if (!sim->read(sim, &value)) return nullptr;
    return slot + value;
}

Slot* Step(Sim* sim, Slot* slot) {
    const uintptr_t sp = StackPosition();
    if (sp > sim->highest) sim->highest = sp;
    if (sp < sim->deepest) sim->deepest = sp;
    if (slot->left == 0) return slot;
    if (slot->left % 2) return RunSlot(sim, slot + 1);
    Slot* next = Execute(sim, slot);
    if (next == nullptr) return slot;
    return JumpOn(sim, slot, next);
}

// Enough handlers that nested frames (a return address each at least) stand far apart
// from a chain of jumps, few enough for any stack.
constexpr unsigned kSlots = 2000;
Slot slots[kSlots];

}  // namespace

int main(int argc, char**) {
    // Read at run time, so that the compiler knows neither the handlers nor the gate.
    Handler volatile handler = Step;
    for (unsigned i = 0; i < kSlots; ++i) slots[i] = Slot{handler, kSlots - 1 - i};
    Sim sim{static_cast<unsigned char>(argc), ThroughGate, Read, 1, 0, ~uintptr_t{0}};
    slots[0].handler(&sim, &slots[0]);
    const uintptr_t grown = sim.highest - sim.deepest;
    std::printf("a chain of %u handlers grew the stack by %zu bytes\n", kSlots, static_cast<size_t>(grown));
    // Jumps leave every handler where the first one ran; nested frames take at least a
    // return address each.
    return grown < kSlots ? 0 : 1;
}
