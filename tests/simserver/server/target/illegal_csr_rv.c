/* A RISC-V program whose instruction the core refuses where it runs: it reads
 * mcounteren (not simulated) or, with ILLEGAL_MRET, leaves a trap it never took
 * after dropping to user mode, or, with UNSIMULATED_FORM, fences the address
 * translation it has none of (a form the core recognises but does not simulate). */
__attribute__((naked, section(".text.start"))) void _start(void) {
#ifdef ILLEGAL_MRET
    __asm__ volatile("la t0, 1f\n csrw mepc, t0\n li t0, 0x1800\n csrc mstatus, t0\n mret\n1: mret\n");
#elif defined(UNSIMULATED_FORM)
    __asm__ volatile("sfence.vma\n 1: j 1b\n");
#else
    __asm__ volatile("csrr a0, mcounteren\n 1: j 1b\n");
#endif
}
