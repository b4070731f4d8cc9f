#pragma once
/// C's arithmetic types as the target's ABI has them (int 32 bits; long 32 bits in
/// a 32-bit program, 64 in a 64-bit one; long double as the core-support layer
/// gives it): the type of an integer literal, an operand's type after the integer
/// promotions, the common type of the usual arithmetic conversions, and a value
/// cut to a type's width.

#include <cstdint>

class CSymbol;
class DataType;

/// An arithmetic type: a base-type code of the int, long, long long, float,
/// double and long double families, with its size and signedness on the target.
struct CArithType {
    uint32_t code = 0;
    uint32_t size = 0;
    bool isSigned = false;
    bool floating = false;
    /// Integer conversion rank: int 1, long 2, long long 3.
    int rank = 0;
};

/// The type of a base-type code in a program of that ELF class (int, unsigned
/// int, long, ..., float, double, long double).
CArithType EXPR_ArithType(uint32_t elfClass, uint32_t code);

/// The type the operand computes with: a floating operand's own, an integer
/// operand's after the integer promotions (char, short, _Bool, bit-fields
/// narrower than int and small enumerations become int; an enumeration its
/// underlying int or unsigned int). False for an operand of no arithmetic type
/// (a pointer, an array, a structure).
bool EXPR_PromotedType(const CSymbol& operand, CArithType* out);

/// The usual arithmetic conversions of two promoted types.
CArithType EXPR_CommonType(uint32_t elfClass, const CArithType& a, const CArithType& b);

/// A 64-bit value cut to the type's width, then sign- or zero-extended back.
int64_t EXPR_CutToType(uint64_t value, const CArithType& type);

/// The base-type code of an integer literal by C's table: the first of its
/// candidates (by suffix, and decimal or not) that holds the value; unsigned long
/// long where none does.
uint32_t EXPR_IntegerLiteralType(uint64_t value, bool decimal, bool unsignedSuffix, int longSuffixes,
                                 uint32_t elfClass);

/// C's size_t and ptrdiff_t of the program: unsigned int and int in a 32-bit
/// program, unsigned long and long in a 64-bit one.
uint32_t EXPR_SizeType(uint32_t elfClass);
uint32_t EXPR_PtrDiffType(uint32_t elfClass);

/// The ELF class of the open program file (32-bit when none is open).
uint32_t EXPR_ProgramElfClass();

/// The descriptor of a computed value of that base-type code: a long double is
/// described as the program's own long double variables are (named "long
/// double": a double on ARM, binary128 on RISC-V).
DataType EXPR_ResultType(uint32_t elfClass, uint32_t code);
