#pragma once
/// What the device controller asks of the open program file while stepping
/// and while keeping the execution state: functions and source lines by
/// address. The program-file layer installs the queries when a program is
/// open; without them every address has no function and no line.

#include <cstdint>
#include <vector>

struct DEVICE_FUNC {
    uint64_t handle = 0;  ///< 0 = none
    uint64_t start = 0;
    uint64_t size = 0;
    uint32_t symKind = 0;
    /// Described by the debug information (a compiler's function, which has a
    /// prologue before its body's first line), not only by the symbol table.
    bool described = false;
    /// An inline expansion: code of another function copied into its caller
    /// (its frame is the caller's, its handle none of a callable function).
    bool inlined = false;
};

struct DEVICE_SRCLOC {
    int32_t file = -1;
    uint32_t line = 0;
    bool operator==(const DEVICE_SRCLOC&) const = default;
};

/// An inline expansion's place in its caller: the function or expansion whose
/// code holds it and the line of its call.
struct DEVICE_INLINE_CALL {
    DEVICE_FUNC caller;
    DEVICE_SRCLOC callLoc;
};

/// A piece of a function's or an expansion's code: [start, end).
struct DEVICE_RANGE {
    uint64_t start = 0, end = 0;
};

/// The line table at an address: whether a statement row begins there, whether
/// any row (a statement or not) does, and the line of the row that covers it,
/// counting every row (the line a step that lands inside a row goes on with),
/// and where that row begins (kNone64 when unknown).
struct DEVICE_ROW_AT {
    bool statementStart = false;
    bool rowStart = false;
    DEVICE_SRCLOC loc;
    uint64_t rowAddr = ~0ull;
};

/// How the canonical frame address (CFA) of the frame at an address is found:
/// the value of a register (the core's register index) plus an offset.
struct DEVICE_CFA_RULE {
    bool known = false;
    uint32_t regIndex = 0;
    int64_t offset = 0;
};

/// Bits of the class word the controller reads (the core-support layer's
/// instruction classes).
enum DEVICE_INST_CLASS : uint32_t {
    DEVICE_INST_FLOW = 1u << 1,    ///< changes the flow: branch, call or return
    DEVICE_INST_CALL = 1u << 4,    ///< a call: the flow comes back after it
    DEVICE_INST_STEP_OVER = 1u << 8,  ///< a breakpoint of the program's own: a resume starts past it
    DEVICE_INST_BRANCH = 1u << 9,  ///< a branch that never comes back
};

/// The instruction set of the code at an address (the core-support plug-in's
/// modes): ARM or Thumb where it tells them apart, else unknown (RISC-V).
enum DEVICE_INST_SET : uint32_t {
    DEVICE_INST_SET_UNKNOWN = 0,
    DEVICE_INST_SET_THUMB = 1,
    DEVICE_INST_SET_ARM = 2,
};

struct DEVICE_PROGRAM_QUERIES {
    DEVICE_FUNC (*GetFuncByAddr)(uint64_t addr) = nullptr;
    /// Whether addr lies in the code of the function or inline expansion
    /// handle (any of its ranges, the expansions inside it included).
    bool (*IsInFunc)(uint64_t addr, uint64_t handle) = nullptr;
    /// Every piece of the code of the function or inline expansion handle, as
    /// the program file lists them (none joined across a gap).
    std::vector<DEVICE_RANGE> (*GetFuncRanges)(uint64_t handle) = nullptr;
    /// The caller and call line of the inline expansion handle at addr (no
    /// caller when handle is no expansion there).
    DEVICE_INLINE_CALL (*GetInlineCall)(uint64_t addr, uint64_t handle) = nullptr;
    bool (*HasLineInfo)(uint64_t addr) = nullptr;
    DEVICE_SRCLOC (*GetSrcLocByAddr)(uint64_t addr) = nullptr;
    /// Address of the next line-table row after addr; ~0 when none.
    uint64_t (*GetNextLineAddr)(uint64_t addr) = nullptr;
    /// All line entries at addr.
    std::vector<DEVICE_SRCLOC> (*GetLineEntriesByAddr)(uint64_t addr) = nullptr;
    /// The rows of the line table at addr.
    DEVICE_ROW_AT (*GetRowAt)(uint64_t addr) = nullptr;
    /// The CFA rule of the call-frame information at addr (none known where no
    /// FDE covers it or the rule is no register plus offset).
    DEVICE_CFA_RULE (*GetCfaRule)(uint64_t addr) = nullptr;
    /// End of the program's code; ~0 when unknown.
    uint64_t (*GetCodeEndAddr)() = nullptr;
    /// The instruction at addr, as the core-support layer analyses it: 0 with
    /// its size, class word (DEVICE_INST_CLASS) and, for a branch or call whose
    /// destination the instruction holds, that destination (else all ones); -1
    /// when addr holds data or nothing can be decoded there.
    int (*AnalyzeInst)(uint64_t addr, uint32_t* size, uint32_t* flags, uint64_t* dest) = nullptr;
    /// Whether addr lies in a code range whose instruction information was
    /// read (the instruction cache's analysed ranges).
    bool (*IsInAnalysedCode)(uint64_t addr) = nullptr;
    /// The instruction at addr, from the instruction cache, else as the
    /// core-support layer analyses it: 0 with its size and instruction set (the
    /// ELF's mapping symbols or the core decide ARM or Thumb); -1 when addr
    /// holds data or nothing can be decoded there.
    int (*InstSetAt)(uint64_t addr, uint32_t* size, DEVICE_INST_SET* set) = nullptr;
    /// As InstSetAt, with the class word (DEVICE_INST_CLASS) in place of the
    /// instruction set.
    int (*InstClassAt)(uint64_t addr, uint32_t* size, uint32_t* flags) = nullptr;
    /// Address of the program's symbol (a function or an ELF symbol) named
    /// `name`; ~0 when it has none.
    uint64_t (*GetSymbolAddr)(const char* name) = nullptr;
    /// The debugger wrote target memory [addr, addr + length): what the
    /// core-support layer derived from the code there is out of date.
    void (*TargetMemoryWritten)(uint64_t addr, uint64_t length) = nullptr;
};

/// Installs (or with null removes) the queries; not while a job runs.
void DEVICE_SetProgramQueries(const DEVICE_PROGRAM_QUERIES* queries);

// Query helpers answering "nothing" when no program is open.
DEVICE_FUNC DEVICE_GetFuncByAddr(uint64_t addr);
bool DEVICE_IsInFunc(uint64_t addr, uint64_t handle);
DEVICE_INLINE_CALL DEVICE_GetInlineCall(uint64_t addr, uint64_t handle);
std::vector<DEVICE_RANGE> DEVICE_GetFuncRanges(uint64_t handle);
bool DEVICE_HasLineInfo(uint64_t addr);
DEVICE_SRCLOC DEVICE_GetSrcLocByAddr(uint64_t addr);
uint64_t DEVICE_GetNextLineAddr(uint64_t addr);
std::vector<DEVICE_SRCLOC> DEVICE_GetLineEntriesByAddr(uint64_t addr);
DEVICE_ROW_AT DEVICE_GetRowAt(uint64_t addr);
uint64_t DEVICE_GetCodeEndAddr();
uint64_t DEVICE_GetSymbolAddr(const char* name);
DEVICE_CFA_RULE DEVICE_GetCfaRule(uint64_t addr);
int DEVICE_AnalyzeInst(uint64_t addr, uint32_t* size, uint32_t* flags, uint64_t* dest = nullptr);
int DEVICE_InstSetAt(uint64_t addr, uint32_t* size, DEVICE_INST_SET* set);
int DEVICE_InstClassAt(uint64_t addr, uint32_t* size, uint32_t* flags);
bool DEVICE_IsInAnalysedCode(uint64_t addr);
/// After every target memory write of the debugger's: bumps CORE_CodeGeneration
/// and tells the core-support layer (TargetMemoryWritten).
void DEVICE_NoteTargetMemoryWritten(uint64_t addr, uint64_t length);

// Memory-access flags for callers (bits of CDevice::ReadMem's flags): the
// access may start before the initial program operation (1), bit 1 passed on
// (2), a short chunk is retried item by item (4), a running target is halted
// for the access (8, only without background memory access), a write is
// bracketed as a download (16), and (64, kMemAccessHaltedOnly) the access is
// of the halted target's state and is refused once the target runs, even where
// memory can be read in the background.
constexpr uint32_t kMemAccessHaltedOnly = 1u << 6;
uint32_t GetDefaultMemAccessFlags();
uint32_t GetMemAccessFlagsAt(uint64_t addr);
uint32_t GetChunkMemAccessFlags(bool itemWise);
uint32_t GetMemAccessFlagsIn(uint64_t addr);
