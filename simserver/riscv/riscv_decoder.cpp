#include "riscv_decoder.h"

#include "riscv_fusion.h"

#include <cctype>
#include <cstdio>

namespace {

template <class X>
bool Excluded(const RvDecodeRow<X>& row, u32 w) {
    const u32* lists = RvDecodeTables<X>::exclusions;
    for (u32 k = row.exclusion; k != 0 && lists[k] != 0; k += 2)
        if ((w & lists[k]) == lists[k + 1]) return true;
    return false;
}

// Tries one row: 1 accepted, 0 not this row. Writes the diagnostics lines for rows
// whose callback refused the word or does not simulate the form.
template <class X>
int TryRow(RVSimulatorOf<X>* sim, DecodedSlot* slot, u32 w, const RvDecodeRow<X>& row) {
    if ((w & row.mask) != row.match || (row.exclusion != 0 && Excluded(row, w)) ||
        !RvDecodeTables<X>::HasExtension(sim->properties, row.extension))
        return 0;
    const int rc = row.decode(sim, slot, w);
    if (rc > 0) return 1;
    if (sim->decodeDiagnostics) {
        if (rc < 0)
            std::fprintf(stderr, "\n### PostDecode unknown %s  %x\n", RvDecodeTables<X>::names + row.name, w);
        else
            std::fprintf(stderr, "\n### PostDecode error %s\n", RvDecodeTables<X>::names + row.name);
        std::fflush(stderr);
    }
    return 0;
}

// The halt of a word no row simulates: a recognised form that is not simulated names
// itself in its mnemonic's spelling ("SFENCE_VMA" halts as "sfence.vma"), anything else
// is an illegal instruction.
template <class X>
[[noreturn]] void HaltUndecodable(RVSimulatorOf<X>* sim, u64 pc, u32 w, const u16* rows, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const RvDecodeRow<X>& row = RvDecodeTables<X>::rows[rows[i]];
        if ((w & row.mask) != row.match || (row.exclusion != 0 && Excluded(row, w)) ||
            !RvDecodeTables<X>::HasExtension(sim->properties, row.extension) || row.decode != &DecodeNotSimulated<X>)
            continue;
        char name[32];
        u32 k = 0;
        for (const char* c = RvDecodeTables<X>::names + row.name; *c && k + 1 < sizeof name; ++c, ++k)
            name[k] = *c == '_' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        name[k] = 0;
        sim->HaltNotSimulated(pc, w, name);
    }
    sim->Halt(HALT_ILLEGAL_INSTRUCTION, pc, w);
}

}  // namespace

template <class X>
void RvDecoder<X>::Candidates(u32 w, bool compressed, u16* out, u32* count) {
    const u16 e = compressed ? Tables::index16[Index16(w)] : Tables::index32[Index32(w)];
    *count = 0;
    if (e == 0) return;
    if (e < 0x8000) {
        out[(*count)++] = e;
        return;
    }
    for (const u16* p = &Tables::lists[e & 0x7FFF]; *p != 0; ++p) out[(*count)++] = *p;
}

template <class X>
const RvDecodeRow<X>* RvDecoder<X>::DecodeWord(Core* sim, DecodedSlot* slot, u32 w) {
    u16 rows[32];
    u32 n = 0;
    Candidates(w, (w & 3) != 3, rows, &n);
    for (u32 i = 0; i < n; ++i)
        if (TryRow<X>(sim, slot, w, Tables::rows[rows[i]])) return &Tables::rows[rows[i]];
    return nullptr;
}

template <class X>
void RvDecoder<X>::DecodeInPlace(Simulator* s, DecodedSlot* slot) {
    Core* sim = static_cast<Core*>(s);
    if (sim->reselectRunLoop) {
        // Leave the run without a halt; Run starts again at the same PC, and this slot
        // decodes when it is next executed.
        sim->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    const X pc = sim->pc;  // a code address (SyncAt): GetSlot refused anything at or above 4 GiB
    u32 w;
    if (sim->Has(RVPROP_C)) {
        w = sim->fetch16(sim->memoryMap, pc);
        if ((w & 3) == 3) w |= u32{sim->fetch16(sim->memoryMap, pc + 2)} << 16;
    } else {
        w = sim->fetch32(sim->memoryMap, pc);
        if ((w & 3) != 3) sim->Halt(HALT_ILLEGAL_INSTRUCTION, pc, w);  // every 32-bit row fixes bits 1:0
    }
    if (!DecodeWord(sim, slot, w)) {
        u16 rows[32];
        u32 n = 0;
        Candidates(w, (w & 3) != 3, rows, &n);
        HaltUndecodable(sim, pc, w, rows, n);
    }
    RvPairNeighbours(sim, slot);
}

template <class X>
DecodedSlot* RvDecoder<X>::DecodeOnFirstExecution(Simulator* sim, DecodedSlot* slot) {
    DecodeInPlace(sim, slot);
    sim->CountdownChanged();  // the countdown's trap may lie beyond this slot now
    return slot->handler(sim, slot);
}

template class RvDecoder<u32>;
template class RvDecoder<u64>;
