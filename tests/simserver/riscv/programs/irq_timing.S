// irq_timing: every way a machine-mode program makes the timer interrupt takeable, for
// instruction steps and runs against QEMU. The instruction at each label way_<name>
// does it; the architecture takes the interrupt at the boundary right after it, with
// mepc the next instruction. The ways: a write of mtimecmp that makes it due, mie.MTIE
// set with the timer pending, mstatus.MIE set with it pending, an mret that restores
// MIE with it pending, a wfi that waits for mtimecmp to be reached (the interrupt
// returns after it), a wfi that waits with MIE clear (it goes on, no interrupt), then in
// user mode, which takes the interrupt whatever MIE holds:
// an mret into it with MIE clear and the timer pending, and a wfi there. Every
// interrupt records mepc and mcause in seen[], in order.
//
// The timer's words differ between kelvo-sim (mtime at 0xFFFFFF00, mtimecmp at
// 0xFFFFFF08) and QEMU's virt board (its CLINT: mtime at 0x200BFF8, mtimecmp at
// 0x2004000): the define QEMU_CLINT chooses, and the addresses are data, so that both
// builds have the same code at the same addresses. RV64 reads and writes the timer's
// 64-bit words whole, RV32 as two words each.

#if __riscv_xlen == 64
#define REG_S sd
#define REG_L ld
#define REG_WORD .dword
#define REG_SIZE 8
#else
#define REG_S sw
#define REG_L lw
#define REG_WORD .word
#define REG_SIZE 4
#endif

#ifdef QEMU_CLINT
#define MTIME 0x200BFF8
#define MTIMECMP 0x2004000
#else
#define MTIME 0xFFFFFF00
#define MTIMECMP 0xFFFFFF08
#endif

// The timer's words through s2 (mtime) and s3 (mtimecmp).
#if __riscv_xlen == 64
// mtimecmp := all ones, out of reach (\r: a scratch register).
.macro timer_far r
    li \r, -1
    sd \r, 0(s3)
.endm
// mtimecmp := 0 in two instructions, of which the second makes it due (RV64: one).
.macro timer_due_first
.endm
.macro timer_due_last
    sd zero, 0(s3)
.endm
// mtimecmp := mtime + 40.
.macro timer_ahead
    ld t0, 0(s2)
    addi t0, t0, 40
    sd t0, 0(s3)
.endm
#else
.macro timer_far r
    li \r, -1
    sw \r, 0(s3)
    sw \r, 4(s3)
.endm
.macro timer_due_first
    sw zero, 0(s3)              // the high word keeps it out of reach
.endm
.macro timer_due_last
    sw zero, 4(s3)
.endm
.macro timer_ahead
    li t0, -1
    sw t0, 4(s3)                // the high word out of reach while the low one changes
    lw t0, 0(s2)
    addi t0, t0, 40
    sw t0, 0(s3)
    sw zero, 4(s3)
.endm
#endif
.macro timer_due
    timer_due_first
    timer_due_last
.endm

    .option norvc
    .option norelax             // gp is not set up
    .text
    .globl _start
_start:
    la sp, stack_top
    li s6, 0                    // counts the instructions behind the ways that ran
    li s7, 0
    la t0, trap
    csrw mtvec, t0
    la t0, timer_words
    REG_L s2, 0(t0)             // mtime
    REG_L s3, REG_SIZE(t0)      // mtimecmp
    timer_far t0
    li t1, 0x80                 // MTIE
    csrs mie, t1
    csrsi mstatus, 8

    // A write of mtimecmp that makes it due.
    timer_due_first
    .globl way_mtimecmp
way_mtimecmp:
    timer_due_last
    addi s6, s6, 1
    addi s6, s6, 1

    // mie.MTIE set with the timer pending.
    csrc mie, t1
    timer_due
    .globl way_mie
way_mie:
    csrs mie, t1
    addi s6, s6, 1
    addi s6, s6, 1

    // mstatus.MIE set with the timer pending.
    csrci mstatus, 8
    timer_due
    .globl way_mstatus
way_mstatus:
    csrsi mstatus, 8
    addi s6, s6, 1
    addi s6, s6, 1

    // An mret that restores MIE with the timer pending: the ecall's handler pends it.
    ecall
    addi s6, s6, 1
    addi s6, s6, 1

    // A wfi that waits for mtimecmp to be reached.
    timer_ahead
    .globl way_wfi
way_wfi:
    wfi
    addi s6, s6, 1
    addi s6, s6, 1

    // A wfi with MIE clear: the timer's pending ends the wait, no interrupt is taken and
    // execution goes on after the wfi.
    csrci mstatus, 8
    timer_ahead
    .globl way_wfi_masked
way_wfi_masked:
    wfi
    addi s6, s6, 1
    timer_far t0
    csrsi mstatus, 8

    // An mret into user mode with MIE clear: the ecall's handler pends the timer and
    // returns to user mode (s7 set).
    li s7, 1
    ecall
    addi s6, s6, 1
    addi s6, s6, 1

    // A wfi in user mode (MIE clear) that waits for mtimecmp to be reached.
    timer_ahead
    .globl way_wfi_user
way_wfi_user:
    wfi
    addi s6, s6, 1
    addi s6, s6, 1

    .globl ways_done
ways_done:
    j ways_done

// The trap: an interrupt records mepc and mcause and moves the timer out of reach; an
// ecall pends the timer and returns after itself (to user mode once s7 is set). mtvec's
// base is a multiple of four.
    .balign 4
trap:
    csrr t5, mcause
    bltz t5, 1f
    csrr t6, mepc
    addi t6, t6, 4
    csrw mepc, t6
    bnez s7, 2f
    timer_due
    .globl way_mret
way_mret:
    mret
2:  li t6, 0x1880               // MPP to user mode, MPIE clear: MIE stays clear
    csrc mstatus, t6
    timer_due
    .globl way_mret_user
way_mret_user:
    mret
1:  la t3, seen_count
    lw t4, 0(t3)
    la t6, seen
    slli t4, t4, 4
    add t6, t6, t4
    csrr t4, mepc
    REG_S t4, 0(t6)
    REG_S t5, 8(t6)
    lw t4, 0(t3)
    addi t4, t4, 1
    sw t4, 0(t3)
    timer_far t4
    mret

    .data
    .balign 8
timer_words:
    REG_WORD MTIME
    REG_WORD MTIMECMP
    .globl seen_count
seen_count: .word 0
    .balign 16
    .globl seen
seen: .space 16 * 8             // mepc and mcause at 0 and 8 of each entry
    .balign 16
    .space 1024
stack_top:
