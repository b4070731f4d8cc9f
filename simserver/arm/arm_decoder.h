#pragma once
/// ARMDecoder: the ARM decode-on-first-execution driver.
///
/// ARMDecoder::Decode is the `decoder` of every ARM core SIM_Create makes (sim_cores.cpp):
/// a fresh slot runs it through Simulator::DecodeOnFirstExecution. When a run reaches it,
/// the decoder fetches the instruction at the PC, finds its candidate rows through the
/// A32 or Thumb indexes, tries them in order (mask and match, exclusion list, feature
/// group, decode callback) and runs the handler that the accepting callback installed,
/// so the first execution costs one decode plus one execution. When no row accepts the
/// instruction the run stops with halt reason 4 ("Illegal instruction ").
///
/// Thumb IT blocks: the conditions of a block are resolved at decode. Which position of
/// which block an instruction holds follows from its address (the decoded IT instruction
/// before it and the lengths of the instructions between), never from the order in which
/// instructions happen to be decoded; the decoder hands each Thumb callback the IT state
/// of its own position in ARM32CPU::itState / itCond (decode/it_block.h).

#include "arm_decode_row.h"
#include "property_set.h"
#include "sim_types.h"

class ARM32Simulator;
class Simulator;
struct DecodedSlot;

class ARMDecoder {
public:
    /// The decode-on-first-execution handler (an execution handler): decodes the
    /// instruction at the PC into `slot`, fuses it with the instruction behind it where
    /// the two form a pair (two straight-line instructions, or one and the branch behind it: FuseSequentialPair,
    /// decode/decode_support.h), and runs the installed handler, which goes on from there. A pending run-loop reselection leaves the run first (halt signal 0),
    /// without decoding.
    static DecodedSlot* Decode(Simulator* sim, DecodedSlot* slot);

    /// Decodes the instruction at the PC into `slot` (its handler, operands and length)
    /// without running it; halts with reason 4 when no row accepts it, and leaves with
    /// the restart signal first when a run-loop reselection is pending. The core's
    /// `decodeInPlace`, which single steps use.
    static void DecodeInPlace(Simulator* sim, DecodedSlot* slot);

    /// Tries one candidate row for `word` at the current PC: mask and match, exclusion
    /// list, feature group, then the callback with `cond` cleared. Returns the slot when
    /// the row decoded the instruction into it (nothing has run), else null.
    static DecodedSlot* TryRow(ARM32Simulator* sim, DecodedSlot* slot, u32 word, const DecodeRow& row);

    /// Decodes `word` at the current PC into `slot` without running it (disassembly and
    /// instruction analysis): the accepting row, or null when no row accepts the word. A
    /// 32-bit Thumb word holds its first halfword in bits 31-16; the core's `thumb` flag
    /// selects the instruction set. Decode callbacks may halt (a branch target outside
    /// every region).
    static const DecodeRow* DecodeWord(ARM32Simulator* sim, DecodedSlot* slot, u32 word);

    /// True when `properties` satisfies the extension id (feature group) `group` of a decode
    /// row: every property the condition names is present and every "not" property absent.
    /// Group 0 is always satisfied; groups past the table are never satisfied.
    static bool HasFeatureGroup(const PropertySet& properties, u16 group);
};
