/* M-profile exceptions from C: a SysTick interrupt counter, PRIMASK and BASEPRI holding
 * a pending tick back until they are lifted, and a cooperative context switch between
 * two tasks on the process stack through PendSV. The output does not depend on timing. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define REG(address) (*(volatile uint32_t*)(address))
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define ICSR REG(0xE000ED04u)
#define SHPR3 REG(0xE000ED20u)
#define ICSR_PENDSVSET (1u << 28)
#define CSR_COUNTFLAG (1u << 16)

static volatile uint32_t g_ticks;

void SysTick_Handler(void) { ++g_ticks; }

static void start_systick(void) {
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = 7;  /* processor clock, interrupt, enable */
}

/* Waits, with the tick masked, until the counter has wrapped: the tick is then pending
 * and its handler must not have run. */
static int wait_for_masked_tick(void) {
    const uint32_t before = g_ticks;
    (void)SYST_CSR;  /* reading clears COUNTFLAG */
    while (!(SYST_CSR & CSR_COUNTFLAG)) {
    }
    return g_ticks == before;
}

static void systick_tests(void) {
    SHPR3 = (SHPR3 & 0x00FFFFFFu) | 0xC0000000u;  /* SysTick priority 0xC0 */
    start_systick();
    while (g_ticks < 20) {
    }
    printf("twenty ticks counted\n");

    __asm__ volatile("cpsid i" ::: "memory");
    int held = wait_for_masked_tick();
    uint32_t before = g_ticks;
    __asm__ volatile("cpsie i\n\tisb" ::: "memory");
    printf("primask held the tick: %d, taken after: %d\n", held, g_ticks != before);

    __asm__ volatile("msr basepri, %0" ::"r"(0x40u) : "memory");
    held = wait_for_masked_tick();
    before = g_ticks;
    __asm__ volatile("msr basepri, %0\n\tisb" ::"r"(0u) : "memory");
    printf("basepri held the tick: %d, taken after: %d\n", held, g_ticks != before);

    __asm__ volatile("msr basepri, %0" ::"r"(0xE0u) : "memory");
    const uint32_t unmasked = g_ticks;
    while (g_ticks == unmasked) {
    }
    __asm__ volatile("msr basepri, %0" ::"r"(0u) : "memory");
    printf("a lower basepri lets the tick through\n");
    SYST_CSR = 0;
}

/* The switch: the stacked frame plus R4-R11 below it on each task's process stack. */
struct task {
    uint32_t* sp;
    int done;
};

struct task g_tasks[2];
int g_current = -1;
static unsigned g_switches;
static uint32_t g_stacks[2][256] __attribute__((aligned(8)));

uint32_t* schedule_next(void) {
    int next = g_current;
    do next = (next + 1) % 2;
    while (g_tasks[next].done && next != g_current);
    g_current = next;
    ++g_switches;
    return g_tasks[next].sp;
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm__ volatile(
        "ldr r2, =g_current\n\t"
        "ldr r3, [r2]\n\t"
        "cmp r3, #0\n\t"
        "blt 1f\n\t"
        "mrs r0, psp\n\t"
        "stmdb r0!, {r4-r11}\n\t"
        "ldr r1, =g_tasks\n\t"
        "str r0, [r1, r3, lsl #3]\n"
        "1:\n\t"
        "bl schedule_next\n\t"
        "ldmia r0!, {r4-r11}\n\t"
        "msr psp, r0\n\t"
        "ldr lr, =0xFFFFFFFD\n\t"
        "bx lr\n\t"
        ".ltorg\n");
}

static void yield(void) {
    ICSR = ICSR_PENDSVSET;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}

static void task(int id) {
    unsigned value = (unsigned)id + 1;
    for (int round = 0; round < 4; ++round) {
        value = value * 7 + (unsigned)round;
        printf("task %d round %d value %u\n", id, round, value);
        yield();
    }
    g_tasks[id].done = 1;
    if (g_tasks[0].done && g_tasks[1].done) {
        printf("both tasks done after %u switches\n", g_switches);
        exit(0);
    }
    for (;;) yield();
}

static void create_task(int id) {
    uint32_t* sp = &g_stacks[id][256] - 16;
    for (int i = 0; i < 16; ++i) sp[i] = 0;
    sp[8] = (uint32_t)id;                                  /* R0 */
    sp[13] = 0;                                            /* LR: a task never returns */
    sp[14] = (uint32_t)(uintptr_t)task & ~1u;              /* PC */
    sp[15] = 0x01000000u;                                  /* xPSR: Thumb */
    g_tasks[id].sp = sp;
}

int main(void) {
    systick_tests();
    SHPR3 |= 0x00FF0000u;  /* PendSV lowest */
    create_task(0);
    create_task(1);
    yield();
    printf("not reached\n");
    return 1;
}
