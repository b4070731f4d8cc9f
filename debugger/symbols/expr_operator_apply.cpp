// The value operators: arithmetic, bitwise, comparison and logical operators,
// unary sign, complement, not and increment, with their operand checks, operand
// reads and failure messages.
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data_type.h"
#include "expr_c_types.h"
#include "expr_operator.h"
#include "symbol.h"

// The number and C's type for it (after the integer promotions; a pointer's
// address as an unsigned number).
struct ExprDecodedValue {
    bool integer = false;
    bool pointer = false;
    int64_t raw = 0;
    UtilQuad real = 0;  // wide enough for RISC-V's long double; float and double round from it once
    CArithType type;
};

namespace {

// An array or a pointer, by the program file's entry where the symbol has one:
// its type text may be a form the text reading does not take apart (an array
// of function pointers, "int(int, int)*[3]").
bool IsArrayOrPointer(const CSymbol& s) {
    constexpr uint32_t kTagArray = 1, kTagPointer = 15;
    return s.type.IsPointer() || s.type.IsArray() || s.typeTag == kTagArray || s.typeTag == kTagPointer;
}

// "%" takes integers only, as C's does: a floating value (a long double too) or
// a pointer has no remainder.
bool IsIntegerOperand(const CSymbol& s) {
    CArithType t;
    return EXPR_PromotedType(s, &t) && !t.floating;
}

uint32_t ClassOf(const CSymbol& left, const CSymbol& right) {
    if (left.elfClass) return left.elfClass;
    return right.elfClass ? right.elfClass : EXPR_ProgramElfClass();
}

// The operand's number and C's type for it. A pointer (or an array, by its
// address) is an unsigned number of the pointer's width; an integer is promoted;
// a base type C has no rule for computes as a 64-bit integer. Without a target
// an unread value stands in as 1 (no zero to divide by) and `standIn` is set:
// the result is known by its type only.
bool DecodeRead(const CSymbol& s, ExprDecodedValue& d);

bool Decode(const CSymbol& s, ExprDecodedValue& d, bool* standIn) {
    if (!DecodeRead(s, d)) {
        if (SYM_HasTarget()) return false;
        d.raw = 1;
        d.real = 1;
        *standIn = true;
    }
    return true;
}

bool DecodeRead(const CSymbol& s, ExprDecodedValue& d) {
    bool ok = false;
    const uint32_t cls = s.elfClass ? s.elfClass : EXPR_ProgramElfClass();
    d.pointer = IsArrayOrPointer(s);
    if (d.pointer) {
        const uint64_t width = s.typeTag == 1 || s.type.IsArray() || s.size == 0 || s.size > 8
                                   ? DataType(int(cls), int(BT_POINTER)).size
                                   : s.size;
        d.type = EXPR_ArithType(cls, width == 8 ? BT_ULONGLONG : BT_UINT);
        d.integer = true;
        d.raw = EXPR_CutToType(uint64_t(s.ReadRawValue(&ok)), d.type);
        return ok;
    }
    if (!EXPR_PromotedType(s, &d.type)) d.type = EXPR_ArithType(cls, s.type.isSigned ? BT_LONGLONG : BT_ULONGLONG);
    d.integer = !d.type.floating;
    if (d.integer) d.raw = s.ReadRawValue(&ok);
    else d.real = s.GetValueAsReal(&ok);
    return ok;
}

UtilQuad AsReal(const ExprDecodedValue& d) {
    if (!d.integer) return d.real;
    return d.type.isSigned ? UtilQuad(d.raw) : UtilQuad(uint64_t(d.raw));
}

// The value converted to the integer type t.
uint64_t As(const ExprDecodedValue& d, const CArithType& t) { return uint64_t(EXPR_CutToType(uint64_t(d.raw), t)); }

bool Truth(const ExprDecodedValue& d) { return d.integer ? d.raw != 0 : d.real != 0; }

QString JoinedName(const CSymbol& l, const QString& op, const CSymbol& r) {
    return EXPR_ResultName(l.GetCachedExpressionText() + op + r.GetCachedExpressionText());
}

}  // namespace

QString EXPR_ResultName(const QString& text) {
    if (text.size() <= EXPR_MAX_RESULT_NAME) return text;
    return text.left(EXPR_MAX_RESULT_NAME - 3) + QStringLiteral("...");
}

void CExprOperator::MakeResult(CSymbol& result, const QString& name, uint32_t elfClass, uint32_t code,
                               const void* bytes, int count) const {
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_VALUE;
    // The piece holds a value of up to 8 bytes; a wider one (a binary128) is its bytes alone.
    std::memcpy(&loc.pieces[0].value, bytes, size_t(std::min(count, 8)));
    result = CSymbol(name, EXPR_ResultType(elfClass, code), loc);
    result.CompareValue(QByteArray(static_cast<const char*>(bytes), count));
    // Kept as its constant too: a window's read again of the value piece gives 8 bytes.
    if (count > 8) result.constValue = result.value;
}

bool CExprOperator::CheckLeftOperand(int32_t opId, const CSymbol& s) {
    failedOperand = 0;
    if (!s.IsValid()) return false;
    const DataType& t = s.type;
    switch (opId) {
    case EXPR_OP_POSTINC: case EXPR_OP_POSTDEC:
        return t.IsScalar();
    case EXPR_OP_MOD: return IsIntegerOperand(s);
    // An array stands for the address of its first element.
    case EXPR_OP_SUB: case EXPR_OP_LAND: case EXPR_OP_LOR: case EXPR_OP_EQ: case EXPR_OP_NE:
    case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE:
        return t.IsScalar() || IsArrayOrPointer(s);
    case EXPR_OP_ADD: return t.IsScalar() || t.IsArray();
    case EXPR_OP_MUL: case EXPR_OP_DIV: return t.IsBaseType();
    case EXPR_OP_AND: case EXPR_OP_OR: case EXPR_OP_XOR: case EXPR_OP_SHL: case EXPR_OP_SHR:
        return t.IsInteger();
    case EXPR_OP_INDEX: return IsArrayOrPointer(s);
    case EXPR_OP_ARROW: return t.baseType == 0 && t.declarators.size() == 1 && t.declarators[0] == QLatin1String("*");
    case EXPR_OP_MEMBER:
        // A structure, or a reference to one.
        return t.baseType == 0 && !t.baseText.isEmpty() &&
               (t.declarators.isEmpty() || (t.declarators.size() == 1 && t.IsReference()));
    case EXPR_OP_CAST: return t.IsPointer() || t.IsArray() || t.IsBaseType();
    case EXPR_OP_SCOPE: return true;
    default: return false;
    }
}

bool CExprOperator::CheckRightOperand(int32_t opId, const CSymbol& s) {
    failedOperand = 1;
    if (!s.IsValid()) return false;
    const DataType& t = s.type;
    switch (opId) {
    case EXPR_OP_POSTINC: case EXPR_OP_POSTDEC: case EXPR_OP_PLUS: case EXPR_OP_NEGATE: case EXPR_OP_ADD:
        return t.IsScalar();
    case EXPR_OP_SUB: case EXPR_OP_LAND: case EXPR_OP_LOR: case EXPR_OP_EQ:
    case EXPR_OP_NE: case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE: case EXPR_OP_NOT:
        return t.IsScalar() || IsArrayOrPointer(s);
    case EXPR_OP_MUL: case EXPR_OP_DIV: return t.IsBaseType();
    case EXPR_OP_MOD: return IsIntegerOperand(s);
    case EXPR_OP_COMPLEMENT: case EXPR_OP_AND: case EXPR_OP_OR: case EXPR_OP_XOR:
    case EXPR_OP_SHL: case EXPR_OP_SHR: case EXPR_OP_INDEX:
        return t.IsInteger();
    case EXPR_OP_ADDRESS: case EXPR_OP_ARROW: case EXPR_OP_MEMBER: case EXPR_OP_SIZEOF: case EXPR_OP_SCOPE:
        return true;
    case EXPR_OP_DEREF: return IsArrayOrPointer(s);
    case EXPR_OP_CAST:
        return t.IsScalar() || (t.baseType == 0 && !t.baseText.isEmpty() && t.declarators.isEmpty()) || t.IsArray();
    default: return false;
    }
}

int32_t CExprOperator::ReadOperand(CSymbol& operand, int index) {
    if (!operand.IsValid()) {
        failedOperand = index;
        return EXPR_OP_ERR_NO_OPERATION;
    }
    ELF_SYM_LOC loc = operand.GetLocation();
    if (loc.count == 0) return EXPR_OP_OK;
    uint64_t a = operand.GetAddress();
    uint64_t n = operand.size;
    if (n != 0 && a != ~0ull) rangesRead.append({a, a + n < a ? 0 : n});
    operand.CompareValue(operand.ReadValueBytesFromImage(a, n, image));
    return EXPR_OP_OK;
}

int32_t CExprOperator::ReadIfEmpty(CSymbol& operand, int index) {
    if (!operand.value.isEmpty() || !operand.constValue.isEmpty()) return EXPR_OP_OK;
    return ReadOperand(operand, index);
}

int32_t CExprOperator::Apply(const CSymbol& leftIn, const CSymbol& rightIn, CSymbol& result) {
    rangesRead.clear();
    constantOffsets = true;
    if (binary) failedOperand = 0;
    workLeft_ = std::make_shared<CSymbol>(leftIn);
    workRight_ = std::make_shared<CSymbol>(rightIn);
    CSymbol& left = *workLeft_;
    CSymbol& right = *workRight_;
    switch (id) {
    case EXPR_OP_ADD:
        // An array decays to a pointer on either side; "n + p" is "p + n".
        if (IsArrayOrPointer(left)) return ApplyPointerAdd(left, right, result, 1);
        if (IsArrayOrPointer(right) && left.type.IsInteger()) return ApplyPointerAdd(right, left, result, 1);
        return ApplyArithmetic(left, right, result);
    case EXPR_OP_SUB:
        if (IsArrayOrPointer(left))
            return IsArrayOrPointer(right) ? ApplyPointerDiff(left, right, result) : ApplyPointerAdd(left, right, result, -1);
        if (IsArrayOrPointer(right)) return failedOperand = 1, EXPR_OP_ERR_TYPE;
        return ApplyArithmetic(left, right, result);
    case EXPR_OP_MUL: case EXPR_OP_DIV: case EXPR_OP_MOD:
        return ApplyArithmetic(left, right, result);
    case EXPR_OP_AND: case EXPR_OP_OR: case EXPR_OP_XOR: case EXPR_OP_SHL: case EXPR_OP_SHR:
        return ApplyBitwise(left, right, result);
    case EXPR_OP_LAND: case EXPR_OP_LOR: case EXPR_OP_EQ: case EXPR_OP_NE:
    case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE:
        return ApplyCompare(left, right, result);
    case EXPR_OP_COMPLEMENT: case EXPR_OP_NOT: return ApplyNot(left, result);
    case EXPR_OP_PLUS: case EXPR_OP_NEGATE: return ApplySign(left, result);
    case EXPR_OP_POSTINC: case EXPR_OP_POSTDEC: return ApplyIncrement(left, result);
    case EXPR_OP_SIZEOF: return ApplySizeof(left, result);
    case EXPR_OP_ADDRESS: return ApplyAddressOf(left, result);
    case EXPR_OP_DEREF: return ApplyDeref(left, result);
    case EXPR_OP_INDEX: return ApplyIndex(left, right, result);
    case EXPR_OP_ARROW: return ApplyPointerMember(left, right, result);
    case EXPR_OP_MEMBER: return ApplyMember(left, right, result);
    case EXPR_OP_CAST: return ApplyCast(left, right, result);
    case EXPR_OP_SCOPE: return ApplyScope(left, right, result);
    default: return EXPR_OP_ERR_NO_OPERATION;
    }
}

// The common start of the value operators: type checks, reads of operands
// that hold no bytes yet, decoding.
int32_t CExprOperator::PrepareOperands(CSymbol& left, CSymbol& right, ExprDecodedValue& a, ExprDecodedValue& b) {
    if (!CheckLeftOperand(id, left) || !CheckRightOperand(id, right)) return EXPR_OP_ERR_TYPE;
    // An array's value is its address: its elements are not read.
    if (left.typeTag != 1)
        if (int32_t r = ReadIfEmpty(left, 0)) return r;
    if (right.typeTag != 1)
        if (int32_t r = ReadIfEmpty(right, 1)) return r;
    if (!Decode(left, a, &typeOnly)) return failedOperand = 0, EXPR_OP_ERR_VALUE;
    if (!Decode(right, b, &typeOnly)) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    return EXPR_OP_OK;
}

int32_t CExprOperator::PrepareOperand(int32_t checkId, CSymbol& operand, ExprDecodedValue& a) {
    if (!CheckRightOperand(checkId, operand)) return EXPR_OP_ERR_TYPE;
    if (operand.typeTag != 1)
        if (int32_t r = ReadIfEmpty(operand, 1)) return r;
    if (!Decode(operand, a, &typeOnly)) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    return EXPR_OP_OK;
}

// Both operands converted to their common type (the usual arithmetic
// conversions), the result of that type: integers wrap at its width and divide
// as it is signed or not, floating values compute exactly enough (binary128) and
// round once to the result's type.
int32_t CExprOperator::ApplyArithmetic(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    const QString name = JoinedName(left, text, right);
    const uint32_t cls = ClassOf(left, right);
    const CArithType t = EXPR_CommonType(cls, a.type, b.type);
    if (!t.floating) {
        const uint64_t x = As(a, t), y = As(b, t);
        // Division and remainder by zero have no result: the right operand is reported.
        if ((id == EXPR_OP_DIV || id == EXPR_OP_MOD) && y == 0) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        uint64_t v = 0;
        switch (id) {
        case EXPR_OP_ADD: v = x + y; break;
        case EXPR_OP_SUB: v = x - y; break;
        case EXPR_OP_MUL: v = x * y; break;
        case EXPR_OP_DIV:
        case EXPR_OP_MOD: {
            // Truncated toward zero; the most negative value divided by -1 wraps.
            const int64_t sx = int64_t(x), sy = int64_t(y);
            const uint64_t q = !t.isSigned                        ? x / y
                               : (sx == INT64_MIN && sy == -1) ? x
                                                                : uint64_t(sx / sy);
            v = id == EXPR_OP_DIV ? q : x - q * y;
            break;
        }
        }
        v = uint64_t(EXPR_CutToType(v, t));
        MakeResult(result, name, cls, t.code, &v, int(t.size));
        return EXPR_OP_OK;
    }
    const UtilQuad x = AsReal(a), y = AsReal(b);
    if (id == EXPR_OP_DIV && y == 0) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    UtilQuad v = 0;
    switch (id) {
    case EXPR_OP_ADD: v = x + y; break;
    case EXPR_OP_SUB: v = x - y; break;
    case EXPR_OP_MUL: v = x * y; break;
    case EXPR_OP_DIV: v = x / y; break;
    }
    MakeFloatingResult(result, name, cls, t, v);
    return EXPR_OP_OK;
}

// "&", "|" and "^" in the common type; a shift in the promoted left operand's
// type, by a count below its width.
int32_t CExprOperator::ApplyBitwise(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    const uint32_t cls = ClassOf(left, right);
    const bool shift = id == EXPR_OP_SHL || id == EXPR_OP_SHR;
    const CArithType t = shift ? a.type : EXPR_CommonType(cls, a.type, b.type);
    const uint64_t x = As(a, t), y = As(b, t);
    if (shift && ((b.type.isSigned && b.raw < 0) || uint64_t(b.raw) >= uint64_t(t.size) * 8))
        return failedOperand = 1, EXPR_OP_ERR_VALUE;
    const uint64_t count = uint64_t(b.raw);
    uint64_t v = 0;
    switch (id) {
    case EXPR_OP_AND: v = x & y; break;
    case EXPR_OP_OR: v = x | y; break;
    case EXPR_OP_XOR: v = x ^ y; break;
    case EXPR_OP_SHL: v = x << count; break;
    // A signed value shifts in its sign (as GCC defines it); an unsigned one, of
    // its own width, zeros.
    case EXPR_OP_SHR: v = t.isSigned ? uint64_t(int64_t(x) >> count) : x >> count; break;
    }
    v = uint64_t(EXPR_CutToType(v, t));
    MakeResult(result, JoinedName(left, text, right), cls, t.code, &v, int(t.size));
    return EXPR_OP_OK;
}

// Comparisons and logical operators give an int, 0 or 1. Numbers compare in their
// common type, pointers by address.
int32_t CExprOperator::ApplyCompare(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    const uint32_t cls = ClassOf(left, right);
    int32_t v = 0;
    if (id == EXPR_OP_LAND || id == EXPR_OP_LOR) {
        v = id == EXPR_OP_LAND ? (Truth(a) && Truth(b)) : (Truth(a) || Truth(b));
    } else {
        int c = 0;
        if (a.integer && b.integer) {
            // Integers compare exactly (64-bit values that a double cannot tell apart
            // are different).
            const CArithType t = a.pointer || b.pointer ? EXPR_ArithType(cls, BT_ULONGLONG)
                                                        : EXPR_CommonType(cls, a.type, b.type);
            const uint64_t x = As(a, t), y = As(b, t);
            c = t.isSigned ? (int64_t(x) < int64_t(y) ? -1 : int64_t(x) > int64_t(y)) : (x < y ? -1 : x > y);
        } else {
            const UtilQuad x = AsReal(a), y = AsReal(b);
            // Unordered (a NaN): only "!=" holds.
            c = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
        }
        switch (id) {
        case EXPR_OP_EQ: v = c == 0; break;
        case EXPR_OP_NE: v = c != 0; break;
        case EXPR_OP_LT: v = c == -1; break;
        case EXPR_OP_GT: v = c == 1; break;
        case EXPR_OP_LE: v = c == -1 || c == 0; break;
        case EXPR_OP_GE: v = c == 1 || c == 0; break;
        }
    }
    MakeResult(result, JoinedName(left, text, right), cls, BT_INT, &v, 4);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplySign(CSymbol& operand, CSymbol& result) {
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(EXPR_OP_NEGATE, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    const uint32_t cls = ClassOf(operand, operand);
    if (a.integer) {
        const uint64_t x = As(a, a.type);
        const uint64_t v = uint64_t(EXPR_CutToType(id == EXPR_OP_NEGATE ? 0 - x : x, a.type));
        MakeResult(result, name, cls, a.type.code, &v, int(a.type.size));
        return EXPR_OP_OK;
    }
    MakeFloatingResult(result, name, cls, a.type, id == EXPR_OP_NEGATE ? -a.real : a.real);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyNot(CSymbol& operand, CSymbol& result) {
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(id, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    const uint32_t cls = ClassOf(operand, operand);
    if (id == EXPR_OP_COMPLEMENT) {
        const uint64_t v = uint64_t(EXPR_CutToType(~As(a, a.type), a.type));
        MakeResult(result, name, cls, a.type.code, &v, int(a.type.size));
    } else {
        const int32_t v = !Truth(a);
        MakeResult(result, name, cls, BT_INT, &v, 4);
    }
    return EXPR_OP_OK;
}

// The value one up or down, of the operand's own type (the operand itself is
// not changed); a pointer steps by its object.
int32_t CExprOperator::ApplyIncrement(CSymbol& operand, CSymbol& result) {
    const int step = id == EXPR_OP_POSTINC ? 1 : -1;
    if (IsArrayOrPointer(operand) && operand.type.IsPointer()) {
        const uint32_t cls = ClassOf(operand, operand);
        const int32_t one = 1;
        ELF_SYM_LOC loc{};
        loc.count = 1;
        loc.pieces[0].kind = ELF_LOC_VALUE;
        loc.pieces[0].value = 1;
        CSymbol offset(QStringLiteral("1"), DataType(int(cls), int(BT_INT)), loc);
        offset.CompareValue(QByteArray(reinterpret_cast<const char*>(&one), 4));
        return ApplyPointerAdd(operand, offset, result, step);
    }
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(id, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    const uint32_t cls = ClassOf(operand, operand);
    if (a.integer) {
        // A plain integer keeps its own type; a _Bool, an enumeration or a
        // bit-field computes in its promoted one.
        const uint32_t own = operand.type.baseType;
        const bool plain = operand.bitSize == 0 && own >= BT_CHAR && own <= BT_ULONGLONG;
        const CArithType t = plain ? EXPR_ArithType(cls, own) : a.type;
        const uint64_t v = uint64_t(EXPR_CutToType(uint64_t(a.raw) + uint64_t(int64_t(step)), t));
        MakeResult(result, name, cls, t.code, &v, int(t.size));
    } else {
        MakeFloatingResult(result, name, cls, a.type, a.real + step);
    }
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyTruth(const CSymbol& in, bool* truth) {
    rangesRead.clear();
    workLeft_ = std::make_shared<CSymbol>(in);
    workRight_ = std::make_shared<CSymbol>();
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(EXPR_OP_NOT, *workLeft_, a)) return failedOperand = 0, r;
    *truth = Truth(a);
    return EXPR_OP_OK;
}

void CExprOperator::ApplyDecided(const CSymbol& left, bool truth, CSymbol& result) const {
    const int32_t v = truth;
    MakeResult(result, EXPR_ResultName(left.GetCachedExpressionText() + text), ClassOf(left, left), BT_INT, &v, 4);
}

int32_t CExprOperator::ApplyConditional(const CSymbol& condition, const CSymbol& takenIn, const CSymbol* other,
                                        bool takenFirst, CSymbol& result) {
    rangesRead.clear();
    workLeft_ = std::make_shared<CSymbol>(condition);
    workRight_ = std::make_shared<CSymbol>(takenIn);
    CSymbol& taken = *workRight_;
    CArithType mine, theirs;
    if (!other || !EXPR_PromotedType(taken, &mine) || !EXPR_PromotedType(*other, &theirs)) {
        result = taken;
        return EXPR_OP_OK;
    }
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(EXPR_OP_NOT, taken, a)) return r;
    const uint32_t cls = ClassOf(taken, *other);
    const CArithType t = EXPR_CommonType(cls, mine, theirs);
    const CSymbol& first = takenFirst ? taken : *other;
    const CSymbol& second = takenFirst ? *other : taken;
    const QString name = EXPR_ResultName(condition.GetCachedExpressionText() + QLatin1Char('?') +
                                         first.GetCachedExpressionText() + QLatin1Char(':') +
                                         second.GetCachedExpressionText());
    if (t.floating) {
        MakeFloatingResult(result, name, cls, t, AsReal(a));
    } else {
        const uint64_t v = As(a, t);
        MakeResult(result, name, cls, t.code, &v, int(t.size));
    }
    return EXPR_OP_OK;
}

// A floating result of type t, rounded once from the exact one: a float's 4
// bytes, a binary128 long double's 16, else a double's 8.
void CExprOperator::MakeFloatingResult(CSymbol& result, const QString& name, uint32_t elfClass, const CArithType& t,
                                       UtilQuad v) const {
    if (t.code == BT_FLOAT) {
        const float f = float(v);
        MakeResult(result, name, elfClass, BT_FLOAT, &f, 4);
    } else if (t.code == BT_LONGDOUBLE && t.size == 16) {
        uint8_t bytes[16];
        UtilQuadToBytes(v, bytes);
        MakeResult(result, name, elfClass, BT_LONGDOUBLE, bytes, 16);
    } else {
        const double d = double(v);
        MakeResult(result, name, elfClass, t.code == BT_LONGDOUBLE && t.size == 8 ? BT_LONGDOUBLE : BT_DOUBLE, &d, 8);
    }
}

QString CExprOperator::GetErrorText(int32_t code, const CSymbol& leftIn, const CSymbol& rightIn) const {
    const CSymbol& left = workLeft_ ? *workLeft_ : leftIn;
    const CSymbol& right = workRight_ ? *workRight_ : rightIn;
    QString msg = QStringLiteral("Error evaluating operator ") + text + QStringLiteral(" : ");
    // A unary operator's single operand is reported as the right one.
    const CSymbol& s = binary ? (failedOperand == 0 ? left : right) : left;
    const QString side = failedOperand == 0 ? QStringLiteral("left") : QStringLiteral("right");
    if (code == EXPR_OP_ERR_TYPE) return msg + side + QStringLiteral(" operand has invalid type \"") +
                                         s.GetTypeText(ELF_SRC_LANG_CPP) + QLatin1Char('"');
    if (code == EXPR_OP_ERR_VALUE) {
        // A member name has no value of its own: the name is what was wrong.
        if ((id == EXPR_OP_ARROW || id == EXPR_OP_MEMBER) && failedOperand == 1)
            return msg + QStringLiteral("right operand has invalid value ") + right.GetName();
        bool ok = false;
        int64_t raw = s.ReadRawValue(&ok);
        // An operand the target could not give has no value to show, not 0.
        if (!ok) return msg + side + QStringLiteral(" operand value is not available");
        msg += side + QStringLiteral(" operand has invalid value ");
        if (s.type.IsInteger()) {
            return msg + (s.type.isSigned ? QString::number(raw) : QString::number(uint64_t(raw))) +
                   QStringLiteral(" (0x%1)").arg(uint64_t(raw), 0, 16);
        }
        return msg + QString::number(s.GetValueAsDouble(nullptr), 'g', 17);
    }
    return msg + QStringLiteral("unknown error");
}
