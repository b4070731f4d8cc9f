#pragma once
/// The decode-row format shared by the decode tables (A32, Thumb, RV32, RV64).
///
/// A table is a contiguous array of rows; row 0 is all zero and never a candidate.
/// A row is taken for an instruction word w when (w & mask) == match, no
/// {mask, match} pair of its exclusion list matches, the core satisfies its
/// extension id, and its decode operation returns above 0 (0: refused, next
/// candidate; below 0: recognised but not simulated).

#include "decoded_slot.h"
#include "sim_types.h"

template <class Sim, class Slot>
struct DecodeRowOf {
    u16 name;       ///< byte offset of the form's name in the form-name pool
    u32 mask;       ///< bits of the word that identify the form
    u32 match;      ///< required values of those bits
    u16 extension;  ///< extension id gating the row by architecture properties
    u16 exclusion;  ///< 0, or word index of the row's list in the exclusion array
    int (*decode)(Sim* sim, Slot* slot, u32 word);  ///< the form's decode operation
};
