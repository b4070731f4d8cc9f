/* The M-profile vector (MVE) instructions the simulator executes, its loads and stores, and
 * the scalar long shifts, on a table of edge vectors (each lane width's zero, one, minus one, most negative
 * and positive values, mixed lanes, float specials): the whole destination, the scalar
 * results and FPSCR's N Z C V, QC and exception flags after each are printed, so that the
 * run on the simulator must print what the same image prints on QEMU's Cortex-M55. */
#include <stdint.h>
#include <stdio.h>

#include "rules_hash.h"

#include "rules_vectors.h"

/* q0 is the destination (and accumulator), q1 and q2 the operands; r0 and r1 carry scalars
 * in (the low words of the first two vectors) and out; VPR is 0x5A3C (a lane mask for the
 * predicated forms) and FPSCR 0x40000 (no flags, LTPSIZE 4: no tail predication) before
 * each instruction. */
struct Out {
    struct Vec q;
    uint32_t r0, r1, status;
};

#define RULE(fn, insn)                                                                           \
    static void fn(const struct Vec* acc, const struct Vec* a, const struct Vec* b, struct Out* out) { \
        register uint32_t r0 __asm__("r0") = a->w[0];                                            \
        register uint32_t r1 __asm__("r1") = b->w[1];                                            \
        uint32_t st;                                                                             \
        __asm__ volatile("vldrw.u32 q0, [%[acc]]\n\tvldrw.u32 q1, [%[a]]\n\tvldrw.u32 q2, [%[b]]\n\t" \
                         "movw %[st], #0x5A3C\n\tvmsr p0, %[st]\n\tmov %[st], #0x40000\n\t"     \
                         "vmsr fpscr, %[st]\n\t" insn "\n\tvmrs %[st], fpscr\n\t"                \
                         "vstrw.32 q0, [%[out]]"                                                 \
                         : [st] "=&r"(st), "+r"(r0), "+r"(r1)                                    \
                         : [acc] "r"(acc), [a] "r"(a), [b] "r"(b), [out] "r"(&out->q)            \
                         : "q0", "q1", "q2", "q3", "lr", "cc", "memory");                        \
        out->r0 = r0;                                                                            \
        out->r1 = r1;                                                                            \
        out->status = st;                                                                        \
    }

/* Integer arithmetic, absolute difference, min/max. */
RULE(vadd_i8, "vadd.i8 q0, q1, q2")
RULE(vsub_i32, "vsub.i32 q0, q1, q2")
RULE(vmul_i16, "vmul.i16 q0, q1, q2")
RULE(vabd_s8, "vabd.s8 q0, q1, q2")
RULE(vmin_s16, "vmin.s16 q0, q1, q2")
RULE(vmax_u32, "vmax.u32 q0, q1, q2")
RULE(vmaxa_s8, "vmaxa.s8 q0, q1")
RULE(vabs_s16, "vabs.s16 q0, q1")
/* Shift by immediate and widening move. */
RULE(vshr_s8, "vshr.s8 q0, q1, #8")
RULE(vmovlb_s8, "vmovlb.s8 q0, q1")
/* Reductions into r0 (and r1). */
RULE(vaddv_s8, "vaddv.s8 r0, q1")
RULE(vaddva_u16, "vaddva.u16 r0, q1")
RULE(vaddlv_s32, "vaddlv.s32 r0, r1, q1")
RULE(vminv_s8, "vminv.s8 r0, q1")
RULE(vmaxv_u16, "vmaxv.u16 r0, q1")
RULE(vmaxav_s32, "vmaxav.s32 r0, q1")
RULE(vmladav_s16, "vmladav.s16 r0, q1, q2")
RULE(vmladavax_s32, "vmladavax.s32 r0, q1, q2")
RULE(vmlaldav_u32, "vmlaldav.u32 r0, r1, q1, q2")
RULE(vabav_s8, "vabav.s8 r0, q1, q2")
/* Compares, VPT blocks and predication. */
RULE(vcmp_s8, "vcmp.s8 gt, q1, q2\n\tvmrs r0, p0")
RULE(vcmp_u16, "vcmp.u16 hi, q1, q2\n\tvmrs r0, p0")
RULE(vcmp_i32_r, "vcmp.i32 ne, q1, r1\n\tvmrs r0, p0")
RULE(vpsel, "vcmp.s16 ge, q1, q2\n\tvpsel q0, q1, q2")
RULE(vpt_add, "vpt.s8 lt, q1, q2\n\tvaddt.i8 q0, q1, q2")
RULE(vpte_mul, "vpte.i32 eq, q1, q2\n\tvmult.i32 q0, q1, q2\n\tvmule.i32 q0, q2, q2")
RULE(vpst_pred, "vpst\n\tvaddt.i16 q0, q1, q2")
RULE(vctp_16, "vctp.16 r1\n\tvmrs r0, p0")
RULE(vpnot, "vpnot\n\tvmrs r0, p0")
/* Bitwise, moves and duplicates. */
RULE(vbic_imm, "vbic.i32 q0, #0xff00")
RULE(vorn, "vorn q0, q1, q2")
RULE(vmvn_imm, "vmvn.i16 q0, #0x4400")
RULE(vdup_8, "vdup.8 q0, r1")
RULE(vmov_lane, "vmov.u8 r0, q1[13]\n\tvmov.16 q0[5], r1")
RULE(vmov_two, "vmov r0, r1, q1[3], q1[1]")
/* Floating point: the destination of the non-accumulating forms is not read. */
RULE(vadd_f32, "vadd.f32 q0, q1, q2")
RULE(vmul_f32, "vmul.f32 q0, q1, q2")
RULE(vsub_f32_r, "vsub.f32 q0, q1, r1")
RULE(vfma_f32, "vfma.f32 q0, q1, q2")
RULE(vfms_f32, "vfms.f32 q0, q1, q2")
RULE(vfmas_f32, "vfmas.f32 q0, q1, r1")
RULE(vcvt_s32_f32, "vcvt.s32.f32 q0, q1")
RULE(vcvt_f32_u32_fx, "vcvt.f32.u32 q0, q1, #16")
/* Scalar long shifts and saturating scalar shifts on r0:r1. */
RULE(lsll, "lsll r0, r1, #31")
RULE(asrl, "asrl r0, r1, #7")
RULE(lsrl, "lsrl r0, r1, #32")
RULE(uqshll, "uqshll r0, r1, #5")
RULE(sqshll, "sqshll r0, r1, #1")
RULE(urshrl, "urshrl r0, r1, #32")
RULE(srshrl, "srshrl r0, r1, #3")
RULE(uqshl, "uqshl r0, #4")
RULE(sqshl, "sqshl r0, #1")
RULE(urshr, "urshr r0, #32")
RULE(srshr, "srshr r0, #1")
RULE(asrl_r, "mov r2, #0xf0\n\tasrl r0, r1, r2")
RULE(lsll_r, "mov r2, #33\n\tlsll r0, r1, r2")
RULE(uqrshll, "mov r2, #0xfe\n\tuqrshll r0, r1, #64, r2")
RULE(sqrshrl, "mov r2, #40\n\tsqrshrl r0, r1, #48, r2")
RULE(uqrshl, "mov r2, #7\n\tuqrshl r0, r2")
RULE(sqrshr, "mov r2, #0xff\n\tsqrshr r0, r2")

/* FPSCR bits compared: N Z C V, QC, IOC, DZC, OFC and IXC (the flags of flushed subnormals,
 * IDC and UFC, are left out, and so is IXC of a flushed fused result). */
#define STATUS_MASK 0xF8000017u

/* Low-overhead loops: a while-loop start with the count in r1 (from the operand table, cut
 * to 0..15), the body counting in r0, the loop end; LR after the loop goes into r1. A
 * do-loop start with the same count runs its body at least once. */
RULE(wls_le, "and r1, r1, #15\n\tmovs r0, #0\n\twls lr, r1, 2f\n1:\n\tadds r0, r0, #3\n\tle lr, 1b\n2:\n\tmov r1, lr")
RULE(dls_le, "and r1, r1, #7\n\tadds r1, r1, #1\n\tmovs r0, #0\n\tdls lr, r1\n1:\n\tadd r0, r0, r1\n\tle lr, 1b\n\tmov r1, lr")
RULE(le_inf, "movs r0, #0\n\tmov lr, #5\n1:\n\tadds r0, r0, #1\n\tcmp r0, #9\n\tbeq 2f\n\tle 1b\n2:\n\tmov r1, lr")

/* Loads and stores: r0 points into a 96-byte buffer filled with a byte pattern, at an
 * offset the first vector's low bits choose; q1 holds offsets for the gathers and
 * scatters, q0 the data of the stores. The buffer's hash goes into r1, the base after any
 * write-back (as an offset into the buffer) into r0; predicated forms run under VPR. */
static unsigned char g_buffer[96] __attribute__((aligned(16)));
#define MEM_RULE(fn, insn)                                                                        \
    static void fn(const struct Vec* acc, const struct Vec* a, const struct Vec* b, struct Out* out) { \
        for (unsigned k = 0; k < sizeof g_buffer; ++k) g_buffer[k] = (unsigned char)(k * 29u + 3u); \
        register uint32_t r0 __asm__("r0") = (uint32_t)(uintptr_t)(g_buffer + 32 + (a->w[0] & 12)); \
        uint32_t st;                                                                              \
        __asm__ volatile("vldrw.u32 q0, [%[acc]]\n\tvldrw.u32 q1, [%[b]]\n\t"                  \
                         "vmov.i32 q2, #0x1c\n\tvand q1, q1, q2\n\t"                             \
                         "movw %[st], #0x5A3C\n\tvmsr p0, %[st]\n\tmov %[st], #0x40000\n\t"   \
                         "vmsr fpscr, %[st]\n\t" insn "\n\tvmrs %[st], fpscr\n\t"             \
                         "vstrw.32 q0, [%[out]]"                                                  \
                         : [st] "=&r"(st), "+r"(r0)                                               \
                         : [acc] "r"(acc), [b] "r"(b), [out] "r"(&out->q)                         \
                         : "q0", "q1", "q2", "q3", "cc", "memory");                               \
        uint32_t hash = 0;                                                                        \
        for (unsigned k = 0; k < sizeof g_buffer; ++k) hash = hash * 31u + g_buffer[k];           \
        out->r0 = r0 - (uint32_t)(uintptr_t)g_buffer;                                             \
        out->r1 = hash;                                                                           \
        out->status = st;                                                                         \
    }

MEM_RULE(vldrb_s16, "vldrb.s16 q0, [r0, #-7]")
MEM_RULE(vldrb_u32_wb, "vldrb.u32 q0, [r0, #5]!")
MEM_RULE(vldrh_s32_post, "vldrh.s32 q0, [r0], #-6")
MEM_RULE(vldrw_u32, "vldrw.u32 q0, [r0, #-16]")
MEM_RULE(vldrb_u8_pred, "vpst\n\tvldrbt.u8 q0, [r0, #1]")
MEM_RULE(vldrh_u16_unaligned, "vldrh.u16 q0, [r0, #2]")
MEM_RULE(vstrb_16, "vstrb.16 q0, [r0, #3]")
MEM_RULE(vstrh_32_wb, "vstrh.32 q0, [r0, #-2]!")
MEM_RULE(vstrw_post, "vstrw.32 q0, [r0], #16")
MEM_RULE(vstrb_pred, "vpst\n\tvstrbt.8 q0, [r0]")
MEM_RULE(vldrb_gather, "vldrb.u32 q0, [r0, q1]")
MEM_RULE(vldrh_gather_uxtw, "vldrh.s32 q0, [r0, q1, uxtw #1]")
MEM_RULE(vldrw_gather, "vldrw.u32 q0, [r0, q1]")
MEM_RULE(vldrw_gather_base, "vmov.i32 q2, #0\n\tvdup.32 q2, r0\n\tvadd.i32 q1, q1, q2\n\tvldrw.u32 q0, [q1, #8]")
MEM_RULE(vldrw_gather_base_wb, "vdup.32 q2, r0\n\tvadd.i32 q1, q1, q2\n\tvldrw.u32 q0, [q1, #4]!\n\t"
                               "vsub.i32 q0, q1, q2")
MEM_RULE(vstrb_scatter, "vstrb.32 q0, [r0, q1]")
MEM_RULE(vstrw_scatter_pred, "vpst\n\tvstrwt.32 q0, [r0, q1]")
MEM_RULE(vld20_21, "vld20.16 {q0, q1}, [r0]\n\tvld21.16 {q0, q1}, [r0]\n\tveor q0, q0, q1")
MEM_RULE(vld40_43_wb, "vld40.8 {q0, q1, q2, q3}, [r0]\n\tvld41.8 {q0, q1, q2, q3}, [r0]\n\t"
                      "vld42.8 {q0, q1, q2, q3}, [r0]\n\tvld43.8 {q0, q1, q2, q3}, [r0]!\n\t"
                      "vadd.i8 q0, q0, q1\n\tvadd.i8 q0, q0, q2\n\tvsub.i8 q0, q0, q3")
MEM_RULE(vst20_21_wb, "vmov q1, q0\n\tvadd.i32 q1, q1, q0\n\tvst20.32 {q0, q1}, [r0]\n\tvst21.32 {q0, q1}, [r0]!")
MEM_RULE(vst40_43, "vmov q1, q0\n\tvmov q2, q0\n\tvmov q3, q0\n\tvadd.i16 q1, q1, q0\n\t"
                   "vst40.16 {q0, q1, q2, q3}, [r0]\n\tvst41.16 {q0, q1, q2, q3}, [r0]\n\t"
                   "vst42.16 {q0, q1, q2, q3}, [r0]\n\tvst43.16 {q0, q1, q2, q3}, [r0]")

typedef void (*Fn)(const struct Vec*, const struct Vec*, const struct Vec*, struct Out*);
struct Rule {
    const char* name;
    Fn fn;
    uint32_t mask;
};
#define R(x) {#x, x, STATUS_MASK}
#define R_FUSED(x) {#x, x, STATUS_MASK & ~0x10u}
static const struct Rule kRules[] = {
    R(vadd_i8), R(vsub_i32), R(vmul_i16), R(vabd_s8), R(vmin_s16), R(vmax_u32), R(vmaxa_s8),
    R(vabs_s16), R(vshr_s8), R(vmovlb_s8), R(vaddv_s8), R(vaddva_u16), R(vaddlv_s32), R(vminv_s8),
    R(vmaxv_u16), R(vmaxav_s32), R(vmladav_s16), R(vmladavax_s32), R(vmlaldav_u32), R(vabav_s8),
    R(vcmp_s8), R(vcmp_u16), R(vcmp_i32_r), R(vpsel), R(vpt_add), R(vpte_mul), R(vpst_pred),
    R(vctp_16), R(vpnot), R(vbic_imm), R(vorn), R(vmvn_imm), R(vdup_8), R(vmov_lane), R(vmov_two),
    R(vadd_f32), R(vmul_f32), R(vsub_f32_r), R_FUSED(vfma_f32), R_FUSED(vfms_f32),
    R_FUSED(vfmas_f32), R(vcvt_s32_f32), R(vcvt_f32_u32_fx), R(lsll), R(asrl), R(lsrl), R(uqshll),
    R(sqshll), R(urshrl), R(srshrl), R(uqshl), R(sqshl), R(urshr), R(srshr), R(asrl_r), R(lsll_r),
    R(uqrshll), R(sqrshrl), R(uqrshl), R(sqrshr), R(vldrb_s16), R(vldrb_u32_wb), R(vldrh_s32_post),
    R(vldrw_u32), R(vldrb_u8_pred), R(vldrh_u16_unaligned), R(vstrb_16), R(vstrh_32_wb), R(vstrw_post),
    R(vstrb_pred), R(vldrb_gather), R(vldrh_gather_uxtw), R(vldrw_gather), R(vldrw_gather_base),
    R(vldrw_gather_base_wb), R(vstrb_scatter), R(vstrw_scatter_pred), R(vld20_21), R(vld40_43_wb),
    R(vst20_21_wb), R(vst40_43), R(wls_le), R(dls_le), R(le_inf),
};

/* One line per instruction: a hash over every case, and a sample of cases in full. */
int main(void) {
    for (unsigned i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
        uint32_t hash = RULES_HASH_START;
        unsigned n = 0;
        for (unsigned a = 0; a < kCount; ++a)
            for (unsigned b = 0; b < kCount; ++b) {
                const struct Vec* acc = &kVectors[(a * 3 + b + 5) % kCount];
                struct Out out;
                kRules[i].fn(acc, &kVectors[a], &kVectors[b], &out);
                out.status &= kRules[i].mask;
                const uint32_t words[7] = {out.q.w[0], out.q.w[1], out.q.w[2], out.q.w[3], out.r0, out.r1, out.status};
                for (unsigned w = 0; w < 7; ++w)
                    hash = RulesHash(hash, words[w]);
                if (n++ % 31 == 0 || RULES_VERBOSE)
                    printf("%s a%u b%u -> %08lx %08lx %08lx %08lx r %08lx %08lx %08lx\n", kRules[i].name, a, b,
                           (unsigned long)out.q.w[0], (unsigned long)out.q.w[1], (unsigned long)out.q.w[2],
                           (unsigned long)out.q.w[3], (unsigned long)out.r0, (unsigned long)out.r1,
                           (unsigned long)out.status);
            }
        printf("%s hash %08lx\n", kRules[i].name, (unsigned long)hash);
    }
    return 0;
}
