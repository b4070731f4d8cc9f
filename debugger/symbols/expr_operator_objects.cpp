// The operators on objects and names: address-of, dereference, indexing,
// pointer addition, member selection, casts, sizeof and the scope operator.
// Their results keep a location, a type and a parent chain, so that windows
// can expand them and the evaluator can read their bytes.
#include <cstring>

#include "elf_sym_attrs.h"
#include "elfw_macros.h"
#include "elfw_file_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "expr_c_types.h"
#include "expr_operands.h"
#include "expr_operator.h"
#include "expression.h"
#include "symbol.h"

namespace {

constexpr uint32_t kTagArray = 1, kTagPointer = 15, kTagReference = 16;

ELF_SYM_LOC ExprOperatorObjectsOnePiece(uint32_t kind, uint64_t v) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0].kind = kind;
    if (kind == ELF_LOC_VALUE) l.pieces[0].value = v;
    else l.pieces[0].address = v;
    return l;
}

// A value of the program is an array or a pointer as its type entry says: the
// compact text of a pointer to an array ("int[3]*") reads like an array.
bool IsArrayValue(const CSymbol& s) { return s.typeTag ? s.typeTag == kTagArray : s.type.IsArray(); }
bool IsPointerValue(const CSymbol& s) { return s.typeTag ? s.typeTag == kTagPointer : s.type.IsPointer(); }

bool IsStructValue(const DataType& t) { return t.baseType == 0 && !t.baseText.isEmpty() && t.declarators.isEmpty(); }

bool IsFloatType(const DataType& t) {
    return t.IsBaseType() && (t.baseType == BT_FLOAT || t.baseType == BT_DOUBLE || t.baseType == BT_LONGDOUBLE);
}

// A floating value in a 64-bit integer as the processor's own conversion gives it:
// toward zero, and the "integer indefinite" value where no integer holds it.
uint64_t ExprDoubleToInteger(UtilQuad d, bool toSigned) {
    constexpr UtilQuad kTwo63 = 9223372036854775808.0;
    if (d != d) return 1ull << 63;
    if (d > -kTwo63 && d < kTwo63) return uint64_t(int64_t(d));
    if (!toSigned && d >= kTwo63 && d < 2 * kTwo63) return uint64_t(d);
    return 1ull << 63;
}

// The operand's value converted to `to` as C converts a scalar: integers are
// extended by the operand's signedness and cut to the new size, integers and
// floating values convert into each other, anything to _Bool is 0 or 1. The
// bytes of the new value (little-endian, the new type's size).
QByteArray ExprConvertScalar(const CSymbol& from, const DataType& to, bool* ok) {
    *ok = false;
    const bool fromFloat = IsFloatType(from.type) && from.bitSize == 0 && from.typeTag != kTagArray;
    UtilQuad real = 0;
    int64_t raw = 0;
    if (fromFloat) real = from.GetValueAsReal(ok);
    else raw = IsArrayValue(from) ? int64_t(from.GetAddress()) : from.ReadRawValue(ok, true);
    if (!fromFloat && IsArrayValue(from)) *ok = raw != -1;
    if (!*ok) return {};
    const bool fromSigned = from.type.isSigned && !from.type.IsPointer();
    const uint64_t size = to.IsPointer() ? (to.size ? to.size : 4) : to.size;
    if (!to.IsPointer() && to.baseType == BT_FLOAT) {
        const float f = fromFloat ? float(real) : fromSigned ? float(raw) : float(uint64_t(raw));
        return QByteArray(reinterpret_cast<const char*>(&f), 4);
    }
    if (!to.IsPointer() && (to.baseType == BT_DOUBLE || to.baseType == BT_LONGDOUBLE)) {
        const UtilQuad q = fromFloat ? real : fromSigned ? UtilQuad(raw) : UtilQuad(uint64_t(raw));
        if (size == 16) {  // RISC-V's binary128
            QByteArray out(16, '\0');
            UtilQuadToBytes(q, reinterpret_cast<uint8_t*>(out.data()));
            return out;
        }
        if (size != 8) return *ok = false, QByteArray();  // no host type of that width
        const double d = double(q);
        return QByteArray(reinterpret_cast<const char*>(&d), 8);
    }
    if (size == 0 || size > 8) return *ok = false, QByteArray();
    uint64_t v = fromFloat ? ExprDoubleToInteger(real, to.isSigned) : uint64_t(raw);
    if (!to.IsPointer() && to.baseType == BT_BOOL) v = fromFloat ? real != 0 : raw != 0;
    return QByteArray(reinterpret_cast<const char*>(&v), int(size));
}

// Lexical blocks, functions, classes, structures, unions, namespaces, compile units.
constexpr uint32_t kExprOperatorObjectsScopeTags[7] = {0x0b, 0x2e, 0x02, 0x13, 0x17, 0x39, 0x11};

}  // namespace

// The scope a symbol's name stands for: among several scopes of that name,
// the least nested one of the last one's kind.
ELF_SYM_HANDLE GetScopeHandle(const CSymbol& s) {
    if (s.flags == 1) return s.handle;
    QList<ELF_SYM_HANDLE> list = ELFW_FindSymsByName(s.GetName(), 1, 0, 1, 0, 1);
    if (list.isEmpty()) return s.handle;
    if (list.size() == 1) return list.first();
    list = ELFW_FilterByKind(list, 7, kExprOperatorObjectsScopeTags);
    if (list.isEmpty()) return s.handle;
    ELF_SYM_HANDLE choice = list.last();
    const uint32_t kind = ELFW_GetSymKind(choice);
    qsizetype depth = ELFW_GetParentChain(choice).size();
    for (qsizetype i = list.size() - 2; i >= 0; --i) {
        if (ELFW_GetSymKind(list[i]) != kind) continue;
        const qsizetype d = ELFW_GetParentChain(list[i]).size();
        if (d < depth) {
            choice = list[i];
            depth = d;
        }
    }
    return choice;
}

namespace {

// A pointer to the object at address a, named `name`: its type the object's with
// "*" (a pointer to an array written around the dimensions, as C writes it:
// "char (*)[8]"; "char[8]*" would read as an array, whose value is no address).
// The object itself is its target, found at the pointer's value, so that "*&x"
// is x.
void MakeAddressOf(const CSymbol& object, uint64_t a, const QString& name, CSymbol& result) {
    QString typeText = object.GetTypeText(ELF_SRC_LANG_CPP);
    const qsizetype bracket = typeText.indexOf(QLatin1Char('['));
    if (object.type.IsArray() && bracket > 0)
        typeText = typeText.left(bracket).trimmed() + QStringLiteral(" (*)") + typeText.mid(bracket);
    else
        typeText += QLatin1Char('*');
    const DataType type(int(object.elfClass), typeText, 0);
    result = CSymbol(name, type, ExprOperatorObjectsOnePiece(ELF_LOC_VALUE, a));
    result.CompareValue(QByteArray(reinterpret_cast<const char*>(&a), type.size == 8 ? 8 : 4));
    CSymbol target = object;
    ELF_SYM_LOC rel{};
    rel.count = 1;
    rel.pieces[0].kind = SYM_LOC_PARENT_VALUE;
    target.location = rel;
    target.members.clear();
    target.explicitParent.reset();
    target.exprText = object.GetCachedExpressionText();
    target.index = 0;
    auto stored = std::make_unique<CSymbol>(target);
    stored->parent = &result;
    result.members[0] = std::move(stored);
}

}  // namespace

int32_t CExprOperator::ApplyAddressOf(CSymbol& operand, CSymbol& result) {
    if (!CheckRightOperand(id, operand)) return EXPR_OP_ERR_TYPE;
    const uint64_t a = operand.GetAddress();
    if (a == ~0ull) return EXPR_OP_ERR_VALUE;
    MakeAddressOf(operand, a, WrittenText() + operand.GetCachedExpressionText(), result);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyDeref(CSymbol& operand, CSymbol& result) {
    if (!CheckRightOperand(id, operand)) return EXPR_OP_ERR_TYPE;
    if (operand.typeTag == kTagPointer && operand.value.isEmpty() && operand.constValue.isEmpty()) {
        if (int32_t r = ReadOperand(operand, 0)) return failedOperand = 0, r;
    }
    result = operand.GetMember(0, true);
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyIndex(CSymbol& left, CSymbol& right, CSymbol& result) {
    if (!CheckLeftOperand(id, left) || !CheckRightOperand(id, right)) return EXPR_OP_ERR_TYPE;
    if (!right.HasConstValue()) constantOffsets = false;
    ReadIfEmpty(right, 1);
    bool ok = false;
    // The index in its own type, all of it: a negative one counts back, a 64-bit
    // one is not cut to its low half.
    const int64_t i = right.ReadRawValue(&ok, true);
    if (!ok) return failedOperand = 1, EXPR_OP_ERR_VALUE;
    if (left.typeTag == kTagPointer) {
        if (left.value.isEmpty() && left.constValue.isEmpty())
            if (int32_t r = ReadOperand(left, 0)) return failedOperand = 0, r;
        if (left.ReadValue(&ok, true) == 0) return failedOperand = 0, EXPR_OP_ERR_VALUE;  // null or unreadable
    }
    // Within the array's elements, or an int away from the pointer, the element is
    // a member of its own (cached with its parent); elsewhere "a[i]" is "*(a + i)"
    // at an address of the program's pointer width, as C computes it.
    const bool pointer = left.typeTag == kTagPointer;
    const bool asMember = pointer ? i >= INT32_MIN && i <= INT32_MAX : i >= 0 && uint64_t(i) < left.memberCount;
    if (!asMember) {
        CSymbol sum;
        if (int32_t r = ApplyPointerAdd(left, right, sum, 1)) return r;
        result = sum.GetMember(0, true);
        if (!result.IsValid()) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        return EXPR_OP_OK;
    }
    const CSymbol& m = left.GetMember(int(i), false);
    if (!m.IsValid()) {
        result = CSymbol();
        return failedOperand = 1, EXPR_OP_ERR_VALUE;
    }
    result = m;
    return EXPR_OP_OK;
}

// "p + n" and "p - n" (sign -1): the address n objects on, of the pointer's
// type; an array decays to a pointer to its first element (a sub-array of a
// multi-dimensional one), as C converts it.
int32_t CExprOperator::ApplyPointerAdd(CSymbol& pointer, CSymbol& offset, CSymbol& result, int sign) {
    // Which operand each is, for the message: "n + p" has the pointer on the right.
    const int pointerIndex = &pointer == workLeft_.get() ? 0 : 1;
    const int offsetIndex = 1 - pointerIndex;
    if (!pointer.IsValid()) return failedOperand = pointerIndex, EXPR_OP_ERR_TYPE;
    if (!offset.IsValid() || !offset.type.IsInteger() || offset.type.IsPointer() || offset.typeTag == kTagArray)
        return failedOperand = offsetIndex, EXPR_OP_ERR_TYPE;
    const bool array = pointer.typeTag == kTagArray;
    if (!array && pointer.value.isEmpty() && pointer.constValue.isEmpty())
        if (int32_t r = ReadOperand(pointer, pointerIndex)) return r;
    if (offset.value.isEmpty() && offset.constValue.isEmpty())
        if (int32_t r = ReadOperand(offset, offsetIndex)) return r;
    bool ok = true;
    const uint64_t a = array ? pointer.GetAddress() : uint64_t(pointer.ReadRawValue(&ok, true));
    if (!ok || (array && a == ~0ull)) return failedOperand = pointerIndex, EXPR_OP_ERR_VALUE;
    const int64_t b = offset.ReadRawValue(&ok, true);
    if (!ok) return failedOperand = offsetIndex, EXPR_OP_ERR_VALUE;
    // Steps of the pointed-to object or the element, structures included;
    // "void *" steps by bytes.
    const CSymbol& first = pointer.GetMember(0, false);
    uint64_t scale = first.size;
    if (scale == 0 || scale == 0xFFFFFFFFu) scale = 1;
    const uint64_t width = DataType(int(pointer.elfClass ? pointer.elfClass : EXPR_ProgramElfClass()), int(BT_POINTER)).size;
    uint64_t r = a + uint64_t(sign) * scale * uint64_t(b);
    if (width < 8) r &= (uint64_t(1) << (width * 8)) - 1;
    if (!offset.HasConstValue()) constantOffsets = false;
    const QString name = EXPR_ResultName(QLatin1Char('(') + pointer.GetCachedExpressionText() +
                                         (sign < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QString::number(b) +
                                         QLatin1Char(')'));
    if (array) {
        if (!first.IsValid()) return failedOperand = pointerIndex, EXPR_OP_ERR_VALUE;
        MakeAddressOf(first, r, name, result);
        return EXPR_OP_OK;
    }
    // The target made for the old address serves as the new one's template.
    std::unique_ptr<CSymbol> target;
    if (auto it = pointer.members.find(0); it != pointer.members.end()) {
        target = std::make_unique<CSymbol>(*it->second);
        target->explicitParent.reset();
        target->value.clear();
        target->members.clear();
    }
    result = pointer;
    result.SetParent(CSymbol());
    result.members.clear();
    if (target) {
        target->parent = &result;
        result.members[0] = std::move(target);
    }
    result.SetName(name);
    result.constValue.clear();
    result.value = QByteArray(reinterpret_cast<const char*>(&r), 8);
    result.value.truncate(int(std::min<uint64_t>(result.size ? result.size : 8, 8)));
    result.location = ExprOperatorObjectsOnePiece(ELF_LOC_VALUE, r);
    // The sum is a value of its own: a local's copy would otherwise be looked up
    // in its frame again, as the operand it was made from.
    result.locationFixed = true;
    return EXPR_OP_OK;
}

// "p - q": the number of objects between two pointers (or arrays) to objects of
// one size, of C's ptrdiff_t.
int32_t CExprOperator::ApplyPointerDiff(CSymbol& left, CSymbol& right, CSymbol& result) {
    uint64_t address[2] = {};
    uint64_t size[2] = {};
    CSymbol* sides[2] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
        CSymbol& s = *sides[i];
        if (!s.IsValid()) return failedOperand = i, EXPR_OP_ERR_TYPE;
        const bool array = s.typeTag == kTagArray;
        if (!array && s.value.isEmpty() && s.constValue.isEmpty())
            if (int32_t r = ReadOperand(s, i)) return r;
        bool ok = true;
        address[i] = array ? s.GetAddress() : uint64_t(s.ReadRawValue(&ok, true));
        if (!ok || (array && address[i] == ~0ull)) return failedOperand = i, EXPR_OP_ERR_VALUE;
        size[i] = s.GetMember(0, false).size;
        if (size[i] == 0 || size[i] == 0xFFFFFFFFu) size[i] = 1;
    }
    if (size[0] != size[1]) return failedOperand = 1, EXPR_OP_ERR_TYPE;
    const uint32_t cls = left.elfClass ? left.elfClass : right.elfClass ? right.elfClass : EXPR_ProgramElfClass();
    const CArithType t = EXPR_ArithType(cls, EXPR_PtrDiffType(cls));
    const uint64_t width = DataType(int(cls), int(BT_POINTER)).size;
    const CArithType pointerWidth = EXPR_ArithType(cls, width == 8 ? BT_LONGLONG : BT_INT);
    const int64_t bytes = EXPR_CutToType(address[0] - address[1], pointerWidth);
    const uint64_t v = uint64_t(EXPR_CutToType(uint64_t(bytes / int64_t(size[0])), t));
    MakeResult(result, EXPR_ResultName(left.GetCachedExpressionText() + text + right.GetCachedExpressionText()), cls,
               t.code, &v, int(t.size));
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyPointerMember(CSymbol& left, CSymbol& right, CSymbol& result) {
    if (!CheckLeftOperand(id, left) || !CheckRightOperand(id, right)) return EXPR_OP_ERR_TYPE;
    if (left.typeTag == kTagPointer && left.value.isEmpty() && left.constValue.isEmpty())
        if (ReadOperand(left, 0) != EXPR_OP_OK) left.CompareValue(QByteArray());
    CSymbol& target = left.GetMember(0, true);
    // No object behind the pointer is the pointer's fault; an object without the
    // member is the name's.
    if (!target.IsValid()) return result = CSymbol(), failedOperand = 0, EXPR_OP_ERR_VALUE;
    const CSymbol& m = target.FindMember(right.GetName());
    if (!m.IsValid()) {
        result = CSymbol();
        return failedOperand = 1, EXPR_OP_ERR_VALUE;
    }
    result = m;
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyMember(CSymbol& left, CSymbol& right, CSymbol& result) {
    if (!CheckLeftOperand(id, left) || !CheckRightOperand(id, right)) return EXPR_OP_ERR_TYPE;
    CSymbol* object = &left;
    if (left.typeTag == kTagReference) {
        // The members of the referenced object, found at the reference's value.
        if (left.value.isEmpty() && ReadOperand(left, 0) != EXPR_OP_OK) left.CompareValue(QByteArray());
        object = &left.GetMember(0, true);
    }
    const CSymbol& m = object->IsValid() ? object->FindMember(right.GetName()) : CSymbol::GetInvalid();
    if (!m.IsValid()) {
        result = CSymbol();
        return failedOperand = 1, EXPR_OP_ERR_VALUE;
    }
    result = m;
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyCast(CSymbol& typeOperand, CSymbol& operand, CSymbol& result) {
    if (!CheckLeftOperand(id, typeOperand) || !CheckRightOperand(id, operand)) return EXPR_OP_ERR_TYPE;
    const bool toArray = typeOperand.typeTag == kTagArray || typeOperand.type.IsArray();
    const bool fromArray = IsArrayValue(operand);
    const bool fromPointer = IsPointerValue(operand);
    // A read of the operand's value, from the target when it holds none yet.
    const auto readThen = [&](const auto& read, bool* ok) {
        auto v = read(ok);
        if (!*ok) {
            ReadOperand(operand, 1);
            v = read(ok);
        }
        return v;
    };
    const auto rawBytes = [&](bool* ok) { return operand.ReadValue(ok, false); };
    ELF_SYM_LOC loc{};
    QByteArray converted;
    bool ok = false;
    if (!toArray && (operand.type.IsScalar() || fromPointer || fromArray || operand.bitSize != 0)) {
        // A number, a pointer or an array (its address) becomes the new type's
        // value as C converts it; a bit-field by its own value, not its unit's.
        if (int32_t r = ReadIfEmpty(operand, 1)) return failedOperand = 1, r;
        converted = readThen([&](bool* done) { return ExprConvertScalar(operand, typeOperand.type, done); }, &ok);
        // Without a target the cast still has its type.
        if (!ok && !SYM_HasTarget()) converted.clear(), ok = typeOnly = true;
        if (!ok) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        uint64_t v = 0;
        std::memcpy(&v, converted.constData(), std::min<size_t>(size_t(converted.size()), 8));
        loc = ExprOperatorObjectsOnePiece(ELF_LOC_VALUE, v);
    } else if (toArray && (fromPointer || operand.GetAddress() == ~0ull)) {
        // An array at the address a pointer (or a number) holds.
        const uint64_t v = readThen(rawBytes, &ok);
        if (!ok) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        loc = ExprOperatorObjectsOnePiece(ELF_LOC_ADDRESS, v);
    } else if (operand.GetAddress() != ~0ull) {
        // A structure or an array has no conversion: its storage seen as the new type.
        loc = ExprOperatorObjectsOnePiece(ELF_LOC_ADDRESS, operand.GetAddress());
    } else {
        // A structure held in registers: its bytes as the new type.
        const uint64_t v = readThen(rawBytes, &ok);
        if (!ok) return failedOperand = 1, EXPR_OP_ERR_VALUE;
        loc = ExprOperatorObjectsOnePiece(ELF_LOC_VALUE, v);
    }
    result = typeOperand;
    result.SetName(QLatin1Char('(') + typeOperand.GetTypeText(ELF_SRC_LANG_CPP) + QLatin1Char(')') +
                   operand.GetCachedExpressionText());
    result.constValue.clear();
    result.value.clear();
    result.members.clear();
    result.SetLocation(loc);
    if (!converted.isEmpty()) result.CompareValue(converted);
    if (converted.size() > 8) result.constValue = converted;  // a binary128: no piece holds it
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplySizeof(CSymbol& operand, CSymbol& result) {
    if (!CheckRightOperand(id, operand)) return EXPR_OP_ERR_TYPE;
    // The program file knows the size of its own objects (arrays of structures
    // too); a written type name has the descriptor's.
    const bool fromFile = IsStructValue(operand.type) || (operand.handle && operand.size);
    const uint64_t n = fromFile || operand.size ? operand.size : operand.type.size;
    // Of C's size_t.
    const uint32_t cls = operand.elfClass ? operand.elfClass : EXPR_ProgramElfClass();
    const CArithType t = EXPR_ArithType(cls, EXPR_SizeType(cls));
    MakeResult(result, text + QLatin1Char('(') + operand.GetCachedExpressionText() + QLatin1Char(')'), cls, t.code, &n,
               int(t.size));
    return EXPR_OP_OK;
}

int32_t CExprOperator::ApplyScope(CSymbol& scope, CSymbol& member, CSymbol& result) {
    if (!CheckLeftOperand(id, scope) || !CheckRightOperand(id, member)) return EXPR_OP_ERR_TYPE;
    const ELF_SYM_HANDLE h = GetScopeHandle(scope);
    const QString scopeText = h ? GetQuotedScopeText(h) : scope.GetName();
    const QString memberName = member.GetName();
    const QString wanted = scopeText.isEmpty() ? memberName : scopeText + QStringLiteral("::") + memberName;
    result = CSymbol();
    bool found = false;
    for (ELF_SYM_HANDLE c : ELFW_FindSymsByName(memberName, 1, 1, 1, 1, 1)) {
        if (GetQuotedScopeText(c) != wanted) continue;
        result = CSymbol(c, ~0ull, -1, nullptr);
        found = true;
        break;
    }
    if (!found) {
        // A macro of that file: "file.c::NAME".
        CSrcLoc at{};
        at.file = ELFW_GetFileIdByPathEx(scopeText.startsWith('"') ? scopeText.mid(1).chopped(1) : scopeText);
        at.line = 2147483647;
        const QString definition = ELFW_GetMacroValue(memberName, at);
        CSymbol value;
        if (!definition.isEmpty() && EXPR_ExpandMacro(memberName, definition, &value) == 0) result = value;
    }
    result.flags = 1;
    return EXPR_OP_OK;
}
