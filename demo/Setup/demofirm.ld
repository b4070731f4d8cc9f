/*
 * Memory layout of demofirm on the STM32F401xC: 128 KiB of flash at
 * 0x08000000 and 64 KiB of RAM at 0x20000000.
 *
 * Flash holds the vector table, the start-up, the init routines, the two strings and
 * the init table at fixed addresses (the image's layout that the debugger's examples and
 * tests rely on): _start at 0x080001F0 (__TOLVAN_init_done 0x080001FA), Reset_Handler
 * 0x080003EA, "Error" and "Success" from 0x0800041C, the init table 0x0800042C and
 * __TOLVAN_init_zero 0x0800043C, up to 0x0800044E. The other code fills the room between
 * them; where it is shorter the room is padded with zeros. RAM holds the
 * zero-initialised data at the bottom, an empty heap block after it and the 2 KiB stack
 * at the top. Each of the three blocks is a load segment of its own; the RAM ones carry
 * nothing in the file, the start-up clears the data.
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

  /* Before the start-up: main and one semihosting stub. */
  .text.low : { *(.text.main) *(.text.TOLVAN_SEMIHOST_Write0) } > FLASH :flash

  .init 0x080001F0 : { KEEP(*(.init)) } > FLASH :flash

  /* The default handlers, the hard-fault handler, the sieve and the other stubs. */
  .text :
  {
    KEEP(*stm32f401xc_Vectors*(.init.*))
    KEEP(*(.init.HardFault_Handler))
    *(.text._CalcPrimes)
    *(.text.TOLVAN_SEMIHOST_WriteC .text.TOLVAN_SEMIHOST_X_Request .text.TOLVAN_SEMIHOST_DebugHalt)
  } > FLASH :flash

  .reset 0x080003EA : { KEEP(*(.init.Reset_Handler)) } > FLASH :flash

  .text.high : { *(.text.memset) *(.text.puts) *(.text .text.*) } > FLASH :flash

  /* "Error" then "Success": the compiler aligns each string to 4 bytes. */
  .rodata 0x0800041C : { *(.rodata .rodata.*) } > FLASH :flash

  /* Entries: routine address (Thumb bit set), then the routine's arguments. */
  .tolvan.init.table 0x0800042C (READONLY) :
  {
    __TOLVAN_init_table__ = .;
    LONG(__TOLVAN_init_zero | 1)
    LONG(__bss_start__)
    LONG(__bss_end__ - __bss_start__)
    LONG(__TOLVAN_init_done | 1)
  } > FLASH :flash

  /* 18 bytes of room; the routine is shorter and padded. */
  .tolvan.init 0x0800043C : { KEEP(*(.tolvan.init)) . = 0x12; } > FLASH :flash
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

  ASSERT(ADDR(.text.low) + SIZEOF(.text.low) <= ADDR(.init), "demofirm: the code before _start does not fit")
  ASSERT(ADDR(.text) + SIZEOF(.text) <= ADDR(.reset), "demofirm: the code before Reset_Handler does not fit")
  ASSERT(ADDR(.text.high) + SIZEOF(.text.high) <= ADDR(.rodata), "demofirm: the code before the strings does not fit")
  ASSERT(SIZEOF(.rodata) <= 0x10, "demofirm: the strings do not fit before the init table")
  ASSERT(__TOLVAN_init_done == 0x080001FA, "demofirm: __TOLVAN_init_done moved")

  /* No unwind tables: nothing here throws or unwinds at run time. */
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.*) }
}
