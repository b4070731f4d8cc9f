#include "elf_pc_ranges.h"

#include <dwarf.h>

#include <algorithm>
#include <vector>

#include "elf_forms.h"

namespace {

// 16 bytes a function or expansion, in section order; size 0 for one without
// DW_AT_low_pc and DW_AT_ranges (a pc range is never empty). A DIE in
// ".debug_types", past 4 GB of ".debug_info", with a range of 4 GB or more or
// with a range list is not noted: its ranges are read from the DIE.
struct PcRangeNote {
    uint32_t offset;
    uint32_t size;
    uint64_t low;
};
using PcRangeNotes = std::vector<PcRangeNote>;

bool Before(const PcRangeNote& n, uint64_t offset) { return n.offset < offset; }

}  // namespace

int ELF_GetDiePcRange(ELF_FILE* file, DWA_DIE die, int wanted, ELF_ADDR_RANGE* ranges) {
    if (!die || !DWA_HasAttr(die, DW_AT_low_pc)) return 0;
    uint64_t low = ~0ull, high = 0;
    if (!DWA_AttrValue(die, DW_AT_low_pc, &low)) low = ~0ull;
    const uint16_t form = DWA_AttrForm(die, DW_AT_high_pc);
    uint64_t value = 0;
    if (form && DWA_AttrValue(die, DW_AT_high_pc, &value)) high = ELF_IsAddressForm(form) ? value : low + value;
    if (low >= high) return 0;
    // The GNU assembler writes a Thumb function's start with the Thumb bit set;
    // ARM code starts at an even address, as the symbol table says.
    if ((low & 1) && low != ~0ull && file && file->header && file->header->e_machine == EM_ARM) {
        low &= ~1ull;
        high &= ~1ull;
    }
    if (wanted && ranges) ranges[0] = {low, high};
    return 1;
}

void ELF_NotePcRange(ELF_FILE* file, DWA_DIE die, uint64_t key) {
    const uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
    if (!(key & ELF_HANDLE_INFO_BIT) || offset > UINT32_MAX) return;
    ELF_ADDR_RANGE r{};
    PcRangeNote note{static_cast<uint32_t>(offset), 0, 0};
    if (ELF_GetDiePcRange(file, die, 1, &r) == 1) {
        if (r.end - r.start > UINT32_MAX) return;
        note.size = static_cast<uint32_t>(r.end - r.start);
        note.low = r.start;
    } else if (DWA_HasAttr(die, DW_AT_ranges)) {
        return;  // a list: read from the DIE when asked
    }  // else no code of its own (an abstract instance): noted as an empty note
    auto* notes = static_cast<PcRangeNotes*>(file->pcRanges);
    if (!notes) file->pcRanges = notes = new PcRangeNotes();
    // The walk goes in section order; a unit read later on demand goes in its place.
    if (notes->empty() || notes->back().offset < note.offset) return notes->push_back(note);
    const auto it = std::lower_bound(notes->begin(), notes->end(), offset, Before);
    if (it == notes->end() || it->offset != note.offset) notes->insert(it, note);
}

int ELF_NotedPcRange(const ELF_FILE* file, uint64_t key, ELF_ADDR_RANGE* range) {
    const auto* notes = static_cast<const PcRangeNotes*>(file->pcRanges);
    if (!notes || !(key & ELF_HANDLE_INFO_BIT)) return -1;
    const uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
    const auto it = std::lower_bound(notes->begin(), notes->end(), offset, Before);
    if (it == notes->end() || it->offset != offset) return -1;
    if (it->size == 0) return 0;
    *range = {it->low, it->low + it->size};
    return 1;
}

void ELF_FreePcRanges(ELF_FILE* file) {
    delete static_cast<PcRangeNotes*>(file->pcRanges);
    file->pcRanges = nullptr;
}
