// Every machine-mode CSR the RISC-V cores hold, written and read back by the program
// itself: for each CSR and value (all ones, zero, alternating patterns, so that every
// field's writable bits show as the core masks them) the program writes the value with
// csrrw, reads it back with csrr, puts the old value back and logs the CSR number, the
// value written and the value read in `log`, one XLEN word each. The read-only machine
// ids are read only. Then a trap from machine mode (mtvec in vectored mode), its mret,
// and a trap from user mode log what they leave in mcause, mepc, mtval and mstatus, with
// the step (1, 2, 3) in place of the value written. The program idles at done, with
// the log's length in bytes in s1.

#if __riscv_xlen == 64
#define SX sd
#define XB 8
#else
#define SX sw
#define XB 4
#endif

// One probe: csrrw/csrr/csrw need the CSR number in the instruction.
.macro probe csr, value
    li t0, \value
    csrrw t1, \csr, t0
    csrr t2, \csr
    csrw \csr, t1
    li t3, \csr
    SX t3, 0(s0)
    SX t0, XB(s0)
    SX t2, 2*XB(s0)
    addi s0, s0, 3*XB
.endm

// A log row of a CSR, the step register and the value register.
.macro note csr, step, reg
    li t3, \csr
    SX t3, 0(s0)
    SX \step, XB(s0)
    SX \reg, 2*XB(s0)
    addi s0, s0, 3*XB
.endm

// A read-only CSR: read only (a write would be an illegal instruction).
.macro peek csr
    csrr t2, \csr
    note \csr, zero, t2
.endm

// What a trap leaves.
.macro note_trap step
    csrr t2, mcause
    note 0x342, \step, t2
    csrr t2, mepc
    note 0x341, \step, t2
    csrr t2, mtval
    note 0x343, \step, t2
    csrr t2, mstatus
    note 0x300, \step, t2
.endm

// A CSR with all-ones, zero and both alternating patterns.
.macro probe_all csr
    probe \csr, -1
    probe \csr, 0
    probe \csr, 0x55555555
    probe \csr, 0xAAAAAAAA
#if __riscv_xlen == 64
    probe \csr, 0x5555555555555555
    probe \csr, 0xAAAAAAAAAAAAAAAA
#endif
.endm

    .text
    .globl _start
_start:
    la s0, log
#ifdef __riscv_flen
    li t0, 0x6000          /* mstatus.FS on: the floating-point CSRs need it on QEMU */
    csrs mstatus, t0
    probe_all 0x001        /* fflags */
    probe_all 0x002        /* frm */
    probe_all 0x003        /* fcsr */
#endif
    probe_all 0x300        /* mstatus */
    probe_all 0x301        /* misa */
    probe_all 0x304        /* mie */
    probe_all 0x305        /* mtvec */
    probe_all 0x340        /* mscratch */
    probe_all 0x341        /* mepc */
    probe_all 0x342        /* mcause */
    probe_all 0x343        /* mtval */
    probe_all 0x344        /* mip */
    peek 0xF11             /* mvendorid */
    peek 0xF12             /* marchid */
    peek 0xF13             /* mimpid */
    peek 0xF14             /* mhartid */

    la t0, trap
    ori t0, t0, 1          /* vectored: an exception still goes to the base */
    csrw mtvec, t0
    li t0, 0x1234
    csrw mtval, t0         /* the trap clears it */
    csrsi mstatus, 8       /* MIE on; mie enables nothing */
    li s2, 1
    ecall                  /* from machine mode */
    csrr t2, mstatus       /* after the mret: MIE from MPIE, MPIE on, MPP user */
    li s2, 2
    note 0x300, s2, t2
    li t0, 0x1800
    csrc mstatus, t0       /* MPP user */
    la t0, user
    csrw mepc, t0
    li s2, 3
    mret
user:
    ecall                  /* from user mode; the trap goes on at after_user */
after_user:
    la t0, log
    sub s1, s0, t0         /* the log's length in bytes */
    .globl done
done:
    j done

    .balign 4
trap:
    note_trap s2           /* the step: 1 from machine mode, 3 from user mode */
    li t0, 3
    beq s2, t0, 1f
    csrr t0, mepc
    addi t0, t0, 4
    csrw mepc, t0
    mret
1:  la t0, after_user
    jr t0

    .bss
    .balign 16
    .globl log
log:
    .space 4096
