/* Instructions that either do their work or nothing at all, run on QEMU and kelvo-sim:
 * on the Cortex-M55 the branch-future hints (BF, BFCSEL, BFL, BFX, BFLX, each followed by
 * the branch it announces) and CLRM, with and without APSR; on the Cortex-A15 (A32) PLI with
 * an immediate offset. The program prints what it computed. */
#include <stdint.h>
#include <stdio.h>

static volatile uint32_t calls;

__attribute__((noinline, used)) void Called(void) { calls += 1; }

#if defined(__ARM_ARCH_8M_MAIN__) || defined(__ARM_FEATURE_MVE) || (__ARM_ARCH == 8 && __ARM_ARCH_PROFILE == 'M')

/* CLRM of R0, R2 and optionally APSR after NZCVQ were all set: the registers that survive
 * and the flags. */
static void Clrm(void) {
    uint32_t a, b, c, d, flags;
    __asm__ volatile(
        "mov r0, #1\n mov r1, #2\n mov r2, #3\n mov r3, #4\n"
        "msr apsr_nzcvq, %[all]\n"
        "clrm {r0, r2, apsr}\n"
        "mrs %[flags], apsr\n"
        "mov %[a], r0\n mov %[b], r1\n mov %[c], r2\n mov %[d], r3\n"
        : [a] "=r"(a), [b] "=r"(b), [c] "=r"(c), [d] "=r"(d), [flags] "=r"(flags)
        : [all] "r"(0xB8000000u)
        : "r0", "r1", "r2", "r3", "cc");
    printf("clrm {r0, r2, apsr}: %lu %lu %lu %lu flags %08lx\n", (unsigned long)a, (unsigned long)b,
           (unsigned long)c, (unsigned long)d, (unsigned long)flags);
    __asm__ volatile(
        "mov r0, #1\n mov r1, #2\n mov r2, #3\n mov r3, #4\n"
        "msr apsr_nzcvq, %[all]\n"
        "clrm {r1, r3}\n"
        "mrs %[flags], apsr\n"
        "mov %[a], r0\n mov %[b], r1\n mov %[c], r2\n mov %[d], r3\n"
        : [a] "=r"(a), [b] "=r"(b), [c] "=r"(c), [d] "=r"(d), [flags] "=r"(flags)
        : [all] "r"(0xB8000000u)
        : "r0", "r1", "r2", "r3", "cc");
    printf("clrm {r1, r3}: %lu %lu %lu %lu flags %08lx\n", (unsigned long)a, (unsigned long)b, (unsigned long)c,
           (unsigned long)d, (unsigned long)flags);
}

/* Each hint announces the branch that follows it (never right after it: a zero offset
 * field makes another instruction); the branches decide where the program goes, so the count of skipped and taken paths shows whether anything went wrong. */
static void BranchFuture(void) {
    uint32_t skipped = 0, target = (uint32_t)&Called;
    __asm__ volatile(
        "bf 1f, 2f\n"
        "nop\n"
        "1: b 2f\n"
        "add %[s], %[s], #1\n"
        "2:\n"
        "cmp %[s], #0\n"
        "bfcsel 3f, 4f, 5f, eq\n"
        "nop\n"
        "3: beq 4f\n"
        "5: add %[s], %[s], #2\n"
        "4:\n"
        "bfl 6f, Called\n"
        "nop\n"
        "6: bl Called\n"
        "bflx 7f, %[t]\n"
        "nop\n"
        "7: blx %[t]\n"
        : [s] "+r"(skipped)
        : [t] "r"(target)
        : "r0", "r1", "r2", "r3", "r12", "lr", "cc", "memory");
    uint32_t viaBx = 0;
    __asm__ volatile(
        "adr r0, 9f + 1\n"
        "bfx 8f, r0\n"
        "nop\n"
        "8: bx r0\n"
        "add %[v], %[v], #4\n"
        ".balign 4\n"
        "9: add %[v], %[v], #1\n"
        : [v] "+r"(viaBx)
        :
        : "r0", "cc");
    printf("branch future: skipped %lu calls %lu bx %lu\n", (unsigned long)skipped, (unsigned long)calls,
           (unsigned long)viaBx);
}

int main(void) {
    Clrm();
    BranchFuture();
    return 0;
}

#else

/* PLI with immediate offsets, around a computation that must not notice them. */
int main(void) {
    static const uint32_t table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        __asm__ volatile(
            "pli [%[p], #16]\n"
            "pli [%[p], #-4]\n"
            "pli [pc, #-8]\n"
            "pli [%[p], #4095]\n"
            :
            : [p] "r"(&table[i])
            : "memory");
        sum = sum * 3 + table[i];
    }
    Called();
    printf("pli: sum %lu calls %lu\n", (unsigned long)sum, (unsigned long)calls);
    return 0;
}

#endif
