/* Edge cases of the integer rows, run on QEMU and kelvo-sim, each case printing what it
 * left behind:
 * - the writes of the PC (A and R profiles): an A32 ADD or MOV to the PC, an LDR, LDM or
 *   POP into it, with bit 0 of the value set or clear (an A32 data-processing write of the
 *   PC interworks like BX), and calls between A32 and Thumb functions (BL turned into
 *   BLX by the link, BLX register);
 * - the load-acquire and store-release forms with their exclusive twins (ARMv8 cores);
 * - exclusive pairs: a store without a reservation fails, CLREX drops one, an offset
 *   form;
 * - unaligned word and halfword accesses through a packed structure. */
#include <stdint.h>
#include <stdio.h>

#define SHOW(label, value) printf("%-28s %08lx\n", label, (unsigned long)(value))

#if __ARM_ARCH_PROFILE == 'A' || __ARM_ARCH_PROFILE == 'R'

__attribute__((target("thumb"), noinline, used)) uint32_t ThumbTwice(uint32_t x) { return x * 2 + 1; }
__attribute__((target("arm"), noinline, used)) uint32_t ArmTwice(uint32_t x) { return x * 2 + 3; }

/* Each snippet ends in ARM state with the value in r0: it branches with a PC write to a
 * Thumb landing (which sets r0 and goes back by BX) or to an ARM one. */
__attribute__((target("arm"), noinline)) static void PcWrites(void) {
    uint32_t r;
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

int main(void) {
#if __ARM_ARCH_PROFILE == 'A' || __ARM_ARCH_PROFILE == 'R'
    PcWrites();
    CallsAcross();
    CallsBack();
#endif
#if defined(__ARM_FEATURE_LDREX) && __ARM_ARCH >= 8
    AcquireRelease();
#endif
#if defined(__ARM_FEATURE_LDREX)
    Exclusives();
#endif
    Unaligned();
    return 0;
}
