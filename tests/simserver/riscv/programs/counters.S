// Reads every counter a RISC-V program can read (cycle, time, instret and on RV32 their
// upper halves, mtime through the system-space words, mip's timer bit) between pieces of
// computation, takes machine-timer interrupts in the middle of it and once while idling
// in "j .", and logs what it read: `readings` by the program, `trap_log` by the trap
// handler (mcause, mepc, instret at entry). Ends in a lone ebreak (a breakpoint halt).
// The handler's tick counter lies in the code's own page, so its stores invalidate
// decoded code as the program runs.

#if __riscv_xlen == 64
#define SX sd
#define LX ld
#define XB 8
#else
#define SX sw
#define LX lw
#define XB 4
#endif

#define MTIME 0xFFFFFF00

    .text
    .globl _start
_start:
    la sp, stack_top
    la s0, readings
    la t0, trap_log
    la t1, trap_ptr
    SX t0, 0(t1)
    la t0, trap
    csrw mtvec, t0
    call read_all
    li s1, 40
1:  li s3, 60
4:  add a0, s1, s3
    call work
    addi s3, s3, -1
    bnez s3, 4b
    call read_all
    addi s1, s1, -1
    bnez s1, 1b

    // Three interrupts while computing, each armed after the one before has been seen
    // (an arming write counts only with interrupts enabled, not in the handler).
    li a0, 700
    call arm_timer
    li t0, 0x80
    csrs mie, t0
    csrsi mstatus, 8
    li s4, 0
2:  li a0, 27
    call work
    call read_all
    lw t0, ticks
    beq t0, s4, 2b
    mv s4, t0
    li t1, 3
    bge t0, t1, 5f
    li a0, 700
    call arm_timer
    j 2b
5:

    // One while idle: the handler moves mepc past the loop.
    li a0, 20000
    call arm_timer
    .option push
    .option norvc
    .globl idle
idle:
    j idle
    .option pop
    .globl after_idle
after_idle:
    call read_all
    li t0, 0x80
    csrc mie, t0
    li a0, 9
    call work
    call read_all
    .option push
    .option norvc
    .globl done
done:
    ebreak
    .option pop

// read_all: every counter once, to readings (s0 moves on).
read_all:
    csrr t0, cycle
    SX t0, 0(s0)
    csrr t0, time
    SX t0, XB(s0)
    csrr t0, instret
    SX t0, 2*XB(s0)
#if __riscv_xlen == 32
    csrr t0, cycleh
    SX t0, 3*XB(s0)
    csrr t0, timeh
    SX t0, 4*XB(s0)
    csrr t0, instreth
    SX t0, 5*XB(s0)
#endif
    li t1, MTIME
    lw t0, 0(t1)
    SX t0, 6*XB(s0)
    lw t0, 4(t1)
    SX t0, 7*XB(s0)
    csrr t0, mip
    SX t0, 8*XB(s0)
    addi s0, s0, 9*XB
    ret

// arm_timer(a0): mtimecmp := mtime + a0.
arm_timer:
    li t1, MTIME
    lw t0, 0(t1)
    add t0, t0, a0
    sw t0, 8(t1)
    sw zero, 12(t1)
    ret

// work(a0): Collatz steps from a0 down to 1, with loads and stores of a small table.
    .globl work
work:
    mv t0, a0
    li t1, 0
    la t3, table
1:  andi t2, t0, 1
    beqz t2, 2f
    slli t2, t0, 1
    add t0, t0, t2
    addi t0, t0, 1
    j 3f
2:  srli t0, t0, 1
3:  addi t1, t1, 1
    andi t2, t1, 15
    slli t2, t2, 2
    add t2, t2, t3
    lw t4, 0(t2)
    add t4, t4, t0
    mul t4, t4, t1
    sw t4, 0(t2)
    li t2, 1
    bne t0, t2, 1b
    ret

// The machine-timer interrupt: log, count, disarm, leave the idle loop. mtvec's base
// is a multiple of four (its low bits are the mode).
    .balign 4
    .globl trap
trap:
    addi sp, sp, -4*XB
    SX t0, 0(sp)
    SX t1, XB(sp)
    SX a0, 2*XB(sp)
    SX ra, 3*XB(sp)
    la t1, trap_ptr
    LX t1, 0(t1)
    csrr t0, mcause
    SX t0, 0(t1)
    csrr t0, mepc
    SX t0, XB(t1)
    csrr t0, instret
    SX t0, 2*XB(t1)
    addi t1, t1, 3*XB
    la t0, trap_ptr
    SX t1, 0(t0)
    la t1, ticks
    lw t0, 0(t1)
    addi t0, t0, 1
    sw t0, 0(t1)
    csrr t0, mepc
    la t1, idle
    bne t0, t1, 1f
    la t1, after_idle
    csrw mepc, t1
1:  li t1, MTIME
    li t0, -1
    sw t0, 12(t1)
    sw t0, 8(t1)
    LX t0, 0(sp)
    LX t1, XB(sp)
    LX a0, 2*XB(sp)
    LX ra, 3*XB(sp)
    addi sp, sp, 4*XB
    mret

    .balign 4
    .globl ticks
ticks:
    .word 0

    .data
    .balign 64
trap_ptr:
    .dword 0
table:
    .space 64

    .bss
    .balign 64
    .globl readings
readings:
    .space 9 * 8 * 64
    .globl readings_end
readings_end:
    .globl trap_log
trap_log:
    .space 3 * 8 * 8
    .globl trap_log_end
trap_log_end:
    .space 4096
stack_top:
