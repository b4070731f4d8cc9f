// The DWARF expression stack machine on a frame of known registers and memory:
// what optimised code's locations compute, the stack operations' order, wrap
// at the address size, branches, and every way a malformed or endless
// expression must end without a value (never a made-up one, never a crash).
#include <gtest/gtest.h>

#include <dwarf.h>

#include <map>
#include <string>

#include "elf_dwarf_expr.h"

namespace {

// A frame: r1 = 0x20000014, r2 = -2 (as a 32-bit register), sp = 0x20003ff0;
// memory 0x20000000..0x2000003f holds bytes 0x00, 0x01, ...; the CFA and frame
// base are known; r1 and r0 had values on entry.
class FakeFrame final : public ELF_ExprFrame {
public:
    // The -2 in r2 is held as 32 bits with a zero upper half, so the signed cases pass only if the
    // machine takes the sign from the address size: read as 64 bits, 0xFFFFFFFE would be a large
    // positive number. Register 7 has to stay absent, because the "unknown register" case relies
    // on it.
    std::map<uint32_t, uint64_t> regs{{1, 0x20000014}, {2, 0xFFFFFFFE}, {13, 0x20003ff0}};
    // Kept apart from the current registers. r0 has a value only here, so a machine that read the
    // current register in place of the entry value would fail on the kReg0 case. r5 has none,
    // which is what makes "unknown entry value" fail.
    std::map<uint32_t, uint64_t> entry{{0, 5}, {1, 0x20000014}};
    bool frameBaseKnown = true;

    // Gives false for a number the map lacks and leaves the output untouched.
    bool Register(uint32_t reg, uint64_t* value) override { return Find(regs, reg, value); }
    // Bears on how a value wider than an address is read. A double at r8 is joined from r8 and r9,
    // one at r15 fails because 16 is no general register, and one at register 42 is taken whole.
    bool GeneralRegister(uint32_t reg) override { return reg < 16; }  // an ARM core's r0-r15
    bool Memory(uint64_t address, uint32_t size, uint64_t* value) override {
        // The whole read must fit, so the last address that gives four bytes is 0x2000003c. A read
        // that crosses the end fails as a whole and gives no partial value.
        if (address < 0x20000000 || address + size > 0x20000040) return false;
        uint64_t v = 0;
        // Each byte equals its offset from 0x20000000 and the lowest address supplies the lowest
        // bits: two bytes at 0x20000002 give 0x0302, four at 0x20000018 give 0x1b1a1918.
        for (uint32_t i = 0; i < size; ++i) v |= uint64_t(uint8_t(address - 0x20000000 + i)) << (8 * i);
        *value = v;
        return true;
    }
    bool FrameBase(uint64_t* value) override {
        *value = 0x20003ff8;
        // The value is written even when the base counts as unknown, so only the return value
        // tells the two apart. A machine that ignored it would compute a plausible address, and
        // the noBase check below would catch that.
        return frameBaseKnown;
    }
    bool Cfa(uint64_t* value) override {
        *value = 0x20004000;
        // The "CFA minus 8" case gets 0x20004000 - 8 = 0x20003ff8. That equals the frame base
        // above, but the two are answered separately.
        return true;
    }
    bool EntryValue(uint32_t reg, uint64_t* value) override { return Find(entry, reg, value); }

private:
    // Shared by the current and the entry registers. A missing key is a failure, never a zero, so
    // an unknown register cannot pass for one that holds 0.
    static bool Find(const std::map<uint32_t, uint64_t>& m, uint32_t key, uint64_t* value) {
        const auto it = m.find(key);
        if (it == m.end()) return false;
        *value = it->second;
        return true;
    }
};

// One operation and its encoded length (for the offsets branches count in).
struct Op {
    uint8_t atom;
    uint64_t operand1 = 0;
    // Counts the opcode and its operand bytes: 1 for a bare operation, 2 with a one-byte operand,
    // 3 for an entry value (opcode, block length, one block byte), 5 for a four-byte address. Expr
    // only adds these up, so a wrong length moves the targets of branches that cross it and
    // nothing else.
    uint32_t length = 1;
    std::vector<uint8_t> block = {};
};

// Builds the decoded form directly, without encoding bytes. Each offset is the sum of the lengths
// before it. In "branch taken" the operations start at 0, 1, 4, 5, 8 and 9: the bra ends at 4 and
// adds 4 to reach lit7 at 8, while the skip ends at 8 and adds 1 to reach the stack value at 9.
ELF_EXPR Expr(const std::vector<Op>& ops, uint8_t addressSize = 4, bool bigEndian = false) {
    ELF_EXPR e;
    e.addressSize = addressSize;
    e.bigEndian = bigEndian;
    uint64_t offset = 0;
    for (const Op& op : ops) {
        DWA_LOC_OP o{};
        o.atom = op.atom;
        o.operand1 = op.operand1;
        o.block = op.block;
        o.offset = offset;
        offset += op.length;
        e.ops.push_back(o);
    }
    return e;
}

// The literal opcodes are consecutive and carry their value in the opcode, so n must lie in 0 to
// 31.
Op Lit(int n) { return Op{uint8_t(DW_OP_lit0 + n)}; }
// The length is the opcode plus a two-byte signed distance. Going through int64_t extends the
// sign, so a backward distance such as -4 arrives as a 64-bit -4 and not as 65532.
Op Branch(uint8_t atom, int16_t by) { return Op{atom, uint64_t(int64_t(by)), 3}; }
Op StackValue() { return Op{DW_OP_stack_value}; }
// The operand of an entry value is itself a small expression; here it is the single byte that
// names the register.
const std::vector<uint8_t> kReg0 = {DW_OP_reg0}, kReg1 = {DW_OP_reg1};

// The value is compared only where the kind has one: a register result is checked by its number,
// and the table of malformed expressions reads neither field.
struct Case {
    const char* name;
    std::vector<Op> ops;
    uint32_t kind;
    uint64_t value;
};

TEST(DwarfExpressionMachine, ComputesWhatOptimisedCodeDescribes) {
    // Without a closing stack value the top entry is an address, hence the MEMORY kind even for
    // "skip to the end", which leaves 3. Some results traced: the member read takes 0x20000014 +
    // 4, reads 0x1b1a1918 there and adds -2; 5 - 56 = -51 is 0xFFFFFFCD; swap gives 2 - 9 = -7;
    // over leaves 7 2 7, so 2 * 7 + 7 = 21; abs and not turn -2 into 2 and then 0xFFFFFFFD.
    const Case cases[] = {
        // -O2 locations of the halted test program.
        {"memory at an entry value", {{DW_OP_entry_value, 0, 3, kReg1}, {DW_OP_plus_uconst, 12, 2}},
         ELF_EXPR_MEMORY, 0x20000020},
        {"member read through an entry value plus a register",
         {{DW_OP_entry_value, 0, 3, kReg1}, {DW_OP_plus_uconst, 4, 2}, {DW_OP_deref}, {DW_OP_breg2, 0, 2},
          {DW_OP_plus}, StackValue()},
         ELF_EXPR_VALUE, 0x1b1a1916},
        {"entry value minus a constant wraps at 32 bits",
         {{DW_OP_entry_value, 0, 3, kReg0}, {DW_OP_const1u, 56, 2}, {DW_OP_minus}, StackValue()},
         ELF_EXPR_VALUE, 0xFFFFFFCD},
        {"register plus offset is memory", {{DW_OP_breg1, 8, 2}}, ELF_EXPR_MEMORY, 0x2000001c},
        {"frame base", {{DW_OP_fbreg, uint64_t(-8), 2}}, ELF_EXPR_MEMORY, 0x20003ff0},
        {"CFA minus 8", {{DW_OP_call_frame_cfa}, Lit(8), {DW_OP_minus}}, ELF_EXPR_MEMORY, 0x20003ff8},
        {"deref_size zero-extends", {{DW_OP_addr, 0x20000002, 5}, {DW_OP_deref_size, 2, 2}, StackValue()},
         ELF_EXPR_VALUE, 0x0302},
        {"negative constant", {{DW_OP_consts, uint64_t(-3), 2}, StackValue()}, ELF_EXPR_VALUE, 0xFFFFFFFD},
        {"a lone register", {{DW_OP_regx, 40, 2}}, ELF_EXPR_REGISTER, 0},
        {"implicit value", {{DW_OP_implicit_value, 4, 6, {0x78, 0x56, 0x34, 0x12}}}, ELF_EXPR_VALUE, 0x12345678},
        // Stack operations keep DWARF's order: rot makes [1 2 3] into [3 1 2],
        // so (1 - 2) then 3 - (-1) = 4.
        {"rot", {Lit(1), Lit(2), Lit(3), {DW_OP_rot}, {DW_OP_minus}, {DW_OP_minus}, StackValue()}, ELF_EXPR_VALUE, 4},
        {"swap", {Lit(9), Lit(2), {DW_OP_swap}, {DW_OP_minus}, StackValue()}, ELF_EXPR_VALUE, 0xFFFFFFF9},
        {"over", {Lit(7), Lit(2), {DW_OP_over}, {DW_OP_mul}, {DW_OP_plus}, StackValue()}, ELF_EXPR_VALUE, 21},
        {"pick 2", {Lit(5), Lit(6), Lit(7), {DW_OP_pick, 2, 2}, StackValue()}, ELF_EXPR_VALUE, 5},
        {"dup and drop", {Lit(3), {DW_OP_dup}, {DW_OP_mul}, Lit(9), {DW_OP_drop}, StackValue()}, ELF_EXPR_VALUE, 9},
        // Signed operations at the address size: r2 is -2.
        {"signed division", {{DW_OP_breg2, 0, 2}, Lit(2), {DW_OP_div}, StackValue()}, ELF_EXPR_VALUE, 0xFFFFFFFF},
        {"division rounds to zero", {{DW_OP_const1s, uint64_t(-7), 2}, Lit(2), {DW_OP_div}, StackValue()},
         ELF_EXPR_VALUE, 0xFFFFFFFD},
        {"arithmetic shift keeps the sign", {{DW_OP_breg2, 0, 2}, Lit(1), {DW_OP_shra}, StackValue()},
         ELF_EXPR_VALUE, 0xFFFFFFFF},
        {"logical shift does not", {{DW_OP_breg2, 0, 2}, Lit(1), {DW_OP_shr}, StackValue()}, ELF_EXPR_VALUE,
         0x7FFFFFFF},
        {"shift past the width", {Lit(1), {DW_OP_const1u, 40, 2}, {DW_OP_shl}, StackValue()}, ELF_EXPR_VALUE, 0},
        {"signed comparison", {{DW_OP_breg2, 0, 2}, Lit(0), {DW_OP_lt}, StackValue()}, ELF_EXPR_VALUE, 1},
        {"unsigned modulo", {Lit(17), Lit(5), {DW_OP_mod}, StackValue()}, ELF_EXPR_VALUE, 2},
        {"abs and not", {{DW_OP_breg2, 0, 2}, {DW_OP_abs}, {DW_OP_not}, StackValue()}, ELF_EXPR_VALUE, 0xFFFFFFFD},
        // Branches count from the end of the branch: over "lit5, skip" to lit7,
        // or (not taken) lit5 then a skip over lit7.
        {"branch taken", {Lit(1), Branch(DW_OP_bra, 4), Lit(5), Branch(DW_OP_skip, 1), Lit(7), StackValue()},
         ELF_EXPR_VALUE, 7},
        {"branch not taken", {Lit(0), Branch(DW_OP_bra, 4), Lit(5), Branch(DW_OP_skip, 1), Lit(7), StackValue()},
         ELF_EXPR_VALUE, 5},
        {"skip to the end", {Lit(3), Branch(DW_OP_skip, 1), Lit(7)}, ELF_EXPR_MEMORY, 3},
        {"branch as the last operation", {Lit(1), Branch(DW_OP_skip, 0)}, ELF_EXPR_MEMORY, 1},
    };
    for (const Case& c : cases) {
        FakeFrame frame;
        const ELF_EXPR_RESULT r = ELF_EvalExpression(Expr(c.ops), frame);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        // 40 is the number in the table's only register case, so another register case would need
        // its own expected number. The frame has no register 40: the result names the register
        // without reading it.
        if (c.kind == ELF_EXPR_REGISTER) EXPECT_EQ(r.reg, 40u) << c.name;
        else EXPECT_EQ(r.value, c.value) << c.name;
    }

    // Big-endian implicit bytes, and 64-bit arithmetic that does not wrap at 32.
    FakeFrame frame;
    // The same four bytes give 0x12345678 in the table above; only the byte order flag differs.
    EXPECT_EQ(ELF_EvalExpression(Expr({{DW_OP_implicit_value, 4, 6, {0x78, 0x56, 0x34, 0x12}}}, 4, true), frame).value,
              0x78563412u);
    // At address size 4 this would be 0xFFFFFFFF; at 8 all 64 bits are set.
    EXPECT_EQ(ELF_EvalExpression(Expr({Lit(0), Lit(1), {DW_OP_minus}, StackValue()}, 8), frame).value, ~0ull);
}

TEST(DwarfExpressionMachine, MalformedAndEndlessExpressionsGiveNoValue) {
    // The skip starts at 2 and ends at 5, so -4 leads back to the dup at 1 and not to the lit1.
    // Only a limit inside the machine can end this, and without one the test would not return.
    std::vector<Op> grow = {Lit(1), {DW_OP_dup}, Branch(DW_OP_skip, -4)};  // one more entry per turn
    // The two zeros in each row are fillers. Less obvious rows: the bra of "branch into an
    // operand" ends at 4 and goes back to 2, where no operation starts; 0x80000000 / -1 is 2^31,
    // which a signed 32-bit result cannot hold; the 0x80 after regx announces a further LEB128
    // byte that never comes; "pick 1" asks for a second entry when there is one; "endless loop"
    // jumps from 3 back to itself at 0.
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"drop on an empty stack", {{DW_OP_drop}}, 0, 0},
        {"binary operation on one entry", {Lit(1), {DW_OP_plus}}, 0, 0},
        {"swap on one entry", {Lit(1), {DW_OP_swap}}, 0, 0},
        {"rot on two entries", {Lit(1), Lit(2), {DW_OP_rot}}, 0, 0},
        {"pick below the stack", {Lit(1), {DW_OP_pick, 1, 2}}, 0, 0},
        {"stack value on an empty stack", {StackValue()}, 0, 0},
        {"stack value not last", {Lit(1), StackValue(), Lit(2)}, 0, 0},
        {"register before another operation", {{DW_OP_reg3}, Lit(1)}, 0, 0},
        {"unknown operation", {{0xE5}}, 0, 0},
        {"object address without an object", {{DW_OP_push_object_address}}, 0, 0},
        {"piece inside a part", {Lit(1), {DW_OP_piece, 4, 2}}, 0, 0},
        {"typed conversion", {Lit(1), {DW_OP_convert, 0x30, 2}}, 0, 0},
        {"division by zero", {Lit(1), Lit(0), {DW_OP_div}, StackValue()}, 0, 0},
        {"the one overflowing quotient", {{DW_OP_const4u, 0x80000000, 5}, Lit(1), {DW_OP_neg}, {DW_OP_div}, StackValue()}, 0, 0},
        {"modulo by zero", {Lit(1), Lit(0), {DW_OP_mod}, StackValue()}, 0, 0},
        {"unreadable memory", {Lit(4), {DW_OP_deref}, StackValue()}, 0, 0},
        {"deref of no bytes", {{DW_OP_breg1, 0, 2}, {DW_OP_deref_size, 0, 2}}, 0, 0},
        {"deref wider than an address", {{DW_OP_breg1, 0, 2}, {DW_OP_deref_size, 8, 2}}, 0, 0},
        {"unknown register", {{DW_OP_breg7, 0, 2}}, 0, 0},
        {"register number past 32 bits", {{DW_OP_bregx, 1ull << 40, 3}}, 0, 0},
        {"unknown entry value", {{DW_OP_entry_value, 0, 3, {DW_OP_reg5}}, StackValue()}, 0, 0},
        {"entry value of no register", {{DW_OP_entry_value, 0, 3, {DW_OP_lit1}}, StackValue()}, 0, 0},
        {"entry value of a truncated regx", {{DW_OP_entry_value, 0, 3, {DW_OP_regx, 0x80}}, StackValue()}, 0, 0},
        {"implicit value too wide", {{DW_OP_implicit_value, 9, 11, std::vector<uint8_t>(9, 1)}}, 0, 0},
        {"branch into an operand", {Lit(1), Branch(DW_OP_bra, -2), Lit(2)}, 0, 0},
        {"branch on an empty stack", {Branch(DW_OP_bra, 0), Lit(2)}, 0, 0},
        {"endless loop", {Branch(DW_OP_skip, -3)}, 0, 0},
        {"stack without end", grow, 0, 0},
    };
    for (const Case& c : cases) {
        FakeFrame frame;
        frame.frameBaseKnown = false;
        const ELF_EXPR_RESULT r = ELF_EvalExpression(Expr(c.ops), frame);
        EXPECT_EQ(r.kind, ELF_EXPR_FAILED) << c.name << " gave " << r.value;
    }
    FakeFrame noBase;
    noBase.frameBaseKnown = false;
    // The same operation gives an address in the first test, so the failure here comes from the
    // unknown frame base alone.
    EXPECT_EQ(ELF_EvalExpression(Expr({{DW_OP_fbreg, 0, 2}}), noBase).kind, ELF_EXPR_FAILED);
}

// Typed entries (DW_OP_regval_type, DW_OP_deref_type, DW_OP_const_type,
// DW_OP_convert, DW_OP_reinterpret and GCC's GNU forms) compute in their base
// types: a float's arithmetic is the float's, an integer converts by its own
// signedness, operands of two types give no value.
TEST(DwarfExpressionMachine, TypedEntriesComputeInTheirBaseTypes) {
    const ELF_EXPR_TYPE f32{DW_ATE_float, 4}, f64{DW_ATE_float, 8}, s32{DW_ATE_signed, 4}, u32{DW_ATE_unsigned, 4},
        s8{DW_ATE_signed, 1}, u8{DW_ATE_unsigned_char, 1};
    // Like Op but without a length, and with the base type already looked up. The operands keep
    // DWARF's order, which varies: a register or a size comes first for regval_type and
    // deref_type, the type reference first for const_type and convert.
    struct TypedOp {
        uint8_t atom;
        uint64_t operand1 = 0, operand2 = 0;
        ELF_EXPR_TYPE type = {};
        std::vector<uint8_t> block = {};
    };
    struct TypedCase {
        const char* name;
        std::vector<TypedOp> ops;
        uint32_t kind;
        uint64_t value;
    };
    // Lowest byte first, as the frame's memory is read: 0x40300000 becomes 00 00 30 40. n may be
    // at most 8, as a larger shift of a 64-bit value is undefined.
    auto bytes = [](uint64_t v, size_t n) {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
        return b;
    };
    const TypedOp stackValue{DW_OP_stack_value};
    // The float patterns in numbers: 1.75 + 1.75 = 3.5 (0x40600000), 1.75 * 1.75 = 3.0625
    // (0x40440000), 2.75 converts to 2, and 1.5 * 0.5 = 0.75 for the register pair. Integers keep
    // their own width: as signed bytes 0xF9 / 2 is -7 / 2 = -3, which is 0xFD and not 0xFFFFFFFD.
    // An empty type means the generic one, so 0xFE becomes -2 and adding 1 gives 0xFFFFFFFF.
    const TypedCase cases[] = {
        // GCC's float t = x * 2.0f with x in fa0 (NaN-boxed in a 64-bit register).
        {"float register plus itself",
         {{DW_OP_regval_type, 42, 0x26, f32}, {DW_OP_regval_type, 42, 0x26, f32}, {DW_OP_plus}, stackValue},
         ELF_EXPR_VALUE, 0x40600000},
        {"GCC's own form", {{DW_OP_GNU_regval_type, 42, 0x26, f32}, {DW_OP_dup}, {DW_OP_mul}, stackValue},
         ELF_EXPR_VALUE, 0x40440000},
        {"signed register to float", {{DW_OP_regval_type, 2, 0x30, s32}, {DW_OP_convert, 0x26, 0, f32}, stackValue},
         ELF_EXPR_VALUE, 0xC0000000},
        {"float to int keeps the whole part",
         {{DW_OP_const_type, 0x26, 4, f32, bytes(0x40300000, 4)}, {DW_OP_convert, 0x30, 0, s32}, stackValue},
         ELF_EXPR_VALUE, 2},
        {"unsigned byte widens with zeros",
         {{DW_OP_const_type, 0x40, 1, u8, {0xFE}}, {DW_OP_convert, 0x30, 0, s32}, stackValue}, ELF_EXPR_VALUE, 0xFE},
        {"signed byte widens with its sign",
         {{DW_OP_const_type, 0x48, 1, s8, {0xFE}}, {DW_OP_convert, 0x30, 0, s32}, stackValue}, ELF_EXPR_VALUE,
         0xFFFFFFFE},
        {"to the generic type",
         {{DW_OP_const_type, 0x48, 1, s8, {0xFE}}, {DW_OP_GNU_convert, 0, 0, {}}, {DW_OP_lit1}, {DW_OP_plus}, stackValue},
         ELF_EXPR_VALUE, 0xFFFFFFFF},
        {"reinterpreted bits",
         {{DW_OP_const_type, 0x38, 4, u32, bytes(0x3F800000, 4)}, {DW_OP_reinterpret, 0x26, 0, f32}, {DW_OP_dup},
          {DW_OP_plus}, stackValue},
         ELF_EXPR_VALUE, 0x40000000},
        {"typed read of memory", {{DW_OP_lit0}, {DW_OP_deref_type, 4, 0x38, u32}, stackValue}, ELF_EXPR_FAILED, 0},
        {"typed read of four bytes",
         {{DW_OP_addr, 0x20000000}, {DW_OP_deref_type, 4, 0x38, u32}, stackValue}, ELF_EXPR_VALUE, 0x03020100},
        {"float negated", {{DW_OP_const_type, 0x26, 4, f32, bytes(0x3FC00000, 4)}, {DW_OP_neg}, stackValue},
         ELF_EXPR_VALUE, 0xBFC00000},
        {"float comparison is generic",
         {{DW_OP_const_type, 0x26, 4, f32, bytes(0x3FC00000, 4)}, {DW_OP_const_type, 0x26, 4, f32, bytes(0x40200000, 4)},
          {DW_OP_lt}, stackValue},
         ELF_EXPR_VALUE, 1},
        {"double arithmetic",
         {{DW_OP_const_type, 0x2d, 8, f64, bytes(0x3FE0000000000000, 8)}, {DW_OP_dup}, {DW_OP_mul}, stackValue},
         ELF_EXPR_VALUE, 0x3FD0000000000000},
        {"signed byte division",
         {{DW_OP_const_type, 0x48, 1, s8, {0xF9}}, {DW_OP_const_type, 0x48, 1, s8, {2}}, {DW_OP_div}, stackValue},
         ELF_EXPR_VALUE, 0xFD},
        // A soft-float double in r8 and r9, the low word first; a float
        // register holds its value whole.
        {"double in two core registers", {{DW_OP_regval_type, 8, 0x2d, f64}, stackValue}, ELF_EXPR_VALUE,
         0x3FF8000000000000},
        {"double in two core registers, GCC's form",
         {{DW_OP_GNU_regval_type, 8, 0x2d, f64}, {DW_OP_const_type, 0x2d, 8, f64, bytes(0x3FE0000000000000, 8)},
          {DW_OP_mul}, stackValue},
         ELF_EXPR_VALUE, 0x3FE8000000000000},
        {"double from the last core register", {{DW_OP_regval_type, 15, 0x2d, f64}, stackValue}, ELF_EXPR_FAILED, 0},
        {"double of a float register", {{DW_OP_regval_type, 42, 0x2d, f64}, stackValue}, ELF_EXPR_VALUE,
         0xFFFFFFFF3FE00000},
        {"two types", {{DW_OP_regval_type, 42, 0x26, f32}, {DW_OP_lit1}, {DW_OP_plus}, stackValue}, ELF_EXPR_FAILED, 0},
        {"not of a float", {{DW_OP_regval_type, 42, 0x26, f32}, {DW_OP_not}, stackValue}, ELF_EXPR_FAILED, 0},
    };
    for (const TypedCase& c : cases) {
        ELF_EXPR e;
        e.addressSize = 4;
        uint64_t offset = 0;
        for (const TypedOp& op : c.ops) {
            DWA_LOC_OP o{};
            o.atom = op.atom;
            o.operand1 = op.operand1;
            o.operand2 = op.operand2;
            o.block = op.block;
            // No typed case branches, so the offsets need only rise and one per operation will do.
            // A case with a branch would need real lengths, as in Expr.
            o.offset = offset++;
            e.ops.push_back(o);
            // One type per operation, an empty one included, so that both lists share their index.
            // Skipping the untyped operations would give later ones the wrong type.
            e.types.push_back(op.type);
        }
        FakeFrame frame;
        // The upper half is all ones, so the float is right only if the low 32 bits are taken; the
        // double case reads all 64.
        frame.regs[42] = 0xFFFFFFFF3FE00000;  // 1.75f
        // r15 is given a value so that the case on the last core register fails for want of a
        // second register, not because r15 is unknown.
        frame.regs[8] = 0, frame.regs[9] = 0x3FF80000, frame.regs[15] = 0x100;  // r8:r9 = 1.5
        const ELF_EXPR_RESULT r = ELF_EvalExpression(e, frame);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        // Failed rows carry a filler 0 that is not compared.
        if (c.kind == ELF_EXPR_VALUE) EXPECT_EQ(r.value, c.value) << c.name << std::hex << " gave 0x" << r.value;
    }
}

// A location keeps an expression by number: equal expressions share one, a
// number never handed out names none.
TEST(DwarfExpressionMachine, ExpressionsAreKeptByNumber) {
    // The two differ only in the offset, 4 against 8, so operands must count when expressions are
    // compared for equality.
    const ELF_EXPR a = Expr({{DW_OP_breg1, 4, 2}, {DW_OP_deref}});
    const ELF_EXPR b = Expr({{DW_OP_breg1, 8, 2}, {DW_OP_deref}});
    const uint32_t ida = ELF_InternExpression(a);
    EXPECT_NE(ida, 0u);
    EXPECT_EQ(ELF_InternExpression(a), ida);
    EXPECT_NE(ELF_InternExpression(b), ida);
    ELF_EXPR back;
    ASSERT_TRUE(ELF_GetExpression(ida, &back));
    FakeFrame frame;
    // The expression must survive storage in a form that still evaluates: r1 + 4 is 0x20000018,
    // the read there succeeds, and with no stack value the result is an address.
    EXPECT_EQ(ELF_EvalExpression(back, frame).kind, ELF_EXPR_MEMORY);
    // 0 is the number that stands for no expression, which is why the first one interned must not
    // receive it.
    EXPECT_FALSE(ELF_GetExpression(0, &back));
    EXPECT_FALSE(ELF_GetExpression(0xFFFFFFFF, &back));
}

}  // namespace
