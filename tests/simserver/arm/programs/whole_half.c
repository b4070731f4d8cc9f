/* Conversions between half precision and single precision (and double precision where the
 * unit has them, KELVO_HALF_DOUBLE): vcvtb and vcvtt in both directions, the other half of
 * the destination kept, under every rounding mode, with FPSCR.AHP (the alternative format)
 * off and on and FPSCR.DN off and on. Ties, overflow to infinity or the largest number,
 * results that become subnormal or round up to the smallest normal, zeros, infinities and
 * quiet and signalling NaNs with payloads; each result is printed with the exception flags
 * the conversion left. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fp_start.h"

static uint32_t ReadFpscr(void) {
    uint32_t v;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
static void WriteFpscr(uint32_t v) { __asm__ volatile("vmsr fpscr, %0" : : "r"(v)); }

static float Float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}
static uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

/* The cumulative flags: IDC, IXC, UFC, OFC, DZC, IOC. */
static uint32_t Flags(void) { return ReadFpscr() & 0x9Fu; }

#define TO_HALF(name, form)                                                 \
    __attribute__((noinline)) static uint32_t name(uint32_t dst, uint32_t src) { \
        float d = Float(dst), s = Float(src);                               \
        __asm__ volatile(form " %0, %1" : "+t"(d) : "t"(s));                \
        return Bits(d);                                                     \
    }
TO_HALF(SingleToHalfBottom, "vcvtb.f16.f32")
TO_HALF(SingleToHalfTop, "vcvtt.f16.f32")
TO_HALF(HalfBottomToSingle, "vcvtb.f32.f16")
TO_HALF(HalfTopToSingle, "vcvtt.f32.f16")

static const uint32_t kSingles[] = {
    0x3f800000u, /* 1.0 */
    0x3f801000u, /* 1 + 2^-11: a tie, to even (down) */
    0x3f803000u, /* 1 + 3 * 2^-11: a tie, to even (up) */
    0x3f800001u, 0xbf800001u, 0x3e2aaaabu, /* inexact both signs; 1/6 */
    0x477fe000u, /* 65504, the largest IEEE half */
    0x477fefffu, /* just below the overflow threshold */
    0x477ff000u, /* 65520: overflows when rounded to nearest */
    0xc7800000u, /* -65536: an AHP number */
    0x47ffe000u, /* 131008, the largest AHP half */
    0x47fff000u, /* rounds past it */
    0x48000000u, 0x7f7fffffu,
    0x38800000u, /* 2^-14, the smallest normal */
    0x387fc000u, /* subnormal, exact */
    0x387ff000u, /* rounds up to the smallest normal: tiny before rounding */
    0x33800000u, /* 2^-24, the smallest subnormal */
    0x33000000u, /* 2^-25: a tie between zero and it */
    0x33000001u, 0xb3000001u, 0x00000001u, 0x80000000u, 0x00000000u,
    0x7f800000u, 0xff800000u, 0x7fc00000u,
    0x7fa00001u, /* signalling NaN with a payload */
    0xffc12345u, /* quiet negative NaN with a payload */
    0x7f802000u, /* signalling NaN whose payload lies below the half's */
};

/* Two halves a word: vcvtb reads the low one, vcvtt the high one. */
static const uint32_t kHalves[] = {
    0x80000000u, 0x03ff0001u, 0x3c000400u, 0xbc017bffu, 0xfc007c00u,
    0x7d017e00u, /* signalling NaN (high), quiet NaN (low) */
    0x7ffffe55u, 0xffff3555u, 0x0200fbffu,
};

#ifdef KELVO_HALF_DOUBLE
__attribute__((noinline)) static uint32_t DoubleToHalfBottom(uint32_t dst, double src) {
    float d = Float(dst);
    __asm__ volatile("vcvtb.f16.f64 %0, %P1" : "+t"(d) : "w"(src));
    return Bits(d);
}
__attribute__((noinline)) static uint32_t DoubleToHalfTop(uint32_t dst, double src) {
    float d = Float(dst);
    __asm__ volatile("vcvtt.f16.f64 %0, %P1" : "+t"(d) : "w"(src));
    return Bits(d);
}
__attribute__((noinline)) static uint64_t HalfToDouble(uint32_t src, int top) {
    double d;
    float s = Float(src);
    if (top)
        __asm__ volatile("vcvtt.f64.f16 %P0, %1" : "=w"(d) : "t"(s));
    else
        __asm__ volatile("vcvtb.f64.f16 %P0, %1" : "=w"(d) : "t"(s));
    uint64_t b;
    memcpy(&b, &d, 8);
    return b;
}
static const uint64_t kDoubles[] = {
    0x3ff0000000000000ull, /* 1.0 */
    0x3ff0020000000001ull, /* just above a tie: rounded once, up */
    0x3ff0020000000000ull, /* the tie itself */
    0x40effdffffffffffull, /* just below the overflow threshold */
    0x40effe0000000000ull, /* 65520 */
    0x40fffc0000000000ull, /* 131008 */
    0x3e70000000000001ull, /* just above 2^-24 */
    0x3e60000000000000ull, /* 2^-25 */
    0x0000000000000001ull, /* the smallest subnormal double */
    0x7e37e43c8800759cull, /* 1e300 */
    0x7ff0000000000000ull, 0xfff8000000000000ull,
    0x7ff4000000000001ull, /* signalling NaN */
    0x7ff8abcdef000000ull, /* quiet NaN with a payload */
};
#endif

int main(void) {
    const uint32_t kept = ReadFpscr() & 0x00070000u; /* LTPSIZE on cores with vectors */
    for (uint32_t config = 0; config < 16; ++config) {
        const uint32_t rmode = config & 3, dn = (config >> 2) & 1, ahp = (config >> 3) & 1;
        const uint32_t fpscr = kept | (ahp << 26) | (dn << 25) | (rmode << 22);
        for (unsigned i = 0; i < sizeof kSingles / sizeof kSingles[0]; ++i) {
            WriteFpscr(fpscr);
            const uint32_t b = SingleToHalfBottom(0x12345678u, kSingles[i]);
            const uint32_t fb = Flags();
            WriteFpscr(fpscr);
            const uint32_t t = SingleToHalfTop(0x9abcdef0u, kSingles[i]);
            const uint32_t ft = Flags();
            printf("f32>f16 rm%lu dn%lu ahp%lu %08lx: %08lx %02lx %08lx %02lx\n", (unsigned long)rmode,
                   (unsigned long)dn, (unsigned long)ahp, (unsigned long)kSingles[i], (unsigned long)b,
                   (unsigned long)fb, (unsigned long)t, (unsigned long)ft);
        }
        if (rmode != 0) continue; /* the widening conversions are exact */
        for (unsigned i = 0; i < sizeof kHalves / sizeof kHalves[0]; ++i) {
            WriteFpscr(fpscr);
            const uint32_t b = HalfBottomToSingle(0, kHalves[i]);
            const uint32_t fb = Flags();
            WriteFpscr(fpscr);
            const uint32_t t = HalfTopToSingle(0, kHalves[i]);
            const uint32_t ft = Flags();
            printf("f16>f32 dn%lu ahp%lu %08lx: %08lx %02lx %08lx %02lx\n", (unsigned long)dn, (unsigned long)ahp,
                   (unsigned long)kHalves[i], (unsigned long)b, (unsigned long)fb, (unsigned long)t,
                   (unsigned long)ft);
        }
    }
#ifdef KELVO_HALF_DOUBLE
    for (uint32_t config = 0; config < 16; ++config) {
        const uint32_t rmode = config & 3, dn = (config >> 2) & 1, ahp = (config >> 3) & 1;
        const uint32_t fpscr = kept | (ahp << 26) | (dn << 25) | (rmode << 22);
        for (unsigned i = 0; i < sizeof kDoubles / sizeof kDoubles[0]; ++i) {
            double x;
            memcpy(&x, &kDoubles[i], 8);
            WriteFpscr(fpscr);
            const uint32_t b = DoubleToHalfBottom(0x12345678u, x);
            const uint32_t fb = Flags();
            WriteFpscr(fpscr);
            const uint32_t t = DoubleToHalfTop(0x9abcdef0u, x);
            const uint32_t ft = Flags();
            printf("f64>f16 rm%lu dn%lu ahp%lu %08lx%08lx: %08lx %02lx %08lx %02lx\n", (unsigned long)rmode,
                   (unsigned long)dn, (unsigned long)ahp, (unsigned long)(kDoubles[i] >> 32),
                   (unsigned long)kDoubles[i], (unsigned long)b, (unsigned long)fb, (unsigned long)t,
                   (unsigned long)ft);
        }
        if (rmode != 0) continue;
        for (unsigned i = 0; i < sizeof kHalves / sizeof kHalves[0]; ++i) {
            for (int top = 0; top < 2; ++top) {
                WriteFpscr(fpscr);
                const uint64_t r = HalfToDouble(kHalves[i], top);
                printf("f16>f64 dn%lu ahp%lu %08lx %d: %08lx%08lx %02lx\n", (unsigned long)dn, (unsigned long)ahp,
                       (unsigned long)kHalves[i], top, (unsigned long)(r >> 32), (unsigned long)r,
                       (unsigned long)Flags());
            }
        }
    }
#endif
    WriteFpscr(kept);
    return 0;
}
