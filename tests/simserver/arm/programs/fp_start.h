/* A- and R-profile cores start with the floating-point unit off: the hard-float builds enter
 * here (-e fp_start), grant CP10 and CP11 in CPACR and set FPEXC.EN before the C library runs. */
#if defined(__ARM_FP) && defined(__ARM_ARCH_PROFILE) && (__ARM_ARCH_PROFILE == 'A' || __ARM_ARCH_PROFILE == 'R')
__attribute__((naked)) void fp_start(void) {
    __asm__ volatile(
        "mrc p15, 0, r0, c1, c0, 2\n"
        "orr r0, r0, #0x00F00000\n"
        "mcr p15, 0, r0, c1, c0, 2\n"
        "isb\n"
        "mov r0, #0x40000000\n"
        "vmsr fpexc, r0\n"
        "b _start\n");
}
#endif
