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

/// What the walk of an expression's operations found.
enum class DWA_EXPR_CHECK {
    Sound,     ///< every operation known, the last one ending where the expression ends
    Unknown,   ///< an operation it does not know or a number longer than nine bytes
    RunsPast,  ///< an operand, or the block a length counts, runs past the expression's end
};

/// The walk of the n bytes at p. libdwarf adds a block's length to its pointer
/// unchecked (DW_OP_implicit_value, DW_OP_entry_value): one of 2^64 - k steps back
/// and reads the expression again without end, a record each operation, so an
/// expression that runs past its end is not handed to libdwarf at all.
DWA_EXPR_CHECK DWA_CheckExpression(const uint8_t* p, uint64_t n, const DWA_EXPR_LAYOUT& layout);
inline bool DWA_ExpressionSound(const uint8_t* p, uint64_t n, const DWA_EXPR_LAYOUT& layout) {
    return DWA_CheckExpression(p, n, layout) == DWA_EXPR_CHECK::Sound;
}

/// The DWARF 2-4 list at `at` of ".debug_loc" (section bytes p, size n): every entry
/// inside the section, every expression sound, its end entry reached (Sound); RunsPast
/// when an expression of it runs past its end.
DWA_EXPR_CHECK DWA_CheckLocList(const uint8_t* p, uint64_t n, uint64_t at, const DWA_EXPR_LAYOUT& layout);
