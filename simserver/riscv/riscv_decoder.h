#pragma once
/// The RISC-V decoder: the `decoder` of every RV32 and RV64 core SIM_Create makes
/// (sim_cores.cpp). It fetches the instruction at the PC (a halfword first when the
/// core has "c"), finds the candidate rows through the decode indexes of its width,
/// lets the first accepting row's decode callback fill the slot and runs the installed
/// handler. No accepting row: halt 4 (illegal instruction) with the instruction word.

#include "riscv_decode.h"

// Generated tables (gen_riscv_decode.py), one set per register width.
extern const RV32DecodeRow RV32DecodeTable[];
extern const u32 kRV32DecodeRows;  ///< rows including the empty row 0
extern const u16 RV32DecodeIndex32[32768];
extern const u16 RV32DecodeIndex16[1024];
extern const u16 RV32CandidateLists[];
extern const u32 kRV32CandidateListWords;
extern const u32 RV32ExclusionLists[];
extern const char RV32FormNameTable[];

extern const RV64DecodeRow RV64DecodeTable[];
extern const u32 kRV64DecodeRows;
extern const u16 RV64DecodeIndex32[32768];
extern const u16 RV64DecodeIndex16[1024];
extern const u16 RV64CandidateLists[];
extern const u32 kRV64CandidateListWords;
extern const u32 RV64ExclusionLists[];
extern const char RV64FormNameTable[];
/// The extension test of the RV64 rows (RV32: RISCVSimulator::HasExtension).
bool RV64HasExtension(const PropertySet& set, u32 id);

/// The tables of one register width.
template <class X>
struct RvDecodeTables;
template <>
struct RvDecodeTables<u32> {
    static constexpr const RV32DecodeRow* rows = RV32DecodeTable;
    static constexpr const u16* index32 = RV32DecodeIndex32;
    static constexpr const u16* index16 = RV32DecodeIndex16;
    static constexpr const u16* lists = RV32CandidateLists;
    static constexpr const u32* exclusions = RV32ExclusionLists;
    static constexpr const char* names = RV32FormNameTable;
    static bool HasExtension(const PropertySet& s, u32 id) { return RISCVSimulator::HasExtension(s, id); }
};
template <>
struct RvDecodeTables<u64> {
    static constexpr const RV64DecodeRow* rows = RV64DecodeTable;
    static constexpr const u16* index32 = RV64DecodeIndex32;
    static constexpr const u16* index16 = RV64DecodeIndex16;
    static constexpr const u16* lists = RV64CandidateLists;
    static constexpr const u32* exclusions = RV64ExclusionLists;
    static constexpr const char* names = RV64FormNameTable;
    static bool HasExtension(const PropertySet& s, u32 id) { return RV64HasExtension(s, id); }
};

template <class X>
class RvDecoder {
public:
    using Core = RVSimulatorOf<X>;
    using Row = RvDecodeRow<X>;
    using Tables = RvDecodeTables<X>;

    static DecodedSlot* DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot);
    /// The same without running the slot (Simulator::decodeInPlace: steps).
    static void DecodeInPlace(Simulator* sim, DecodedSlot* slot);
    /// Decodes word w into the slot without executing it: the accepting row, or null
    /// when no row accepts the word. Decode callbacks may halt (a branch target outside
    /// every region, a lone ebreak).
    static const Row* DecodeWord(Core* sim, DecodedSlot* slot, u32 w);
    /// Index position of a 32-bit word and of a compressed halfword.
    static u32 Index32(u32 w) { return ((w >> 2) & 0x1F) | ((w >> 12) & 7) << 5 | (w >> 25) << 8; }
    static u32 Index16(u32 w) { return (w & 3) | ((w >> 5) & 3) << 2 | ((w >> 10) & 0x3F) << 4; }
    /// The candidate rows of a word, in test order (row numbers; empty when none).
    static void Candidates(u32 w, bool compressed, u16* out, u32* count);
};

using RV32Decoder = RvDecoder<u32>;
using RV64Decoder = RvDecoder<u64>;
extern template class RvDecoder<u32>;
extern template class RvDecoder<u64>;
