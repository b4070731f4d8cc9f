/*
 * Memory layout of demofirm on the STM32F401xC: 128 KiB of flash at
 * 0x08000000 and 64 KiB of RAM at 0x20000000.
 *
 * Flash holds, in this order, the vector table, the start-up code and the
 * default handlers, the program, the read-only data, the init table that
 * _start walks and the init-table routines. RAM holds the zero-initialised
 * data at the bottom, an empty heap block after it and the 2 KiB stack at the
 * top. Each of the three blocks is a load segment of its own; the RAM ones
 * carry nothing in the file, the start-up clears the data.
 */
ENTRY(Reset_Handler)

__STACKSIZE__ = 0x800;
__HEAPSIZE__ = 0;

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 0x20000
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 0x10000
}

PHDRS
{
  flash PT_LOAD FLAGS(5);       /* read, execute */
  data  PT_LOAD FLAGS(6);       /* read, write */
  stack PT_LOAD FLAGS(6);
}

SECTIONS
{
  __FLASH_segment_start__ = ORIGIN(FLASH);
  __FLASH_segment_end__ = ORIGIN(FLASH) + LENGTH(FLASH);
  __RAM_segment_start__ = ORIGIN(RAM);
  __RAM_segment_end__ = ORIGIN(RAM) + LENGTH(RAM);

  /* The core reads its initial stack pointer and reset vector from here. */
  .vectors ORIGIN(FLASH) : { KEEP(*(.vectors)) } > FLASH :flash

  .init : { KEEP(*(.init)) *(.init.*) } > FLASH :flash

  .text : { *(.text .text.*) } > FLASH :flash

  .rodata : { *(.rodata .rodata.*) } > FLASH :flash

  /* Entries: routine address (Thumb bit set), then the routine's arguments. */
  .tolvan.init.table (READONLY) : ALIGN(4)
  {
    __TOLVAN_init_table__ = .;
    LONG(__TOLVAN_init_zero | 1)
    LONG(__bss_start__)
    LONG(__bss_end__ - __bss_start__)
    LONG(__TOLVAN_init_done | 1)
  } > FLASH :flash

  .tolvan.init : { KEEP(*(.tolvan.init)) } > FLASH :flash
  __FLASH_segment_used_end__ = .;

  /* Nothing copies initialised data into RAM: such data must not exist. */
  .data : { *(.data .data.*) } > RAM :data
  ASSERT(SIZEOF(.data) == 0,
         "demofirm: initialised RAM data is not supported (no start-up copy); make it zero-initialised or const")

  .bss ORIGIN(RAM) (NOLOAD) :
  {
    __bss_start__ = .;
    *(.bss .bss.* COMMON)
    __bss_end__ = .;
    . = ALIGN(8);
  } > RAM :data

  .heap (NOLOAD) :
  {
    __heap_start__ = .;
    . += __HEAPSIZE__;
    __heap_end__ = .;
  } > RAM :data

  .stack ORIGIN(RAM) + LENGTH(RAM) - __STACKSIZE__ (NOLOAD) :
  {
    __stack_start__ = .;
    . += __STACKSIZE__;
    __stack_end__ = .;
  } > RAM :stack
  __RAM_segment_used_end__ = __heap_end__;

  /* No unwind tables: nothing here throws or unwinds at run time. */
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.*) }
}
