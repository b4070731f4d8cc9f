/* Code at 0 and RAM at 0x20000000: kelvo-sim's K66 chip and QEMU's mps2-an386. */
ENTRY(Reset_Handler)
MEMORY {
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 64K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
SECTIONS {
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
    .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
    __stack_end__ = ORIGIN(RAM) + LENGTH(RAM);
}
