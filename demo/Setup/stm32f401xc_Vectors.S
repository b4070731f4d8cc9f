/*
 * Vector table of the STM32F401xC (Cortex-M4 with FPU): the initial stack
 * pointer, the 15 Cortex-M system exception positions and the device's 85
 * interrupt positions, 0 at the reserved ones.
 *
 * Every handler except Reset_Handler and HardFault_Handler (both in
 * STM32F4xx_Startup.S) gets a weak default here: a two-byte branch to itself
 * in a section of its own. An unexpected exception or interrupt thereby parks
 * the core in a recognisable spot, and a program overrides a handler simply by
 * defining a function of the same name.
 *
 * Functions are marked with .thumb_func only, never with .type %function: for
 * a .type'd function gas writes a DWARF subprogram whose start address keeps
 * the Thumb bit, one byte past the code, which misleads debuggers about which
 * function holds a PC. .thumb_func alone still makes each one a Thumb function
 * symbol, with the Thumb bit wherever its address is taken.
 */
        .syntax unified
        .thumb

/* A vector with a weak default handler. */
        .macro VECTOR name
        .section .vectors, "a", %progbits
        .word   \name
        .section .init.\name, "ax", %progbits
        .weak   \name
        .thumb_func
\name:
        b       .
        .size   \name, . - \name
        .endm

/* A vector whose handler is defined in another file. */
        .macro VECTOR_EXTERN name
        .section .vectors, "a", %progbits
        .word   \name
        .endm

        .macro VECTOR_RESERVED
        .section .vectors, "a", %progbits
        .word   0
        .endm

        .section .vectors, "a", %progbits
        .balign 4
        .global _vectors
        .type   _vectors, %object
_vectors:
        .word   __stack_end__                   /* initial stack pointer */
        VECTOR_EXTERN Reset_Handler
        VECTOR  NMI_Handler
        VECTOR_EXTERN HardFault_Handler
        VECTOR  MemManage_Handler
        VECTOR  BusFault_Handler
        VECTOR  UsageFault_Handler
        VECTOR_RESERVED
        VECTOR_RESERVED
        VECTOR_RESERVED
        VECTOR_RESERVED
        VECTOR  SVC_Handler
        VECTOR  DebugMon_Handler
        VECTOR_RESERVED
        VECTOR  PendSV_Handler
        VECTOR  SysTick_Handler
        VECTOR  WWDG_IRQHandler                 /* IRQ  0 */
        VECTOR  PVD_IRQHandler                  /* IRQ  1 */
        VECTOR  TAMP_STAMP_IRQHandler           /* IRQ  2 */
        VECTOR  RTC_WKUP_IRQHandler             /* IRQ  3 */
        VECTOR  FLASH_IRQHandler                /* IRQ  4 */
        VECTOR  RCC_IRQHandler                  /* IRQ  5 */
        VECTOR  EXTI0_IRQHandler                /* IRQ  6 */
        VECTOR  EXTI1_IRQHandler                /* IRQ  7 */
        VECTOR  EXTI2_IRQHandler                /* IRQ  8 */
        VECTOR  EXTI3_IRQHandler                /* IRQ  9 */
        VECTOR  EXTI4_IRQHandler                /* IRQ 10 */
        VECTOR  DMA1_Stream0_IRQHandler         /* IRQ 11 */
        VECTOR  DMA1_Stream1_IRQHandler         /* IRQ 12 */
        VECTOR  DMA1_Stream2_IRQHandler         /* IRQ 13 */
        VECTOR  DMA1_Stream3_IRQHandler         /* IRQ 14 */
        VECTOR  DMA1_Stream4_IRQHandler         /* IRQ 15 */
        VECTOR  DMA1_Stream5_IRQHandler         /* IRQ 16 */
        VECTOR  DMA1_Stream6_IRQHandler         /* IRQ 17 */
        VECTOR  ADC_IRQHandler                  /* IRQ 18 */
        VECTOR_RESERVED                         /* IRQ 19 */
        VECTOR_RESERVED                         /* IRQ 20 */
        VECTOR_RESERVED                         /* IRQ 21 */
        VECTOR_RESERVED                         /* IRQ 22 */
        VECTOR  EXTI9_5_IRQHandler              /* IRQ 23 */
        VECTOR  TIM1_BRK_TIM9_IRQHandler        /* IRQ 24 */
        VECTOR  TIM1_UP_TIM10_IRQHandler        /* IRQ 25 */
        VECTOR  TIM1_TRG_COM_TIM11_IRQHandler   /* IRQ 26 */
        VECTOR  TIM1_CC_IRQHandler              /* IRQ 27 */
        VECTOR  TIM2_IRQHandler                 /* IRQ 28 */
        VECTOR  TIM3_IRQHandler                 /* IRQ 29 */
        VECTOR  TIM4_IRQHandler                 /* IRQ 30 */
        VECTOR  I2C1_EV_IRQHandler              /* IRQ 31 */
        VECTOR  I2C1_ER_IRQHandler              /* IRQ 32 */
        VECTOR  I2C2_EV_IRQHandler              /* IRQ 33 */
        VECTOR  I2C2_ER_IRQHandler              /* IRQ 34 */
        VECTOR  SPI1_IRQHandler                 /* IRQ 35 */
        VECTOR  SPI2_IRQHandler                 /* IRQ 36 */
        VECTOR  USART1_IRQHandler               /* IRQ 37 */
        VECTOR  USART2_IRQHandler               /* IRQ 38 */
        VECTOR_RESERVED                         /* IRQ 39 */
        VECTOR  EXTI15_10_IRQHandler            /* IRQ 40 */
        VECTOR  RTC_Alarm_IRQHandler            /* IRQ 41 */
        VECTOR  OTG_FS_WKUP_IRQHandler          /* IRQ 42 */
        VECTOR_RESERVED                         /* IRQ 43 */
        VECTOR_RESERVED                         /* IRQ 44 */
        VECTOR_RESERVED                         /* IRQ 45 */
        VECTOR_RESERVED                         /* IRQ 46 */
        VECTOR  DMA1_Stream7_IRQHandler         /* IRQ 47 */
        VECTOR_RESERVED                         /* IRQ 48 */
        VECTOR  SDIO_IRQHandler                 /* IRQ 49 */
        VECTOR  TIM5_IRQHandler                 /* IRQ 50 */
        VECTOR  SPI3_IRQHandler                 /* IRQ 51 */
        VECTOR_RESERVED                         /* IRQ 52 */
        VECTOR_RESERVED                         /* IRQ 53 */
        VECTOR_RESERVED                         /* IRQ 54 */
        VECTOR_RESERVED                         /* IRQ 55 */
        VECTOR  DMA2_Stream0_IRQHandler         /* IRQ 56 */
        VECTOR  DMA2_Stream1_IRQHandler         /* IRQ 57 */
        VECTOR  DMA2_Stream2_IRQHandler         /* IRQ 58 */
        VECTOR  DMA2_Stream3_IRQHandler         /* IRQ 59 */
        VECTOR  DMA2_Stream4_IRQHandler         /* IRQ 60 */
        VECTOR_RESERVED                         /* IRQ 61 */
        VECTOR_RESERVED                         /* IRQ 62 */
        VECTOR_RESERVED                         /* IRQ 63 */
        VECTOR_RESERVED                         /* IRQ 64 */
        VECTOR_RESERVED                         /* IRQ 65 */
        VECTOR_RESERVED                         /* IRQ 66 */
        VECTOR  OTG_FS_IRQHandler               /* IRQ 67 */
        VECTOR  DMA2_Stream5_IRQHandler         /* IRQ 68 */
        VECTOR  DMA2_Stream6_IRQHandler         /* IRQ 69 */
        VECTOR  DMA2_Stream7_IRQHandler         /* IRQ 70 */
        VECTOR  USART6_IRQHandler               /* IRQ 71 */
        VECTOR  I2C3_EV_IRQHandler              /* IRQ 72 */
        VECTOR  I2C3_ER_IRQHandler              /* IRQ 73 */
        VECTOR_RESERVED                         /* IRQ 74 */
        VECTOR_RESERVED                         /* IRQ 75 */
        VECTOR_RESERVED                         /* IRQ 76 */
        VECTOR_RESERVED                         /* IRQ 77 */
        VECTOR_RESERVED                         /* IRQ 78 */
        VECTOR_RESERVED                         /* IRQ 79 */
        VECTOR_RESERVED                         /* IRQ 80 */
        VECTOR  FPU_IRQHandler                  /* IRQ 81 */
        VECTOR_RESERVED                         /* IRQ 82 */
        VECTOR_RESERVED                         /* IRQ 83 */
        VECTOR  SPI4_IRQHandler                 /* IRQ 84 */

        .section .vectors, "a", %progbits
        .global _vectors_end
_vectors_end:
        .size   _vectors, _vectors_end - _vectors
