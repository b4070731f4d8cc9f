#pragma once
/// Pairs of neighbouring instructions that one handler executes (rv::ExecPair in
/// riscv_handlers.h): a dispatch fewer, and the second instruction's operands come
/// right after the first's result. The pairs are those the programs people measure
/// run most (CoreMark, SHA-256, CRC-32 at -O2), listed in riscv_fusion.cpp.
///
/// A pair is made when the second of two neighbours is decoded, or the first while
/// the second already is: the first slot's own handler becomes the pair's, `fused` is
/// set and link.handler keeps the first's own handler (Simulator::ExecuteOne runs it for
/// a step); the second keeps its own handler for jumps into it. The first's slot runs the
/// first alone while an override (a breakpoint, the countdown's trap) stands on the second
/// (Simulator::FollowPairOf);
/// code written over the second makes the first fresh too (CodeSlots::ResetRange).
///
/// Threes (rv::ExecThree) are made the same way once all three are decoded, from a list
/// of their own: `fused` then also holds kPairOfThree, the first runs alone while the
/// second or the third carries an override, and code written over any of them makes the
/// first fresh. The third takes a source from the second's result, and a load as the
/// second its base register from the first's, where they name it.
///
/// A pair whose first ends a code line and whose second begins the next line of the same
/// block (rv::ExecPairAcrossLine) is made from the same list: `fused` also holds
/// kPairAcrossLine, the second lies past the two guards, and the pair passes the guard's
/// jump work itself (the count of the line it enters, the run's gate where that asks for it).

#include "riscv_simulator.h"

/// Pairs the slot with its neighbours where the list has their pair (the decoder calls
/// it for every slot it decodes).
template <class X>
void RvPairNeighbours(RVSimulatorOf<X>* sim, DecodedSlot* slot);
