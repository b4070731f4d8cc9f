#pragma once
/// Per-segment sums of the program file's allocated sections, by class: code,
/// read-only data, read-write data and zero-initialised data. The segment
/// report (elfw_reports.h) prints them.
///
/// Classes: only SHF_ALLOC sections of non-zero size that lie in a program
/// header count. SHF_EXECINSTR is code; otherwise SHT_PROGBITS is read-write data
/// when writable, else read-only; SHT_NOBITS is zero-initialised when its name
/// contains "bss" (.bss, .sbss, .tbss), else read-write (.noinit); other types
/// are not counted.

#include <cstdint>

/// Adds the size of every section of ELF_LastOpenedFile to the entry of the
/// program header that holds its address. Each array has one zeroed entry per
/// program header. Reads only parser state.
void ELFW_SumSegmentSizes(uint64_t* code, uint64_t* ro, uint64_t* rw, uint64_t* zi);

/// Section classes as ELFW_SumSegmentSizes counts them.
enum ELFW_SECTION_CLASS { ELFW_CLASS_NONE = -1, ELFW_CLASS_CODE, ELFW_CLASS_RO, ELFW_CLASS_RW, ELFW_CLASS_ZI };

/// Class of section `index` of ELF_LastOpenedFile; ELFW_CLASS_NONE when it is
/// not allocated or of another type.
ELFW_SECTION_CLASS ELFW_GetSectionClass(uint32_t index);
