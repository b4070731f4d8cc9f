/* Edge cases of the integer rows, run on QEMU and kelvo-sim, each case printing what it
 * left behind:
 * - the writes of the PC (A and R profiles): an A32 ADD or MOV to the PC, an LDR, LDM or
 *   POP into it, with bit 0 of the value set or clear (from ARMv7 on an A32
 *   data-processing write of the PC interworks like BX; before, as on the ARM1176, it
 *   stays in A32 state), and calls between A32 and Thumb functions (BL turned into BLX by
 *   the link, BLX register);
 * - the load-acquire and store-release forms with their exclusive twins (ARMv8 cores);
 * - exclusive pairs: a store without a reservation fails, CLREX drops one, an offset
 *   form;
 * - C11 atomics of every width the core's exclusives have (LDREXD and STREXD for 64 bits
 *   on the A profile): fetch-and-add, exchange, compare-and-exchange that succeeds and
 *   that fails;
 * - unaligned word and halfword accesses through a packed structure;
 * - a literal load into the PC (a trampoline) whose word the program then rewrites;
 * - shifts by a register over the amounts whose low byte is 0, 1, 31, 32, 33 and 255
 *   (and 256 and up, whose low byte alone counts), with the carry they leave;
 * - load and store multiple with the base in the list, doubleword transfers with
 *   writeback and at addresses that are 4 modulo 8, a single-register POP of the PC;
 * - division by zero and of the most negative value by -1 (no trap);
 * - SWP and SWPB in A32 before ARMv8;
 * - supervisor calls on the ARMv7 cores from A32 and Thumb code and from System mode: the return
 *   address, the SPSR (flags, state, mode), the banked stack pointers, the flags restored
 *   by the handler's LDM return, and a handler that saves its frame by SRS and returns by
 *   RFE;
 * - on the M-profile cores with Thumb-2 the exception frame of PendSV on the main and on
 *   the process stack, 8-byte aligned and not (bit 9 of the stacked xPSR), EXC_RETURN,
 *   and the flags the return takes from the frame (the handler changes them there);
 * - on every M-profile core SVCall from Thread mode on the main and the process stack (the
 *   SVC number through the stacked return address, EXC_RETURN, IPSR, the stacked xPSR) and
 *   its escalation to HardFault under PRIMASK;
 * - on the Cortex-M55 the conditional selects with the zero register and the scalar
 *   long, saturating and rounding shifts over counts beyond the widths. */
#include <stdint.h>
#include <stdio.h>

/* The A and R profiles, and the cores before them, which name no profile. */
#if !defined(__ARM_ARCH_PROFILE) || __ARM_ARCH_PROFILE != 'M'
#define A_OR_R_PROFILE 1
#else
#define A_OR_R_PROFILE 0
#endif

#define SHOW(label, value) printf("%-28s %08lx\n", label, (unsigned long)(value))

#if A_OR_R_PROFILE

__attribute__((target("thumb"), noinline, used)) uint32_t ThumbTwice(uint32_t x) { return x * 2 + 1; }
__attribute__((target("arm"), noinline, used)) uint32_t ArmTwice(uint32_t x) { return x * 2 + 3; }

/* Each snippet ends in ARM state with the value in r0: it branches with a PC write to a
 * Thumb landing (which sets r0 and goes back by BX) or to an ARM one. */
__attribute__((target("arm"), noinline)) static void PcWrites(void) {
    uint32_t r;
#if __ARM_ARCH < 7
    /* Before ARMv7 the A32 data-processing writes branch within A32 to the word. */
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f\n mov r2, #1\n mov r0, #0\n"
        "add pc, r1, r2\n"
        "mov r0, #0xEE\n"
        "1: mov r0, #1\n mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "r2", "cc");
    SHOW("add pc odd, pre-v7", r);
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f + 1\n mov r0, #0\n"
        "mov pc, r1\n"
        "mov r0, #0xEE\n"
        "1: mov r0, #3\n mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "cc");
    SHOW("mov pc odd, pre-v7", r);
#else
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f\n mov r2, #1\n mov r0, #0\n"
        "add pc, r1, r2\n"          /* odd sum: Thumb */
        "mov r0, #0xEE\n"
        ".thumb\n1: movs r0, #1\n adr r1, 2f\n bx r1\n"
        ".balign 4\n.arm\n2: mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "r2", "cc");
    SHOW("add pc odd", r);
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f\n mov r2, #0\n mov r0, #0\n"
        "add pc, r1, r2, lsl #1\n"  /* even sum: stays in ARM state */
        "mov r0, #0xEE\n"
        "1: mov r0, #2\n mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "r2", "cc");
    SHOW("add pc even", r);
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f + 1\n mov r0, #0\n"
        "mov pc, r1\n"
        "mov r0, #0xEE\n"
        ".thumb\n1: movs r0, #3\n adr r1, 2f\n bx r1\n"
        ".balign 4\n.arm\n2: mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "cc");
    SHOW("mov pc odd", r);
#endif
    static uint32_t slot[2];
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f + 1\n str r1, [%1]\n mov r0, #0\n"
        "ldr pc, [%1]\n"
        "mov r0, #0xEE\n"
        ".thumb\n1: movs r0, #4\n adr r1, 2f\n bx r1\n"
        ".balign 4\n.arm\n2: mov %0, r0\n"
        : "=r"(r) : "r"(slot) : "r0", "r1", "cc", "memory");
    SHOW("ldr pc odd", r);
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f + 1\n mov r0, #5\n push {r0, r1}\n mov r0, #0\n"
        "pop {r0, pc}\n"
        "mov r0, #0xEE\n"
        ".thumb\n1: adds r0, #1\n adr r1, 2f\n bx r1\n"
        ".balign 4\n.arm\n2: mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "cc", "memory");
    SHOW("pop pc odd", r);
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f\n str r1, [%1, #4]\n mov r0, #0\n"
        "ldmib %1, {pc}\n"
        "mov r0, #0xEE\n"
        "1: mov r0, #7\n mov %0, r0\n"
        : "=r"(r) : "r"(slot) : "r0", "r1", "cc", "memory");
    SHOW("ldmib pc even", r);
}

__attribute__((target("arm"), noinline)) static void CallsAcross(void) {
    SHOW("bl arm to thumb", ThumbTwice(20));
    uint32_t (*volatile f)(uint32_t) = ThumbTwice;
    SHOW("blx reg arm to thumb", f(21));
}

__attribute__((target("thumb"), noinline)) static void CallsBack(void) {
    SHOW("bl thumb to arm", ArmTwice(30));
    uint32_t (*volatile f)(uint32_t) = ArmTwice;
    SHOW("blx reg thumb to arm", f(31));
}

#endif

#if defined(__ARM_FEATURE_LDREX) && __ARM_ARCH >= 8
static volatile uint32_t ordered[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};

static void AcquireRelease(void) {
    uint32_t v, s;
    volatile uint8_t* b = (volatile uint8_t*)ordered;
    __asm__ volatile("lda %0, [%1]" : "=r"(v) : "r"(&ordered[1]) : "memory");
    SHOW("lda", v);
    __asm__ volatile("ldab %0, [%1]" : "=r"(v) : "r"(b + 5) : "memory");
    SHOW("ldab", v);
    __asm__ volatile("ldah %0, [%1]" : "=r"(v) : "r"(b + 6) : "memory");
    SHOW("ldah", v);
    __asm__ volatile("stl %0, [%1]" : : "r"(0xCAFEF00Du), "r"(&ordered[0]) : "memory");
    SHOW("stl", ordered[0]);
    __asm__ volatile("stlb %0, [%1]" : : "r"(0x1234u), "r"(b + 1) : "memory");
    SHOW("stlb", ordered[0]);
    __asm__ volatile("stlh %0, [%1]" : : "r"(0xABCDEF12u), "r"(b + 2) : "memory");
    SHOW("stlh", ordered[0]);
    __asm__ volatile("ldaex %0, [%2]\n stlex %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"(&ordered[2]), "r"(0x42u) : "memory");
    SHOW("ldaex", v);
    SHOW("stlex after ldaex", s);
    SHOW("word after stlex", ordered[2]);
    __asm__ volatile("stlex %0, %1, [%2]" : "=&r"(s) : "r"(0x43u), "r"(&ordered[2]) : "memory");
    SHOW("stlex without reservation", s);
    SHOW("word after failed stlex", ordered[2]);
    __asm__ volatile("ldaexb %0, [%2]\n stlexb %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"(b + 13), "r"(0x1FFu) : "memory");
    SHOW("ldaexb", v);
    SHOW("stlexb", s);
    SHOW("word after stlexb", ordered[3]);
    __asm__ volatile("ldaexh %0, [%2]\n clrex\n stlexh %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"(b + 14), "r"(0x1FFFFu) : "memory");
    SHOW("ldaexh", v);
    SHOW("stlexh after clrex", s);
    SHOW("word after stlexh", ordered[3]);
}
#endif

#if defined(__ARM_FEATURE_LDREX)
static volatile uint32_t reserved[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};

static void Exclusives(void) {
    uint32_t v, s;
    __asm__ volatile("ldrex %0, [%2]\n strex %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"(&reserved[1]), "r"(7u) : "memory");
    SHOW("ldrex", v);
    SHOW("strex after ldrex", s);
    SHOW("word after strex", reserved[1]);
    __asm__ volatile("strex %0, %1, [%2]" : "=&r"(s) : "r"(9u), "r"(&reserved[1]) : "memory");
    SHOW("strex without reservation", s);
    __asm__ volatile("ldrex %0, [%2]\n clrex\n strex %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"(&reserved[2]), "r"(9u) : "memory");
    SHOW("strex after clrex", s);
    SHOW("word after failed strex", reserved[2]);
#if __ARM_ARCH_PROFILE == 'M' && __ARM_ARCH_ISA_THUMB == 2
    __asm__ volatile("ldrex %0, [%2, #8]\n strex %1, %3, [%2, #8]" : "=&r"(v), "=&r"(s) : "r"(&reserved[1]), "r"(0x77u) : "memory");
    SHOW("ldrex with offset", v);
    SHOW("strex with offset", s);
    SHOW("word after offset strex", reserved[3]);
#endif
    __asm__ volatile("ldrexb %0, [%2]\n strexb %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"((volatile uint8_t*)reserved + 3), "r"(0x1AAu) : "memory");
    SHOW("ldrexb", v);
    SHOW("strexb", s);
    SHOW("word after strexb", reserved[0]);
    __asm__ volatile("ldrexh %0, [%2]\n strexh %1, %3, [%2]" : "=&r"(v), "=&r"(s) : "r"((volatile uint8_t*)reserved + 2), "r"(0x1BBBBu) : "memory");
    SHOW("ldrexh", v);
    SHOW("strexh", s);
    SHOW("word after strexh", reserved[0]);
}
#endif

#if defined(__ARM_FEATURE_LDREX)
#define ATOMIC_CASES(type, name, start, add)                                                   \
    do {                                                                                       \
        static volatile type cell = start;                                                     \
        type expected = start + 1;                                                             \
        SHOW(name " fetch_add", (uint32_t)__atomic_fetch_add(&cell, add, __ATOMIC_SEQ_CST));   \
        SHOW(name " after add", (uint32_t)cell);                                               \
        SHOW(name " exchange", (uint32_t)__atomic_exchange_n(&cell, start, __ATOMIC_ACQ_REL)); \
        SHOW(name " cas fails", __atomic_compare_exchange_n(&cell, &expected, (type)7, 0,      \
                                                           __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)); \
        SHOW(name " cas saw", (uint32_t)expected);                                             \
        SHOW(name " cas succeeds", __atomic_compare_exchange_n(&cell, &expected, (type)9, 0,   \
                                                              __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)); \
        SHOW(name " after cas", (uint32_t)cell);                                               \
    } while (0)

static void Atomics(void) {
#if __ARM_FEATURE_LDREX & 1
    ATOMIC_CASES(uint8_t, "u8", 0xF0, 0x20);
#endif
#if __ARM_FEATURE_LDREX & 2
    ATOMIC_CASES(uint16_t, "u16", 0xFFF0, 0x20);
#endif
    ATOMIC_CASES(uint32_t, "u32", 0xFFFFFFF0u, 0x20);
#if __ARM_FEATURE_LDREX & 8
    static volatile uint64_t wide = 0x00000001FFFFFFF0ull;
    SHOW("u64 fetch_add", (uint32_t)__atomic_fetch_add(&wide, 0x20, __ATOMIC_SEQ_CST));
    SHOW("u64 after add, high", (uint32_t)(wide >> 32));
    SHOW("u64 after add, low", (uint32_t)wide);
    uint64_t expected = 5;
    SHOW("u64 cas fails", __atomic_compare_exchange_n(&wide, &expected, 7, 0, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    SHOW("u64 cas saw, high", (uint32_t)(expected >> 32));
    SHOW("u64 cas succeeds", __atomic_compare_exchange_n(&wide, &expected, 0x1234567800000009ull, 0, __ATOMIC_SEQ_CST,
                                                         __ATOMIC_RELAXED));
    SHOW("u64 after cas, high", (uint32_t)(wide >> 32));
#endif
}
#endif

struct __attribute__((packed)) Packed {
    uint8_t tag;
    uint32_t word;
    uint16_t half;
    int16_t signedHalf;
    uint32_t last;
};

static volatile struct Packed packed = {0x5A, 0x89ABCDEF, 0xFEDC, -2, 0x01234567};

static void Unaligned(void) {
    SHOW("unaligned word", packed.word);
    SHOW("unaligned half", packed.half);
    SHOW("unaligned signed half", (uint32_t)(int32_t)packed.signedHalf);
    packed.word = packed.last + 1;
    packed.half = (uint16_t)(packed.half + 3);
    packed.last = packed.word ^ 0xFFFF0000u;
    const volatile uint8_t* bytes = (const volatile uint8_t*)&packed;
    uint32_t sum = 0;
    for (unsigned i = 0; i < sizeof packed; ++i) sum = sum * 31 + bytes[i];
    SHOW("bytes after unaligned stores", sum);
}

#if __ARM_ARCH_ISA_THUMB == 2 || !defined(__thumb__)
extern uint32_t trampolineWord;
__attribute__((noinline, used)) uint32_t ReturnsOne(void) { return 1; }
__attribute__((noinline, used)) uint32_t ReturnsTwo(void) { return 2; }

/* Jumps through the word after it. */
__attribute__((naked, noinline)) uint32_t Trampoline(void) {
    __asm__ volatile(
        "ldr pc, 1f\n"
        ".balign 4\n"
        ".global trampolineWord\n"
        "trampolineWord:\n"
        "1: .word ReturnsOne\n");
}

static void PatchedTrampoline(void) {
    SHOW("trampoline", Trampoline());
    *(volatile uint32_t*)&trampolineWord = (uint32_t)ReturnsTwo;
    SHOW("trampoline rewritten", Trampoline());
    *(volatile uint32_t*)&trampolineWord = (uint32_t)ReturnsOne;
    SHOW("trampoline rewritten back", Trampoline());
}
#endif

static const uint32_t kAmounts[] = {0, 1, 31, 32, 33, 255, 256, 0x120, 0xFFFFFF01u};
static const uint32_t kShifted[] = {0x80000001u, 0x7FFFFFFEu};

#if __ARM_ARCH_ISA_THUMB == 2 || !defined(__thumb__)
#define SHIFT_BY_REGISTER(name, op)                                                                  \
    static uint32_t name(uint32_t x, uint32_t n, uint32_t carryIn, uint32_t* flags) {              \
        uint32_t r;                                                                                 \
        __asm__ volatile("msr apsr_nzcvq, %[c]\n" op " %[r], %[x], %[n]\n mrs %[f], apsr"         \
                         : [r] "=&r"(r), [f] "=&r"(*flags)                                          \
                         : [x] "r"(x), [n] "r"(n), [c] "r"(carryIn)                                 \
                         : "cc");                                                                   \
        return r;                                                                                   \
    }
#else
/* ARMv6-M: the 16-bit forms, Rd = Rm. */
#define SHIFT_BY_REGISTER(name, op)                                                                  \
    static uint32_t name(uint32_t x, uint32_t n, uint32_t carryIn, uint32_t* flags) {              \
        uint32_t r = x;                                                                             \
        __asm__ volatile(".syntax unified\n msr apsr_nzcvq, %[c]\n" op " %[r], %[n]\n mrs %[f], apsr"   \
                         : [r] "+l"(r), [f] "=&l"(*flags)                                           \
                         : [n] "l"(n), [c] "l"(carryIn)                                             \
                         : "cc");                                                                   \
        return r;                                                                                   \
    }
#endif
SHIFT_BY_REGISTER(Lsls, "lsls")
SHIFT_BY_REGISTER(Lsrs, "lsrs")
SHIFT_BY_REGISTER(Asrs, "asrs")
SHIFT_BY_REGISTER(Rors, "rors")

static void ShiftsByRegister(void) {
    static const struct {
        const char* name;
        uint32_t (*run)(uint32_t, uint32_t, uint32_t, uint32_t*);
    } shifts[] = {{"lsls", Lsls}, {"lsrs", Lsrs}, {"asrs", Asrs}, {"rors", Rors}};
    for (unsigned s = 0; s < sizeof shifts / sizeof shifts[0]; ++s)
        for (unsigned v = 0; v < sizeof kShifted / sizeof kShifted[0]; ++v)
            for (unsigned n = 0; n < sizeof kAmounts / sizeof kAmounts[0]; ++n)
                for (uint32_t carry = 0; carry <= 0x20000000u; carry += 0x20000000u) {
                    uint32_t flags;
                    const uint32_t r = shifts[s].run(kShifted[v], kAmounts[n], carry, &flags);
                    printf("%s %08lx by %08lx, C %lu: %08lx flags %08lx\n", shifts[s].name, (unsigned long)kShifted[v],
                           (unsigned long)kAmounts[n], (unsigned long)(carry >> 29), (unsigned long)r,
                           (unsigned long)(flags & 0xF0000000u));
                }
}

static void Multiples(void) {
    static uint32_t block[8];
    uint32_t a, b, base;
    (void)a;
    (void)b;
    (void)base;
    block[0] = 0x1111;
    block[1] = 0x2222;
    /* The base loaded without writeback: the loaded value stays. */
    {
        register uint32_t r0 __asm__("r0") = (uint32_t)block;
        register uint32_t r1 __asm__("r1");
        __asm__ volatile(".syntax unified\n ldm r0, {r0, r1}" : "+r"(r0), "=r"(r1) : : "memory");
        a = r0;
        b = r1;
        SHOW("ldm base in list", a);
        SHOW("ldm base in list, next", b);
    }
    /* A store with writeback whose base is the lowest register stored: its old value. */
    {
        register uint32_t r0 __asm__("r0") = (uint32_t)&block[2];
        register uint32_t r1 __asm__("r1") = 0x3333;
        const uint32_t start = r0;
        __asm__ volatile(".syntax unified\n stmia r0!, {r0, r1}" : "+r"(r0) : "r"(r1) : "memory");
        base = r0;
        SHOW("stm base lowest, stored", block[2] - start);
        SHOW("stm base lowest, written back", base - start);
        SHOW("stm base lowest, next", block[3]);
    }
#if __ARM_ARCH_ISA_THUMB == 2 || !defined(__thumb__)
    /* Doubleword transfers at an address 4 modulo 8, with pre- and post-indexed writeback. */
    {
        register uint32_t r4 __asm__("r4") = 0xAAAA5555u;
        register uint32_t r5 __asm__("r5") = 0x5555AAAAu;
        register uint32_t r6 __asm__("r6");
        register uint32_t r7 __asm__("r7");
        base = (uint32_t)&block[1];
        __asm__ volatile("strd r4, r5, [%0, #4]!\n ldrd r6, r7, [%0], #-4" : "+r"(base), "=r"(r6), "=r"(r7)
                         : "r"(r4), "r"(r5) : "memory");
        a = r6;
        b = r7;
    }
    SHOW("strd/ldrd writeback", base - (uint32_t)block);
    SHOW("ldrd first", a);
    SHOW("ldrd second", b);
    SHOW("block[3]", block[3]);
#endif
#if !defined(__thumb__)
    /* POP of the PC alone: an LDR post-indexed into the PC, interworking. */
    uint32_t r;
    __asm__ volatile(
        ".syntax unified\n"
        "adr r1, 1f + 1\n push {r1}\n mov r0, #0\n"
        "pop {pc}\n"
        ".thumb\n1: movs r0, #9\n adr r1, 2f\n bx r1\n"
        ".balign 4\n.arm\n2: mov %0, r0\n"
        : "=r"(r) : : "r0", "r1", "cc", "memory");
    SHOW("pop pc alone", r);
#endif
}

#if defined(__ARM_FEATURE_IDIV)
static void Division(void) {
    uint32_t q;
    __asm__ volatile("sdiv %0, %1, %2" : "=r"(q) : "r"(0x80000000u), "r"(0xFFFFFFFFu));
    SHOW("sdiv min by -1", q);
    __asm__ volatile("sdiv %0, %1, %2" : "=r"(q) : "r"(-7), "r"(0));
    SHOW("sdiv by 0", q);
    __asm__ volatile("udiv %0, %1, %2" : "=r"(q) : "r"(7u), "r"(0));
    SHOW("udiv by 0", q);
    __asm__ volatile("sdiv %0, %1, %2" : "=r"(q) : "r"(-7), "r"(2));
    SHOW("sdiv -7 by 2", q);
}
#endif

#if defined(__ARM_FEATURE_MVE)
static void Selects(void) {
    static const uint32_t kFlags[] = {0x00000000u, 0x40000000u, 0x80000000u, 0x20000000u, 0x10000000u};
    for (unsigned i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i) {
        uint32_t a, b, c, d, e, f, g;
        __asm__ volatile(
            "msr apsr_nzcvq, %[fl]\n"
            "csel %[a], %[x], %[y], eq\n"
            "csinc %[b], %[x], zr, mi\n"
            "csinv %[c], zr, %[y], cs\n"
            "csneg %[d], %[x], %[y], vs\n"
            "cset %[e], gt\n"
            "csetm %[f], lt\n"
            "cinc %[g], %[y], hi\n"
            : [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [d] "=&r"(d), [e] "=&r"(e), [f] "=&r"(f), [g] "=&r"(g)
            : [x] "r"(0x1234u), [y] "r"(0x80000000u), [fl] "r"(kFlags[i])
            : "cc");
        printf("selects %08lx: %08lx %08lx %08lx %08lx %08lx %08lx %08lx\n", (unsigned long)kFlags[i],
               (unsigned long)a, (unsigned long)b, (unsigned long)c, (unsigned long)d, (unsigned long)e,
               (unsigned long)f, (unsigned long)g);
    }
}

static const int32_t kCounts[] = {-128, -65, -64, -63, -48, -47, -33, -32, -31, -1, 0, 1, 31, 32, 33, 47, 48, 63, 64, 65, 127};
static const uint32_t kScalars[] = {0x80000000u, 0x7FFFFFFFu, 1, 0xFFFFFFFFu, 0x40000001u, 0xC0000001u};

#define ONE_BY_REGISTER(name, op)                                                            \
    static uint32_t name(uint32_t x, int32_t n, uint32_t* q) {                               \
        __asm__ volatile("msr apsr_nzcvq, %[z]\n" op " %[x], %[n]\n mrs %[q], apsr"          \
                         : [x] "+r"(x), [q] "=&r"(*q)                                          \
                         : [n] "r"(n), [z] "r"(0)                                              \
                         : "cc");                                                             \
        return x;                                                                             \
    }
ONE_BY_REGISTER(Sqrshr, "sqrshr")
ONE_BY_REGISTER(Uqrshl, "uqrshl")

#define PAIR_BY_REGISTER(name, op)                                                                        \
    static uint64_t name(uint64_t x, int32_t n, uint32_t* q) {                                            \
        register uint32_t lo __asm__("r2") = (uint32_t)x;                                                  \
        register uint32_t hi __asm__("r3") = (uint32_t)(x >> 32);                                          \
        __asm__ volatile("msr apsr_nzcvq, %[z]\n" op "\n mrs %[q], apsr"                                   \
                         : "+r"(lo), "+r"(hi), [q] "=&r"(*q)                                               \
                         : [n] "r"(n), [z] "r"(0)                                                          \
                         : "cc");                                                                          \
        return ((uint64_t)hi << 32) | lo;                                                                  \
    }
PAIR_BY_REGISTER(Asrl, "asrl r2, r3, %[n]")
PAIR_BY_REGISTER(Lsll, "lsll r2, r3, %[n]")
PAIR_BY_REGISTER(Sqrshrl64, "sqrshrl r2, r3, #64, %[n]")
PAIR_BY_REGISTER(Sqrshrl48, "sqrshrl r2, r3, #48, %[n]")
PAIR_BY_REGISTER(Uqrshll64, "uqrshll r2, r3, #64, %[n]")
PAIR_BY_REGISTER(Uqrshll48, "uqrshll r2, r3, #48, %[n]")

static void ScalarShifts(void) {
    static const struct {
        const char* name;
        uint32_t (*run)(uint32_t, int32_t, uint32_t*);
    } ones[] = {{"sqrshr", Sqrshr}, {"uqrshl", Uqrshl}};
    /* The 48-bit forms only with counts below 48: right shifts by 48 to 64 of values
     * beyond 48 bits round to 0 on QEMU and to the exact quotient here. */
    static const struct {
        const char* name;
        uint64_t (*run)(uint64_t, int32_t, uint32_t*);
        int32_t countLimit;
    } pairs[] = {{"asrl", Asrl, 128},
                 {"lsll", Lsll, 128},
                 {"sqrshrl #64", Sqrshrl64, 128},
                 {"sqrshrl #48", Sqrshrl48, 48},
                 {"uqrshll #64", Uqrshll64, 128},
                 {"uqrshll #48", Uqrshll48, 48}};
    for (unsigned o = 0; o < sizeof ones / sizeof ones[0]; ++o)
        for (unsigned v = 0; v < sizeof kScalars / sizeof kScalars[0]; ++v)
            for (unsigned n = 0; n < sizeof kCounts / sizeof kCounts[0]; ++n) {
                uint32_t q;
                const uint32_t r = ones[o].run(kScalars[v], kCounts[n], &q);
                printf("%s %08lx by %ld: %08lx q %lu\n", ones[o].name, (unsigned long)kScalars[v], (long)kCounts[n],
                       (unsigned long)r, (unsigned long)((q >> 27) & 1));
            }
    for (unsigned p = 0; p < sizeof pairs / sizeof pairs[0]; ++p)
        for (unsigned v = 0; v < sizeof kScalars / sizeof kScalars[0]; ++v)
            for (unsigned n = 0; n < sizeof kCounts / sizeof kCounts[0]; ++n) {
                if (kCounts[n] >= pairs[p].countLimit || -kCounts[n] >= pairs[p].countLimit) continue;
                uint32_t q;
                const uint64_t x = ((uint64_t)kScalars[v] << 32) | kScalars[(v + 1) % 6];
                const uint64_t r = pairs[p].run(x, kCounts[n], &q);
                printf("%s %08lx%08lx by %ld: %08lx%08lx q %lu\n", pairs[p].name, (unsigned long)(x >> 32),
                       (unsigned long)(uint32_t)x, (long)kCounts[n], (unsigned long)(r >> 32),
                       (unsigned long)(uint32_t)r, (unsigned long)((q >> 27) & 1));
            }
}
#endif

#if A_OR_R_PROFILE && !defined(__thumb__) && __ARM_ARCH >= 7
static volatile uint32_t svcCount, svcSpsr, svcLr, svcNumber;

/* The compiler's SWI handler returns with LDM ... {..., pc}^. */
__attribute__((interrupt("SWI"), used)) void SwiHandler(void) {
    uint32_t spsr, lr;
    __asm__ volatile("mrs %0, spsr\n mov %1, lr" : "=r"(spsr), "=r"(lr));
    svcSpsr = spsr;
    svcLr = lr;
    svcNumber = (spsr & 0x20) ? (*(volatile uint16_t*)(lr - 2) & 0xFFu) : (*(volatile uint32_t*)(lr - 4) & 0xFFFFFFu);
    svcCount++;
    __asm__ volatile("cmp %0, %0" : : "r"(lr) : "cc"); /* flags of its own */
}

/* The same with its own frame: SRS onto the Supervisor stack, RFE back. */
__attribute__((naked, used)) void SrsSwiHandler(void) {
    __asm__ volatile(
        "srsdb sp!, #0x13\n"
        "push {r0-r3, r12, lr}\n"
        "mrs r0, spsr\n ldr r1, =svcSpsr\n str r0, [r1]\n"
        "ldr r1, =svcLr\n str lr, [r1]\n"
        "ldr r1, =svcCount\n ldr r0, [r1]\n add r0, r0, #1\n str r0, [r1]\n"
        "ldr r0, [sp, #24]\n ldr r1, =svcNumber\n str r0, [r1]\n" /* the return address SRS stored */
        "cmp r0, r0\n"
        "pop {r0-r3, r12, lr}\n"
        "rfeia sp!\n");
}

static volatile uint32_t svcBySrs;

/* Vector 2 picks the handler: svcBySrs set takes the SRS and RFE one. */
__attribute__((naked, aligned(32))) void SvcVectors(void) {
    __asm__ volatile(
        "b .\n b .\n b 1f\n b .\n b .\n b .\n b .\n b .\n"
        "1: push {r0}\n ldr r0, =svcBySrs\n ldr r0, [r0]\n cmp r0, #0\n pop {r0}\n"
        "beq SwiHandler\n b SrsSwiHandler\n .ltorg\n");
}

__attribute__((target("thumb"), noinline)) static uint32_t ThumbSvc(void) {
    uint32_t here;
    __asm__ volatile("adr %0, 1f\n 1: svc #0x42\n" : "=r"(here) : : "lr", "memory", "cc");
    return here;
}

static void SupervisorCalls(void) {
    uint32_t here, flags;
    __asm__ volatile("mcr p15, 0, %0, c12, c0, 0\n isb" : : "r"(SvcVectors));
    __asm__ volatile("msr cpsr_f, %2\n adr %0, 1f\n 1: svc #0x123\n mrs %1, cpsr"
                     : "=&r"(here), "=r"(flags) : "r"(0xA0000000u) : "lr", "memory", "cc");
    SHOW("svc a32 count", svcCount);
    SHOW("svc a32 return offset", svcLr - here);
    SHOW("svc a32 spsr", svcSpsr & 0xF80F01FFu);
    SHOW("svc a32 number", svcNumber);
    SHOW("svc a32 flags after", flags & 0xF80000FFu);
    here = ThumbSvc();
    SHOW("svc thumb return offset", svcLr - here);
    SHOW("svc thumb spsr", svcSpsr & 0xF80F01FFu);
    SHOW("svc thumb number", svcNumber);
    /* From System mode with a stack of its own, back in System mode after the call. */
    static uint32_t sysStack[64];
    uint32_t spInSys, svcSpKept, modeAfter;
    __asm__ volatile(
        "mov r4, sp\n"
        "cps #0x1f\n"
        "mov sp, %[stack]\n"
        "svc #7\n"
        "mov %[inSys], sp\n"
        "mrs %[mode], cpsr\n"
        "cps #0x13\n"
        "subs %[kept], r4, sp\n"
        : [inSys] "=&r"(spInSys), [kept] "=&r"(svcSpKept), [mode] "=&r"(modeAfter)
        : [stack] "r"(&sysStack[64])
        : "r4", "lr", "memory", "cc");
    SHOW("svc from sys spsr", svcSpsr & 0xF80F01FFu);
    SHOW("svc from sys number", svcNumber);
    SHOW("sys stack kept", spInSys - (uint32_t)&sysStack[64]);
    SHOW("mode after", modeAfter & 0x1F);
    SHOW("svc stack kept", svcSpKept);
    SHOW("svc count", svcCount);
    /* SRS and RFE: from A32 with flags to keep, and from Thumb. */
    svcBySrs = 1;
    __asm__ volatile("msr cpsr_f, %2\n adr %0, 1f\n 1: svc #0x124\n mrs %1, cpsr"
                     : "=&r"(here), "=r"(flags) : "r"(0x50000000u) : "lr", "memory", "cc");
    SHOW("srs a32 return offset", svcLr - here);
    SHOW("srs a32 stacked return offset", svcNumber - here);
    SHOW("srs a32 spsr", svcSpsr & 0xF80F01FFu);
    SHOW("rfe a32 flags after", flags & 0xF80000FFu);
    here = ThumbSvc();
    SHOW("srs thumb return offset", svcLr - here);
    SHOW("srs thumb spsr", svcSpsr & 0xF80F01FFu);
    SHOW("srs count", svcCount);
    svcBySrs = 0;
}
#endif

#if __ARM_ARCH_PROFILE == 'M' && __ARM_ARCH_ISA_THUMB == 2
static volatile uint32_t pendFrame[8], pendExcReturn, pendSp, pendIpsr;

/* Copies the frame it was entered with and flips V in the stacked xPSR. */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm__ volatile(
        "mov r0, lr\n"
        "tst lr, #4\n ite eq\n mrseq r1, msp\n mrsne r1, psp\n"
        "ldr r2, =pendExcReturn\n str r0, [r2]\n"
        "ldr r2, =pendSp\n str r1, [r2]\n"
        "mrs r3, ipsr\n ldr r2, =pendIpsr\n str r3, [r2]\n"
        "ldr r2, =pendFrame\n"
        "ldr r0, [r1]\n ldr r3, [r1, #4]\n ldr r12, [r1, #8]\n stm r2!, {r0, r3, r12}\n"
        "ldr r0, [r1, #12]\n ldr r3, [r1, #16]\n ldr r12, [r1, #20]\n stm r2!, {r0, r3, r12}\n"
        "ldr r0, [r1, #24]\n ldr r3, [r1, #28]\n stm r2!, {r0, r3}\n"
        "eor r3, r3, #0x10000000\n str r3, [r1, #28]\n"
        "bx lr\n");
}

struct PendRun {
    uint32_t misalign, usePsp, pspTop, spBefore, spAfter, flagsAfter, pendedAt, resumedAt;
};

/* Pends PendSV from Thread mode on the main or the process stack, with the stack pointer
 * 8-byte aligned or 4 off. The exception may come right after the store to ICSR or after
 * the barriers: the stacked return address must lie between them. */
static void Pend(uint32_t misalign, uint32_t usePsp) {
    static uint32_t psp[64] __attribute__((aligned(8)));
    static struct PendRun run;
    run.misalign = misalign;
    run.usePsp = usePsp;
    run.pspTop = (uint32_t)&psp[64];
    __asm__ volatile(
        "mov r4, sp\n"
        "ldr r5, [%[run], #4]\n cmp r5, #0\n beq 1f\n"
        "ldr r5, [%[run], #8]\n msr psp, r5\n mov r5, #2\n msr control, r5\n isb\n"
        "1: ldr r5, [%[run]]\n sub sp, sp, r5\n"
        "mov r5, sp\n str r5, [%[run], #12]\n"
        "adr r5, 2f\n str r5, [%[run], #24]\n"
        "adr r5, 3f\n str r5, [%[run], #28]\n"
        "ldr r0, =0x10000001\n ldr r1, =0x10000002\n ldr r2, =0x10000003\n ldr r3, =0x10000004\n ldr r12, =0x1000000C\n"
        "ldr r5, =0xA0000000\n msr apsr_nzcvq, r5\n"
        "ldr r5, =0xE000ED04\n ldr r6, =0x10000000\n"
        ".balign 4\n"
        "2: str r6, [r5]\n"
        "dsb\n isb\n"
        ".balign 4\n"
        "3: mrs r5, apsr\n str r5, [%[run], #20]\n"
        "mov r5, sp\n str r5, [%[run], #16]\n"
        "mov r5, #0\n msr control, r5\n isb\n"
        "mov sp, r4\n"
        :
        : [run] "r"(&run)
        : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r12", "lr", "memory", "cc");
    SHOW("pendsv exc_return", pendExcReturn);
    SHOW("pendsv frame size", run.spBefore - pendSp);
    SHOW("pendsv ipsr", pendIpsr);
    for (unsigned i = 0; i < 6; ++i) SHOW("pendsv stacked register", pendFrame[i]);
    SHOW("pendsv return address in window", pendFrame[6] > run.pendedAt && pendFrame[6] <= run.resumedAt);
    SHOW("pendsv stacked xpsr", pendFrame[7] & 0xF90F03FFu);
    SHOW("pendsv stack pointer kept", run.spAfter == run.spBefore);
    SHOW("pendsv flags after return", run.flagsAfter & 0xF8000000u);
}

static void ExceptionFrames(void) {
    for (uint32_t psp = 0; psp <= 1; ++psp)
        for (uint32_t misalign = 0; misalign <= 4; misalign += 4) Pend(misalign, psp);
}
#endif

#if !A_OR_R_PROFILE
static volatile uint32_t svcExcReturn, svcIpsr, svcReturn, svcNumber, svcXpsr;

/* SVCall and HardFault: what the exception was entered with, in Armv6-M code. */
__attribute__((naked)) void SVC_Handler(void) {
    __asm__ volatile(
        ".syntax unified\n"
        "mov r0, lr\n movs r1, #4\n tst r0, r1\n bne 1f\n mrs r1, msp\n b 2f\n 1: mrs r1, psp\n"
        "2: ldr r2, =svcExcReturn\n str r0, [r2]\n"
        "mrs r3, ipsr\n ldr r2, =svcIpsr\n str r3, [r2]\n"
        "ldr r0, [r1, #24]\n ldr r2, =svcReturn\n str r0, [r2]\n"
        "subs r0, r0, #2\n ldrb r0, [r0]\n ldr r2, =svcNumber\n str r0, [r2]\n"
        "ldr r0, [r1, #28]\n ldr r2, =svcXpsr\n str r0, [r2]\n"
        "bx lr\n .ltorg\n");
}

__attribute__((naked)) void HardFault_Handler(void) { __asm__ volatile("b SVC_Handler\n"); }

/* One SVC from Thread mode: on the process stack with `psp`, under PRIMASK with `masked`
 * (where it escalates to HardFault). */
extern char svc_return_point[];

__attribute__((noinline)) static void Svc(uint32_t psp, uint32_t masked) {
    static uint32_t stack[32] __attribute__((aligned(8)));
    __asm__ volatile(
        ".syntax unified\n"
        "cmp %[psp], #0\n beq 1f\n msr psp, %[top]\n movs r0, #2\n msr control, r0\n isb\n"
        "1: cmp %[masked], #0\n beq 2f\n cpsid i\n"
        "2: svc #0x5A\n"
        ".global svc_return_point\n svc_return_point:\n"
        "cpsie i\n movs r0, #0\n msr control, r0\n isb\n"
        :
        : [psp] "l"(psp), [masked] "l"(masked), [top] "l"(&stack[32])
        : "r0", "memory", "cc");
    const uint32_t after = (uint32_t)svc_return_point;
    SHOW("svc exc_return", svcExcReturn);
    SHOW("svc ipsr", svcIpsr);
    SHOW("svc number", svcNumber);
    SHOW("svc return after svc", svcReturn == after);
    SHOW("svc stacked xpsr", svcXpsr & 0xFF0001FFu);
}

static void SupervisorCallsM(void) {
    for (uint32_t psp = 0; psp <= 1; ++psp)
        for (uint32_t masked = 0; masked <= 1; ++masked) Svc(psp, masked);
}
#endif

#if A_OR_R_PROFILE && !defined(__thumb__) && __ARM_ARCH < 8
static void Swaps(void) {
    static volatile uint32_t words[2] = {0x11223344, 0x55667788};
    uint32_t old;
    __asm__ volatile("swp %0, %1, [%2]" : "=&r"(old) : "r"(0xCAFEBABEu), "r"(&words[0]) : "memory");
    SHOW("swp loaded", old);
    SHOW("swp stored", words[0]);
    __asm__ volatile("swpb %0, %1, [%2]" : "=&r"(old) : "r"(0x1FFu), "r"((volatile uint8_t*)&words[1] + 1) : "memory");
    SHOW("swpb loaded", old);
    SHOW("swpb stored", words[1]);
    /* The same register as source and destination. */
    old = 0x0BADF00Du;
    __asm__ volatile("swp %0, %0, [%1]" : "+r"(old) : "r"(&words[1]) : "memory");
    SHOW("swp rt = rt2 loaded", old);
    SHOW("swp rt = rt2 stored", words[1]);
}
#endif

int main(void) {
#if A_OR_R_PROFILE
    PcWrites();
    CallsAcross();
    CallsBack();
#endif
#if A_OR_R_PROFILE && !defined(__thumb__) && __ARM_ARCH >= 7
    SupervisorCalls();
#endif
#if defined(__ARM_FEATURE_LDREX) && __ARM_ARCH >= 8
    AcquireRelease();
#endif
#if defined(__ARM_FEATURE_LDREX)
    Exclusives();
    Atomics();
#endif
    Unaligned();
#if __ARM_ARCH_ISA_THUMB == 2 || !defined(__thumb__)
    PatchedTrampoline();
#endif
    ShiftsByRegister();
    Multiples();
#if A_OR_R_PROFILE && !defined(__thumb__) && __ARM_ARCH < 8
    Swaps();
#endif
#if defined(__ARM_FEATURE_IDIV)
    Division();
#endif
#if __ARM_ARCH_PROFILE == 'M' && __ARM_ARCH_ISA_THUMB == 2
    ExceptionFrames();
#endif
#if !A_OR_R_PROFILE
    SupervisorCallsM();
#endif
#if defined(__ARM_FEATURE_MVE)
    Selects();
    ScalarShifts();
#endif
    return 0;
}
