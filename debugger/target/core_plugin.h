#pragma once
/// Core-support plug-ins: one shared library per processor architecture that
/// answers what the debugger must know about an instruction set and a register
/// file. This file holds the binary interface (records and operation tables,
/// little-endian) and the host that chooses, loads, initialises and unloads the
/// plug-in. A plug-in exports four functions:
///   int CORE_PLUGIN_GetAPI(CorePluginApi* table, uint32_t size, uint32_t coreId);
///   int CORE_PLUGIN_SetAPI(const CorePluginDebuggerOps* ops, uint32_t size);
///   int CORE_PLUGIN_GetVersion(uint32_t* version);
///   int CORE_PLUGIN_GetName(char* buffer, uint32_t size);

#include <cstddef>
#include <cstdint>
#include <string>

#include "core_base_type.h"

extern "C" {

/// Static core information (96 bytes), filled by plug-in operation 9.
struct CORE_STATIC_INFO {
    uint32_t defaultPointerSize;
    uint32_t addrSize;
    uint32_t regCount;
    uint32_t regSize;
    uint32_t pcRegSize;
    uint32_t spRegSize;
    /// Registers a call may change (bit r: core register r below 64): the
    /// caller-saved set of the core's calling convention. The debugger reads
    /// this one of the four plug-in-owned fields; the others stay unread.
    uint64_t callerSavedRegs;
    uint64_t unread[3];
    uint32_t instAlign;
    uint32_t minInstLen;
    uint32_t maxInstLen;
    uint32_t maxMnemonicLen;
    uint32_t highestRegIndex;
    uint32_t highestUnwindReg;
    uint32_t registerWindowValue;
    uint32_t spReg;
    uint32_t lrReg;
    uint32_t pcReg;
};

/// One vector catch as plug-in operation 7 reports it. Called with row 0 and no
/// record, the operation gives the number of catches; with a record, it fills
/// the row's (0 or more; negative: no such row). Bit n of the index masks is
/// the catch of row n.
struct CORE_VECTOR_CATCH_INFO {
    uint32_t size;              ///< bytes of the record (set by the caller)
    uint32_t IndexMask;         ///< the catches in force
    uint32_t InitialIndexMask;  ///< the catches to set when the plug-in is loaded
    uint32_t reserved;
    const char* Name;         ///< plug-in owned
    const char* Description;  ///< plug-in owned
};

/// Instruction information record (112 bytes), filled by plug-in operation 14.
/// `flags` is the class word (CORE_INST_CLASS_BITS); the 88 bytes after it
/// belong to the plug-in; the stand-in plug-ins put `CORE_INST_FLOW` there.
struct CORE_INST_INFO {
    uint32_t firstWord;
    uint32_t size;
    uint64_t value64;  ///< a branch's destination, a table branch's table, a literal's or ADR's address; all ones when unknown
    int32_t value32;
    uint32_t flags;  ///< class word; bit 0: recognised
    uint8_t plugin[88];
};

/// Bits of the class word.
enum CORE_INST_CLASS_BITS : uint32_t {
    CORE_CLASS_ANALYSED = 1u << 0,
    CORE_CLASS_FLOW = 1u << 1,      ///< changes the flow: branch, call or return
    CORE_CLASS_EXCEPTION = 1u << 2, ///< raises an exception: SVC, BKPT, UDF, ECALL, EBREAK
    CORE_CLASS_HAS_DEST = 1u << 3,  ///< a branch whose destination (or table) is in value64
    CORE_CLASS_CALL = 1u << 4,
    CORE_CLASS_RETURN = 1u << 5,
    CORE_CLASS_LOADS_DATA = 1u << 6,  ///< value64 is the address of data the instruction loads
    CORE_CLASS_HAS_TARGET = 1u << 7,  ///< value64 is a target address (branch, literal, ADR)
    CORE_CLASS_STEP_OVER = 1u << 8,   ///< a breakpoint instruction of the program's own: a resume steps past it
    CORE_CLASS_FILLER = 1u << 10,     ///< a no-operation that pads code to an alignment
    CORE_CLASS_CONDITIONAL = 1u << 11,  ///< may also fall through
};

/// Control flow of an analysed instruction, as the stand-in plug-ins describe it
/// in the plug-in part of the record. Bits 1 and 2 are where readers of the
/// record's plug-in part expect the table-branch marks.
enum CORE_FLOW_BITS : uint32_t {
    CORE_FLOW_BRANCH = 1u << 0,       ///< may change the flow (any branch, call or return)
    CORE_FLOW_TABLE = 1u << 1,        ///< a table branch; `dest` is the table
    CORE_FLOW_TABLE_HALF = 1u << 2,   ///< its entries are 16 bits wide (else 8)
    CORE_FLOW_CALL = 1u << 3,
    CORE_FLOW_RETURN = 1u << 4,
    CORE_FLOW_CONDITIONAL = 1u << 5,  ///< may also fall through
    CORE_FLOW_INDIRECT = 1u << 6,     ///< destination from a register or memory
    CORE_FLOW_HAS_DEST = 1u << 7,     ///< `dest` holds the destination
    CORE_FLOW_SP_ADJUST = 1u << 8,    ///< `spAdjust` holds the stack pointer change
};

/// What an instruction does to the registers, for unwinding without frame
/// information (`regFlags` bits).
enum CORE_REG_BITS : uint32_t {
    CORE_REGS_VALID = 0x1,
    CORE_REGS_WRITES = 0x8,    ///< writes the registers of `dstRegs`
    CORE_REGS_SP_OP = 0x20,    ///< push, pop or stack adjustment
    CORE_REGS_STORES = 0x40,   ///< stores `srcRegs` (but the base) to memory
    CORE_REGS_LOADS = 0x80,    ///< loads `dstRegs` from the stack at SP + `offset` (a restore)
};
/// Bytes of each register set: bit r of byte r/8 for register r.
constexpr uint32_t kCoreRegSetBytes = 8;
/// On a core whose unwindable registers end below it, bit kCoreDoubleRegBit + n
/// of a register set names the 8-byte floating-point register d n (a VFP push).
constexpr uint32_t kCoreDoubleRegBit = 32;

struct CORE_INST_FLOW {
    uint32_t bits;
    int32_t spAdjust;
    uint64_t dest;
    uint32_t regFlags;
    uint32_t mode;  ///< instruction set: 1 Thumb, 2 ARM, 0 other or unknown
    int64_t offset;  ///< stack pointer change of a stack operation, stack offset of a store
    uint8_t srcRegs[kCoreRegSetBytes];
    uint8_t dstRegs[kCoreRegSetBytes];
};
static_assert(sizeof(CORE_INST_FLOW) <= 88, "plug-in part of the instruction record");

/// The description of a target exception (3173 bytes), filled by plug-in
/// operation 15 after the target stopped. Texts are NUL-terminated 8-bit text
/// (Latin-1), cut at the end of their field.
struct TargetExceptionRecord {
    uint8_t present;       ///< non-zero when the record describes an exception
    char title[100];       ///< empty: the dialog says "Target Exception"
    char text[2048];       ///< the explanation shown in the text pane
    char registers[1024];  ///< register paths separated by ",", path parts by "."
};

/// One cell of the value cache grid: per register a value (`width` bytes), a
/// state (1 invalid, 0 valid) and a 168-byte location record; the two 64-bit
/// fields hold the function range of the frame the cell belongs to. The plug-in
/// sees the cells of row 0 and the cell of a frame it is asked to unwind.
struct VALCACHE_CELL {
    uint32_t id;
    uint64_t field1, field2;
    uint32_t count;
    uint32_t width;
    uint8_t* values;
    uint8_t* flags;     ///< 1 invalid, 0 valid
    uint8_t* locations; ///< 168 bytes per entry
};
constexpr uint32_t kValcacheLocationSize = 168;

/// A location record as the plug-in writes register rules into the debugger's
/// buffers (168 bytes, the value cache grid's rule record): `count` pieces.
/// Piece kinds a plug-in's rule uses: 1 value, 2 memory at `address`, 4 register
/// `reg` (1035 same value, 1034 lost), 5 register plus `offset`, 7 value SP plus
/// `offset`, 9 value CFA plus `offset`, 10 memory at SP plus `offset`, 12 memory
/// at CFA plus `offset`.
struct CORE_LOC_PIECE {
    uint32_t kind;
    uint64_t address;
    uint64_t size;
    uint32_t reg;
    int64_t offset;
    uint64_t value;
    uint32_t nestedKind;
    uint64_t nestedAddress;
    uint64_t nestedReg;
    int64_t nestedOffset;
};
struct CORE_LOC {
    uint32_t count;
    CORE_LOC_PIECE pieces[2];
};
enum CORE_LOC_KIND : uint32_t { CORE_LOC_SP_VALUE = 7, CORE_LOC_SP_MEMORY = 10 };
constexpr uint32_t CORE_REG_LOST = 1034, CORE_REG_SAME_VALUE = 1035;

/// What the plug-in's unwind operation (position 13) fills for one frame; the
/// debugger's own unwinding sources deliver their rules in the same form.
struct UNWIND_RECORD {
    uint32_t capacity;  ///< rule records in `rules`
    uint32_t filled;    ///< rules the source produced
    uint8_t stackUsageMark;  ///< the stack usage sum restarts below this frame's callee
    uint8_t advanceMark;     ///< the return address found is the next instruction to run, not one after a call
    uint8_t reserved[6];
    uint64_t correctedSp;  ///< this frame's SP; all ones = no correction
    uint64_t correctedPc;  ///< this frame's PC; all ones = no correction
    CORE_LOC* rules;       ///< by register number: where the caller's value of the register is
};

/// Initialisation record (2064 bytes) passed to Init and reconfigure.
struct CORE_INIT_RECORD {
    uint32_t coreId;
    uint32_t bigEndian;
    uint32_t endianFlag2;
    uint32_t disasmFlags;
    char pluginPath[2048];
};

/// One instruction-set extension a core offers (`available` non-zero when usable).
struct CORE_INST_SET_EXTENSION {
    uint32_t reserved;
    uint8_t available;
    const char* name;   ///< shown in lists
    const char* value;  ///< the Project.ConfigDisassembly argument
};

/// The initial PC/SP record of a new project.
struct CORE_SCRIPT_FUNC_PARAS {
    uint32_t PCMode;  ///< 0 not set, 1 ELF entry, 2 vector table, 3 read from PCLocation, 4 set to PCLocation
    uint32_t SPMode;  ///< 0 not set, 2 vector table, 3 read from SPLocation, 4 set to SPLocation
    char PCLocation[512];
    char SPLocation[512];
};

/// The plug-in's operation table (46 positions); null entries are operations it
/// does not offer. Only the positions the debugger calls with a fixed meaning are
/// typed; the others keep their place.
struct CorePluginApi {
    int (*Init)(const CORE_INIT_RECORD* record);                                            // 0
    int (*Deinit)();                                                                          // 1
    int (*Reconfigure)(const CORE_INIT_RECORD* record);                                     // 2
    int (*ReadRegs)(uint32_t count, const uint32_t* indices, uint32_t bytes, uint64_t* values, uint8_t* status);  // 3
    int (*WriteRegs)(uint32_t count, const uint32_t* indices, uint32_t bytes, const uint64_t* values, uint32_t);  // 4
    /// System registers by name: (name, 8, value) → 0. The register model also
    /// asks (name, 0, 0) of the write, which writes nothing.
    int (*ReadSysReg)(const char* name, uint32_t size, uint64_t* value);                    // 5
    int (*WriteSysReg)(const char* name, uint32_t size, uint64_t value);                    // 6
    /// The vector catches the core offers: (0, record) → 0 with the record filled.
    int (*GetVectorCatchInfo)(uint32_t row, CORE_VECTOR_CATCH_INFO* info);                   // 7
    /// Catches the exceptions of the index mask (bit n: row n of operation 7) → 0.
    int (*SetVectorCatch)(uint32_t mask);                                                     // 8
    int (*GetStaticInfo)(CORE_STATIC_INFO* info, uint32_t size);                            // 9
    /// Notices of the debug session's steps, on the GUI thread; the argument is 1
    /// when the project script has a handler of the same event (which then does
    /// the work a plug-in might otherwise do itself).
    void (*AfterTargetConnect)(int scriptHandlesEvent);                                       // 10
    void (*BeforeTargetDisconnect)(int scriptHandlesEvent);                                   // 11
    void (*AfterTargetReset)(int scriptHandlesEvent);                                         // 12
    /// Unwinds a frame the debugger's own sources cannot: the frame's cell and
    /// the record, each passed twice (in and out) → 0 unwound, non-zero not.
    int (*UnwindFrame)(VALCACHE_CELL* cell, UNWIND_RECORD* record, VALCACHE_CELL* cellOut,
                       UNWIND_RECORD* recordOut);                                             // 13
    int (*AnalyzeInst)(uint32_t regionAttr, uint64_t addr, CORE_INST_INFO* info);            // 14
    int (*GetExceptionInfo)(TargetExceptionRecord* record, uint32_t size);                  // 15
    /// Instruction-set extensions: (-1, null) → their number; (i, entry) → 0 with the entry filled.
    int (*GetInstSetExtension)(int index, CORE_INST_SET_EXTENSION* entry);                   // 16
    int (*GetRegIndex)(uint32_t coreReg);                                                     // 17
    void (*AfterTargetHalt)(int scriptHandlesEvent);                                          // 18
    void (*BeforeTargetResume)(int scriptHandlesEvent);                                       // 19
    /// The file name of the core's register description (root `cpu`): 0 with
    /// the name in the buffer, resolved by the debugger beside the plug-in.
    int (*GetRegisterFile)(uint32_t coreId, char* buffer, uint32_t size);                   // 20
    /// The name of a frame the plug-in unwound: 0 with the text in the buffer.
    int (*GetFrameName)(const VALCACHE_CELL* cell, char* buffer, uint32_t size);             // 21
    int (*ReadInstBytes)(uint32_t regionAttr, uint64_t addr, uint32_t size, uint8_t* buffer, uint32_t capacity);  // 22
    int (*Disassemble)(uint32_t regionAttr, uint64_t addr, uint32_t size, char* text, uint32_t length);           // 23
    int (*ReadRawBytes)(uint64_t addr, uint32_t count, uint8_t* buffer, uint32_t capacity);  // 24
    int (*FormatData)(uint64_t addr, uint32_t count, char* text, uint32_t length);           // 25
    /// After a program download or file load, with whether the project script
    /// defines AfterTargetDownload.
    void (*AfterTargetDownload)(int scriptHandlesEvent);                                      // 26
    int (*GetMappingPrefix)(char* buffer, uint32_t size);                                    // 27
    int (*ClassifyMappingSymbol)(const char* name, uint8_t* cls, char* text, uint32_t length);  // 28
    /// The debugger wrote target memory [addr, addr + length) (a register-free
    /// write: script, Memory window, fill, load): any copy of code there is out of
    /// date. Called on the thread that wrote.
    void (*TargetMemoryWritten)(uint64_t addr, uint64_t length);                              // 29
    int (*InspectElfHeader)(uint32_t size, const uint8_t* header, uint32_t* result, uint32_t* byteOrder);  // 30
    /// The open program's entry point (all ones: none), told before each
    /// session notice, so a core whose reset does not lead into the program can
    /// start it where it begins; an ARM entry in Thumb code has bit 0 set.
    void (*SetProgramEntry)(uint64_t entry);                                                  // 31
    int (*GetBaseType)(uint32_t elfClass, uint32_t code, BASE_TYPE_INFO* record);            // 32
    /// Whether addr is a handler named by the vector table at base (size bytes):
    /// 0 with *answer 1 (yes) or 0 (no); negative when it cannot tell.
    int (*IsVectorEntry)(uint64_t addr, uint64_t base, uint64_t size, uint8_t* answer);      // 33
    /// Reads a pointer-sized value (size class 4 or 8) of target memory at addr: 0.
    int (*ReadValue)(uint64_t addr, uint32_t sizeClass, uint64_t* value);                    // 34
    /// A decoder of the plug-in's own for one thread of a program's analysis,
    /// apart from the one operation 14 shares between threads: null when the
    /// plug-in offers none (the analysis then stays on one thread). Operation 36
    /// analyses with it as 14 does; 37 frees it. A decoder is used by one thread.
    void* (*OpenAnalysisDecoder)();                                                           // 35
    int (*AnalyzeInstWith)(void* decoder, uint32_t regionAttr, uint64_t addr, CORE_INST_INFO* info);  // 36
    void (*CloseAnalysisDecoder)(void* decoder);                                              // 37
    /// Semihosting: starts with the settings text (UTF-8): 0, -1 error, other failure.
    int (*InitSemihosting)(const char* settings);                                            // 38
    int (*DeinitSemihosting)();                                                               // 39
    /// A halt at `addr` (all ones: at the semihosting stop point): 1 a request
    /// (operation and parameter filled), 3 resume without a halt report, 4 a trap
    /// that is no request, other values a plain halt. Called on the worker thread.
    int (*CheckSemihostingHalt)(uint64_t addr, uint64_t* operation, uint64_t* parameter);  // 40
    /// Writes the result of the request last reported and steps past its trap.
    int (*FinishSemihostingOperation)(uint64_t result);                                      // 41
    /// What the trap last reported as no request was; null when nothing is known.
    const char* (*GetSemihostingTrapText)();                                                  // 42
    /// The body a generated project file offers for an event handler (event id,
    /// the new project's core parameters, may be null): 0 with a zero-terminated
    /// body in the buffer; non-zero: the file keeps its own body.
    int (*GetEventHandlerBody)(int eventId, const char* coreParameters, char* body, int bodySize);  // 43
    /// The default initial PC and SP of a core family → 0 with the record filled.
    int (*GetDefaultRegInit)(int family, CORE_SCRIPT_FUNC_PARAS* record);                    // 44
    int (*GetVectorTableDefaults)(uint32_t* minimum, uint32_t* defaultSize);                 // 45
};

/// The program-file operations of the debugger interface (positions 2 to 11), as
/// the plug-in calls them; `name` texts stay valid while the program file is open.
using DEBUGGER_GetFuncRange_Fn = int (*)(uint64_t addr, const char** name, uint64_t* start, uint64_t* end);
using DEBUGGER_GetSymbolAddr_Fn = int (*)(uint64_t addr, const char** name, uint64_t* offset);
using DEBUGGER_GetSymbolInfo_Fn = int (*)(uint64_t addr, const char** name, uint64_t* symbolAddr);
using DEBUGGER_ReadProgramData_Fn = int (*)(uint64_t addr, uint32_t length, void* buffer);
using DEBUGGER_ReadProgramFile_Fn = int (*)(uint64_t addr, uint32_t length, void* buffer);
using DEBUGGER_GetVectorTableInfo_Fn = int (*)(void** cells);
using DEBUGGER_ReadFrameReg_Fn = int (*)(const int* frame, uint32_t reg, uint32_t length, void* buffer);
using DEBUGGER_ReadCachedReg_Fn = int (*)(uint32_t reg, uint32_t length, void* buffer);
using DEBUGGER_Output_Fn = int (*)(const char* text, int type);
using DEBUGGER_GetNextCodeRange_Fn = int (*)(uint64_t addr, uint64_t* start, uint64_t* end);

/// Indices of the operations in the table the plug-in receives (position - 2).
enum CORE_DEBUGGER_OP : int {
    DBGOP_GET_FUNC_RANGE = 0,
    DBGOP_GET_SYMBOL_ADDR = 1,
    DBGOP_GET_SYMBOL_INFO = 2,
    DBGOP_READ_PROGRAM_DATA = 3,
    DBGOP_READ_PROGRAM_FILE = 4,
    DBGOP_GET_VECTOR_TABLE_INFO = 5,
    DBGOP_READ_FRAME_REG = 6,
    DBGOP_READ_CACHED_REG = 7,
    DBGOP_OUTPUT = 8,
    DBGOP_GET_NEXT_CODE_RANGE = 9,
    DBGOP_READ_REGS_64 = 19,
    DBGOP_READ_SYSTEM_REG = 20,
    DBGOP_WRITE_REGS_64 = 24,
    DBGOP_WRITE_SYSTEM_REG = 25,
    DBGOP_WRITE_VECTOR_CATCH = 26,
};

/// The debugger's operations handed to the plug-in (positions 2 to 28 of the
/// debugger interface, 27 entries). Positions 12 to 28 are the locked
/// host-interface entry points, so the plug-in reaches the target under the
/// same lock as every other target operation.
struct CorePluginDebuggerOps {
    void* fn[27];
};

}  // extern "C"

static_assert(sizeof(CORE_STATIC_INFO) == 96, "static core information");
static_assert(sizeof(CORE_INST_INFO) == 112, "instruction information record");
static_assert(sizeof(CORE_INIT_RECORD) == 2064, "initialisation record");
static_assert(sizeof(CorePluginApi) == 368, "plug-in operation table");
static_assert(sizeof(CORE_SCRIPT_FUNC_PARAS) == 1032, "initial PC/SP record");
static_assert(offsetof(CORE_INST_SET_EXTENSION, available) == 4 && offsetof(CORE_INST_SET_EXTENSION, name) == 8 &&
                  offsetof(CORE_INST_SET_EXTENSION, value) == 16,
              "extension entry");
static_assert(offsetof(CorePluginApi, GetInstSetExtension) == 16 * 8 &&
                  offsetof(CorePluginApi, GetDefaultRegInit) == 44 * 8,
              "wizard operations");
static_assert(sizeof(TargetExceptionRecord) == 3173 && offsetof(TargetExceptionRecord, text) == 101 &&
                  offsetof(TargetExceptionRecord, registers) == 2149,
              "target exception record");
static_assert(sizeof(CorePluginDebuggerOps) == 216, "debugger interface");
static_assert(sizeof(CORE_LOC) == kValcacheLocationSize, "location record");
static_assert(sizeof(UNWIND_RECORD) == 40 && offsetof(UNWIND_RECORD, correctedSp) == 16 &&
                  offsetof(UNWIND_RECORD, rules) == 32,
              "unwind record");
static_assert(offsetof(CorePluginApi, UnwindFrame) == 13 * 8 && offsetof(CorePluginApi, GetFrameName) == 21 * 8 &&
                  offsetof(CorePluginApi, GetRegisterFile) == 20 * 8 &&
                  offsetof(CorePluginApi, AnalyzeInst) == 14 * 8 && offsetof(CorePluginApi, Disassemble) == 23 * 8 &&
                  offsetof(CorePluginApi, GetExceptionInfo) == 15 * 8 &&
                  offsetof(CorePluginApi, IsVectorEntry) == 33 * 8 && offsetof(CorePluginApi, ReadValue) == 34 * 8 &&
                  offsetof(CorePluginApi, OpenAnalysisDecoder) == 35 * 8 &&
                  offsetof(CorePluginApi, CloseAnalysisDecoder) == 37 * 8 &&
                  offsetof(CorePluginApi, InitSemihosting) == 38 * 8 &&
                  offsetof(CorePluginApi, GetSemihostingTrapText) == 42 * 8 &&
                  offsetof(CorePluginApi, GetVectorTableDefaults) == 45 * 8,
              "operation positions");
static_assert(offsetof(CorePluginApi, AfterTargetConnect) == 10 * 8 &&
                  offsetof(CorePluginApi, AfterTargetReset) == 12 * 8 &&
                  offsetof(CorePluginApi, AfterTargetHalt) == 18 * 8 &&
                  offsetof(CorePluginApi, BeforeTargetResume) == 19 * 8 &&
                  offsetof(CorePluginApi, AfterTargetDownload) == 26 * 8 &&
                  offsetof(CorePluginApi, SetProgramEntry) == 31 * 8 &&
                  offsetof(CorePluginApi, TargetMemoryWritten) == 29 * 8,
              "session notices");

/// 1 ARM, 2 RISC-V, 0 other, by the family (top byte) of the core identifier.
int CORE_GetArchOfCoreId(uint32_t coreId);

/// Checks the static information; the first fault goes to the output operation
/// (type 0) and gives -1.
int CORE_CheckStaticInfo(const CORE_STATIC_INFO& info);

/// Folder of the core-support plug-ins (the application's plug-in folder + "/Core").
void CORE_SetPluginFolder(const std::string& folder);
/// The plug-in file for a core: 0, or -1 with an empty path for a family without one.
int SelectCorePlugin(uint32_t coreId, std::string* path);
/// 0 when the file names (after the last separator) are equal ignoring case.
int CORE_ComparePluginFileNames(const char* a, const char* b);

/// What the layers above supply for the initialisation record: the project's
/// plug-in path (read and set; `Project.SetCorePlugin`), the dialog that asks
/// the user for the plug-in file (0 when a file was accepted; only called when
/// dialogs are allowed) and the disassembler option bits (the system variable
/// with the preferences applied). The application installs them at start-up;
/// without them there is no project path, no dialog and no option bits.
struct CORE_PLUGIN_PATH_SOURCES {
    std::string (*projectPath)() = nullptr;
    void (*setProjectPath)(const std::string& path) = nullptr;
    int (*askPath)(std::string* path) = nullptr;
    uint32_t (*disasmFlags)() = nullptr;
};
void CORE_SetPluginPathSources(const CORE_PLUGIN_PATH_SOURCES& sources);
/// The loaded plug-in's handler body of an event (operation 43): its answer,
/// -1 without an initialised plug-in or without the operation.
int CORE_GetEventHandlerBody(int eventId, const char* coreParameters, char* body, int bodySize);
/// The user chose the plug-in file in this session (set by CORE_AskPluginPath).
void CORE_SetUserChosePluginPath(bool chosen);
/// The project's plug-in path for a core: 0 with the path; -1 when the project
/// names none. After the user chose a file in this session, a project path
/// whose file name is not the core's own plug-in's is dropped (the device
/// changed to another family).
int CORE_GetProjectPluginPath(uint32_t coreId, std::string* path);
/// Asks the user for the plug-in file: 0 with the path, which also becomes the
/// project's; -1 when refused or when no dialog is installed.
int CORE_AskPluginPath(std::string* path);
/// The initialisation record for a core: byte order from the device
/// controller, disassembler option bits, and the plug-in path: the project's,
/// else the core's own plug-in file when it exists (or whenever dialogs are not
/// allowed), else the user's choice when `interactive`; empty when none.
void CORE_BuildInitRecord(uint32_t coreId, bool interactive, CORE_INIT_RECORD* record);
/// 0 when the record names a core and an existing plug-in file; otherwise the
/// project warning is logged and -1.
int CORE_CheckInitRecord(const CORE_INIT_RECORD& record);

/// Binds one export of the loaded plug-in, reporting a missing one.
void* CheckCorePluginFunctions(const char* name);
/// Loads the plug-in named by the record, exchanges the tables and runs Init: 0 or -1.
int LoadCorePlugin(const CORE_INIT_RECORD* record);
/// Runs Deinit and unloads: the Deinit result.
int DeinitCorePlugin();
/// The loaded plug-in's table (all null when none is loaded).
const CorePluginApi& CORE_PluginApi();
/// Tells the plug-in of a target memory write of the debugger's (TargetMemoryWritten).
void CORE_NotePluginMemoryWritten(uint64_t addr, uint64_t length);
/// The plug-in's name and version, read when it was loaded.
std::string CORE_PluginName();

/// The output operation the plug-in and the host write messages through
/// (type 0 error, 1 warning, 2 information): 0, -1 for another type.
int DEBUGGER_Output(const char* text, int type);
/// Receives what DEBUGGER_Output writes (tests, the GUI); the default logs
/// through the device controller's event path.
void CORE_SetOutputSink(void (*sink)(const char* text, int type));

/// Loads and initialises the plug-in for the record, reads and checks its static
/// information and publishes what the controller uses (PC, SP and LR numbers,
/// alignment, address size): 0, or -1 with the plug-in unloaded.
int CORE_InitPlugin(const CORE_INIT_RECORD* record);
/// De-initialises and unloads the plug-in: its Deinit result.
int CORE_DeinitPlugin();
/// The static information read at initialisation.
const CORE_STATIC_INFO& CORE_StaticInfo();
/// The initialisation record of the plug-in last initialised (zero when none).
const CORE_INIT_RECORD& CORE_SavedInitRecord();
/// Applies changed disassembler settings (or the same plug-in file chosen again)
/// to the initialised plug-in with the record: 0, -1, or the plug-in's non-zero
/// answer.
int CORE_ReconfigurePlugin(const CORE_INIT_RECORD* record);
/// True while a plug-in is initialised.
bool CORE_PluginInitialised();
/// Asks the initialised plug-in anew for the register index of each core
/// register (a connected target can have other registers than the core
/// description read at initialisation): 0, -1 without a plug-in.
int CORE_MapRegisterIndices();
