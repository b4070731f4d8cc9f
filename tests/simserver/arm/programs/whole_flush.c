/* The vector units' flush to zero and the flags it leaves in FPSCR: the Advanced SIMD
 * single-precision forms (Cortex-A15) and the vector extension's (Cortex-M55) read a
 * subnormal operand as zero (input denormal, FPSCR.IDC) and give zero for a result below
 * the normal range (underflow, FPSCR.UFC). Each operation runs with the flags cleared on
 * lanes of subnormal operands, results that are exactly subnormal, inexact and subnormal,
 * or round up to the smallest normal, beside lanes of ordinary numbers, and prints its
 * result lanes with the flags. The compares flush too; QEMU's Advanced SIMD VCGE and VCGT
 * leave FPSCR.IDC clear. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fp_start.h"

#if defined(__ARM_FEATURE_MVE)
#include <arm_mve.h>
#define MASK(p) vreinterpretq_f32_u32(vpselq_u32(vdupq_n_u32(~0u), vdupq_n_u32(0), p))
#define CEQ(a, b) MASK(vcmpeqq_f32(a, b))
#define CGT(a, b) MASK(vcmpgtq_f32(a, b))
#define CGE(a, b) MASK(vcmpgeq_f32(a, b))
#define CGTN(a) MASK(vcmpgtq_n_f32(a, 0.0f))
#define CLEN(a) MASK(vcmpleq_n_f32(a, -0.0f))
#else
#include <arm_neon.h>
#define CEQ(a, b) vreinterpretq_f32_u32(vceqq_f32(a, b))
#define CGE(a, b) vreinterpretq_f32_u32(vcgeq_f32(a, b))
#define CGT(a, b) vreinterpretq_f32_u32(vcgtq_f32(a, b))
#define ACGE(a, b) vreinterpretq_f32_u32(vcageq_f32(a, b))
#define ACGT(a, b) vreinterpretq_f32_u32(vcagtq_f32(a, b))
#define MLA(c, a, b) vmlaq_f32(c, a, b)
#define MAX(a, b) vmaxq_f32(a, b)
#define ABD(a, b) vabdq_f32(a, b)
#define RECPS(a, b) vrecpsq_f32(a, b)
#define RSQRTS(a, b) vrsqrtsq_f32(a, b)
#define RECPE(a) vrecpeq_f32(a)
#define RSQRTE(a) vrsqrteq_f32(a)
#define PADD(a, b) vcombine_f32(vpadd_f32(vget_low_f32(a), vget_high_f32(a)), vpadd_f32(vget_low_f32(b), vget_high_f32(b)))
#define PMAX(a, b) vcombine_f32(vpmax_f32(vget_low_f32(a), vget_high_f32(a)), vpmin_f32(vget_low_f32(b), vget_high_f32(b)))
#define MLAN(c, a, b) vmlaq_lane_f32(c, a, vget_low_f32(b), 1)
#define FROMFIXED(a) vcvtq_n_f32_s32(vreinterpretq_s32_f32(a), 3)
#define TOFIXED(a) vreinterpretq_f32_s32(vcvtq_n_s32_f32(a, 3))
#endif
/* The intrinsics both units spell alike. */
#define VEC float32x4_t
#define LOAD(p) vld1q_f32(p)
#define STORE(p, v) vst1q_f32(p, v)
#define ADD(a, b) vaddq_f32(a, b)
#define SUB(a, b) vsubq_f32(a, b)
#define MUL(a, b) vmulq_f32(a, b)
#define FMA(c, a, b) vfmaq_f32(c, a, b)
#define FMS(c, a, b) vfmsq_f32(c, a, b)
#define TOINT(a) vreinterpretq_f32_s32(vcvtq_s32_f32(a))
#define ABS(a) vabsq_f32(a)

static uint32_t ReadFpscr(void) {
    uint32_t v;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
static void WriteFpscr(uint32_t v) { __asm__ volatile("vmsr fpscr, %0" : : "r"(v)); }

/* Operand sets, four lanes each (bit patterns). */
static const uint32_t kSets[][3][4] = {
    /* ordinary numbers: no flag */
    {{0x3fc00000u, 0x40400000u, 0xbf800000u, 0x3e800000u},
     {0x3f000000u, 0x3f800000u, 0x40000000u, 0x41000000u},
     {0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u}},
    /* subnormal operands beside ordinary ones */
    {{0x00400000u, 0x3f800000u, 0x80000001u, 0x40000000u},
     {0x3f800000u, 0x00000010u, 0x3f800000u, 0x3f800000u},
     {0x007fffffu, 0x3f800000u, 0x3f800000u, 0x00000001u}},
    /* exactly subnormal differences and sums: 1.5 * 2^-126 - 2^-126 */
    {{0x00c00000u, 0x80c00000u, 0x00800001u, 0x3f800000u},
     {0x00800000u, 0x80800000u, 0x00800000u, 0x3f800000u},
     {0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u}},
    /* products below the normal range, inexact, and one that rounds up to 2^-126 */
    {{0x1f800001u, 0x20000000u, 0x1fffffffu, 0x3f800000u},
     {0x1f8ccccdu, 0x9f800000u, 0x20000001u, 0x3f800000u},
     {0x80000000u, 0x00000000u, 0x00000000u, 0x3f800000u}},
    /* one inexact product below the normal range, the other lanes exact */
    {{0x1f800001u, 0x3f800000u, 0x40000000u, 0x3f800000u},
     {0x1f8ccccdu, 0x3f800000u, 0x3f800000u, 0x3f800000u},
     {0x00000000u, 0x3f800000u, 0x3f800000u, 0x3f800000u}},
    /* all lanes subnormal */
    {{0x00000001u, 0x80000002u, 0x00300000u, 0x807fffffu},
     {0x00000003u, 0x00000002u, 0x80300000u, 0x007fffffu},
     {0x00000001u, 0x00000001u, 0x00000001u, 0x00000001u}},
};

static VEC Load(const uint32_t* bits) {
    const volatile uint32_t* v = bits;
    uint32_t copy[4] = {v[0], v[1], v[2], v[3]};
    float f[4];
    memcpy(f, copy, 16);
    return LOAD(f);
}

__attribute__((noinline)) static void Show(const char* op, unsigned set, VEC r) {
    const uint32_t flags = ReadFpscr() & 0x9Fu;
    float f[4];
    STORE(f, r);
    uint32_t b[4];
    memcpy(b, f, 16);
    printf("%-6s set %u: %08lx %08lx %08lx %08lx flags %02lx\n", op, set, (unsigned long)b[0], (unsigned long)b[1],
           (unsigned long)b[2], (unsigned long)b[3], (unsigned long)flags);
}

/* The operands are read through volatile pointers after the flags are cleared, so the
 * compiler neither hoists the operation above the clearing nor shares it between runs. */
#define RUN(name, expr)                                                            \
    do {                                                                           \
        WriteFpscr(kept);                                                          \
        const VEC a = Load(kSets[set][0]), b = Load(kSets[set][1]), c = Load(kSets[set][2]); \
        Show(name, set, (expr));                                                   \
    } while (0)

int main(void) {
    const uint32_t kept = ReadFpscr() & 0x03C70000u; /* DN, FZ, RMode, LTPSIZE; flags clear */
    for (unsigned set = 0; set < sizeof kSets / sizeof kSets[0]; ++set) {
        RUN("add", ADD(a, b));
        RUN("sub", SUB(a, b));
        RUN("mul", MUL(a, b));
        RUN("fma", FMA(c, a, b));
        RUN("fms", FMS(c, a, b));
        RUN("toint", TOINT(a));
        RUN("abs", ABS(a));
        RUN("ceq", CEQ(a, b));
        RUN("cgt", CGT(a, b));
        RUN("cge", CGE(a, b));
#ifdef CGTN
        RUN("cgtn", CGTN(a));
        RUN("clen", CLEN(a));
#endif
#ifdef ACGE
        RUN("acge", ACGE(a, b));
        RUN("acgt", ACGT(a, b));
#endif
#ifdef MLA
        RUN("mla", MLA(c, a, b));
        RUN("max", MAX(a, b));
        RUN("abd", ABD(a, b));
        RUN("recps", RECPS(a, b));
        RUN("rsqrts", RSQRTS(a, b));
        RUN("recpe", RECPE(a));
        RUN("rsqrte", RSQRTE(a));
        RUN("padd", PADD(a, b));
        RUN("pmaxmin", PMAX(a, b));
        RUN("mla lane", MLAN(c, a, b));
        RUN("tofixed", TOFIXED(a));
        RUN("fromfixed", FROMFIXED(a));
#endif
    }
    WriteFpscr(kept);
    return 0;
}
