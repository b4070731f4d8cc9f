/* Small loops as clang vectorises them for the Cortex-M55 with the floating-point vector
 * extension at -O2 (tail-predicated dlstp / letp loops): lane-wise integer and float
 * add, multiply and multiply-add (which the compiler fuses), sum and dot-product reductions, widening
 * reductions into 64 bits, and minimum and maximum reductions, over lengths that leave a
 * partial last iteration. Prints every result and exits with a checksum; no C library. */
#include <stdint.h>

#include "m55_start.h"
#include "report_sum.h"

/* Builds integer and float inputs from a fixed-seed generator, plus an array that mixes special
   float bit patterns with ordinary numbers, and runs every kernel over them for four lengths.
   Several kernels work on what an earlier one left behind, and two inputs, ua and fb, are
   overwritten during a round and not rebuilt, so both the order of calls and the order of lengths
   affect the results. Floats are reported as raw bits and 64-bit results as two halves. The low
   byte of g_sum becomes the exit value. */
#define N 37

int32_t ia[N], ib[N], ic[N];
uint32_t ua[N], uc[N];
int16_t ha[N], hb[N], hc[N];
int8_t ca[N], cb[N];
uint8_t ba[N];
float fa[N], fb[N], fc[N], fs[N];
uint16_t wa[N], wc[N];

M55_PROGRAM_START(vector_main, vector_body)

static uint32_t FloatBits(float f) {
    /* The union reads the float's storage as an integer without converting it, so 1.0f gives
       0x3f800000, and zeros of different sign or NaNs with different payloads stay distinct in the
       reports. */
    union {
        float f;
        uint32_t u;
    } v = {f};
    return v.u;
}

#define LOOP __attribute__((noinline))

/* Lane-wise. */
LOOP void add_i32(int32_t* c, const int32_t* a, const int32_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] + b[i]; }
LOOP void mul_i32(int32_t* c, const int32_t* a, const int32_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] * b[i]; }
LOOP void mla_i16(int16_t* c, const int16_t* a, const int16_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = (int16_t)(c[i] + a[i] * b[i]); }
/* A vector times a scalar plus a vector, and a vector times a vector plus a scalar: clang
 * emits vmla and vmlas with the unsigned type (U = 1) for both signednesses. */
LOOP void mla_u32(uint32_t* c, const uint32_t* a, const uint32_t* b, uint32_t k, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] * k + b[i]; }
LOOP void mla_i32(int32_t* c, const int32_t* a, const int32_t* b, int32_t k, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] * k + b[i]; }
/* The sum is formed in int, at most 255 * 201 + 255 = 51510 for the k used below, and only the low
   byte is kept: 2 * 201 + 10 = 412 becomes 156. */
LOOP void mla_u8(uint8_t* c, const uint8_t* a, const uint8_t* b, uint8_t k, int n) { for (int i = 0; i < n; ++i) c[i] = (uint8_t)(a[i] * k + b[i]); }
LOOP void mlas_i16(int16_t* c, const int16_t* a, const int16_t* b, int16_t k, int n) { for (int i = 0; i < n; ++i) c[i] = (int16_t)(a[i] * b[i] + k); }
/* Shifts by a vector of amounts (VSHL by register: left, and right as a negative amount),
 * byte swaps (VREV32, VREV16), IEEE maximum and minimum (VMAXNM, VMINNM), compares that
 * select (VCMP.F32 with VPSEL, also against zero) and the absolute difference (VABD.F32). */
LOOP void shl_var_u32(uint32_t* c, const uint32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] << (b[i] & 31); }
/* The mask keeps the count in 0 to 31, because C does not define a shift by 32 or more. A count of
   37 shifts by 5, and the sign bit fills from the left. */
LOOP void shr_var_i32(int32_t* c, const int32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] >> (b[i] & 31); }
/* The remainder gives counts of 0 to 28 and, unlike a mask, needs real arithmetic per lane. It is
   taken unsigned: a count array element of -1 is read as 4294967295 and shifts by 15. */
LOOP void shr_var_u32(uint32_t* c, const uint32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] >> (b[i] % 29); }
LOOP void bswap_u32(uint32_t* c, const uint32_t* a, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_bswap32(a[i]); }
LOOP void bswap_u16(uint16_t* c, const uint16_t* a, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_bswap16(a[i]); }
LOOP void fmax_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_fmaxf(a[i], b[i]); }
LOOP void fmin_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_fminf(a[i], b[i]); }
/* A comparison with a NaN is false, so a NaN on either side selects b: a NaN in a is dropped, one
   in b is passed on. Equal zeros also select b, so -0.0 against +0.0 gives +0.0. This is why the
   result can differ from fmax_f32. */
LOOP void gt_sel_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] > b[i] ? a[i] : b[i]; }
/* Unordered lanes fall to the second arm and yield b with its sign flipped, so the negation shows
   which arm was taken. */
LOOP void le_sel_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] <= b[i] ? a[i] : -b[i]; }
/* Gives 1 for equal lanes, 2 when a is a NaN (the only value unequal to itself) and 3 otherwise,
   which includes a NaN in b alone. */
LOOP void eq_sel_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] == b[i] ? 1.0f : a[i] != a[i] ? 2.0f : 3.0f; }
/* Both -0.0 and NaN fail the test against zero and pass through unchanged, so this is not the same
   as a maximum with 0. */
LOOP void relu_f32(float* c, const float* a, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] < 0.0f ? 0.0f : a[i]; }
LOOP void absdiff_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_fabsf(a[i] - b[i]); }
LOOP void add_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] + b[i]; }
LOOP void sub_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] - b[i]; }
LOOP void mul_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] * b[i]; }
LOOP void fma_f32(float* c, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) c[i] = c[i] + a[i] * b[i]; }
LOOP void scale_f32(float* c, const float* a, float k, int n) { for (int i = 0; i < n; ++i) c[i] = a[i] * k; }
LOOP void axpy_f32(float* c, const float* a, float k, int n) { for (int i = 0; i < n; ++i) c[i] = c[i] + a[i] * k; }
LOOP void abs_f32(float* c, const float* a, int n) { for (int i = 0; i < n; ++i) c[i] = __builtin_fabsf(a[i]); }
LOOP void neg_f32(float* c, const float* a, int n) { for (int i = 0; i < n; ++i) c[i] = -a[i]; }
LOOP void tofloat_i32(float* c, const int32_t* a, int n) { for (int i = 0; i < n; ++i) c[i] = (float)a[i]; }
/* The cast truncates toward zero: 2.7 becomes 2 and -2.7 becomes -2. */
LOOP void toint_f32(int32_t* c, const float* a, int n) { for (int i = 0; i < n; ++i) c[i] = (int32_t)a[i]; }

/* Reductions. */
LOOP int32_t sum_i32(const int32_t* a, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
LOOP uint32_t sum_u32(const uint32_t* a, int n) { uint32_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
LOOP int32_t sum_i16(const int16_t* a, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
LOOP uint32_t sum_u8(const uint8_t* a, int n) { uint32_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
LOOP int32_t dot_i32(const int32_t* a, const int32_t* b, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }
LOOP int32_t dot_i16(const int16_t* a, const int16_t* b, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }
LOOP int32_t dot_i8(const int8_t* a, const int8_t* b, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }
LOOP int32_t max_i32(const int32_t* a, int n) { int32_t m = INT32_MIN; for (int i = 0; i < n; ++i) m = a[i] > m ? a[i] : m; return m; }
/* UINT32_MAX is the identity for a minimum, so it is also the result for an empty array, as
   INT32_MIN is for max_i32. */
LOOP uint32_t min_u32(const uint32_t* a, int n) { uint32_t m = UINT32_MAX; for (int i = 0; i < n; ++i) m = a[i] < m ? a[i] : m; return m; }

/* Widening reductions into 64 bits. */
LOOP int64_t sum64_i32(const int32_t* a, int n) { int64_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
/* Elements are zero-extended here and sign-extended in sum64_i32: the bits 0xFFFFFFFF add
   4294967295 here but -1 there. */
LOOP uint64_t sum64_u32(const uint32_t* a, int n) { uint64_t s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
/* The cast comes before the multiplication so that the product itself is 64 bits wide: 65536 *
   65536 = 2^32 would not fit in int. */
LOOP int64_t dot64_i32(const int32_t* a, const int32_t* b, int n) { int64_t s = 0; for (int i = 0; i < n; ++i) s += (int64_t)a[i] * b[i]; return s; }
/* Here the multiplication can stay in int, since a product of two int16_t values is at most 2^30
   in magnitude. Only the running sum needs 64 bits. */
LOOP int64_t dot64_i16(const int16_t* a, const int16_t* b, int n) { int64_t s = 0; for (int i = 0; i < n; ++i) s += (int64_t)(a[i] * b[i]); return s; }

void vector_body(void) {
    uint32_t x = 2024;
    for (int i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        ia[i] = (int32_t)x;
        /* The shifted value is below 2^23, so ib lies between -4000000 and 4388607. Every such
           integer fits a float significand, which makes tofloat_i32 exact for it. */
        ib[i] = (int32_t)(x >> 9) - 4000000;
        ua[i] = x ^ 0x9E3779B9u;
        ha[i] = (int16_t)(x >> 11);
        hb[i] = (int16_t)(x >> 3);
        ca[i] = (int8_t)(x >> 13);
        cb[i] = (int8_t)(x >> 21);
        ba[i] = (uint8_t)(x >> 17);
        /* Values with full 24-bit significands, both signs, and some large and small
         * magnitudes, so that the rounding of every operation shows. */
        fa[i] = (float)(int32_t)(x >> 4) / 3.0f;
        /* The signed cast gives fb both signs, within about 215 of zero. The shift used for fa
           clears the top bits, so fa is never negative and stays below 89478486, well inside the
           range that toint_f32 can convert. */
        fb[i] = (float)(int32_t)(x ^ 0x5555u) * 1.0e-7f;
        wa[i] = (uint16_t)(x >> 7);
    }
    /* Special values among numbers: NaNs (a signalling one too), zeros of both signs,
     * infinities, a subnormal, equal pairs. */
    static const uint32_t specials[] = {0x7fc00000u, 0x80000000u, 0x00000000u, 0x7f800000u, 0xff800000u,
                                        0x00000100u, 0x7fa00000u, 0x3f800000u, 0xbf800000u, 0xffc00001u};
    for (int i = 0; i < N; ++i) {
        /* Lanes 0 to 9 take the specials in order, lanes 10 to 19 take them reversed (lane 10 gets
           entry 9, lane 19 entry 0), and the rest repeat fa. The reversal puts each special in a
           second lane position. */
        const uint32_t b = i < 10 ? specials[i] : i < 20 ? specials[19 - i] : FloatBits(fa[i]);
        /* Copying the bytes keeps the exact pattern, including that of the signalling NaN, with no
           float operation in between. */
        __builtin_memcpy(&fs[i], &b, 4);
    }
    /* With four lanes, 37 leaves one element over and 6 leaves two. Length 1 is a single partial
       iteration, and 0 must write nothing. */
    static const int lengths[] = {N, 6, 1, 0};
    for (unsigned k = 0; k < sizeof lengths / sizeof lengths[0]; ++k) {
        const int n = lengths[k];
        /* Elements from n upward keep these values in the reports that run to N. The multiples of
           0.25 are exact in binary, and hc also serves as the accumulator that mla_i16 reads. */
        for (int i = 0; i < N; ++i) ic[i] = -1, hc[i] = (int16_t)i, fc[i] = 0.25f * (float)i;
        add_i32(ic, ia, ib, n);
        for (int i = 0; i < N; ++i) Report("add_i32", i, (uint32_t)ic[i]);
        mul_i32(ic, ia, ib, n);
        mla_i16(hc, ha, hb, n);
        for (int i = 0; i < N; ++i) Report("mul_i32 mla_i16", i, (uint32_t)ic[i] ^ (uint16_t)hc[i]);
        /* Source and destination are the same array, which works because each element depends only
           on its own old value. The new ua feeds the shifts, swaps and reductions below and
           carries over into the next length. */
        mla_u32(ua, ua, (const uint32_t*)ib, 0x9E3779B1u, n);
        mla_i32(ic, ia, ib, -7, n);
        for (int i = 0; i < N; ++i) Report("mla_u32 mla_i32", i, ua[i] ^ (uint32_t)ic[i]);
        uint8_t bc[N];
        mla_u8(bc, ba, (const uint8_t*)cb, 201, n);
        mlas_i16(hc, ha, hb, -1234, n);
        /* This report stops at n because bc is a local array without initial values, and its
           elements past n were never written. */
        for (int i = 0; i < n; ++i) Report("mla_u8 mlas_i16", i, bc[i] ^ ((uint32_t)(uint16_t)hc[i] << 8));
        shl_var_u32(uc, ua, (const uint32_t*)ia, n);
        for (int i = 0; i < n; ++i) Report("shl_var_u32", i, uc[i]);
        shr_var_i32(ic, ia, ua, n);
        for (int i = 0; i < n; ++i) Report("shr_var_i32", i, (uint32_t)ic[i]);
        shr_var_u32(uc, ua, (const uint32_t*)ib, n);
        for (int i = 0; i < n; ++i) Report("shr_var_u32", i, uc[i]);
        bswap_u32(uc, ua, n);
        bswap_u16(wc, wa, n);
        for (int i = 0; i < n; ++i) Report("bswap_u32 bswap_u16", i, uc[i] ^ wc[i]);
        /* The specials are the first operand in one pass and the second in the other, since the
           selecting kernels treat their operands differently. The inner x hides the generator
           state of the same name. */
        for (int pass = 0; pass < 2; ++pass) {
            const float* x = pass ? fa : fs;
            const float* y = pass ? fs : fb;
            fmax_f32(fc, x, y, n);
            for (int i = 0; i < n; ++i) Report("fmax_f32", i, FloatBits(fc[i]));
            fmin_f32(fc, x, y, n);
            for (int i = 0; i < n; ++i) Report("fmin_f32", i, FloatBits(fc[i]));
            gt_sel_f32(fc, x, y, n);
            for (int i = 0; i < n; ++i) Report("gt_sel_f32", i, FloatBits(fc[i]));
            le_sel_f32(fc, x, y, n);
            for (int i = 0; i < n; ++i) Report("le_sel_f32", i, FloatBits(fc[i]));
            /* The first pass compares fs with itself, giving 1, or 2 for NaN lanes. In the second,
               lanes from 20 up hold the same numbers in fa and fs and give 1. */
            eq_sel_f32(fc, x, x == fs ? fs : y, n);
            for (int i = 0; i < n; ++i) Report("eq_sel_f32", i, FloatBits(fc[i]));
            relu_f32(fc, x, n);
            for (int i = 0; i < n; ++i) Report("relu_f32", i, FloatBits(fc[i]));
            absdiff_f32(fc, x, y, n);
            for (int i = 0; i < n; ++i) Report("absdiff_f32", i, FloatBits(fc[i]));
        }
        add_f32(fc, fa, fb, n);
        for (int i = 0; i < N; ++i) Report("add_f32", i, FloatBits(fc[i]));
        sub_f32(fc, fa, fb, n);
        for (int i = 0; i < N; ++i) Report("sub_f32", i, FloatBits(fc[i]));
        mul_f32(fc, fa, fb, n);
        for (int i = 0; i < N; ++i) Report("mul_f32", i, FloatBits(fc[i]));
        /* The accumulator is the product that mul_f32 just left in fc, so each lane below n ends
           near twice that product. */
        fma_f32(fc, fa, fb, n);
        for (int i = 0; i < N; ++i) Report("fma_f32", i, FloatBits(fc[i]));
        scale_f32(fc, fa, 0.7f, n);
        /* Adds to the output of scale_f32, so the single report below checks both: 0.7 * fa - 1.3
           * fb. */
        axpy_f32(fc, fb, -1.3f, n);
        for (int i = 0; i < N; ++i) Report("scale axpy_f32", i, FloatBits(fc[i]));
        abs_f32(fc, fb, n);
        /* Replaces the first n elements of fb by -|fb|, and later lengths start from these. Below
           n, fc and fb now differ only in the sign bit, so the report gives 0x80000000 there. */
        neg_f32(fb, fc, n);
        for (int i = 0; i < N; ++i) Report("abs neg_f32", i, FloatBits(fc[i]) ^ FloatBits(fb[i]));
        tofloat_i32(fc, ib, n);
        for (int i = 0; i < N; ++i) Report("tofloat_i32", i, FloatBits(fc[i]));
        toint_f32(ic, fa, n);
        for (int i = 0; i < N; ++i) Report("toint_f32", i, (uint32_t)ic[i]);
        Report("sum_i32", (unsigned)n, (uint32_t)sum_i32(ia, n));
        Report("sum_u32", (unsigned)n, sum_u32(ua, n));
        Report("sum_i16", (unsigned)n, (uint32_t)sum_i16(ha, n));
        Report("sum_u8", (unsigned)n, sum_u8(ba, n));
        Report("dot_i32", (unsigned)n, (uint32_t)dot_i32(ia, ib, n));
        Report("dot_i16", (unsigned)n, (uint32_t)dot_i16(ha, hb, n));
        Report("dot_i8", (unsigned)n, (uint32_t)dot_i8(ca, cb, n));
        Report("max_i32", (unsigned)n, (uint32_t)max_i32(ia, n));
        Report("min_u32", (unsigned)n, min_u32(ua, n));
        const uint64_t wide[] = {(uint64_t)sum64_i32(ia, n), sum64_u32(ua, n), (uint64_t)dot64_i32(ia, ib, n),
                                 (uint64_t)dot64_i16(ha, hb, n)};
        for (unsigned w = 0; w < 4; ++w) {
            /* Each 64-bit result is split into two 32-bit reports. The index k * 4 + w differs for
               every length and reduction: k = 2, w = 3 gives 11. */
            Report("wide lo", k * 4 + w, (uint32_t)wide[w]);
            Report("wide hi", k * 4 + w, (uint32_t)(wide[w] >> 32));
        }
    }
    ExitWith(g_sum & 0xFF);
}
