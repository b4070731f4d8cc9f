#include "elfw_syms_at_addr.h"

#include <QMutexLocker>

#include <algorithm>

#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "elfw_state.h"

QList<ELF_SYM_HANDLE> ELFW_GetSymsAtAddr(uint64_t addr, int exactType) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> out;
    const ELF_FILE* file = ELF_TablesFile;
    if (!file || !file->sortedSyms || file->elfSymCount == 0) return out;
    Elf64_Sym** begin = file->sortedSyms;
    Elf64_Sym** end = begin + file->elfSymCount;
    // sortedSyms is ordered by ELF_SymAddress.
    Elf64_Sym** it = std::lower_bound(begin, end, addr, [](const Elf64_Sym* s, uint64_t a) { return ELF_SymAddress(s) < a; });
    QList<int64_t> indexes;
    for (; it != end && ELF_SymAddress(*it) == addr; ++it) {
        const unsigned type = (*it)->st_info & 0xF;
        if (type != STT_NOTYPE && type != STT_OBJECT && type != STT_FUNC && type != 13) continue;
        if (exactType >= 0 && int(type) != exactType) continue;
        if ((*it)->st_shndx == SHN_UNDEF) continue;
        indexes.append(ELF_SymbolIndex(file, *it));
    }
    std::sort(indexes.begin(), indexes.end());
    for (int64_t i : indexes)
        if (i >= 0)
            if (const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(file, uint32_t(i))) out.append(h);
    return out;
}
