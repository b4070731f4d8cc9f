#pragma once
/// Copies of an execution handler.
///
/// The same instruction form at different places of a program runs different copies of
/// its handler, so the jump each copy ends with (into the next instruction's handler) is
/// a branch of its own to the host's predictor. One shared jump per form is mispredicted
/// whenever the program's paths through it are longer than the predictor's history; per
/// copy there are only a few paths. The decoders hand the copies out in a turn per form
/// (Simulator::TakeCopyTurn), so that the places of one form run different copies
/// before any two share one.
///
/// A copy is the handler itself, flattened into a function of its own: the unit that
/// instantiates the copies must see the handler's definition.

#include <array>
#include <utility>

#include "decoded_slot.h"

template <SlotHandler H, u32 N>
struct HandlerCopies {
    template <u32 K>
    [[gnu::flatten]] static DecodedSlot* Copy(Simulator* sim, DecodedSlot* slot) {
        return H(sim, slot);
    }
    template <u32... K>
    static constexpr std::array<SlotHandler, sizeof...(K)> Make(std::integer_sequence<u32, K...>) {
        return {&Copy<K>...};
    }
    static constexpr std::array<SlotHandler, N> table = Make(std::make_integer_sequence<u32, N>{});
};
