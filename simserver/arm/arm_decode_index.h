#pragma once
/// Lookups through the ARM decode indexes: from an instruction word to the ordered candidate
/// rows of its decode table, and the table-side part of trying a row (mask and match, then
/// the exclusion list). The extension check is ARMDecoder::HasFeatureGroup; the decode
/// callback comes last and belongs to the decoder.

#include "arm_decode_tables.h"
#include "sim_types.h"

/// The candidate rows of one index entry, in the order of trial (count 0: none).
struct DecodeCandidates {
    const u16* list = nullptr;  ///< the candidate list, or null for a one-row entry
    u32 count = 0;
    u16 single = 0;             ///< the row of a one-row entry

    /// Row number of candidate i (i < count).
    u16 operator[](u32 i) const { return list != nullptr ? list[i] : single; }
};

/// Turns one index value (0, a row number, or a list position with bit 15 set) into rows.
DecodeCandidates DecodeIndexCandidates(u16 value, const u16* candidateLists);

/// Candidates of an A32 word: A32CondIndex unless bits 31-28 are 1111, else A32UncondIndex.
DecodeCandidates A32DecodeCandidates(u32 word);

/// Index value of an A32 word (the entry the candidates come from).
u16 A32DecodeIndexValue(u32 word);

/// True when a Thumb instruction's first halfword starts a 32-bit encoding (0xE800 and up).
inline bool IsThumb32FirstHalfword(u16 halfword) { return (halfword & 0xF800) >= 0xE800; }

/// Index value of a Thumb instruction. `word` is the halfword for a 16-bit encoding, or
/// first halfword << 16 | second halfword for a 32-bit one (`is32`). Keys below kT32FirstKey
/// have no entry and give 0.
u16 ThumbDecodeIndexValue(u32 word, bool is32);

/// Candidates of a Thumb instruction, with `word` and `is32` as for ThumbDecodeIndexValue.
DecodeCandidates ThumbDecodeCandidates(u32 word, bool is32);

/// The table part of trying a row: (word & mask) == match and no pair of the row's exclusion
/// list matches. Row 0 never matches.
bool DecodeRowMatches(const DecodeRow& row, u32 word);

/// The row's form name in FormNameTable.
inline const char* DecodeRowName(const DecodeRow& row) { return FormNameTable + row.name; }
