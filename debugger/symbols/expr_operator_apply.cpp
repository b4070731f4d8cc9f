// The value operators: arithmetic, bitwise, comparison and logical operators,
// unary sign, complement, not and increment, with their operand checks, operand
// reads and failure messages.
#include <QStringList>

#include <cmath>
#include <cstring>

#include "expr_operator.h"
#include "symbol.h"

namespace {

bool Decode(const CSymbol& s, ExprDecodedValue& d) {
    bool ok = false;
    d.integer = s.type.IsInteger();
    if (d.integer) d.raw = s.ReadRawValue(&ok);
    else d.real = s.GetValueAsDouble(&ok);
    return ok;
}

double AsDouble(const ExprDecodedValue& d) { return d.integer ? double(d.raw) : d.real; }

uint32_t ClassOf(const CSymbol& left, const CSymbol& right) { return left.elfClass ? left.elfClass : right.elfClass; }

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
    std::memcpy(&loc.pieces[0].value, bytes, size_t(count));
    result = CSymbol(name, DataType(int(elfClass), int(code)), loc);
    result.CompareValue(QByteArray(static_cast<const char*>(bytes), count));
}

namespace {

// An array or a pointer, by the program file's entry where the symbol has one:
// its type text may be a form the text reading does not take apart (an array
// of function pointers, "int(int, int)*[3]").
bool IsArrayOrPointer(const CSymbol& s) {
    constexpr uint32_t kTagArray = 1, kTagPointer = 15;
    return s.type.IsPointer() || s.type.IsArray() || s.typeTag == kTagArray || s.typeTag == kTagPointer;
}

}  // namespace

bool CExprOperator::CheckLeftOperand(int32_t opId, const CSymbol& s) {
    failedOperand = 0;
    if (!s.IsValid()) return false;
    const DataType& t = s.type;
    switch (opId) {
    case EXPR_OP_POSTINC: case EXPR_OP_POSTDEC: case EXPR_OP_SUB:
    case EXPR_OP_LAND: case EXPR_OP_LOR: case EXPR_OP_EQ: case EXPR_OP_NE:
    case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE:
    case EXPR_OP_MOD:
        return t.IsScalar();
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
    case EXPR_OP_POSTINC: case EXPR_OP_POSTDEC: case EXPR_OP_PLUS: case EXPR_OP_NEGATE:
    case EXPR_OP_ADD: case EXPR_OP_SUB: case EXPR_OP_LAND: case EXPR_OP_LOR: case EXPR_OP_EQ:
    case EXPR_OP_NE: case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE: case EXPR_OP_NOT:
        return t.IsScalar();
    case EXPR_OP_MUL: case EXPR_OP_DIV: return t.IsBaseType();
    case EXPR_OP_MOD: case EXPR_OP_COMPLEMENT: case EXPR_OP_AND: case EXPR_OP_OR: case EXPR_OP_XOR:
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
        if (left.type.IsPointer() || left.type.IsArray()) return ApplyPointerAdd(left, right, result);
        return ApplyArithmetic(left, right, result);
    case EXPR_OP_SUB: case EXPR_OP_MUL: case EXPR_OP_DIV: case EXPR_OP_MOD:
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
    if (int32_t r = ReadIfEmpty(left, 0)) return r;
    if (int32_t r = ReadIfEmpty(right, 1)) return r;
    if (!Decode(left, a)) return failedOperand = 0, EXPR_OP_ERR_VALUE;
    if (!Decode(right, b)) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    return EXPR_OP_OK;
}

int32_t CExprOperator::PrepareOperand(int32_t checkId, CSymbol& operand, ExprDecodedValue& a) {
    if (!CheckRightOperand(checkId, operand)) return EXPR_OP_ERR_TYPE;
    if (int32_t r = ReadIfEmpty(operand, 1)) return r;
    if (!Decode(operand, a)) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyArithmetic(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    const QString name = JoinedName(left, text, right);
    const uint32_t cls = ClassOf(left, right);
    if (a.integer && b.integer) {
        // Division and remainder by zero have no result: the right operand is reported.
        if ((id == EXPR_OP_DIV || id == EXPR_OP_MOD) && b.raw == 0) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        const uint64_t x = uint64_t(a.raw), y = uint64_t(b.raw);
        const bool sign = left.type.isSigned || right.type.isSigned;
        uint64_t v = 0;
        switch (id) {
        case EXPR_OP_ADD: v = x + y; break;
        case EXPR_OP_SUB: v = x - y; break;
        case EXPR_OP_MUL: v = x * y; break;
        case EXPR_OP_DIV:
        case EXPR_OP_MOD: {
            // Truncated toward zero, signed when either operand is signed (INT64_MIN / -1
            // wraps as in two's complement), unsigned otherwise, so that large unsigned
            // values divide as unsigned ones.
            uint64_t q = !sign                                  ? x / y
                         : (a.raw == INT64_MIN && b.raw == -1) ? x
                                                                : uint64_t(a.raw / b.raw);
            v = id == EXPR_OP_DIV ? q : x - q * y;
            break;
        }
        }
        MakeResult(result, name, cls, sign ? BT_LONGLONG : BT_ULONGLONG, &v, 8);
        return EXPR_OP_OK;
    }
    const double x = AsDouble(a), y = AsDouble(b);
    if ((id == EXPR_OP_DIV || id == EXPR_OP_MOD) && y == 0.0) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    double v = 0;
    switch (id) {
    case EXPR_OP_ADD: v = x + y; break;
    case EXPR_OP_SUB: v = x - y; break;
    case EXPR_OP_MUL: v = x * y; break;
    case EXPR_OP_DIV: v = x / y; break;
    case EXPR_OP_MOD: {
        // The quotient is truncated to a 64-bit integer and multiplied as one (wrapping):
        // a value whose quotient has no such integer (too large, infinite, not a
        // number) has no remainder, rather than an undefined conversion.
        const double q = std::trunc(x / y);
        if (!(std::fabs(q) < 0x1p63)) return failedOperand = 0, EXPR_OP_ERR_VALUE;
        const uint64_t product = uint64_t(int64_t(q)) * uint64_t(int64_t(std::trunc(y)));
        v = x - double(int64_t(product));
        break;
    }
    }
    if (left.type.size == 4) {
        float f = float(v);
        MakeResult(result, name, cls, BT_FLOAT, &f, 4);
    } else {
        MakeResult(result, name, cls, BT_DOUBLE, &v, 8);
    }
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyBitwise(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    const uint64_t x = uint64_t(a.raw), y = uint64_t(b.raw);
    // Values are computed in 64 bits: a count of 64 or more (or a negative one) has no result.
    if ((id == EXPR_OP_SHL || id == EXPR_OP_SHR) && y > 63) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    uint64_t v = 0;
    switch (id) {
    case EXPR_OP_AND: v = x & y; break;
    case EXPR_OP_OR: v = x | y; break;
    case EXPR_OP_XOR: v = x ^ y; break;
    case EXPR_OP_SHL: v = x << y; break;
    case EXPR_OP_SHR: v = left.type.isSigned ? uint64_t(a.raw >> y) : x >> y; break;
    }
    MakeResult(result, JoinedName(left, text, right), ClassOf(left, right),
               left.type.isSigned ? BT_LONGLONG : BT_ULONGLONG, &v, 8);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyCompare(CSymbol& left, CSymbol& right, CSymbol& result) {
    ExprDecodedValue a, b;
    if (int32_t r = PrepareOperands(left, right, a, b)) return r;
    int64_t v = 0;
    if (id == EXPR_OP_LAND || id == EXPR_OP_LOR) {
        const bool ta = a.integer ? a.raw != 0 : a.real != 0.0;
        const bool tb = b.integer ? b.raw != 0 : b.real != 0.0;
        v = id == EXPR_OP_LAND ? (ta && tb) : (ta || tb);
    } else {
        if (a.integer && b.integer) {
            // Integers compare exactly (64-bit values that a double cannot tell apart
            // are different); signed when either operand is signed.
            const bool sign = left.type.isSigned || right.type.isSigned;
            const int c = sign ? (a.raw < b.raw ? -1 : a.raw > b.raw)
                               : (uint64_t(a.raw) < uint64_t(b.raw) ? -1 : uint64_t(a.raw) > uint64_t(b.raw));
            switch (id) {
            case EXPR_OP_EQ: v = c == 0; break;
            case EXPR_OP_NE: v = c != 0; break;
            case EXPR_OP_LT: v = c < 0; break;
            case EXPR_OP_GT: v = c > 0; break;
            case EXPR_OP_LE: v = c <= 0; break;
            case EXPR_OP_GE: v = c >= 0; break;
            }
            MakeResult(result, JoinedName(left, text, right), ClassOf(left, right), BT_LONGLONG, &v, 8);
            return EXPR_OP_OK;
        }
        const double x = AsDouble(a), y = AsDouble(b);
        switch (id) {
        case EXPR_OP_EQ: v = x == y; break;
        case EXPR_OP_NE: v = x != y; break;
        case EXPR_OP_LT: v = x < y; break;
        case EXPR_OP_GT: v = x > y; break;
        case EXPR_OP_LE: v = x <= y; break;
        case EXPR_OP_GE: v = x >= y; break;
        }
    }
    MakeResult(result, JoinedName(left, text, right), ClassOf(left, right), BT_LONGLONG, &v, 8);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplySign(CSymbol& operand, CSymbol& result) {
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(EXPR_OP_NEGATE, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    if (a.integer) {
        uint64_t v = id == EXPR_OP_NEGATE ? 0 - uint64_t(a.raw) : uint64_t(a.raw);
        const bool sign = id == EXPR_OP_NEGATE || operand.type.isSigned;
        MakeResult(result, name, operand.elfClass, sign ? BT_LONGLONG : BT_ULONGLONG, &v, 8);
        return EXPR_OP_OK;
    }
    const double v = id == EXPR_OP_NEGATE ? -a.real : a.real;
    if (operand.type.size == 4) {
        float f = float(v);
        MakeResult(result, name, operand.elfClass, BT_FLOAT, &f, 4);
    } else if (operand.type.size == 8) {
        MakeResult(result, name, operand.elfClass, BT_DOUBLE, &v, 8);
    }
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyNot(CSymbol& operand, CSymbol& result) {
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(id, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    if (id == EXPR_OP_COMPLEMENT) {
        uint64_t v = ~uint64_t(a.raw);
        MakeResult(result, name, operand.elfClass, BT_ULONGLONG, &v, 8);
    } else {
        int64_t v = a.integer ? a.raw == 0 : a.real == 0.0;
        MakeResult(result, name, operand.elfClass, BT_LONGLONG, &v, 8);
    }
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyIncrement(CSymbol& operand, CSymbol& result) {
    ExprDecodedValue a;
    if (int32_t r = PrepareOperand(id, operand, a)) return r;
    const QString name = EXPR_ResultName(WrittenText() + operand.GetCachedExpressionText());
    const int step = id == EXPR_OP_POSTINC ? 1 : -1;
    if (a.integer) {
        uint64_t v = uint64_t(a.raw) + uint64_t(int64_t(step));
        MakeResult(result, name, operand.elfClass, BT_LONGLONG, &v, 8);
    } else {
        double v = a.real + step;
        MakeResult(result, name, operand.elfClass, BT_DOUBLE, &v, 8);
    }
    return EXPR_OP_OK;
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
