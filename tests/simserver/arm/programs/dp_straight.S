@ Straight-line Thumb-2 data processing for the differential harness: arithmetic, logic,
@ shifts, moves, compares, SP arithmetic and IT blocks over edge values, ending at done.
@ Runs from reset on a Cortex-M4 (vector table at 0).

    .syntax unified
    .cpu cortex-m4
    .thumb
    .text
    .global vectors, reset, done

vectors:
    .word 0x20010000
    .word reset + 1
    .rept 14
    .word 0
    .endr

    .thumb_func
reset:
    mov.w   lr, #0                 @ the first instruction defines LR (unknown at reset)
    movs    r0, #0
    .irp r, r5, r6, r7, r8, r9, r10, r12
    mov     \r, r0
    .endr
    cmp     r0, #1
    movw    r1, #0x5678
    movt    r1, #0x1234
    mvn     r2, #0
    mov     r3, #0x80000000
    movs    r4, #1
    mvn     r11, #0x80000000

    @ Every pair of edge values through the arithmetic and logical forms.
    .irp rn, r1, r2, r3, r4, r11
    .irp rm, r1, r2, r3, r4, r11
    adds    r5, \rn, \rm
    adcs    r6, \rn, \rm
    subs    r7, \rn, \rm
    sbcs    r8, \rn, \rm
    rsbs    r9, \rn, \rm, lsl #3
    eors    r10, \rn, \rm, ror #7
    adc     r12, \rn, \rm, asr #31
    bics    r5, \rn, \rm, lsr #32
    orrs    r6, \rn, \rm, rrx
    orns    r7, \rn, \rm, lsl #1
    ands    r8, \rn, \rm
    cmp     \rn, \rm
    cmn     \rn, \rm, lsl #2
    teq     \rn, \rm
    tst     \rn, \rm, asr #1
    sbc     r9, \rn, \rm, ror #16
    .endr
    .endr

    @ Immediates, including the ones that are their own negation.
    .irp rn, r1, r2, r3, r4, r11
    adds    r5, \rn, #0x80000000
    subs    r6, \rn, #0xFF00FF00
    cmn     \rn, #0
    cmn     \rn, #0x80000000
    cmp     \rn, #0x7F
    rsbs    r7, \rn, #0
    rsb     r8, \rn, #0x10000
    adcs    r9, \rn, #0xFF
    sbcs    r10, \rn, #1
    ands    r12, \rn, #0xFF000000
    bics    r5, \rn, #0x80000000
    orrs    r6, \rn, #0x00AB00AB
    orns    r7, \rn, #0x3FC
    eors    r8, \rn, #0xC0000000
    tst     \rn, #0x80000000
    teq     \rn, #0xFFFFFFFF
    movs    r9, #0x80000000
    mvns    r10, #0xFF
    addw    r12, \rn, #0xFFF
    subw    r5, \rn, #0x123
    .endr

    @ Shifts by immediate and by register, amounts 0, 1, 31, 32, 33, 255 and 256.
    .irp amount, 0, 1, 31, 32, 33, 255, 256
    mov     r5, #\amount
    .irp rm, r1, r2, r3, r4
    lsls    r6, \rm, r5
    lsrs    r7, \rm, r5
    asrs    r8, \rm, r5
    rors    r9, \rm, r5
    lsl     r10, \rm, r5
    asr     r12, \rm, r5
    .endr
    .endr
    .irp rm, r1, r2, r3, r4, r11
    lsls    r6, \rm, #1
    lsrs    r7, \rm, #32
    asrs    r8, \rm, #32
    rors    r9, \rm, #31
    rrxs    r10, \rm
    mvns    r12, \rm, lsl #5
    .endr

    @ 16-bit forms, outside IT blocks (they set the flags).
    movs    r0, #200
    movs    r1, #7
    adds    r2, r0, r1
    adds    r2, #55
    subs    r3, r2, #3
    subs    r3, r0
    adcs    r3, r1
    sbcs    r3, r2
    rsbs    r4, r3, #0
    ands    r4, r0
    eors    r4, r1
    orrs    r4, r2
    bics    r4, r1
    mvns    r5, r4
    lsls    r5, r5, #3
    lsrs    r6, r5, #1
    asrs    r7, r5, #32
    lsls    r6, r1
    lsrs    r6, r1
    asrs    r6, r1
    rors    r6, r1
    movs    r7, r6
    cmp     r7, r6
    cmn     r7, r6
    tst     r7, r1
    cmp     r0, #200
    mov     r8, r0
    add     r8, r1
    cmp     r8, r0
    mov     r9, r8

    @ IT blocks: then and else positions, 16-bit forms losing their flags inside.
    cmp     r0, r1
    ite     hi
    addhi   r0, #1
    subls   r0, #1
    cmp     r1, r0
    ittee   lt
    movlt   r2, #1
    addlt   r2, r2, r2
    movge   r2, #9
    eorge   r2, r2
    cmp     r2, #2
    itttt   eq
    addeq   r3, r2, #5
    lsleq   r3, r3, #2
    rsbeq   r4, r3, #0
    mvneq   r5, r4
    movs    r6, #0
    cmp     r6, #1
    itete   cs
    movcs   r7, #1
    movcc   r7, #2
    addscs  r7, r7, #1
    addcc.w r7, r7, #3
    .short  0xBFE8                 @ it al (the assembler will not write one)
    adds    r6, #1                 @ 0x3601: inside the block, an add without flags
    cmp     r7, #0
    it      ne
    subsne  r7, r7, #1

    @ SP arithmetic and PC-relative addresses.
    sub     sp, #16
    add     sp, sp, #8
    sub.w   sp, sp, #0x100
    addw    sp, sp, #0x108
    add     r0, sp, #4
    add     r1, sp, r0
    mov     r2, sp
    add     sp, r1
    mov     sp, r2
    adr     r3, done
    adr.w   r4, vectors
    add     r5, pc
    movs    r6, #0
done:
    .short  0xE7FE
