#pragma once
/// The instruction-trace store (`TRC_` functions): the one program-wide copy of the
/// instruction trace read from the target, kept in four paged arrays.
///
/// Positions are u64 instruction positions: 0 is the newest traced instruction and
/// positions grow into the past. A new run is inserted in front of the older runs;
/// instructions beyond the maximum count are dropped at the oldest end. Timestamp
/// records carry the cycle counter of some instructions; along growing positions
/// their cycles strictly decrease. Blocks cut the instruction stream into the runs
/// between two halts: block k covers [end(k-1), end(k)) with end(-1) = 0.
///
/// Readers take the instruction count from `TRC_Insts.count` and copy addresses out
/// with `SARRAY_GetRange`. Everything runs on the GUI thread; there is no lock.

#include <cstdint>

#include "sarray.h"

/// One timestamp record, 16 bytes as stored and as saved (little-endian).
struct TRC_TIMESTAMP {
    uint64_t cycles;  ///< cycle counter value of the instruction
    uint32_t offset;  ///< position relative to base, from the trace reader (index in its chunk)
    uint32_t base;    ///< position of the chunk's first instruction; written by the store
};
static_assert(sizeof(TRC_TIMESTAMP) == 16, "timestamp records are 16 bytes in memory and in files");

/// The record's instruction position: (offset + base) modulo 2^32.
inline uint32_t TRC_TimestampPos(const TRC_TIMESTAMP& t) { return t.offset + t.base; }

/// Instruction addresses (u64), newest first.
extern SARRAY TRC_Insts;
/// Timestamp records, by strictly increasing position.
extern SARRAY TRC_Timestamps;
/// Block ends (u64 positions, never decreasing), newest block first.
extern SARRAY TRC_BlockEnds;
/// Block values (u32) given with each opened block; never trimmed, so only the
/// first `TRC_BlockEnds.count` entries are meaningful.
extern SARRAY TRC_BlockValues;

/// Receiver of the store's warnings; severity 0 error, 1 warning, 2 information.
using TRC_MESSAGE_CALLBACK = void (*)(const char* text, int severity);

/// Gives the four arrays their page sizes, element sizes and comparators, then empties
/// the store (`TRC_FreeStore`). Called once at start-up.
void TRC_InitStore();
/// Releases every page of the four arrays; their counts and both write positions become 0.
/// The memory of the last accepted timestamp stays.
void TRC_FreeStore();

/// Stores count newly read addresses (newest first) with their timestamp records (offset
/// filled by the caller; base is overwritten). newRun: first read after a halt; partial:
/// the read delivered fewer instructions than requested; blockValue goes with a newly
/// opened block. Returns the number stored and writes the number of old instructions
/// scheduled for dropping to droppedOut (may be null).
uint64_t TRC_AppendTrace(uint64_t count, const uint64_t* addresses, uint64_t timestampCount,
                         TRC_TIMESTAMP* timestamps, bool newRun, bool partial, uint32_t blockValue,
                         uint64_t* droppedOut);

/// Instructions from position to the exclusive end of its block; 0 without blocks or
/// past the last block. For position 0 it is the size of the newest block.
uint64_t TRC_GetInstsToBlockEnd(uint64_t position);
/// The value given with block; 0xFFFFFFFF when block is not below the block-values count.
uint32_t TRC_GetBlockValue(uint64_t block);

/// Cycle count at a fractional position (-1.0: just after the newest instruction, the
/// halt). approximate is false only at a timestamp record. Both outputs may be null. 0.
int TRC_GetInstCycles(double* cycles, bool* approximate, double position);
/// The inverse: fractional position of a cycle count. 0.
int TRC_CyclesToInstIndex(double* position, double cycles);

/// Writes the store section to an open session file: 0, or -1 (with the error text set
/// when an array failed).
int TRC_SaveStore(SFILE_HANDLE file);
/// Replaces the store by the section of a session file: 0; the tag check's result (-2
/// another tag, -1 unreadable) with the store untouched; -1 on other failures.
int TRC_LoadStore(SFILE_HANDLE file);

/// The limit of stored instructions (the system variable "TraceMaxInstCnt"): the limit
/// kept, lower than `count` when a quarter of the machine's memory holds fewer
/// instructions (an address and a timestamp record each at most).
uint64_t TRC_SetMaxInstCount(uint64_t count);
uint64_t TRC_GetMaxInstCount();
/// The CPU clock in Hz for time conversions; 0 is kept as 1.
void TRC_SetCpuClock(uint64_t hz);
uint64_t TRC_GetCpuClock();
/// Installs the receiver of the store's warnings (null: none).
void TRC_SetMessageCallback(TRC_MESSAGE_CALLBACK callback);

/// Tag of the store section in session files.
constexpr uint64_t TRC_STORE_TAG = 0xCB43CDDD93231053ull;
/// Default of the maximum instruction count.
constexpr uint64_t TRC_DEFAULT_MAX_INSTS = 10000000;
