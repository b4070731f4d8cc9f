// CALLS semihosting requests (SYS_WRITE0 of a short line) from main, then the exit:
// the rate at which a debugger serves requests, one stop and resume each. A newlib
// program (rdimon): its start-up and exit make a dozen requests of their own.
#include <stdint.h>

#ifndef CALLS
#define CALLS 200
#endif

static void Write0(const char* text) {
    register uintptr_t op __asm__("r0") = 0x04;  // SYS_WRITE0
    register const char* arg __asm__("r1") = text;
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
}

int main(void) {
    for (int i = 0; i < CALLS; ++i) Write0("call\n");
    return 0;
}
