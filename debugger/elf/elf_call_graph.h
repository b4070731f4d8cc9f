#pragma once
/// Call-graph analysis: one row per address-sorted ELF function symbol, the
/// calls found in each function's code, and per row the worst-case stack, the
/// code size along the largest chain, the depth of the chains below it and
/// flags for recursion, unresolved calls and depth overflow.
///
/// The module decodes no instructions itself: the caller hands it callbacks
/// that answer, for a code address, whether a call starts there and where it
/// goes, and how much stack a function needs for itself. Plain functions on
/// process-wide state, called on the GUI thread only; the state refers to the
/// program file it was set up with and must be set up again when that changes.

#include <cstdint>
#include <vector>

#include "elf_file.h"

/// Row flag bits: causes met on some callee chain (0-2) and on the chain with
/// the largest uncertain-path stack (3-5).
enum ELF_CALL_FLAG : uint32_t {
    ELF_CALL_RECURSION = 1u << 0,
    ELF_CALL_UNRESOLVED = 1u << 1,
    ELF_CALL_DEPTH_LIMIT = 1u << 2,
    ELF_CALL_WORST_RECURSION = 1u << 3,
    ELF_CALL_WORST_UNRESOLVED = 1u << 4,
    ELF_CALL_WORST_DEPTH_LIMIT = 1u << 5,
};

/// Stack figure of a chain that does not exist (no leaf, or no uncertain end).
constexpr int32_t ELF_CALL_NO_STACK = -2147483647;

struct ELF_CALL_ROW {
    uint8_t done;               ///< analysis of this row finished (each pass clears it)
    uint8_t hasUnresolvedCall;  ///< one of its calls has no known callee
    uint8_t recursive;          ///< reached again while on the current call path
    uint8_t root;               ///< no other function calls it
    uint32_t symbol;            ///< ELF symbol-table index of the function
    uint64_t start;             ///< rounded down to the code alignment
    uint64_t end;               ///< exclusive; start = end = 0 for an unusable range
    uint32_t depthBelow;        ///< deepest level reached below this row
    int32_t ownStack;           ///< the function's own stack need in bytes
    int32_t totalStack;         ///< own stack + the largest chain below it
    int32_t knownPathStack;     ///< own stack + the largest chain ending in a leaf
    int32_t uncertainPathStack; ///< own stack + the largest chain ending in a recursion,
                                ///< an unresolved call or the depth limit; negative: none
    uint64_t chainCodeSize;     ///< (end - start) + the largest chain code size below
    uint32_t flags;             ///< ELF_CALL_FLAG bits
    std::vector<int64_t> callees;    ///< callee symbol indexes in call-site order, -1 unresolved
    std::vector<uint64_t> callSites; ///< call-site addresses, parallel to callees
    std::vector<int64_t> callers;    ///< caller symbol indexes
    std::vector<int64_t> reachingRoots;  ///< root rows this row is reachable from
};

/// What the analysis asks of the debugger's instruction analysis.
struct ELF_CALL_GRAPH_CALLBACKS {
    /// 0 with *target set when the instruction at addr is a branch with a known
    /// destination; anything else when it is not.
    int (*branchTarget)(uint64_t addr, uint64_t* target) = nullptr;
    /// True for a call instruction at addr. Without it every address is examined.
    bool (*isCall)(uint64_t addr) = nullptr;
    /// True for a call at addr whose destination the code does not tell.
    bool (*isIndirect)(uint64_t addr) = nullptr;
    /// The function's own stack need in bytes (required).
    int32_t (*stackUsage)(uint32_t symbol) = nullptr;
    /// Optional: the rows an unresolved call of a row may reach (at most
    /// capacity written); the count.
    uint32_t (*resolveUnresolved)(uint32_t row, uint32_t calleePos, uint32_t capacity, int64_t* rows) = nullptr;
    /// Diagnostics (text, message level).
    void (*message)(const char* text, int level) = nullptr;
};

/// Level of the function-size message.
constexpr int ELF_CALL_SIZE_MESSAGE_LEVEL = 26;
/// Functions this many bytes long or longer are not analysed.
constexpr uint64_t ELF_CALL_MAX_FUNC_SIZE = 100000000;
/// Bound of the worst-stack and call-path searches.
constexpr uint32_t ELF_CALL_MAX_STEPS = 10000000;

/// Frees the previous state and builds the graph of the file: the rows of its
/// address-sorted function symbols, the calls in their code, the roots. The
/// stack-usage callback must be given. 0, or -1 for an invalid file or a
/// missing stack-usage callback (the state stays empty).
int ELF_SetupCallGraph(ELF_FILE* file, const ELF_CALL_GRAPH_CALLBACKS& callbacks, uint32_t depthLimit);

/// Fills a row for a symbol: its first address range, its own stack. 0, or -1
/// for a symbol without address, an empty range or one of
/// ELF_CALL_MAX_FUNC_SIZE bytes or more (then the row has no code).
int ELF_InitCallRow(ELF_CALL_ROW* row, uint32_t symbol);
/// Finds the calls in every row's code.
void ELF_ScanCalls();
/// Records a call from caller to callee (-1: unresolved) at a call site.
void ELF_AddCallEdge(uint32_t caller, int64_t callee, uint64_t site);
/// Collects each row's reaching roots and marks the roots.
void ELF_ComputeCallRoots();
/// Walks the callers of a row upwards, collecting the roots that reach it:
/// -1 beyond the depth limit, -2 invalid row, -3 row on the current path, 0
/// done, 1 the row is a root.
int ELF_CollectReachingRoots(uint32_t level, int64_t row, std::vector<uint8_t>& onPath);
/// Adds a root row to a row's reaching roots once.
void ELF_AddReachingRoot(ELF_CALL_ROW* row, int64_t root);

/// Analyses a row and everything below it: 0; -1 when it was the row analysed
/// last (nothing changes); 0 when there are no rows.
int ELF_CalcCallGraphRow(int64_t row);
/// One step of the depth-first analysis: 0, -1 beyond the depth limit, -2
/// invalid row, -3 row on the current path (marked recursive).
int ELF_AnalyzeCallRow(uint32_t level, int64_t row, uint64_t& steps, uint32_t& deepest, std::vector<uint8_t>& onPath);

/// One entry per callee of a row: its row, the resolver's rows for a callee
/// without row, or -1. The number of entries.
uint32_t ELF_GetCalleeRows(int64_t row, std::vector<int64_t>& list);
/// The chain below a row along the callee with the largest total stack (0 or
/// more; the first called of equals), written from path[level] on (path holds
/// at least 32 entries); its length.
uint32_t ELF_GetWorstStackPath(int64_t row, uint32_t level, uint64_t& steps, int64_t* path);
/// Depth-first search along callees for target, the path written from
/// path[level] on (path holds at least 32 entries): the number of rows on it
/// (row itself at level 0 counts), 0 when not found. With `searchedAt`, a
/// record kept across the searches of one look-up, a row already searched at
/// its level or a shallower one is not searched again (it failed there with at
/// least as much depth left), so a look-up visits each row a bounded number of
/// times however the calls fan out and in.
uint32_t ELF_FindCallPath(int64_t row, int64_t target, uint32_t level, uint64_t& steps, int64_t* path,
                          std::vector<uint32_t>* searchedAt = nullptr);
/// The row of a symbol, -1 when it has none.
int64_t ELF_GetCallRowOfSym(uint32_t symbol);
/// Frees every row and the map; clears the callbacks and the root count.
void ELF_FreeCallGraph();

/// The rows (read-only) and module figures.
const std::vector<ELF_CALL_ROW>& ELF_CallRows();
uint32_t ELF_CallRootCount();
uint32_t ELF_CallMaxDepth();
