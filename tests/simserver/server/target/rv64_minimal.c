/* A minimal 64-bit RISC-V program: kelvo-sim must refuse it when the command
 * line selects another architecture. */
void _start(void) {
    for (;;) {
    }
}
