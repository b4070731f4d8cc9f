/* The runner of the encoding sweep (arm_encoding_sweep_test.cpp): the test writes the cases
 * (sweep_cases.S, one instruction each, then a branch to sweep_dump) and links them with this
 * file. Each case starts from a state drawn from its index (core registers, flags, the
 * floating-point or vector registers, a buffer the base registers point into) and prints one
 * line with the state after it, or the exception it took. The first case to run is the
 * program's argument, so that a run stopped by an instruction can go on behind it.
 *
 * Built freestanding with the soft-float ABI: the floating-point registers are only touched
 * by the assembly below, never by compiled code. Compile with -DSWEEP_D32 when the unit has
 * 32 doubleword registers, -DSWEEP_FP when it has any, -DSWEEP_MVE on a core with vectors. */

#include <stdint.h>

#define BUF_BYTES 16384u

extern const uint32_t sweep_case_count;
extern const uint32_t sweep_case_entry[];
/* Per case: bit n set when rn is a base register (pointed into the buffer), bit 16 + n when
 * it is an index (small and word aligned). */
extern const uint32_t sweep_case_roles[];

/* Filled before a case and read by sweep_enter; written by sweep_dump. */
uint32_t sweep_in_regs[15] __attribute__((aligned(8)));  /* r0-r12, lr, APSR */
uint32_t sweep_out_regs[15] __attribute__((aligned(8)));
uint64_t sweep_in_d[32] __attribute__((aligned(8)));
uint64_t sweep_out_d[32] __attribute__((aligned(8)));
uint32_t sweep_in_fpscr, sweep_out_fpscr, sweep_in_vpr, sweep_out_vpr;
uint32_t sweep_saved_sp;
volatile uint32_t sweep_fault_kind, sweep_fault_status;
static uint32_t buffer[BUF_BYTES / 4] __attribute__((aligned(64)));

/* Runs the case at `entry` (its Thumb bit set for Thumb code): returns after sweep_dump or
 * after an exception (sweep_fault_kind nonzero). */
void sweep_enter(uint32_t entry);

#if defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M'
#define PROFILE_M 1
#else
#define PROFILE_M 0
#endif

#ifdef SWEEP_D32
#define FP_LOAD "vldmia r1!, {d0-d15}\n vldmia r1, {d16-d31}\n"
#define FP_STORE "vstmia r2!, {d0-d15}\n vstmia r2, {d16-d31}\n"
#else
#define FP_LOAD "vldmia r1, {d0-d15}\n"
#define FP_STORE "vstmia r2, {d0-d15}\n"
#endif
#ifdef SWEEP_MVE
#define VPR_LOAD "ldr r1, =sweep_in_vpr\n ldr r1, [r1]\n vmsr p0, r1\n"
#define VPR_STORE "vmrs r3, p0\n ldr r2, =sweep_out_vpr\n str r3, [r2]\n"
#else
#define VPR_LOAD ""
#define VPR_STORE ""
#endif
#ifdef SWEEP_FP
#define FP_IN "ldr r1, =sweep_in_d\n" FP_LOAD "ldr r1, =sweep_in_fpscr\n ldr r1, [r1]\n vmsr fpscr, r1\n" VPR_LOAD
#define FP_OUT "ldr r2, =sweep_out_d\n" FP_STORE "vmrs r3, fpscr\n ldr r2, =sweep_out_fpscr\n str r3, [r2]\n" VPR_STORE
#else
#define FP_IN ""
#define FP_OUT ""
#endif
#if defined(__ARM_FEATURE_DSP) || !PROFILE_M
#define APSR_ALL "APSR_nzcvqg"
#else
#define APSR_ALL "APSR_nzcvq"
#endif

/* The stack at the instruction is sweep_saved_sp; the instruction never names SP, so the
 * dump finds it there again. */
__attribute__((naked)) void sweep_enter(uint32_t entry) {
    __asm__ volatile(
        ".fpu " SWEEP_FPU "\n"
        "push {r4-r11, lr}\n"
        "clrex\n" /* no reservation left by an earlier case or run */
        FP_IN
        "ldr r1, =sweep_in_regs\n"
        "ldr r1, [r1, #56]\n"
        "msr " APSR_ALL ", r1\n"
        "push {r0}\n"
        "add r0, sp, #4\n"
        "ldr r1, =sweep_saved_sp\n"
        "str r0, [r1]\n"
        "ldr r0, =sweep_in_regs\n"
        "ldr lr, [r0, #52]\n"
        "ldm r0, {r0-r12}\n"
        "pop {pc}\n"
        ".ltorg\n");
}

/* Reached by a branch from every case. */
__attribute__((naked)) void sweep_dump(void) {
    __asm__ volatile(
        ".fpu " SWEEP_FPU "\n"
        "push {r0-r12, lr}\n"
        "mrs r0, apsr\n"
        "ldr r1, =sweep_out_regs\n"
        "str r0, [r1, #56]\n"
        "mov r2, sp\n"
        "mov r3, #14\n"
        "1: ldr r0, [r2], #4\n"
        "str r0, [r1], #4\n"
        "subs r3, r3, #1\n"
        "bne 1b\n"
        FP_OUT
        "b sweep_leave\n"
        ".ltorg\n");
}

/* Back to sweep_enter's caller from the stack it left. */
__attribute__((naked)) void sweep_leave(void) {
    __asm__ volatile(
        "ldr r0, =sweep_saved_sp\n"
        "ldr r0, [r0]\n"
        "mov sp, r0\n"
        "pop {r4-r11, pc}\n"
        ".ltorg\n");
}

static void semihost(uint32_t op, const void* arg) {
#if PROFILE_M
    register uint32_t r0 __asm__("r0") = op;
    register const void* r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
#elif defined(__thumb__)
    register uint32_t r0 __asm__("r0") = op;
    register const void* r1 __asm__("r1") = arg;
    __asm__ volatile("svc 0xab" : "+r"(r0) : "r"(r1) : "memory");
#else
    register uint32_t r0 __asm__("r0") = op;
    register const void* r1 __asm__("r1") = arg;
    __asm__ volatile("svc 0x123456" : "+r"(r0) : "r"(r1) : "memory");
#endif
}

#if PROFILE_M
/* Every fault: note which and its status, then return to thread mode at sweep_leave. */
__attribute__((naked)) void sweep_fault(void) {
    __asm__ volatile(
        "mrs r0, ipsr\n"
        "ldr r1, =sweep_fault_kind\n"
        "str r0, [r1]\n"
        "ldr r2, =0xE000ED28\n"
        "ldr r0, [r2]\n"
        "str r0, [r2]\n"
        "ldr r1, =sweep_fault_status\n"
        "str r0, [r1]\n"
        "ldr r2, =0xE000ED2C\n"
        "ldr r0, [r2]\n"
        "str r0, [r2]\n"
        "mrs r0, msp\n"
        "ldr r1, =sweep_leave\n"
        "str r1, [r0, #24]\n"
        "mov r1, #0x01000000\n"
        "str r1, [r0, #28]\n"
        "bx lr\n"
        ".ltorg\n");
}

void sweep_start(void);
extern uint32_t sweep_stack_top[];
__attribute__((section(".vectors"), used)) const uint32_t sweep_vectors[16] = {
    (uint32_t)sweep_stack_top, (uint32_t)sweep_start,
    (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault,
    (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault,
    (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault, (uint32_t)sweep_fault,
    (uint32_t)sweep_fault, (uint32_t)sweep_fault};
#else
/* The exception vectors (VBAR): each notes its offset and returns to SVC mode at sweep_leave. */
__attribute__((naked, aligned(32), target("arm"))) void sweep_vectors(void) {
    __asm__ volatile(
        "b .\n b 2f\n b 3f\n b 4f\n b 5f\n b 6f\n b 7f\n b 8f\n"
        "2: mov r0, #1\n b 1f\n"
        "3: mov r0, #2\n b 1f\n"
        "4: mov r0, #3\n b 1f\n"
        "5: mov r0, #4\n b 1f\n"
        "6: mov r0, #5\n b 1f\n"
        "7: mov r0, #6\n b 1f\n"
        "8: mov r0, #7\n b 1f\n"
        "1: msr cpsr_c, #0xD3\n"
        "ldr r1, =sweep_fault_kind\n"
        "str r0, [r1]\n"
        "ldr r0, =sweep_leave\n"
        "bx r0\n"
        ".ltorg\n");
}
#endif

static char line[1024];
static unsigned used;

static void put(const char* s) {
    while (*s) line[used++] = *s++;
}
static void hex(uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) line[used++] = "0123456789abcdef"[(v >> (4 * i)) & 15];
}
static void dec(uint32_t v) {
    char t[12];
    int n = 0;
    do t[n++] = (char)('0' + v % 10); while ((v /= 10) != 0);
    while (n) line[used++] = t[--n];
}

static uint32_t seed;
static uint32_t next(void) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

static uint32_t pattern(uint32_t i) { return (i * 0x9E3779B1u) ^ 0x5BD1E995u; }

static const uint32_t specials[] = {0, 1, 2, 31, 32, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                    0xFFFFFFFFu, 0xFFFF8000u, 0x00010001u, 0x80008000u};
static const uint32_t float_specials[] = {0, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x7F800000u,
                                          0xFF800000u, 0x7FC00000u, 0x7F800001u, 0x00000001u, 0x00800000u,
                                          0x4B000000u, 0x4F000000u, 0x3C00BC00u, 0x7E007C01u};
static const uint32_t fpscrs[] = {0, 0x00400000u, 0x00800000u, 0x00C00000u, 0x01000000u, 0x02000000u,
                                  0x03000000u, 0x0000009Fu};

static uint32_t draw_word(const uint32_t* table, unsigned count) {
    const uint32_t r = next();
    return (r & 3) == 0 ? table[(r >> 2) % count] : next();
}

static void prepare(uint32_t index) {
    seed = 0x2545F491u ^ (index * 0x85EBCA6Bu);
    for (int k = 0; k < 8; ++k) next();
    const uint32_t roles = sweep_case_roles[index];
    const uint32_t mid = (uint32_t)buffer + BUF_BYTES / 2;
    for (int r = 0; r < 14; ++r) {
        const int reg = r == 13 ? 14 : r;
        uint32_t v = draw_word(specials, sizeof specials / sizeof specials[0]);
        const uint32_t base = roles & (1u << reg), index = roles & (0x10000u << reg);
        if (base && index) v = 0;
        else if (base) v = mid + ((v & 15) * 32) - 256;
        else if (index) v = (v & 15) * 4;
        sweep_in_regs[r] = v;
    }
    /* Never N and Z together: kelvo-sim's lazy flags keep N alone then (MSR's own class shows it). */
    sweep_in_regs[14] = next() & 0xF80F0000u;
    if ((sweep_in_regs[14] >> 30) == 3) sweep_in_regs[14] &= ~0x40000000u;
    for (int d = 0; d < 32; ++d) {
        const uint64_t lo = draw_word(float_specials, sizeof float_specials / sizeof float_specials[0]);
        const uint64_t hi = draw_word(float_specials, sizeof float_specials / sizeof float_specials[0]);
        sweep_in_d[d] = lo | hi << 32;
    }
    sweep_in_fpscr = fpscrs[next() % (sizeof fpscrs / sizeof fpscrs[0])] | (next() & 0xF0000000u);
#ifdef SWEEP_MVE
    /* Tail predication off (LTPSIZE 4); VPR's masks zero, so no case starts inside a VPT block. */
    sweep_in_fpscr = (sweep_in_fpscr & ~0x00070000u) | 0x00040000u;
    sweep_in_vpr = next() & 0xFFFFu;
#endif
    sweep_fault_kind = 0;
}

static void report(uint32_t index) {
    used = 0;
    put("c");
    dec(index);
    if (sweep_fault_kind) {
        put(" x");
        dec(sweep_fault_kind);
#if PROFILE_M
        put(" ");
        hex(sweep_fault_status, 8);
#endif
    } else {
        for (int r = 0; r < 15; ++r) {
            put(" ");
            /* Of CPSR the flags: mode, mask and state bits are MRS's own (its class shows them). */
            hex(r == 14 && !PROFILE_M ? sweep_out_regs[r] & 0xF80F0000u : sweep_out_regs[r], 8);
        }
#ifdef SWEEP_FP
#ifdef SWEEP_D32
        const int ds = 32;
#else
        const int ds = 16;
#endif
        put(" i"); /* FPSCR before the case: the test reads FZ from it */
        hex(sweep_in_fpscr, 8);
        put(" f");
        hex(sweep_out_fpscr, 8);
#ifdef SWEEP_MVE
        put(" p");
        hex(sweep_out_vpr, 8);
#endif
        for (int d = 0; d < ds; ++d) {
            put(" ");
            hex(sweep_out_d[d], 16);
        }
#endif
    }
    /* The buffer's changed words, put back for the next case. */
    for (uint32_t i = 0; i < BUF_BYTES / 4; ++i)
        if (buffer[i] != pattern(i)) {
            if (used < sizeof line - 32) {
                put(" m");
                hex(i * 4, 4);
                put("=");
                hex(buffer[i], 8);
            }
            buffer[i] = pattern(i);
        }
    put("\n");
    line[used] = 0;
    semihost(0x04, line);
}

static uint32_t first_case(void) {
    static char cmd[128];
    uint32_t block[2] = {(uint32_t)cmd, sizeof cmd};
    semihost(0x15, block);
    uint32_t value = 0;
    for (const char* p = cmd; *p; ++p)
        value = (*p >= '0' && *p <= '9') ? value * 10 + (uint32_t)(*p - '0') : 0;
    return value;
}

static void run(void) {
    for (uint32_t i = 0; i < BUF_BYTES / 4; ++i) buffer[i] = pattern(i);
    for (uint32_t i = first_case(); i < sweep_case_count; ++i) {
        prepare(i);
        sweep_enter(sweep_case_entry[i]);
        report(i);
    }
    used = 0;
    put("end\n");
    line[used] = 0;
    semihost(0x04, line);
#if PROFILE_M
    uint32_t block[2] = {0x20026, 0};
    semihost(0x18, block);
#else
    semihost(0x18, (const void*)0x20026);
#endif
    for (;;) {}
}

#if PROFILE_M
void sweep_start(void) {
#ifdef SWEEP_FP
    *(volatile uint32_t*)0xE000ED88 |= 0xFu << 20; /* CPACR: CP10 and CP11 */
    __asm__ volatile("dsb\n isb");
#endif
    *(volatile uint32_t*)0xE000ED24 |= 7u << 16; /* SHCSR: the configurable faults on */
    run();
}
#else
__attribute__((naked, target("arm"))) void sweep_start(void) {
    __asm__ volatile(
        "ldr sp, =sweep_stack_top\n"
        "ldr r0, =sweep_vectors\n"
        "mcr p15, 0, r0, c12, c0, 0\n"
#ifdef SWEEP_FP
        "mrc p15, 0, r0, c1, c0, 2\n"
        "orr r0, r0, #0x00F00000\n"
        "mcr p15, 0, r0, c1, c0, 2\n"
        "isb\n"
        "mov r0, #0x40000000\n"
        ".fpu " SWEEP_FPU "\n"
        "vmsr fpexc, r0\n"
#endif
        "isb\n"
        "b sweep_run\n"
        ".ltorg\n");
}
void sweep_run(void) { run(); }
#endif
