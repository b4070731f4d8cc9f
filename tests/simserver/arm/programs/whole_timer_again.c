/* SysTick switched on by code that has already run with it off: the ticks must come
 * although every instruction after the switch has been executed before. */
#include <stdint.h>
#include <stdio.h>

#define REG(address) (*(volatile uint32_t*)(address))
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)

static volatile uint32_t g_ticks;

void SysTick_Handler(void) { ++g_ticks; }

/* Starts the timer with `csr`, waits for `ticks` ticks, stops it. */
__attribute__((noinline)) static void run_timer(uint32_t csr, uint32_t ticks) {
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = csr;
    while (g_ticks < ticks) {
    }
    SYST_CSR = 0;
}

int main(void) {
    g_ticks = 3;
    run_timer(0, 3); /* the timer stays off; the wait ends at once */
    g_ticks = 0;
    run_timer(7, 3); /* the same code, now with the timer interrupting */
    printf("three ticks counted\n");
    return 0;
}
