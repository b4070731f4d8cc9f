#pragma once
/// The instruction trace window's block store (`ITRACE_` functions): the trace
/// as blocks (one per run of execution between two halts, cut after 10,000
/// function runs), function runs (consecutive instructions of one function) and
/// their pixel layout. It holds counts, function handles and offsets only; the
/// address of an instruction is always read from the trace store by its index.
///
/// Global instruction index g: 0 is the current PC, g >= 1 is trace-store
/// position g - 1. Everything is ordered newest first: block 0, its run 0 and
/// the run's line 0 are the newest. One store per process, GUI thread only.

#include <QVector>

#include <cstdint>

#include "elf_file.h"

/// One run of consecutive instructions in one function.
struct ITRACE_ITEM {
    uint8_t expanded = 1;        ///< its instruction lines are shown
    int32_t firstInst = 0;       ///< index of its newest instruction, from the start of its block
    int32_t offset = 0;          ///< pixels of its bottom edge above its block's bottom edge
    ELF_SYM_HANDLE function = 0; ///< function holding its addresses (ELFW_GetFuncByAddr)
};

/// A block continuing, without a separator, into the next older block.
constexpr int32_t ITRACE_KIND_CONTINUED = 11;
/// Blocks are closed once they hold this many runs.
constexpr int ITRACE_MAX_RUNS_PER_BLOCK = 10000;
/// Addresses from here up (and -1) are unknown.
constexpr uint64_t ITRACE_NO_ADDR_LIMIT = 0xFFFFFFF0ull;

struct ITRACE_BLOCK {
    int32_t kind = 0;        ///< halt-reason code of its first read, or ITRACE_KIND_CONTINUED
    int32_t firstInst = 0;   ///< global instruction index of its first instruction
    int32_t firstItem = 0;   ///< global run index of its first run
    int32_t offset = 0;      ///< pixels of its bottom above the bottom of the whole trace
    int32_t height = 0;      ///< pixel height (layout)
    int32_t instCount = 0;
    int32_t createIndex = 0; ///< index at which it was inserted
    QVector<ITRACE_ITEM> runs;
};

/// A position in the trace window: global run index, line in the run (0 newest,
/// -1 the run's header) and character column. {-1, -1, -1} is none.
struct TRIPLE {
    int32_t item = -1, line = -1, column = -1;
    bool operator==(const TRIPLE& o) const { return item == o.item && line == o.line && column == o.column; }
    bool operator!=(const TRIPLE& o) const { return !(*this == o); }
};
/// 0 none, 1 an instruction line, 2 a header line.
int ITRACE_Classify(const TRIPLE& pos);

/// The halt and resume texts of a block kind, as the separators show them.
const char* ITRACE_HaltText(int32_t kind);
const char* ITRACE_ResumeText(int32_t kind);

/// Line heights of the layout: H of the header font, L of the instruction font.
void ITRACE_SetMetrics(int headerHeight, int lineHeight);
int ITRACE_HeaderHeight();
int ITRACE_LineHeight();

int ITRACE_GetBlockCount();
ITRACE_BLOCK* ITRACE_GetBlock(int index);
/// A zeroed block of the kind inserted before index (0..count); null when out of range.
ITRACE_BLOCK* ITRACE_InsertBlock(int index, int32_t kind);
void ITRACE_RemoveBlock(int index);
void ITRACE_ClearBlocks();

ITRACE_ITEM* ITRACE_GetItemInBlock(ITRACE_BLOCK* block, int i);
ITRACE_ITEM* ITRACE_GetLastItemInBlock(ITRACE_BLOCK* block);
int32_t ITRACE_GetRunLength(const ITRACE_BLOCK* block, int i);

/// The block holding global run index item (null when none) and the run's index in it.
ITRACE_BLOCK* ITRACE_GetBlockOfItem(int32_t item, int* indexInBlock);
/// The block holding global instruction index g (floor search), -1 when none.
int ITRACE_FindBlockOfInst(int32_t g);
ITRACE_ITEM* ITRACE_GetItem(int32_t item);
int32_t ITRACE_GetItemFirstInst(int32_t item);
int32_t ITRACE_GetItemOffset(int32_t item);
int32_t ITRACE_GetItemHeight(int32_t item);
int32_t ITRACE_GetItemInstCount(int32_t item);
int32_t ITRACE_GetTotalInsts();
int32_t ITRACE_GetTotalItems();

ITRACE_BLOCK* ITRACE_LayoutBlock(ITRACE_BLOCK* block);
void ITRACE_LayoutAll();
void ITRACE_UpdateBlockOffsets();
/// Removes the block's newest run (the whole block when it has one run or none).
void ITRACE_RemoveFirstItem(int blockIndex);
/// Removes the n oldest instructions (the trace store dropped them).
void ITRACE_TrimOldest(int64_t n);
/// The last run whose key (first instruction index when byInst, else pixel
/// offset) is not above value; -1 without runs.
int32_t ITRACE_FindItem(int64_t value, bool byInst);

/// Address of global instruction index g: the current PC for 0, the trace
/// store's entry g - 1 above, -1 when there is none.
uint64_t ITRACE_GetInstAddr(int64_t g);
/// The current PC source of ITRACE_GetInstAddr(0) (the device by default).
void ITRACE_SetCurrentPcSource(uint64_t (*currentPc)());
/// Global instruction index of a position; -1 for none.
int64_t ITRACE_GetInstIndex(const TRIPLE& pos);

/// Appending addresses (newest first) to the store, as a trace read or the
/// rebuild from the trace store delivers them.
struct ITRACE_APPEND_STATE {
    int currentBlock = 0;   ///< block being filled by reads without a new halt
    bool collapseNew = false;
};
/// Adds count addresses; newBlock starts a block 0 (of kind, or a continued one
/// when continued), dropOldPc drops the former current PC of block 0. Returns
/// false when no target block could be found (nothing added).
bool ITRACE_AppendAddresses(ITRACE_APPEND_STATE& state, int64_t count, const uint64_t* addresses, bool newBlock,
                            bool continued, int32_t kind, bool dropOldPc);
