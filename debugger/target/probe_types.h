#pragma once
/// Records and handler types of the probe host library's C interface, shared by
/// the debugger's binding and the stand-in library (plain C layout, little-endian).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Log, warning and error handlers handed to the library: one NUL-terminated text.
typedef void (*HOLVEX_LOG_FUNC)(const char* text);

/// One address range of a device's memory map.
typedef struct HOLVEX_AREA {
    uint32_t addr;
    uint32_t size;
} HOLVEX_AREA;

/// One group of equal flash sectors: count × size bytes from offset on. A count
/// of 0 ends a bank's list.
typedef struct HOLVEX_FLASH_SECTORS {
    uint32_t count;
    uint32_t size;
    uint32_t offset;
} HOLVEX_FLASH_SECTORS;

/// One flash bank: five 64-bit words. A bank whose name word is 0 ends the list.
typedef struct HOLVEX_FLASH_BANK {
    uint64_t name;     ///< const char* of the bank's name
    uint64_t addr;     ///< base address
    uint64_t loader;   ///< const char* of the flash loader, 0 for none
    uint64_t sectors;  ///< const HOLVEX_FLASH_SECTORS* list
    uint64_t flags;
} HOLVEX_FLASH_BANK;

/// The device database record (2424 bytes). The caller sets `size` and zeroes
/// the rest; the library fills it. Texts belong to the library.
typedef struct HOLVEXARM_DEVICE_INFO {
    uint32_t size;                         /* 0 */
    uint32_t reserved0;                    /* 4 */
    const char* name;                      /* 8 */
    const char* manufacturer;              /* 16 */
    uint32_t ramAddr;                      /* 24 */
    uint32_t ramSize;                      /* 28 */
    const HOLVEX_FLASH_BANK* flashBanks;   /* 32 */
    uint8_t reserved1[8];                  /* 40 */
    HOLVEX_AREA flashAreas[32];            /* 48 */
    HOLVEX_AREA ramAreas[32];              /* 304 */
    uint32_t core;                         /* 560: core identifier, top byte the family */
    uint32_t endianness;                   /* 564: 0 little, 1 big */
    uint8_t reserved2[2424 - 568];
} HOLVEXARM_DEVICE_INFO;

/// Time stamps of the trace items of one read; the library fills it and the
/// debugger hands it on untouched.
typedef struct HOLVEX_STRACE_TIMESTAMP_INFO {
    uint32_t size;
    uint32_t count;
    uint64_t* timestamps;
    uint32_t capacity;
    uint32_t ticksPerSecond;
} HOLVEX_STRACE_TIMESTAMP_INFO;

#ifdef __cplusplus
}
static_assert(sizeof(HOLVEXARM_DEVICE_INFO) == 2424, "device record size");
static_assert(offsetof(HOLVEXARM_DEVICE_INFO, ramAddr) == 24, "RAM start");
static_assert(offsetof(HOLVEXARM_DEVICE_INFO, flashAreas) == 48, "flash areas");
static_assert(offsetof(HOLVEXARM_DEVICE_INFO, ramAreas) == 304, "RAM areas");
static_assert(offsetof(HOLVEXARM_DEVICE_INFO, core) == 560, "core identifier");
static_assert(sizeof(HOLVEX_FLASH_BANK) == 40, "flash bank: five 64-bit words");
#endif
