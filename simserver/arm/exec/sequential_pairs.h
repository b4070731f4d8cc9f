#pragma once
/// Pairs of straight-line instructions that run as one handler.
///
/// Integer code (hashes, checksums, register shuffles, array walks) is mostly data
/// processing, loads and stores one behind the other, where the jump from handler to
/// handler costs as much as the work. The decode fuses two such instructions that lie one
/// behind the other into the member that runs both (FuseSequentialPair,
/// decode/decode_support.h); the second keeps its own handler for jumps into it (which
/// runs it with the instruction behind it where those two pair in turn), and the
/// pair runs apart while the second carries an override, as the fused compare and branch
/// do (decoded_slot.h). An access of either outside the inline memory windows goes to that
/// instruction's own slow twin, which goes on from there (handler_frame.h).
///
/// Both must be unconditional forms that neither jump nor write the PC: the members of
/// the list in sequential_pairs.cpp. A member also pairs with a conditional branch, CBZ or
/// CBNZ behind it (the closers), which tests the flags or the register as the member left
/// them: taken, the pair ends in a jump to the branch's link, as the branch alone does.
/// A few members also run with the compare and branch behind them, three instructions
/// (kPairOfThree, decoded_slot.h): the compare's slot keeps the compare and branch for
/// jumps into it, and the three runs apart while the compare or the branch carries an
/// override. A few pairs also form at a code-line edge, where each would otherwise pass a
/// guard: across it, the first ending one line and the second beginning the next, or with
/// the second ending the line; they do the guard's work between the lines themselves. A
/// few pairs have a fed form, which the decode takes where the second's sources name the
/// first's destination: the second takes the first's result as a value, not back from
/// the register file.

#include "decoded_slot.h"

namespace armexec {

/// True when `handler` is a member that pairs with those behind it.
bool PairsAsFirst(SlotHandler handler);

/// True when `handler` is a branch that ends a pair behind a member.
bool ClosesPairs(SlotHandler handler);

/// The member that runs the instruction of `first` and then that of `second` (both
/// handlers as the decode installed them), or null when the two are no pair; of a pair
/// with copies (copied_pairs.h), the copy whose turn it is in `sim`.
SlotHandler FusedPair(Simulator* sim, SlotHandler first, SlotHandler second);

/// The fed form (pair_bodies.h, FedPair) of the pair of `first` and `second` (the
/// handlers as FusedPair takes them) in the slots `firstSlot` and `secondSlot`, where the
/// list of fed pairs in sequential_pairs.cpp has one that the slots' register numbers
/// fit: the second's fed sources name the first's destination. Null otherwise; of a fed
/// pair with copies, the copy whose turn it is in `sim`.
SlotHandler FusedFedPair(Simulator* sim, SlotHandler first, SlotHandler second, const DecodedSlot* firstSlot,
                         const DecodedSlot* secondSlot);

/// The member that runs the pair of `first` and `second` (straight-line members, as
/// FusedPair takes them) in the slots `firstSlot` and `secondSlot` at a code-line edge, or
/// null when the list of such pairs in sequential_pairs.cpp has not the two: `between`,
/// the first ends its line and the second begins the next one (kPairAcrossLine,
/// decoded_slot.h); else the second ends its line and the pair goes on into the next one
/// itself. A fed form where the slots' register numbers fit it, as FusedFedPair.
SlotHandler FusedAtLineEdge(SlotHandler first, SlotHandler second, bool between, const DecodedSlot* firstSlot,
                            const DecodedSlot* secondSlot);

/// The member that runs the instruction of `first` and then the 16-bit compare fused with
/// the branch behind it whose handler is `compareBranch` (pair_bodies.h, CompareThree), or
/// null when the list of threes in sequential_pairs.cpp has not the two.
SlotHandler FusedThree(SlotHandler first, SlotHandler compareBranch);

}  // namespace armexec
