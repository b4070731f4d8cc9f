/* The semihosting call of the Cortex-M test programs: BKPT 0xAB with the
 * operation in r0 and the parameter in r1; the result comes back in r0. */
#pragma once

static inline int Semihost(int operation, const void* parameter) {
    register int r0 __asm__("r0") = operation;
    register const void* r1 __asm__("r1") = parameter;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}
