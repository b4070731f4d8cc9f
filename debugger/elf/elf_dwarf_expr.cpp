#include "elf_dwarf_expr.h"

#include <dwarf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace {

// One stack entry: its bits (an integer's low bytes, a float's IEEE bits) and
// its base type (size 0: the generic type).
struct Entry {
    uint64_t bits = 0;
    ELF_EXPR_TYPE type;
};

uint64_t MaskOf(uint32_t bytes) { return bytes >= 8 || bytes == 0 ? ~0ull : (1ull << (8 * bytes)) - 1; }

int64_t SignedOf(uint64_t v, uint32_t bytes) {
    const uint32_t bits = bytes >= 8 || bytes == 0 ? 64 : 8 * bytes;
    return bits == 64 ? int64_t(v) : int64_t(v << (64 - bits)) >> (64 - bits);
}

bool IsFloat(const ELF_EXPR_TYPE& t) { return t.encoding == DW_ATE_float && (t.size == 4 || t.size == 8); }
// The generic type counts as signed when a value changes type, as gdb takes it.
bool IsSignedType(const ELF_EXPR_TYPE& t) {
    return t.size == 0 || t.encoding == DW_ATE_signed || t.encoding == DW_ATE_signed_char;
}

double FloatOf(const Entry& e) {
    if (e.type.size == 4) {
        const uint32_t b = uint32_t(e.bits);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    double d;
    std::memcpy(&d, &e.bits, 8);
    return d;
}

// A float of the type's size; single-precision arithmetic rounds as the float's own.
Entry FloatEntry(double v, const ELF_EXPR_TYPE& t) {
    Entry e{0, t};
    if (t.size == 4) {
        const float f = float(v);
        uint32_t b;
        std::memcpy(&b, &f, 4);
        e.bits = b;
    } else {
        std::memcpy(&e.bits, &v, 8);
    }
    return e;
}

// The stack of one evaluation: typed entries, generic ones address-sized, bounded.
class Stack {
public:
    explicit Stack(uint8_t addressSize) : addressSize_(addressSize >= 8 || addressSize == 0 ? 8 : addressSize) {}
    bool Push(uint64_t v) { return PushEntry(Entry{v, {}}); }
    bool PushEntry(Entry e) {
        if (values_.size() >= ELF_EXPR_MAX_STACK) return false;
        e.bits &= MaskOf(Size(e.type));
        values_.push_back(e);
        return true;
    }
    bool Pop(uint64_t* v) {
        Entry e;
        if (!PopEntry(&e)) return false;
        *v = e.bits;
        return true;
    }
    bool PopEntry(Entry* e) {
        if (values_.empty()) return false;
        *e = values_.back();
        values_.pop_back();
        return true;
    }
    /// The entry `depth` below the top (0: the top).
    bool PeekEntry(uint64_t depth, Entry* e) const {
        if (depth >= values_.size()) return false;
        *e = values_[values_.size() - 1 - depth];
        return true;
    }
    bool Peek(uint64_t depth, uint64_t* v) const {
        Entry e;
        if (!PeekEntry(depth, &e)) return false;
        *v = e.bits;
        return true;
    }
    size_t Size() const { return values_.size(); }
    /// Bytes of a value of the type (the generic type's: an address's).
    uint32_t Size(const ELF_EXPR_TYPE& t) const { return t.size ? t.size : addressSize_; }
    int64_t Signed(uint64_t v) const { return SignedOf(v, addressSize_); }
    uint32_t Bits() const { return 8 * addressSize_; }

private:
    std::vector<Entry> values_;
    uint32_t addressSize_;
};

// The index of the operation that starts at byte offset target; ops.size() for
// the end of the expression (past every operation); -1 for no operation.
int64_t BranchTarget(const std::vector<DWA_LOC_OP>& ops, uint64_t target) {
    uint64_t last = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].offset == target) return int64_t(i);
        last = std::max(last, ops[i].offset);
    }
    return target > last ? int64_t(ops.size()) : -1;
}

// Binary operations on the two top entries (a below b).
bool Binary(Stack& s, uint8_t atom) {
    uint64_t b = 0, a = 0;
    if (!s.Pop(&b) || !s.Pop(&a)) return false;
    const int64_t sa = s.Signed(a), sb = s.Signed(b);
    uint64_t r = 0;
    switch (atom) {
    case DW_OP_and: r = a & b; break;
    case DW_OP_or: r = a | b; break;
    case DW_OP_xor: r = a ^ b; break;
    case DW_OP_plus: r = a + b; break;
    case DW_OP_minus: r = a - b; break;
    case DW_OP_mul: r = a * b; break;
    case DW_OP_div:
        // Signed division; by zero, or the one quotient that overflows, is no value.
        if (sb == 0 || (sb == -1 && sa == s.Signed(uint64_t(1) << (s.Bits() - 1)))) return false;
        r = uint64_t(sa / sb);
        break;
    case DW_OP_mod:
        if (b == 0) return false;
        r = a % b;
        break;
    case DW_OP_shl: r = b >= s.Bits() ? 0 : a << b; break;
    case DW_OP_shr: r = b >= s.Bits() ? 0 : a >> b; break;
    case DW_OP_shra: r = uint64_t(sa >> (b >= s.Bits() ? s.Bits() - 1 : b)); break;
    case DW_OP_eq: r = sa == sb; break;
    case DW_OP_ne: r = sa != sb; break;
    case DW_OP_lt: r = sa < sb; break;
    case DW_OP_le: r = sa <= sb; break;
    case DW_OP_gt: r = sa > sb; break;
    case DW_OP_ge: r = sa >= sb; break;
    default: return false;
    }
    return s.Push(r);
}

bool IsBinary(uint8_t a) {
    switch (a) {
    case DW_OP_and: case DW_OP_or: case DW_OP_xor: case DW_OP_plus: case DW_OP_minus: case DW_OP_mul:
    case DW_OP_div: case DW_OP_mod: case DW_OP_shl: case DW_OP_shr: case DW_OP_shra: case DW_OP_eq:
    case DW_OP_ne: case DW_OP_lt: case DW_OP_le: case DW_OP_gt: case DW_OP_ge:
        return true;
    default: return false;
    }
}

// Binary operations on entries of a base type: both of the same type; a
// comparison gives a generic 0 or 1.
bool TypedBinary(Stack& s, uint8_t atom, const Entry& a, const Entry& b) {
    if (!(a.type == b.type)) {
        // A shift counts by any integer.
        const bool shift = atom == DW_OP_shl || atom == DW_OP_shr || atom == DW_OP_shra;
        if (!shift || b.type.encoding == DW_ATE_float || a.type.encoding == DW_ATE_float) return false;
    }
    const ELF_EXPR_TYPE t = a.type;
    if (t.encoding == DW_ATE_float) {
        if (!IsFloat(t)) return false;
        const double x = FloatOf(a), y = FloatOf(b);
        switch (atom) {
        case DW_OP_eq: return s.Push(x == y);
        case DW_OP_ne: return s.Push(x != y);
        case DW_OP_lt: return s.Push(x < y);
        case DW_OP_le: return s.Push(x <= y);
        case DW_OP_gt: return s.Push(x > y);
        case DW_OP_ge: return s.Push(x >= y);
        default: break;
        }
        if (t.size == 4) {
            const float fx = float(x), fy = float(y);
            switch (atom) {
            case DW_OP_plus: return s.PushEntry(FloatEntry(fx + fy, t));
            case DW_OP_minus: return s.PushEntry(FloatEntry(fx - fy, t));
            case DW_OP_mul: return s.PushEntry(FloatEntry(fx * fy, t));
            case DW_OP_div: return s.PushEntry(FloatEntry(fx / fy, t));
            default: return false;
            }
        }
        switch (atom) {
        case DW_OP_plus: return s.PushEntry(FloatEntry(x + y, t));
        case DW_OP_minus: return s.PushEntry(FloatEntry(x - y, t));
        case DW_OP_mul: return s.PushEntry(FloatEntry(x * y, t));
        case DW_OP_div: return s.PushEntry(FloatEntry(x / y, t));
        default: return false;
        }
    }
    const uint32_t bytes = s.Size(t), bits = 8 * bytes;
    const bool sign = IsSignedType(t);
    const int64_t sa = SignedOf(a.bits, bytes), sb = SignedOf(b.bits, bytes);
    const uint64_t ua = a.bits, ub = b.bits;
    uint64_t r = 0;
    switch (atom) {
    case DW_OP_and: r = ua & ub; break;
    case DW_OP_or: r = ua | ub; break;
    case DW_OP_xor: r = ua ^ ub; break;
    case DW_OP_plus: r = ua + ub; break;
    case DW_OP_minus: r = ua - ub; break;
    case DW_OP_mul: r = ua * ub; break;
    case DW_OP_div:
    case DW_OP_mod:
        if (ub == 0 || (sign && sb == -1 && sa == SignedOf(uint64_t(1) << (bits - 1), bytes))) return false;
        if (atom == DW_OP_div) r = sign ? uint64_t(sa / sb) : ua / ub;
        else r = sign ? uint64_t(sa % sb) : ua % ub;
        break;
    case DW_OP_shl: r = ub >= bits ? 0 : ua << ub; break;
    case DW_OP_shr: r = ub >= bits ? 0 : ua >> ub; break;
    case DW_OP_shra: r = uint64_t(sa >> (ub >= bits ? bits - 1 : ub)); break;
    case DW_OP_eq: return s.Push(ua == ub);
    case DW_OP_ne: return s.Push(ua != ub);
    case DW_OP_lt: return s.Push(sign ? sa < sb : ua < ub);
    case DW_OP_le: return s.Push(sign ? sa <= sb : ua <= ub);
    case DW_OP_gt: return s.Push(sign ? sa > sb : ua > ub);
    case DW_OP_ge: return s.Push(sign ? sa >= sb : ua >= ub);
    default: return false;
    }
    return s.PushEntry(Entry{r, t});
}

// The entry as a value of another type (DW_OP_convert): a number converted
// between integers and floats, an integer extended by its own signedness.
bool Convert(const Stack& s, const Entry& e, const ELF_EXPR_TYPE& to, Entry* out) {
    if ((e.type.encoding == DW_ATE_float && !IsFloat(e.type)) || (to.encoding == DW_ATE_float && !IsFloat(to)))
        return false;
    if (IsFloat(e.type)) {
        const double v = FloatOf(e);
        if (IsFloat(to)) {
            *out = FloatEntry(v, to);
            return true;
        }
        // An integer holds the float's whole part, when it has one.
        const uint32_t bits = 8 * s.Size(to);
        const double limit = std::ldexp(1.0, int(bits) - (IsSignedType(to) ? 1 : 0));
        if (!(v > (IsSignedType(to) ? -limit - 1 : -1.0) && v < limit)) return false;
        *out = Entry{IsSignedType(to) ? uint64_t(int64_t(v)) : uint64_t(v), to};
        return true;
    }
    const bool sign = IsSignedType(e.type);
    const int64_t sv = SignedOf(e.bits, s.Size(e.type));
    const uint64_t uv = e.bits & MaskOf(s.Size(e.type));
    if (IsFloat(to)) {
        if (to.size == 4) *out = FloatEntry(sign ? float(sv) : float(uv), to);
        else *out = FloatEntry(sign ? double(sv) : double(uv), to);
        return true;
    }
    *out = Entry{sign ? uint64_t(sv) : uv, to};
    return true;
}

// size bytes of a value that starts in a DWARF register: a value wider than
// a general register goes on in the registers after it, the first holding the
// low bytes (big-endian: the high bytes).
bool RegisterValue(ELF_ExprFrame& frame, const ELF_EXPR& expr, uint32_t reg, uint32_t size, uint64_t* value) {
    const uint32_t width = expr.addressSize;
    if (width == 0 || width >= size || !frame.GeneralRegister(reg)) return frame.Register(reg, value);
    uint64_t v = 0;
    for (uint32_t k = 0; k * width < size; ++k) {
        uint64_t part = 0;
        if (!frame.GeneralRegister(reg + k) || !frame.Register(reg + k, &part)) return false;
        part &= MaskOf(width);
        v = expr.bigEndian ? (v << (8 * width)) | part : v | (part << (8 * width * k));
    }
    *value = v;
    return true;
}

// The type a typed operation names; false when the reader gave none.
bool OperationType(const ELF_EXPR& expr, size_t i, ELF_EXPR_TYPE* type) {
    if (i >= expr.types.size()) return false;
    *type = expr.types[i];
    return true;
}

}  // namespace

bool ELF_IsTypedOperation(uint8_t atom) {
    switch (atom) {
    case DW_OP_regval_type: case DW_OP_deref_type: case DW_OP_const_type: case DW_OP_convert:
    case DW_OP_reinterpret: case DW_OP_GNU_regval_type: case DW_OP_GNU_deref_type: case DW_OP_GNU_const_type:
    case DW_OP_GNU_convert: case DW_OP_GNU_reinterpret:
        return true;
    default: return false;
    }
}

uint64_t ELF_TypedOperationType(const DWA_LOC_OP& op) {
    switch (op.atom) {
    case DW_OP_regval_type: case DW_OP_GNU_regval_type: case DW_OP_deref_type: case DW_OP_GNU_deref_type:
        return op.operand2;
    default: return op.operand1;
    }
}

bool ELF_NamesBaseType(const DWA_LOC_OP& op, uint64_t* typeOffset) {
    if (ELF_IsTypedOperation(op.atom)) {
        *typeOffset = ELF_TypedOperationType(op);
        return true;
    }
    uint32_t reg = 0;
    const bool entry = op.atom == DW_OP_entry_value || op.atom == DW_OP_GNU_entry_value;
    return entry && ELF_BlockRegister(op.block, &reg, typeOffset) && *typeOffset != 0;
}

bool ELF_BlockRegister(const std::vector<uint8_t>& block, uint32_t* reg, uint64_t* typeOffset) {
    if (typeOffset) *typeOffset = 0;
    if (block.size() == 1 && block[0] >= DW_OP_reg0 && block[0] <= DW_OP_reg31) {
        *reg = block[0] - DW_OP_reg0;
        return true;
    }
    const bool typed = !block.empty() && (block[0] == DW_OP_regval_type || block[0] == DW_OP_GNU_regval_type);
    if (block.size() < 2 || (block[0] != DW_OP_regx && !typed)) return false;
    uint64_t operands[2] = {};
    size_t i = 1;
    for (int k = 0; k < (typed ? 2 : 1); ++k, ++i) {
        unsigned shift = 0;
        for (; i < block.size() && shift < 35; ++i, shift += 7) {
            operands[k] |= uint64_t(block[i] & 0x7F) << shift;
            if (!(block[i] & 0x80)) break;
        }
        if (i >= block.size() || (block[i] & 0x80)) return false;  // unterminated
    }
    if (i != block.size() || operands[0] > UINT32_MAX) return false;
    *reg = uint32_t(operands[0]);
    if (typeOffset && typed) *typeOffset = operands[1];
    return true;
}

ELF_EXPR_RESULT ELF_EvalExpression(const ELF_EXPR& expr, ELF_ExprFrame& frame) {
    const ELF_EXPR_RESULT failed{};
    const std::vector<DWA_LOC_OP>& ops = expr.ops;
    if (ops.empty()) return failed;
    Stack s(expr.addressSize);
    const uint32_t addressSize = expr.addressSize && expr.addressSize <= 8 ? expr.addressSize : 8;
    size_t i = 0;
    for (uint32_t steps = 0; i < ops.size(); ++steps) {
        if (steps >= ELF_EXPR_MAX_STEPS) return failed;
        const DWA_LOC_OP& op = ops[i];
        const uint8_t a = op.atom;
        uint64_t v = 0, w = 0;
        Entry e, f, g;
        bool ok = true;
        size_t next = i + 1;
        if (a >= DW_OP_lit0 && a <= DW_OP_lit31) {
            ok = s.Push(a - DW_OP_lit0);
        } else if (a >= DW_OP_breg0 && a <= DW_OP_breg31) {
            ok = frame.Register(a - DW_OP_breg0, &v) && s.Push(v + op.operand1);
        } else if (a >= DW_OP_reg0 && a <= DW_OP_reg31) {
            // A register names the object's place, so it is the whole description.
            if (ops.size() != 1) return failed;
            return ELF_EXPR_RESULT{ELF_EXPR_REGISTER, 0, uint32_t(a - DW_OP_reg0)};
        } else if (IsBinary(a)) {
            Entry top, below;
            if (!s.PeekEntry(0, &top) || !s.PeekEntry(1, &below)) return failed;
            if (top.type.size == 0 && below.type.size == 0) {
                ok = Binary(s, a);
            } else {
                ok = s.PopEntry(&top) && s.PopEntry(&below) && TypedBinary(s, a, below, top);
            }
        } else if (ELF_IsTypedOperation(a)) {
            ELF_EXPR_TYPE type;
            if (!OperationType(expr, i, &type)) return failed;
            switch (a) {
            case DW_OP_regval_type: case DW_OP_GNU_regval_type:
                // The register's low bytes hold a value of the type.
                ok = op.operand1 <= UINT32_MAX && type.size &&
                     RegisterValue(frame, expr, uint32_t(op.operand1), type.size, &v) &&
                     s.PushEntry(Entry{v, type});
                break;
            case DW_OP_deref_type: case DW_OP_GNU_deref_type:
                ok = op.operand1 >= 1 && op.operand1 <= 8 && type.size && s.Pop(&v) &&
                     frame.Memory(v, uint32_t(op.operand1), &w) && s.PushEntry(Entry{w, type});
                break;
            case DW_OP_const_type: case DW_OP_GNU_const_type: {
                const size_t n = op.block.size();
                if (n == 0 || n > 8 || !type.size) return failed;
                for (size_t k = 0; k < n; ++k)
                    v |= uint64_t(op.block[k]) << (8 * (expr.bigEndian ? n - 1 - k : k));
                ok = s.PushEntry(Entry{v, type});
                break;
            }
            case DW_OP_convert: case DW_OP_GNU_convert: {
                Entry to;
                ok = s.PopEntry(&e) && Convert(s, e, type, &to) && s.PushEntry(to);
                break;
            }
            default:  // DW_OP_reinterpret: the same bits as a value of the type
                ok = s.PopEntry(&e) && s.Size(e.type) == s.Size(type) && s.PushEntry(Entry{e.bits, type});
                break;
            }
        } else {
            switch (a) {
            case DW_OP_addr: case DW_OP_addrx: case DW_OP_GNU_addr_index:
            case DW_OP_const1u: case DW_OP_const2u: case DW_OP_const4u: case DW_OP_const8u: case DW_OP_constu:
            case DW_OP_constx: case DW_OP_GNU_const_index:
                ok = s.Push(op.operand1);
                break;
            case DW_OP_const1s: case DW_OP_const2s: case DW_OP_const4s: case DW_OP_const8s: case DW_OP_consts:
                ok = s.Push(op.operand1);  // sign-extended by the reader, cut to the address size here
                break;
            case DW_OP_regx:
                if (ops.size() != 1 || op.operand1 > UINT32_MAX) return failed;
                return ELF_EXPR_RESULT{ELF_EXPR_REGISTER, 0, uint32_t(op.operand1)};
            case DW_OP_bregx:
                ok = op.operand1 <= UINT32_MAX && frame.Register(uint32_t(op.operand1), &v) && s.Push(v + op.operand2);
                break;
            case DW_OP_fbreg: ok = frame.FrameBase(&v) && s.Push(v + op.operand1); break;
            case DW_OP_call_frame_cfa: ok = frame.Cfa(&v) && s.Push(v); break;
            case DW_OP_dup: ok = s.PeekEntry(0, &e) && s.PushEntry(e); break;
            case DW_OP_drop: ok = s.PopEntry(&e); break;
            case DW_OP_over: ok = s.PeekEntry(1, &e) && s.PushEntry(e); break;
            case DW_OP_pick: ok = s.PeekEntry(op.operand1 & 0xFF, &e) && s.PushEntry(e); break;
            case DW_OP_swap: ok = s.PopEntry(&e) && s.PopEntry(&f) && s.PushEntry(e) && s.PushEntry(f); break;
            case DW_OP_rot:
                // The top moves to third, the second and third move up.
                ok = s.PopEntry(&e) && s.PopEntry(&f) && s.PopEntry(&g) && s.PushEntry(e) && s.PushEntry(g) &&
                     s.PushEntry(f);
                break;
            case DW_OP_abs: case DW_OP_neg: {
                if (!s.PopEntry(&e)) return failed;
                if (e.type.encoding == DW_ATE_float) {
                    // The sign bit: cleared, or turned over.
                    if (!IsFloat(e.type)) return failed;
                    const uint64_t sign = uint64_t(1) << (8 * e.type.size - 1);
                    e.bits = a == DW_OP_abs ? e.bits & ~sign : e.bits ^ sign;
                } else if (a == DW_OP_neg || SignedOf(e.bits, s.Size(e.type)) < 0) {
                    // An unsigned value of a base type is its own absolute value.
                    if (a == DW_OP_neg || IsSignedType(e.type)) e.bits = 0 - e.bits;
                }
                ok = s.PushEntry(e);
                break;
            }
            case DW_OP_not:
                ok = s.PopEntry(&e) && e.type.encoding != DW_ATE_float && s.PushEntry(Entry{~e.bits, e.type});
                break;
            case DW_OP_plus_uconst:
                ok = s.PopEntry(&e) && e.type.encoding != DW_ATE_float && s.PushEntry(Entry{e.bits + op.operand1, e.type});
                break;
            case DW_OP_deref:
                ok = s.Pop(&v) && frame.Memory(v, addressSize, &w) && s.Push(w);
                break;
            case DW_OP_deref_size:
                ok = op.operand1 >= 1 && op.operand1 <= addressSize && s.Pop(&v) &&
                     frame.Memory(v, uint32_t(op.operand1), &w) && s.Push(w);
                break;
            case DW_OP_entry_value: case DW_OP_GNU_entry_value: {
                // The register's value on entry; read as a base type
                // (DW_OP_regval_type), of that type's width: a double entered
                // in an FP register is wider than the generic type of a 32-bit
                // core, a single's low half of its (NaN-boxed) register.
                uint32_t reg = 0;
                ELF_EXPR_TYPE type;
                const bool typed = i < expr.types.size() && expr.types[i].size != 0;
                if (typed) type = expr.types[i];
                ok = ELF_BlockRegister(op.block, &reg) && frame.EntryValue(reg, &v) &&
                     (typed ? s.PushEntry(Entry{v, type}) : s.Push(v));
                break;
            }
            case DW_OP_skip: case DW_OP_bra: {
                if (a == DW_OP_bra && !s.Pop(&v)) return failed;
                if (a == DW_OP_skip || v != 0) {
                    // The offset counts from the end of this operation (one
                    // byte and a two-byte offset).
                    const int64_t to = BranchTarget(ops, op.offset + 3 + uint64_t(int64_t(int16_t(op.operand1))));
                    if (to < 0) return failed;
                    next = size_t(to);
                }
                break;
            }
            case DW_OP_nop: break;
            case DW_OP_stack_value:
                // The top of the stack is the value; nothing may follow.
                if (i + 1 != ops.size() || !s.Peek(0, &v)) return failed;
                return ELF_EXPR_RESULT{ELF_EXPR_VALUE, v, 0};
            case DW_OP_implicit_value: {
                if (ops.size() != 1 || op.block.empty() || op.block.size() > 8) return failed;
                const size_t n = op.block.size();
                for (size_t k = 0; k < n; ++k)
                    v |= uint64_t(op.block[k]) << (8 * (expr.bigEndian ? n - 1 - k : k));
                return ELF_EXPR_RESULT{ELF_EXPR_VALUE, v, 0};
            }
            default:
                // Calls, thread-local storage, object addresses, parameter
                // references, pieces inside a part: not evaluated here.
                return failed;
            }
        }
        if (!ok) return failed;
        i = next;
    }
    // Without DW_OP_stack_value the top of the stack is the object's address.
    uint64_t address = 0;
    if (!s.Peek(0, &address)) return failed;
    return ELF_EXPR_RESULT{ELF_EXPR_MEMORY, address, 0};
}

namespace {

// The interned expressions: the same expression keeps its number for the
// process's life, so locations read again and again add nothing.
struct ExprKey {
    const ELF_EXPR* expr;
    bool operator<(const ExprKey& o) const {
        const ELF_EXPR &a = *expr, &b = *o.expr;
        if (a.addressSize != b.addressSize || a.bigEndian != b.bigEndian)
            return std::tie(a.addressSize, a.bigEndian) < std::tie(b.addressSize, b.bigEndian);
        if (a.ops.size() != b.ops.size()) return a.ops.size() < b.ops.size();
        if (a.types != b.types) return a.types < b.types;
        for (size_t i = 0; i < a.ops.size(); ++i) {
            const DWA_LOC_OP &x = a.ops[i], &y = b.ops[i];
            const auto kx = std::tie(x.atom, x.operand1, x.operand2, x.operand3, x.offset, x.block);
            const auto ky = std::tie(y.atom, y.operand1, y.operand2, y.operand3, y.offset, y.block);
            if (kx != ky) return kx < ky;
        }
        return false;
    }
};

constexpr size_t kMaxExpressions = 1u << 20;

std::mutex g_exprMutex;
std::vector<std::unique_ptr<ELF_EXPR>> g_exprs;  // number n is g_exprs[n - 1]
std::map<ExprKey, uint32_t> g_exprIds;

}  // namespace

uint32_t ELF_InternExpression(const ELF_EXPR& expr) {
    std::lock_guard<std::mutex> lock(g_exprMutex);
    if (auto it = g_exprIds.find(ExprKey{&expr}); it != g_exprIds.end()) return it->second;
    if (g_exprs.size() >= kMaxExpressions) return 0;
    g_exprs.push_back(std::make_unique<ELF_EXPR>(expr));
    const uint32_t id = uint32_t(g_exprs.size());
    g_exprIds.emplace(ExprKey{g_exprs.back().get()}, id);
    return id;
}

bool ELF_GetExpression(uint32_t id, ELF_EXPR* expr) {
    std::lock_guard<std::mutex> lock(g_exprMutex);
    if (id == 0 || id > g_exprs.size()) return false;
    *expr = *g_exprs[id - 1];
    return true;
}
