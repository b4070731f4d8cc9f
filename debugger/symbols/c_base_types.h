#pragma once
/// C's base types by name: the base-type codes, the spellings a program file or
/// a user gives them ("long unsigned int", "ulong", "short unsigned") brought to
/// the one gdb shows, and the code of a complete base-type name. Below both the
/// type descriptor (data_type.h) and the expression parser, which read type names.

#include <QString>

#include <cstdint>

/// Base-type codes; the core-support layer's base-type query takes the same numbers.
enum BaseType : uint32_t {
    BT_VOID = 0,
    BT_CHAR = 1,
    BT_UCHAR = 2,
    BT_SHORT = 3,
    BT_USHORT = 4,
    BT_INT = 5,
    BT_UINT = 6,
    BT_LONG = 7,
    BT_ULONG = 8,
    BT_LONGLONG = 9,
    BT_ULONGLONG = 10,
    BT_FLOAT = 11,
    BT_DOUBLE = 12,
    BT_LONGDOUBLE = 13,
    BT_BOOL = 14,
    BT_POINTER = 15,
    BT_ENUM = 16,
    BT_ISIZE32 = 17,
    BT_ISIZE64 = 18,
    BT_USIZE32 = 19,
    BT_USIZE64 = 20,
    BT_SCHAR = 21,  ///< signed char: signed whatever plain char is on the target
};

/// The text with a base type's synonym ("long unsigned int", "uint") or its
/// specifiers in another order ("short unsigned", "int unsigned const *") in the
/// canonical form ("unsigned short", "const unsigned int *"); "unsigned" alone is
/// "unsigned int". Other texts as they are.
QString CTYPES_NormalizeName(const QString& text);

/// The base-type code of a C name; only a complete base-type name counts (a
/// typedef or tag name that merely ends in one is no base type, and no words at
/// all are none): BT_VOID otherwise.
uint32_t CTYPES_GetBaseType(const QString& name);
