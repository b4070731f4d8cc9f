#pragma once
/// The core-support layer: everything that depends on the processor core is asked
/// of the loaded core-support plug-in (core_plugin.h) through these functions,
/// which keep the instruction cache and the mapping-symbol table that make repeated
/// questions cheap, answer address questions from the program file where they can,
/// and hold the call-frame code's value cache grid. One layer per process; the
/// queries take no lock (initialisation runs under the plug-in host's lock).
///
/// Addresses are 64-bit, ~0 is "no address"; unless said otherwise 0 is success
/// and -1 failure.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_plugin.h"

struct ELF_FILE;
struct SNAP_MEM_ITEM;

constexpr uint64_t CORE_NO_ADDR = ~uint64_t{0};

// ---- instruction analysis ------------------------------------------------------
/// Plug-in operation 14 behind the target-access gate: 0 recognised (flag bit 0
/// set), 1 not recognised (bit cleared), other non-negative plug-in answers passed
/// on; negative with the record zeroed.
int CORE_AnalyzeInst(uint32_t regionAttr, uint64_t addr, CORE_INST_INFO* info);
/// Size of the instruction or data item at addr (never fails; 0 for CORE_NO_ADDR).
uint32_t CORE_GetInstSize(uint64_t addr);
/// As CORE_GetInstSize, the size decoded by the plug-in instead of read from the
/// instruction cache (the minimum length when it decodes none); safe beside an analysis.
uint32_t CORE_DecodeInstSize(uint64_t addr);
/// The first cached instruction start after addr within the maximum length:
/// true with *next set.
bool CORE_FindNextInstAddr(uint64_t addr, uint64_t* next);
/// Analyses [first, end) into the instruction cache: total bytes stored.
uint64_t CORE_AnalyzeAdd(uint64_t first, uint64_t end);
/// CORE_AnalyzeAdd of each stretch, in order, into the same cache. Code whose
/// bytes come from the program file (`fromProgramFile`) is decoded on helper
/// threads too, each with a decoder of its own (plug-in operations 35 to 37),
/// and stored by the calling thread in address order; with a disassembly script
/// loaded, or without those operations, one walk on the calling thread.
/// `deferred` (the parallel case only): the call returns at once and the analysis
/// goes on piece by piece in CORE_ContinueCodeAnalysis; a read of the cache
/// (CORE_LoadCachedInst) stores the records around its address first, whatever
/// reads it whole (CORE_AnalysedTotal) or adds to it finishes it first, on
/// whichever thread asks.
uint64_t CORE_AnalyzeStretches(const std::vector<std::pair<uint64_t, uint64_t>>& stretches, bool fromProgramFile,
                               bool deferred = false);
/// Stores up to `records` more instructions of the deferred analysis: true while some remain.
bool CORE_ContinueCodeAnalysis(size_t records);
/// Stores what remains of the deferred analysis.
void CORE_FinishCodeAnalysis();
/// Ends the deferred analysis without the rest (its helper joined, its pieces
/// dropped from the cache): the program goes, or the cache.
void CORE_CancelCodeAnalysis();
/// True while a deferred analysis has pieces left.
bool CORE_CodeAnalysisUnderWay();
/// The cached record at addr: its size, or -1 when none is cached.
int CORE_LoadCachedInst(uint64_t addr, CORE_INST_INFO* info);
/// The debugger wrote target memory [addr, addr + length): the copy of target
/// memory the plug-in reads code through (CORE_MemBufOps) drops those bytes.
void CORE_NoteCodeWritten(uint64_t addr, uint64_t length);
/// Bytes analysed by CORE_AnalyzeAdd since the caches were last reset.
uint64_t CORE_AnalysedTotal();
/// True while CORE_AnalyzeAdd runs on the calling thread.
bool CORE_IsAnalysing();
/// True on a helper thread of CORE_AnalyzeStretches.
bool CORE_IsAnalysisHelper();
/// How many threads the last CORE_AnalyzeStretches decoded on (1: one walk).
unsigned CORE_LastAnalysisThreads();

/// Bytes of code at addr into a buffer of at least 512 bytes: count read, -1.
int CORE_ReadCode(uint64_t addr, uint8_t* buffer);
/// Disassembly text of the instruction at addr: its size (or the plug-in's
/// answer); -1 when no size is known.
int CORE_DisasmInst(uint64_t addr, char* text, uint32_t length);
/// Like CORE_DisasmInst; data items and clipped instructions are printed as data.
int CORE_DisasmOrData(uint64_t addr, char* text, uint32_t length);
/// The size CORE_DisasmOrData gives for a cached instruction that is not
/// clipped, without printing it; -1 where only printing tells (data, clipped
/// or uncached instructions, a disassembly script that prints).
int CORE_CachedInstDisasmSize(uint64_t addr);
/// The encoding of the instruction or data item at addr as objdump writes it
/// ("f000 f8d2", "4b0e", "e92d4010", "20000004") into a buffer of 512
/// characters: its length; negative (nothing written) when addr lies in no
/// known region or the plug-in cannot read code.
int CORE_GetEncodingText(uint64_t addr, char* text);
/// Size of the data item at addr (0 when addr holds instructions).
uint32_t CORE_GetDataItemSize(uint64_t addr);
/// n shortened to end before the next mapping symbol, section start or the
/// address last asked for by the disassembly window.
uint32_t CORE_ClipReadLength(uint64_t addr, uint32_t n);
/// The address the disassembly window last asked to show (CORE_NO_ADDR: none).
void CORE_SetDisasmRequestAddr(uint64_t addr);

/// The disassembly-script bridge (the loaded scripts' printInstAsm and
/// getInstInfo): first non-negative answer of the scripts, else -1. Null: none.
using CORE_DASM_PRINT_FN = int (*)(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode, char* text,
                                   uint32_t length);
using CORE_DASM_INFO_FN = int (*)(uint64_t addr, uint32_t size, uint32_t firstWord, uint8_t mode,
                                  CORE_INST_INFO* info);
/// Whether a script is loaded that may answer (asked on the thread that analyses).
using CORE_DASM_ACTIVE_FN = bool (*)();
void CORE_SetDisasmScriptBridge(CORE_DASM_PRINT_FN print, CORE_DASM_INFO_FN info,
                                CORE_DASM_ACTIVE_FN active = nullptr);

// ---- program regions ------------------------------------------------------------
/// Where the program data table comes from (the snapshot layer's memory items);
/// without a source, or while it holds no item, the loadable segments of the
/// open program file stand in. The source is asked holding the program image
/// lock (program_image_lock.h) shared, and gives the items, their count and a
/// generation that changes whenever the items or the places of their bytes do:
/// the look-ups keep the regions sorted by address until it changes.
void CORE_SetProgramRegionSource(const SNAP_MEM_ITEM* (*items)(uint32_t* count, uint64_t* generation));
/// ELF machine of the region holding addr, 0 when none.
uint32_t CORE_GetRegionAttr(uint64_t addr);
/// 4 for a 32-bit region, 8 for a 64-bit one, else the default pointer size.
uint32_t CORE_GetRegionAccessSize(uint64_t addr);
/// Reads a 1-, 2-, 4- or 8-byte value of the program image in the program's byte order.
int CORE_ReadProgramValue(uint64_t addr, uint32_t size, uint64_t* value);
/// Copies [addr, addr + n) of the program image: true when it holds all of it.
bool CORE_ReadProgramImage(uint64_t addr, uint32_t n, void* out);
/// Swaps 2, 4 or 8 bytes from src into dst: the size.
uint32_t CORE_SwapBytes(uint32_t size, void* dst, const void* src);

/// The state of the target the gate asks about (the main window's view):
/// connected and halted. Without a source the target counts as halted.
void CORE_SetTargetStateSource(bool (*connected)(), bool (*halted)());
/// Connected and not halted: the gate then keeps the plug-in to the program
/// image, and the code may change without notice (CORE_CodeGeneration).
bool CORE_IsTargetRunning();
/// Tells the plug-in of a step of the session through one of its notice entries
/// (skipped when it leaves it empty) and bumps CORE_CodeGeneration: the plug-in
/// may read the code afresh from then on.
void CORE_NotifyPlugin(void (*CorePluginApi::*entry)(int), int scriptHandlesEvent);

// ---- mapping symbols ------------------------------------------------------------
/// Rebuilds the mapping-symbol table for the program file (-1 for none).
int CORE_InitMappingTable(ELF_FILE* file);
/// Position of the mapping entry covering addr, -1.
int64_t CORE_FindFuncIndexByAddr(uint64_t addr);
/// 1 when addr holds data rather than instructions, else 0.
int CORE_IsInCodeRegion(uint64_t addr);
/// The entry at a position: name, class text (plug-in's), start, end, class byte.
int CORE_GetMappingEntry(int64_t index, const char** name, const char** classText, uint64_t* start, uint64_t* end,
                         uint8_t* cls);
/// ELF symbol index of the covering mapping entry, -1.
int64_t CORE_GetMappingSymIndex(uint64_t addr);
/// Entries in the table.
uint32_t CORE_MappingEntryCount();
/// The ELF symbol at addr of the type (2 function, 13 as function, else the
/// program-file search), exact or nearest below: its index or -1.
int64_t CORE_LookupSymbolAddr(uint64_t addr, bool exact, uint32_t type);
/// Plug-in operation 30 with the open program's ELF header, -1 without one.
int CORE_InspectElfHeader(uint32_t* result, uint32_t* byteOrder);

// ---- vector table, base types ------------------------------------------------------
/// Address and size of the vector table (system variables override them).
void CORE_FindVectorTable(uint64_t* addr, uint64_t* size);
/// The plug-in's answer whether addr is a handler of the vector table at base:
/// 0 with *answer set; -1 when the plug-in has no such check or cannot tell.
int CORE_PluginIsVectorEntry(uint64_t addr, uint64_t base, uint64_t size, uint8_t* answer);
/// Reads a pointer-sized value (size class 4 or 8) of target memory through the
/// plug-in: 0, -1 when it offers no such read or the read fails.
int CORE_PluginReadValue(uint64_t addr, uint32_t sizeClass, uint64_t* value);
/// The system variables VAR_VECTORTABLE_ADDR (all ones: automatic) and
/// VAR_VECTORTABLE_SIZE (0: automatic).
void CORE_SetVectorTableOverride(uint64_t addr, uint64_t size);
/// Size of a base type for the ELF class: the plug-in's answer, else the table's; 0.
uint32_t CORE_GetBaseTypeSize(uint32_t elfClass, uint32_t code);
/// The base-type query: plug-in operation 32 first, then the built-in table.
int CORE_QueryBaseType(uint32_t elfClass, uint32_t code, BASE_TYPE_INFO* info);

// ---- target argument layouts (semihosting) -----------------------------------------
struct CORE_ARG_LAYOUT {
    uint32_t (*align)(uint32_t offset, uint32_t kind);
    uint32_t (*swap)(uint32_t kind, uint64_t value, uint64_t* out);
    uint32_t sizes[8];  ///< argument kinds 2..9
};
/// The layout for RISC-V cores (family 19) or for all others.
const CORE_ARG_LAYOUT& CORE_GetArgLayout(bool riscv);
/// Byte size of an argument kind.
uint32_t CORE_ArgKindSize(uint32_t kind);
/// The semihosting service's big-endian flag, which the swap operation follows.
void CORE_SetArgBigEndian(bool on);

// ---- CPU mode ----------------------------------------------------------------------
/// True for the A and R profiles (an exception vector table at 0 or VBAR, a CPSR
/// with modes), false for the M profile, RISC-V and before a plug-in is set up.
bool CORE_IsAProfileCore();
/// The register index of the status register that tells the CPU mode (ARM xPSR
/// or CPSR: 16), -1 when the core shows none (RISC-V).
int CORE_ModeRegIndex();
/// The CPU mode a value of that register stands for (at most 63 characters):
/// M-profile "Thread mode" or "Handler mode (exception n)", A-profile the CPSR
/// mode ("Supervisor mode", ...); empty for a value that names no mode.
std::string CORE_CpuModeText(uint64_t status);

// ---- value cache grid --------------------------------------------------------------
// The cell layout is part of the plug-in interface (core_plugin.h).
int VALCACHE_Init(void* ignored, uint32_t columns, uint32_t entries);
int VALCACHE_Free();
VALCACHE_CELL* VALCACHE_GetCell(uint32_t row, uint32_t column);
/// The cell if it was made already, else null (GetCell makes it): a walk over every
/// column of a grid as deep as the depth limit touches only the frames used so far.
VALCACHE_CELL* VALCACHE_FindCell(uint32_t row, uint32_t column);
int VALCACHE_SetValue(uint32_t row, uint32_t column, uint32_t entry, uint64_t value, uint8_t flag);
int VALCACHE_CopyCell(VALCACHE_CELL* dst, const VALCACHE_CELL* src);
/// Row 0's cells (columns of them) for the plug-in: 0, -1 when the grid is empty.
int VALCACHE_GetRow0(VALCACHE_CELL*** cells, uint32_t* columns);
/// The call-stack depth limit preference the grid is sized by (at least 1).
void CORE_SetCallStackDepthLimit(uint32_t limit);

// ---- register buffers and life cycle ---------------------------------------------------
struct CORE_REGISTER_SET {
    uint32_t count;  ///< highest unwindable core register + 1
    uint32_t width;  ///< 8
    uint64_t* values;
    uint8_t* valid;  ///< 3 = unknown
    uint32_t* regIndex;  ///< core register -> register index
    uint8_t* locations;  ///< 168 bytes per register
};
/// The register set of the current core; null before initialisation.
const CORE_REGISTER_SET* CORE_GetRegisterSet();
/// Core register number of a register index, -1.
int CORE_CoreRegOfIndex(uint32_t regIndex);
/// Register index of a core register number, -1.
int CORE_RegIndexOfCoreReg(uint32_t coreReg);
/// Register-cache index of a DWARF register number, -1 when the core has no
/// such register in its description. DWARF numbers the general registers as
/// the core does (ARM r0-r15 0-15, RISC-V x0-x31 0-31); the floating-point
/// registers (ARM s0-s31 64-95 and d0-d31 256-287, RISC-V f0-f31 32-63) have
/// the register index of their name (core_regs.h).
int CORE_RegIndexOfDwarfReg(uint32_t dwarfReg);
/// The register cache is on: always without a plug-in (the host interface's
/// numbering stands in), with one once it has given its register buffers.
bool CORE_IsRegisterCacheEnabled();
/// The register cache's slots, addressed by register index: a value and its
/// cache state (0 valid, 1 failed, 2 being read, 3 unknown). With a plug-in the
/// slots are the register set's (the core register of the index); without one
/// the host interface's numbering stands in. CORE_ResetCaches sets every state
/// to 3. Reading or writing an index without a slot gives false.
bool CORE_ReadRegisterSlot(uint32_t regIndex, uint64_t* value, uint8_t* state);
bool CORE_WriteRegisterSlot(uint32_t regIndex, uint64_t value, uint8_t state);
void CORE_InvalidateRegisterSlots();
/// Allocates the register buffers by the static information.
int CORE_AllocRegisterBuffers(const CORE_STATIC_INFO& info);
int CORE_BuildRegisterMap();
int CORE_SetupCaches();
void CORE_FreeCaches();
void CORE_ResetCaches();
/// Empties the instruction cache only (the program's code changed).
void CORE_FreeInstCache();
/// Restores the defaults, frees everything and unloads the plug-in: its result.
int CORE_Deinit();
/// True once the static information was read and checked.
bool CORE_IsInitialised();
void CORE_SetInitialised(bool on);
/// The static information the layer holds (defaults without a plug-in).
const CORE_STATIC_INFO& CORE_LayerInfo();
void CORE_SetLayerInfo(const CORE_STATIC_INFO& info);
/// Copies read without a lock.
extern uint32_t CORE_InstAlignCopy, CORE_SpRegCopy, CORE_PcRegCopy;
/// The memory buffer store operations chosen by the address size (set up with
/// the caches); null before. Not on the device thread: the bytes of target
/// writes noted since the last call are dropped from the store first.
const struct MEMBUF_OPS* CORE_MemBufOps();

/// Hands the layer to the program-file interface (sizes, data in code, the
/// mapping table when a file opens). Called once at start-up.
void CORE_RegisterWithProgramFile();
