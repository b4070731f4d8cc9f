/*
 * Thumb run-time of demofirm: the start-up that walks the linker's init table
 * and enters main, and the few library routines the program uses (memset,
 * puts and the semihosting stubs). No C library is linked.
 *
 * Init table protocol: the table is a sequence of entries, each the address
 * of a start-up routine followed by that routine's own arguments. _start keeps
 * the table pointer in r4 and calls each routine with it; a routine reads its
 * arguments at r4 and leaves r4 past them. The last entry is
 * __TOLVAN_init_done, which enters main and never comes back.
 *
 * Semihosting uses a stop point instead of a breakpoint instruction: every
 * request ends at TOLVAN_SEMIHOST_DebugHalt with the operation in r0 and its
 * parameter in r1. A host that knows the symbol stops there, performs the
 * request, puts the result into r0 and lets the core go on; without such a
 * host the return there simply hands back the operation number.
 *
 * Functions are marked with .thumb_func only, never with .type %function: for
 * a .type'd function gas writes a DWARF subprogram whose start address keeps
 * the Thumb bit, one byte past the code, which misleads debuggers about which
 * function holds a PC. .thumb_func alone still makes each one a Thumb function
 * symbol, with the Thumb bit wherever its address is taken.
 */
        .syntax unified
        .thumb
        .cfi_sections .debug_frame

/* Arm semihosting operation numbers */
#define SYS_WRITEC 0x03
#define SYS_WRITE0 0x04

        .section .init, "ax", %progbits
        .global _start
        .global __TOLVAN_init_done
        .global __startup_complete
        .global exit
        .thumb_func
_start:
        .cfi_startproc
        .cfi_undefined lr               /* the outermost frame: backtraces end here */
        ldr     r4, =__TOLVAN_init_table__
.Lnext_entry:
        ldr     r0, [r4], #4
        blx     r0
        b       .Lnext_entry

        .thumb_func
__TOLVAN_init_done:
        .thumb_set __startup_complete, __TOLVAN_init_done
        bl      main
        .thumb_func
exit:
        b.n     exit                    /* main never returns; should it, park here */
        .cfi_endproc
        .pool
        .size   _start, . - _start

/* __TOLVAN_init_zero (address, length): clears length bytes from address,
   highest byte first. */
        .section .tolvan.init, "ax", %progbits
        .global __TOLVAN_init_zero
        .thumb_func
__TOLVAN_init_zero:
        .cfi_startproc
        ldmia   r4!, {r0, r1}           /* address, length */
        movs    r2, #0
        cbz     r1, .Lzero_done
.Lzero_byte:
        subs    r1, r1, #1
        strb    r2, [r0, r1]
        bne     .Lzero_byte
.Lzero_done:
        bx      lr
        .cfi_endproc
        .size   __TOLVAN_init_zero, . - __TOLVAN_init_zero

/* Each library routine below has a section of its own: the linker script places them in
   the room that the fixed addresses of the start-up leave. */
        .section .text.memset, "ax", %progbits
/* void *memset(void *dest, int value, size_t count) */
        .global memset
        .thumb_func
memset:
        .cfi_startproc
        mov     r3, r0
        cbz     r2, .Lmemset_done
.Lmemset_byte:
        strb    r1, [r3], #1
        subs    r2, r2, #1
        bne     .Lmemset_byte
.Lmemset_done:
        bx      lr
        .cfi_endproc
        .size   memset, . - memset

        .section .text.puts, "ax", %progbits
/* int puts(const char *s): the string and a line feed. Returns the first
   non-zero semihosting result, or 0. */
        .global puts
        .thumb_func
puts:
        .cfi_startproc
        push    {r3, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset r3, -8
        .cfi_offset lr, -4
        bl      TOLVAN_SEMIHOST_Write0
        cbnz    r0, .Lputs_done
        movs    r0, #10              /* line feed */
        bl      TOLVAN_SEMIHOST_WriteC
.Lputs_done:
        pop     {r3, pc}
        .cfi_endproc
        .size   puts, . - puts

        .section .text.TOLVAN_SEMIHOST_WriteC, "ax", %progbits
/* int TOLVAN_SEMIHOST_WriteC(int c): SYS_WRITEC takes the address of the
   character, so the character goes to the stack first. */
        .global TOLVAN_SEMIHOST_WriteC
        .thumb_func
TOLVAN_SEMIHOST_WriteC:
        .cfi_startproc
        push    {r0, lr}                /* the low byte of r0 lands at [sp] */
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        mov     r1, sp
        movs    r0, #SYS_WRITEC
        bl      TOLVAN_SEMIHOST_X_Request
        pop     {r1, pc}
        .cfi_endproc
        .size   TOLVAN_SEMIHOST_WriteC, . - TOLVAN_SEMIHOST_WriteC

        .section .text.TOLVAN_SEMIHOST_Write0, "ax", %progbits
/* int TOLVAN_SEMIHOST_Write0(const char *s) */
        .global TOLVAN_SEMIHOST_Write0
        .thumb_func
TOLVAN_SEMIHOST_Write0:
        .cfi_startproc
        mov     r1, r0
        movs    r0, #SYS_WRITE0
        b.n     TOLVAN_SEMIHOST_X_Request
        .cfi_endproc
        .size   TOLVAN_SEMIHOST_Write0, . - TOLVAN_SEMIHOST_Write0

        .section .text.TOLVAN_SEMIHOST_X_Request, "ax", %progbits
/* int TOLVAN_SEMIHOST_X_Request(int operation, void *parameter): the
   operation and parameter are already in r0 and r1. */
        .global TOLVAN_SEMIHOST_X_Request
        .thumb_func
TOLVAN_SEMIHOST_X_Request:
        .cfi_startproc
        b.n     TOLVAN_SEMIHOST_DebugHalt
        .cfi_endproc
        .size   TOLVAN_SEMIHOST_X_Request, . - TOLVAN_SEMIHOST_X_Request

        .section .text.TOLVAN_SEMIHOST_DebugHalt, "ax", %progbits
/* The stop point: one return and nothing else. A host stops here, serves the
   request in r0/r1, writes the result into r0 and resumes at this return. */
        .global TOLVAN_SEMIHOST_DebugHalt
        .thumb_func
TOLVAN_SEMIHOST_DebugHalt:
        .cfi_startproc
        bx      lr
        .cfi_endproc
        .size   TOLVAN_SEMIHOST_DebugHalt, . - TOLVAN_SEMIHOST_DebugHalt
