/* One coprocessor 15 access that kelvo-sim does not model, chosen by CP15_CASE, then a
 * line saying it was carried out; an undefined-instruction exception prints "undefined"
 * instead. QEMU shows which accesses the architecture has; kelvo-sim must stop at them
 * naming the register, and at the others as at an illegal instruction. */
#include <stdint.h>
#include <stdio.h>

__asm__(".pushsection .text.vectors, \"ax\", %progbits\n"
        ".arm\n"
        ".balign 32\n"
        ".global unmodelled_vectors\n"
        "unmodelled_vectors:\n"
        "  b .\n  b unmodelled_undefined\n  b .\n  b .\n  b .\n  b .\n  b .\n  b .\n"
        ".popsection\n");
extern char unmodelled_vectors[];

__attribute__((used)) void unmodelled_undefined(void) {
    printf("undefined\n");
    fflush(stdout);
    _Exit(3);
}

int main(void) {
    __asm__ volatile("mcr p15, 0, %0, c12, c0, 0\n\tisb" ::"r"(unmodelled_vectors) : "memory");
    uint32_t v = 0;
#if CP15_CASE == 0
    __asm__ volatile("mrc p15, 0, %0, c0, c0, 5" : "=r"(v)); /* MPIDR */
#elif CP15_CASE == 1
    __asm__ volatile("mrc p15, 0, %0, c1, c0, 1" : "=r"(v)); /* ACTLR */
#elif CP15_CASE == 2
    __asm__ volatile("mcr p15, 0, %0, c3, c0, 0" ::"r"(0x55555555u)); /* DACR */
#elif CP15_CASE == 3
    __asm__ volatile("mrc p15, 1, %0, c9, c0, 2" : "=r"(v)); /* L2CTLR */
#elif CP15_CASE == 4
    __asm__ volatile("mcr p15, 0, %0, c0, c0, 0" ::"r"(0u)); /* MIDR is read-only */
#elif CP15_CASE == 5
    __asm__ volatile("mrc p15, 0, %0, c8, c7, 0" : "=r"(v)); /* TLBIALL is write-only */
#endif
    printf("carried out %08lx\n", (unsigned long)(v != 0));
    return 0;
}
