#pragma once
/// The RV32 decoder: the `decoder` of every RV32 core SIM_Create makes (sim_cores.cpp).
/// It fetches the instruction at the PC (a halfword first when the core has "c"),
/// finds the candidate rows through the decode indexes, lets the first accepting
/// row's decode callback fill the slot and runs the installed handler once. No
/// accepting row: halt 4 (illegal instruction) with the instruction word.

#include "rv32_decode.h"

// Generated tables (gen_rv32_decode.py).
extern const RV32DecodeRow RV32DecodeTable[];
extern const u32 kRV32DecodeRows;  ///< rows including the empty row 0
extern const u16 RV32DecodeIndex32[32768];
extern const u16 RV32DecodeIndex16[1024];
extern const u16 RV32CandidateLists[];
extern const u32 kRV32CandidateListWords;
extern const u32 RV32ExclusionLists[];
extern const char RV32FormNameTable[];

class RV32Decoder {
public:
    static DecodedSlot* DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot);
    /// Decodes word w into the slot without executing it: the accepting row, or null
    /// when no row accepts the word. Decode callbacks may halt (a branch target outside
    /// every region, a lone ebreak).
    static const RV32DecodeRow* DecodeWord(RV32Simulator* sim, DecodedSlot* slot, u32 w);
    /// Index position of a 32-bit word and of a compressed halfword.
    static u32 Index32(u32 w) { return ((w >> 2) & 0x1F) | ((w >> 12) & 7) << 5 | (w >> 25) << 8; }
    static u32 Index16(u32 w) { return (w & 3) | ((w >> 5) & 3) << 2 | ((w >> 10) & 0x3F) << 4; }
    /// The candidate rows of a word, in test order (row numbers; empty when none).
    static void Candidates(u32 w, bool compressed, u16* out, u32* count);
};
