#include "elf_dwarf.h"

int ELF_LoadDwarf(ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0) return -1;
    file->srcLanguage = 1;
    file->cfaOffsetFactor = 1;
    file->cfaCacheAddr = ~0ull;
    return 0;
}

void ELF_FreeDwarf(ELF_FILE*) {}
