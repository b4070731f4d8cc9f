#pragma once
/// What the adapter reads of a line table from its own bytes, before or instead of
/// libdwarf: whether a DWARF 5 header's entry counts fit it, its directories and
/// files in one pass, and the file register of every row of a DWARF 5 line program.
///
/// The file register: libdwarf 20210528 starts each sequence's file register at
/// 0 in a DWARF 5 table, where the standard starts it at 1 as in older ones:
/// the rows before a sequence's first DW_LNS_set_file name the unit's primary
/// file (entry 0) instead of entry 1 (clang names its first header there). The
/// adapter takes each row's file number from here.

#include <cstdint>
#include <string>
#include <vector>

/// The file register of each row (DW_LNS_copy, a special opcode,
/// DW_LNE_end_sequence) of the version 5 line table at `offset` of the
/// section's `size` bytes, in program order; false, with `files` empty, for a
/// table of another version or one whose header or program does not fit.
bool DWA_Dwarf5RowFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        std::vector<uint32_t>* files);

/// Whether the directory and file-name counts of the line table header at
/// `offset` (DWARF 5; any other version has none) fit in the header: every entry
/// takes a byte at least, and the header ends where its length, its table's length
/// or the section does, the first of them. libdwarf 20210528 allocates a count's
/// entries before it reads one, so a count of 2^28 or 2^64 - 1 in a header of a
/// few bytes asks for gigabytes. A header it cannot read that far is left to
/// libdwarf (true).
bool DWA_LineHeaderCountsFit(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian);

/// The string sections a DWARF 5 table's names may lie in.
struct DWA_LINE_STRINGS {
    const uint8_t* lineStr = nullptr;  ///< .debug_line_str
    uint64_t lineStrSize = 0;
    const uint8_t* str = nullptr;  ///< .debug_str
    uint64_t strSize = 0;
};

/// One file of a line table's list.
struct DWA_TABLE_FILE {
    std::string name;
    uint64_t dir = 0;    ///< its directory index as the table gives it (~0 for a form not read here)
    bool named = false;  ///< a name was read and is not empty
};

/// The include directories and the files of the line table at `offset`, read in
/// one pass and listed as libdwarf lists them: a DWARF 5 table's from entry 0, an
/// older table's from 1 followed by the files its program defines
/// (DW_LNE_define_file). libdwarf 20210528 finds entry i of its file list by
/// walking the list from its head, so asking it for each file in turn is
/// quadratic in the files. False where the lists do not read through.
bool DWA_LineTableFiles(const uint8_t* section, uint64_t size, uint64_t offset, bool bigEndian,
                        const DWA_LINE_STRINGS& strings, std::vector<std::string>* dirs,
                        std::vector<DWA_TABLE_FILE>* files);
