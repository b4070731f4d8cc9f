/*
 * Cortex-M4 reset and hard-fault handling of the STM32F4 parts.
 *
 * Reset_Handler only opens the floating-point unit and hands over to the
 * run-time's _start: no clocks, no floating-point context control and no
 * vector-table relocation are set up, so the core runs from its reset state.
 *
 * Functions are marked with .thumb_func only, never with .type %function: for
 * a .type'd function gas writes a DWARF subprogram whose start address keeps
 * the Thumb bit, one byte past the code, which misleads debuggers about which
 * function holds a PC. .thumb_func alone still makes each one a Thumb function
 * symbol, with the Thumb bit wherever its address is taken.
 */
        .syntax unified
        .thumb

#define CPACR 0xE000ED88          /* Coprocessor Access Control Register */
#define CFSR  0xE000ED28          /* Configurable Fault Status Register */
#define HFSR  0xE000ED2C          /* HardFault Status Register */

#define CPACR_CP10_CP11_FULL 0x00F00000   /* full access to the FPU's coprocessors */
#define CFSR_FETCH_FAULTS    0x00000101   /* IACCVIOL | IBUSERR */

        .cfi_sections .debug_frame

        .section .init.Reset_Handler, "ax", %progbits
        .global Reset_Handler
        .global reset_handler
        .thumb_func
Reset_Handler:
        .cfi_startproc
        movw    r0, #:lower16:CPACR     /* no literal pool: the routine has a fixed */
        movt    r0, #:upper16:CPACR     /* address that is not word-aligned */
        ldr     r1, [r0]
        orr     r1, r1, #CPACR_CP10_CP11_FULL
        str     r1, [r0]
        bl      _start                  /* never returns */
        .cfi_endproc
        .size   Reset_Handler, . - Reset_Handler
        .thumb_set reset_handler, Reset_Handler

/*
 * HardFault_Handler: a debug event (DEBUGEVT, HFSR bit 31: a breakpoint
 * instruction met without a debugger) parks the core here for a debugger to
 * find. Any other hard fault skips the faulting instruction and resumes after
 * it. The skip follows the real length of the instruction: adding 2 to a
 * 32-bit Thumb-2 instruction would resume in its middle and run its second
 * half as an instruction of its own. Inside an IT block the IT state is
 * advanced too, so the next instruction keeps its own condition. A fault on
 * the instruction fetch itself leaves nothing that could be skipped (reading
 * the instruction would fault again, inside this handler, and lock the core
 * up), so it parks like a debug event.
 */
        .section .init.HardFault_Handler, "ax", %progbits
        .global HardFault_Handler
        .thumb_func
HardFault_Handler:
        .cfi_startproc
        ldr     r1, =HFSR
        ldr     r2, [r1]
        cmp     r2, #0
.Lpark_debug_event:
        bmi     .Lpark_debug_event      /* DEBUGEVT set */
        ldr     r3, =CFSR
        ldr     r3, [r3]
        movw    r12, #CFSR_FETCH_FAULTS
        tst     r3, r12
.Lpark_fetch_fault:
        bne     .Lpark_fetch_fault
        tst     lr, #4                  /* EXC_RETURN bit 2: which stack holds the frame */
        ite     eq
        mrseq   r0, msp
        mrsne   r0, psp
        orr     r2, r2, #0x80000000
        str     r2, [r1]                /* write 1 to clear the status just read */

        /* Length of the faulting instruction: a first halfword of 0b11101,
           0b11110 or 0b11111 in its top five bits opens a 32-bit encoding. */
        ldr     r1, [r0, #24]           /* stacked return address */
        ldrh    r3, [r1]
        lsrs    r3, r3, #11
        cmp     r3, #0x1D
        ite     hs
        addhs   r1, r1, #4
        addlo   r1, r1, #2
        str     r1, [r0, #24]

        /* Advance the IT state in the stacked xPSR, as executing the skipped
           instruction would: IT[7:0] is xPSR[15:10]:xPSR[26:25]; when
           IT[2:0] is 0 the block ends, otherwise IT[4:0] shifts left by one. */
        ldr     r2, [r0, #28]
        ubfx    r3, r2, #25, #2
        ubfx    r12, r2, #10, #6
        orr     r3, r3, r12, lsl #2     /* r3 = IT[7:0] */
        tst     r3, #7
        itee    eq
        moveq   r3, #0
        lslne   r12, r3, #1
        bfine   r3, r12, #0, #5
        bfi     r2, r3, #25, #2
        lsrs    r3, r3, #2
        bfi     r2, r3, #10, #6
        str     r2, [r0, #28]
        bx      lr
        .cfi_endproc
        .pool
        .size   HardFault_Handler, . - HardFault_Handler
