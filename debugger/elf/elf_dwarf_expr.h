#pragma once
/// DWARF expressions that need the target when they are read: a stack machine
/// run against one call frame's registers, the target's memory, the frame's
/// CFA and frame base and the values registers had on entry to the frame's
/// function (DW_OP_deref, arithmetic, DW_OP_entry_value as an operand, ...).
///
/// A location piece of kind ELF_LOC_EXPRESSION names such an expression by a
/// number from ELF_InternExpression; the expression itself stays here, so a
/// location keeps its fixed size. The machine never guesses: an operation it
/// does not know, a stack too short for an operation, a read that fails, a
/// branch to no operation, operands of different base types or a run past the
/// step limit give no result.

#include <cstdint>
#include <vector>

#include "dwarf_access.h"

/// The base type a typed operation names (DW_OP_regval_type, DW_OP_deref_type,
/// DW_OP_const_type, DW_OP_convert, DW_OP_reinterpret and GCC's GNU forms): its
/// DW_ATE_ encoding and byte size (1 to 8). Size 0 is the generic type: an
/// address-sized integer, as DW_OP_convert 0 names it.
struct ELF_EXPR_TYPE {
    uint8_t encoding = 0;
    uint8_t size = 0;
    bool operator==(const ELF_EXPR_TYPE& o) const { return encoding == o.encoding && size == o.size; }
    bool operator<(const ELF_EXPR_TYPE& o) const {
        return encoding != o.encoding ? encoding < o.encoding : size < o.size;
    }
};

/// Whether the operation names a base type (one of the typed operations).
bool ELF_IsTypedOperation(uint8_t atom);
/// The unit-relative offset of the base type a typed operation names (0: the
/// generic type).
uint64_t ELF_TypedOperationType(const DWA_LOC_OP& op);

/// The register a block of exactly one register operation names (an entry
/// value's inner block): DW_OP_regN, DW_OP_regx, or DW_OP_regval_type and its
/// GNU form (the register's bits, whatever its type).
/// With `typeOffset`, DW_OP_regval_type's base type (a unit-relative offset)
/// goes there, 0 for the other forms.
bool ELF_BlockRegister(const std::vector<uint8_t>& block, uint32_t* reg, uint64_t* typeOffset = nullptr);

/// Whether an operation's value is of a base type it names: a typed operation,
/// or an entry value of a register read as a base type (DW_OP_regval_type).
bool ELF_NamesBaseType(const DWA_LOC_OP& op, uint64_t* typeOffset);

/// One expression as the program file gives it, with what its unit says about
/// addresses (DW_OP_deref reads an address-sized value).
struct ELF_EXPR {
    std::vector<DWA_LOC_OP> ops;
    /// When any operation is typed, one entry per operation: the base type a
    /// typed one names (the reader resolves it in the unit); empty otherwise.
    std::vector<ELF_EXPR_TYPE> types;
    uint8_t addressSize = 4;
    bool bigEndian = false;
};

/// What an expression reads while it runs. Every answer may be "unknown"
/// (false); values are numbers (memory already in the target's byte order).
class ELF_ExprFrame {
public:
    virtual ~ELF_ExprFrame() = default;
    /// The frame's value of a DWARF register.
    virtual bool Register(uint32_t dwarfReg, uint64_t* value) = 0;
    /// Whether a DWARF register is a general register, of an address's size: a
    /// value of a wider type goes on in the registers numbered after it (a
    /// double in r8 and r9). Any other register holds a value whole.
    virtual bool GeneralRegister(uint32_t) { return false; }
    /// size (1 to 8) bytes of memory as an unsigned number.
    virtual bool Memory(uint64_t address, uint32_t size, uint64_t* value) = 0;
    virtual bool FrameBase(uint64_t* value) = 0;
    virtual bool Cfa(uint64_t* value) = 0;
    /// The value a DWARF register held when the frame's function was entered.
    virtual bool EntryValue(uint32_t dwarfReg, uint64_t* value) = 0;
};

enum ELF_EXPR_RESULT_KIND : uint32_t {
    ELF_EXPR_FAILED = 0,
    ELF_EXPR_MEMORY = 1,    ///< the object is in memory at value
    ELF_EXPR_VALUE = 2,     ///< value is the object's value (DW_OP_stack_value, DW_OP_implicit_value)
    ELF_EXPR_REGISTER = 3,  ///< the object is in DWARF register reg
};

struct ELF_EXPR_RESULT {
    uint32_t kind = ELF_EXPR_FAILED;
    uint64_t value = 0;
    uint32_t reg = 0;
};

/// Operations one evaluation executes at most (branches can loop), and the
/// deepest stack it builds.
constexpr uint32_t ELF_EXPR_MAX_STEPS = 10000;
constexpr uint32_t ELF_EXPR_MAX_STACK = 1000;

/// Runs the expression; the stack holds address-sized values (arithmetic wraps
/// at the address size) and values of base types (a float's arithmetic is the
/// float's, an integer's wraps at its size and takes its signedness).
ELF_EXPR_RESULT ELF_EvalExpression(const ELF_EXPR& expr, ELF_ExprFrame& frame);

/// The number a location piece names the expression by (1 on), the same for
/// equal expressions; 0 when no more can be kept.
uint32_t ELF_InternExpression(const ELF_EXPR& expr);
/// The expression for a number from ELF_InternExpression; false for any other.
bool ELF_GetExpression(uint32_t id, ELF_EXPR* expr);
