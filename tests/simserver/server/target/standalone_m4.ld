/* Layout of the standalone test program: code at 0 (the "default" chip's
 * first flash region), data and stack in the RAM at 0x20000000. */
ENTRY(Reset_Handler)
MEMORY {
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 64K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
SECTIONS {
    .text : {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
    } > FLASH
    .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
    .data : { *(.data*) } > RAM AT > FLASH
    __stack_end__ = ORIGIN(RAM) + LENGTH(RAM);
}
