/* Twenty everyday integer and single-precision loops as clang builds them at -O2 for the
 * Cortex-M55 (tail-predicated where it vectorises them): additions, products, a vector
 * times a scalar plus a vector, a dot product, a maximum, absolute values, a clamp, shifts
 * by constant and variable amounts, byte swaps, saturating byte and halving additions, a
 * float scale-add and dot product, fmaxf, a compare that selects, absolute differences,
 * conversions and a clamp at zero, over lengths that leave a partial last iteration.
 * Prints every result and exits with a checksum; no C library. */
#include <stdint.h>
#include "m55_start.h"
#include "report_sum.h"
#define N 37
int32_t ia[N], ib[N], ic[N]; uint32_t ua[N], ub[N], uc[N]; int16_t ha[N], hb[N], hc[N];
uint8_t ba[N], bb[N], bc[N]; float fa[N], fb[N], fc[N];
M55_PROGRAM_START(everyday_main, everyday_body)

static uint32_t Bits(float f) { union { float f; uint32_t u; } v = {f}; return v.u; }
#define L __attribute__((noinline))
L void l01(int n) { for (int i = 0; i < n; ++i) ic[i] = ia[i] + ib[i]; }
L void l02(int n) { for (int i = 0; i < n; ++i) ic[i] = ia[i] * ib[i]; }
L void l03(int n, int k) { for (int i = 0; i < n; ++i) ic[i] = ia[i] * k + ib[i]; }
L int32_t l04(int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += ia[i] * ib[i]; return s; }
L int32_t l05(int n) { int32_t m = INT32_MIN; for (int i = 0; i < n; ++i) m = ia[i] > m ? ia[i] : m; return m; }
L void l06(int n) { for (int i = 0; i < n; ++i) ic[i] = ia[i] < 0 ? -ia[i] : ia[i]; }
L void l07(int n) { for (int i = 0; i < n; ++i) { int32_t v = ia[i]; ic[i] = v < -1000 ? -1000 : v > 1000 ? 1000 : v; } }
L void l08(int n) { for (int i = 0; i < n; ++i) uc[i] = ua[i] >> 3 ^ ub[i] << 2; }
L void l09(int n) { for (int i = 0; i < n; ++i) uc[i] = ua[i] << (ub[i] & 31); }
L void l10(int n) { for (int i = 0; i < n; ++i) uc[i] = __builtin_bswap32(ua[i]); }
L void l11(int n) { for (int i = 0; i < n; ++i) { unsigned s = ba[i] + bb[i]; bc[i] = s > 255 ? 255 : s; } }
L void l12(int n) { for (int i = 0; i < n; ++i) hc[i] = (int16_t)((ha[i] + hb[i]) >> 1); }
L void l13(int n) { for (int i = 0; i < n; ++i) fc[i] = fa[i] * 2.5f + fb[i]; }
L float l14(int n) { float s = 0; for (int i = 0; i < n; ++i) s += fa[i] * fb[i]; return s; }
L void l15(int n) { for (int i = 0; i < n; ++i) fc[i] = __builtin_fmaxf(fa[i], fb[i]); }
L void l16(int n) { for (int i = 0; i < n; ++i) fc[i] = fa[i] > fb[i] ? fa[i] : fb[i]; }
L void l17(int n) { for (int i = 0; i < n; ++i) fc[i] = __builtin_fabsf(fa[i] - fb[i]); }
L void l18(int n) { for (int i = 0; i < n; ++i) fc[i] = (float)ia[i] * 0.5f; }
L void l19(int n) { for (int i = 0; i < n; ++i) ic[i] = (int32_t)(fa[i] * 4.0f); }
L void l20(int n) { for (int i = 0; i < n; ++i) fc[i] = fa[i] < 0.0f ? 0.0f : fa[i]; }
void everyday_body(void) {

    uint32_t x = 77;
    for (int i = 0; i < N; ++i) { x = x * 1103515245u + 12345u; ia[i] = (int32_t)x >> 8; ib[i] = (int32_t)(x >> 3) - 99999; ua[i] = x; ub[i] = x >> 7;
        ha[i] = (int16_t)(x >> 5); hb[i] = (int16_t)(x >> 13); ba[i] = (uint8_t)(x >> 9); bb[i] = (uint8_t)(x >> 17);
        fa[i] = (float)(int32_t)(x >> 6) / 7.0f; fb[i] = (float)(int32_t)(x ^ 0x3333u) * 1e-6f; }
    static const int lengths[] = {N, 5, 1};
    for (unsigned k = 0; k < 3; ++k) {
        const int n = lengths[k];
        l01(n); for (int i = 0; i < n; ++i) Report("add", i, (uint32_t)ic[i]);
        l02(n); for (int i = 0; i < n; ++i) Report("mul", i, (uint32_t)ic[i]);
        l03(n, 13); for (int i = 0; i < n; ++i) Report("scale add", i, (uint32_t)ic[i]);
        Report("dot", k, (uint32_t)l04(n));
        Report("max", k, (uint32_t)l05(n));
        l06(n); for (int i = 0; i < n; ++i) Report("abs", i, (uint32_t)ic[i]);
        l07(n); for (int i = 0; i < n; ++i) Report("clamp", i, (uint32_t)ic[i]);
        l08(n); for (int i = 0; i < n; ++i) Report("shifts", i, uc[i]);
        l09(n); for (int i = 0; i < n; ++i) Report("variable shift", i, uc[i]);
        l10(n); for (int i = 0; i < n; ++i) Report("byte swap", i, uc[i]);
        l11(n); for (int i = 0; i < n; ++i) Report("saturating add", i, bc[i]);
        l12(n); for (int i = 0; i < n; ++i) Report("halving add", i, (uint16_t)hc[i]);
        l13(n); for (int i = 0; i < n; ++i) Report("float scale add", i, Bits(fc[i]));
        Report("float dot", k, Bits(l14(n)));
        l15(n); for (int i = 0; i < n; ++i) Report("fmaxf", i, Bits(fc[i]));
        l16(n); for (int i = 0; i < n; ++i) Report("float max select", i, Bits(fc[i]));
        l17(n); for (int i = 0; i < n; ++i) Report("float abs difference", i, Bits(fc[i]));
        l18(n); for (int i = 0; i < n; ++i) Report("int to float", i, Bits(fc[i]));
        l19(n); for (int i = 0; i < n; ++i) Report("float to int", i, (uint32_t)ic[i]);
        l20(n); for (int i = 0; i < n; ++i) Report("float clamp at zero", i, Bits(fc[i]));
    }
    ExitWith(g_sum & 0xFF);
}
