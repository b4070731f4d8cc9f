#include "elf_dwarf_expr.h"

#include <dwarf.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace {

// The stack of one evaluation: address-sized values, bounded.
class Stack {
public:
    explicit Stack(uint8_t addressSize)
        : mask_(addressSize >= 8 || addressSize == 0 ? ~0ull : (1ull << (8 * addressSize)) - 1),
          bits_(addressSize >= 8 || addressSize == 0 ? 64 : 8 * addressSize) {}
    bool Push(uint64_t v) {
        if (values_.size() >= ELF_EXPR_MAX_STACK) return false;
        values_.push_back(v & mask_);
        return true;
    }
    bool Pop(uint64_t* v) {
        if (values_.empty()) return false;
        *v = values_.back();
        values_.pop_back();
        return true;
    }
    /// The entry `depth` below the top (0: the top).
    bool Peek(uint64_t depth, uint64_t* v) const {
        if (depth >= values_.size()) return false;
        *v = values_[values_.size() - 1 - depth];
        return true;
    }
    size_t Size() const { return values_.size(); }
    int64_t Signed(uint64_t v) const {
        return bits_ == 64 ? int64_t(v) : int64_t(v << (64 - bits_)) >> (64 - bits_);
    }
    uint32_t Bits() const { return bits_; }

private:
    std::vector<uint64_t> values_;
    uint64_t mask_;
    uint32_t bits_;
};

// The register an entry value's inner block names (DW_OP_regN or DW_OP_regx).
bool EntryRegister(const std::vector<uint8_t>& block, uint32_t* reg) {
    if (block.size() == 1 && block[0] >= DW_OP_reg0 && block[0] <= DW_OP_reg31) {
        *reg = block[0] - DW_OP_reg0;
        return true;
    }
    if (block.size() < 2 || block[0] != DW_OP_regx) return false;
    uint64_t value = 0;
    unsigned shift = 0;
    for (size_t i = 1; i < block.size() && shift < 35; ++i, shift += 7) {
        value |= uint64_t(block[i] & 0x7F) << shift;
        if (!(block[i] & 0x80)) {
            if (i + 1 != block.size() || value > UINT32_MAX) return false;
            *reg = uint32_t(value);
            return true;
        }
    }
    return false;
}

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

}  // namespace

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
        uint64_t v = 0, w = 0, x = 0;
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
            ok = Binary(s, a);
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
            case DW_OP_dup: ok = s.Peek(0, &v) && s.Push(v); break;
            case DW_OP_drop: ok = s.Pop(&v); break;
            case DW_OP_over: ok = s.Peek(1, &v) && s.Push(v); break;
            case DW_OP_pick: ok = s.Peek(op.operand1 & 0xFF, &v) && s.Push(v); break;
            case DW_OP_swap: ok = s.Pop(&v) && s.Pop(&w) && s.Push(v) && s.Push(w); break;
            case DW_OP_rot:
                // The top moves to third, the second and third move up.
                ok = s.Pop(&v) && s.Pop(&w) && s.Pop(&x) && s.Push(v) && s.Push(x) && s.Push(w);
                break;
            case DW_OP_abs: ok = s.Pop(&v) && s.Push(s.Signed(v) < 0 ? 0 - v : v); break;
            case DW_OP_neg: ok = s.Pop(&v) && s.Push(0 - v); break;
            case DW_OP_not: ok = s.Pop(&v) && s.Push(~v); break;
            case DW_OP_plus_uconst: ok = s.Pop(&v) && s.Push(v + op.operand1); break;
            case DW_OP_deref:
                ok = s.Pop(&v) && frame.Memory(v, addressSize, &w) && s.Push(w);
                break;
            case DW_OP_deref_size:
                ok = op.operand1 >= 1 && op.operand1 <= addressSize && s.Pop(&v) &&
                     frame.Memory(v, uint32_t(op.operand1), &w) && s.Push(w);
                break;
            case DW_OP_entry_value: case DW_OP_GNU_entry_value: {
                uint32_t reg = 0;
                ok = EntryRegister(op.block, &reg) && frame.EntryValue(reg, &v) && s.Push(v);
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
                // Typed stack entries, calls, thread-local storage, object
                // addresses, pieces inside a part: not evaluated here.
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
