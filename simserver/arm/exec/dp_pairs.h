#pragma once
/// Pairs of data-processing instructions that run as one handler.
///
/// Straight-line integer code (hashes, checksums, register shuffles) is mostly register
/// data processing, one instruction after the other, where the jump from handler to
/// handler costs as much as the work. The decode fuses two such instructions that lie
/// one behind the other into the member that runs both (FuseDataPair,
/// decode/decode_support.h); the second keeps its own handler for jumps into it, and the
/// pair runs apart while the second carries an override, as the fused compare and
/// branch do (decoded_slot.h).
///
/// Both must be unconditional register forms without memory access, PC operand or jump:
/// the members of the list in dp_pairs.cpp.

#include "decoded_slot.h"

namespace armexec {

/// True when `handler` is a member that pairs with those behind it.
bool PairsAsFirst(SlotHandler handler);

/// The member that runs the instruction of `first` and then that of `second` (both
/// handlers as the decode installed them), or null when the two are no pair.
SlotHandler FusedDataPair(SlotHandler first, SlotHandler second);

}  // namespace armexec
