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

/// Breakpoint states and requested implementation types.
enum BP_STATES : uint32_t { BP_STATE_CLEARED = 0, BP_STATE_SET = 1, BP_STATE_DISABLED = 2, BP_STATE_HIDDEN = 3 };
enum BP_TYPES : uint32_t { BP_TYPE_ANY = 0, BP_TYPE_HARD = 1, BP_TYPE_SOFT = 2 };

/// Code breakpoint (also a breakpoint-list entry).
struct BP {
    U64 Addr;
    U64 HitCnt;
    U8 Reserved;
    U8 Written;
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
    int32_t AccessType;  ///< 1 read, 2 write, other any
    int32_t AccessSize;  ///< 0 any, 1, 2 or 4
};

/// Tracepoint (list entry); identified by its address.
struct TP {
    U8 Kind;
    U64 Addr;
    U8 State;
    U8 Written;
    int32_t Handle;  ///< -1 none
};
