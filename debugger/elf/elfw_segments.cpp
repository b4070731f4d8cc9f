/*
 * Sorts the sections of ELF_LastOpenedFile into four classes and adds up their sizes per program
 * header. The class value is the index into `sums`, so the enum order and the order code, ro, rw,
 * zi have to stay the same.
 */
#include "elfw_segments.h"

#include <cstring>

#include "elf_file.h"
#include "elf_query.h"

ELFW_SECTION_CLASS ELFW_GetSectionClass(uint32_t index) {
    const ELF_FILE* f = ELF_LastOpenedFile;
    const uint32_t flags = ELF_GetSectionFlags(f, index);
    if (!(flags & SHF_ALLOC)) return ELFW_CLASS_NONE;
    // Tested before type and write flag, so a writable executable section counts as code.
    if (flags & SHF_EXECINSTR) return ELFW_CLASS_CODE;
    const uint32_t type = ELF_GetSectionType(f, index);
    if (type == SHT_PROGBITS) return (flags & SHF_WRITE) ? ELFW_CLASS_RW : ELFW_CLASS_RO;
    if (type == SHT_NOBITS) {
        // Zeroed at start-up: .bss, small data's .sbss, per-thread .tbss and
        // their named pieces; any other (.noinit) keeps what it holds.
        const char* name = ELF_GetSectionName(f, index);
        return (name && std::strstr(name, "bss")) ? ELFW_CLASS_ZI : ELFW_CLASS_RW;
    }
    return ELFW_CLASS_NONE;
}

void ELFW_SumSegmentSizes(uint64_t* code, uint64_t* ro, uint64_t* rw, uint64_t* zi) {
    const ELF_FILE* f = ELF_LastOpenedFile;
    const uint32_t n = ELF_GetNumSections(f);
    uint64_t* sums[4] = {code, ro, rw, zi};
    for (uint32_t j = 0; j < n; j++) {
        const int32_t seg = ELF_GetSegmentIndexOfSection(f, j);
        const uint64_t size = ELF_GetSectionSize(f, j);
        // A negative index means no program header holds the section; it must not reach the arrays
        // below, which `seg` indexes.
        if (size == 0 || seg < 0) continue;
        const ELFW_SECTION_CLASS c = ELFW_GetSectionClass(j);
        if (c != ELFW_CLASS_NONE && sums[c]) sums[c][seg] += size;
    }
}
