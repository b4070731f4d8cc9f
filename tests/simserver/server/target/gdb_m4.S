/* A Cortex-M4 program for the GDB server tests that runs on what kelvo-sim
 * executes today (integer data processing): a run of arithmetic, a console
 * line and an exit through semihosting with the status gdb puts in r8. The
 * same image runs on QEMU's mps2-an386 (code at 0, RAM at 0x20000000). */
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack_end__
    .word Reset_Handler + 1

    .text
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    movs r0, #1
    movs r1, #2
    adds r2, r0, r1
    movw r3, #0x1234
    movt r3, #0x5678
    lsls r4, r3, #4
    eor.w r5, r4, r3
    add.w r6, r5, #0x100
    mvn r7, r6
    subs r0, r7, r1
    rors r5, r5, r2
    orr.w r9, r4, #0xF00
    .global after_math
    .type after_math, %function
after_math:
    movs r0, #4                     /* SYS_WRITE0 */
    movw r1, #:lower16:message
    movt r1, #:upper16:message
    bkpt 0xab
    movs r0, #0x18                  /* SYS_EXIT with the status in r8 */
    mov r1, r8
    bkpt 0xab
    udf #0

    .section .rodata
message:
    .asciz "Hello from the target\n"
