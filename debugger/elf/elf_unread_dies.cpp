#include "elf_unread_dies.h"

#include <dwarf.h>

#include <algorithm>

#include "dwarf_access.h"
#include "elf_die.h"
#include "elf_die_size.h"

namespace {

constexpr uint32_t kRangeCapacity = 64;
// Lexical blocks looked through between the cut and the expansion: a block
// holding no expansion ends the search instead of reading its whole subtree.
constexpr int kBlockLevels = 8;

bool Holds(ELF_SYM_HANDLE h, uint64_t address) {
    ELF_ADDR_RANGE ranges[kRangeCapacity];
    const uint32_t n = std::min(ELF_GetSymTargetAddrRanges(h, kRangeCapacity, ranges), kRangeCapacity);
    for (uint32_t i = 0; i < n; i++)
        if (address >= ranges[i].start && address < ranges[i].end) return true;
    return false;
}

ELF_SYM_HANDLE ExpansionBelow(ELF_FILE* f, DWA_DIE parent, bool inInfo, uint64_t address, int levels) {
    for (DWA_DIE child = ELF_GetFirstChild(f, parent); child;) {
        const uint64_t tag = DWA_Tag(child);
        if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_lexical_block) {
            DWA_DIE kept = ELF_GetDie(f, DWA_Offset(child), inInfo);
            const ELF_SYM_HANDLE h = kept ? ELF_MakeDieHandle(f, kept) : 0;
            if (h && Holds(h, address)) {
                DWA_FreeDie(child);
                if (tag == DW_TAG_inlined_subroutine) return h;
                return levels > 0 ? ExpansionBelow(f, kept, inInfo, address, levels - 1) : 0;
            }
        }
        child = ELF_GetNextSibling(f, child);
    }
    return 0;
}

}  // namespace

ELF_SYM_HANDLE ELF_GetUnreadExpansionAt(ELF_FILE* f, uint64_t address) {
    if (!ELF_IsFileValid(f)) return 0;
    for (int64_t i = 0; i < f->unreadChildren.count; i++) {
        const uint64_t key = SARRAY_GetU64(&f->unreadChildren, i);
        const bool inInfo = (key & ELF_HANDLE_INFO_BIT) != 0;
        DWA_DIE cut = ELF_GetDie(f, key & (ELF_HANDLE_INFO_BIT - 1), inInfo);
        const ELF_SYM_HANDLE h = cut ? ELF_MakeDieHandle(f, cut) : 0;
        if (!h || !Holds(h, address)) continue;
        if (const ELF_SYM_HANDLE e = ExpansionBelow(f, cut, inInfo, address, kBlockLevels)) return e;
    }
    return 0;
}
