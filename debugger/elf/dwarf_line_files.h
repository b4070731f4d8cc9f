#pragma once
/// The file register of every row of a DWARF 5 line program, read from the
/// program's own bytes. libdwarf 20210528 starts each sequence's file register
/// at 0 in a DWARF 5 table, where the standard starts it at 1 as in older ones:
/// the rows before a sequence's first DW_LNS_set_file name the unit's primary
/// file (entry 0) instead of entry 1 (clang names its first header there). The
/// adapter takes each row's file number from here.

#include <cstdint>
#include <vector>

/// The file register of each row (DW_LNS_copy, a special opcode,
/// DW_LNE_end_sequence) of the version 5 line table at `offset` of the
/// section's `size` bytes, in program order; false, with `files` empty, for a
/// table of another version or one whose header or program does not fit.
bool DWA_Dwarf5RowFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        std::vector<uint32_t>* files);
