#pragma once
/// Instruction information (`INSTINFO_` functions): the size and display text of
/// the instruction at an address, walks and counts of the instructions of address
/// ranges, and a place from which disassembly reaches an address. The answers come
/// from the core-support layer; texts and counts are cached process-wide.
/// Everything runs on the GUI thread.

#include <QList>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "addr_range.h"

/// Size in bytes of the instruction (or data item) at addr, never below the
/// default instruction size; caches the display text of what it decoded.
uint32_t INSTINFO_GetInstSize(uint64_t addr);
/// INSTINFO_GetInstSize without disassembling to text where the analysis of
/// the code already holds the instruction (walks over many functions); caches
/// no text then.
uint32_t INSTINFO_GetItemSize(uint64_t addr);
/// The cached display text at addr; empty when none or addr is all ones.
QString INSTINFO_GetCachedDisasmText(uint64_t addr);
bool INSTINFO_HasCachedDisasm(uint64_t addr);
/// Empties the text cache and the instruction count cache.
void INSTINFO_ClearCaches();

/// Walks [start, end) instruction by instruction and stores up to maxCount start
/// addresses (addresses may be null). 0, or -1 for an empty or inverted range or
/// one of 100,000,000 bytes or more (with a warning).
int INSTINFO_ListInsts(uint64_t start, uint64_t end, uint32_t maxCount, uint64_t* addresses);
/// Walks a function symbol's range (filling the text cache); -1 when it has no
/// range or lies below the lowest code section.
int INSTINFO_DecodeFuncInsts(uint64_t symbol);
/// The step of address walks (the core's instruction alignment, never 0) and the
/// smallest instruction size returned.
uint32_t INSTINFO_MinInstSize();
uint32_t INSTINFO_DefaultInstSize();
/// Whether the analysis of the code recorded an instruction at addr (not data, not
/// inside a longer instruction); its record into info when given.
bool INSTINFO_IsInstStart(uint64_t addr, struct CORE_INST_INFO* info = nullptr);
/// Instructions in [start, end): positions that hold no data and that the
/// core-support analysis recognises with a size. Cached per range.
uint64_t INSTINFO_CountInsts(uint64_t start, uint64_t end);
/// The sum of INSTINFO_CountInsts over {start, size} ranges; cached per list.
uint64_t INSTINFO_CountInstsInRanges(const QList<AddrRange>& ranges);

/// An address from which disassembly can start so as to reach addr: the start of
/// its function or mapping entry when at most 10,000 bytes before it, else addr.
uint64_t INSTINFO_GetDisasmStart(uint64_t addr);
/// The display form of a disassembler text: the first tab pads the mnemonic to
/// the core's mnemonic column, a second tab becomes one blank.
QString INSTINFO_FormatDisasmText(const QString& text);

/// Largest range walked or counted (bytes, exclusive).
constexpr uint64_t INSTINFO_MAX_RANGE = 100000000;

// ---- the instruction cache ---------------------------------------------------------
/// What the cache needs of the application: the target state, a block read of
/// target memory (its completion comes back through INSTINFO_OnCodeBlockRead),
/// a place for the bytes read, and a notice that instruction information changed.
/// Every member receives the installer's context. Unset members mean: not
/// connected, nothing to read, nobody to tell.
struct INSTINFO_CACHE_HOOKS {
    void* context = nullptr;
    bool (*connected)(void* context) = nullptr;
    bool (*startupComplete)(void* context) = nullptr;
    /// Requests a read of [addr, addr + length) with the read flags; 0 when issued.
    int (*readBlock)(void* context, uint64_t addr, uint64_t length, uint32_t flags) = nullptr;
    /// Reads a range into the device's trace cache.
    void (*readIntoTraceCache)(void* context, uint64_t addr, uint64_t length) = nullptr;
    /// Keeps bytes read from the target as a memory item.
    void (*storeBytes)(void* context, uint64_t addr, uint64_t length, const uint8_t* data) = nullptr;
    /// The device state that selects the read flags (19 in state 1, else 27).
    int (*deviceState)(void* context) = nullptr;
    void (*updated)(void* context) = nullptr;
};
void INSTINFO_SetCacheHooks(const INSTINFO_CACHE_HOOKS& hooks);
/// Clears the hooks when they were installed with this context: a later
/// installer's hooks stay.
void INSTINFO_RemoveCacheHooks(const void* context);

/// Brings the instruction cache up to date: reads the program's code from the
/// target when connected (finishing in INSTINFO_OnCodeBlockRead), else analyses
/// the program file's code. fillFirst first reads the code into the trace cache.
void INSTINFO_RefreshCache(bool fillFirst);
/// The instruction cache updates told to the windows so far (INSTINFO_NoteUpdate
/// counts one as it happens): a window that built at a count has seen each update
/// up to it, whenever its notice arrives.
uint64_t INSTINFO_UpdateCount();
void INSTINFO_NoteUpdate();
/// The refresh's analysis of the program file's code, made ahead of it while
/// the program's other tables are built (not connected, a core-support layer
/// loaded; else nothing): the ranges analysed. Their report and the notice are
/// the next refresh's, which starts over instead when the code changed since
/// (CORE_CodeGeneration) or a target is connected by then.
int INSTINFO_AnalyzeAhead();
/// The code generation moved on from `before` by a drop of what was derived from
/// the code (INSTINFO_ClearCaches): an analysis made ahead at `before` still stands.
void INSTINFO_KeepAheadAcross(uint64_t before);
/// Completion of one read issued by the cache; data null when the read failed.
void INSTINFO_OnCodeBlockRead(uint64_t addr, uint64_t length, const uint8_t* data);
/// Lists a block as a pending read and has it read (flags bit 0: analyse it once
/// read): 1 issued, 0 already pending, -1 refused (nothing stays listed).
int INSTINFO_RequestRead(uint64_t start, uint64_t length, uint32_t flags);
/// Adds a range {start, size} to the cache's list of ranges read on request:
/// 0 when the list holds it already (nothing done); otherwise 1, the range
/// listed and its read requested for analysis. Emptied by INSTINFO_FreeCache.
int INSTINFO_AddRange(uint64_t start, uint64_t size);
const std::vector<std::pair<uint64_t, uint64_t>>& INSTINFO_AddedRanges();
/// Schedules the reads of code not yet read (connected): the number of ranges
/// handled; 0 when not connected.
int INSTINFO_CollectCodeRanges();
/// Connected and started up: reads the executable sections into the device's
/// trace cache (only unverified ones when asked); the number of ranges.
int INSTINFO_FillCache(bool onlyUnverified);
/// Analyses the executable sections not analysed yet, stretch by stretch between
/// data: the number of stretches.
int INSTINFO_AnalyzeTargetCode();
/// Without a program file: analyses every code region of the program image.
int INSTINFO_AnalyzeFileCode();
/// Forgets what was read and analysed and discards the core's analysis.
void INSTINFO_FreeCache();
/// Whether anything of the program's code was read or analysed since the last free.
bool INSTINFO_CacheExists();
