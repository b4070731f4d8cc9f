#include "expr_c_types.h"

#include <QMutex>

#include <algorithm>

#include "data_type.h"
#include "elf_file.h"
#include "elfw_state.h"
#include "symbol.h"

namespace {

int RankOf(uint32_t code) {
    switch (code) {
    case BT_INT: case BT_UINT: return 1;
    case BT_LONG: case BT_ULONG: return 2;
    case BT_LONGLONG: case BT_ULONGLONG: return 3;
    default: return 0;
    }
}

uint32_t UnsignedOf(uint32_t code) {
    switch (code) {
    case BT_INT: return BT_UINT;
    case BT_LONG: return BT_ULONG;
    case BT_LONGLONG: return BT_ULONGLONG;
    default: return code;
    }
}

// An integer of that size and signedness that C computes with: int for what int
// holds, else the int, long long family member of the size.
uint32_t IntegerBySize(uint64_t size, bool isSigned) {
    if (size < 4) return BT_INT;
    if (size == 4) return isSigned ? BT_INT : BT_UINT;
    return isSigned ? BT_LONGLONG : BT_ULONGLONG;
}

bool Holds(const CArithType& t, uint64_t value) {
    const uint32_t bits = t.size * 8 - (t.isSigned ? 1 : 0);
    return bits >= 64 || value <= (uint64_t(1) << bits) - 1;
}

}  // namespace

uint32_t EXPR_ProgramElfClass() {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_File && ELFW_File->header ? ELFW_File->header->e_ident[EI_CLASS] : ELF_CLASS_32;
}

CArithType EXPR_ArithType(uint32_t elfClass, uint32_t code) {
    const DataType t{int(elfClass), int(code)};
    CArithType a;
    a.code = code;
    a.size = uint32_t(t.size);
    a.isSigned = t.isSigned;
    a.floating = code == BT_FLOAT || code == BT_DOUBLE || code == BT_LONGDOUBLE;
    a.rank = RankOf(code);
    return a;
}

bool EXPR_PromotedType(const CSymbol& s, CArithType* out) {
    const DataType& t = s.type;
    if (!t.IsBaseType()) return false;
    const uint32_t cls = s.elfClass ? s.elfClass : EXPR_ProgramElfClass();
    uint32_t code = t.baseType;
    switch (t.baseType) {
    case BT_FLOAT: case BT_DOUBLE: case BT_LONGDOUBLE:
        // A long double's type text reads as a double's code.
        if (t.baseName == QLatin1String("long double")) code = BT_LONGDOUBLE;
        *out = EXPR_ArithType(cls, code);
        // A long double is as large as the program file says (the type text alone
        // reads it as a double).
        if (s.size == 16 || s.size == 8) out->size = uint32_t(s.size);
        return true;
    case BT_BOOL: case BT_CHAR: case BT_SCHAR: case BT_UCHAR: case BT_SHORT: case BT_USHORT:
        code = BT_INT;
        break;
    case BT_ENUM:
        code = IntegerBySize(s.size ? s.size : t.size, t.isSigned);
        break;
    case BT_INT: case BT_UINT: case BT_LONG: case BT_ULONG: case BT_LONGLONG: case BT_ULONGLONG:
        break;
    case BT_ISIZE32: case BT_ISIZE64: case BT_USIZE32: case BT_USIZE64:
        code = IntegerBySize(t.size, t.isSigned);
        break;
    default:
        return false;
    }
    // A bit-field narrower than int holds only values int holds; one of int's
    // width keeps its signedness; a wider one computes in its declared type.
    if (s.bitSize != 0 && s.bitSize < 32) code = BT_INT;
    else if (s.bitSize == 32) code = t.isSigned ? BT_INT : BT_UINT;
    *out = EXPR_ArithType(cls, code);
    return true;
}

CArithType EXPR_CommonType(uint32_t elfClass, const CArithType& a, const CArithType& b) {
    if (a.floating || b.floating) {
        if (!b.floating) return a;
        if (!a.floating) return b;
        // long double > double > float, by code; two of one code keep the larger size.
        if (a.code != b.code) return a.code > b.code ? a : b;
        return a.size >= b.size ? a : b;
    }
    if (a.code == b.code) return a;
    if (a.isSigned == b.isSigned) return a.rank >= b.rank ? a : b;
    const CArithType& u = a.isSigned ? b : a;
    const CArithType& s = a.isSigned ? a : b;
    if (u.rank >= s.rank) return u;
    if (s.size > u.size) return s;
    return EXPR_ArithType(elfClass, UnsignedOf(s.code));
}

int64_t EXPR_CutToType(uint64_t v, const CArithType& t) {
    if (t.size == 0 || t.size >= 8) return int64_t(v);
    const uint32_t bits = t.size * 8;
    v &= (uint64_t(1) << bits) - 1;
    if (t.isSigned && ((v >> (bits - 1)) & 1)) v |= ~uint64_t(0) << bits;
    return int64_t(v);
}

uint32_t EXPR_IntegerLiteralType(uint64_t value, bool decimal, bool unsignedSuffix, int longs, uint32_t elfClass) {
    // C's table of candidates: a decimal literal without "u" stays signed, an
    // octal or hexadecimal one takes the unsigned type of each rank as well.
    static const uint32_t kAll[] = {BT_INT, BT_UINT, BT_LONG, BT_ULONG, BT_LONGLONG, BT_ULONGLONG};
    const int firstRank = std::clamp(longs, 0, 2) + 1;
    for (uint32_t code : kAll) {
        const CArithType t = EXPR_ArithType(elfClass, code);
        if (t.rank < firstRank) continue;
        if (unsignedSuffix && t.isSigned) continue;
        if (decimal && !unsignedSuffix && !t.isSigned) continue;
        if (Holds(t, value)) return code;
    }
    return BT_ULONGLONG;
}

DataType EXPR_ResultType(uint32_t elfClass, uint32_t code) {
    if (code == BT_LONGDOUBLE) return DataType(int(elfClass), QStringLiteral("long double"), 0);
    return DataType(int(elfClass), int(code));
}

uint32_t EXPR_SizeType(uint32_t elfClass) { return elfClass == ELF_CLASS_64 ? BT_ULONG : BT_UINT; }

uint32_t EXPR_PtrDiffType(uint32_t elfClass) { return elfClass == ELF_CLASS_64 ? BT_LONG : BT_INT; }
