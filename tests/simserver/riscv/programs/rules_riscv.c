/* The integer, multiply and divide, atomic and floating-point instructions of both widths,
 * each on a table of edge operands (0, 1, -1, the most negative and positive values of
 * each width, 32-bit boundaries, shift amounts past the width): every result, and for the
 * floating-point forms the accrued flags after each, under every rounding mode, printed so
 * that the run on the simulator must print what the same image prints on QEMU. */
#include <stdint.h>
#include <stdio.h>

/* Pairs of operands pass through small wrappers of inline assembly, each of which runs one
   instruction or a short sequence and returns a single XLEN-wide value. Macros generate most
   wrappers, and two tables pair them with their names; main walks the tables, folds each result
   into g_hash through Mix and prints samples and a final hash. Floating-point wrappers also take a
   third operand and a rounding mode, and hand back the flags. The hash is shared state, so main
   reseeds it before each table entry. Conditional blocks fit both the wrappers and the tables to
   XLEN and FLEN, so the two must change together. */
typedef unsigned long ureg; /* XLEN bits */

/* Both operands come from this table, giving 18 x 18 = 324 pairs per rule. On RV32 the casts drop
   the upper half, so the last three entries become 0x80000000, 1 and 0xCAFEF00D, and the first two
   of those repeat earlier values. */
static const ureg kValues[] = {
    0, 1, (ureg)-1, (ureg)1 << (sizeof(ureg) * 8 - 1), ~((ureg)1 << (sizeof(ureg) * 8 - 1)),
    0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul, 31, 32, 63, 64, 0x12345678ul, (ureg)-7, 3,
    (ureg)0xFFFFFFFF80000000ull, (ureg)0x0000000100000001ull, (ureg)0xDEADBEEFCAFEF00Dull,
};
/* Follows the table, so a new operand needs no other edit, but it shifts which cases are sampled
   and changes every integer hash. */
enum { kCount = sizeof kValues / sizeof kValues[0] };

/* Running hash of the current table entry. Mix only updates it, so it has to be seeded before the
   first case. */
static uint32_t g_hash;
/* FNV-1a over the bytes of w, lowest first: xor, then a multiply that wraps at 32 bits. It takes 4
   bytes on RV32 and 8 on RV64, so hashes of the two widths can't be compared. A zero result still
   counts, since each zero byte multiplies the hash once more, and the order of the cases matters
   too. */
static void Mix(ureg w) {
    for (unsigned k = 0; k < sizeof w; ++k) g_hash = (g_hash ^ ((w >> (8 * k)) & 0xFFu)) * 16777619u;
}

/* Assembly avoids the C operators, for which division by zero, the most negative value over -1 and
   shifts past the width are undefined. The & in "=&r" keeps d out of the registers of a and b;
   without it a sequence that writes %0 early, such as lui_add, could destroy %1 before reading it. */
#define RULE(fn, insn)                                                        \
    static ureg fn(ureg a, ureg b) {                                          \
        ureg d;                                                               \
        __asm__ volatile(insn : "=&r"(d) : "r"(a), "r"(b) : "memory");        \
        return d;                                                             \
    }

/* Forms with an immediate never name %2, so their result is the same for all 18 values of b.
   Register shifts use only the low 5 bits of b on RV32 and 6 on RV64: with b = 63, sll shifts by
   31 on RV32 and by 63 on RV64, and with b = 64 it returns a unchanged on both. */
RULE(add_, "add %0, %1, %2")
RULE(sub_, "sub %0, %1, %2")
RULE(sll_, "sll %0, %1, %2")
RULE(srl_, "srl %0, %1, %2")
RULE(sra_, "sra %0, %1, %2")
RULE(slt_, "slt %0, %1, %2")
RULE(sltu_, "sltu %0, %1, %2")
RULE(slti_, "slti %0, %1, -1")
RULE(sltiu_, "sltiu %0, %1, -1")
RULE(sltiu1, "sltiu %0, %1, 1")
RULE(srai_, "srai %0, %1, 31")
RULE(xori_, "xori %0, %1, -2048")
RULE(lui_add, "lui %0, 0x80000\n\tadd %0, %0, %1")
RULE(auipc_diff, "auipc %0, 0\n\tauipc t0, 0x80000\n\tsub %0, t0, %0")
RULE(mul_, "mul %0, %1, %2")
RULE(mulh_, "mulh %0, %1, %2")
RULE(mulhsu_, "mulhsu %0, %1, %2")
RULE(mulhu_, "mulhu %0, %1, %2")
RULE(div_, "div %0, %1, %2")
RULE(divu_, "divu %0, %1, %2")
RULE(rem_, "rem %0, %1, %2")
RULE(remu_, "remu %0, %1, %2")
#if __riscv_xlen == 64
RULE(addw_, "addw %0, %1, %2")
RULE(subw_, "subw %0, %1, %2")
RULE(sllw_, "sllw %0, %1, %2")
RULE(srlw_, "srlw %0, %1, %2")
RULE(sraw_, "sraw %0, %1, %2")
RULE(addiw_, "addiw %0, %1, -1")
RULE(slliw_, "slliw %0, %1, 31")
RULE(srliw_, "srliw %0, %1, 0")
RULE(sraiw_, "sraiw %0, %1, 31")
RULE(slli63, "slli %0, %1, 63")
RULE(srai63, "srai %0, %1, 63")
RULE(mulw_, "mulw %0, %1, %2")
RULE(divw_, "divw %0, %1, %2")
RULE(divuw_, "divuw %0, %1, %2")
RULE(remw_, "remw %0, %1, %2")
RULE(remuw_, "remuw %0, %1, %2")
#endif

/* Atomics on a word (and a doubleword) in memory holding a, with b as the operand: the
 * old value and the new memory contents both go into the result. */
static ureg g_cell[2];
/* The "memory" clobber makes the compiler store a in g_cell before the instruction reads it. Both
   outputs are early-clobber because the address in %3 is needed again by the load after %0 has
   been written. Weighting old by 31 keeps the two values apart in the sum: amoadd.w with a = 1 and
   b = 3 gives old 1, now 4, and returns 35. */
#define AMO(fn, insn, load)                                                          \
    static ureg fn(ureg a, ureg b) {                                                 \
        ureg old, now;                                                               \
        g_cell[0] = a;                                                               \
        __asm__ volatile(insn " %0, %2, (%3)\n\t" load " %1, 0(%3)"                  \
                         : "=&r"(old), "=&r"(now)                                    \
                         : "r"(b), "r"(g_cell)                                       \
                         : "memory");                                                \
        return old * 31u + now;                                                      \
    }
/* lw sign-extends on RV64 as the .w atomics do. */
#define LOADW "lw"
/* Signed and unsigned forms part on operands such as a = -1, b = 1: amomax.w leaves 1 in memory
   and returns -31 + 1 = -30, while amomaxu.w leaves -1 and returns -32. */
AMO(amoswap_w, "amoswap.w", LOADW)
AMO(amoadd_w, "amoadd.w", LOADW)
AMO(amoxor_w, "amoxor.w", LOADW)
AMO(amoand_w, "amoand.w", LOADW)
AMO(amoor_w, "amoor.w", LOADW)
AMO(amomin_w, "amomin.w", LOADW)
AMO(amomax_w, "amomax.w", LOADW)
AMO(amominu_w, "amominu.w", LOADW)
AMO(amomaxu_w, "amomaxu.w", LOADW)
#if __riscv_xlen == 64
AMO(amoadd_d, "amoadd.d", "ld")
AMO(amomin_d, "amomin.d", "ld")
AMO(amomaxu_d, "amomaxu.d", "ld")
#endif
/* A reservation taken, then kept (sc succeeds: 0) or lost to a store between (sc fails). */
static ureg lrsc(ureg a, ureg b) {
    /* The value lr.w read, and the status sc.w wrote, which is 0 on success and nonzero on
       failure. */
    ureg old, fail;
    /* Sets the word afresh, so nothing stored by an earlier case reaches lr.w. */
    g_cell[0] = a;
    /* Bit 0 of b picks the sequence. The even path stores to the word 4 bytes on, which lies
       inside g_cell at either width: it is g_cell[1] on RV32 and the upper half of g_cell[0] on
       RV64. */
    if (b & 1)
        __asm__ volatile("lr.w %0, (%2)\n\tsc.w %1, %3, (%2)" : "=&r"(old), "=&r"(fail) : "r"(g_cell), "r"(b) : "memory");
    else
        __asm__ volatile("lr.w %0, (%2)\n\tsw %3, 4(%2)\n\tsc.w %1, %3, (%2)"
                         : "=&r"(old), "=&r"(fail) : "r"(g_cell), "r"(b) : "memory");
    /* Memory is part of the result, so a status that disagrees with what was stored shows up. For
       a = 1, b = 3 a successful sc.w gives 1 * 7 + 0 * 3 + 3 = 10. The cast keeps the low word
       alone, sign-extended, so the neighbouring word never enters. */
    return old * 7u + fail * 3u + (ureg)(long)(int32_t)g_cell[0];
}

/* The floating-point status fields through their three CSRs: fcsr keeps 8 bits, frm 3,
 * fflags 5; each write shows in the others. */
#if defined(__riscv_flen)
RULE(csr_fcsr, "csrw fcsr, %1\n\tcsrr %0, fcsr\n\tcsrw fcsr, zero")
RULE(csr_frm, "csrw frm, %1\n\tcsrr %0, fcsr\n\tcsrs fflags, %2\n\tfrrm t0\n\tslli t0, t0, 16\n\t"
              "add %0, %0, t0\n\tcsrw fcsr, zero")
RULE(csr_fflags, "csrrs zero, fflags, %1\n\tcsrrc %0, fflags, %2\n\tcsrr t0, fcsr\n\tslli t0, t0, 8\n\t"
                 "add %0, %0, t0\n\tcsrw fcsr, zero")
#endif
/* An indirect jump clears bit 0 of its target. */
RULE(jalr_odd, "la t0, 1f\n\taddi t0, t0, 1\n\tli %0, 7\n\tjalr zero, 0(t0)\n\tli %0, 9\n"
               "1:\n\tadd %0, %0, %1")
/* Misaligned loads and stores of every width (the core runs with unaligned-scalar-mem). */
static unsigned char g_bytes[32];
/* The buffer is refilled on each call, so a store can't leak into the next case, and all 32 bytes
   are folded into the sum, so a store that touches a wrong byte changes the result. The operand
   table yields b & 7 of 0, 1, 3, 5 and 7. The furthest access, ld at 5 + 7, ends at byte 19; a
   larger offset must still stay within the buffer. */
#define MISALIGNED(fn, insn)                                                             \
    static ureg fn(ureg a, ureg b) {                                                     \
        for (unsigned k = 0; k < sizeof g_bytes; ++k) g_bytes[k] = (unsigned char)(k * 37u + 11u); \
        ureg d;                                                                          \
        __asm__ volatile(insn : "=&r"(d) : "r"(g_bytes + (b & 7)), "r"(a) : "memory");    \
        ureg sum = d;                                                                    \
        for (unsigned k = 0; k < sizeof g_bytes; ++k) sum = sum * 3u + g_bytes[k];        \
        return sum;                                                                      \
    }
/* Loads ignore a. With b = 0, lw_mis reads bytes 1 to 4, which hold 0x30, 0x55, 0x7A and 0x9F, and
   so gets 0x9F7A5530. The store forms read back part of what they wrote: sw_mis with a =
   0x12345678 stores 78 56 34 12 from byte 3, and its lhu at byte 4 returns 0x3456. */
MISALIGNED(lh_mis, "lh %0, 1(%1)")
MISALIGNED(lhu_mis, "lhu %0, 3(%1)")
MISALIGNED(lw_mis, "lw %0, 1(%1)")
MISALIGNED(sh_mis, "sh %2, 1(%1)\n\tlbu %0, 2(%1)")
MISALIGNED(sw_mis, "sw %2, 3(%1)\n\tlhu %0, 4(%1)")
#if __riscv_xlen == 64
MISALIGNED(lwu_mis, "lwu %0, 2(%1)")
MISALIGNED(ld_mis, "ld %0, 5(%1)")
MISALIGNED(sd_mis, "sd %2, 1(%1)\n\tlwu %0, 4(%1)")
#endif

typedef ureg (*Fn)(ureg, ureg);
/* One integer, atomic, CSR, jump or memory case; the name serves only as the label in the output. */
struct Rule {
    const char* name;
    Fn fn;
};
/* #x takes the identifier as spelled, so trailing underscores appear in the output, as in "add_
   hash". Both tables use it, which works because each struct holds the name first and the function
   second. */
#define R(x) {#x, x}
/* Table order is output order. A wrapper that exists at one width only must be listed under the
   same condition as its definition, or the other build fails to compile. */
static const struct Rule kRules[] = {
    R(add_), R(sub_), R(sll_), R(srl_), R(sra_), R(slt_), R(sltu_), R(slti_), R(sltiu_), R(sltiu1),
    R(srai_), R(xori_), R(lui_add), R(auipc_diff), R(mul_), R(mulh_), R(mulhsu_), R(mulhu_), R(div_),
    R(divu_), R(rem_), R(remu_),
#if __riscv_xlen == 64
    R(addw_), R(subw_), R(sllw_), R(srlw_), R(sraw_), R(addiw_), R(slliw_), R(srliw_), R(sraiw_),
    R(slli63), R(srai63), R(mulw_), R(divw_), R(divuw_), R(remw_), R(remuw_),
#endif
    R(amoswap_w), R(amoadd_w), R(amoxor_w), R(amoand_w), R(amoor_w), R(amomin_w), R(amomax_w),
    R(amominu_w), R(amomaxu_w),
#if __riscv_xlen == 64
    R(amoadd_d), R(amomin_d), R(amomaxu_d),
#endif
    R(lrsc),
#if defined(__riscv_flen)
    R(csr_fcsr), R(csr_frm), R(csr_fflags),
#endif
    R(jalr_odd), R(lh_mis), R(lhu_mis), R(lw_mis), R(sh_mis), R(sw_mis),
#if __riscv_xlen == 64
    R(lwu_mis), R(ld_mis), R(sd_mis),
#endif
};

#if defined(__riscv_flen)
/* Floating point: operands as bits, the rounding mode in the instruction's rm field through
 * frm (dynamic), the flags read and cleared after each. */
static const uint32_t kSingles[] = {
    0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3FC00000u, 0x40200000u, 0xC0200000u,
    0x7F7FFFFFu, 0x00800000u, 0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
    0x7F800001u, 0x4F000000u, 0xCF000000u, 0x4F800000u, 0x5F000000u, 0xDF000001u, 0x3EAAAAABu,
    0x00000005u, 0x40000000u, /* 5 x 2^-149 / 2: a tie in the subnormal range */
};
/* 23 operands, so each floating-point rule runs 23 x 23 x 5 modes = 2645 cases. */
enum { kSingleCount = sizeof kSingles / sizeof kSingles[0] };

/* The order matters: the mode is set first, the operands move in as raw bits so that NaN patterns
   survive, and the flags are cleared just before insn, so frflags sees what insn raised and
   nothing older. frflags doesn't clear them; the next call does. rm must be 0 to 4, as the higher
   values are reserved and a dynamically rounded instruction would trap on them. */
#define FRULE(fn, insn)                                                                      \
    static ureg fn(uint32_t a, uint32_t b, uint32_t c, unsigned rm, unsigned* flags) {       \
        ureg d;                                                                              \
        unsigned fl;                                                                         \
        __asm__ volatile("fsrm %[rm]\n\tfmv.w.x ft1, %[a]\n\tfmv.w.x ft2, %[b]\n\t"           \
                         "fmv.w.x ft3, %[c]\n\tcsrw fflags, zero\n\t" insn "\n\t"             \
                         "frflags %[fl]"                                                     \
                         : [d] "=&r"(d), [fl] "=&r"(fl)                                      \
                         : [a] "r"(a), [b] "r"(b), [c] "r"(c), [rm] "r"(rm)                   \
                         : "ft0", "ft1", "ft2", "ft3", "memory");                            \
        *flags = fl;                                                                         \
        return d;                                                                            \
    }
/* For instructions that leave a single in ft0; those that write an integer register name %[d]
   themselves. The move raises no flags, so it can precede frflags. On RV64 it sign-extends: -1.0
   returns as 0xFFFFFFFFBF800000. */
#define TOX "\n\tfmv.x.w %[d], ft0"
/* fdiv_s on 0x00000005 and 0x40000000 shows the modes at work: the exact quotient is 2.5 subnormal
   steps, so modes 0 to 4 return 2, 2, 2, 3 and 3, each with underflow and inexact set (0x03).
   Forms with a fixed mode, such as rtz or rup, ignore rm. fcvt_s_w and its kin convert the bits of
   a as an integer, so 0x3F800000 becomes 0x4E7E0000. */
FRULE(fadd_s, "fadd.s ft0, ft1, ft2" TOX)
FRULE(fsub_s, "fsub.s ft0, ft1, ft2" TOX)
FRULE(fmul_s, "fmul.s ft0, ft1, ft2" TOX)
FRULE(fdiv_s, "fdiv.s ft0, ft1, ft2" TOX)
FRULE(fsqrt_s, "fsqrt.s ft0, ft1" TOX)
FRULE(fmin_s, "fmin.s ft0, ft1, ft2" TOX)
FRULE(fmax_s, "fmax.s ft0, ft1, ft2" TOX)
FRULE(fmadd_s, "fmadd.s ft0, ft1, ft2, ft3" TOX)
FRULE(fmsub_s, "fmsub.s ft0, ft1, ft2, ft3" TOX)
FRULE(fnmadd_s, "fnmadd.s ft0, ft1, ft2, ft3" TOX)
FRULE(fnmsub_s, "fnmsub.s ft0, ft1, ft2, ft3" TOX)
FRULE(fsgnj_s, "fsgnj.s ft0, ft1, ft2" TOX)
FRULE(fsgnjn_s, "fsgnjn.s ft0, ft1, ft2" TOX)
FRULE(fsgnjx_s, "fsgnjx.s ft0, ft1, ft2" TOX)
FRULE(feq_s, "feq.s %[d], ft1, ft2")
FRULE(flt_s, "flt.s %[d], ft1, ft2")
FRULE(fle_s, "fle.s %[d], ft1, ft2")
FRULE(fcvt_w_s, "fcvt.w.s %[d], ft1")
FRULE(fcvt_wu_s, "fcvt.wu.s %[d], ft1")
FRULE(fcvt_w_s_rtz, "fcvt.w.s %[d], ft1, rtz")
FRULE(fcvt_wu_s_rmm, "fcvt.wu.s %[d], ft1, rmm")
FRULE(fcvt_s_w, "fcvt.s.w ft0, %[a]" TOX)
FRULE(fcvt_s_wu, "fcvt.s.wu ft0, %[a]" TOX)
FRULE(fmadd_s_rup, "fmadd.s ft0, ft1, ft2, ft3, rup" TOX)
#if __riscv_xlen == 64
FRULE(fcvt_l_s, "fcvt.l.s %[d], ft1")
FRULE(fcvt_lu_s, "fcvt.lu.s %[d], ft1")
FRULE(fcvt_s_l, "fcvt.s.l ft0, %[a]" TOX)
FRULE(fcvt_s_lu, "fcvt.s.lu ft0, %[a]" TOX)
#endif
#if __riscv_flen == 64
/* Double precision: the single operands widened exactly (fcvt.d.s) or the pairs joined. */
#define DIN "fcvt.d.s ft4, ft1\n\tfcvt.d.s ft5, ft2\n\tfcvt.d.s ft6, ft3\n\tcsrw fflags, zero\n\t"
#if __riscv_xlen == 64
#define TOXD "\n\tfmv.x.d %[d], ft0"
#else
#define TOXD "\n\tfcvt.s.d ft0, ft0\n\tfmv.x.w %[d], ft0"
#endif
FRULE(fadd_d, DIN "fadd.d ft0, ft4, ft5" TOXD)
FRULE(fdiv_d, DIN "fdiv.d ft0, ft4, ft5" TOXD)
FRULE(fsqrt_d, DIN "fsqrt.d ft0, ft4" TOXD)
FRULE(fmin_d, DIN "fmin.d ft0, ft4, ft5" TOXD)
FRULE(fmax_d, DIN "fmax.d ft0, ft4, ft5" TOXD)
FRULE(fmadd_d, DIN "fmadd.d ft0, ft4, ft5, ft6" TOXD)
FRULE(flt_d, DIN "flt.d %[d], ft4, ft5")
FRULE(fcvt_w_d, DIN "fcvt.w.d %[d], ft4")
FRULE(fcvt_wu_d, DIN "fcvt.wu.d %[d], ft4")
FRULE(fcvt_s_d, DIN "fmul.d ft4, ft4, ft5\n\tcsrw fflags, zero\n\tfcvt.s.d ft0, ft4\n\tfmv.x.w %[d], ft0")
FRULE(fcvt_d_w, "fcvt.d.w ft0, %[a]" TOXD)
FRULE(fcvt_d_wu, "fcvt.d.wu ft0, %[a]" TOXD)
#if __riscv_xlen == 64
FRULE(fcvt_l_d, DIN "fcvt.l.d %[d], ft4")
FRULE(fcvt_lu_d, DIN "fcvt.lu.d %[d], ft4")
#endif
#endif

typedef ureg (*FFn)(uint32_t, uint32_t, uint32_t, unsigned, unsigned*);
/* Kept apart from struct Rule because the function takes three operands, a rounding mode and a
   place for the flags. */
struct FRule {
    const char* name;
    FFn fn;
};
/* Where a double result is narrowed to a single on RV32, that conversion runs before the flags are
   read, so its flags are included and the hashes of such rules depend on the width. */
static const struct FRule kFRules[] = {
    R(fadd_s), R(fsub_s), R(fmul_s), R(fdiv_s), R(fsqrt_s), R(fmin_s), R(fmax_s), R(fmadd_s),
    R(fmsub_s), R(fnmadd_s), R(fnmsub_s), R(fsgnj_s), R(fsgnjn_s), R(fsgnjx_s), R(feq_s), R(flt_s),
    R(fle_s), R(fcvt_w_s), R(fcvt_wu_s), R(fcvt_w_s_rtz), R(fcvt_wu_s_rmm), R(fcvt_s_w),
    R(fcvt_s_wu), R(fmadd_s_rup),
#if __riscv_xlen == 64
    R(fcvt_l_s), R(fcvt_lu_s), R(fcvt_s_l), R(fcvt_s_lu),
#endif
#if __riscv_flen == 64
    R(fadd_d), R(fdiv_d), R(fsqrt_d), R(fmin_d), R(fmax_d), R(fmadd_d), R(flt_d), R(fcvt_w_d),
    R(fcvt_wu_d), R(fcvt_s_d), R(fcvt_d_w), R(fcvt_d_wu),
#if __riscv_xlen == 64
    R(fcvt_l_d), R(fcvt_lu_d),
#endif
#endif
};
#endif

/* -DRULES_VERBOSE=1 prints every case (for looking into a difference). */
#ifndef RULES_VERBOSE
#define RULES_VERBOSE 0
#endif

/* One line per instruction: a hash over every case, and a sample of cases in full. */
int main(void) {
    /* An instruction that differs changes its own lines alone, since nothing is carried over to
       the next entry's hash. */
    for (unsigned i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
        g_hash = 2166136261u;
        unsigned n = 0;
        /* b runs fastest, so case n is a = n / 18, b = n % 18: the second sample, n = 37, pairs
           kValues[2] with kValues[1], that is -1 with 1. */
        for (unsigned a = 0; a < kCount; ++a)
            for (unsigned b = 0; b < kCount; ++b) {
                const ureg r = kRules[i].fn(kValues[a], kValues[b]);
                Mix(r);
                /* n++ stands left of the ||, so cases are counted in verbose runs as well.
                   Normally 9 of the 324 are printed, n = 0 to 296. */
                if (n++ % 37 == 0 || RULES_VERBOSE)
                    printf("%s %llx %llx -> %llx\n", kRules[i].name, (unsigned long long)kValues[a],
                           (unsigned long long)kValues[b], (unsigned long long)r);
            }
        printf("%s hash %08lx\n", kRules[i].name, (unsigned long)g_hash);
    }
#if defined(__riscv_flen)
    for (unsigned i = 0; i < sizeof kFRules / sizeof kFRules[0]; ++i) {
        g_hash = 2166136261u;
        unsigned n = 0;
        /* Values of the rm field: nearest-even, toward zero, down, up, and nearest with ties away
           from zero. */
        for (unsigned rm = 0; rm < 5; ++rm)
            for (unsigned a = 0; a < kSingleCount; ++a)
                for (unsigned b = 0; b < kSingleCount; ++b) {
                    /* Derives the third operand instead of adding a fourth loop. For a fixed a it
                       visits each of the 23 entries once as b runs, starting at index 3 (-1.0)
                       when a is 0. */
                    const uint32_t c = kSingles[(a * 5 + b + 3) % kSingleCount];
                    unsigned flags;
                    const ureg r = kFRules[i].fn(kSingles[a], kSingles[b], c, rm, &flags);
                    Mix(r);
                    /* Hashed separately from the result, so a right value with wrong flags still
                       alters the hash. */
                    Mix(flags);
                    /* Prints 13 of the 2645 cases, two or three from each rounding mode. */
                    if (n++ % 211 == 0 || RULES_VERBOSE)
                        printf("%s %08lx %08lx %08lx rm%u -> %llx %02x\n", kFRules[i].name,
                               (unsigned long)kSingles[a], (unsigned long)kSingles[b], (unsigned long)c, rm,
                               (unsigned long long)r, flags);
                }
        printf("%s hash %08lx\n", kFRules[i].name, (unsigned long)g_hash);
    }
#endif
    /* The exit status carries no verdict; a difference shows only in the printed text. */
    return 0;
}
