#pragma once
/// The ELF symbols of the open program file that start at an address, as the
/// disassembly shows them as labels. Takes ELFW_Mutex.

#include <QList>

#include <cstdint>

#include "elf_file.h"

/// Handles of the ELF symbol-table entries whose address (Thumb bit cleared for
/// functions) is addr, of the types no type, object and function, in symbol
/// table order. With exactType >= 0 only that type. Empty without a program file.
QList<ELF_SYM_HANDLE> ELFW_GetSymsAtAddr(uint64_t addr, int exactType = -1);
