/* The status registers of the A and R profiles as a program sees them, on QEMU and kelvo-sim
 * (A32 and Thumb builds): MRS of CPSR; MSR CPSR_<fields> in Supervisor mode and in User mode
 * (which comes back through an SVC); MSR SPSR_<fields> then MRS SPSR in every exception
 * mode; and the SPSR an SVC from User mode saves. Each value is printed. Between a write
 * and the restore of the old CPSR nothing touches memory.
 * The CPSR values leave N and Z not both set (the core keeps them in one word) and E (bit
 * 9) clear (the core does not switch its data byte order). */
#include <stdint.h>
#include <stdio.h>

static const uint32_t kCpsrValues[] = {0xBFFFFDFFu, 0x7FFFFDFFu, 0x00000000u, 0x06000C00u,
                                       0x380F0000u, 0x010F0100u, 0x000001C0u};
static const uint32_t kSpsrValues[] = {0xFFFFFFFFu, 0x00000000u, 0x06000C00u, 0xF80F0000u, 0x010F0200u, 0x000001C0u};

/* MSR CPSR_<fields>, v with the current mode bits kept, MRS CPSR, the old CPSR back. */
#define CPSR_WRITE(fields)                                                  \
    static uint32_t CpsrWrite_##fields(uint32_t v) {                        \
        register uint32_t value __asm__("r0") = v;                          \
        register uint32_t got __asm__("r1");                                \
        __asm__ volatile("mrs r2, cpsr\n\t"                                 \
                         "bic r0, r0, #0x1f\n\t"                            \
                         "and r3, r2, #0x1f\n\t"                            \
                         "orr r0, r0, r3\n\t"                               \
                         "msr cpsr_" #fields ", r0\n\t"                     \
                         "mrs r1, cpsr\n\t"                                 \
                         "msr cpsr_fsxc, r2\n\t"                            \
                         : "+r"(value), "=r"(got)                           \
                         :                                                  \
                         : "r2", "r3", "cc", "memory");                     \
        return got;                                                         \
    }
CPSR_WRITE(c)
CPSR_WRITE(x)
CPSR_WRITE(s)
CPSR_WRITE(f)
CPSR_WRITE(fsxc)

/* In exception mode `mode`: SPSR := 0, MSR SPSR_<fields>, v, MRS SPSR; back to Supervisor. */
#define SPSR_WRITE(fields)                                                  \
    static uint32_t SpsrWrite_##fields(uint32_t mode, uint32_t v) {         \
        register uint32_t value __asm__("r0") = v;                          \
        register uint32_t m __asm__("r1") = mode;                           \
        register uint32_t got __asm__("r2");                                \
        __asm__ volatile("mrs r3, cpsr\n\t"                                 \
                         "msr cpsr_c, r1\n\t"                               \
                         "mov r2, #0\n\t"                                   \
                         "msr spsr_fsxc, r2\n\t"                            \
                         "msr spsr_" #fields ", r0\n\t"                     \
                         "mrs r2, spsr\n\t"                                 \
                         "msr cpsr_c, r3\n\t"                               \
                         : "+r"(value), "+r"(m), "=r"(got)                  \
                         :                                                  \
                         : "r3", "cc", "memory");                           \
        return got;                                                         \
    }
SPSR_WRITE(c)
SPSR_WRITE(x)
SPSR_WRITE(s)
SPSR_WRITE(f)
SPSR_WRITE(fsxc)

/* UserWrite_<fields>(v): in User mode MSR CPSR_<fields>, v and MRS CPSR, then SVC #1, whose
 * handler (A32, at the vector base + 8) returns to the caller in Supervisor mode with the
 * User-mode CPSR in the low word and the SPSR it found in the high word. No stack is used
 * in User mode: Supervisor mode's SP is banked and still holds the pushed frame. */
#ifdef __thumb__
#define USER_WRITE_ISA ".thumb\n.thumb_func\n"
#else
#define USER_WRITE_ISA ".arm\n"
#endif
__asm__(".text\n"
        ".macro user_write fields\n"
        ".global UserWrite_\\fields\n"
        ".type UserWrite_\\fields, %function\n"
        USER_WRITE_ISA
        "UserWrite_\\fields:\n"
        "  push {r4, lr}\n"
        "  cps #0x10\n"
        "  msr cpsr_\\fields, r0\n"
        "  mrs r0, cpsr\n"
        "  svc #1\n"
        "  b .\n"
        ".endm\n"
        "user_write c\n"
        "user_write x\n"
        "user_write s\n"
        "user_write f\n"
        "user_write fsxc\n"
        ".pushsection .text.vectors, \"ax\", %progbits\n"
        ".arm\n"
        ".balign 32\n"
        ".global status_vectors\n"
        "status_vectors:\n"
        "  b .\n  b .\n  b status_svc\n  b .\n  b .\n  b .\n  b .\n  b .\n"
        "status_svc:\n"
        "  mrs r1, spsr\n"
        "  pop {r4, pc}\n"
        ".popsection\n");
extern char status_vectors[];
uint64_t UserWrite_c(uint32_t), UserWrite_x(uint32_t), UserWrite_s(uint32_t), UserWrite_f(uint32_t),
    UserWrite_fsxc(uint32_t);

static void PrintUser(const char* fields, uint32_t v, uint64_t got) {
    printf("user msr cpsr_%s %08lx: cpsr %08lx, spsr after svc %08lx\n", fields, (unsigned long)v,
           (unsigned long)(uint32_t)got, (unsigned long)(uint32_t)(got >> 32));
}

int main(void) {
    uint32_t cpsr;
    __asm__ volatile("mrs %0, cpsr" : "=r"(cpsr));
    printf("cpsr at start %08lx\n", (unsigned long)cpsr);
    for (unsigned i = 0; i < sizeof kCpsrValues / sizeof kCpsrValues[0]; ++i) {
        const uint32_t v = kCpsrValues[i];
        printf("msr cpsr %08lx: c %08lx x %08lx s %08lx f %08lx fsxc %08lx\n", (unsigned long)v,
               (unsigned long)CpsrWrite_c(v), (unsigned long)CpsrWrite_x(v), (unsigned long)CpsrWrite_s(v),
               (unsigned long)CpsrWrite_f(v), (unsigned long)CpsrWrite_fsxc(v));
    }
    static const uint32_t kModes[] = {0xD1, 0xD2, 0xD3, 0xD7, 0xDB};
    for (unsigned k = 0; k < sizeof kModes / sizeof kModes[0]; ++k)
        for (unsigned i = 0; i < sizeof kSpsrValues / sizeof kSpsrValues[0]; ++i) {
            const uint32_t m = kModes[k], v = kSpsrValues[i];
            printf("mode %02lx msr spsr %08lx: c %08lx x %08lx s %08lx f %08lx fsxc %08lx\n", (unsigned long)m,
                   (unsigned long)v, (unsigned long)SpsrWrite_c(m, v), (unsigned long)SpsrWrite_x(m, v),
                   (unsigned long)SpsrWrite_s(m, v), (unsigned long)SpsrWrite_f(m, v),
                   (unsigned long)SpsrWrite_fsxc(m, v));
        }
    __asm__ volatile("mcr p15, 0, %0, c12, c0, 0\n\tisb" ::"r"(status_vectors) : "memory");
    for (unsigned i = 0; i < sizeof kCpsrValues / sizeof kCpsrValues[0]; ++i) {
        const uint32_t v = kCpsrValues[i];
        PrintUser("c", v, UserWrite_c(v));
        PrintUser("x", v, UserWrite_x(v));
        PrintUser("s", v, UserWrite_s(v));
        PrintUser("f", v, UserWrite_f(v));
        PrintUser("fsxc", v, UserWrite_fsxc(v));
    }
    return 0;
}
