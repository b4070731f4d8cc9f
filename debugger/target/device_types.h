#pragma once
/// Value types shared by the device controller's operations.

#include <cstdint>

using U8 = uint8_t;
using I8 = int8_t;
using U32 = uint32_t;
using I64 = int64_t;
using U64 = uint64_t;

constexpr U64 kNone64 = ~0ull;  ///< "none" / "not known" for addresses and 64-bit values

enum CONNECT_MODES : int { CM_DOWNLOAD_RESET = 0, CM_ATTACH = 1, CM_ATTACH_HALT = 2, CM_CONNECT_ONLY = 3 };
enum RESET_MODES : int { RM_RESET_HALT = 0, RM_BREAK_AT_SYMBOL = 1, RM_RESET_AND_RUN = 2, RM_HARDWARE_ONLY = 4 };
enum RESUME_MODES : int { RESUME_PLAIN = 0, RESUME_RUN_TO = 1 };
enum DOWNLOAD_MODES : int { DOWNLOAD_MODE_DEFAULT = 0 };
enum ENDIAN : int { ENDIAN_LITTLE = 0, ENDIAN_BIG = 1 };

enum HALT_REASONS : int {
    HALT_OTHER = 0,
    HALT_FIRST_AFTER_CONNECT = 1,
    HALT_USER_BP = 2,
    HALT_HIDDEN_BP = 3,
    HALT_RUN_TO = 4,
    HALT_SEMIHOSTING = 5,
    HALT_STEP_INST = 6,
    HALT_STEP_INTO = 7,
    HALT_STEP_OVER = 8,
    HALT_STEP_OUT = 9,
    HALT_PC_WRITTEN = 10,
};

/// Flag words of the controller's log messages.
using MSG_FLAGS = uint32_t;
constexpr MSG_FLAGS kLogDebug = 0x1019;
constexpr MSG_FLAGS kLogWarning = 0x101A;
constexpr MSG_FLAGS kLogInfo = 0x1041;
constexpr MSG_FLAGS kLogError = 0x1044;
constexpr MSG_FLAGS kLogProbeInfo = 0x241;
constexpr MSG_FLAGS kLogProbeWarning = 0x242;
constexpr MSG_FLAGS kLogProbeError = 0x244;

/// Point states (code breakpoints, data breakpoints and tracepoints) and the
/// implementation types of code breakpoints. Mixed describes a source line whose
/// addresses differ; Unknown marks the empty data-breakpoint entry. The older
/// names of the controller stay as aliases.
enum BP_STATES : uint32_t {
    BP_STATE_OFF = 0,
    BP_STATE_ON = 1,
    BP_STATE_DISABLED = 2,
    BP_STATE_ON_HIDDEN = 3,
    BP_STATE_MIXED = 4,
    BP_STATE_UNKNOWN = 5,
    BP_STATE_CLEARED = BP_STATE_OFF,
    BP_STATE_SET = BP_STATE_ON,
    BP_STATE_HIDDEN = BP_STATE_ON_HIDDEN,
};
enum BP_TYPES : uint32_t {
    BP_TYPE_ANY = 0,
    BP_TYPE_HARD = 1,
    BP_TYPE_SOFT = 2,
    BP_TYPE_FLASH = 3,
    BP_TYPE_RAM = 4,
    BP_TYPE_PENDING = 5,
    BP_TYPE_MIXED = 6,
};
/// Data-breakpoint access kinds and sizes, tracepoint operations.
enum ACCESS_TYPES : int32_t { AT_READ_ONLY = 0, AT_WRITE_ONLY = 1, AT_READ_WRITE = 2, AT_NO_ACCESS = 3 };
enum ACCESS_WIDTHS : int32_t { AW_ANY = 0, AW_BYTE = 1, AW_HALF_WORD = 2, AW_WORD = 4 };
enum TP_OPS : uint8_t { TP_OP_START_TRACE = 0, TP_OP_STOP_TRACE = 1 };

/// Code breakpoint (also a breakpoint-list entry).
struct BP {
    U64 Addr;
    U64 HitCnt;
    U8 HostCheck;  ///< 1: the breakpoint window decides whether a hit stops (condition, task, skip count)
    U8 Written;
    U8 Refused;  ///< 1: the last resume found the target refusing it (the target stayed halted)
    U32 State;
    U32 Type;
    U32 ImplType;
};

/// Data breakpoint. Identity: address, masks, data, access type and size.
struct WP {
    U64 Addr;
    U64 AddrMask;
    U64 Data;
    U64 DataMask;
    int32_t Result;
    U8 Written;
    int32_t State;
    int32_t AccessType;  ///< ACCESS_TYPES: 0 read, 1 write, 2 read or write
    int32_t AccessSize;  ///< 0 any, 1, 2 or 4
    U8 Marker;            ///< 1 in entries made for the user
    char SymbolName[256];  ///< expression that gave Addr (UTF-8, NUL-terminated); empty for an address
    U32 SymbolSize;        ///< bytes of the object SymbolName names; 0 for an address
};

/// Tracepoint (list entry); identified by its address.
struct TP {
    U8 Kind;  ///< TP_OPS
    U64 Addr;
    U8 State;
    U8 Written;
    int32_t Handle;  ///< -1 none
    U32 FileId;  ///< source line the tracepoint was set on (0: none)
    U32 Line;
    U32 Column;
};
