/* An A32 program for the A- and R-profile GDB server tests: a few integer
 * instructions at 0x40000000 (virt's RAM on QEMU, the memory kelvo-sim is
 * given), then a branch to itself. It touches no floating-point register. */
    .syntax unified
    .arm
    .text
    .global _start
    .type _start, %function
_start:
    mov r0, #1
    add r1, r0, #2
    cmp r1, #3
    b .
