/* The coprocessor 15 registers a start-up reads, on QEMU and kelvo-sim (the Cortex-A15 in
 * A32 and Thumb, the A7, A8, A9 and R5 in A32): the identification registers, the cache
 * description (CLIDR, and CCSIDR for each CSSELR selection), SCTLR after reset on the A
 * profile. Each value is printed. */
#include <stdint.h>
#include <stdio.h>

#define READ(name, opc1, crn, crm, opc2)                                                              \
    do {                                                                                              \
        uint32_t v;                                                                                   \
        __asm__ volatile("mrc p15, " #opc1 ", %0, " #crn ", " #crm ", " #opc2 : "=r"(v));              \
        printf("%-9s p15, %d, %s, %s, %d: %08lx\n", name, opc1, #crn, #crm, opc2, (unsigned long)v); \
    } while (0)

int main(void) {
    READ("MIDR", 0, c0, c0, 0);
    READ("CTR", 0, c0, c0, 1);
    READ("TCMTR", 0, c0, c0, 2);
    READ("TLBTR", 0, c0, c0, 3);
    READ("MIDR", 0, c0, c0, 4);
    READ("MPIDR", 0, c0, c0, 5);
    READ("REVIDR", 0, c0, c0, 6);
    READ("MIDR", 0, c0, c0, 7);
    READ("ID_PFR0", 0, c0, c1, 0);
    READ("ID_PFR1", 0, c0, c1, 1);
    READ("ID_DFR0", 0, c0, c1, 2);
    READ("ID_AFR0", 0, c0, c1, 3);
    READ("ID_MMFR0", 0, c0, c1, 4);
    READ("ID_MMFR1", 0, c0, c1, 5);
    READ("ID_MMFR2", 0, c0, c1, 6);
    READ("ID_MMFR3", 0, c0, c1, 7);
    READ("ID_ISAR0", 0, c0, c2, 0);
    READ("ID_ISAR1", 0, c0, c2, 1);
    READ("ID_ISAR2", 0, c0, c2, 2);
    READ("ID_ISAR3", 0, c0, c2, 3);
    READ("ID_ISAR4", 0, c0, c2, 4);
    READ("ID_ISAR5", 0, c0, c2, 5);
    READ("reserved", 0, c0, c2, 6);
    READ("reserved", 0, c0, c3, 0);
    READ("reserved", 0, c0, c7, 7);
    READ("CLIDR", 1, c0, c0, 1);
    READ("AIDR", 1, c0, c0, 7);
    READ("CSSELR", 2, c0, c0, 0);
    READ("CCSIDR", 1, c0, c0, 0);
    for (uint32_t select = 0; select < 16; select += 1) {
        __asm__ volatile("mcr p15, 2, %0, c0, c0, 0\n\tisb" ::"r"(select) : "memory");
        READ("CSSELR", 2, c0, c0, 0);
        READ("CCSIDR", 1, c0, c0, 0);
    }
    __asm__ volatile("mcr p15, 2, %0, c0, c0, 0\n\tisb" ::"r"(0xFFFFFFFFu) : "memory");
    READ("CSSELR", 2, c0, c0, 0);
#if __ARM_ARCH_PROFILE == 'A'
    READ("SCTLR", 0, c1, c0, 0);
#endif
    return 0;
}
