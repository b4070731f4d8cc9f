/* Compressed code with the semihosting sequence (slli x0, x0, 0x1f / ebreak / srai x0,
 * x0, 7, uncompressed) written inline at every halfword alignment: after a word boundary
 * and zero to three c.nop, and where the compiler's own code leaves it. Each call prints a
 * line; the program ends with "returning <n>" and a semihosting exit with code n, the
 * number of rounds. No C library; built for rv32imac and rv64imac at -O2 and -Os. */
#include <stdint.h>

#define SEQUENCE                 \
    ".option push\n"             \
    ".option norvc\n"            \
    "slli zero, zero, 0x1f\n"    \
    "ebreak\n"                   \
    "srai zero, zero, 7\n"       \
    ".option pop\n"

/* The call behind `pad` c.nop after a word boundary (pad < 0: no boundary, where the
 * code before leaves it). */
#define CALL(pad, op, arg, result)                                                          \
    do {                                                                                    \
        register uintptr_t a0 __asm__("a0") = (uintptr_t)(op);                              \
        register uintptr_t a1 __asm__("a1") = (uintptr_t)(arg);                             \
        __asm__ volatile(".option push\n.option rvc\n"                                      \
                         ".if " #pad " >= 0\n.balign 4\n.rept " #pad "\nc.nop\n.endr\n.endif\n" \
                         ".option pop\n" SEQUENCE                                           \
                         : "+r"(a0)                                                         \
                         : "r"(a1)                                                          \
                         : "memory");                                                       \
        result = a0;                                                                        \
    } while (0)

void _start(void);
int main(void);

/* QEMU's virt board starts at the image's first address, not at its entry: the GNU linker
 * places .text.unlikely first in .text (before main's .text.startup). */
__attribute__((naked, section(".text.unlikely"))) void _start(void) {
    __asm__ volatile(
        ".option push\n.option norelax\nla gp, __global_pointer$\n.option pop\n"
        "li sp, 0x803ffff0\n"
        "call main\n"
        "1: j 1b\n");
}

static const char* const kLines[] = {"aligned\n", "one c.nop\n", "two c.nop\n", "three c.nop\n", "where it falls\n"};
volatile unsigned g_rounds = 3;

int main(void) {
    uintptr_t sum = 0, r;
    for (unsigned i = 0; i < g_rounds; ++i) {
        CALL(0, 0x04, kLines[0], r);  /* SYS_WRITE0: the result is not defined, a0 is kept */
        CALL(1, 0x04, kLines[1], r);
        CALL(2, 0x04, kLines[2], r);
        CALL(3, 0x04, kLines[3], r);
        CALL(-1, 0x04, kLines[4], r);
        CALL(1, 0x03, "x", r);          /* SYS_WRITEC */
        CALL(0, 0x03, "\n", r);
        sum += 1;
    }
    static char last[] = "returning 0\n";
    last[10] = (char)('0' + sum % 10);
    CALL(3, 0x04, last, r);
    const uintptr_t block[2] = {0x20026, sum};
    CALL(1, 0x20, block, r);           /* SYS_EXIT_EXTENDED */
    for (;;) {
    }
}
