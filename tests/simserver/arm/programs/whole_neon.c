/* Advanced SIMD intrinsics (arm_neon.h), every family at least once, each result vector
 * printed lane by lane, and the conversions under every rounding mode; the run must print
 * the same under kelvo-sim and QEMU. */
#include <arm_neon.h>
#include <stdint.h>
#include <stdio.h>

/* Feeds fixed vectors through NEON intrinsics and prints each result as hex bytes in memory order.
   The macros P and PQ reinterpret a result as bytes and pass it to p8 or p8q, the latter printing
   two lines of eight. Most groups just read the constant tables and can run in any order.
   conversions_in_every_mode changes the rounding mode in FPSCR and puts it back before it returns,
   and loads_stores fills, reads and rewrites one shared buffer, so its own steps must keep their
   order. */
static void p8(const char* name, uint8x8_t v) {
    uint8_t b[8];
    vst1_u8(b, v);
    printf("%s", name);
    for (int i = 0; i < 8; ++i) printf(" %02x", b[i]);
    printf("\n");
}
static void p8q(const char* name, uint8x16_t v) {
    p8(name, vget_low_u8(v));
    p8("  hi", vget_high_u8(v));
}
/* Identity functions that complete the set of names P and PQ build: a result already in bytes is
   passed as u8(...) and needs a vreinterpret_u8_u8 to paste to. */
static inline uint8x8_t vreinterpret_u8_u8(uint8x8_t v) { return v; }
static inline uint8x16_t vreinterpretq_u8_u8(uint8x16_t v) { return v; }
/* Pastes the prefix onto the first token of v, so v must be written as type(expression):
   s8(vadd_s8(a, b)) becomes vreinterpret_u8_s8(vadd_s8(a, b)). For the same reason p8(...) as an
   argument means the polynomial type and does not call the function p8. */
#define P(name, v) p8(name, vreinterpret_u8_##v)
#define PQ(name, v) p8q(name, vreinterpretq_u8_##v)

static const int8_t s8a[16] = {1, -2, 127, -128, 100, -100, 5, 0, 60, -60, 3, -3, 126, -127, 64, -64};
static const int8_t s8b[16] = {7, 3, 1, -1, 100, -100, -5, 0, 70, 70, -3, 3, 2, -2, 64, 64};
static const int16_t s16a[8] = {1000, -2000, 32767, -32768, 12345, -12345, 7, 0};
static const int16_t s16b[8] = {3, -7, 2, -1, 23456, 23456, -7, 0};
static const int32_t s32a[4] = {100000, -200000, 2147483647, -2147483647 - 1};
static const int32_t s32b[4] = {-3, 70000, 1, -1};
static const uint8_t u8a[16] = {0, 1, 2, 3, 250, 251, 252, 253, 128, 127, 64, 32, 16, 8, 4, 255};
static const float f32a[4] = {1.5f, -2.25f, 100.0f, 0.125f};
static const float f32b[4] = {0.5f, 4.0f, -3.0f, 8.0f};
/* Chosen for the narrowing to half precision: 65520 is the smallest value that rounds to infinity,
   1e-7 becomes the subnormal 0x0002, and 1 + 2^-11 is a tie that goes to the even 0x3c00. */
static const float f16src[4] = {65520.0f, 1e-7f, 1.00048828125f, -0.1f};

/* Zero and never written here. The volatile read keeps the operand of vdup_n_u8 from being a
   compile-time constant. */
volatile int sink;

static void arithmetic(void) {
    int8x8_t a = vld1_s8(s8a), b = vld1_s8(s8b);
    int8x16_t qa = vld1q_s8(s8a), qb = vld1q_s8(s8b);
    int16x4_t h = vld1_s16(s16a), hb = vld1_s16(s16b);
    int16x8_t qh = vld1q_s16(s16a), qhb = vld1q_s16(s16b);
    int32x2_t w = vld1_s32(s32a), wb = vld1_s32(s32b);
    int32x4_t qw = vld1q_s32(s32a), qwb = vld1q_s32(s32b);
    P("vadd_s8", s8(vadd_s8(a, b)));
    PQ("vaddq_s16", s16(vaddq_s16(qh, qhb)));
    P("vsub_s32", s32(vsub_s32(w, wb)));
    P("vadd_s64", s64(vadd_s64(vcreate_s64(0x123456789abcdefULL), vcreate_s64(0xfedcba9876543210ULL))));
    /* Halving adds keep the carry, so 127 + 1 gives 64 and not a wrapped value. The rounding form
       below adds one before the shift: 1 and 7 give 4. */
    P("vhadd_s8", s8(vhadd_s8(a, b)));
    P("vrhadd_u8", u8(vrhadd_u8(vreinterpret_u8_s8(a), vreinterpret_u8_s8(b))));
    P("vhsub_s16", s16(vhsub_s16(h, hb)));
    /* Saturates where vadd_s8 wraps: 100 + 100 gives 127 and -100 + -100 gives -128. */
    P("vqadd_s8", s8(vqadd_s8(a, b)));
    PQ("vqaddq_u8", u8(vqaddq_u8(vreinterpretq_u8_s8(qa), vreinterpretq_u8_s8(qb))));
    P("vqsub_s16", s16(vqsub_s16(h, hb)));
    P("vqadd_s32", s32(vqadd_s32(w, wb)));
    P("vqsub_u64", u64(vqsub_u64(vcreate_u64(5), vcreate_u64(9))));
    P("vabd_s8", s8(vabd_s8(a, b)));
    P("vaba_s16", s16(vaba_s16(h, h, hb)));
    P("vmax_s8", s8(vmax_s8(a, b)));
    P("vmin_u16", u16(vmin_u16(vreinterpret_u16_s16(h), vreinterpret_u16_s16(hb))));
    /* The low half of the result holds sums of neighbours from the first operand and the high half
       those from the second: -1000, -1, -4, 1. */
    P("vpadd_s16", s16(vpadd_s16(h, hb)));
    P("vpmax_s8", s8(vpmax_s8(a, b)));
    P("vpmin_u32", u32(vpmin_u32(vreinterpret_u32_s32(w), vreinterpret_u32_s32(wb))));
    P("vmul_s16", s16(vmul_s16(h, hb)));
    PQ("vmlaq_s32", s32(vmlaq_s32(qw, qw, qwb)));
    P("vmls_s8", s8(vmls_s8(a, a, b)));
    /* Carry-less multiplication, with partial products combined by exclusive or: 0xFE times 3 is
       0xFE ^ 0x1FC = 0x102, of which the low byte 0x02 is kept. vmull_p8 keeps all of it. */
    P("vmul_p8", p8(vmul_p8(vreinterpret_p8_s8(a), vreinterpret_p8_s8(b))));
    /* Returns the high half of the doubled product: 32767 * 2 * 2 is 131068, which gives 1. */
    P("vqdmulh_s16", s16(vqdmulh_s16(h, hb)));
    P("vqrdmulh_s32", s32(vqrdmulh_s32(w, wb)));
    P("vabs_s8", s8(vabs_s8(a)));
    P("vneg_s16", s16(vneg_s16(h)));
    /* -128 saturates to 127 here, while vabs_s8 leaves it as 0x80. */
    P("vqabs_s8", s8(vqabs_s8(a)));
    P("vqneg_s32", s32(vqneg_s32(w)));
    P("vpaddl_s8", s16(vpaddl_s8(a)));
    P("vpadal_u16", u32(vpadal_u16(vreinterpret_u32_s32(w), vreinterpret_u16_s16(h))));
}

static void logic_compare_count(void) {
    uint8x8_t a = vld1_u8(u8a), b = vld1_u8(u8a + 8);
    int16x4_t h = vld1_s16(s16a), hb = vld1_s16(s16b);
    P("vand_u8", u8(vand_u8(a, b)));
    P("vorr_u8", u8(vorr_u8(a, b)));
    P("veor_u8", u8(veor_u8(a, b)));
    P("vbic_u8", u8(vbic_u8(a, b)));
    P("vorn_u8", u8(vorn_u8(a, b)));
    /* The first operand is the selector: the high nibble comes from a and the low one from b, so
       0xFC and 0x04 give 0xF4. */
    P("vbsl_u8", u8(vbsl_u8(vdup_n_u8(0xF0), a, b)));
    P("vmvn_u8", u8(vmvn_u8(a)));
    P("vceq_u8", u8(vceq_u8(a, b)));
    P("vcge_s16", u16(vcge_s16(h, hb)));
    P("vcgt_u8", u8(vcgt_u8(a, b)));
    P("vcle_s16", u16(vcle_s16(h, hb)));
    P("vclt_s16", u16(vclt_s16(h, hb)));
    P("vtst_u8", u8(vtst_u8(a, b)));
    P("vceqz", u16(vceq_s16(h, vdup_n_s16(0))));
    P("vcnt_u8", u8(vcnt_u8(a)));
    P("vclz_u8", u8(vclz_u8(a)));
    /* Counts the bits after the sign bit that repeat it: 5 for 1000, 4 for -2000 and 0 for 32767. */
    P("vcls_s16", s16(vcls_s16(h)));
}

static void shifts(void) {
    int8x8_t a = vld1_s8(s8a), b = vld1_s8(s8b);
    int16x8_t qh = vld1q_s16(s16a);
    int32x2_t w = vld1_s32(s32a);
    uint8x8_t u = vld1_u8(u8a);
    /* There is no separate right shift by a vector; a negative amount shifts right, and -2 by -2
       gives -1. */
    P("vshl_s8", s8(vshl_s8(a, vdup_n_s8(-2))));
    P("vrshl_s8", s8(vrshl_s8(a, b)));
    P("vqshl_u8", u8(vqshl_u8(u, vdup_n_s8(3))));
    P("vqrshl_s8", s8(vqrshl_s8(a, vdup_n_s8(2))));
    P("vshr_n_s8", s8(vshr_n_s8(a, 3)));
    P("vshl_n_u8", u8(vshl_n_u8(u, 5)));
    P("vsra_n_s32", s32(vsra_n_s32(w, w, 7)));
    P("vrshr_n_u8", u8(vrshr_n_u8(u, 3)));
    /* Shifts b with rounding and adds it to a: lane 0 is 1 + ((7 + 2) >> 2) = 3. */
    P("vrsra_n_s8", s8(vrsra_n_s8(a, b, 2)));
    /* Shifts the second operand right and inserts it below the top three bits of u, which are
       kept: 0 becomes 0x1F. vsli_n_u8 works the other way and keeps the low four bits, turning
       0xFA into 0x1A. */
    P("vsri_n_u8", u8(vsri_n_u8(u, vdup_n_u8(0xFF), 3)));
    P("vsli_n_u8", u8(vsli_n_u8(u, vdup_n_u8(0x81), 4)));
    P("vqshl_n_s8", s8(vqshl_n_s8(a, 2)));
    /* Signed input with an unsigned saturated result: -2 becomes 0, while 127 doubles to 254
       without saturating. */
    P("vqshlu_n_s8", u8(vqshlu_n_s8(a, 1)));
    P("vshrn_n_s16", s8(vshrn_n_s16(qh, 4)));
    P("vrshrn_n_s16", s8(vrshrn_n_s16(qh, 4)));
    P("vqshrn_n_s16", s8(vqshrn_n_s16(qh, 2)));
    P("vqrshrun_n_s16", u8(vqrshrun_n_s16(qh, 3)));
    PQ("vshll_n_s8", s16(vshll_n_s8(a, 3)));
    /* A shift by the full source width is a case of its own in the instruction set, separate from
       the smaller shifts: 1 becomes 0x0100. */
    PQ("vshll_n_u8max", u16(vshll_n_u8(u, 8)));
    PQ("vshl_n_s64", s64(vshlq_n_s64(vcombine_s64(vcreate_s64(3), vcreate_s64(-5)), 60)));
}

static void long_narrow(void) {
    int8x8_t a = vld1_s8(s8a), b = vld1_s8(s8b);
    int16x4_t h = vld1_s16(s16a), hb = vld1_s16(s16b);
    int16x8_t qh = vld1q_s16(s16a), qhb = vld1q_s16(s16b);
    int32x4_t qw = vld1q_s32(s32a);
    PQ("vaddl_s8", s16(vaddl_s8(a, b)));
    PQ("vaddw_s8", s16(vaddw_s8(qh, a)));
    PQ("vsubl_u8", u16(vsubl_u8(vreinterpret_u8_s8(a), vreinterpret_u8_s8(b))));
    PQ("vsubw_s16", s32(vsubw_s16(qw, h)));
    /* Keeps the high byte of each 16-bit sum: 1000 + 3 is 0x03EB and gives 3. The rounding form
       that follows adds 0x80 first and gives 4. */
    P("vaddhn_s16", s8(vaddhn_s16(qh, qhb)));
    P("vraddhn_s16", s8(vraddhn_s16(qh, qhb)));
    P("vsubhn_s32", s16(vsubhn_s32(qw, qw)));
    PQ("vabal_s8", s16(vabal_s8(qh, a, b)));
    PQ("vabdl_u8", u16(vabdl_u8(vreinterpret_u8_s8(a), vreinterpret_u8_s8(b))));
    PQ("vmull_s8", s16(vmull_s8(a, b)));
    PQ("vmlal_s16", s32(vmlal_s16(qw, h, hb)));
    PQ("vmlsl_u16", u32(vmlsl_u16(vreinterpretq_u32_s32(qw), vreinterpret_u16_s16(h), vreinterpret_u16_s16(hb))));
    PQ("vqdmull_s16", s32(vqdmull_s16(h, hb)));
    PQ("vqdmlal_s16", s32(vqdmlal_s16(qw, h, hb)));
    PQ("vqdmlsl_s16", s32(vqdmlsl_s16(qw, h, hb)));
    PQ("vmull_p8", p16(vmull_p8(vreinterpret_p8_s8(a), vreinterpret_p8_s8(b))));
    PQ("vmovl_s8", s16(vmovl_s8(a)));
    /* Three ways to narrow the same lanes: 1000 is cut to 0xE8 here, vqmovn_s16 saturates it to
       127 and vqmovun_s16 to 255, the last also turning -2000 into 0. */
    P("vmovn_s16", s8(vmovn_s16(qh)));
    P("vqmovn_s16", s8(vqmovn_s16(qh)));
    P("vqmovun_s16", u8(vqmovun_s16(qh)));
    P("vqmovn_u32", u16(vqmovn_u32(vreinterpretq_u32_s32(qw))));
}

static void by_scalar_and_moves(void) {
    int16x4_t h = vld1_s16(s16a), hb = vld1_s16(s16b);
    int32x4_t qw = vld1q_s32(s32a);
    int32x2_t w = vld1_s32(s32a);
    uint8x8_t u = vld1_u8(u8a), v = vld1_u8(u8a + 8);
    float32x2_t f = vld1_f32(f32a), g = vld1_f32(f32b);
    /* Multiplies all lanes of h by the one lane hb[1], which is -7: 1000 gives -7000. The index
       must be a constant within the vector. */
    P("vmul_lane_s16", s16(vmul_lane_s16(h, hb, 1)));
    P("vmla_lane_s16", s16(vmla_lane_s16(h, h, hb, 3)));
    P("vmls_lane_s32", s32(vmls_lane_s32(w, w, w, 1)));
    PQ("vmull_lane_s16", s32(vmull_lane_s16(h, hb, 2)));
    PQ("vmlal_lane_s16", s32(vmlal_lane_s16(qw, h, hb, 0)));
    PQ("vqdmull_lane_s16", s32(vqdmull_lane_s16(h, hb, 1)));
    P("vqdmulh_lane_s16", s16(vqdmulh_lane_s16(h, hb, 2)));
    P("vqrdmulh_lane_s32", s32(vqrdmulh_lane_s32(w, w, 0)));
    P("vmul_lane_f32", f32(vmul_lane_f32(f, g, 1)));
    P("vmla_lane_f32", f32(vmla_lane_f32(f, f, g, 0)));
    P("vdup_n_u8", u8(vdup_n_u8((uint8_t)sink + 7)));
    P("vdup_lane_s16", s16(vdup_lane_s16(h, 2)));
    PQ("vdupq_lane_s32", s32(vdupq_lane_s32(w, 1)));
    P("vmov_n_s32", s32(vmov_n_s32(-77)));
    /* Takes eight bytes starting at byte 3 of u followed by v, that is u[3] to u[7] and then v[0]
       to v[2]. */
    P("vext_u8", u8(vext_u8(u, v, 3)));
    PQ("vextq_u8", u8(vextq_u8(vcombine_u8(u, v), vcombine_u8(v, u), 11)));
    P("vrev64_u8", u8(vrev64_u8(u)));
    P("vrev32_u16", u16(vrev32_u16(vreinterpret_u16_u8(u))));
    P("vrev16_u8", u8(vrev16_u8(u)));
    uint8x8x2_t z = vzip_u8(u, v);
    P("vzip_u8.0", u8(z.val[0]));
    P("vzip_u8.1", u8(z.val[1]));
    uint16x4x2_t uz = vuzp_u16(vreinterpret_u16_u8(u), vreinterpret_u16_u8(v));
    P("vuzp_u16.0", u16(uz.val[0]));
    P("vuzp_u16.1", u16(uz.val[1]));
    uint8x8x2_t t = vtrn_u8(u, v);
    P("vtrn_u8.0", u8(t.val[0]));
    P("vtrn_u8.1", u8(t.val[1]));
    uint8x16x2_t zq = vzipq_u8(vcombine_u8(u, v), vcombine_u8(v, u));
    PQ("vzipq_u8.0", u8(zq.val[0]));
    PQ("vzipq_u8.1", u8(zq.val[1]));
    uint8x8x2_t tab = {{u, v}};
    /* Indices are read from the low byte up, and the 16-byte table makes 0x1f out of range, so the
       last byte is 0. vtbx1_u8 below keeps the destination byte instead: its indices 8 and 9 leave
       v[6] and v[7]. */
    P("vtbl2_u8", u8(vtbl2_u8(tab, vcreate_u8(0x1f0e0d0c03020100ULL))));
    P("vtbx1_u8", u8(vtbx1_u8(v, u, vcreate_u8(0x0908070605040302ULL))));
    printf("vget_lane_s16 %d\n", vget_lane_s16(h, 3));
    P("vset_lane_u8", u8(vset_lane_u8(0x5a, u, 6)));
    P("vmov_n_u64", u64(vmov_n_u64(0x0123456789abcdefULL)));
    P("vmvn_imm", u32(vmvn_u32(vdup_n_u32(0xFF))));
}

static void floats(void) {
    float32x2_t f = vld1_f32(f32a), g = vld1_f32(f32b);
    float32x4_t qf = vld1q_f32(f32a), qg = vld1q_f32(f32b);
    PQ("vaddq_f32", f32(vaddq_f32(qf, qg)));
    P("vsub_f32", f32(vsub_f32(f, g)));
    PQ("vmulq_f32", f32(vmulq_f32(qf, qg)));
    P("vmla_f32", f32(vmla_f32(f, f, g)));
    P("vmls_f32", f32(vmls_f32(f, f, g)));
    /* Rounds once, after the addition, whereas vmla_f32 rounds the product first. */
    P("vfma_f32", f32(vfma_f32(f, f, g)));
    P("vabd_f32", f32(vabd_f32(f, g)));
    P("vmax_f32", f32(vmax_f32(f, g)));
    PQ("vminq_f32", f32(vminq_f32(qf, qg)));
    P("vpadd_f32", f32(vpadd_f32(f, g)));
    P("vpmax_f32", f32(vpmax_f32(f, g)));
    P("vabs_f32", f32(vabs_f32(g)));
    P("vneg_f32", f32(vneg_f32(f)));
    P("vceq_f32", u32(vceq_f32(f, f)));
    P("vcge_f32", u32(vcge_f32(f, g)));
    P("vcgt_f32", u32(vcgt_f32(f, g)));
    P("vcagt_f32", u32(vcagt_f32(f, g)));
    P("vcage_f32", u32(vcage_f32(f, g)));
    PQ("vrecpeq_f32", f32(vrecpeq_f32(qf)));
    PQ("vrecpsq_f32", f32(vrecpsq_f32(qf, qg)));
    P("vrsqrte_f32", f32(vrsqrte_f32(vabs_f32(g))));
    P("vrsqrts_f32", f32(vrsqrts_f32(f, g)));
    P("vrecpe_u32", u32(vrecpe_u32(vcreate_u32(0x80000000ffffffffULL))));
    P("vrsqrte_u32", u32(vrsqrte_u32(vcreate_u32(0x40000000c0000000ULL))));
    /* Conversion to integer cuts toward zero: 5.55 gives 5 and -8.325 gives -8. In the unsigned
       conversion below, -2.25 saturates to 0. */
    PQ("vcvtq_s32_f32", s32(vcvtq_s32_f32(vmulq_f32(qf, vdupq_n_f32(3.7f)))));
    PQ("vcvtq_f32_s32", f32(vcvtq_f32_s32(vld1q_s32(s32a))));
    P("vcvt_u32_f32", u32(vcvt_u32_f32(f)));
    P("vcvt_f32_u32", f32(vcvt_f32_u32(vcreate_u32(0xffffffff00000003ULL))));
    P("vmov_n_f32", f32(vmov_n_f32(1.25f)));
    /* Half precision: an overflow, a subnormal half, a tie, a value that rounds up. */
    P("vcvt_f16_f32", f16(vcvt_f16_f32(vld1q_f32(f16src))));
    /* From the lowest lane up these are 1 + 2^-10, the largest subnormal half, minus infinity and
       plus infinity. */
    PQ("vcvt_f32_f16", f32(vcvt_f32_f16(vcreate_f16(0x7c00fc0003ff3c01ULL))));
}

/* The vector conversions into single precision round to nearest and those out of it
 * toward zero, whatever FPSCR's rounding mode says: 2^24 + 1 and 2^24 + 3 (ties) and
 * -(2^24 + 3.5) with one fraction bit, 2^31 - 1, under round toward plus infinity, toward
 * minus infinity and toward zero. */
int32_t roundings[4] = {0x02000002, 0x02000006, -0x02000007, 0x7fffffff};
/* So does their arithmetic, which also reads a subnormal operand as zero: sums that need
 * rounding, a subnormal added to a normal number and to a zero, products of thirds. */
float augends[4] = {1.0f, -1.0f, 2e-38f, 0.0f}, addends[4] = {9e-8f, -9e-8f, 1e-39f, -1e-39f};
float thirds[4] = {1.0f / 3.0f, -2.0f / 3.0f, 1e-20f / 3.0f, 7.0f};

/* Saves FPSCR, prints the same operations under three settings of its rounding field and restores
   it. The three blocks of output should be alike, so a difference between them shows a conversion
   or sum that followed the mode. */
static void conversions_in_every_mode(void) {
    uint32_t fpscr;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
    static const uint32_t modes[] = {0x00400000u, 0x00800000u, 0x00C00000u};
    for (unsigned m = 0; m < 3; ++m) {
        /* Clears the two-bit rounding field before setting the new mode and leaves the other bits
           of FPSCR as they were. */
        __asm__ volatile("vmsr fpscr, %0" : : "r"((fpscr & ~0x00C00000u) | modes[m]));
        const int32x4_t v = vld1q_s32(roundings);
        /* One fraction bit halves the integers: 0x02000002 stands for 2^24 + 1, a tie that goes to
           2^24, and 0x02000006 for 2^24 + 3, which goes to 2^24 + 4. */
        PQ("vcvtq_n_f32_s32 #1", f32(vcvtq_n_f32_s32(v, 1)));
        PQ("vcvtq_n_f32_u32 #1", f32(vcvtq_n_f32_u32(vreinterpretq_u32_s32(v), 1)));
        PQ("vcvtq_f32_s32", f32(vcvtq_f32_s32(v)));
        PQ("vcvtq_n_s32_f32 #3", s32(vcvtq_n_s32_f32(vmulq_f32(vld1q_f32(f32a), vdupq_n_f32(3.7f)), 3)));
        const float32x4_t x = vld1q_f32(augends), y = vld1q_f32(addends), t = vld1q_f32(thirds);
        /* Lane 0 rounds 1 + 9e-8 up to 0x3f800001, and lane 2 returns 2e-38 unchanged because the
           subnormal 1e-39 is read as zero. */
        PQ("vaddq_f32", f32(vaddq_f32(x, y)));
        PQ("vsubq_f32", f32(vsubq_f32(x, y)));
        PQ("vmulq_f32", f32(vmulq_f32(t, t)));
        PQ("vfmaq_f32", f32(vfmaq_f32(x, t, t)));
        PQ("vmlaq_n_f32", f32(vmlaq_n_f32(y, t, 3.0f)));
        P("vpadd_f32", f32(vpadd_f32(vget_low_f32(t), vget_high_f32(t))));
    }
    /* Without this, scalar floating-point code that runs afterwards would keep rounding toward
       zero, the last mode set. */
    __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
}

/* Products just below the normal range that round up to its smallest number: flushed to
 * zero, as their tininess is taken before rounding. (1 - 2^-23) (1 + 2^-23) 2^-126 of
 * both signs, then 2^-126 (1 - 2^-24) and a product that is normal before rounding. */
uint32_t belowNormal[4] = {0x3F7FFFFEu, 0xBF7FFFFEu, 0x3F7FFFFFu, 0x3F800000u};
uint32_t nearNormal[4] = {0x00800001u, 0x00800001u, 0x00800000u, 0x00800001u};

/* The accumulator is zero, so each result depends on the product alone. Lane 3, 1.0 times
   0x00800001, is exact and normal and must come through unflushed. */
static void tiny_before_rounding(void) {
    const float32x4_t x = vreinterpretq_f32_u32(vld1q_u32(belowNormal));
    const float32x4_t y = vreinterpretq_f32_u32(vld1q_u32(nearNormal));
    const float32x4_t zero = vdupq_n_f32(0.0f);
    PQ("vfmaq_f32 tiny", f32(vfmaq_f32(zero, x, y)));
    PQ("vfmsq_f32 tiny", f32(vfmsq_f32(zero, x, y)));
    PQ("vmulq_f32 tiny", f32(vmulq_f32(x, y)));
    PQ("vmlaq_f32 tiny", f32(vmlaq_f32(zero, x, y)));
}

/* The alignment makes the offsets used below decide how each access is aligned: buffer + 2 suits
   halfwords, and buffer + 84 suits words but not doublewords. */
static uint8_t buffer[96] __attribute__((aligned(16)));

/* All the loads come before the first store, so they see the plain pattern i * 7 + 3 modulo 256.
   The stores then change parts of the buffer, and the final dump shows both what they wrote and
   which bytes they left alone. */
static void loads_stores(void) {
    for (int i = 0; i < 96; ++i) buffer[i] = (uint8_t)(i * 7 + 3);
    /* Splits alternate bytes: from buffer + 1, val[0] gets bytes 1, 3, 5 and so on, and val[1]
       gets bytes 2, 4, 6 and so on. */
    uint8x8x2_t l2 = vld2_u8(buffer + 1);
    P("vld2_u8.0", u8(l2.val[0]));
    P("vld2_u8.1", u8(l2.val[1]));
    uint16x4x3_t l3 = vld3_u16((const uint16_t*)(buffer + 2));
    P("vld3_u16.2", u16(l3.val[2]));
    uint32x4x4_t l4 = vld4q_u32((const uint32_t*)buffer);
    /* Reads 64 bytes, every fourth word going to the same vector: val[1] holds the words at byte
       offsets 4, 20, 36 and 52. */
    PQ("vld4q_u32.1", u32(l4.val[1]));
    PQ("vld4q_u32.3", u32(l4.val[3]));
    uint8x16x2_t l2q = vld2q_u8(buffer + 3);
    PQ("vld2q_u8.1", u8(l2q.val[1]));
    P("vld1_lane", u16(vld1_lane_u16((const uint16_t*)(buffer + 10), vdup_n_u16(1), 2)));
    P("vld1_dup", u32(vld1_dup_u32((const uint32_t*)(buffer + 12))));
    uint8x8x3_t d3 = vld3_dup_u8(buffer + 5);
    P("vld3_dup.1", u8(d3.val[1]));
    /* Replaces lane 1 in both vectors, from buffer + 20 and buffer + 22, and keeps the lanes that
       vld2_u16 loaded. */
    uint16x4x2_t ln2 = vld2_lane_u16((const uint16_t*)(buffer + 20), vld2_u16((const uint16_t*)buffer), 1);
    P("vld2_lane.1", u16(ln2.val[1]));
    vst1q_u8(buffer + 40, vld1q_u8(buffer + 1));
    /* Interleaves the pair again, so bytes 57 to 72 become a copy of bytes 1 to 16. */
    vst2_u8(buffer + 57, l2);
    /* Writes l3 back where it was loaded from. No store so far has touched bytes 2 to 25, so they
       must come out unchanged. */
    vst3_u16((uint16_t*)(buffer + 2), l3);
    /* Writes one byte from each of four vectors, 1 2 3 4 at offsets 80 to 83. This store and the
       next two fill bytes 80 to 95 without overlapping. */
    vst4_lane_u8(buffer + 80, (uint8x8x4_t){{vdup_n_u8(1), vdup_n_u8(2), vdup_n_u8(3), vdup_n_u8(4)}}, 5);
    vst1_u64((uint64_t*)(buffer + 86 - 2), vcreate_u64(0x1122334455667788ULL));  /* unaligned 64-bit */
    vst1_lane_u32((uint32_t*)(buffer + 92), vcreate_u32(0xdeadbeefcafef00dULL), 1);
    for (int i = 0; i < 96; i += 8) {
        printf("mem %02d", i);
        for (int j = 0; j < 8; ++j) printf(" %02x", buffer[i + j]);
        printf("\n");
    }
}

#include "fp_start.h"

int main(void) {
    arithmetic();
    logic_compare_count();
    shifts();
    long_narrow();
    by_scalar_and_moves();
    floats();
    conversions_in_every_mode();
    tiny_before_rounding();
    loads_stores();
    printf("done\n");
    return 0;
}
