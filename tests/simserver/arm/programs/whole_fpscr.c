/* The cumulative exception flags each single-precision operation leaves in FPSCR: the
 * flags are cleared before every operation and FPSCR printed after it (N Z C V of the
 * comparisons too). Quiet and signalling NaNs in both comparisons, conversions to signed
 * and unsigned integers in and out of range, division by zero, overflow, underflow,
 * square roots, the rounding mode's conversion (vcvtr) and the conversions between fixed
 * point and floating point, which round to nearest and toward zero whatever the mode.
 * Products just below the smallest normal that round up to it: underflow is detected
 * before rounding. Last, N Z C V written through vmsr in each of their sixteen states. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static float Float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

static uint32_t ReadFpscr(void) {
    uint32_t v;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
static void WriteFpscr(uint32_t v) { __asm__ volatile("vmsr fpscr, %0" : : "r"(v)); }

/* The flags and N Z C V cleared, the rounding mode and DN kept. */
static void Clear(void) { WriteFpscr(ReadFpscr() & 0x07C00000u); }

__attribute__((noinline)) static void Show(const char* what, uint32_t value) {
    const uint32_t fpscr = ReadFpscr();
    printf("%-28s %08lx fpscr %08lx\n", what, (unsigned long)value, (unsigned long)fpscr);
}

static uint32_t CompareZero(float x) {
    uint32_t flags;
    __asm__ volatile("vcmp.f32 %1, #0\n\tvmrs %0, fpscr" : "=r"(flags) : "t"(x));
    return flags >> 28;
}
static uint32_t CompareZeroE(float x) {
    uint32_t flags;
    __asm__ volatile("vcmpe.f32 %1, #0\n\tvmrs %0, fpscr" : "=r"(flags) : "t"(x));
    return flags >> 28;
}
static uint32_t Compare(float x, float y) {
    uint32_t flags;
    __asm__ volatile("vcmp.f32 %1, %2\n\tvmrs %0, fpscr" : "=r"(flags) : "t"(x), "t"(y));
    return flags >> 28;
}
static uint32_t CompareE(float x, float y) {
    uint32_t flags;
    __asm__ volatile("vcmpe.f32 %1, %2\n\tvmrs %0, fpscr" : "=r"(flags) : "t"(x), "t"(y));
    return flags >> 28;
}
static int32_t ToIntRounded(float x) {
    float r;
    __asm__ volatile("vcvtr.s32.f32 %0, %1" : "=t"(r) : "t"(x));
    int32_t v;
    memcpy(&v, &r, 4);
    return v;
}
static uint32_t ToUnsignedRounded(float x) {
    float r;
    __asm__ volatile("vcvtr.u32.f32 %0, %1" : "=t"(r) : "t"(x));
    uint32_t v;
    memcpy(&v, &r, 4);
    return v;
}
/* vcvt between fixed point (#1 and #16 fraction bits) and single precision, in place. */
#define FIXED_CONVERSION(name, form, bits)                               \
    static uint32_t name(uint32_t v) {                                   \
        float r;                                                         \
        memcpy(&r, &v, 4);                                               \
        __asm__ volatile(form " %0, %0, #" #bits : "+t"(r));             \
        memcpy(&v, &r, 4);                                               \
        return v;                                                        \
    }
FIXED_CONVERSION(SignedFixed1ToFloat, "vcvt.f32.s32", 1)
FIXED_CONVERSION(UnsignedFixed1ToFloat, "vcvt.f32.u32", 1)
FIXED_CONVERSION(SignedFixed16ToFloat, "vcvt.f32.s32", 16)
FIXED_CONVERSION(FloatToSignedFixed1, "vcvt.s32.f32", 1)
FIXED_CONVERSION(FloatToUnsignedFixed16, "vcvt.u32.f32", 16)
FIXED_CONVERSION(FloatToSignedHalfFixed8, "vcvt.s16.f32", 8)

static float Sqrt(float x) {
    float r;
    __asm__ volatile("vsqrt.f32 %0, %1" : "=t"(r) : "t"(x));
    return r;
}
static uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

static volatile float qnan, snan, minusQnan, zero, one, minusTwoHalf, minusHalf, twoHalf, big, huge, tiny, threeHalf;
/* (1 - 2^-23) and (1 + 2^-23) 2^-126: their product is 2^-126 (1 - 2^-46). */
static volatile float belowOne, aboveMinNormal;

static void Round(const char* mode) {
    printf("-- %s\n", mode);
    Clear(); Show("qnan == 0 (vcmp #0)", CompareZero(qnan));
    Clear(); Show("-qnan == 0 (vcmp #0)", CompareZero(minusQnan));
    Clear(); Show("snan == 0 (vcmp #0)", CompareZero(snan));
    Clear(); Show("qnan < 0 (vcmpe #0)", CompareZeroE(qnan));
    Clear(); Show("1 == 0 (vcmp #0)", CompareZero(one));
    Clear(); Show("-2.5 < 0 (vcmpe #0)", CompareZeroE(minusTwoHalf));
    Clear(); Show("qnan == 1 (vcmp)", Compare(qnan, one));
    Clear(); Show("1 == snan (vcmp)", Compare(one, snan));
    Clear(); Show("qnan < 1 (vcmpe)", CompareE(qnan, one));
    Clear(); Show("qnan == 0.0f (C)", qnan == 0.0f);
    Clear(); Show("qnan < 0.0f (C)", qnan < 0.0f);
    Clear(); Show("(unsigned)(-2.5f)", (unsigned)minusTwoHalf);
    Clear(); Show("(unsigned)(-0.5f)", (unsigned)minusHalf);
    Clear(); Show("(unsigned)(2.5f)", (unsigned)twoHalf);
    Clear(); Show("(unsigned)(5e9f)", (unsigned)huge);
    Clear(); Show("(unsigned)qnan", (unsigned)qnan);
    Clear(); Show("(int)(-2.5f)", (uint32_t)(int)minusTwoHalf);
    Clear(); Show("(int)(3e9f)", (uint32_t)(int)big);
    Clear(); Show("(int)(-3e9f)", (uint32_t)(int)-big);
    Clear(); Show("(int)snan", (uint32_t)(int)snan);
    Clear(); Show("vcvtr.s32 1.5", (uint32_t)ToIntRounded(threeHalf));
    Clear(); Show("vcvtr.s32 -2.5", (uint32_t)ToIntRounded(minusTwoHalf));
    Clear(); Show("vcvtr.u32 -2.5", ToUnsignedRounded(minusTwoHalf));
    Clear(); Show("vcvtr.u32 -0.5", ToUnsignedRounded(minusHalf));
    Clear(); Show("1 / 0", Bits(one / zero));
    Clear(); Show("0 / 0", Bits(zero / zero));
    Clear(); Show("3e38 * 3e38", Bits(big * 1e29f * big * 1e29f));
    Clear(); Show("1e-30 * 1e-30", Bits(tiny * tiny));
    Clear(); Show("(1-2^-23) * (1+2^-23)2^-126", Bits(belowOne * aboveMinNormal));
    Clear(); Show("-(1-2^-23) * (1+2^-23)2^-126", Bits(-belowOne * aboveMinNormal));
    Clear(); Show("1 / 3", Bits(one / 3.0f));
    Clear(); Show("qnan + 1", Bits(qnan + one));
    Clear(); Show("snan + 1", Bits(snan + one));
    Clear(); Show("sqrt(-2.5)", Bits(Sqrt(minusTwoHalf)));
    Clear(); Show("sqrt(qnan)", Bits(Sqrt(qnan)));
    Clear(); Show("(float)2.5 * 2", Bits(twoHalf * 2.0f));
    /* 2^24 + 1 and 2^24 + 3 (a tie each), their negations, 2^31 - 0.5 and a value with
     * a fraction below one step: each rounds in every mode as to nearest. */
    Clear(); Show("vcvt.f32.s32 #1 0x02000002", SignedFixed1ToFloat(0x02000002u));
    Clear(); Show("vcvt.f32.s32 #1 0x02000006", SignedFixed1ToFloat(0x02000006u));
    Clear(); Show("vcvt.f32.s32 #1 -0x02000002", SignedFixed1ToFloat(0xFDFFFFFEu));
    Clear(); Show("vcvt.f32.s32 #1 -0x02000007", SignedFixed1ToFloat(0xFDFFFFF9u));
    Clear(); Show("vcvt.f32.u32 #1 0x02000002", UnsignedFixed1ToFloat(0x02000002u));
    Clear(); Show("vcvt.f32.u32 #1 0xffffffff", UnsignedFixed1ToFloat(0xFFFFFFFFu));
    Clear(); Show("vcvt.f32.u32 #1 0x80000003", UnsignedFixed1ToFloat(0x80000003u));
    Clear(); Show("vcvt.f32.s32 #16 0x7fffffff", SignedFixed16ToFloat(0x7FFFFFFFu));
    Clear(); Show("vcvt.f32.s32 #16 0x00012345", SignedFixed16ToFloat(0x00012345u));
    /* The other direction truncates: 2.75 and -2.75 with one fraction bit, -2.5 and 1.5
     * with 16 unsigned, 1/3 with 8 in a halfword. */
    Clear(); Show("vcvt.s32.f32 #1 2.75", FloatToSignedFixed1(0x40300000u));
    Clear(); Show("vcvt.s32.f32 #1 -2.75", FloatToSignedFixed1(0xC0300000u));
    Clear(); Show("vcvt.u32.f32 #16 -2.5", FloatToUnsignedFixed16(Bits(minusTwoHalf)));
    Clear(); Show("vcvt.u32.f32 #16 1/3", FloatToUnsignedFixed16(Bits(one / 3.0f)));
    Clear(); Show("vcvt.s16.f32 #8 -1/3", FloatToSignedHalfFixed8(Bits(-one / 3.0f)));
}

int main(void) {
    qnan = Float(0x7FC00000u);
    minusQnan = Float(0xFFC00123u);
    snan = Float(0x7F800042u);
    zero = 0.0f;
    one = 1.0f;
    minusTwoHalf = -2.5f;
    minusHalf = -0.5f;
    twoHalf = 2.5f;
    threeHalf = 1.5f;
    big = 3e9f;
    huge = 5e9f;
    tiny = 1e-30f;
    belowOne = Float(0x3F7FFFFEu);
    aboveMinNormal = Float(0x00800001u);
    const uint32_t initial = ReadFpscr();
    Round("to nearest");
    WriteFpscr((initial & ~0x00C00000u) | 0x00C00000u);
    Round("toward zero");
    WriteFpscr((initial & ~0x00C00000u) | 0x00400000u);
    Round("toward plus infinity");
    WriteFpscr((initial & ~0x00C00000u) | 0x00800000u);
    Round("toward minus infinity");
    WriteFpscr((initial & ~0x00C00000u) | 0x02000000u);
    Round("default NaN");
    WriteFpscr(initial);
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
        WriteFpscr((initial & 0x0FFFFFFFu) | nzcv << 28);
        Show("vmsr N Z C V", nzcv);
    }
    WriteFpscr(initial);
    return 0;
}
