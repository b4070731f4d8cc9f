/* The lock-step programs in the virt board's RAM, start-up first (QEMU enters at the
   start of RAM). */
ENTRY(_start)
SECTIONS {
    . = 0x80000000;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .srodata .srodata.*) }
    . = ALIGN(16);
    __global_pointer$ = . + 0x800;
    .data : { *(.sdata .sdata.* .data .data.*) }
    .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }
}
