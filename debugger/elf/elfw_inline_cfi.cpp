#include "elfw_inline_cfi.h"

#include <QMutexLocker>

#include <algorithm>
#include <map>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_program_tables.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"

QMultiHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> ELFW_InlineExpansions;
QList<uint64_t> ELFW_CfiStarts;
QList<uint64_t> ELFW_CfiEnds;

void ELFW_BuildInlineExpansions() {
    QMutexLocker lock(&ELFW_Mutex);
    for (qsizetype i = 0; i < ELFW_InlineList.size(); i++) {
        const ELF_SYM_HANDLE b = ELFW_InlineList[i];
        ELF_PrefetchDiesAhead(ELFW_InlineList, size_t(i));
        ELF_SYM_HANDLE origin = 0;
        ELF_FILE* file = nullptr;
        DWA_DIE die = ELFW_IsDieHandle(b) ? ELF_GetDieByHandle(b, &file) : nullptr;
        if (die && ELF_GetUnitDie(file, die))
            if (DWA_DIE target = ELF_GetRefDie(file, die, 0x31)) origin = ELF_MakeDieHandle(file, target);
        const AddrRange r = ELFW_GetSymAddrRange(b);
        if (r.start == ~0ull || r.size == 0) continue;
        ELFW_InlineExpansions.insert(origin, b);
    }
    ELFW_InlineList.clear();
}

void ELFW_BuildCfiTable() {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_CfiStarts.clear();
    ELFW_CfiEnds.clear();
    const uint32_t n = ELF_GetFileSlot(ELFW_File) >= 0 ? ELFW_File->fdeCount : 0;
    std::map<uint64_t, uint64_t> ends;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t s = 0, length = 0;
        if (!ELF_GetFdeRange(ELFW_File, i, &s, &length)) continue;
        uint64_t e = s + length;
        if (ELF_AddrCorrections.count) {
            // The end moves with the range of the entry's last byte.
            uint64_t last = e - 1;
            ELF_MapFileToTarget(s, &s);
            if (length && ELF_MapFileToTarget(e - 1, &last)) e = last + 1;
        }
        if (e < s) continue;
        auto [it, added] = ends.try_emplace(s, e);
        if (!added && it->second < e) it->second = e;
    }
    for (const auto& [start, end] : ends) {
        ELFW_CfiStarts.append(start);
        ELFW_CfiEnds.append(end);
    }
}

void ELFW_ClearInlineCfi() {
    ELFW_InlineExpansions.clear();
    ELFW_CfiStarts.clear();
    ELFW_CfiEnds.clear();
}
