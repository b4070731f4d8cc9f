/* Infinities and NaNs through the hard-float unit: invalid operations (inf - inf, 0 * inf,
 * 0 / 0, sqrt(-1), fused forms), NaN operands with either sign, conversions, and the
 * default-NaN mode (FPSCR.DN). printf shows the sign of each NaN ("nan" or "-nan") and
 * the bit patterns show the payloads. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Runs one list of float and double operations twice, first with FPSCR as main finds it and then
   with bit 25 set, and prints each result as text and as raw bits. The operands are volatile, so
   the operations are carried out at run time under the mode then in force and not folded by the
   compiler. */
static volatile float fInf = INFINITY, fZero = 0.0f, fOne = 1.0f, fMinusOne = -1.0f;
static volatile double dInf = INFINITY, dZero = 0.0, dMinusOne = -1.0;

static uint32_t Bits32(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
static uint64_t Bits64(double d) {
    uint64_t b;
    memcpy(&b, &d, 8);
    return b;
}
static float Float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}
static double Double(uint64_t b) {
    double d;
    memcpy(&d, &b, 8);
    return d;
}

/* The bits are taken from the float itself, because the conversion to double that printf needs
   would quiet a signalling NaN. */
static void ShowF(const char* what, float f) { printf("%-24s %f %08lx\n", what, (double)f, (unsigned long)Bits32(f)); }
static void ShowD(const char* what, double d) {
    printf("%-24s %f %08lx%08lx\n", what, d, (unsigned long)(Bits64(d) >> 32), (unsigned long)Bits64(d));
}

static uint32_t ReadFpscr(void) {
    uint32_t v;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
static void WriteFpscr(uint32_t v) { __asm__ volatile("vmsr fpscr, %0" : : "r"(v)); }

static void Round(void) {
    /* Bit 22 tells the kinds apart: it is set in the two quiet NaNs and clear in 0xFF812345 and
       0x7F800077, which are signalling. */
    volatile float qn = Float(0xFFC12345u), qp = Float(0x7FC00042u), sn = Float(0xFF812345u), sp = Float(0x7F800077u);
    ShowF("inf - inf", fInf - fInf);
    ShowF("0 * inf", fZero * fInf);
    ShowF("0 / 0", fZero / fZero);
    ShowF("sqrt(-1)", sqrtf(fMinusOne));
    ShowF("fma(0, inf, 1)", fmaf(fZero, fInf, fOne));
    ShowF("fma(0, inf, -qnan)", fmaf(fZero, fInf, qn));
    ShowF("-qnan + 1", qn + fOne);
    ShowF("1 - (-qnan)", fOne - qn);
    /* A signalling operand wins over a quiet one even in second place, so without default-NaN mode
       this gives sn made quiet, 0xFFC12345. */
    ShowF("qnan + -snan", qp + sn);
    ShowF("-qnan * qnan", qn * qp);
    ShowF("snan / 1", sp / fOne);
    ShowF("-(snan * 1)", -(sn * fOne));
    ShowF("fma(snan, 1, qnan)", fmaf(sp, fOne, qn));
    ShowD("(double)-snan", (double)sn);
    ShowD("inf - inf", dInf - dInf);
    ShowD("sqrt(-1)", sqrt(dMinusOne));
    ShowD("0 * inf", dZero * dInf);
    volatile double dq = Double(0xFFF8000000012345ull), ds = Double(0x7FF4000000000777ull);
    ShowD("-qnan + snan", dq + ds);
    ShowD("snan - -qnan", ds - dq);
    ShowF("(float)-qnan", (float)dq);
    /* Narrowing keeps the top payload bits: 0x7FF4000000000777 becomes 0x7FE00000, the low 0x777
       being lost. */
    ShowF("(float)snan", (float)ds);
}

#include "fp_start.h"

int main(void) {
    Round();
    WriteFpscr(ReadFpscr() | (1u << 25));  /* default NaN */
    printf("with FPSCR.DN\n");
    Round();
    WriteFpscr(ReadFpscr() & ~(1u << 25));
    printf("fpscr dn %lu\n", (unsigned long)((ReadFpscr() >> 25) & 1));
    return 0;
}
