/* Start-up of the lock-step programs: every integer register gets a known value, so
   that both sides start alike, then main runs and the program idles at done. */
    .section .text.start, "ax"
    .globl _start
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, stack_top
    .irp r, 1,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    li x\r, 0
    .endr
#ifdef __riscv_flen
    li t0, 0x6000          /* mstatus.FS = dirty: QEMU needs it for the FPU */
    csrs mstatus, t0
    csrwi fcsr, 0
    li t0, 0
#endif
    .globl start_trace
start_trace:
#if defined(__riscv_flen) && __riscv_xlen == 32
    /* mstatus as the program sets it and its float use changes it: FS dirty with SD,
       FS initial, and dirty again after a float move (RV64 leaves this out: QEMU's
       core has S-mode, whose SXL field this one lacks). */
    csrr a0, mstatus
    li t0, 0x4000
    csrc mstatus, t0
    csrr a1, mstatus
    li t1, 1
    fmv.w.x ft0, t1
    csrr a2, mstatus
    li t0, 0
    li t1, 0
#endif
    call main
    .globl done
done:
    j done

    .bss
    .balign 16
    .space 4096
stack_top:
