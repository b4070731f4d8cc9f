/* The floating-point unit's arithmetic, multiply-accumulates, compares, conversions (to and
 * from integers, fixed point and between precisions), square root, and on units that have
 * them the round-to-integral, select and max/min-number forms: each on a table of edge
 * operands (zeros, ones, halves, the largest and smallest normals, denormals, infinities,
 * quiet and signalling NaNs, integer bounds) under each rounding mode, with default NaN and
 * flush-to-zero on and off. Every result and the FPSCR after it (N Z C V, the cumulative
 * flags) are printed as bits: the simulator must print what the same image prints on QEMU. */
#include <stdint.h>
#include <stdio.h>

#include "rules_hash.h"

static const uint32_t kSingles[] = {
    0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3FC00000u, 0x40200000u, 0xC0200000u,
    0x3F000000u, 0x7F7FFFFFu, 0x00800000u, 0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800000u,
    0x7FC00000u, 0x7F800001u, 0xFFC00123u, 0x4F000000u, 0xCF000000u, 0x4F800000u, 0x3EAAAAABu,
    0x46FFFE00u, 0xC7000000u, 0x00400000u,
};
enum { kSingleCount = sizeof kSingles / sizeof kSingles[0] };

#if __ARM_FP & 8
static const uint64_t kDoubles[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
    0x3FF8000000000000ull, 0x4004000000000000ull, 0xC004000000000000ull, 0x3FE0000000000000ull,
    0x7FEFFFFFFFFFFFFFull, 0x0010000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
    0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull, 0x7FF0000000000001ull,
    0xFFF8000000000123ull, 0x41E0000000000000ull, 0xC1E0000000200000ull, 0x41F0000000000000ull,
    0x3FD5555555555555ull, 0x47EFFFFFE0000000ull, 0x36A0000000000000ull, 0x41DFFFFFFFC00000ull,
};
enum { kDoubleCount = sizeof kDoubles / sizeof kDoubles[0] };
#endif

/* FPSCR before each operation: the four rounding modes, then default NaN alone and with
 * rounding toward zero, then flush-to-zero alone, with rounding toward plus infinity and
 * with default NaN; the cumulative flags are clear. */
static const uint32_t kModes[] = {0x00000000u, 0x00400000u, 0x00800000u, 0x00C00000u, 0x02000000u,
                                  0x02C00000u, 0x01000000u, 0x01400000u, 0x03000000u};
enum { kModeCount = sizeof kModes / sizeof kModes[0] };

/* -DRULES_FPV5=1 on units with the directed roundings, selects and max/min numbers (FPv5,
 * which the compiler's macros do not tell apart from VFPv4 on the M profile). */
#ifndef RULES_FPV5
#define RULES_FPV5 0
#endif

static uint32_t g_hash;
static unsigned g_n;

static void Mix(uint32_t w) { g_hash = RulesHash(g_hash, w); }

/* Single precision: d is s0 (also the accumulator), a is s1, b is s2; the bits go in and
 * out through core registers. */
#define RULE_S(fn, insn)                                                                       \
    static uint32_t fn(uint32_t acc, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t* status) { \
        uint32_t out, st;                                                                     \
        __asm__ volatile("vmov s0, %[acc]\n\tvmov s1, %[a]\n\tvmov s2, %[b]\n\t"               \
                         "vmsr fpscr, %[m]\n\t" insn "\n\tvmrs %[st], fpscr\n\tvmov %[out], s0" \
                         : [out] "=&r"(out), [st] "=&r"(st)                                   \
                         : [acc] "r"(acc), [a] "r"(a), [b] "r"(b), [m] "r"(fpscr)             \
                         : "s0", "s1", "s2", "s3", "cc", "memory");                           \
        *status = st;                                                                         \
        return out;                                                                           \
    }

RULE_S(vadd_s, "vadd.f32 s0, s1, s2")
RULE_S(vsub_s, "vsub.f32 s0, s1, s2")
RULE_S(vmul_s, "vmul.f32 s0, s1, s2")
RULE_S(vnmul_s, "vnmul.f32 s0, s1, s2")
RULE_S(vdiv_s, "vdiv.f32 s0, s1, s2")
RULE_S(vmla_s, "vmla.f32 s0, s1, s2")
RULE_S(vmls_s, "vmls.f32 s0, s1, s2")
RULE_S(vnmla_s, "vnmla.f32 s0, s1, s2")
RULE_S(vnmls_s, "vnmls.f32 s0, s1, s2")
RULE_S(vfma_s, "vfma.f32 s0, s1, s2")
RULE_S(vfms_s, "vfms.f32 s0, s1, s2")
RULE_S(vfnma_s, "vfnma.f32 s0, s1, s2")
RULE_S(vfnms_s, "vfnms.f32 s0, s1, s2")
RULE_S(vsqrt_s, "vsqrt.f32 s0, s1")
RULE_S(vabs_s, "vabs.f32 s0, s1")
RULE_S(vneg_s, "vneg.f32 s0, s1")
RULE_S(vmov_s, "vmov.f32 s0, s1")
RULE_S(vcmp_s, "vcmp.f32 s1, s2")
RULE_S(vcmpe_s, "vcmpe.f32 s1, s2")
RULE_S(vcmpz_s, "vcmp.f32 s1, #0")
RULE_S(vcmpez_s, "vcmpe.f32 s1, #0")
RULE_S(vcvt_s32, "vcvt.s32.f32 s0, s1")
RULE_S(vcvtr_s32, "vcvtr.s32.f32 s0, s1")
RULE_S(vcvt_u32, "vcvt.u32.f32 s0, s1")
RULE_S(vcvtr_u32, "vcvtr.u32.f32 s0, s1")
RULE_S(vcvt_f32_s32, "vcvt.f32.s32 s0, s1")
RULE_S(vcvt_f32_u32, "vcvt.f32.u32 s0, s1")
RULE_S(vcvt_s16_fx, "vcvt.s16.f32 s1, s1, #4\n\tvmov.f32 s0, s1")
RULE_S(vcvt_u16_fx, "vcvt.u16.f32 s1, s1, #16\n\tvmov.f32 s0, s1")
RULE_S(vcvt_s32_fx, "vcvt.s32.f32 s1, s1, #31\n\tvmov.f32 s0, s1")
RULE_S(vcvt_u32_fx, "vcvt.u32.f32 s1, s1, #1\n\tvmov.f32 s0, s1")
RULE_S(vcvt_f32_s16_fx, "vcvt.f32.s16 s1, s1, #3\n\tvmov.f32 s0, s1")
RULE_S(vcvt_f32_u16_fx, "vcvt.f32.u16 s1, s1, #16\n\tvmov.f32 s0, s1")
RULE_S(vcvt_f32_s32_fx, "vcvt.f32.s32 s1, s1, #32\n\tvmov.f32 s0, s1")
RULE_S(vcvt_f32_u32_fx, "vcvt.f32.u32 s1, s1, #7\n\tvmov.f32 s0, s1")
RULE_S(vmov_imm_s, "vmov.f32 s0, #-1.9375")
/* Conditional forms on the flags of a compare: a failed condition changes nothing, not
 * even the cumulative flags of the operation it skips. */
#ifdef __thumb__
#define IF_GT "it gt\n\t"
#define IF_LE "it le\n\t"
#else
#define IF_GT ""
#define IF_LE ""
#endif
RULE_S(vdivgt_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvmsr fpscr, %[m]\n\t" IF_GT "vdivgt.f32 s0, s1, s2")
RULE_S(vmlale_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvmsr fpscr, %[m]\n\t" IF_LE "vmlale.f32 s0, s1, s2")
#if RULES_FPV5
RULE_S(vrintr_s, "vrintr.f32 s0, s1")
RULE_S(vrintz_s, "vrintz.f32 s0, s1")
RULE_S(vrintx_s, "vrintx.f32 s0, s1")
RULE_S(vrinta_s, "vrinta.f32 s0, s1")
RULE_S(vrintn_s, "vrintn.f32 s0, s1")
RULE_S(vrintp_s, "vrintp.f32 s0, s1")
RULE_S(vrintm_s, "vrintm.f32 s0, s1")
RULE_S(vcvta_s, "vcvta.s32.f32 s0, s1")
RULE_S(vcvtn_u, "vcvtn.u32.f32 s0, s1")
RULE_S(vcvtp_s, "vcvtp.s32.f32 s0, s1")
RULE_S(vcvtm_u, "vcvtm.u32.f32 s0, s1")
RULE_S(vmaxnm_s, "vmaxnm.f32 s0, s1, s2")
RULE_S(vminnm_s, "vminnm.f32 s0, s1, s2")
RULE_S(vselgt_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvselgt.f32 s0, s1, s2")
RULE_S(vseleq_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvseleq.f32 s0, s1, s2")
RULE_S(vselvs_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvselvs.f32 s0, s1, s2")
RULE_S(vselge_s, "vcmp.f32 s1, s2\n\tvmrs APSR_nzcv, fpscr\n\tvselge.f32 s0, s1, s2")
#endif

typedef uint32_t (*SingleFn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
struct SingleRule {
    const char* name;
    SingleFn fn;
};
#define R(x) {#x, x}
static const struct SingleRule kSingleRules[] = {
    R(vadd_s), R(vsub_s), R(vmul_s), R(vnmul_s), R(vdiv_s), R(vmla_s), R(vmls_s), R(vnmla_s),
    R(vnmls_s), R(vfma_s), R(vfms_s), R(vfnma_s), R(vfnms_s), R(vsqrt_s), R(vabs_s), R(vneg_s),
    R(vmov_s), R(vcmp_s), R(vcmpe_s), R(vcmpz_s), R(vcmpez_s), R(vcvt_s32), R(vcvtr_s32),
    R(vcvt_u32), R(vcvtr_u32), R(vcvt_f32_s32), R(vcvt_f32_u32), R(vcvt_s16_fx), R(vcvt_u16_fx),
    R(vcvt_s32_fx), R(vcvt_u32_fx), R(vcvt_f32_s16_fx), R(vcvt_f32_u16_fx), R(vcvt_f32_s32_fx),
    R(vcvt_f32_u32_fx), R(vmov_imm_s), R(vdivgt_s), R(vmlale_s),
#if RULES_FPV5
    R(vrintr_s), R(vrintz_s), R(vrintx_s), R(vrinta_s), R(vrintn_s), R(vrintp_s), R(vrintm_s),
    R(vcvta_s), R(vcvtn_u), R(vcvtp_s), R(vcvtm_u), R(vmaxnm_s), R(vminnm_s), R(vselgt_s),
    R(vseleq_s), R(vselvs_s), R(vselge_s),
#endif
};

#if __ARM_FP & 8
/* Double precision: d is d0 (also the accumulator), a is d1, b is d2; s-register forms of
 * the conversions use s0 and s2 (d0's low half, d1's low half). */
#define RULE_D(fn, insn)                                                                       \
    static uint64_t fn(uint64_t acc, uint64_t a, uint64_t b, uint32_t fpscr, uint32_t* status) { \
        uint32_t lo, hi, st;                                                                  \
        __asm__ volatile("vmov d0, %Q[acc], %R[acc]\n\tvmov d1, %Q[a], %R[a]\n\t"              \
                         "vmov d2, %Q[b], %R[b]\n\t"                                          \
                         "vmsr fpscr, %[m]\n\t" insn "\n\tvmrs %[st], fpscr\n\t"              \
                         "vmov %[lo], %[hi], d0"                                              \
                         : [lo] "=&r"(lo), [hi] "=&r"(hi), [st] "=&r"(st)                     \
                         : [acc] "r"(acc), [a] "r"(a), [b] "r"(b), [m] "r"(fpscr)             \
                         : "d0", "d1", "d2", "cc", "memory");                                 \
        *status = st;                                                                         \
        return ((uint64_t)hi << 32) | lo;                                                     \
    }

RULE_D(vadd_d, "vadd.f64 d0, d1, d2")
RULE_D(vsub_d, "vsub.f64 d0, d1, d2")
RULE_D(vmul_d, "vmul.f64 d0, d1, d2")
RULE_D(vnmul_d, "vnmul.f64 d0, d1, d2")
RULE_D(vdiv_d, "vdiv.f64 d0, d1, d2")
RULE_D(vmla_d, "vmla.f64 d0, d1, d2")
RULE_D(vnmls_d, "vnmls.f64 d0, d1, d2")
RULE_D(vfma_d, "vfma.f64 d0, d1, d2")
RULE_D(vfnms_d, "vfnms.f64 d0, d1, d2")
RULE_D(vsqrt_d, "vsqrt.f64 d0, d1")
RULE_D(vabs_d, "vabs.f64 d0, d1")
RULE_D(vneg_d, "vneg.f64 d0, d1")
RULE_D(vcmp_d, "vcmp.f64 d1, d2")
RULE_D(vcmpe_d, "vcmpe.f64 d1, d2")
RULE_D(vcmpez_d, "vcmpe.f64 d1, #0")
RULE_D(vcvt_s32_d, "vcvt.s32.f64 s0, d1")
RULE_D(vcvtr_s32_d, "vcvtr.s32.f64 s0, d1")
RULE_D(vcvt_u32_d, "vcvt.u32.f64 s0, d1")
RULE_D(vcvtr_u32_d, "vcvtr.u32.f64 s0, d1")
RULE_D(vcvt_f64_s32, "vcvt.f64.s32 d0, s2")
RULE_D(vcvt_f64_u32, "vcvt.f64.u32 d0, s3")
RULE_D(vcvt_f32_f64, "vcvt.f32.f64 s0, d1")
RULE_D(vcvt_f64_f32, "vcvt.f64.f32 d0, s3")
RULE_D(vcvt_s32_fx_d, "vcvt.s32.f64 d1, d1, #20\n\tvmov.f64 d0, d1")
RULE_D(vcvt_u16_fx_d, "vcvt.u16.f64 d1, d1, #8\n\tvmov.f64 d0, d1")
RULE_D(vcvt_f64_s32_fx, "vcvt.f64.s32 d1, d1, #12\n\tvmov.f64 d0, d1")
RULE_D(vcvt_f64_u16_fx, "vcvt.f64.u16 d1, d1, #1\n\tvmov.f64 d0, d1")
RULE_D(vmov_imm_d, "vmov.f64 d0, #0.125")
#if RULES_FPV5
RULE_D(vrintr_d, "vrintr.f64 d0, d1")
RULE_D(vrintx_d, "vrintx.f64 d0, d1")
RULE_D(vrinta_d, "vrinta.f64 d0, d1")
RULE_D(vrintn_d, "vrintn.f64 d0, d1")
RULE_D(vrintm_d, "vrintm.f64 d0, d1")
RULE_D(vcvta_d, "vcvta.s32.f64 s0, d1")
RULE_D(vcvtp_d, "vcvtp.u32.f64 s0, d1")
RULE_D(vmaxnm_d, "vmaxnm.f64 d0, d1, d2")
RULE_D(vminnm_d, "vminnm.f64 d0, d1, d2")
RULE_D(vselgt_d, "vcmp.f64 d1, d2\n\tvmrs APSR_nzcv, fpscr\n\tvselgt.f64 d0, d1, d2")
#endif

typedef uint64_t (*DoubleFn)(uint64_t, uint64_t, uint64_t, uint32_t, uint32_t*);
struct DoubleRule {
    const char* name;
    DoubleFn fn;
};
static const struct DoubleRule kDoubleRules[] = {
    R(vadd_d), R(vsub_d), R(vmul_d), R(vnmul_d), R(vdiv_d), R(vmla_d), R(vnmls_d), R(vfma_d),
    R(vfnms_d), R(vsqrt_d), R(vabs_d), R(vneg_d), R(vcmp_d), R(vcmpe_d), R(vcmpez_d),
    R(vcvt_s32_d), R(vcvtr_s32_d), R(vcvt_u32_d), R(vcvtr_u32_d), R(vcvt_f64_s32),
    R(vcvt_f64_u32), R(vcvt_f32_f64), R(vcvt_f64_f32), R(vcvt_s32_fx_d), R(vcvt_u16_fx_d),
    R(vcvt_f64_s32_fx), R(vcvt_f64_u16_fx), R(vmov_imm_d),
#if RULES_FPV5
    R(vrintr_d), R(vrintx_d), R(vrinta_d), R(vrintn_d), R(vrintm_d), R(vcvta_d), R(vcvtp_d),
    R(vmaxnm_d), R(vminnm_d), R(vselgt_d),
#endif
};
#endif

/* Loads, stores and transfers: r0 points into a 64-byte buffer of a byte pattern, s0-s7
 * start from the operand table; printed are s0-s7, the base after any write-back (as an
 * offset into the buffer), r1 and r2 after the transfers, and a hash of the buffer. */
static unsigned char g_buffer[64] __attribute__((aligned(8)));
struct MemOut {
    uint32_t s[8], base, r1, r2, buffer;
};
#define MEM_RULE(fn, insn)                                                                     \
    static void fn(const uint32_t* in, struct MemOut* out) {                                  \
        for (unsigned k = 0; k < sizeof g_buffer; ++k) g_buffer[k] = (unsigned char)(k * 23u + 5u); \
        register uint32_t r0 __asm__("r0") = (uint32_t)(uintptr_t)(g_buffer + 24);            \
        register uint32_t r1 __asm__("r1") = in[1];                                           \
        register uint32_t r2 __asm__("r2") = in[2];                                           \
        __asm__ volatile("vldmia %[in], {s0-s7}\n\t" insn "\n\tvstmia %[out], {s0-s7}"        \
                         : "+r"(r0), "+r"(r1), "+r"(r2)                                        \
                         : [in] "r"(in), [out] "r"(out->s)                                    \
                         : "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "memory");         \
        uint32_t hash = 0;                                                                     \
        for (unsigned k = 0; k < sizeof g_buffer; ++k) hash = hash * 31u + g_buffer[k];        \
        out->base = r0 - (uint32_t)(uintptr_t)g_buffer;                                        \
        out->r1 = r1;                                                                          \
        out->r2 = r2;                                                                          \
        out->buffer = hash;                                                                    \
    }
MEM_RULE(vldr_s, "vldr s3, [r0, #-12]")
MEM_RULE(vstr_s, "vstr s5, [r0, #16]")
MEM_RULE(vldmia_wb, "vldmia r0!, {s1-s4}")
MEM_RULE(vldmdb_wb, "vldmdb r0!, {s2-s6}")
MEM_RULE(vstmia, "vstmia r0, {s0-s7}")
MEM_RULE(vstmdb_wb, "vstmdb r0!, {s4-s5}")
MEM_RULE(vpush_vpop, "vpush {s2-s5}\n\tvpop {s4-s7}")
MEM_RULE(vmov_core_s, "vmov r1, s3\n\tvmov s6, r2")
MEM_RULE(vmov_two_s, "vmov r1, r2, s5, s6\n\tvmov s0, s1, r2, r1")
MEM_RULE(vmrs_apsr, "vcmp.f32 s0, s1\n\tvmrs APSR_nzcv, fpscr\n\tmrs r1, APSR\n\tvmrs r2, fpscr")
#if __ARM_FP & 8
MEM_RULE(vldr_d, "vldr d1, [r0, #-8]")
MEM_RULE(vstr_d, "vstr d2, [r0, #8]")
MEM_RULE(vldmia_d_wb, "vldmia r0!, {d0-d2}")
MEM_RULE(vstmdb_d_wb, "vstmdb r0!, {d1-d3}")
MEM_RULE(vmov_core_d, "vmov r1, r2, d1\n\tvmov d3, r2, r1")
MEM_RULE(vmov_lane_d, "vmov.32 r1, d2[1]\n\tvmov.32 d0[1], r2")
#endif

typedef void (*MemFn)(const uint32_t*, struct MemOut*);
struct MemRule {
    const char* name;
    MemFn fn;
};
static const struct MemRule kMemRules[] = {
    R(vldr_s), R(vstr_s), R(vldmia_wb), R(vldmdb_wb), R(vstmia), R(vstmdb_wb), R(vpush_vpop),
    R(vmov_core_s), R(vmov_two_s), R(vmrs_apsr),
#if __ARM_FP & 8
    R(vldr_d), R(vstr_d), R(vldmia_d_wb), R(vstmdb_d_wb), R(vmov_core_d), R(vmov_lane_d),
#endif
};

#include "fp_start.h"

/* One line per operation: a hash over every case, and a sample of cases in full, so a
 * difference names the operation and shows its operands. */
int main(void) {
    for (unsigned i = 0; i < sizeof kSingleRules / sizeof kSingleRules[0]; ++i) {
        g_hash = RULES_HASH_START;
        g_n = 0;
        for (unsigned m = 0; m < kModeCount; ++m)
            for (unsigned a = 0; a < kSingleCount; ++a)
                for (unsigned b = 0; b < kSingleCount; ++b) {
                    /* The accumulators walk the table too; zero times infinity meets the quiet NaN. */
                    const uint32_t acc = kSingles[(a * 5 + b + 2) % kSingleCount];
                    uint32_t status;
                    const uint32_t r = kSingleRules[i].fn(acc, kSingles[a], kSingles[b], kModes[m], &status);
                    Mix(r);
                    Mix(status);
                    if (g_n++ % 211 == 0 || RULES_VERBOSE)
                        printf("%s %08lx %08lx %08lx m%u -> %08lx %08lx\n", kSingleRules[i].name,
                               (unsigned long)acc, (unsigned long)kSingles[a], (unsigned long)kSingles[b], m,
                               (unsigned long)r, (unsigned long)status);
                }
        printf("%s hash %08lx\n", kSingleRules[i].name, (unsigned long)g_hash);
    }
#if __ARM_FP & 8
    for (unsigned i = 0; i < sizeof kDoubleRules / sizeof kDoubleRules[0]; ++i) {
        g_hash = RULES_HASH_START;
        g_n = 0;
        for (unsigned m = 0; m < kModeCount; ++m)
            for (unsigned a = 0; a < kDoubleCount; ++a)
                for (unsigned b = 0; b < kDoubleCount; ++b) {
                    const uint64_t acc = kDoubles[(a * 5 + b + 2) % kDoubleCount];
                    uint32_t status;
                    const uint64_t r = kDoubleRules[i].fn(acc, kDoubles[a], kDoubles[b], kModes[m], &status);
                    Mix((uint32_t)r);
                    Mix((uint32_t)(r >> 32));
                    Mix(status);
                    if (g_n++ % 211 == 0 || RULES_VERBOSE)
                        printf("%s %016llx %016llx m%u -> %016llx %08lx\n", kDoubleRules[i].name,
                               (unsigned long long)kDoubles[a], (unsigned long long)kDoubles[b], m,
                               (unsigned long long)r, (unsigned long)status);
                }
        printf("%s hash %08lx\n", kDoubleRules[i].name, (unsigned long)g_hash);
    }
#endif
    for (unsigned i = 0; i < sizeof kMemRules / sizeof kMemRules[0]; ++i)
        for (unsigned a = 0; a + 8 <= kSingleCount; a += 4) {
            struct MemOut out;
            kMemRules[i].fn(&kSingles[a], &out);
            printf("%s %u ->", kMemRules[i].name, a);
            for (unsigned k = 0; k < 8; ++k) printf(" %08lx", (unsigned long)out.s[k]);
            printf(" base %lu r %08lx %08lx buffer %08lx\n", (unsigned long)out.base, (unsigned long)out.r1,
                   (unsigned long)out.r2, (unsigned long)out.buffer);
        }
    return 0;
}
