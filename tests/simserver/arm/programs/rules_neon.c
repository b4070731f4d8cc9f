/* Advanced SIMD instructions on a table of edge vectors (each lane width's zero, one, minus
 * one, most negative and positive values, mixed lanes, shift counts past the lane width
 * and negative ones, float specials): the whole destination register and FPSCR's N Z C V,
 * QC and exception flags after each are printed, with FPSCR's rounding mode at nearest and
 * at toward zero (which the vector forms do not use), so that the run on the simulator must
 * print what the same image prints on QEMU. */
#include <stdint.h>
#include <stdio.h>

#include "rules_hash.h"

#include "rules_vectors.h"

static const uint32_t kModes[] = {0x00000000u, 0x00C00000u};

/* q0 is the destination (and accumulator), q1 and q2 the operands. */
#define RULE(fn, insn)                                                                          \
    static void fn(const struct Vec* acc, const struct Vec* a, const struct Vec* b, uint32_t mode, \
                   struct Vec* out, uint32_t* status) {                                         \
        uint32_t st;                                                                            \
        __asm__ volatile("vld1.32 {d0, d1}, [%[acc]]\n\tvld1.32 {d2, d3}, [%[a]]\n\t"           \
                         "vld1.32 {d4, d5}, [%[b]]\n\tvmsr fpscr, %[m]\n\t" insn "\n\t"         \
                         "vmrs %[st], fpscr\n\tvst1.32 {d0, d1}, [%[out]]"                      \
                         : [st] "=&r"(st)                                                       \
                         : [acc] "r"(acc), [a] "r"(a), [b] "r"(b), [m] "r"(mode), [out] "r"(out) \
                         : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "memory");           \
        *status = st;                                                                           \
    }

/* Saturating arithmetic (QC). */
RULE(vqadd_s8, "vqadd.s8 q0, q1, q2")
RULE(vqadd_u16, "vqadd.u16 q0, q1, q2")
RULE(vqsub_s32, "vqsub.s32 q0, q1, q2")
RULE(vqsub_u64, "vqsub.u64 q0, q1, q2")
RULE(vqadd_s64, "vqadd.s64 q0, q1, q2")
RULE(vqabs_s8, "vqabs.s8 q0, q1")
RULE(vqneg_s16, "vqneg.s16 q0, q1")
RULE(vqdmulh_s16, "vqdmulh.s16 q0, q1, q2")
RULE(vqrdmulh_s32, "vqrdmulh.s32 q0, q1, q2")
RULE(vqdmulh_lane, "vqdmulh.s16 q0, q1, d4[3]")
RULE(vqdmull_s16, "vqdmull.s16 q0, d2, d4")
RULE(vqdmlal_s32, "vqdmlal.s32 q0, d2, d5")
RULE(vqdmlsl_s16, "vqdmlsl.s16 q0, d3, d4")
RULE(vqmovn_s32, "vqmovn.s32 d0, q1")
RULE(vqmovun_s16, "vqmovun.s16 d1, q1")
RULE(vqmovn_u64, "vqmovn.u64 d0, q2")
/* Shifts by register: the count is the signed bottom byte of each lane of q2. */
RULE(vshl_s8, "vshl.s8 q0, q1, q2")
RULE(vshl_u16, "vshl.u16 q0, q1, q2")
RULE(vshl_s64, "vshl.s64 q0, q1, q2")
RULE(vrshl_s32, "vrshl.s32 q0, q1, q2")
RULE(vrshl_u8, "vrshl.u8 q0, q1, q2")
RULE(vqshl_s16, "vqshl.s16 q0, q1, q2")
RULE(vqshl_u32, "vqshl.u32 q0, q1, q2")
RULE(vqrshl_s8, "vqrshl.s8 q0, q1, q2")
RULE(vqrshl_u64, "vqrshl.u64 q0, q1, q2")
/* Shifts by immediate, narrowing and long. */
RULE(vshr_s8_8, "vshr.s8 q0, q1, #8")
RULE(vshr_u32_32, "vshr.u32 q0, q1, #32")
RULE(vrshr_s16, "vrshr.s16 q0, q1, #16")
RULE(vrsra_u64, "vrsra.u64 q0, q1, #64")
RULE(vsra_s32, "vsra.s32 q0, q1, #31")
RULE(vsri_8, "vsri.8 q0, q1, #3")
RULE(vsli_32, "vsli.32 q0, q1, #31")
RULE(vqshl_imm_s8, "vqshl.s8 q0, q1, #5")
RULE(vqshlu_s16, "vqshlu.s16 q0, q1, #3")
RULE(vqshrn_s32, "vqshrn.s32 d0, q1, #7")
RULE(vqrshrun_s16, "vqrshrun.s16 d1, q1, #8")
RULE(vqrshrn_u64, "vqrshrn.u64 d0, q1, #32")
RULE(vrshrn_i32, "vrshrn.i32 d0, q1, #16")
RULE(vshll_s8, "vshll.s8 q0, d2, #8")
RULE(vshll_u16, "vshll.u16 q0, d3, #5")
/* Halving, absolute difference, pairwise, min/max, counts. */
RULE(vhadd_s8, "vhadd.s8 q0, q1, q2")
RULE(vrhadd_u32, "vrhadd.u32 q0, q1, q2")
RULE(vhsub_s16, "vhsub.s16 q0, q1, q2")
RULE(vabd_s8, "vabd.s8 q0, q1, q2")
RULE(vaba_u16, "vaba.u16 q0, q1, q2")
RULE(vabdl_s16, "vabdl.s16 q0, d2, d5")
RULE(vpadd_i8, "vpadd.i8 d0, d2, d4")
RULE(vpadal_s16, "vpadal.s16 q0, q1")
RULE(vpaddl_u8, "vpaddl.u8 q0, q1")
RULE(vpmin_s8, "vpmin.s8 d0, d2, d4")
RULE(vpmax_u16, "vpmax.u16 d1, d3, d5")
RULE(vmin_s32, "vmin.s32 q0, q1, q2")
RULE(vmax_u8, "vmax.u8 q0, q1, q2")
RULE(vcls_s8, "vcls.s8 q0, q1")
RULE(vclz_i16, "vclz.i16 q0, q1")
RULE(vcnt_8, "vcnt.8 q0, q1")
RULE(vabs_s32, "vabs.s32 q0, q1")
RULE(vneg_s8, "vneg.s8 q0, q1")
RULE(vtst_16, "vtst.16 q0, q1, q2")
RULE(vcgt_s8, "vcgt.s8 q0, q1, q2")
RULE(vcge_u32, "vcge.u32 q0, q1, q2")
RULE(vclt_s16_0, "vclt.s16 q0, q1, #0")
RULE(vbsl, "vbsl q0, q1, q2")
RULE(vbit, "vbit q0, q1, q2")
RULE(vbif, "vbif q0, q1, q2")
/* Multiplies, long and narrow. */
RULE(vmul_i8, "vmul.i8 q0, q1, q2")
RULE(vmul_p8, "vmul.p8 q0, q1, q2")
RULE(vmull_p8, "vmull.p8 q0, d2, d5")
RULE(vmull_s32, "vmull.s32 q0, d3, d4")
RULE(vmlal_u16, "vmlal.u16 q0, d2, d4")
RULE(vmls_i32, "vmls.i32 q0, q1, q2")
RULE(vmla_lane, "vmla.i16 q0, q1, d5[2]")
RULE(vaddhn_i32, "vaddhn.i32 d0, q1, q2")
RULE(vraddhn_i16, "vraddhn.i16 d1, q1, q2")
RULE(vrsubhn_i64, "vrsubhn.i64 d0, q1, q2")
RULE(vaddw_s8, "vaddw.s8 q0, q1, d4")
RULE(vsubl_u16, "vsubl.u16 q0, d2, d5")
RULE(vmovn_i64, "vmovn.i64 d1, q1")
/* Permutes, extracts and tables (indices past the table: zero, or kept with VTBX). */
RULE(vzip_8, "vorr q0, q1, q1\n\tvzip.8 q0, q2")
RULE(vuzp_16, "vorr q0, q1, q1\n\tvuzp.16 q0, q2")
RULE(vtrn_32, "vorr q0, q1, q1\n\tvtrn.32 q0, q2")
RULE(vext_8, "vext.8 q0, q1, q2, #11")
RULE(vrev64_16, "vrev64.16 q0, q1")
RULE(vrev32_8, "vrev32.8 q0, q1")
RULE(vswp, "vswp d0, d3")
RULE(vtbl_1, "vtbl.8 d0, {d2}, d4")
RULE(vtbl_3, "vtbl.8 d1, {d2, d3, d4}, d5")
RULE(vtbx_2, "vtbx.8 d0, {d3, d4}, d2")
RULE(vdup_lane, "vdup.16 q0, d3[1]")
/* Floating point: nearest rounding, subnormals flushed, default NaN whatever FPSCR says. */
RULE(vadd_f32, "vadd.f32 q0, q1, q2")
RULE(vsub_f32, "vsub.f32 q0, q1, q2")
RULE(vmul_f32, "vmul.f32 q0, q1, q2")
RULE(vmla_f32, "vmla.f32 q0, q1, q2")
RULE(vfma_f32, "vfma.f32 q0, q1, q2")
RULE(vabd_f32, "vabd.f32 q0, q1, q2")
RULE(vpadd_f32, "vpadd.f32 d0, d2, d5")
RULE(vmax_f32, "vmax.f32 q0, q1, q2")
RULE(vpmin_f32, "vpmin.f32 d1, d3, d4")
RULE(vcge_f32, "vcge.f32 q0, q1, q2")
RULE(vacgt_f32, "vacgt.f32 q0, q1, q2")
RULE(vceq_f32_0, "vceq.f32 q0, q1, #0")
RULE(vrecpe_f32, "vrecpe.f32 q0, q1")
RULE(vrsqrte_f32, "vrsqrte.f32 q0, q1")
RULE(vrecpe_u32, "vrecpe.u32 q0, q1")
RULE(vrsqrte_u32, "vrsqrte.u32 q0, q1")
RULE(vrecps_f32, "vrecps.f32 q0, q1, q2")
RULE(vrsqrts_f32, "vrsqrts.f32 q0, q1, q2")
RULE(vcvt_s32_f32, "vcvt.s32.f32 q0, q1")
RULE(vcvt_u32_f32, "vcvt.u32.f32 q0, q1")
RULE(vcvt_f32_s32, "vcvt.f32.s32 q0, q1")
RULE(vcvt_f32_u32_fx, "vcvt.f32.u32 q0, q1, #16")
RULE(vcvt_s32_f32_fx, "vcvt.s32.f32 q0, q1, #8")
RULE(vabs_f32, "vabs.f32 q0, q1")
RULE(vneg_f32, "vneg.f32 q0, q1")

/* FPSCR bits compared: N Z C V, QC, the rounding mode and IOC, DZC, OFC, IXC (the flags of
 * flushed subnormals, IDC and UFC, are left out, and so is IXC of a flushed fused result). */
#define STATUS_MASK 0xF8C00017u

typedef void (*Fn)(const struct Vec*, const struct Vec*, const struct Vec*, uint32_t, struct Vec*, uint32_t*);
struct Rule {
    const char* name;
    Fn fn;
    uint32_t mask;
};
#define R(x) {#x, x, STATUS_MASK}
#define R_FUSED(x) {#x, x, STATUS_MASK & ~0x10u}
static const struct Rule kRules[] = {
    R(vqadd_s8), R(vqadd_u16), R(vqsub_s32), R(vqsub_u64), R(vqadd_s64), R(vqabs_s8), R(vqneg_s16),
    R(vqdmulh_s16), R(vqrdmulh_s32), R(vqdmulh_lane), R(vqdmull_s16), R(vqdmlal_s32), R(vqdmlsl_s16),
    R(vqmovn_s32), R(vqmovun_s16), R(vqmovn_u64), R(vshl_s8), R(vshl_u16), R(vshl_s64), R(vrshl_s32),
    R(vrshl_u8), R(vqshl_s16), R(vqshl_u32), R(vqrshl_s8), R(vqrshl_u64), R(vshr_s8_8), R(vshr_u32_32),
    R(vrshr_s16), R(vrsra_u64), R(vsra_s32), R(vsri_8), R(vsli_32), R(vqshl_imm_s8), R(vqshlu_s16),
    R(vqshrn_s32), R(vqrshrun_s16), R(vqrshrn_u64), R(vrshrn_i32), R(vshll_s8), R(vshll_u16),
    R(vhadd_s8), R(vrhadd_u32), R(vhsub_s16), R(vabd_s8), R(vaba_u16), R(vabdl_s16), R(vpadd_i8),
    R(vpadal_s16), R(vpaddl_u8), R(vpmin_s8), R(vpmax_u16), R(vmin_s32), R(vmax_u8), R(vcls_s8),
    R(vclz_i16), R(vcnt_8), R(vabs_s32), R(vneg_s8), R(vtst_16), R(vcgt_s8), R(vcge_u32),
    R(vclt_s16_0), R(vbsl), R(vbit), R(vbif), R(vmul_i8), R(vmul_p8), R(vmull_p8), R(vmull_s32),
    R(vmlal_u16), R(vmls_i32), R(vmla_lane), R(vaddhn_i32), R(vraddhn_i16), R(vrsubhn_i64),
    R(vaddw_s8), R(vsubl_u16), R(vmovn_i64), R(vzip_8), R(vuzp_16), R(vtrn_32), R(vext_8),
    R(vrev64_16), R(vrev32_8), R(vswp), R(vtbl_1), R(vtbl_3), R(vtbx_2), R(vdup_lane), R(vadd_f32),
    R(vsub_f32), R(vmul_f32), R(vmla_f32), R_FUSED(vfma_f32), R(vabd_f32), R(vpadd_f32), R(vmax_f32),
    R(vpmin_f32), R(vcge_f32), R(vacgt_f32), R(vceq_f32_0), R(vrecpe_f32), R(vrsqrte_f32),
    R(vrecpe_u32), R(vrsqrte_u32), R(vrecps_f32), R(vrsqrts_f32), R(vcvt_s32_f32), R(vcvt_u32_f32),
    R(vcvt_f32_s32), R(vcvt_f32_u32_fx), R(vcvt_s32_f32_fx), R(vabs_f32), R(vneg_f32),
};

#include "fp_start.h"

/* One line per instruction: a hash over every case, and a sample of cases in full. */
int main(void) {
    for (unsigned i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
        uint32_t hash = RULES_HASH_START;
        unsigned n = 0;
        for (unsigned m = 0; m < 2; ++m)
            for (unsigned a = 0; a < kCount; ++a)
                for (unsigned b = 0; b < kCount; ++b) {
                    const struct Vec* acc = &kVectors[(a * 3 + b + 5) % kCount];
                    struct Vec out;
                    uint32_t status;
                    kRules[i].fn(acc, &kVectors[a], &kVectors[b], kModes[m], &out, &status);
                    status &= kRules[i].mask;
                    for (unsigned w = 0; w < 5; ++w) {
                        const uint32_t v = w < 4 ? out.w[w] : status;
                        hash = RulesHash(hash, v);
                    }
                    if (n++ % 61 == 0 || RULES_VERBOSE)
                        printf("%s a%u b%u m%u -> %08lx %08lx %08lx %08lx %08lx\n", kRules[i].name, a, b, m,
                               (unsigned long)out.w[0], (unsigned long)out.w[1], (unsigned long)out.w[2],
                               (unsigned long)out.w[3], (unsigned long)status);
                }
        printf("%s hash %08lx\n", kRules[i].name, (unsigned long)hash);
    }
    return 0;
}
