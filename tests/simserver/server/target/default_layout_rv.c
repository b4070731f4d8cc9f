/* A program without a C library, linked with the GNU linker's default layout: its only
 * loadable segment starts at file offset 0 (ELF header, program headers, code, data).
 * It prints initialised data through semihosting and exits with code 3. */
#include <stdint.h>

typedef uintptr_t word;

static word Semihost(word operation, const void* parameter) {
    register word a0 __asm__("a0") = operation;
    register const void* a1 __asm__("a1") = parameter;
    __asm__ volatile(
        ".option push\n.option norvc\n.balign 16\n"
        "slli zero, zero, 0x1f\nebreak\nsrai zero, zero, 7\n"
        ".option pop\n"
        : "+r"(a0)
        : "r"(a1)
        : "memory");
    return a0;
}

static char message[] = "default layout: contents from file offset 0\n";
static const char* lines[] = {"one\n", "two\n", "three\n"};
static word exitBlock[2] = {0x20026, 3}; /* application exit, code 3 */

int main(void) {
    Semihost(0x04, message); /* SYS_WRITE0 */
    for (unsigned i = 0; i < sizeof lines / sizeof lines[0]; ++i) Semihost(0x04, lines[i]);
    Semihost(0x20, exitBlock); /* SYS_EXIT_EXTENDED */
    return 0;
}

__attribute__((naked, section(".text.start"))) void _start(void) {
    __asm__ volatile(
        ".option push\n.option norelax\nla gp, __global_pointer$\n.option pop\n"
        "la sp, stack_top\n"
        "call main\n"
        "1: j 1b\n"
        ".pushsection .bss\n.balign 16\n.space 2048\nstack_top:\n.popsection\n");
}
