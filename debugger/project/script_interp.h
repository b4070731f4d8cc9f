#pragma once
/// The project-script interpreter (`SCRIPT_` functions). A project file is a small
/// C-like program; the interpreter reads its top level once (constants, globals,
/// function headers) and afterwards runs a function by moving the text cursor onto
/// its body and executing statements while it reads them. No tokens, no tree: loops
/// go back in the text and read their condition and body again.
///
/// All data lives in one heap block owned by the caller (the script host). Records
/// that live until the next load come from its low end; parameters, locals and the
/// temporaries of a running call come from its high end and are given back when the
/// call returns, so repeated handler calls do not use up the heap.
///
/// Values are 64-bit two's-complement integers; binary operators have no precedence
/// (strict left to right). Runaway scripts end with an error: a statement budget,
/// a wall-time budget (API functions included), a call-depth limit and a nesting
/// limit guard the debugger, and division by zero or INT64_MIN / -1 is a run-time
/// failure.

#include <cstddef>
#include <cstdint>

/// Kind of a record; `SK_ANY` only tells the evaluator that any value is welcome.
enum ScriptRecordKind : uint32_t {
    SK_BASE_TYPE = 0,
    SK_CONSTANT = 4,
    SK_POINTER = 6,
    SK_FUNCTION = 7,
    SK_QUALIFIER = 8,
    SK_ATTRIBUTE = 9,
    SK_RETURN_TYPE = 10,
    SK_VARIABLE = 11,
    SK_ARRAY = 12,
    SK_ANY = 13,
};

struct ScriptRecord;
struct ScriptContext;

/// Implementation of an API function: receives the argument slots (strings as the
/// address of their heap copy), each already cut to its parameter's width.
using ScriptNativeFn = int64_t (*)(const uint64_t* args, int count);

/// Link node of a qualifier or attribute list.
struct ScriptLink {
    ScriptLink* next;
    ScriptRecord* record;
};

/// One entry of the global list, of a scope or of a parameter list.
struct ScriptRecord {
    ScriptRecord* next;
    ScriptLink* qualifiers;   ///< attribute words of a function
    const char* name;         ///< NUL-terminated, "" for anonymous records
    uint32_t kind;            ///< ScriptRecordKind
    int32_t size;             ///< base type: storage size in bytes
    int64_t value;            ///< constant, attribute: value
    ScriptRecord* type;       ///< pointer/array/variable/return holder: type; function: return holder
    int32_t count;            ///< array: element count
    uint8_t* data;            ///< variable: storage
    ScriptRecord* params;     ///< function: parameter list
    const char* body;         ///< script function: text just before the body
    ScriptNativeFn native;    ///< API function: implementation (null when not bound)
    const char* bodyLineStart;
    uint32_t bodyLine;
    uint8_t unchecked;        ///< API function: arguments are not type-checked
    uint8_t escapes;          ///< API function: \" and \\ do not end its string arguments
};

constexpr int SCRIPT_MESSAGE_SIZE = 2048;

struct ScriptLexer {
    const char* text;
    const char* cursor;
    const char* lineStart;    ///< last line feed passed, null on the first line
    uint32_t line;
    uint32_t column;          ///< column of the last error
    int error;
    volatile int stop;        ///< set by the host to end all running code
    char message[SCRIPT_MESSAGE_SIZE];
    void (*onError)(ScriptLexer*);
};

/// Limits that keep a script from hanging or crashing the debugger.
struct ScriptLimits {
    /// Per outermost call; 0: none. A runaway loop holds the GUI and the automation
    /// port until a limit ends it: a few seconds, not tens.
    uint64_t maxStatements = 40'000'000;
    /// Wall time per outermost call, API functions included (a box's wait for an
    /// answer left out); 0: none. An API function
    /// that waits is not interrupted (its own time-out bounds it): the script ends
    /// when it returns.
    uint32_t maxMillis = 20'000;
    /// The GUI thread's processor time per outermost call, a box's wait left out;
    /// 0: none. A runaway loop works the processor all the time (whatever commands it
    /// calls) and ends within a few seconds; a script that waits for the target (a
    /// slow server's reply, a session's start) spends wall time, not processor time.
    uint32_t maxCpuMillis = 4'000;
    int maxCallDepth = 200;                ///< nested calls between script functions
    int maxNesting = 1500;                 ///< nested statements and expressions
};

struct ScriptContext {
    uint8_t* low;
    uint8_t* high;
    ScriptLexer lexer;
    ScriptRecord* globalHead;
    ScriptRecord* globalTail;
    ScriptRecord* scopeHead;
    ScriptRecord* scopeTail;
    ScriptRecord* constCharType;
    ScriptRecord* constQualifier;
    // Run state beyond the text position.
    uint8_t* heapStart;
    uint8_t* heapEnd;
    int returned;             ///< a `return` ran: blocks and loops stop at once
    int fault;                ///< a run-time failure (not cleared by argument errors): 1 arithmetic, 2 a limit
    int lastFault;            ///< the failure that ended the last host entry
    int noCalls;              ///< constant initialisers: calls are not performed
    int callDepth;
    int nesting;
    uint64_t statements;
    int64_t runStartNs;
    int64_t runStartWaitNs;  ///< `WaitingNs` at the entry's start
    int64_t runStartCpuNs;      ///< the thread's processor time at the entry's start
    int64_t runStartWaitCpuNs;  ///< `WaitingCpuNs` at the entry's start
    int runDepth;             ///< nesting of host entries (budgets start at the outermost)
    ScriptLimits limits;
};

/// Size of the heap the host allocates for each load.
constexpr size_t SCRIPT_HEAP_SIZE = 1'000'000;
/// Slots of a call's argument array.
constexpr int SCRIPT_MAX_ARGS = 32;

/// Lays out a context at the start of `heap` (zero-filled, `size` bytes) reading
/// `text` (NUL-terminated, kept by the caller) and enters the predefined words.
ScriptContext* SCRIPT_Create(void* heap, size_t size, const char* text, void (*onError)(ScriptLexer*));
/// The load pass: constants, global variables and function headers. 0 or -1.
int SCRIPT_Parse(ScriptContext* ctx);
/// Reads a function header at the cursor and appends it to the global list.
ScriptRecord* SCRIPT_ParseFunctionHeader(ScriptContext* ctx);
/// Appends a constant; the name is not copied. 0 or -1.
int SCRIPT_AddConstant(ScriptContext* ctx, const char* name, int64_t value);
/// Scope list first, then the global list; first match.
ScriptRecord* SCRIPT_Lookup(ScriptContext* ctx, const char* name, size_t length);
/// Runs a function's body from its text position (the caller saves and restores
/// text position and scope). The result is -1 when no `return` ran.
int SCRIPT_RunFunctionBody(ScriptContext* ctx, ScriptRecord* function, int64_t* result);
/// Calls a script function by name: kinds 0 integer, 1 NUL-terminated string.
/// 0, -1 (error in the function) or -2 (no such script function).
int SCRIPT_CallFunction(ScriptContext* ctx, const char* name, int count, const int* kinds,
                        const uint64_t* values, int64_t* result);
/// Marks the start and end of a host entry (budgets are counted per outermost entry).
void SCRIPT_BeginRun(ScriptContext* ctx);
void SCRIPT_EndRun(ScriptContext* ctx);

/// Records an error at the cursor (format as printf) and calls onError. Returns -1.
int SCRIPT_ReportError(ScriptLexer* lexer, const char* format, ...);
/// Skips blanks, line ends and comments; -1 after an unterminated comment.
int SCRIPT_SkipSpace(ScriptLexer* lexer);
/// True (cursor moved past it) when the word stands at the cursor and is not part of a longer name.
bool SCRIPT_MatchKeyword(ScriptLexer* lexer, const char* word);
/// Length of the identifier at text (letters, digits, '_', '.' after a first letter or '_').
size_t SCRIPT_IdentifierLength(const char* text);
/// Parses an integer literal; silent: no error when there is none. 0 or -1.
int SCRIPT_ParseInteger(ScriptLexer* lexer, bool silent, uint64_t* value);
