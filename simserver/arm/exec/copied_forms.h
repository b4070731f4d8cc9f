#pragma once
/// The ARM forms that run on copies of their handler (handler_copies.h): those that run
/// most in integer code, at many places of a program, where one shared jump at the end
/// of the handler is mispredicted. The decode installs a copy in place of the form's
/// handler (ARMDecoder); everything that asks which form a slot holds (the pair
/// look-ups, tests) asks FormOf. The pairs that run most have copies too
/// (copied_pairs.h), which FusedPair hands out.

#include <span>

#include "simulator.h"

namespace armexec {

/// Copies of each listed form.
constexpr u32 kFormCopies = 16;

/// Copies of each listed pair.
constexpr u32 kPairCopies = 8;

/// A form and its copies.
struct CopiedForm {
    SlotHandler form;
    const SlotHandler* copies;
    u32 count;
};

/// The copied pairs of one of `Shards` instantiation units (copied_pairs.h): its rows.
template <u32 Shard, u32 Shards>
std::span<const CopiedForm> CopiedPairRows();

/// The copy of `form` that the next slot gets, taking the simulator's turn; `form`
/// itself when it has no copies.
SlotHandler CopyOf(Simulator* sim, SlotHandler form);

/// The form that `handler` runs: the form of a copy, any other handler itself.
SlotHandler FormOf(SlotHandler handler);

}  // namespace armexec
