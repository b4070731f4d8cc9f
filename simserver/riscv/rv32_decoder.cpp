/*
 * Turns the word at the PC into a filled slot the first time that slot runs. The word's bits pick
 * an index entry, the entry yields candidate rows, and each is tested in order until a decode
 * callback accepts. The slot's new handler then runs at once, so the instruction executes in the
 * same call.
 */
#include "rv32_decoder.h"

#include <cstdio>

namespace {

// Lists are mask/match pairs ended by a zero mask; offset 0 means the row has none.
bool Excluded(const RV32DecodeRow& row, u32 w) {
    for (u32 k = row.exclusion; k != 0 && RV32ExclusionLists[k] != 0; k += 2)
        if ((w & RV32ExclusionLists[k]) == RV32ExclusionLists[k + 1]) return true;
    return false;
}

// Tries one row: 1 accepted, 0 not this row. Writes the diagnostics lines for rows
// whose callback refused the word or does not simulate the form.
int TryRow(RV32Simulator* sim, DecodedSlot* slot, u32 w, const RV32DecodeRow& row) {
    if ((w & row.mask) != row.match || (row.exclusion != 0 && Excluded(row, w)) ||
        !RISCVSimulator::HasExtension(sim->properties, row.extension))
        return 0;
    const int rc = row.decode(sim, slot, w);
    if (rc > 0) return 1;
    if (sim->decodeDiagnostics) {
        if (rc < 0)
            std::fprintf(stderr, "\n### PostDecode unknown %s  %x\n", RV32FormNameTable + row.name, w);
        else
            std::fprintf(stderr, "\n### PostDecode error %s\n", RV32FormNameTable + row.name);
        std::fflush(stderr);
    }
    // A refusal counts as no match, so DecodeWord goes on to the next candidate.
    return 0;
}

}  // namespace

void RV32Decoder::Candidates(u32 w, bool compressed, u16* out, u32* count) {
    const u16 e = compressed ? RV32DecodeIndex16[Index16(w)] : RV32DecodeIndex32[Index32(w)];
    *count = 0;
    if (e == 0) return;
    if (e < 0x8000) {
        out[(*count)++] = e;
        return;
    }
    // With the top bit set, the low 15 bits are an offset: 0x8005 starts at RV32CandidateLists[5]
    // and runs to a zero.
    for (const u16* p = &RV32CandidateLists[e & 0x7FFF]; *p != 0; ++p) out[(*count)++] = *p;
}

const RV32DecodeRow* RV32Decoder::DecodeWord(RV32Simulator* sim, DecodedSlot* slot, u32 w) {
    // Candidates does no bounds check, so no list may exceed 32 rows.
    u16 rows[32];
    u32 n = 0;
    Candidates(w, (w & 3) != 3, rows, &n);
    for (u32 i = 0; i < n; ++i)
        if (TryRow(sim, slot, w, RV32DecodeTable[rows[i]])) return &RV32DecodeTable[rows[i]];
    return nullptr;
}

DecodedSlot* RV32Decoder::DecodeOnFirstExecution(Simulator* s, DecodedSlot* slot) {
    RV32Simulator* sim = Rv32(s);
    if (sim->reselectRunLoop) {
        // Cleared before the throw, or the next call would stop here again instead of decoding.
        sim->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    const u32 pc = sim->pc;
    u32 w;
    if (sim->Has(RVPROP_C)) {
        w = sim->fetch16(sim->memoryMap, pc);
        // Halfwords 0x0513 and 0x0010 give 0x00100513; a compressed instruction never touches the
        // halfword after it.
        if ((w & 3) == 3) w |= u32{sim->fetch16(sim->memoryMap, pc + 2)} << 16;
    } else {
        w = sim->fetch32(sim->memoryMap, pc);
        if ((w & 3) != 3) sim->Halt(HALT_ILLEGAL_INSTRUCTION, pc, w);  // every 32-bit row fixes bits 1:0
    }
    if (DecodeWord(sim, slot, w)) return slot->handler(sim, slot);
    sim->Halt(HALT_ILLEGAL_INSTRUCTION, pc, w);
}
