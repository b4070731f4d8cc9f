// Switches the machine-timer interrupt on in code it has run before with the interrupt
// off: the wait for the interrupt must end although every instruction after the switch
// has been executed before. Ends with a semihosting exit with code 0.

#define MTIME 0xFFFFFF00

    .text
    .globl _start
_start:
    la sp, stack_top
    la t0, trap
    csrw mtvec, t0
    csrsi mstatus, 8
    la s1, flag
    li t0, 1
    sw t0, 0(s1)
    li a0, 0
    call wait_for_tick      // the interrupt stays off; the flag is already set
    sw zero, 0(s1)
    li a0, 1
    call wait_for_tick      // the same wait, now ended by the interrupt
    li a0, 0x18             // SYS_EXIT
    li a1, 0x20026          // ADP_Stopped_ApplicationExit
    .option push
    .option norvc
    .balign 16
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
    .option pop

// wait_for_tick(a0): arms the timer 500 ticks ahead, switches its interrupt on when a0
// is not 0 (off otherwise) and waits until the flag is set.
wait_for_tick:
    li t1, MTIME
    lw t0, 0(t1)
    addi t0, t0, 500
    sw t0, 8(t1)
    sw zero, 12(t1)
    li t0, 0x80
    bnez a0, 1f
    csrc mie, t0
    j 2f
1:  csrs mie, t0
2:  lw t2, 0(s1)
    beqz t2, 2b
    csrc mie, t0
    ret

// The interrupt: sets the flag and moves the timer out of reach. mtvec's base is a
// multiple of four (its low bits are the mode).
    .balign 4
trap:
    li t3, 1
    sw t3, 0(s1)
    li t3, -1
    li t4, MTIME
    sw t3, 8(t4)
    sw t3, 12(t4)
    mret

    .data
flag: .word 0
    .balign 16
    .space 1024
stack_top:
