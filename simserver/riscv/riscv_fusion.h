#pragma once
/// Pairs of neighbouring instructions that one handler executes (rv::ExecPair in
/// riscv_handlers.h): a dispatch fewer, and the second instruction's operands come
/// right after the first's result. The pairs are those the programs people measure
/// run most (CoreMark, SHA-256, CRC-32 at -O2), listed in riscv_fusion.cpp.
///
/// A pair is made when the second of two neighbours is decoded, or the first while
/// the second already is: the first slot gets the pair's handler and kFlowPaired, the
/// second keeps its own for jumps into it. The core takes a pair apart (back to the
/// first's own handler) for a breakpoint on the second, when the second is made fresh,
/// and to execute the first alone (steps, the traced path): RVSimulatorOf::firstOfPair.

#include "riscv_simulator.h"

/// Pairs the slot with its neighbours where the list has their pair (the decoder calls
/// it for every slot it decodes).
template <class X>
void RvPairNeighbours(RVSimulatorOf<X>* sim, DecodedSlot* slot);

/// The handler of a pair's first instruction alone; `handler` itself when it is no pair.
template <class X>
SlotHandler RvFirstOfPair(SlotHandler handler);
