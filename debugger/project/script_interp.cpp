// The project-script interpreter: load pass, statements, expressions and calls.
// Everything reads the text in place; see script_interp.h for the heap rules.
#include "script_interp.h"

#include "waiting_time.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

// ---- heap -------------------------------------------------------------------

constexpr uintptr_t kAlign = 8;

// Takes memory from the low end, which grows upwards and holds what lasts as long as the context:
// globals, names, function records. The start is rounded up to 8, so low = 0x1003 gives a block at
// 0x1008. The block is zeroed, and callers count on that: NewRecord sets just two fields and
// leaves the links null.
void* AllocLow(ScriptContext* ctx, size_t size) {
    const uintptr_t p = (reinterpret_cast<uintptr_t>(ctx->low) + kAlign - 1) & ~(kAlign - 1);
    const uintptr_t high = reinterpret_cast<uintptr_t>(ctx->high);
    // The test of p comes first because rounding up can carry it past high; high - p would then
    // wrap to a huge number and let the request through.
    if (p > high || size > high - p) {
        SCRIPT_ReportError(&ctx->lexer, "out of memory");
        return nullptr;
    }
    ctx->low = reinterpret_cast<uint8_t*>(p + size);
    std::memset(reinterpret_cast<void*>(p), 0, size);
    return reinterpret_cast<void*>(p);
}

// Takes memory from the high end, which grows downwards and works as a stack. Nothing is freed
// block by block: a caller saves ctx->high, and putting it back releases what was taken since, so
// no pointer to such a block may be kept past that moment.
void* AllocHigh(ScriptContext* ctx, size_t size) {
    const uintptr_t high = reinterpret_cast<uintptr_t>(ctx->high);
    const uintptr_t low = reinterpret_cast<uintptr_t>(ctx->low);
    if (size > high - low) {
        SCRIPT_ReportError(&ctx->lexer, "out of memory");
        return nullptr;
    }
    const uintptr_t p = (high - size) & ~(kAlign - 1);
    // Rounding down can take up to 7 bytes more than asked, so the room is tested again. With high
    // = 0x2000 and size 5, 0x1FFB becomes 0x1FF8, which may lie below low even though the 5 bytes
    // alone would have fitted.
    if (p < low) {
        SCRIPT_ReportError(&ctx->lexer, "out of memory");
        return nullptr;
    }
    ctx->high = reinterpret_cast<uint8_t*>(p);
    std::memset(reinterpret_cast<void*>(p), 0, size);
    return reinterpret_cast<void*>(p);
}

ScriptRecord* NewRecord(ScriptContext* ctx, bool high, uint32_t kind, const char* name) {
    auto* r = static_cast<ScriptRecord*>(high ? AllocHigh(ctx, sizeof(ScriptRecord))
                                              : AllocLow(ctx, sizeof(ScriptRecord)));
    if (!r) return nullptr;
    r->kind = kind;
    // The name is kept by pointer, so it must live as long as the record. A record without a name
    // gets the empty string instead of null, because SCRIPT_Lookup compares every name in its
    // lists; an empty one matches no identifier.
    r->name = name ? name : "";
    return r;
}

// Makes a terminated copy, needed because words and strings found by the parser are slices of the
// script text with no zero after them. The `high` flag decides the lifetime: low for names that
// stay, high for locals and temporaries.
const char* CopyName(ScriptContext* ctx, const char* text, size_t length, bool high) {
    auto* s = static_cast<char*>(high ? AllocHigh(ctx, length + 1) : AllocLow(ctx, length + 1));
    if (!s) return nullptr;
    std::memcpy(s, text, length);
    s[length] = 0;
    return s;
}

// Adds at the tail, so the list keeps the order of declaration and SCRIPT_Lookup finds the
// earliest record of a name. Records are linked through their own `next`, so one record can stand
// in one list at a time.
void AppendGlobal(ScriptContext* ctx, ScriptRecord* r) {
    if (ctx->globalTail) ctx->globalTail->next = r;
    else ctx->globalHead = r;
    ctx->globalTail = r;
}

void AppendScope(ScriptContext* ctx, ScriptRecord* r) {
    if (ctx->scopeTail) ctx->scopeTail->next = r;
    else ctx->scopeHead = r;
    ctx->scopeTail = r;
}

// ---- text positions -----------------------------------------------------------

struct TextPos {
    // The three fields belong together: a jump in the text that moved the cursor but not the line
    // and its start would make later errors report a wrong place.
    const char* cursor;
    const char* lineStart;
    uint32_t line;
};

TextPos SavePos(const ScriptContext* ctx) {
    return {ctx->lexer.cursor, ctx->lexer.lineStart, ctx->lexer.line};
}

void RestorePos(ScriptContext* ctx, const TextPos& pos) {
    ctx->lexer.cursor = pos.cursor;
    ctx->lexer.lineStart = pos.lineStart;
    ctx->lexer.line = pos.line;
}

// ---- small helpers ---------------------------------------------------------------

bool Stopped(const ScriptContext* ctx) {
    // The fault is tested beside the error because the two are cleared at different times:
    // ParseCall resets the error of a bad argument and goes on, while a fault stands until the
    // host entry ends.
    return ctx->lexer.error || ctx->lexer.stop || ctx->fault;
}

// A run-time failure: kind 1 arithmetic (division), 2 a guard limit.
int Fault(ScriptContext* ctx, const char* message, int kind = 2) {
    // Marks the run as ended, unlike a plain error. An unknown name in a call's argument merely
    // drops that call, but a division by zero there sets the fault and ParseCall returns at once.
    ctx->fault = kind;
    return SCRIPT_ReportError(&ctx->lexer, "%s", message);
}

int Expect(ScriptContext* ctx, char c) {
    if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
    if (*ctx->lexer.cursor != c) return SCRIPT_ReportError(&ctx->lexer, "Expected a '%c'", c);
    ++ctx->lexer.cursor;
    return 0;
}

// Consumes no character but does move the cursor over white space and comments. False can also
// mean that skipping them failed, so callers look at the lexer's error before they take the
// character as absent.
bool Peek(ScriptContext* ctx, char c) {
    return SCRIPT_SkipSpace(&ctx->lexer) == 0 && *ctx->lexer.cursor == c;
}

int ReportIdentifier(ScriptContext* ctx, const char* format, const char* name, size_t length) {
    // The name is a slice of the text without a terminator, so its length goes along for the
    // "%.*s" in the format. That precision must be an int, and it is capped at 255 characters.
    const int n = static_cast<int>(length > 255 ? 255 : length);
    return SCRIPT_ReportError(&ctx->lexer, format, n, name);
}

constexpr const char* kUnknownIdentifier = "unknown identifier \"%.*s\"";
constexpr const char* kUnexpectedIdentifier = "unexpected identifier \"%.*s\"";

// Storage width of a variable's scalar type (pointer variables hold 8-byte addresses).
int StorageWidth(const ScriptRecord* type) {
    // A pointer record has no size of its own (it stays 0), so it must be caught before the size
    // is read. `void` has size 0 too, and a variable of that type gets a width of 0.
    if (type->kind == SK_POINTER) return 8;
    return type->size;
}

// Builds the value from the last byte down: bytes 34 12 with width 2 give 0x12, then 0x1234. The
// bits above the width stay zero, so a single byte FF reads as 255 and not as -1.
uint64_t ReadLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Writes the low `width` bytes and drops the rest without an error: 0x1FF stored with width 1
// leaves FF.
void WriteLE(uint8_t* p, int width, uint64_t v) {
    for (int i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

int64_t NowNs() {
    // The steady clock never jumps when the system time is set, so a clock change can neither end
    // a script nor extend its time.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kTimeLimitText = "script stopped: time limit exceeded";

// The wall time or the processor time of the outermost host entry, API calls included,
// is past its limit; the time a person spent answering a box one of its commands opened
// is not counted.
bool TimeBudgetSpent(const ScriptContext* ctx) {
    // The waiting counters are running totals, so the value noted by SCRIPT_BeginRun is taken off
    // first. With a limit of 2000 ms, 5 s since the start and 4 s of waiting, 1 s counts and the
    // script goes on. A limit of 0 switches that test off.
    const int64_t waited = WaitingNs() - ctx->runStartWaitNs;
    if (ctx->limits.maxMillis &&
        NowNs() - ctx->runStartNs - waited > static_cast<int64_t>(ctx->limits.maxMillis) * 1'000'000)
        return true;
    const int64_t waitedCpu = WaitingCpuNs() - ctx->runStartWaitCpuNs;
    return ctx->limits.maxCpuMillis &&
           ThreadCpuNs() - ctx->runStartCpuNs - waitedCpu > static_cast<int64_t>(ctx->limits.maxCpuMillis) * 1'000'000;
}

// A value under evaluation: a number, or a string constant (its heap address).
struct Value {
    // For a string constant this is the address of its copy, or 0 when the text was parsed without
    // executing. Code that does arithmetic must therefore test isString first.
    uint64_t v = 0;
    bool isString = false;   // string constant
    bool isPointer = false;  // read from a pointer variable or parameter
};

// ---- operators -------------------------------------------------------------------

using BinaryFn = int (*)(ScriptContext*, uint64_t, uint64_t, uint64_t*);
using UnaryFn = uint64_t (*)(uint64_t);

// Values travel as unsigned 64-bit numbers, so overflow in add, subtract and multiply wraps as the
// language defines it. Operators for which the sign matters cast to int64_t themselves.
int OpAdd(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a + b; return 0; }
int OpSub(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a - b; return 0; }
int OpMul(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a * b; return 0; }
int OpDiv(ScriptContext* ctx, uint64_t a, uint64_t b, uint64_t* r) {
    const auto sa = static_cast<int64_t>(a);
    const auto sb = static_cast<int64_t>(b);
    if (sb == 0) return Fault(ctx, "division by zero", 1);
    // The quotient of INT64_MIN and -1 does not fit in 64 signed bits; the division is undefined
    // in C++ and can bring down the process, so it ends the script like a division by zero.
    if (sb == -1 && sa == INT64_MIN) return Fault(ctx, "division overflow", 1);
    *r = static_cast<uint64_t>(sa / sb);
    return 0;
}
int OpAnd(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a & b; return 0; }
int OpOr(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a | b; return 0; }
int OpXor(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a ^ b; return 0; }
// The count is cut to 0..63 because a shift by 64 or more is undefined in C++. So 1 << 64 shifts
// by 0 and gives 1.
int OpShiftLeft(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a << (b & 63); return 0; }
// Shifts as a signed number and so keeps the sign: -8 >> 1 is -4.
int OpShiftRight(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) {
    *r = static_cast<uint64_t>(static_cast<int64_t>(a) >> (b & 63));
    return 0;
}
// The four order comparisons are signed over 64 bits, so a value with the top bit set is less than
// 0. Equality needs no cast, as the bits are the same either way.
int OpGreater(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = static_cast<int64_t>(a) > static_cast<int64_t>(b); return 0; }
int OpGreaterEqual(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = static_cast<int64_t>(a) >= static_cast<int64_t>(b); return 0; }
int OpLess(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = static_cast<int64_t>(a) < static_cast<int64_t>(b); return 0; }
int OpLessEqual(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = static_cast<int64_t>(a) <= static_cast<int64_t>(b); return 0; }
int OpEqual(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a == b; return 0; }
int OpNotEqual(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a != b; return 0; }
// Both operands are already evaluated when this runs. There is no short circuit: in `a && f()` the
// function is called even if a is 0, and `||` behaves the same way.
int OpLogicalAnd(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a != 0 && b != 0; return 0; }
int OpLogicalOr(ScriptContext*, uint64_t a, uint64_t b, uint64_t* r) { *r = a != 0 || b != 0; return 0; }
// Ignores the old value. ExecAssignment compares a row's function with this one to tell a plain
// `=` from the compound forms.
int OpAssign(ScriptContext*, uint64_t, uint64_t b, uint64_t* r) { *r = b; return 0; }

// The unary operators return a new value and have no access to a variable. `++x` in an expression
// yields x + 1 and leaves x as it was.
uint64_t OpIncrement(uint64_t v) { return v + 1; }
uint64_t OpDecrement(uint64_t v) { return v - 1; }
uint64_t OpNot(uint64_t v) { return v == 0; }
uint64_t OpComplement(uint64_t v) { return ~v; }
uint64_t OpNegate(uint64_t v) { return 0 - v; }
uint64_t OpPlus(uint64_t v) { return v; }

struct UnaryRow { const char* text; UnaryFn fn; };
struct BinaryRow { const char* text; BinaryFn fn; };

// Searched in row order: the first row whose text stands at the cursor wins.
const UnaryRow g_ScriptUnaryOps[] = {
    {"++", OpIncrement}, {"--", OpDecrement}, {"!", OpNot}, {"~", OpComplement},
    {"-", OpNegate},     {"+", OpPlus},       {nullptr, nullptr}};
const BinaryRow g_ScriptAssignOps[] = {
    {"+=", OpAdd},        {"-=", OpSub},         {"*=", OpMul}, {"/=", OpDiv}, {"&=", OpAnd},
    {"|=", OpOr},         {"^=", OpXor},         {"<<=", OpShiftLeft},         {">>=", OpShiftRight},
    {"=", OpAssign},      {nullptr, nullptr}};
// A spelling must stand before any shorter one it begins with: with ">" ahead of ">=", `a >= 3`
// would be read as `a >` followed by an operand starting with "=". The row order has no bearing on
// precedence; EvalExpression gives the operators none.
const BinaryRow g_ScriptBinaryOps[] = {
    {">=", OpGreaterEqual}, {"<=", OpLessEqual}, {"&&", OpLogicalAnd}, {"||", OpLogicalOr},
    {"==", OpEqual},        {"!=", OpNotEqual},  {"<<", OpShiftLeft},  {">>", OpShiftRight},
    {"*", OpMul},           {"/", OpDiv},        {"+", OpAdd},         {"-", OpSub},
    {">", OpGreater},       {"<", OpLess},       {"&", OpAnd},         {"|", OpOr},
    {"^", OpXor},           {nullptr, nullptr}};

// Tests whether the text begins with the row's spelling and does not look at what follows. The
// cursor stays put; the caller moves it by the length of the row's text. A row with null text ends
// the table.
template <typename Row>
const Row* MatchOperator(const Row* table, const char* text) {
    for (const Row* row = table; row->text; ++row) {
        const size_t n = std::strlen(row->text);
        if (std::strncmp(text, row->text, n) == 0) return row;
    }
    return nullptr;
}

// ---- nesting guard ------------------------------------------------------------------

struct NestingGuard {
    ScriptContext* ctx;
    bool ok;
    // Statements and expressions recurse on the native stack, so their depth is bounded here. The
    // count goes up before the test and the destructor takes it down even after a refusal, which
    // keeps the two balanced. It is not reset for a call, so nested script calls share the limit.
    explicit NestingGuard(ScriptContext* c) : ctx(c), ok(++c->nesting <= c->limits.maxNesting) {
        if (!ok) Fault(ctx, "script nesting too deep");
    }
    ~NestingGuard() { --ctx->nesting; }
};

// ---- declarations ----------------------------------------------------------------------

// Reads optional qualifiers and a base type. `forConstant` words the errors of `__constant`.
ScriptRecord* ParseType(ScriptContext* ctx, bool forConstant) {
    // Qualifiers are passed over and leave no trace: `unsigned int` and `int` give the same 4-byte
    // record. A base type must follow them, so `unsigned x` is an error, reported with the cursor
    // still on the offending word.
    for (;;) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return nullptr;
        const char* word = ctx->lexer.cursor;
        const size_t n = SCRIPT_IdentifierLength(word);
        if (n == 0) {
            SCRIPT_ReportError(&ctx->lexer, forConstant ? "Syntax error. Expected base type" : "expected an identifier");
            return nullptr;
        }
        ScriptRecord* r = SCRIPT_Lookup(ctx, word, n);
        if (r && r->kind == SK_QUALIFIER) {
            ctx->lexer.cursor += n;
            continue;
        }
        if (r && r->kind == SK_BASE_TYPE) {
            ctx->lexer.cursor += n;
            return r;
        }
        if (forConstant) SCRIPT_ReportError(&ctx->lexer, "Syntax error. Expected base type");
        else ReportIdentifier(ctx, r ? kUnexpectedIdentifier : kUnknownIdentifier, word, n);
        return nullptr;
    }
}

// Reads an identifier at the cursor; null (with "expected an identifier") when there is none.
const char* ReadName(ScriptContext* ctx, size_t* length, const char* message = "expected an identifier") {
    // The result points into the script text and has no terminator; it is valid together with
    // *length and must go through CopyName before a record can hold it.
    if (SCRIPT_SkipSpace(&ctx->lexer)) return nullptr;
    const char* word = ctx->lexer.cursor;
    *length = SCRIPT_IdentifierLength(word);
    if (*length == 0) {
        SCRIPT_ReportError(&ctx->lexer, "%s", message);
        return nullptr;
    }
    ctx->lexer.cursor += *length;
    return word;
}

// Globals go to the low end and stay; locals go to the high end and vanish when CallScript puts
// ctx->high back. The whole declaration is read up to its ';' before the variable's name and
// storage are taken, and it is linked into a list last, so a failed one cannot be found by name.
int DeclareVariable(ScriptContext* ctx, bool global) {
    ScriptRecord* base = ParseType(ctx, false);
    if (!base) return -1;
    ScriptRecord* type = base;
    const bool high = !global;
    if (Peek(ctx, '*')) {
        // One '*' is accepted; the pointer becomes a record of its own whose `type` is the base
        // type. A second '*' fails in ReadName.
        ++ctx->lexer.cursor;
        type = NewRecord(ctx, high, SK_POINTER, nullptr);
        if (!type) return -1;
        type->type = base;
    } else if (ctx->lexer.error) {
        return -1;
    }
    size_t n = 0;
    const char* word = ReadName(ctx, &n);
    if (!word) return -1;
    int64_t count = 1;
    bool isArray = false;
    if (Peek(ctx, '[')) {
        ++ctx->lexer.cursor;
        if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
        uint64_t c = 0;
        if (SCRIPT_ParseInteger(&ctx->lexer, false, &c)) return -1;
        // The upper bound keeps the count within the record's 32-bit field. It also keeps the size
        // below from wrapping, since the widest element has 8 bytes.
        if (c < 1 || c > 0x7FFFFFFF) return SCRIPT_ReportError(&ctx->lexer, "expected an integer value");
        if (Expect(ctx, ']')) return -1;
        count = static_cast<int64_t>(c);
        isArray = true;
    } else if (ctx->lexer.error) {
        return -1;
    }
    if (Expect(ctx, ';')) return -1;

    const int width = StorageWidth(type);
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(count);
    if (bytes > SCRIPT_HEAP_SIZE) return SCRIPT_ReportError(&ctx->lexer, "out of memory");
    const char* name = CopyName(ctx, word, n, high);
    if (!name) return -1;
    ScriptRecord* var = NewRecord(ctx, high, SK_VARIABLE, name);
    if (!var) return -1;
    // An array puts one more record between the variable and its element type. `U16 a[3];` gives
    // variable, array (count 3), U16, with 2 * 3 = 6 bytes of data.
    if (isArray) {
        ScriptRecord* array = NewRecord(ctx, high, SK_ARRAY, nullptr);
        if (!array) return -1;
        array->type = type;
        array->count = static_cast<int32_t>(count);
        type = array;
    }
    var->type = type;
    // The storage comes zeroed, so a variable starts at 0. A `void` variable has no bytes, and
    // takes one so that its address is not shared with the next block.
    var->data = static_cast<uint8_t*>(high ? AllocHigh(ctx, bytes ? bytes : 1) : AllocLow(ctx, bytes ? bytes : 1));
    if (!var->data) return -1;
    if (global) AppendGlobal(ctx, var);
    else AppendScope(ctx, var);
    return 0;
}

int EvalExpression(ScriptContext* ctx, bool executing, Value* out, uint32_t expected, bool primaryOnly,
                   bool escapes);

int ParseConstant(ScriptContext* ctx) {
    ScriptRecord* base = ParseType(ctx, true);
    if (!base) return -1;
    size_t n = 0;
    const char* word = ReadName(ctx, &n, "Syntax error. Expected identifier");
    if (!word) return -1;
    // The lookup covers the predefined constants, types and functions as well, so a constant
    // cannot reuse any name entered so far. The cursor goes back to the name so that the error
    // points there.
    if (SCRIPT_Lookup(ctx, word, n)) {
        ctx->lexer.cursor = word;
        return SCRIPT_ReportError(&ctx->lexer, "Duplicate declaration of identifier");
    }
    if (Expect(ctx, '=')) return -1;
    Value v;
    // Calls in the initialiser are parsed but not run, because the script is still being loaded;
    // ParseCall then yields 0 for them. The flag must be reset on failure too, so it is cleared
    // before the result is tested.
    ctx->noCalls = 1;
    const int rc = EvalExpression(ctx, true, &v, SK_BASE_TYPE, false, false);
    ctx->noCalls = 0;
    if (rc) return SCRIPT_ReportError(&ctx->lexer, "Syntax error when parsing value of variable/constant definition");
    if (Expect(ctx, ';')) return -1;
    const char* name = CopyName(ctx, word, n, false);
    if (!name) return -1;
    ScriptRecord* c = NewRecord(ctx, false, SK_CONSTANT, name);
    if (!c) return -1;
    // The value is kept in 64 bits whatever type was written: `__constant U8 X = 0x1FF;` yields
    // 0x1FF.
    c->value = static_cast<int64_t>(v.v);
    AppendGlobal(ctx, c);
    return 0;
}

// Counts the braces of a body from its '{' to the matching '}'. Comments and string
// constants (which end at their line) are passed over, so a brace in a text of a
// settings line cannot end the body early.
int SkipBlock(ScriptContext* ctx) {
    // At load a body is skipped, not parsed, so an unknown name or a wrong type inside it shows up
    // when the function runs. That also lets a function call one that is defined further down.
    if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
    if (*ctx->lexer.cursor != '{') return SCRIPT_ReportError(&ctx->lexer, "expected '{'");
    ++ctx->lexer.cursor;
    int depth = 1;
    while (depth > 0) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
        const char c = *ctx->lexer.cursor;
        if (c == 0) return SCRIPT_ReportError(&ctx->lexer, "unexpected end of file looking for '}'");
        if (c == '"') {
            const char* p = ctx->lexer.cursor + 1;
            while (*p && *p != '"' && *p != '\n' && *p != '\r') p += (p[0] == '\\' && (p[1] == '"' || p[1] == '\\')) ? 2 : 1;
            // A string without its closing quote ends at the line break. The cursor stops on the
            // break and not after it, so that SCRIPT_SkipSpace still meets it and can count the
            // line.
            ctx->lexer.cursor = *p == '"' ? p + 1 : p;
            continue;
        }
        if (c == '{') ++depth;
        else if (c == '}') --depth;
        ++ctx->lexer.cursor;
    }
    return 0;
}

// Looks at the first word without moving the cursor, since SCRIPT_ParseFunctionHeader reads it
// again. The check comes first because the header parser enters records in the global list as soon
// as it starts.
int ParseFunctionDefinition(ScriptContext* ctx) {
    const char* word = ctx->lexer.cursor;
    const size_t n = SCRIPT_IdentifierLength(word);
    if (n == 0) return SCRIPT_ReportError(&ctx->lexer, "expected an identifier");
    ScriptRecord* r = SCRIPT_Lookup(ctx, word, n);
    if (!r) return ReportIdentifier(ctx, kUnknownIdentifier, word, n);
    if (r->kind != SK_BASE_TYPE && r->kind != SK_QUALIFIER && r->kind != SK_ATTRIBUTE) {
        return ReportIdentifier(ctx, kUnexpectedIdentifier, word, n);
    }
    // An API attribute in the script would make a function without implementation.
    if (r->kind == SK_ATTRIBUTE) return ReportIdentifier(ctx, kUnexpectedIdentifier, word, n);
    ScriptRecord* fn = SCRIPT_ParseFunctionHeader(ctx);
    if (!fn) return -1;
    // The place is noted before the body is skipped; SCRIPT_RunFunctionBody jumps back to it for
    // each call. The pointer leads into the script text, so that text must stay unchanged as long
    // as the context is used.
    fn->body = ctx->lexer.cursor;
    fn->bodyLineStart = ctx->lexer.lineStart;
    fn->bodyLine = ctx->lexer.line;
    return SkipBlock(ctx);
}

// ---- statements and expressions -------------------------------------------------------

int ExecStatement(ScriptContext* ctx, ScriptRecord* function, int64_t* result, bool executing);

bool IsApiFunction(const ScriptRecord* fn) {
    for (const ScriptLink* l = fn->qualifiers; l; l = l->next) {
        // The attribute is known by its value 0, which SCRIPT_Create gives to `__api__`. A link is
        // followed by kind first, because a qualifier record also has the value 0.
        if (l->record && l->record->kind == SK_ATTRIBUTE && l->record->value == 0) return true;
    }
    return false;
}

int CallScript(ScriptContext* ctx, ScriptRecord* fn, const uint64_t* args, int64_t* result) {
    // Tested before anything is saved or changed, so this early return has nothing to restore.
    if (ctx->callDepth >= ctx->limits.maxCallDepth) return Fault(ctx, "maximum script call depth exceeded");
    ScriptRecord* scopeHead = ctx->scopeHead;
    ScriptRecord* scopeTail = ctx->scopeTail;
    uint8_t* high = ctx->high;
    const TextPos pos = SavePos(ctx);
    // The callee starts with an empty scope: it sees its own parameters and locals and the
    // globals, but not the caller's locals.
    ctx->scopeHead = ctx->scopeTail = nullptr;
    int rc = 0;
    int i = 0;
    // The function's parameter records are copied for each call, since a recursive call needs its
    // own data and the originals must stay chained as the parameter list. The slot is 8 bytes for
    // any type; a U8 parameter given 0x1FF reads back its low byte, 0xFF.
    for (ScriptRecord* p = fn->params; p; p = p->next, ++i) {
        auto* copy = static_cast<ScriptRecord*>(AllocHigh(ctx, sizeof(ScriptRecord)));
        auto* slot = static_cast<uint8_t*>(AllocHigh(ctx, 8));
        if (!copy || !slot) {
            rc = -1;
            break;
        }
        *copy = *p;
        copy->next = nullptr;
        WriteLE(slot, 8, i < SCRIPT_MAX_ARGS ? args[i] : 0);
        copy->data = slot;
        AppendScope(ctx, copy);
    }
    if (rc == 0) {
        ++ctx->callDepth;
        rc = SCRIPT_RunFunctionBody(ctx, fn, result);
        --ctx->callDepth;
    }
    // Runs after success and failure alike. Resetting ctx->high releases the parameter copies,
    // locals and strings of the callee in one step, and the saved position lets the caller's
    // statement be read on behind the call.
    ctx->scopeHead = scopeHead;
    ctx->scopeTail = scopeTail;
    if (scopeTail) scopeTail->next = nullptr;
    ctx->high = high;
    RestorePos(ctx, pos);
    return rc;
}

int CallNative(ScriptContext* ctx, ScriptRecord* fn, const uint64_t* args, int count, uint64_t* value) {
    *value = 0;
    // A prototype without an implementation, or with more than 8 parameters, is not called; the
    // call yields 0 and the script goes on.
    if (!fn->native || count > 8) return 0;
    // Each argument goes as the script computed it: the implementation gives it its
    // prototype's type, and one that checks a wider value (a register's write
    // check) sees the bits a cut to the prototype's width would hide.
    const int64_t r = fn->native(args, count);
    // A loop of short API calls (a sleep, say) adds few statements but much time.
    if (TimeBudgetSpent(ctx)) return Fault(ctx, kTimeLimitText);
    // The implementation has already widened its result to 64 bits by its own rule
    // (zero-extended, sign-extended or whole); the prototype's `int` does not cut it.
    *value = static_cast<uint64_t>(r);
    return 0;
}

// Moves the cursor past an argument that could not be read (an unknown
// identifier leaves the cursor on it): to the ',' or ')' that ends it, over
// strings and nested parentheses, so that the argument's own error is the one
// the call reports.
void SkipArgument(ScriptContext* ctx) {
    // Example: in `f(bad(1,2), 3)` with the cursor on `bad`, the inner '(' raises the depth to 1,
    // so the comma between 1 and 2 is passed over; ')' brings it back to 0 and the next comma ends
    // the argument.
    ScriptLexer& lx = ctx->lexer;
    int depth = 0;
    for (const char* p = lx.cursor; *p; ++p) {
        const char c = *p;
        if (c == '"') {
            for (++p; *p && *p != '"' && *p != '\n'; ++p)
                if (*p == '\\' && p[1]) ++p;
            // An unclosed string stops at a line break or the end of the text. Stepping back lets
            // the outer loop's ++p land on that character again, so the line is counted or the
            // loop ends instead of running past the zero.
            if (*p != '"') --p;
            continue;
        }
        if (c == '\n') {
            lx.lineStart = p;
            ++lx.line;
        } else if (c == '(') {
            ++depth;
        } else if ((c == ')' || c == ',') && depth == 0) {
            lx.cursor = p;
            return;
        } else if (c == ')') {
            --depth;
        } else if (c == ';' || c == '{' || c == '}') {
            lx.cursor = p;  // the statement ends here: the call's ')' is missing
            return;
        }
    }
    lx.cursor += std::strlen(lx.cursor);
}

int ParseCall(ScriptContext* ctx, ScriptRecord* fn, bool executing, Value* out) {
    out->v = 0;
    if (Expect(ctx, '(')) return -1;
    uint64_t args[SCRIPT_MAX_ARGS] = {};
    int count = 0;
    bool argFailed = false;
    // The prototype sets the number of arguments, not the text. For two parameters, `f(1)` finds
    // ')' where a value should be: the error is reported, SkipArgument stops at once, and the call
    // is dropped with the value 0. A surplus argument fails at the ')' expected below.
    for (ScriptRecord* p = fn->params; p; p = p->next, ++count) {
        if (count > 0 && Peek(ctx, ',')) ++ctx->lexer.cursor;
        if (Stopped(ctx)) return -1;
        // A pointer parameter takes a string or a pointer, another one a number. An unchecked
        // function takes either, so its implementation has to cope with what it gets.
        const uint32_t kind = fn->unchecked ? SK_ANY
                              : (p->type && p->type->kind == SK_POINTER) ? SK_POINTER
                                                                         : SK_BASE_TYPE;
        Value a;
        // After one bad argument the rest are parsed without executing, so calls inside them do
        // not run. Those in earlier arguments already have.
        if (EvalExpression(ctx, executing && !argFailed, &a, kind, false, fn->escapes != 0)) {
            // The error is with the host already; the call is dropped and the statement goes on.
            if (ctx->fault || ctx->lexer.stop) return -1;
            ctx->lexer.error = 0;
            argFailed = true;
            SkipArgument(ctx);
            continue;
        }
        if (count < SCRIPT_MAX_ARGS) args[count] = a.v;
    }
    if (Expect(ctx, ')')) return -1;
    // The arguments had to be read in any case to bring the cursor behind the call. This is where
    // a skipped branch, a dropped call and a constant's initialiser part from a real call.
    if (!executing || argFailed || ctx->noCalls) return 0;
    if (IsApiFunction(fn)) return CallNative(ctx, fn, args, count, &out->v);
    int64_t r = -1;
    if (CallScript(ctx, fn, args, &r)) return -1;
    out->v = static_cast<uint64_t>(r);
    return 0;
}

// Reads a string constant at the cursor (on its opening quote). When executing, a
// copy is made at the high end, given back when the statement ends.
int ParseString(ScriptContext* ctx, bool executing, bool escapes, Value* out) {
    // Escapes decide where the string ends and nothing more: the copy keeps its backslashes as
    // written. Without them, a backslash before the closing quote is an ordinary character, so a
    // path may end in one.
    const char* start = ++ctx->lexer.cursor;
    const char* p = start;
    for (;;) {
        const char c = *p;
        if (c == 0 || c == '\n' || c == '\r') {
            ctx->lexer.cursor = p;
            return SCRIPT_ReportError(&ctx->lexer, "illegal character in string");
        }
        if (c == '"') break;
        if (escapes && c == '\\' && (p[1] == '"' || p[1] == '\\')) {
            p += 2;
            continue;
        }
        ++p;
    }
    const size_t length = static_cast<size_t>(p - start);
    ctx->lexer.cursor = p + 1;
    out->isString = true;
    out->v = 0;
    if (executing) {
        const char* copy = CopyName(ctx, start, length, true);
        if (!copy) return -1;
        out->v = reinterpret_cast<uintptr_t>(copy);
    }
    return 0;
}

// "[" index "]" of an array variable: moves *at to the element (when executing) and
// *type to the element type.
int ParseElement(ScriptContext* ctx, bool executing, ScriptRecord** type, uint8_t** at) {
    if (Expect(ctx, '[')) return -1;
    Value index;
    if (EvalExpression(ctx, executing, &index, SK_ANY, false, false)) return -1;
    if (index.isString) return SCRIPT_ReportError(&ctx->lexer, "expected a value");
    if (Expect(ctx, ']')) return -1;
    ScriptRecord* array = *type;
    *type = array->type;
    // The type has already moved to the element's, so a skipped statement is still type-checked.
    // The index was not computed, so neither the bounds nor the address can be worked out.
    if (!executing) return 0;
    // The comparison is unsigned, so an index of -1 becomes a huge number and is refused by the
    // same test as one that is too large.
    if (index.v >= static_cast<uint64_t>(array->count)) return SCRIPT_ReportError(&ctx->lexer, "array index out of range");
    *at += index.v * static_cast<uint64_t>(StorageWidth(array->type));
    return 0;
}

int ReadVariable(ScriptContext* ctx, ScriptRecord* var, bool executing, Value* out) {
    ScriptRecord* type = var->type;
    uint8_t* at = var->data;
    if (type->kind == SK_ARRAY && ParseElement(ctx, executing, &type, &at)) return -1;
    // The kind is known without executing: a skipped branch type-checks as a taken one.
    out->isPointer = type->kind == SK_POINTER;
    if (!executing) return 0;
    if (type->kind == SK_POINTER) {
        out->v = ReadLE(at, 8);
        return 0;
    }
    if (type->kind != SK_BASE_TYPE) return SCRIPT_ReportError(&ctx->lexer, "expected a variable of base or string type");
    if (type->size < 1 || type->size > 8) return SCRIPT_ReportError(&ctx->lexer, "unsupported base type size");
    // The value is widened with zeros whatever the type's name says. An `int` holding -1 reads as
    // 4294967295, which the signed 64-bit comparisons take as greater than 0.
    out->v = ReadLE(at, type->size);
    return 0;
}

int EvalPrimary(ScriptContext* ctx, bool executing, Value* out, bool escapes, bool* parenthesised) {
    if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
    const char c = *ctx->lexer.cursor;
    if (c == '(') {
        ++ctx->lexer.cursor;
        if (EvalExpression(ctx, executing, out, SK_ANY, false, escapes)) return -1;
        *parenthesised = true;
        return Expect(ctx, ')');
    }
    if (c == '"') return ParseString(ctx, executing, escapes, out);
    // A number is tried before a name. When none is found, the code goes on from wherever the
    // cursor stands and looks for an identifier there.
    if (SCRIPT_ParseInteger(&ctx->lexer, true, &out->v) == 0) return 0;
    const char* word = ctx->lexer.cursor;
    const size_t n = SCRIPT_IdentifierLength(word);
    if (n == 0) return SCRIPT_ReportError(&ctx->lexer, "expected a value or an identifier");
    ScriptRecord* r = SCRIPT_Lookup(ctx, word, n);
    if (!r) return ReportIdentifier(ctx, kUnknownIdentifier, word, n);
    ctx->lexer.cursor += n;
    switch (r->kind) {
    case SK_CONSTANT:
        out->v = static_cast<uint64_t>(r->value);
        return 0;
    case SK_VARIABLE:
        return ReadVariable(ctx, r, executing, out);
    case SK_FUNCTION:
        return ParseCall(ctx, r, executing, out);
    default:
        // The cursor returns to the start of the word, so the error points at it and SkipArgument
        // begins with the word itself.
        ctx->lexer.cursor = word;
        return ReportIdentifier(ctx, kUnexpectedIdentifier, word, n);
    }
}

// A prefix operator and a primary, checked against the expected kind.
int EvalOperand(ScriptContext* ctx, bool executing, Value* out, uint32_t expected, bool escapes) {
    if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
    const UnaryRow* prefix = MatchOperator(g_ScriptUnaryOps, ctx->lexer.cursor);
    if (prefix) ctx->lexer.cursor += std::strlen(prefix->text);
    bool parenthesised = false;
    if (EvalPrimary(ctx, executing, out, escapes, &parenthesised)) return -1;
    // Parentheses lift the kind check: a pointer variable p is refused for a number parameter, but
    // `(p)` is accepted. The check looks at the primary alone, before the prefix operator is
    // applied.
    if (!parenthesised) {
        const bool pointerLike = out->isString || out->isPointer;
        if ((expected == SK_POINTER && !pointerLike) || (expected == SK_BASE_TYPE && pointerLike)) {
            return SCRIPT_ReportError(&ctx->lexer, "wrong identifier type");
        }
    }
    if (prefix) {
        if (out->isString) return SCRIPT_ReportError(&ctx->lexer, "expected a base type");
        if (executing) out->v = prefix->fn(out->v);
        // The result of a prefix operator is a plain number, even when the operand came from a
        // pointer.
        out->isPointer = false;
    }
    return 0;
}

int EvalExpression(ScriptContext* ctx, bool executing, Value* out, uint32_t expected, bool primaryOnly,
                   bool escapes) {
    NestingGuard guard(ctx);
    if (!guard.ok) return -1;
    *out = Value{};
    if (EvalOperand(ctx, executing, out, expected, escapes)) return -1;
    if (primaryOnly) return 0;
    // Operators apply strictly from left to right, without precedence. The right side is read as a
    // single operand (primaryOnly), so the next operator comes back to this loop: 2 + 3 * 4 is (2
    // + 3) * 4 = 20, and 10 - 4 - 3 is 3.
    for (;;) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
        const BinaryRow* op = MatchOperator(g_ScriptBinaryOps, ctx->lexer.cursor);
        if (!op) return 0;
        // A string may stand alone, as an argument does, but not on either side of an operator.
        // `expected` is likewise checked for the first operand and not for the result.
        if (out->isString) return SCRIPT_ReportError(&ctx->lexer, "expected a base type");
        ctx->lexer.cursor += std::strlen(op->text);
        Value right;
        if (EvalExpression(ctx, executing, &right, SK_ANY, true, escapes)) return -1;
        if (right.isString) return SCRIPT_ReportError(&ctx->lexer, "expected a base type");
        if (executing && op->fn(ctx, out->v, right.v, &out->v)) return -1;
        out->isPointer = false;
    }
}

// Statement budget and time budget of the running host entry (the clock is read
// every 1024 statements and after every API call).
int CountStatement(ScriptContext* ctx) {
    ++ctx->statements;
    // A limit of 0 means no limit. The count belongs to the outermost host entry, so entries
    // nested in it draw on the same budget.
    if (ctx->limits.maxStatements && ctx->statements > ctx->limits.maxStatements) {
        return Fault(ctx, "script stopped: statement limit exceeded");
    }
    if ((ctx->statements & 1023) == 0 && TimeBudgetSpent(ctx)) return Fault(ctx, kTimeLimitText);
    return 0;
}

// A condition in parentheses; a string constant counts as 0. The temporaries of
// the expression are given back at once.
int EvalCondition(ScriptContext* ctx, bool executing, uint64_t* value) {
    uint8_t* high = ctx->high;
    if (Expect(ctx, '(')) return -1;
    Value v;
    const int rc = EvalExpression(ctx, executing, &v, SK_ANY, false, false);
    // Put back before the result is tested, so a failed condition releases its strings as well.
    ctx->high = high;
    if (rc) return -1;
    if (Expect(ctx, ')')) return -1;
    *value = v.isString ? 0 : v.v;
    return 0;
}

int StoreVariable(ScriptContext* ctx, ScriptRecord* type, uint8_t* at, uint64_t value) {
    // Pointer variables can be read but not assigned, and an array reaches this point as its
    // element type.
    if (type->kind != SK_BASE_TYPE) return SCRIPT_ReportError(&ctx->lexer, "assignments are allowed for base types only");
    if (type->size < 1) return SCRIPT_ReportError(&ctx->lexer, "base type size must be at least 1 byte");
    WriteLE(at, type->size > 8 ? 8 : type->size, value);
    return 0;
}

int ExecAssignment(ScriptContext* ctx, ScriptRecord* var, bool executing) {
    ScriptRecord* type = var->type;
    uint8_t* at = var->data;
    bool element = false;
    if (type->kind == SK_ARRAY) {
        if (ParseElement(ctx, executing, &type, &at)) return -1;
        element = true;
    }
    if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
    const BinaryRow* op = MatchOperator(g_ScriptAssignOps, ctx->lexer.cursor);
    if (!op) return SCRIPT_ReportError(&ctx->lexer, "expected an identifier");
    // Array elements take a plain `=`; compound forms such as `a[1] += 2` are refused.
    if (element && op->fn != OpAssign) return SCRIPT_ReportError(&ctx->lexer, "expected a base type");
    ctx->lexer.cursor += std::strlen(op->text);
    Value v;
    if (EvalExpression(ctx, executing, &v, SK_ANY, false, false)) return -1;
    if (v.isString) return SCRIPT_ReportError(&ctx->lexer, "expected a base type");
    // The ';' is checked before anything is stored, so a statement with a broken end leaves the
    // variable unchanged. Calls on its right side have run by then.
    if (Expect(ctx, ';')) return -1;
    if (!executing) return 0;
    uint64_t current = 0;
    if (op->fn != OpAssign) {
        if (type->kind != SK_BASE_TYPE) return SCRIPT_ReportError(&ctx->lexer, "assignments are allowed for base types only");
        if (type->size < 1 || type->size > 8) return SCRIPT_ReportError(&ctx->lexer, "unsupported base type size");
        // Read after the right side was evaluated: in `x += f()`, a change that f makes to the
        // global x is included. The old value is the left operand, so x = 10 with `x -= 3` stores
        // 7.
        current = ReadLE(at, type->size);
    }
    uint64_t result = 0;
    if (op->fn(ctx, current, v.v, &result)) return -1;
    return StoreVariable(ctx, type, at, result);
}

// A block opens no scope of its own: a variable declared inside it stays visible, and keeps its
// memory, until the function returns.
int ExecBlock(ScriptContext* ctx, ScriptRecord* function, int64_t* result, bool executing) {
    ++ctx->lexer.cursor;  // '{'
    for (;;) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return -1;
        const char c = *ctx->lexer.cursor;
        if (c == '}') {
            ++ctx->lexer.cursor;
            return 0;
        }
        if (c == 0) return SCRIPT_ReportError(&ctx->lexer, "unexpected end of file looking for '}'");
        if (ExecStatement(ctx, function, result, executing)) return -1;
        // Leaves with the cursor in the middle of the block. That does no harm, since CallScript
        // restores the caller's position; the flag makes the enclosing blocks and loops return as
        // well.
        if (ctx->returned) return 0;
    }
}

// Works straight on the text. With `executing` false it parses a statement without running it,
// which is how the cursor gets past a branch not taken: no stored position says where a statement
// ends.
int ExecStatementInner(ScriptContext* ctx, ScriptRecord* function, int64_t* result, bool executing) {
    ScriptLexer* lx = &ctx->lexer;
    if (SCRIPT_SkipSpace(lx)) return -1;
    if (*lx->cursor == '{') return ExecBlock(ctx, function, result, executing);

    if (SCRIPT_MatchKeyword(lx, "return")) {
        uint8_t* high = ctx->high;
        Value v;
        const int rc = EvalExpression(ctx, executing, &v, SK_ANY, false, false);
        ctx->high = high;
        if (rc || Expect(ctx, ';')) return -1;
        if (executing) {
            *result = v.isString ? 0 : static_cast<int64_t>(v.v);
            ctx->returned = 1;
        }
        return 0;
    }
    if (SCRIPT_MatchKeyword(lx, "if")) {
        uint64_t cond = 0;
        if (EvalCondition(ctx, executing, &cond)) return -1;
        if (ExecStatement(ctx, function, result, executing && cond != 0)) return -1;
        // After a return the cursor stands inside the branch, so looking for an `else` there would
        // read the wrong text.
        if (ctx->returned) return 0;
        if (SCRIPT_SkipSpace(lx)) return -1;
        // Both conditions count: inside a skipped statement `executing` is false and neither
        // branch runs, whatever the condition's value.
        if (SCRIPT_MatchKeyword(lx, "else")) return ExecStatement(ctx, function, result, executing && cond == 0);
        return 0;
    }
    if (SCRIPT_MatchKeyword(lx, "else")) {
        // Moves back over the four letters of the keyword, so that the error points at it.
        lx->cursor -= 4;
        return SCRIPT_ReportError(lx, "keyword \"else\" is not allowed without \"if\"");
    }
    if (SCRIPT_MatchKeyword(lx, "for")) {
        lx->cursor -= 3;
        return SCRIPT_ReportError(lx, "keyword \"for\" is not yet supported");
    }
    if (SCRIPT_MatchKeyword(lx, "while")) {
        // The position behind the keyword; each round jumps back to it and reads the condition and
        // body again.
        const TextPos start = SavePos(ctx);
        for (;;) {
            RestorePos(ctx, start);
            uint64_t cond = 0;
            if (EvalCondition(ctx, executing, &cond)) return -1;
            // When the condition is 0 the body is read once more without effect, to bring the
            // cursor behind the loop. `while (0) f();` passes over the call this way.
            if (ExecStatement(ctx, function, result, executing && cond != 0)) return -1;
            if (ctx->returned) return 0;
            if (!(cond != 0 && executing && !lx->stop)) return 0;
            // Each further round costs a statement besides those of the body, and this is also
            // where a long loop can meet the time check.
            if (CountStatement(ctx)) return -1;
        }
    }
    if (SCRIPT_MatchKeyword(lx, "do")) {
        const TextPos start = SavePos(ctx);
        // Starts at 1 so that the body runs before the condition is first evaluated. No extra pass
        // is needed at the end, because the cursor already stands behind the closing ';'.
        uint64_t cond = 1;
        for (;;) {
            RestorePos(ctx, start);
            if (ExecStatement(ctx, function, result, executing && cond != 0)) return -1;
            if (ctx->returned) return 0;
            if (SCRIPT_SkipSpace(lx)) return -1;
            if (!SCRIPT_MatchKeyword(lx, "while")) return SCRIPT_ReportError(lx, "Missing \"while\" at line %d", static_cast<int>(lx->line));
            if (EvalCondition(ctx, executing, &cond)) return -1;
            if (Expect(ctx, ';')) return -1;
            if (!(cond != 0 && executing && !lx->stop)) return 0;
            if (CountStatement(ctx)) return -1;
        }
    }

    const char* word = lx->cursor;
    const size_t n = SCRIPT_IdentifierLength(word);
    if (n == 0) return SCRIPT_ReportError(lx, "expected an identifier");
    ScriptRecord* r = SCRIPT_Lookup(ctx, word, n);
    if (!r) return ReportIdentifier(ctx, kUnknownIdentifier, word, n);
    switch (r->kind) {
    case SK_VARIABLE: {
        lx->cursor += n;
        // Strings made while the statement runs are released here, once the assignment is done.
        // The declaration case below must not do this, since the new variable itself lives at the
        // high end.
        uint8_t* high = ctx->high;
        const int rc = ExecAssignment(ctx, r, executing);
        ctx->high = high;
        return rc;
    }
    case SK_BASE_TYPE:
    case SK_QUALIFIER:
        // Runs even when the statement is skipped, so that later statements of the same branch can
        // resolve the name. The cursor stays on the type, which DeclareVariable reads itself.
        return DeclareVariable(ctx, false);
    case SK_FUNCTION: {
        lx->cursor += n;
        uint8_t* high = ctx->high;
        Value ignored;
        int rc = ParseCall(ctx, r, executing, &ignored);
        if (rc == 0) rc = Expect(ctx, ';');
        ctx->high = high;
        return rc;
    }
    default:
        return SCRIPT_ReportError(lx, "expected an identifier");
    }
}

int ExecStatement(ScriptContext* ctx, ScriptRecord* function, int64_t* result, bool executing) {
    if (Stopped(ctx)) return -1;
    NestingGuard guard(ctx);
    if (!guard.ok) return -1;
    // Statements that are merely parsed cost nothing against the budget.
    if (executing && CountStatement(ctx)) return -1;
    return ExecStatementInner(ctx, function, result, executing);
}

const char* const kQualifiers[] = {"volatile", "static", "const", "signed", "unsigned"};
struct BaseTypeRow { const char* name; int size; };
// Sizes in bytes. A signed and an unsigned name of one width differ in nothing but the name: I8
// and U8 are both stored in one byte and read back with zeros above it.
const BaseTypeRow kBaseTypes[] = {
    {"char", 1}, {"int", 4},  {"__int64", 8}, {"__int32", 4}, {"__int16", 2}, {"__int8", 1},
    {"I64", 8},  {"I32", 4},  {"I16", 2},     {"I8", 1},      {"U64", 8},     {"U32", 4},
    {"U16", 2},  {"U8", 1},   {"void", 0}};

}  // namespace

// ---- public functions ----------------------------------------------------------------

ScriptContext* SCRIPT_Create(void* heap, size_t size, const char* text, void (*onError)(ScriptLexer*)) {
    // The 4096 bytes beyond the context are room for the built-in records, which are entered below
    // without tests for null.
    if (!heap || !text || size < sizeof(ScriptContext) + 4096) return nullptr;
    // The context sits at the start of the heap it manages, so the block must be aligned for it,
    // stay in place and outlive every pointer into it. It remains the caller's to release.
    auto* ctx = new (heap) ScriptContext{};
    ctx->heapStart = static_cast<uint8_t*>(heap);
    ctx->heapEnd = ctx->heapStart + size;
    ctx->low = ctx->heapStart + sizeof(ScriptContext);
    ctx->high = ctx->heapEnd;
    // Kept by pointer, not copied: the text must be zero-terminated and live as long as the
    // context.
    ctx->lexer.text = text;
    ctx->lexer.cursor = text;
    ctx->lexer.line = 1;
    ctx->lexer.onError = onError;
    for (const char* q : kQualifiers) {
        ScriptRecord* r = NewRecord(ctx, false, SK_QUALIFIER, q);
        AppendGlobal(ctx, r);
        if (std::strcmp(q, "const") == 0) ctx->constQualifier = r;
    }
    ScriptRecord* api = NewRecord(ctx, false, SK_ATTRIBUTE, "__api__");
    api->value = 0;
    AppendGlobal(ctx, api);
    for (const BaseTypeRow& t : kBaseTypes) {
        ScriptRecord* r = NewRecord(ctx, false, SK_BASE_TYPE, t.name);
        r->size = t.size;
        AppendGlobal(ctx, r);
    }
    ScriptRecord* constChar = NewRecord(ctx, false, SK_BASE_TYPE, "__const_char");
    constChar->size = 1;
    auto* link = static_cast<ScriptLink*>(AllocLow(ctx, sizeof(ScriptLink)));
    link->record = ctx->constQualifier;
    constChar->qualifiers = link;
    AppendGlobal(ctx, constChar);
    ctx->constCharType = constChar;
    return ctx;
}

ScriptRecord* SCRIPT_Lookup(ScriptContext* ctx, const char* name, size_t length) {
    // The scope comes before the globals, so a parameter or local hides a global of the same name.
    // Within a list the first match wins.
    for (ScriptRecord* lists[2] = {ctx->scopeHead, ctx->globalHead}; ScriptRecord* head : lists) {
        for (ScriptRecord* r = head; r; r = r->next) {
            // `name` is a slice without a terminator, so equal beginnings are not enough: looking
            // up "ab" must not find "abc", whose character at index 2 is 'c' and not zero.
            if (std::strncmp(r->name, name, length) == 0 && r->name[length] == 0) return r;
        }
    }
    return nullptr;
}

int SCRIPT_AddConstant(ScriptContext* ctx, const char* name, int64_t value) {
    // The name is not copied, so it must outlive the context. There is no test for duplicates; if
    // the name is already present, the earlier record keeps being found.
    ScriptRecord* r = NewRecord(ctx, false, SK_CONSTANT, name);
    if (!r) return -1;
    r->value = value;
    AppendGlobal(ctx, r);
    return 0;
}

ScriptRecord* SCRIPT_ParseFunctionHeader(ScriptContext* ctx) {
    ScriptRecord* fn = NewRecord(ctx, false, SK_FUNCTION, nullptr);
    ScriptRecord* holder = NewRecord(ctx, false, SK_RETURN_TYPE, nullptr);
    if (!fn || !holder) return nullptr;
    // The return type hangs on a record of its own: fn->type is the holder and holder->type the
    // base type. Both enter the global list still nameless, so a header that fails halfway leaves
    // records that no lookup can find.
    fn->type = holder;
    AppendGlobal(ctx, fn);
    AppendGlobal(ctx, holder);
    ScriptLink** attrTail = &fn->qualifiers;
    for (;;) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return nullptr;
        const char* word = ctx->lexer.cursor;
        const size_t n = SCRIPT_IdentifierLength(word);
        if (n == 0) {
            SCRIPT_ReportError(&ctx->lexer, "expected an identifier");
            return nullptr;
        }
        ScriptRecord* r = SCRIPT_Lookup(ctx, word, n);
        if (!r) {
            ReportIdentifier(ctx, kUnknownIdentifier, word, n);
            return nullptr;
        }
        if (r->kind == SK_ATTRIBUTE) {
            auto* link = static_cast<ScriptLink*>(AllocLow(ctx, sizeof(ScriptLink)));
            if (!link) {
                SCRIPT_ReportError(&ctx->lexer, "Out of memory.");
                return nullptr;
            }
            link->record = r;
            *attrTail = link;
            attrTail = &link->next;
        } else if (r->kind == SK_BASE_TYPE) {
            // The break jumps over the advance at the end of the loop, so the cursor is moved
            // here. Attributes and qualifiers use the shared one.
            ctx->lexer.cursor += n;
            holder->type = r;
            break;
        } else if (r->kind != SK_QUALIFIER) {
            ReportIdentifier(ctx, kUnexpectedIdentifier, word, n);
            return nullptr;
        }
        ctx->lexer.cursor += n;
    }
    size_t n = 0;
    const char* word = ReadName(ctx, &n);
    if (!word) return nullptr;
    fn->name = CopyName(ctx, word, n, false);
    if (!fn->name || Expect(ctx, '(')) return nullptr;
    if (SCRIPT_SkipSpace(&ctx->lexer)) return nullptr;
    // `(void)` means no parameters, but `void` may also begin one, as in `(void *p)`. If no ')'
    // follows, the cursor goes back so that ParseType can read the word as a type.
    const TextPos beforeVoid = SavePos(ctx);
    if (SCRIPT_MatchKeyword(&ctx->lexer, "void")) {
        if (Peek(ctx, ')')) {
            ++ctx->lexer.cursor;
            return fn;
        }
        RestorePos(ctx, beforeVoid);
    }
    ScriptRecord** paramTail = &fn->params;
    for (;;) {
        if (SCRIPT_SkipSpace(&ctx->lexer)) return nullptr;
        if (*ctx->lexer.cursor == ')') {
            ++ctx->lexer.cursor;
            return fn;
        }
        if (*ctx->lexer.cursor == ',') {
            ++ctx->lexer.cursor;
            continue;
        }
        if (*ctx->lexer.cursor == 0) {
            SCRIPT_ReportError(&ctx->lexer, "Expected a '%c'", ')');
            return nullptr;
        }
        ScriptRecord* base = ParseType(ctx, false);
        if (!base) return nullptr;
        ScriptRecord* type = base;
        if (Peek(ctx, '*')) {
            ++ctx->lexer.cursor;
            type = NewRecord(ctx, false, SK_POINTER, nullptr);
            if (!type) return nullptr;
            type->type = base;
        }
        size_t pn = 0;
        const char* pword = ReadName(ctx, &pn);
        if (!pword) return nullptr;
        const char* pname = CopyName(ctx, pword, pn, false);
        // The record describes the parameter and has no data; CallScript makes a copy with a slot
        // for each call. It is in no lookup list, so the name is unknown outside a call.
        ScriptRecord* param = NewRecord(ctx, false, SK_VARIABLE, pname);
        if (!pname || !param) return nullptr;
        param->type = type;
        *paramTail = param;
        paramTail = &param->next;
    }
}

int SCRIPT_Parse(ScriptContext* ctx) {
    ScriptLexer* lx = &ctx->lexer;
    if (lx->error || lx->stop) return -1;
    for (;;) {
        if (lx->error || lx->stop) return -1;
        if (SCRIPT_SkipSpace(lx)) return -1;
        if (*lx->cursor == 0) return 0;
        int rc;
        if (SCRIPT_MatchKeyword(lx, "__constant")) {
            rc = ParseConstant(ctx);
        } else {
            // Whichever comes first decides: in `U32 x; void f()` the ';' precedes the '(' and a
            // variable is read, while in `void f(U32 a) { x = a; }` the '(' comes first and makes
            // it a function.
            const char* semi = std::strchr(lx->cursor, ';');
            const char* paren = std::strchr(lx->cursor, '(');
            if (semi && (!paren || semi < paren)) rc = DeclareVariable(ctx, true);
            else rc = ParseFunctionDefinition(ctx);
        }
        // The first failure ends the load. Records entered before it stay in the context.
        if (rc) return -1;
    }
}

int SCRIPT_RunFunctionBody(ScriptContext* ctx, ScriptRecord* function, int64_t* result) {
    ScriptLexer* lx = &ctx->lexer;
    *result = -1;
    if (!function->body) return SCRIPT_ReportError(lx, "Expected a '%c'", '{');
    // Body, line start and line were noted together at load. The caller's own position is lost
    // here, so CallScript saves it before and restores it afterwards.
    lx->cursor = function->body;
    lx->lineStart = function->bodyLineStart;
    lx->line = function->bodyLine;
    if (Expect(ctx, '{')) return -1;
    // Expect has consumed the '{', but ExecBlock steps over it itself, so the cursor goes back
    // onto it.
    --lx->cursor;
    ctx->returned = 0;
    const int rc = ExecStatement(ctx, function, result, true);
    // Must be cleared again: the calling function uses the same flag, and would otherwise end
    // right after the call as if it had returned itself. A body that ends without `return` leaves
    // the result at -1.
    ctx->returned = 0;
    return rc;
}

void SCRIPT_BeginRun(ScriptContext* ctx) {
    // Just the outermost entry starts the budgets. When an API function called by a script enters
    // the script again, the depth goes from 1 to 2 and the clocks and the statement count run on,
    // so nesting gains no extra time.
    if (ctx->runDepth++ == 0) {
        ctx->statements = 0;
        ctx->runStartNs = NowNs();
        ctx->runStartWaitNs = WaitingNs();
        ctx->runStartCpuNs = ThreadCpuNs();
        ctx->runStartWaitCpuNs = WaitingCpuNs();
        ctx->fault = 0;
    }
}

void SCRIPT_EndRun(ScriptContext* ctx) {
    if (ctx->runDepth > 0) --ctx->runDepth;
    // A failure ends the entry that met it; budgets stay spent for the outer entries.
    ctx->lastFault = ctx->fault;
    ctx->fault = 0;
}

int SCRIPT_CallFunction(ScriptContext* ctx, const char* name, int count, const int* kinds, const uint64_t* values,
                        int64_t* result) {
    ScriptRecord* fn = SCRIPT_Lookup(ctx, name, std::strlen(name));
    // -2 says that there is no script function to run under this name; a failure during the call
    // gives -1. API functions fall under -2 as well, since they have no body in the text.
    if (!fn || fn->kind != SK_FUNCTION || IsApiFunction(fn) || !fn->body) return -2;
    uint8_t* high = ctx->high;
    uint64_t args[SCRIPT_MAX_ARGS] = {};
    for (int i = 0; i < count && i < SCRIPT_MAX_ARGS; ++i) {
        // Kind 1 marks a string, given as the address of zero-terminated text. It is copied to the
        // high end, so the script works on its own copy until ctx->high is reset below; other
        // kinds pass as they are.
        if (kinds && kinds[i] == 1) {
            const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(values[i]));
            const char* copy = CopyName(ctx, s, std::strlen(s), true);
            if (!copy) {
                ctx->high = high;
                ctx->lexer.error = 0;
                return -1;
            }
            args[i] = reinterpret_cast<uintptr_t>(copy);
        } else {
            args[i] = values[i];
        }
    }
    SCRIPT_BeginRun(ctx);
    int64_t r = -1;
    const int rc = CallScript(ctx, fn, args, &r);
    SCRIPT_EndRun(ctx);
    ctx->high = high;
    if (rc) {
        // Cleared so that the next call can start: Stopped would otherwise refuse its first
        // statement. On failure *result is left untouched.
        ctx->lexer.error = 0;
        return -1;
    }
    if (result) *result = r;
    return 0;
}
