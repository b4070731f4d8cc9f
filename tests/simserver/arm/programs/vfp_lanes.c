/* Lane and element order of the floating-point and Advanced SIMD registers as clang builds
 * them: a double from and to two core registers (vmov Dm, Rt, Rt2 and back), two singles
 * from and to two core registers, one lane set and read at each size (vmov.32/.16/.8
 * Dd[x], Rt; vmov.s16/.u8 Rt, Dn[x]), a value on every lane (vdup), widening and narrowing
 * (vmovl, vmovn), and interleaving loads, stores and permutes (vld2/vst2, vld3, vld4,
 * vzip, vuzp, vtrn). Prints every element (newlib), built for the Cortex-A15 with
 * NEON-VFPv4 at -O2 and -Os. */
#include <arm_neon.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint32_t g_sum;

static void Show(const char* label, const void* bytes, unsigned count) {
    uint32_t words[16];
    memcpy(words, bytes, count * 4);
    printf("%s", label);
    for (unsigned i = 0; i < count; ++i) {
        printf(" %08lx", (unsigned long)words[i]);
        g_sum = (g_sum << 3 | g_sum >> 29) ^ words[i];
    }
    printf("\n");
}

__attribute__((noinline)) double pair_to_double(uint32_t lo, uint32_t hi) {
    const uint64_t bits = (uint64_t)hi << 32 | lo;
    double d;
    memcpy(&d, &bits, 8);
    return d;
}
__attribute__((noinline)) uint64_t double_to_bits(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    return bits;
}
__attribute__((noinline)) float32x2_t two_singles(float a, float b) { return (float32x2_t){a, b}; }
__attribute__((noinline)) int32x2_t set32(int32x2_t v, int32_t x) { return vset_lane_s32(x, v, 1); }
__attribute__((noinline)) int16x4_t set16(int16x4_t v, int16_t x) { return vset_lane_s16(x, v, 2); }
__attribute__((noinline)) uint8x8_t set8(uint8x8_t v, uint8_t x) { return vset_lane_u8(x, v, 5); }
__attribute__((noinline)) int32_t get16(int16x4_t v) { return vget_lane_s16(v, 3); }
__attribute__((noinline)) uint32_t get8(uint8x8_t v) { return vget_lane_u8(v, 6); }
__attribute__((noinline)) int32_t get32q(int32x4_t v) { return vgetq_lane_s32(v, 3); }
__attribute__((noinline)) int32x4_t dup32(int32_t x) { return vdupq_n_s32(x); }
__attribute__((noinline)) int16x8_t dup_lane(int16x4_t v) { return vdupq_lane_s16(v, 1); }
__attribute__((noinline)) int32x4_t widen(int16x4_t v) { return vmovl_s16(v); }
__attribute__((noinline)) uint16x8_t widen_u(uint8x8_t v) { return vmovl_u8(v); }
__attribute__((noinline)) int16x4_t narrow(int32x4_t v) { return vmovn_s32(v); }

int g_data[24];
uint16_t g_halves[24];
uint8_t g_bytes[32];

#include "fp_start.h"

int main(void) {
    for (int i = 0; i < 24; ++i) {
        g_data[i] = (int)(0x01010101u * (unsigned)(i + 1) ^ 0x80000000u * (unsigned)(i & 1));
        g_halves[i] = (uint16_t)(0x1111u * (unsigned)i + 0x8001u);
    }
    for (int i = 0; i < 32; ++i) g_bytes[i] = (uint8_t)(i * 37 + 3);

    const double d = pair_to_double(0x11223344u, 0x3ff55667u);
    Show("pair_to_double", &d, 2);
    const uint64_t bits = double_to_bits(d * 2.0);
    Show("double_to_bits", &bits, 2);
    const float32x2_t f = two_singles(1.5f, -2.25f);
    Show("two_singles", &f, 2);

    const int32x2_t v32 = vld1_s32(g_data);
    const int16x4_t v16 = vld1_s16((const int16_t*)g_halves);
    const uint8x8_t v8 = vld1_u8(g_bytes);
    const int32x2_t s32 = set32(v32, 0x5555aaaa);
    Show("set32", &s32, 2);
    const int16x4_t s16 = set16(v16, (int16_t)0x9abc);
    Show("set16", &s16, 2);
    const uint8x8_t s8 = set8(v8, 0xee);
    Show("set8", &s8, 2);
    const uint32_t got[3] = {(uint32_t)get16(v16), get8(v8), (uint32_t)get32q(vld1q_s32(g_data + 4))};
    Show("get", got, 3);
    const int32x4_t d32 = dup32(g_data[7]);
    Show("dup32", &d32, 4);
    const int16x8_t dl = dup_lane(v16);
    Show("dup_lane", &dl, 4);
    const int32x4_t w = widen(v16);
    Show("widen", &w, 4);
    const uint16x8_t wu = widen_u(v8);
    Show("widen_u", &wu, 4);
    const int16x4_t n = narrow(vld1q_s32(g_data + 8));
    Show("narrow", &n, 2);

    const int32x4x2_t l2 = vld2q_s32(g_data);
    Show("vld2", &l2, 8);
    const int16x4x3_t l3 = vld3_s16((const int16_t*)g_halves);
    Show("vld3", &l3, 6);
    const uint8x8x4_t l4 = vld4_u8(g_bytes);
    Show("vld4", &l4, 8);
    int32_t out[8];
    const int32x4x2_t pair = {{vld1q_s32(g_data), vld1q_s32(g_data + 12)}};
    vst2q_s32(out, pair);
    Show("vst2", out, 8);
    const int32x4x2_t z = vzipq_s32(vld1q_s32(g_data), vld1q_s32(g_data + 4));
    Show("vzip", &z, 8);
    const int16x8x2_t u = vuzpq_s16(vld1q_s16((const int16_t*)g_halves), vld1q_s16((const int16_t*)g_halves + 8));
    Show("vuzp", &u, 8);
    const uint8x8x2_t t = vtrn_u8(v8, vld1_u8(g_bytes + 8));
    Show("vtrn", &t, 4);
    printf("sum %08lx\n", (unsigned long)g_sum);
    return 0;
}
