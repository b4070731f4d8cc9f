/* M-profile vector intrinsics (arm_mve.h) on a Cortex-M55: every family the simulator
 * executes at least once (lane-wise arithmetic, bitwise and immediate forms, duplicates,
 * minimum and maximum, shifts by immediate, reductions, compares with predicated forms,
 * the tail predicate, contiguous and widening loads and stores) and the scalar long,
 * saturating and rounding shifts, each result printed; the run must print the same under
 * kelvo-sim and QEMU. Products just below the normal range that round up to its smallest
 * number are flushed to zero, as their tininess is taken before rounding. */
#include <arm_mve.h>
#include <stdint.h>
#include <stdio.h>

/* Pushes small constant tables through MVE intrinsics and prints each result, so that two runs can
   be compared as text. main calls the groups one after another. Vector results go through PQ,
   which stores them in a buffer for pq to dump as bytes, while scalar results and predicate masks
   go straight to printf. The groups share the read-only tables and sink and write no common state,
   so the order of calls in main sets just the order of the output. */
static const int8_t s8a[16] = {1, -2, 127, -128, 100, -100, 5, 0, 60, -60, 3, -3, 126, -127, 64, -64};
static const int8_t s8b[16] = {7, 3, 1, -1, 100, -100, -5, 0, 70, 70, -3, 3, 2, -2, 64, 64};
static const int16_t s16a[8] = {1000, -2000, 32767, -32768, 12345, -12345, 7, 0};
static const int16_t s16b[8] = {3, -7, 2, -1, 23456, 23456, -7, 0};
/* The last lane is the smallest int32_t, written as a subtraction because 2147483648 does not fit
   an int and its negation would have a wider type. */
static const int32_t s32a[4] = {100000, -200000, 2147483647, -2147483647 - 1};
static const int32_t s32b[4] = {-3, 70000, 1, -1};
static const uint32_t u32a[4] = {0xFFFFFFFFu, 5, 0x80000000u, 1234567};
static const float f32a[4] = {1.5f, -2.25f, 100.0f, 0.125f};
static const float f32b[4] = {0.5f, 4.0f, -3.0f, 8.0f};

/* Reads exactly 16 bytes from v, whatever the lane type, in memory order: the 16-bit lane 1000
   (0x03E8) shows as "e8 03" on a little-endian target. */
static void pq(const char* name, const void* v) {
    const uint8_t* b = (const uint8_t*)v;
    printf("%s", name);
    for (int i = 0; i < 16; ++i) printf(" %02x", b[i]);
    printf("\n");
}
/* The type argument must be the element type of expr, since the overloaded vst1q picks the store
   from the two together. expr is expanded inside the block, so a caller's variable named buf would
   be hidden by the local one. */
#define PQ(name, type, expr)              \
    do {                                  \
        type buf[16 / sizeof(type)];      \
        vst1q(buf, expr);                 \
        pq(name, buf);                    \
    } while (0)

/* Holds zero and is never written here. Being volatile it must be read at run time, so an operand
   with sink added cannot be folded into a constant. */
volatile int32_t sink;

static void arithmetic(void) {
    int8x16_t a8 = vld1q_s8(s8a), b8 = vld1q_s8(s8b);
    int16x8_t a16 = vld1q_s16(s16a), b16 = vld1q_s16(s16b);
    int32x4_t a32 = vld1q_s32(s32a), b32 = vld1q_s32(s32b);
    uint32x4_t u32 = vld1q_u32(u32a);
    PQ("vaddq_s8", int8_t, vaddq_s8(a8, b8));
    PQ("vsubq_s16", int16_t, vsubq_s16(a16, b16));
    /* Each lane keeps the low 32 bits of its product: -200000 * 70000 is -14000000000, which comes
       out as -1115098112. */
    PQ("vmulq_s32", int32_t, vmulq_s32(a32, b32));
    PQ("vabdq_s8", int8_t, vabdq_s8(a8, b8));
    PQ("vabdq_u32", uint32_t, vabdq_u32(u32, vreinterpretq_u32_s32(b32)));
    /* Does not saturate: -32768 has no positive counterpart in 16 bits and stays 0x8000. */
    PQ("vabsq_s16", int16_t, vabsq_s16(a16));
    PQ("vnegq_s32", int32_t, vnegq_s32(a32));
    PQ("vaddq_f32", float, vaddq_f32(vld1q_f32(f32a), vld1q_f32(f32b)));
}

/* (1 - 2^-23) (1 + 2^-23) 2^-126 of both signs, 2^-126 (1 - 2^-24), and a product that is
 * normal before rounding. */
static const uint32_t belowNormal[4] = {0x3F7FFFFEu, 0xBF7FFFFEu, 0x3F7FFFFFu, 0x3F800000u};
/* Multiplied lane by lane with belowNormal. Lane 3 is the control: 1.0 times 0x00800001 is exact
   and normal, so it must survive where the other three are flushed. */
static const uint32_t nearNormal[4] = {0x00800001u, 0x00800001u, 0x00800000u, 0x00800001u};

/* The fused forms start from a zero accumulator, so that the product alone decides whether the
   result is tiny. */
static void tiny_before_rounding(void) {
    const float32x4_t x = vreinterpretq_f32_u32(vld1q_u32(belowNormal));
    const float32x4_t y = vreinterpretq_f32_u32(vld1q_u32(nearNormal));
    const float32x4_t zero = vdupq_n_f32(0.0f);
    PQ("vmulq_f32 tiny", float, vmulq_f32(x, y));
    PQ("vfmaq_f32 tiny", float, vfmaq_f32(zero, x, y));
    PQ("vfmsq_f32 tiny", float, vfmsq_f32(zero, x, y));
    /* The literal rounds to 0x00800001 and now multiplies lane 2 as well. There (1 - 2^-24) (1 +
       2^-23) 2^-126 lies just above 2^-126, so unlike in the calls before, that lane is normal
       before rounding. */
    PQ("vfmaq_n_f32 tiny", float, vfmaq_n_f32(zero, x, 1.1754945e-38f));
}

static void bitwise(void) {
    uint8x16_t a = vreinterpretq_u8_s8(vld1q_s8(s8a)), b = vreinterpretq_u8_s8(vld1q_s8(s8b));
    uint32x4_t w = vld1q_u32(u32a);
    PQ("vandq_u8", uint8_t, vandq_u8(a, b));
    PQ("vbicq_u8", uint8_t, vbicq_u8(a, b));
    PQ("vorrq_u8", uint8_t, vorrq_u8(a, b));
    /* ORs with the complement of the second operand: 1 and 7 give 0xF9, where vbicq_u8 on the same
       lane gives 0. */
    PQ("vornq_u8", uint8_t, vornq_u8(a, b));
    PQ("veorq_u8", uint8_t, veorq_u8(a, b));
    PQ("vmvnq_u8", uint8_t, vmvnq_u8(a));
    PQ("vorrq_n_u32", uint32_t, vorrq_n_u32(w, 0x0000AB00));
    /* Clears the low byte of each halfword, so 1234567 (0x0012D687) becomes the halfwords 0xD600
       and 0x0000. */
    PQ("vbicq_n_u16", uint16_t, vbicq_n_u16(vreinterpretq_u16_u32(w), 0x00FF));
    PQ("vmvnq_n_s32", int32_t, vmvnq_n_s32(0x5400));
    PQ("vdupq_n_u8", uint8_t, vdupq_n_u8((uint8_t)sink + 0x78));
    PQ("vdupq_n_u16", uint16_t, vdupq_n_u16((uint16_t)sink + 0x5678));
    PQ("vdupq_n_s32", int32_t, vdupq_n_s32(sink + 0x12345678));
    PQ("vmov f32 imm", float, vdupq_n_f32(1.0f));
}

static void minmax(void) {
    int8x16_t a8 = vld1q_s8(s8a), b8 = vld1q_s8(s8b);
    int16x8_t a16 = vld1q_s16(s16a), b16 = vld1q_s16(s16b);
    uint32x4_t u32 = vld1q_u32(u32a);
    PQ("vmaxq_s8", int8_t, vmaxq_s8(a8, b8));
    PQ("vminq_u32", uint32_t, vminq_u32(u32, vdupq_n_u32(1000)));
    /* The same bytes as for vmaxq_s8 but ordered as unsigned: for -2 and 3 the signed form picks
       3, this one 0xFE. */
    PQ("vmaxq_u8", uint8_t, vmaxq_u8(vreinterpretq_u8_s8(a8), vreinterpretq_u8_s8(b8)));
    PQ("vminq_s16", int16_t, vminq_s16(a16, b16));
    PQ("vmaxaq_s8", uint8_t, vmaxaq_s8(vreinterpretq_u8_s8(b8), a8));
    /* Compares the unsigned first operand with the magnitude of the signed second. In lane 3 that
       is 0xFFFF against 32768, a magnitude which fits because the result is unsigned. */
    PQ("vminaq_s16", uint16_t, vminaq_s16(vreinterpretq_u16_s16(b16), a16));
}

/* The first argument of each reduction is a running value that takes part in the result.
   vabavq_s16 adds its eight absolute differences, 115448 in all, to 7 and gives 0x0001c2ff. */
static void reductions(void) {
    int8x16_t a8 = vld1q_s8(s8a), b8 = vld1q_s8(s8b);
    int16x8_t a16 = vld1q_s16(s16a), b16 = vld1q_s16(s16b);
    uint32x4_t u32 = vld1q_u32(u32a);
    printf("vabavq_s16 %08lx\n", (unsigned long)vabavq_s16(7, a16, b16));
    printf("vabavq_u8 %08lx\n", (unsigned long)vabavq_u8(1, vreinterpretq_u8_s8(a8), vreinterpretq_u8_s8(b8)));
    printf("vmaxvq_s8 %d\n", (int)vmaxvq_s8(-100, a8));
    printf("vminvq_u32 %08lx\n", (unsigned long)vminvq_u32(0xFFFFFFFFu, u32));
    printf("vmaxavq_s8 %u\n", (unsigned)vmaxavq_s8(3, a8));
    printf("vminavq_s16 %u\n", (unsigned)vminavq_s16(60000, a16));
    printf("vmaxvq_u16 %u\n", (unsigned)vmaxvq_u16(9, vreinterpretq_u16_s16(b16)));
    printf("vminvq_s32 %ld\n", (long)vminvq_s32(0, vld1q_s32(s32a)));
}

static void shifts(void) {
    PQ("vshlq_n_s8", int8_t, vshlq_n_s8(vld1q_s8(s8a), 3));
    /* An arithmetic shift rounds toward minus infinity: -2000 / 32 is -62.5 and gives -63. */
    PQ("vshrq_n_s16", int16_t, vshrq_n_s16(vld1q_s16(s16a), 5));
    PQ("vshrq_n_u32", uint32_t, vshrq_n_u32(vld1q_u32(u32a), 31));
    PQ("vshlq_n_u32", uint32_t, vshlq_n_u32(vld1q_u32(u32a), 31));
    /* By a vector of signed amounts: left, right, and of the width or more both ways. */
    static const int8_t by8[16] = {1, -1, 7, -7, 8, -8, 9, -9, 0, 127, -128, 3, -3, 100, -100, 2};
    /* The shift takes just the low byte of each lane as a signed amount, so 0x7F05 counts as 5 and
       -200 (0xFF38) as a left shift by 56. */
    static const int16_t by16[8] = {1, -1, 15, -15, 16, -16, -200, 0x7F05};
    /* The last amount is 0x800000FF, whose low byte is -1: the smallest int32_t is shifted right
       by one to 0xC0000000. */
    static const int32_t by32[4] = {31, -31, 32, -0x7FFFFF01};
    /* Right shifts by the width or more leave copies of the sign: -100 by -8 gives 0xFF here and 0
       in the unsigned form. */
    PQ("vshlq_s8", int8_t, vshlq_s8(vld1q_s8(s8a), vld1q_s8(by8)));
    PQ("vshlq_u8", uint8_t, vshlq_u8(vreinterpretq_u8_s8(vld1q_s8(s8a)), vld1q_s8(by8)));
    PQ("vshlq_s16", int16_t, vshlq_s16(vld1q_s16(s16a), vld1q_s16(by16)));
    PQ("vshlq_u16", uint16_t, vshlq_u16(vreinterpretq_u16_s16(vld1q_s16(s16a)), vld1q_s16(by16)));
    PQ("vshlq_s32", int32_t, vshlq_s32(vld1q_s32(s32a), vld1q_s32(by32)));
    PQ("vshlq_u32", uint32_t, vshlq_u32(vld1q_u32(u32a), vld1q_s32(by32)));
    PQ("vrev16q_s8", int8_t, vrev16q_s8(vld1q_s8(s8a)));
    PQ("vrev32q_s8", int8_t, vrev32q_s8(vld1q_s8(s8a)));
    PQ("vrev32q_s16", int16_t, vrev32q_s16(vld1q_s16(s16a)));
    PQ("vrev64q_s8", int8_t, vrev64q_s8(vld1q_s8(s8a)));
    PQ("vrev64q_s16", int16_t, vrev64q_s16(vld1q_s16(s16a)));
    PQ("vrev64q_s32", int32_t, vrev64q_s32(vld1q_s32(s32a)));
    /* The predicate is true where s16b is positive, lanes 0, 2, 4 and 5. The other lanes take 5
       from the first argument. */
    PQ("vrev64q_m_s16", int16_t, vrev64q_m_s16(vdupq_n_s16(5), vld1q_s16(s16a), vcmpgtq_n_s16(vld1q_s16(s16b), 0)));
}

/* The single-precision absolute difference, maximum and minimum numbers and compares, on
 * NaNs (a signalling one too), zeros of both signs, infinities and a subnormal. */
static const uint32_t fspecial[8] = {0x7fc00000u, 0x80000000u, 0x7fa00000u, 0xff800000u,
                                     0x00000100u, 0x3f800000u, 0x00000000u, 0xc0000000u};
static const uint32_t fother[8] = {0x3f800000u, 0x00000000u, 0x40000000u, 0x7fc00000u,
                                   0xbf800000u, 0x3f800000u, 0x80000000u, 0x7f800000u};

/* Each pass takes four lanes of both tables. The masks hold four bits per 32-bit lane, and a lane
   with a NaN is true for ne alone: the first pass prints eq 00f0, for -0 against +0, and ne ff0f. */
static void float_compares(void) {
    for (int h = 0; h < 2; ++h) {
        const float32x4_t x = vreinterpretq_f32_u32(vld1q_u32(fspecial + 4 * h));
        const float32x4_t y = vreinterpretq_f32_u32(vld1q_u32(fother + 4 * h));
        PQ("vabdq_f32", float, vabdq_f32(x, y));
        PQ("vmaxnmq_f32", float, vmaxnmq_f32(x, y));
        PQ("vminnmq_f32", float, vminnmq_f32(y, x));
        PQ("vmaxnmq_m_f32", float, vmaxnmq_m_f32(y, x, y, vcmpltq_f32(x, y)));
        printf("vcmp f32 eq %04x ne %04x gt %04x ge %04x lt %04x le %04x\n", (unsigned)vcmpeqq_f32(x, y),
               (unsigned)vcmpneq_f32(x, y), (unsigned)vcmpgtq_f32(x, y), (unsigned)vcmpgeq_f32(x, y),
               (unsigned)vcmpltq_f32(x, y), (unsigned)vcmpleq_f32(x, y));
        printf("vcmp f32 scalar eq %04x gt %04x le %04x\n", (unsigned)vcmpeqq_n_f32(x, 1.0f),
               (unsigned)vcmpgtq_n_f32(x, 0.0f), (unsigned)vcmpleq_n_f32(x, -0.0f));
    }
}

static void predication(void) {
    int32x4_t a = vld1q_s32(s32a), b = vld1q_s32(s32b);
    int8x16_t a8 = vld1q_s8(s8a), b8 = vld1q_s8(s8b);
    mve_pred16_t gt = vcmpgtq_s32(a, b);
    printf("vcmpgtq_s32 %04x\n", (unsigned)gt);
    printf("vcmpeqq_s8 %04x\n", (unsigned)vcmpeqq_s8(a8, b8));
    printf("vcmpcsq_n_u32 %04x\n", (unsigned)vcmpcsq_n_u32(vld1q_u32(u32a), 6));
    printf("vcmpleq_n_s8 %04x\n", (unsigned)vcmpleq_n_s8(a8, 3));
    /* Lanes where gt is false come from the first argument, b. With gt at 0x0f0f the result is
       99997, 70000, 0x80000000 (wrapped) and -1. */
    PQ("vaddq_m_s32", int32_t, vaddq_m_s32(b, a, b, gt));
    PQ("vsubq_x_s8", int8_t, vsubq_x_s8(a8, b8, vcmpneq_s8(a8, b8)));
    mve_pred16_t tail = vctp32q((uint32_t)sink + 3);
    printf("vctp32q %04x\n", (unsigned)tail);
    /* Filled with -1 so that a lane the predicated store skips stays visible: a tail of 3 gives
       the mask 0fff and leaves the last word ffffffff. */
    int32_t out[4] = {-1, -1, -1, -1};
    vstrwq_p_s32(out, vaddq_s32(a, b), tail);
    pq("vstrwq_p_s32", out);
    /* Unlike the merging forms, this load zeroes the inactive lanes: -3, 70000, 0, 0. */
    PQ("vldrwq_z_s32", int32_t, vldrwq_z_s32(s32b, vctp32q((uint32_t)sink + 2)));
    PQ("vmaxq_m_s8", int8_t, vmaxq_m_s8(vdupq_n_s8(9), a8, b8, vcmpltq_n_s8(a8, 0)));
}

/* The widening loads read four halfwords and extend them, -2000 to 0xFFFFF830 signed or 0x0000F830
   unsigned. The narrowing store keeps the low half of each word, 100000 becoming 0x86A0, so it
   takes two stores to fill h before pq reads it. */
static void memory(void) {
    int16_t h[8];
    int32x4_t ws = vldrhq_s32(s16a);
    uint32x4_t wu = vldrhq_u32((const uint16_t*)s16a);
    PQ("vldrhq_s32", int32_t, ws);
    PQ("vldrhq_u32", uint32_t, wu);
    vstrhq_s32(h, vld1q_s32(s32a));
    vstrhq_s32(h + 4, vld1q_s32(s32b));
    pq("vstrhq_s32", h);
    uint8_t bytes[16];
    vst1q_u8(bytes, vld1q_u8((const uint8_t*)s8b));
    pq("vst1q_u8", bytes);
}

/* The top bit of v makes it negative for the signed shifts and large for the unsigned ones. A
   negative count reverses the direction of the shifts that take one: lsll by -8 moves right to
   0080000000123456, and sqrshr by -1 doubles 0x40000000 and saturates to 7fffffff. */
static void scalar(void) {
    uint64_t v = 0x8000000012345678ull + (uint32_t)sink;
    printf("asrl %016llx\n", (unsigned long long)asrl(v, 12));
    printf("lsll %016llx\n", (unsigned long long)lsll(v, -8));
    printf("sqrshr %08lx\n", (unsigned long)sqrshr(0x40000000 + sink, -1));
    printf("uqrshl %08lx\n", (unsigned long)uqrshl(0x80000000u + sink, -32));
    printf("sqshl %08lx\n", (unsigned long)sqshl(0x50000000 + sink, 1));
    printf("uqshl %08lx\n", (unsigned long)uqshl(0x70000000u + sink, 1));
    printf("srshr %08lx\n", (unsigned long)srshr(-5 + sink, 1));
    /* A rounding shift by the full width can still give 1: half of 2^32 is added first, and
       0x80000001 + 0x80000000 carries into bit 32. */
    printf("urshr %08lx\n", (unsigned long)urshr(0x80000001u + sink, 32));
    printf("sqrshrl %016llx\n", (unsigned long long)sqrshrl((int64_t)v, -3));
    /* The limit is the 48-bit signed range: 2^47 is one too large and gives 00007fffffffffff even
       with a shift of 0. */
    printf("sqrshrl_sat48 %016llx\n", (unsigned long long)sqrshrl_sat48(0x0000800000000000ll + sink, 0));
    printf("uqrshll %016llx\n", (unsigned long long)uqrshll(v, 2));
    printf("uqrshll_sat48 %016llx\n", (unsigned long long)uqrshll_sat48(0x0000FFFF00000000ull + sink, -4));
    printf("sqshll %016llx\n", (unsigned long long)sqshll((int64_t)v, 1));
    printf("uqshll %016llx\n", (unsigned long long)uqshll(0x00000000FFFFFFFFull + sink, 31));
    printf("srshrl %016llx\n", (unsigned long long)srshrl((int64_t)v, 7));
    printf("urshrl %016llx\n", (unsigned long long)urshrl(v, 32));
}

int main(void) {
    arithmetic();
    tiny_before_rounding();
    bitwise();
    minmax();
    reductions();
    shifts();
    float_compares();
    predication();
    memory();
    scalar();
    return 0;
}
