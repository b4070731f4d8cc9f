/* A RISC-V program for the GDB server tests, assembled for RV32 and RV64: a
 * few integer instructions at 0x80000000 (virt's RAM on QEMU, the memory
 * kelvo-sim is given), then a jump to itself. */
    .text
    .global _start
    .type _start, @function
_start:
    li a0, 1
    addi a1, a0, 2
    addi a2, a1, 3
1:  j 1b
