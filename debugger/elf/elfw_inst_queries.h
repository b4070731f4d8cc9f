#pragma once
/// Instruction-level queries over the line mapping: the code block of a line
/// (its instruction addresses), the blocks of a source location, and the
/// instruction counts of a source file and of a function. The instructions come
/// from the core-support layer, which registers its analysis here; without it
/// every block is empty and every count 0. Every query takes ELFW_Mutex.

#include <QList>

#include <cstdint>

#include "elf_file.h"
#include "elfw_src_loc.h"

/// What these queries need of the core-support layer beyond ELFW_CORE_SERVICES:
/// the length of the instruction at an address (0 when it cannot be analysed)
/// and the size of a data item in the region of an address.
/// codeGeneration: a count that changes whenever those answers may (null: the
/// counts read the code afresh for every range).
struct ELFW_INST_SERVICES {
    uint32_t (*instLength)(uint64_t addr) = nullptr;
    uint32_t (*dataItemSize)(uint64_t addr) = nullptr;
    uint64_t (*codeGeneration)() = nullptr;
};
void ELFW_SetInstServices(const ELFW_INST_SERVICES& services);

/// Ranges this long or longer are not counted.
constexpr uint64_t ELFW_INST_COUNT_LIMIT = 100000000;

/// The instruction addresses from addr to the next line start, the end of the
/// function or 256 bytes on; data items inside code are skipped.
QList<uint64_t> ELFW_GetLineInstAddrs(uint64_t addr);
/// The block at the first address of the location.
QList<uint64_t> ELFW_GetFirstLineInstAddrs(const CSrcLoc& loc);
/// The blocks of every address of the location, each computed once.
QList<uint64_t> ELFW_GetInstAddrsBySrcLoc(const CSrcLoc& loc);
/// Instructions in the file's code ranges.
uint32_t ELFW_GetFileInstCount(uint32_t fileId);
/// Instructions in the function's address range; 0 for other symbols and off
/// the GUI thread.
uint32_t ELFW_GetFuncInstCount(ELF_SYM_HANDLE handle);
