@ IT blocks of every shape under every condition, from several flag states: then and
@ else positions, 16-bit forms (no flags inside a block) and 32-bit ones, for the
@ differential harness. Straight-line code from reset on a Cortex-M4, ending at done.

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

@ One round of blocks under condition c (ic its inverse). None of them sets the flags.
.macro blocks c, ic
    ite     \c
    add\c   r1, #1
    sub\ic  r1, #1
    itte    \c
    lsl\c   r2, r1, #1
    eor\c\().w r2, r2, r1, ror #3
    mvn\ic  r3, r2
    itee    \ic
    rsb\ic  r4, r2, #0
    orr\c   r4, r3
    add\c   r4, r4, r4
    itttt   \c
    mov\c   r5, r4
    asr\c   r5, r5, #4
    bic\c\().w r5, r5, #0xF0
    sub\c   r5, r5, r2, lsl #2
    iteee   \c
    add\c   r6, r6, r5
    adc\ic  r6, r6, r1
    sbc\ic  r7, r6, #3
    lsr\ic  r7, r7, r1
.endm

.macro rounds
    blocks  eq, ne
    blocks  ne, eq
    blocks  cs, cc
    blocks  cc, cs
    blocks  mi, pl
    blocks  pl, mi
    blocks  vs, vc
    blocks  vc, vs
    blocks  hi, ls
    blocks  ls, hi
    blocks  ge, lt
    blocks  lt, ge
    blocks  gt, le
    blocks  le, gt
.endm

    .thumb_func
reset:
    mov.w   lr, #0
    .irp r, r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12
    mov     \r, #0
    .endr
    movw    r1, #0x1357
    movw    r6, #0x2468

    movs    r0, #1              @ N Z C V clear
    adds    r0, #0
    rounds
    movs    r0, #0              @ Z C
    cmp     r0, #0
    rounds
    movs    r0, #0              @ N
    cmp     r0, #1
    rounds
    mov     r0, #0x7FFFFFFF     @ N V
    adds    r0, r0, #1
    rounds
    mov     r0, #0x80000000     @ C V
    cmp     r0, #1
    rounds
    mvn     r0, #0              @ N C
    cmp     r0, #1
    rounds
    mov     r0, #0x80000000     @ Z C V
    adds    r0, r0, r0
    rounds
    movs    r0, #2              @ C
    cmp     r0, #1
    rounds

    @ Flag-setting 32-bit forms inside blocks change the flags for the positions after them.
    movs    r0, #0
    cmp     r0, #0
    itete   eq
    subseq  r0, r0, #1
    addsne  r0, r0, #1
    addseq.w r0, r0, #2
    movne   r1, #5
    movs    r0, #0
done:
    .short  0xE7FE
