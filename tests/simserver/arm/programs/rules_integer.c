/* The multiply, saturating, packed, select, reversal, bit-field and divide instructions,
 * each run on a table of edge operands (0, 1, -1, the most negative and positive words and
 * halfwords, mixed halves) with the flags set and clear beforehand: every result word and
 * the APSR after it (N Z C V Q and GE) are printed, so the run on the simulator must print
 * exactly what the same image prints on QEMU. The same source builds as Thumb (Cortex-M4,
 * and the Cortex-M33 in the Secure state with its branches through the Non-secure forms)
 * and as A32 (Cortex-A15); the A32-only flag-setting long multiplies and the conditional
 * forms whose condition fails are in it too. */
#include <stdint.h>
#include <stdio.h>

#include "rules_hash.h"

static const uint32_t kValues[] = {
    0x00000000u, 0x00000001u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00008000u, 0x00007FFFu,
    0x80008000u, 0x7FFF7FFFu, 0x00010002u, 0x00030004u, 0xFFFF0001u, 0x12345678u, 0xFF80017Fu,
    0x807F80FFu, 0x0000FFFFu, 0x00010000u, 0xFFFFFFF0u,
};
enum { kCount = sizeof kValues / sizeof kValues[0] };

/* Flags before each instruction: all clear; Z C V Q and all four GE bits; N C Q and GE 0101.
 * (N and Z both set is left out: the simulator's lazy flags keep N alone, a documented limit.) */
static const uint32_t kFlags[] = {0x00000000u, 0x780F0000u, 0xA8050000u};
enum { kFlagCount = sizeof kFlags / sizeof kFlags[0] };

/* r0 and r1 are the destinations (RdLo, RdHi, or Rd and the accumulator), r2 and r3 the
 * operands; every instruction is run with r0..r3 loaded and the APSR read after it. */
struct Result {
    uint32_t r0, r1, psr;
};

#define RULE(fn, insn)                                                                          \
    static struct Result fn(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t flags) { \
        register uint32_t r0 __asm__("r0") = a0;                                                \
        register uint32_t r1 __asm__("r1") = a1;                                                \
        register uint32_t r2 __asm__("r2") = a2;                                                \
        register uint32_t r3 __asm__("r3") = a3;                                                \
        uint32_t psr;                                                                           \
        __asm__ volatile("msr APSR_nzcvqg, %[f]\n\t" insn "\n\tmrs %[p], APSR"                  \
                         : "+r"(r0), "+r"(r1), [p] "=&r"(psr)                                   \
                         : "r"(r2), "r"(r3), [f] "r"(flags)                                     \
                         : "cc", "memory");                                                     \
        struct Result r = {r0, r1, psr & 0xF80F0000u};                                          \
        return r;                                                                               \
    }

/* Long multiplies: RdLo r0, RdHi r1. */
RULE(smull, "smull r0, r1, r2, r3")
RULE(umull, "umull r0, r1, r2, r3")
RULE(smlal, "smlal r0, r1, r2, r3")
RULE(umlal, "umlal r0, r1, r2, r3")
RULE(umaal, "umaal r0, r1, r2, r3")
RULE(smlalbb, "smlalbb r0, r1, r2, r3")
RULE(smlalbt, "smlalbt r0, r1, r2, r3")
RULE(smlaltb, "smlaltb r0, r1, r2, r3")
RULE(smlaltt, "smlaltt r0, r1, r2, r3")
RULE(smlald, "smlald r0, r1, r2, r3")
RULE(smlaldx, "smlaldx r0, r1, r2, r3")
RULE(smlsld, "smlsld r0, r1, r2, r3")
RULE(smlsldx, "smlsldx r0, r1, r2, r3")
/* A destination that is also an operand: the old value feeds the product. */
RULE(smull_rdlo_rn, "smull r2, r1, r2, r3\n\tmov r0, r2")
RULE(umlal_rdhi_rm, "umlal r0, r3, r2, r3\n\tmov r1, r3")
/* Word and halfword multiplies: Rd r0, accumulator r1. */
RULE(mul, "mul r0, r2, r3")
RULE(mla, "mla r0, r2, r3, r1")
RULE(mls, "mls r0, r2, r3, r1")
RULE(smulbb, "smulbb r0, r2, r3")
RULE(smulbt, "smulbt r0, r2, r3")
RULE(smultb, "smultb r0, r2, r3")
RULE(smultt, "smultt r0, r2, r3")
RULE(smulwb, "smulwb r0, r2, r3")
RULE(smulwt, "smulwt r0, r2, r3")
RULE(smlabb, "smlabb r0, r2, r3, r1")
RULE(smlatt, "smlatt r0, r2, r3, r1")
RULE(smlawb, "smlawb r0, r2, r3, r1")
RULE(smlawt, "smlawt r0, r2, r3, r1")
RULE(smuad, "smuad r0, r2, r3")
RULE(smuadx, "smuadx r0, r2, r3")
RULE(smusd, "smusd r0, r2, r3")
RULE(smusdx, "smusdx r0, r2, r3")
RULE(smlad, "smlad r0, r2, r3, r1")
RULE(smladx, "smladx r0, r2, r3, r1")
RULE(smlsd, "smlsd r0, r2, r3, r1")
RULE(smlsdx, "smlsdx r0, r2, r3, r1")
RULE(smmul, "smmul r0, r2, r3")
RULE(smmulr, "smmulr r0, r2, r3")
RULE(smmla, "smmla r0, r2, r3, r1")
RULE(smmlar, "smmlar r0, r2, r3, r1")
RULE(smmls, "smmls r0, r2, r3, r1")
RULE(smmlsr, "smmlsr r0, r2, r3, r1")
/* Saturating word arithmetic. */
RULE(qadd, "qadd r0, r2, r3")
RULE(qsub, "qsub r0, r2, r3")
RULE(qdadd, "qdadd r0, r2, r3")
RULE(qdsub, "qdsub r0, r2, r3")
RULE(ssat1, "ssat r0, #1, r2")
RULE(ssat16b, "ssat r0, #16, r2")
RULE(ssat32, "ssat r0, #32, r2")
RULE(ssat_lsl, "ssat r0, #8, r2, lsl #4")
RULE(ssat_asr, "ssat r0, #8, r2, asr #31")
RULE(usat0, "usat r0, #0, r2")
RULE(usat8, "usat r0, #8, r2")
RULE(usat31, "usat r0, #31, r2")
RULE(usat_asr, "usat r0, #16, r2, asr #1")
RULE(ssat16, "ssat16 r0, #9, r2")
RULE(usat16, "usat16 r0, #7, r2")
/* Packed add and subtract, signed and unsigned, plain (GE), saturating and halving. */
RULE(sadd16, "sadd16 r0, r2, r3")
RULE(ssub16, "ssub16 r0, r2, r3")
RULE(sasx, "sasx r0, r2, r3")
RULE(ssax, "ssax r0, r2, r3")
RULE(sadd8, "sadd8 r0, r2, r3")
RULE(ssub8, "ssub8 r0, r2, r3")
RULE(uadd16, "uadd16 r0, r2, r3")
RULE(usub16, "usub16 r0, r2, r3")
RULE(uasx, "uasx r0, r2, r3")
RULE(usax, "usax r0, r2, r3")
RULE(uadd8, "uadd8 r0, r2, r3")
RULE(usub8, "usub8 r0, r2, r3")
RULE(qadd16, "qadd16 r0, r2, r3")
RULE(qsub16, "qsub16 r0, r2, r3")
RULE(qasx, "qasx r0, r2, r3")
RULE(qsax, "qsax r0, r2, r3")
RULE(qadd8, "qadd8 r0, r2, r3")
RULE(qsub8, "qsub8 r0, r2, r3")
RULE(uqadd16, "uqadd16 r0, r2, r3")
RULE(uqsub16, "uqsub16 r0, r2, r3")
RULE(uqasx, "uqasx r0, r2, r3")
RULE(uqsax, "uqsax r0, r2, r3")
RULE(uqadd8, "uqadd8 r0, r2, r3")
RULE(uqsub8, "uqsub8 r0, r2, r3")
RULE(shadd16, "shadd16 r0, r2, r3")
RULE(shsub16, "shsub16 r0, r2, r3")
RULE(shasx, "shasx r0, r2, r3")
RULE(shsax, "shsax r0, r2, r3")
RULE(shadd8, "shadd8 r0, r2, r3")
RULE(shsub8, "shsub8 r0, r2, r3")
RULE(uhadd16, "uhadd16 r0, r2, r3")
RULE(uhsub16, "uhsub16 r0, r2, r3")
RULE(uhasx, "uhasx r0, r2, r3")
RULE(uhsax, "uhsax r0, r2, r3")
RULE(uhadd8, "uhadd8 r0, r2, r3")
RULE(uhsub8, "uhsub8 r0, r2, r3")
/* Select by GE (set by the flags beforehand), and the packs. */
RULE(sel, "sel r0, r2, r3")
RULE(sadd8_sel, "sadd8 r0, r2, r3\n\tsel r1, r2, r3")
RULE(usub16_sel, "usub16 r0, r2, r3\n\tsel r1, r2, r3")
RULE(pkhbt0, "pkhbt r0, r2, r3")
RULE(pkhbt, "pkhbt r0, r2, r3, lsl #7")
RULE(pkhtb, "pkhtb r0, r2, r3, asr #7")
RULE(pkhtb32, "pkhtb r0, r2, r3, asr #31")
/* Sum of absolute differences, extends and extend-adds. */
RULE(usad8, "usad8 r0, r2, r3")
RULE(usada8, "usada8 r0, r2, r3, r1")
RULE(sxtab, "sxtab r0, r2, r3, ror #8")
RULE(sxtah, "sxtah r0, r2, r3, ror #16")
RULE(sxtab16, "sxtab16 r0, r2, r3, ror #24")
RULE(uxtab, "uxtab r0, r2, r3, ror #24")
RULE(uxtah, "uxtah r0, r2, r3, ror #8")
RULE(uxtab16, "uxtab16 r0, r2, r3")
RULE(sxtb16, "sxtb16 r0, r3, ror #8")
RULE(uxtb16, "uxtb16 r0, r3, ror #16")
/* Reversals, counts and bit fields. */
RULE(rev, "rev r0, r2")
RULE(rev16, "rev16 r0, r2")
RULE(revsh, "revsh r0, r2")
RULE(rbit, "rbit r0, r2")
RULE(clz, "clz r0, r2")
RULE(sbfx1, "sbfx r0, r2, #0, #1")
RULE(sbfx, "sbfx r0, r2, #7, #9")
RULE(sbfx32, "sbfx r0, r2, #0, #32")
RULE(sbfx_top, "sbfx r0, r2, #31, #1")
RULE(ubfx, "ubfx r0, r2, #15, #17")
RULE(ubfx32, "ubfx r0, r2, #0, #32")
RULE(bfi, "bfi r0, r2, #8, #12")
RULE(bfi_top, "bfi r0, r2, #31, #1")
RULE(bfc, "bfc r0, #4, #24")
/* Divides: by zero gives 0 (the trap is off), the most negative word by -1 wraps. */
RULE(sdiv, "sdiv r0, r2, r3")
RULE(udiv, "udiv r0, r2, r3")
#ifndef __thumb__
/* The A32 flag-setting long multiplies: N and Z from the 64-bit result, C and V kept. */
RULE(smulls, "smulls r0, r1, r2, r3")
RULE(umulls, "umulls r0, r1, r2, r3")
RULE(smlals, "smlals r0, r1, r2, r3")
RULE(umlals, "umlals r0, r1, r2, r3")
RULE(muls, "muls r0, r2, r3")
RULE(mlas, "mlas r0, r2, r3, r1")
/* Conditions on the long multiplies: fail with the flags clear (NE passes, EQ fails). */
RULE(smlaleq, "smlaleq r0, r1, r2, r3")
RULE(umullne, "umullne r0, r1, r2, r3")
RULE(qaddvs, "qaddvs r0, r2, r3")
RULE(sdivcs, "sdivcs r0, r2, r3")
#else
RULE(smlaleq, "it eq\n\tsmlaleq r0, r1, r2, r3")
RULE(umullne, "it ne\n\tumullne r0, r1, r2, r3")
RULE(qaddvs, "it vs\n\tqaddvs r0, r2, r3")
RULE(sdivcs, "it cs\n\tsdivcs r0, r2, r3")
#endif

#ifdef __thumb__
/* Table branches and compare-and-branch: the index is the low bits of r2, the table's
 * entries lead to code that leaves its own mark in r0; the flags are left as they were. */
RULE(tbb, "and r3, r2, #3\n\ttbb [pc, r3]\n1:\n\t.byte (2f-1b)/2, (3f-1b)/2, (4f-1b)/2, (5f-1b)/2\n\t.balign 2\n"
          "2:\n\tmovs r0, #10\n\tb 6f\n3:\n\tmovs r0, #11\n\tb 6f\n4:\n\tmovs r0, #12\n\tb 6f\n"
          "5:\n\tmovs r0, #13\n6:")
RULE(tbh, "and r3, r2, #1\n\tadr r1, 1f\n\ttbh [r1, r3, lsl #1]\n\t.balign 4\n1:\n\t.short (2f-7f)/2, (3f-7f)/2\n7:\n"
          "2:\n\tmov r0, #20\n\tb 6f\n3:\n\tmov r0, #21\n6:")
RULE(cbz_cbnz, "movs r0, #0\n\tcbz r2, 1f\n\tadds r0, r0, #1\n1:\n\tcbnz r3, 2f\n\tadds r0, r0, #2\n2:")
#ifdef __ARM_ARCH_8M_MAIN__
/* A branch or call through the Non-secure forms to a target with bit 0 set stays in the
 * Secure state: it branches (and links) as BX and BLX do. */
RULE(bxns_secure, "adr r1, 1f\n\torr r1, r1, #1\n\tmovs r0, #1\n\tbxns r1\n\tmovs r0, #2\n\t.balign 4\n1:")
RULE(blxns_secure, "push {lr}\n\tadr r1, 1f\n\torr r1, r1, #1\n\tmovs r0, #1\n\tblxns r1\n\tb 2f\n"
                   "1:\n\tadds r0, r0, #4\n\tand r1, lr, #1\n\tbx lr\n2:\n\tpop {lr}")
#endif
/* An IT block whose conditions fail and pass by turns. */
RULE(itete, "cmp r2, r3\n\titete ge\n\tmovge r0, #1\n\tmovlt r0, #2\n\taddge r1, r0, #3\n\taddlt r1, r0, #4")
#endif

typedef struct Result (*RuleFn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
struct Rule {
    const char* name;
    RuleFn fn;
};
#define R(x) {#x, x}
static const struct Rule kRules[] = {
    R(smull), R(umull), R(smlal), R(umlal), R(umaal), R(smlalbb), R(smlalbt), R(smlaltb), R(smlaltt),
    R(smlald), R(smlaldx), R(smlsld), R(smlsldx), R(smull_rdlo_rn), R(umlal_rdhi_rm), R(mul), R(mla),
    R(mls), R(smulbb), R(smulbt), R(smultb), R(smultt), R(smulwb), R(smulwt), R(smlabb), R(smlatt),
    R(smlawb), R(smlawt), R(smuad), R(smuadx), R(smusd), R(smusdx), R(smlad), R(smladx), R(smlsd),
    R(smlsdx), R(smmul), R(smmulr), R(smmla), R(smmlar), R(smmls), R(smmlsr), R(qadd), R(qsub),
    R(qdadd), R(qdsub), R(ssat1), R(ssat16b), R(ssat32), R(ssat_lsl), R(ssat_asr), R(usat0),
    R(usat8), R(usat31), R(usat_asr), R(ssat16), R(usat16), R(sadd16), R(ssub16), R(sasx), R(ssax),
    R(sadd8), R(ssub8), R(uadd16), R(usub16), R(uasx), R(usax), R(uadd8), R(usub8), R(qadd16),
    R(qsub16), R(qasx), R(qsax), R(qadd8), R(qsub8), R(uqadd16), R(uqsub16), R(uqasx), R(uqsax),
    R(uqadd8), R(uqsub8), R(shadd16), R(shsub16), R(shasx), R(shsax), R(shadd8), R(shsub8),
    R(uhadd16), R(uhsub16), R(uhasx), R(uhsax), R(uhadd8), R(uhsub8), R(sel), R(sadd8_sel),
    R(usub16_sel), R(pkhbt0), R(pkhbt), R(pkhtb), R(pkhtb32), R(usad8), R(usada8), R(sxtab), R(sxtah),
    R(sxtab16), R(uxtab), R(uxtah), R(uxtab16), R(sxtb16), R(uxtb16), R(rev), R(rev16), R(revsh),
    R(rbit), R(clz), R(sbfx1), R(sbfx), R(sbfx32), R(sbfx_top), R(ubfx), R(ubfx32), R(bfi),
    R(bfi_top), R(bfc), R(sdiv), R(udiv),
#ifndef __thumb__
    R(smulls), R(umulls), R(smlals), R(umlals), R(muls), R(mlas),
#endif
    R(smlaleq), R(umullne), R(qaddvs), R(sdivcs),
#ifdef __thumb__
    R(tbb), R(tbh), R(cbz_cbnz), R(itete),
#endif
#ifdef __ARM_ARCH_8M_MAIN__
    R(bxns_secure), R(blxns_secure),
#endif
};

/* One line per instruction: a hash over every case, and the first few cases in full, so a
 * difference names the instruction and shows its operands. */
int main(void) {
    for (unsigned i = 0; i < sizeof kRules / sizeof kRules[0]; ++i) {
        uint32_t hash = RULES_HASH_START;
        unsigned n = 0;
        for (unsigned f = 0; f < kFlagCount; ++f)
            for (unsigned a = 0; a < kCount; ++a)
                for (unsigned b = 0; b < kCount; ++b) {
                    /* The accumulators walk the table too, offset so they differ from the operands. */
                    const uint32_t lo = kValues[(a + b + 3) % kCount], hi = kValues[(a * 7 + b + 5) % kCount];
                    const struct Result r = kRules[i].fn(lo, hi, kValues[a], kValues[b], kFlags[f]);
                    const uint32_t words[3] = {r.r0, r.r1, r.psr};
                    for (unsigned w = 0; w < 3; ++w)
                        hash = RulesHash(hash, words[w]);
                    if (n++ % 97 == 0)
                        printf("%s %08lx %08lx %08lx %08lx f%u -> %08lx %08lx %08lx\n", kRules[i].name,
                               (unsigned long)lo, (unsigned long)hi, (unsigned long)kValues[a],
                               (unsigned long)kValues[b], f, (unsigned long)r.r0, (unsigned long)r.r1,
                               (unsigned long)r.psr);
                }
        printf("%s hash %08lx\n", kRules[i].name, (unsigned long)hash);
    }
    return 0;
}
