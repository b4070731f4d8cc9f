/* Lane and element order of the Cortex-M55's vectors as clang builds them: vectors made
 * from core registers and back (two lanes at a time, vmov Qd[i], Qd[i2], Rt, Rt2 and vmov
 * Rt, Rt2, Qd[i], Qd[i2]), one lane set and read (vmov.32/.16/.8 Qd[i], Rt; vmov.s16/u8 Rt,
 * Qd[i]), a value on every lane (vdup), loads
 * that widen and stores that narrow each element (vldrh.s32, vldrh.u32, vstrh.32) and
 * whole vectors through memory (vldrw, vstrw); lanes with a core register (vadd, vsub,
 * vmul with a scalar), lanes picked by the predicate (vpsel) and the sums of lane products
 * (vmladav, with accumulation and exchanged pairs). Prints every lane; no C library. Built
 * at -O2 and -Os. */
#include <arm_mve.h>
#include <stdint.h>

#include "semihost_print.h"

typedef int32_t v4si __attribute__((vector_size(16)));
typedef int16_t v8hi __attribute__((vector_size(16)));
typedef uint8_t v16qi __attribute__((vector_size(16)));

static uint32_t g_sum;
int32_t g_words[8];
int16_t g_halves[8];
volatile uint32_t g_inputs[8] = {0x11, 0x22, 0x33, 0x44, 0x80001234, 0x7fff5678, 0xfffe9abc, 0x0000ffff};

void lanes_main(void);
void lanes_body(void);

__attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    (void (*)(void))0x20010000,
    lanes_main,
};

/* The vector unit is off after reset: grant CP10 and CP11 before any vector instruction. */
__attribute__((naked)) void lanes_main(void) {
    __asm__ volatile(
        "ldr r0, =0xE000ED88\n"
        "ldr r1, [r0]\n"
        "orr r1, r1, #0x00F00000\n"
        "str r1, [r0]\n"
        "dsb\n"
        "isb\n"
        "b lanes_body\n");
}

static void Report(const char* label, unsigned index, uint32_t value) {
    char name[32];
    PutHex(Indexed(name, label, index), value);
    g_sum = (g_sum << 5 | g_sum >> 27) ^ value;
}

static void ReportWords(const char* label, v4si v) {
    for (unsigned i = 0; i < 4; ++i) Report(label, i, (uint32_t)v[i]);
}

/* Four core registers into the four lanes: two two-lane moves. */
__attribute__((noinline)) v4si make4(int32_t a, int32_t b, int32_t c, int32_t d) {
    v4si v = {a, b, c, d};
    return v;
}
/* The same lanes filled in another order. */
__attribute__((noinline)) v4si make4_reversed(int32_t a, int32_t b, int32_t c, int32_t d) {
    v4si v = {d, c, b, a};
    return v;
}
__attribute__((noinline)) v4si set_lane1(v4si v, int32_t x) {
    v[1] = x;
    return v;
}
__attribute__((noinline)) int32_t get_lane3(v4si v) { return v[3]; }
__attribute__((noinline)) int32_t get_half5(v8hi v) { return v[5]; }
__attribute__((noinline)) uint32_t get_byte13(v16qi v) { return v[13]; }
/* Two lanes to two core registers. */
__attribute__((noinline)) int64_t lanes02(v4si v) { return (int64_t)v[2] << 32 | (uint32_t)v[0]; }
__attribute__((noinline)) int64_t lanes13(v4si v) { return (int64_t)v[1] << 32 | (uint32_t)v[3]; }
/* The same moves written out (clang reads two lanes through the S registers instead). */
__attribute__((noinline)) void two_lanes_out(uint32_t* out, const volatile uint32_t* in) {
    uint32_t a0, a1, b0, b1;
    __asm__ volatile(
        "vldrw.u32 q1, [%4]\n"
        "vmov %0, %1, q1[2], q1[0]\n"
        "vmov %2, %3, q1[3], q1[1]\n"
        : "=&r"(a0), "=&r"(a1), "=&r"(b0), "=&r"(b1)
        : "r"(in)
        : "q1", "memory");
    out[0] = a0, out[1] = a1, out[2] = b0, out[3] = b1;
}
__attribute__((noinline)) int16x8_t set_half6(int16x8_t v, int16_t x) { return vsetq_lane_s16(x, v, 6); }
__attribute__((noinline)) uint8x16_t set_byte9(uint8x16_t v, uint8_t x) { return vsetq_lane_u8(x, v, 9); }
__attribute__((noinline)) v4si splat(int32_t x) {
    v4si v = {x, x, x, x};
    return v;
}
__attribute__((noinline)) v4si add_vectors(v4si a, v4si b) { return a + b; }
/* A vector from memory, each lane to memory. */
__attribute__((noinline)) void copy_words(int32_t* out, const volatile uint32_t* in) {
    v4si v = {(int32_t)in[4], (int32_t)in[5], (int32_t)in[6], (int32_t)in[7]};
    for (int i = 0; i < 4; ++i) out[i] = v[i];
}
__attribute__((noinline)) void widen_signed(int32_t* out, const int16_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = in[i];
}
__attribute__((noinline)) void widen_unsigned(uint32_t* out, const uint16_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = in[i];
}
__attribute__((noinline)) void narrow_store(int16_t* out, const int32_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = (int16_t)in[i];
}

__attribute__((noinline)) int32x4_t add_scalar(int32x4_t v, int32_t x) { return vaddq_n_s32(v, x); }
__attribute__((noinline)) int16x8_t sub_scalar(int16x8_t v, int16_t x) { return vsubq_n_s16(v, x); }
__attribute__((noinline)) uint8x16_t mul_scalar(uint8x16_t v, uint8_t x) { return vmulq_n_u8(v, x); }
__attribute__((noinline)) int32x4_t select_greater(int32x4_t a, int32x4_t b, int32x4_t c) {
    return vpselq_s32(c, b, vcmpgtq_s32(a, b));
}
__attribute__((noinline)) int32_t dot16(int32_t acc, int16x8_t a, int16x8_t b) { return vmladavaq_s16(acc, a, b); }
__attribute__((noinline)) int32_t dot32x(int32x4_t a, int32x4_t b) { return vmladavxq_s32(a, b); }
__attribute__((noinline)) uint32_t dot8(uint8x16_t a, uint8x16_t b) { return vmladavq_u8(a, b); }

void lanes_body(void) {
    const int32_t a = (int32_t)g_inputs[0], b = (int32_t)g_inputs[1], c = (int32_t)g_inputs[2], d = (int32_t)g_inputs[3];
    ReportWords("make4", make4(a, b, c, d));
    ReportWords("make4_reversed", make4_reversed(a, b, c, d));
    const v4si v = make4((int32_t)g_inputs[4], (int32_t)g_inputs[5], (int32_t)g_inputs[6], (int32_t)g_inputs[7]);
    ReportWords("set_lane1", set_lane1(v, 0x5555aaaa));
    Report("get_lane3", 0, (uint32_t)get_lane3(v));
    Report("get_half5", 0, (uint32_t)get_half5((v8hi)v));
    Report("get_byte13", 0, get_byte13((v16qi)v));
    const int64_t l02 = lanes02(v), l13 = lanes13(v);
    Report("lanes02", 0, (uint32_t)l02);
    Report("lanes02", 1, (uint32_t)(l02 >> 32));
    Report("lanes13", 0, (uint32_t)l13);
    Report("lanes13", 1, (uint32_t)(l13 >> 32));
    uint32_t moved[4];
    two_lanes_out(moved, g_inputs + 4);
    for (unsigned i = 0; i < 4; ++i) Report("two_lanes_out", i, moved[i]);
    ReportWords("set_half6", (v4si)set_half6((int16x8_t)v, (int16_t)0x9abc));
    ReportWords("set_byte9", (v4si)set_byte9((uint8x16_t)v, 0xee));
    ReportWords("splat", splat((int32_t)g_inputs[6]));
    ReportWords("add_vectors", add_vectors(v, make4(a, b, c, d)));
    copy_words(g_words, g_inputs);
    for (unsigned i = 0; i < 4; ++i) Report("copy_words", i, (uint32_t)g_words[i]);
    int16_t halves[8];
    for (int i = 0; i < 8; ++i) halves[i] = (int16_t)(g_inputs[i] ^ (g_inputs[7 - i] << 4));
    widen_signed(g_words, halves);
    for (unsigned i = 0; i < 8; ++i) Report("widen_signed", i, (uint32_t)g_words[i]);
    widen_unsigned((uint32_t*)g_words, (const uint16_t*)halves);
    for (unsigned i = 0; i < 8; ++i) Report("widen_unsigned", i, (uint32_t)g_words[i]);
    int32_t words[8];
    for (int i = 0; i < 8; ++i) words[i] = (int32_t)(g_inputs[i] * 0x9e3779b9u);
    narrow_store(g_halves, words);
    for (unsigned i = 0; i < 8; ++i) Report("narrow_store", i, (uint16_t)g_halves[i]);
    const v4si w = make4((int32_t)g_inputs[4], (int32_t)g_inputs[5], (int32_t)g_inputs[6], (int32_t)g_inputs[7]);
    const v4si x = make4(a, (int32_t)g_inputs[5], c, (int32_t)g_inputs[7] + 1);
    ReportWords("add_scalar", (v4si)add_scalar((int32x4_t)w, (int32_t)g_inputs[6]));
    ReportWords("sub_scalar", (v4si)sub_scalar((int16x8_t)w, (int16_t)g_inputs[5]));
    ReportWords("mul_scalar", (v4si)mul_scalar((uint8x16_t)w, (uint8_t)g_inputs[2]));
    ReportWords("select_greater", (v4si)select_greater((int32x4_t)w, (int32x4_t)x, (int32x4_t)v));
    Report("dot16", 0, (uint32_t)dot16((int32_t)g_inputs[3], (int16x8_t)w, (int16x8_t)x));
    Report("dot32x", 0, (uint32_t)dot32x((int32x4_t)w, (int32x4_t)x));
    Report("dot8", 0, dot8((uint8x16_t)w, (uint8x16_t)x));
    ExitWith(g_sum & 0xFF);
}
