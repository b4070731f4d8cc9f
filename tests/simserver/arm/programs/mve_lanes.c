/* Lane and element order of the Cortex-M55's vectors as clang builds them: vectors made
 * from core registers and back (two lanes at a time, vmov Qd[i], Qd[i2], Rt, Rt2 and vmov
 * Rt, Rt2, Qd[i], Qd[i2]), one lane set and read (vmov.32/.16/.8 Qd[i], Rt; vmov.s16/u8 Rt,
 * Qd[i]), a value on every lane (vdup), loads
 * that widen and stores that narrow each element (vldrh.s32, vldrh.u32, vstrh.32) and
 * whole vectors through memory (vldrw, vstrw); lanes with a core register (vadd, vsub,
 * vmul with a scalar), lanes picked by the predicate (vpsel) and the sums of lane products
 * (vmladav, with accumulation and exchanged pairs); widening and narrowing between lane
 * halves (vmovlb/vmovlt, vmovnb/vmovnt) and interleaving loads and stores of two and four
 * vectors (vld2x, vld4x, vst2x, vst4x, one pattern alone and with write-back); gathers and
 * scatters with a vector of offsets (scaled or not, widening and narrowing, 64-bit lanes,
 * under a tail predicate) or of bases (with write-back). Prints every
 * lane; no C library. Built at -O2 and -Os. */
#include <arm_mve.h>
#include <stdint.h>

#include "m55_start.h"
#include "report_sum.h"

/* These use the compiler's vector extension, so lanes can be subscripted and initialised like an
   array. A cast between them and the arm_mve.h types keeps all 128 bits and only changes how they
   are divided into lanes. */
typedef int32_t v4si __attribute__((vector_size(16)));
typedef int16_t v8hi __attribute__((vector_size(16)));
typedef uint8_t v16qi __attribute__((vector_size(16)));

/* Shared result buffer for copy_words, widen_signed and widen_unsigned; each call overwrites it
   from the start, so lanes_body reports the contents before making the next call. */
int32_t g_words[8];
int16_t g_halves[8];
/* Volatile makes the compiler load these at run time; otherwise it could fold the lane operations
   into constants and the instructions under test would disappear. The last four words have
   differing halves and some set sign bits, so a swapped lane or a wrong extension shows. */
volatile uint32_t g_inputs[8] = {0x11, 0x22, 0x33, 0x44, 0x80001234, 0x7fff5678, 0xfffe9abc, 0x0000ffff};

/* The reset handler reaches lanes_body by a plain branch, so there is no caller to return to and
   the body has to finish with ExitWith. */
M55_PROGRAM_START(lanes_main, lanes_body)

static void ReportWords(const char* label, v4si v) {
    /* Vectors with narrower lanes are cast to words first, so one reported word holds two
       halfwords or four bytes, the lower-numbered lane in the lower bits. */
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
/* The vector is passed by value, so the caller's copy keeps its old lane 1; lanes_body goes on
   using v after this call. */
__attribute__((noinline)) v4si set_lane1(v4si v, int32_t x) {
    v[1] = x;
    return v;
}
__attribute__((noinline)) int32_t get_lane3(v4si v) { return v[3]; }
/* Halfword 5 is the upper half of word lane 2. For 0xfffe9abc that is 0xfffe, which sign-extends
   to -2 and is reported as 0xfffffffe. */
__attribute__((noinline)) int32_t get_half5(v8hi v) { return v[5]; }
/* Byte 13 is the second-lowest byte of word lane 3. For 0x0000ffff it is 0xff, and it must come
   back zero-extended as 255. */
__attribute__((noinline)) uint32_t get_byte13(v16qi v) { return v[13]; }
/* Two lanes to two core registers. */
__attribute__((noinline)) int64_t lanes02(v4si v) { return (int64_t)v[2] << 32 | (uint32_t)v[0]; }
/* Lane 3 becomes the low word and lane 1 the high word. The uint32_t cast matters here and in
   lanes02: a negative low lane such as 0x80001234 would otherwise sign-extend and fill the high
   word with ones. */
__attribute__((noinline)) int64_t lanes13(v4si v) { return (int64_t)v[1] << 32 | (uint32_t)v[3]; }
/* The same moves written out (clang reads two lanes through the S registers instead). */
__attribute__((noinline)) void two_lanes_out(uint32_t* out, const volatile uint32_t* in) {
    uint32_t a0, a1, b0, b1;
    /* The load goes through a pointer the compiler cannot see into, so the memory clobber is what
       tells it that the words behind that pointer are read. */
    __asm__ volatile(
        "vldrw.u32 q1, [%4]\n"
        "vmov %0, %1, q1[2], q1[0]\n"
        "vmov %2, %3, q1[3], q1[1]\n"
        : "=&r"(a0), "=&r"(a1), "=&r"(b0), "=&r"(b1)
        : "r"(in)
        : "q1", "memory");
    /* The moves name the higher lane first, so out receives words 2, 0, 3, 1 of the input. From
       g_inputs + 4 that is 0xfffe9abc, 0x80001234, 0x0000ffff, 0x7fff5678. */
    out[0] = a0, out[1] = a1, out[2] = b0, out[3] = b1;
}
/* The lane number must be a compile-time constant. Halfword 6 is the low half of word lane 3, so
   inserting 0x9abc turns 0x0000ffff into 0x00009abc. */
__attribute__((noinline)) int16x8_t set_half6(int16x8_t v, int16_t x) { return vsetq_lane_s16(x, v, 6); }
/* Byte 9 is the second-lowest byte of word lane 2, so inserting 0xee turns 0xfffe9abc into
   0xfffeeebc and leaves the other fifteen bytes alone. */
__attribute__((noinline)) uint8x16_t set_byte9(uint8x16_t v, uint8_t x) { return vsetq_lane_u8(x, v, 9); }
__attribute__((noinline)) v4si splat(int32_t x) {
    v4si v = {x, x, x, x};
    return v;
}
__attribute__((noinline)) v4si add_vectors(v4si a, v4si b) { return a + b; }
/* A vector from memory, each lane to memory. */
__attribute__((noinline)) void copy_words(int32_t* out, const volatile uint32_t* in) {
    /* Reads elements 4 to 7, so the caller passes the start of an array of at least eight words.
       The source is volatile, so its four reads stay separate accesses; only the first four words
       of out are written. */
    v4si v = {(int32_t)in[4], (int32_t)in[5], (int32_t)in[6], (int32_t)in[7]};
    for (int i = 0; i < 4; ++i) out[i] = v[i];
}
/* Eight halfwords become eight words, which takes two vectors of four lanes. A source of 0xffe1
   must give 0xffffffe1 here and 0x0000ffe1 in widen_unsigned. */
__attribute__((noinline)) void widen_signed(int32_t* out, const int16_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = in[i];
}
__attribute__((noinline)) void widen_unsigned(uint32_t* out, const uint16_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = in[i];
}
/* Narrowing keeps the low 16 bits and does not saturate: 0x11 * 0x9e3779b9 ends in 0x1549, and
   that is what is stored. */
__attribute__((noinline)) void narrow_store(int16_t* out, const int32_t* in) {
    for (int i = 0; i < 8; ++i) out[i] = (int16_t)in[i];
}

__attribute__((noinline)) int32x4_t add_scalar(int32x4_t v, int32_t x) { return vaddq_n_s32(v, x); }
__attribute__((noinline)) int16x8_t sub_scalar(int16x8_t v, int16_t x) { return vsubq_n_s16(v, x); }
/* Products wrap within each byte: 0x34 * 0x33 is 0xa5c, so the lane becomes 0x5c with no carry
   into its neighbour. */
__attribute__((noinline)) uint8x16_t mul_scalar(uint8x16_t v, uint8_t x) { return vmulq_n_u8(v, x); }
__attribute__((noinline)) int32x4_t select_greater(int32x4_t a, int32x4_t b, int32x4_t c) {
    /* Where a > b the lane comes from c, elsewhere from b. The compare is signed: 0x80001234 is
       negative, hence not greater than 0x11, and the lane of b is taken; an unsigned compare would
       choose c. */
    return vpselq_s32(c, b, vcmpgtq_s32(a, b));
}
/* Adds the eight signed 16-bit products to acc, all in 32 bits, so the total wraps modulo 2^32. */
__attribute__((noinline)) int32_t dot16(int32_t acc, int16x8_t a, int16x8_t b) { return vmladavaq_s16(acc, a, b); }
/* The exchanged form crosses neighbours within each pair of lanes: a0*b1 + a1*b0 + a2*b3 + a3*b2,
   kept to 32 bits. */
__attribute__((noinline)) int32_t dot32x(int32x4_t a, int32x4_t b) { return vmladavxq_s32(a, b); }
/* Sixteen unsigned byte products add up to at most 16 * 255 * 255 = 1040400, so this sum cannot
   overflow. */
__attribute__((noinline)) uint32_t dot8(uint8x16_t a, uint8x16_t b) { return vmladavq_u8(a, b); }

/* Bottom means the even-numbered lanes and top the odd-numbered ones, not the lower and upper
   halves of the vector. Of the bytes 34 12 00 80 (hex, lowest first), the bottom form widens 34
   and 00, the top form 12 and 80. */
__attribute__((noinline)) int16x8_t widen_bottom_s8(int8x16_t v) { return vmovlbq_s8(v); }
__attribute__((noinline)) uint16x8_t widen_top_u8(uint8x16_t v) { return vmovltq_u8(v); }
__attribute__((noinline)) uint32x4_t widen_bottom_u16(uint16x8_t v) { return vmovlbq_u16(v); }
__attribute__((noinline)) int32x4_t widen_top_s16(int16x8_t v) { return vmovltq_s16(v); }
/* Writes the low byte of each halfword into the even bytes of the result; the odd bytes come from
   into, which is why the destination is also an input. */
__attribute__((noinline)) int8x16_t narrow_bottom_16(int8x16_t into, int16x8_t v) { return vmovnbq_s16(into, v); }
/* The low half of each word goes to the odd halfwords and the even ones are kept: 0xfffe9abc
   narrowed into a word holding 0x00000033 gives 0x9abc0033. */
__attribute__((noinline)) uint16x8_t narrow_top_32(uint16x8_t into, uint32x4_t v) { return vmovntq_u32(into, v); }

/* Structures of two and four elements, taken apart into vectors and put back. */
static uint8_t g_bytes[128];
/* Destination shared by the structure stores, byte_lanes and scatters. Each new store covers
   earlier results, so the contents are reported before they are overwritten. */
static uint8_t g_stored[64];
static void ReportBytes(const char* label, const uint8_t* bytes, unsigned count) {
    /* Count must be a multiple of four, because each step reads four bytes. Assembling the word
       from bytes puts the lowest address in the low bits and makes no demand on alignment. */
    for (unsigned i = 0; i < count; i += 4)
        Report(label, i / 4,
               (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
                   (uint32_t)bytes[i + 3] << 24);
}
__attribute__((noinline)) void pairs8(uint8_t* out, const uint8_t* in) {
    /* The load separates the structures: bytes at even offsets go to val[0], those at odd offsets
       to val[1]. */
    uint8x16x2_t v = vld2q_u8(in);
    ReportWords("pairs8", (v4si)v.val[0]);
    ReportWords("pairs8", (v4si)v.val[1]);
    /* Changing one member before the store makes the bytes at even offsets differ from the input
       by one, so the result shows which vector went to which place. */
    v.val[0] = vaddq_n_u8(v.val[0], 1);
    vst2q_u8(out, v);
}
__attribute__((noinline)) void pairs16(int16_t* out, const int16_t* in) {
    int16x8x2_t v = vld2q_s16(in);
    ReportWords("pairs16", (v4si)v.val[0]);
    ReportWords("pairs16", (v4si)v.val[1]);
    /* Only the second halfword of each pair grows by 2; the first must come back as it was read. */
    v.val[1] = vaddq_n_s16(v.val[1], 2);
    vst2q_s16(out, v);
}
__attribute__((noinline)) void pairs32(uint32_t* out, const uint32_t* in) {
    uint32x4x2_t v = vld2q_u32(in);
    ReportWords("pairs32", (v4si)v.val[0]);
    ReportWords("pairs32", (v4si)v.val[1]);
    /* Nothing is changed between load and store, so the 32 bytes written must equal the first 32
       bytes of the input. */
    vst2q_u32(out, v);
}
__attribute__((noinline)) void quads8(uint8_t* out, const uint8_t* in) {
    uint8x16x4_t v = vld4q_u8(in);
    for (int i = 0; i < 4; ++i) ReportWords("quads8", (v4si)v.val[i]);
    /* Adds 3 to the last byte of every group of four, at offsets 3, 7, 11 and so on up to 63. */
    v.val[3] = vaddq_n_u8(v.val[3], 3);
    vst4q_u8(out, v);
}
__attribute__((noinline)) void quads16(int16_t* out, const int16_t* in) {
    int16x8x4_t v = vld4q_s16(in);
    for (int i = 0; i < 4; ++i) ReportWords("quads16", (v4si)v.val[i]);
    vst4q_s16(out, v);
}
__attribute__((noinline)) void quads32(uint32_t* out, const uint32_t* in) {
    uint32x4x4_t v = vld4q_u32(in);
    for (int i = 0; i < 4; ++i) ReportWords("quads32", (v4si)v.val[i]);
    v.val[2] = vaddq_n_u32(v.val[2], 4);
    vst4q_u32(out, v);
}
/* One pattern alone moves only its part of the structures; the write-back forms step the
 * base past all of them. */
__attribute__((noinline)) uint32_t one_pattern(uint32_t* out, const uint8_t* in, uint8_t* to) {
    /* The assembly steps p and q, so they are copies and in and to remain as the starting points
       for measuring the steps. It clears q2 to q5 first because the single vld42 fills only part
       of them; the remaining lanes then have a known value of zero. */
    const uint8_t* p = in;
    uint8_t* q = to;
    __asm__ volatile(
        "vmov.i32 q2, #0\n"
        "vmov.i32 q3, #0\n"
        "vmov.i32 q4, #0\n"
        "vmov.i32 q5, #0\n"
        "vld42.16 {q2, q3, q4, q5}, [%0]!\n"
        "vld21.32 {q6, q7}, [%0]\n"
        "vstrw.32 q2, [%2]\n"
        "vstrw.32 q3, [%2, #16]\n"
        "vstrw.32 q4, [%2, #32]\n"
        "vstrw.32 q5, [%2, #48]\n"
        "vst21.8 {q6, q7}, [%1]!\n"
        "vst43.32 {q2, q3, q4, q5}, [%1]\n"
        : "+r"(p), "+r"(q)
        : "r"(out)
        : "q2", "q3", "q4", "q5", "q6", "q7", "memory");
    /* Packs both write-back distances into one word. The four-vector load steps by 64 and the
       two-vector store by 32, giving 0x4020, although each instruction moves only 16 bytes. */
    return (uint32_t)(p - in) << 8 | (uint32_t)(q - to);
}

/* Bytes widened to 16- and 32-bit lanes and lanes narrowed to bytes, contiguous. */
__attribute__((noinline)) void byte_lanes(void) {
    /* The odd starting offsets in these four loads are allowed because the memory elements are
       single bytes; eight are read for 16-bit lanes and four for 32-bit lanes. */
    ReportWords("bytes_s16", (v4si)vldrbq_s16((const int8_t*)g_bytes + 3));
    ReportWords("bytes_u16", (v4si)vldrbq_u16(g_bytes + 5));
    ReportWords("bytes_s32", (v4si)vldrbq_s32((const int8_t*)g_bytes + 7));
    ReportWords("bytes_u32", (v4si)vldrbq_u32(g_bytes + 9));
    /* Clearing first makes every byte that the narrowing stores leave alone read as zero in the
       report. */
    for (unsigned i = 0; i < 64; ++i) g_stored[i] = 0;
    /* Keeps the low byte of each halfword, so source bytes 16, 18, up to 30 land at offsets 1 to
       8. The next store keeps one byte in four: source bytes 32, 36, 40 and 44 land at 11 to 14. */
    vstrbq_s16((int8_t*)g_stored + 1, vreinterpretq_s16_u8(vld1q_u8(g_bytes + 16)));
    vstrbq_u32(g_stored + 11, vreinterpretq_u32_u8(vld1q_u8(g_bytes + 32)));
    const uint8_t* p = g_bytes + 40;
    uint8_t* q = g_stored + 30;
    /* The pre-indexed forms move the base before the access and the post-indexed ones after it, so
       both loads start at offset 43 and both stores at 25. The l constraint keeps the pointers in
       r0 to r7, the only bases these widening and narrowing forms can encode. */
    __asm__ volatile(
        "vldrb.s32 q0, [%0, #3]!\n"
        "vldrb.u16 q1, [%0], #-2\n"
        "vstrb.32 q0, [%1, #-5]!\n"
        "vstrb.16 q1, [%1], #9\n"
        : "+l"(p), "+l"(q)
        :
        : "q0", "q1", "memory");
    /* The loads take p from 40 to 43 and back to 41; the stores take q from 30 to 25 and on to 34.
       The reported word is therefore 0x2922. */
    Report("byte_lanes_steps", 0, (uint32_t)(p - g_bytes) << 8 | (uint32_t)(q - g_stored));
    ReportBytes("bytes_stored", g_stored, 64);
}

/* Lanes picked from anywhere in g_bytes and put anywhere in g_stored. */
static const uint8_t g_picks[16] = {60, 3, 17, 0, 44, 9, 31, 12, 5, 50, 22, 38, 1, 63, 27, 8};
__attribute__((noinline)) void gathers(void) {
    const uint8x16_t picks = vld1q_u8(g_picks);
    /* Reinterpreting pairs of bytes makes halfwords such as 0x033c from 60 and 3; the mask drops
       the upper byte and leaves 28, so these picks stay within 0 to 31. */
    const uint16x8_t picks16 = vandq_u16(vreinterpretq_u16_u8(picks), vdupq_n_u16(0x1f));
    /* Takes the low three bits of every fourth pick: 60, 44, 5 and 1 give the lanes 4, 4, 5, 1. */
    const uint32x4_t picks32 = vandq_u32(vreinterpretq_u32_u8(picks), vdupq_n_u32(0x7));
    /* A doubleword gather takes its offset from the low word of each 64-bit lane and ignores the
       high word. The masked words are 0, 0, 1, 1, so doublewords 0 and 1 are picked. */
    const uint64x2_t picks64 = vreinterpretq_u64_u32(vandq_u32(picks32, vdupq_n_u32(0x3)));
    ReportWords("gather_b_u8", (v4si)vldrbq_gather_offset_u8(g_bytes, picks));
    ReportWords("gather_b_s16", (v4si)vldrbq_gather_offset_s16((const int8_t*)g_bytes, picks16));
    ReportWords("gather_b_u16", (v4si)vldrbq_gather_offset_u16(g_bytes, picks16));
    /* Here the offsets are shifted to bytes beforehand; the next gather lets the instruction scale
       the same picks. Both address halfwords 4, 4, 5, 1 and differ only in sign or zero extension. */
    ReportWords("gather_h_s32", (v4si)vldrhq_gather_offset_s32((const int16_t*)g_bytes, vshlq_n_u32(picks32, 1)));
    ReportWords("gather_h_shifted_u32", (v4si)vldrhq_gather_shifted_offset_u32((const uint16_t*)g_bytes, picks32));
    ReportWords("gather_b_u32", (v4si)vldrbq_gather_offset_u32(g_bytes, picks32));
    ReportWords("gather_b_s32", (v4si)vldrbq_gather_offset_s32((const int8_t*)g_bytes, picks32));
    ReportWords("gather_h_u16", (v4si)vldrhq_gather_offset_u16((const uint16_t*)g_bytes, picks16));
    ReportWords("gather_h_shifted_u16", (v4si)vldrhq_gather_shifted_offset_u16((const uint16_t*)g_bytes, picks16));
    ReportWords("gather_h_shifted_s32", (v4si)vldrhq_gather_shifted_offset_s32((const int16_t*)g_bytes, picks32));
    ReportWords("gather_h_u32", (v4si)vldrhq_gather_offset_u32((const uint16_t*)g_bytes, picks32));
    ReportWords("gather_w_u32", (v4si)vldrwq_gather_offset_u32((const uint32_t*)g_bytes, vshlq_n_u32(picks32, 2)));
    ReportWords("gather_w_shifted_u32", (v4si)vldrwq_gather_shifted_offset_u32((const uint32_t*)g_bytes, picks32));
    /* The predicate from vctp32q(3) enables lanes 0 to 2; the zeroing form must leave lane 3 as 0
       instead of loading word 1. */
    ReportWords("gather_w_shifted_z_u32",
                (v4si)vldrwq_gather_shifted_offset_z_u32((const uint32_t*)g_bytes, picks32, vctp32q(3)));
    ReportWords("gather_d_u64", (v4si)vldrdq_gather_offset_u64((const uint64_t*)g_bytes, vshlq_n_u32(picks32, 3)));
    ReportWords("gather_d_shifted_s64", (v4si)vldrdq_gather_shifted_offset_s64((const int64_t*)g_bytes, picks64));
    /* From here the lanes hold full addresses rather than offsets, so the gathers below take no
       scalar base pointer. */
    uint32x4_t bases = vaddq_n_u32(vshlq_n_u32(picks32, 2), (uint32_t)g_bytes);
    ReportWords("gather_base_w", (v4si)vldrwq_gather_base_u32(bases, 8));
    /* The immediate is added before the load and the sum is written back, so words 3, 3, 4, 0 are
       read and bases moves down by 4. */
    ReportWords("gather_base_wb_w", (v4si)vldrwq_gather_base_wb_u32(&bases, -4));
    /* Subtracting the array's address leaves plain offsets, here 12, 12, 16, 0, so the output does
       not depend on where the linker placed g_bytes. */
    ReportWords("gather_base_wb_steps", (v4si)vsubq_n_u32(bases, (uint32_t)g_bytes));
    uint64x2_t bases64 = vreinterpretq_u64_u32(vaddq_n_u32(vshlq_n_u32(picks32, 3), (uint32_t)g_bytes));
    ReportWords("gather_base_d", (v4si)vldrdq_gather_base_u64(bases64, 16));
    ReportWords("gather_base_wb_d", (v4si)vldrdq_gather_base_wb_u64(&bases64, 8));
    ReportWords("gather_base_wb_d_steps", (v4si)vsubq_n_u32(vreinterpretq_u32_u64(bases64), (uint32_t)g_bytes));
}
__attribute__((noinline)) void scatters(void) {
    const uint8x16_t picks = vld1q_u8(g_picks);
    const uint16x8_t picks16 = vandq_u16(vreinterpretq_u16_u8(picks), vdupq_n_u16(0x1f));
    const uint32x4_t picks32 = vandq_u32(vreinterpretq_u32_u8(picks), vdupq_n_u32(0x7));
    const uint32x4_t picks4 = vandq_u32(vreinterpretq_u32_u8(picks), vdupq_n_u32(0x3));
    const uint8x16_t values = vld1q_u8(g_bytes + 64);
    /* Cleared only once: every later scatter in this function writes over what the earlier ones
       left, so their order is part of the expected output. */
    for (unsigned i = 0; i < 64; ++i) g_stored[i] = 0;
    /* The sixteen picks are all different and below 64, so no two lanes write the same byte and 48
       bytes remain zero. */
    vstrbq_scatter_offset_u8(g_stored, picks, values);
    ReportBytes("scatter_b_u8", g_stored, 64);
    vstrbq_scatter_offset_s32((int8_t*)g_stored, vaddq_n_u32(picks32, 1), vreinterpretq_s32_u8(values));
    vstrbq_scatter_offset_u16(g_stored + 32, picks16, vreinterpretq_u16_u8(values));
    ReportBytes("scatter_b_narrow", g_stored, 64);
    vstrhq_scatter_shifted_offset_u16((uint16_t*)g_stored, picks16, vreinterpretq_u16_u8(values));
    vstrhq_scatter_offset_s32((int16_t*)g_stored, vshlq_n_u32(picks32, 1), vreinterpretq_s32_u8(values));
    vstrhq_scatter_offset_u16((uint16_t*)(g_stored + 32), vshlq_n_u16(vandq_u16(picks16, vdupq_n_u16(0xf)), 1),
                              vreinterpretq_u16_u8(vmvnq_u8(values)));
    vstrhq_scatter_shifted_offset_s32((int16_t*)g_stored, vaddq_n_u32(picks32, 12), vreinterpretq_s32_u8(values));
    ReportBytes("scatter_h", g_stored, 64);
    vstrwq_scatter_shifted_offset_u32((uint32_t*)g_stored, vaddq_n_u32(picks4, 8), vreinterpretq_u32_u8(values));
    /* Only lanes 0 and 1 are enabled, and both address byte offset 16. They store the same value,
       so the word there is 0xa5a5a5a5 whichever is written last. */
    vstrwq_scatter_offset_p_u32((uint32_t*)g_stored, vshlq_n_u32(picks32, 2), vdupq_n_u32(0xa5a5a5a5), vctp32q(2));
    ReportBytes("scatter_w", g_stored, 64);
    vstrdq_scatter_shifted_offset_u64((uint64_t*)g_stored, vreinterpretq_u64_u32(vaddq_n_u32(picks4, 2)),
                                      vreinterpretq_u64_u8(values));
    vstrdq_scatter_offset_s64((int64_t*)g_stored, vreinterpretq_u64_u32(vshlq_n_u32(picks4, 3)),
                              vreinterpretq_s64_u8(vmvnq_u8(values)));
    ReportBytes("scatter_d", g_stored, 64);
    uint32x4_t bases = vaddq_n_u32(vshlq_n_u32(picks4, 2), (uint32_t)g_stored);
    vstrwq_scatter_base_u32(bases, 48, vreinterpretq_u32_u8(values));
    /* Lanes share addresses here, but every lane stores the same constant, so their order cannot
       matter. The bases written back are 4, 4, 8, 8 bytes into g_stored. */
    vstrwq_scatter_base_wb_u32(&bases, 4, vdupq_n_u32(0x3c3c3c3c));
    ReportWords("scatter_base_wb_steps", (v4si)vsubq_n_u32(bases, (uint32_t)g_stored));
    uint64x2_t bases64 = vreinterpretq_u64_u32(vaddq_n_u32(vshlq_n_u32(picks4, 3), (uint32_t)g_stored));
    vstrdq_scatter_base_u64(bases64, 24, vreinterpretq_u64_u8(vmvnq_u8(values)));
    vstrdq_scatter_base_wb_u64(&bases64, -8, vreinterpretq_u64_u8(values));
    ReportWords("scatter_base_wb_d_steps", (v4si)vsubq_n_u32(vreinterpretq_u32_u64(bases64), (uint32_t)g_stored));
    ReportBytes("scatter_base", g_stored, 64);
}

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
    /* Report takes 32-bit values, so the 64-bit pair is shown as its low and then its high word. */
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
    /* Mixing each input with its mirror sets sign bits in the halfwords: element 0 is 0x0011 ^
       0xfff0 = 0xffe1, which separates signed from unsigned widening. */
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
    /* Lane 1 equals that of w and lane 3 is one larger (0x10000 against 0xffff), which gives the
       greater-than selection both an equal and a just-below case. */
    const v4si x = make4(a, (int32_t)g_inputs[5], c, (int32_t)g_inputs[7] + 1);
    ReportWords("add_scalar", (v4si)add_scalar((int32x4_t)w, (int32_t)g_inputs[6]));
    ReportWords("sub_scalar", (v4si)sub_scalar((int16x8_t)w, (int16_t)g_inputs[5]));
    ReportWords("mul_scalar", (v4si)mul_scalar((uint8x16_t)w, (uint8_t)g_inputs[2]));
    ReportWords("select_greater", (v4si)select_greater((int32x4_t)w, (int32x4_t)x, (int32x4_t)v));
    Report("dot16", 0, (uint32_t)dot16((int32_t)g_inputs[3], (int16x8_t)w, (int16x8_t)x));
    Report("dot32x", 0, (uint32_t)dot32x((int32x4_t)w, (int32x4_t)x));
    Report("dot8", 0, dot8((uint8x16_t)w, (uint8x16_t)x));
    const int8x16_t bytes = (int8x16_t)x;
    ReportWords("widen_bottom_s8", (v4si)widen_bottom_s8((int8x16_t)w));
    ReportWords("widen_top_u8", (v4si)widen_top_u8((uint8x16_t)w));
    ReportWords("widen_bottom_u16", (v4si)widen_bottom_u16((uint16x8_t)w));
    ReportWords("widen_top_s16", (v4si)widen_top_s16((int16x8_t)w));
    ReportWords("narrow_bottom_16", (v4si)narrow_bottom_16(bytes, (int16x8_t)w));
    ReportWords("narrow_top_32", (v4si)narrow_top_32((uint16x8_t)bytes, (uint32x4_t)w));
    /* The shift picks another byte of the product for each group of eight, and the XOR with i
       keeps the pattern from repeating every 32 bytes: byte 0 is 0x49, byte 8 is 0x1d and byte 32
       is 0x69. */
    for (unsigned i = 0; i < 128; ++i) g_bytes[i] = (uint8_t)(g_inputs[i & 7] * 0x9e3779b9u >> (i & 24) ^ i);
    pairs8(g_stored, g_bytes);
    ReportBytes("pairs8_stored", g_stored, 32);
    pairs16((int16_t*)g_stored, (const int16_t*)g_bytes);
    ReportBytes("pairs16_stored", g_stored, 32);
    pairs32((uint32_t*)g_stored, (const uint32_t*)g_bytes);
    ReportBytes("pairs32_stored", g_stored, 32);
    quads8(g_stored, g_bytes);
    ReportBytes("quads8_stored", g_stored, 64);
    quads16((int16_t*)g_stored, (const int16_t*)g_bytes);
    ReportBytes("quads16_stored", g_stored, 64);
    quads32((uint32_t*)g_stored, (const uint32_t*)g_bytes);
    ReportBytes("quads32_stored", g_stored, 64);
    uint32_t pattern[16];
    /* Removes the quads32 result, so old data cannot pass for something one_pattern stored. */
    for (unsigned i = 0; i < 64; ++i) g_stored[i] = 0;
    Report("one_pattern_steps", 0, one_pattern(pattern, g_bytes, g_stored));
    for (unsigned i = 0; i < 16; ++i) Report("one_pattern", i, pattern[i]);
    ReportBytes("one_pattern_stored", g_stored, 64);
    byte_lanes();
    gathers();
    scatters();
    /* Only the low eight bits of the sum become the exit code; the reported lines are what
       identify a differing lane. */
    ExitWith(g_sum & 0xFF);
}
