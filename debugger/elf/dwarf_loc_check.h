#pragma once
/// Whether libdwarf reads a location expression or a location list through to its
/// end. Where it fails part-way it leaves what it built of the expressions, which
/// only a context that records every allocation frees again (dwarf_access.cpp): a
/// read these checks pass is done on the fast context, any other on the recording
/// one. The checks are strict: an operation or list entry they do not know, or a
/// number longer than nine bytes, does not pass, however libdwarf would take it.

#include <cstdint>

/// The layout the operands of an expression follow: the unit's address and offset
/// sizes, its version (DWARF 2 gives DW_OP_*implicit_pointer an address) and byte order.
struct DWA_EXPR_LAYOUT {
    uint8_t addressSize;
    uint8_t offsetSize;
    uint16_t version;
    bool bigEndian;
};

/// Every operation of the n bytes at p is known and its operands lie inside them.
bool DWA_ExpressionSound(const uint8_t* p, uint64_t n, const DWA_EXPR_LAYOUT& layout);

/// The DWARF 2-4 list at `at` of ".debug_loc" (section bytes p, size n): every entry
/// inside the section, every expression sound, its end entry reached.
bool DWA_LocListSound(const uint8_t* p, uint64_t n, uint64_t at, const DWA_EXPR_LAYOUT& layout);
