#pragma once
// One instance of the script engine: value stack, scope chain, prototypes, classes,
// global object, object heap and the code of every function compiled in it.

#include "es_code.h"
#include "es_value.h"

#include <QDir>
#include <QMap>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <vector>

/// Definition row of one native method.
struct ESNativeMethodDef {
    ESAtom *name;
    ESAtom *qualifiedName;
    int32_t argCount;
    int32_t methodId;
    const char *help = nullptr;
};

/// Result of an evaluation: kind 0 with the completion value, kind 4 with the error.
struct ESCompletion {
    int32_t kind = 0;
    ESValue value = ESValue::Undefined();
    QString text;
};

class ESNativeError;

/// The one lock of the engine. The atom table and the compiler's pending list are
/// process-wide, so every use of any context holds it (it is recursive: evaluation
/// nests through eval, load and native callbacks).
std::recursive_mutex &ESEngineMutex();

class ESContext {
public:
    ESContext();
    virtual ~ESContext();
    /// May the running script go on? Asked before every run and every ES_POLL_INTERVAL
    /// instructions. The base answers from the step and time budgets.
    virtual bool Poll();
    /// `load` refused a file (outside the load folder, or unreadable): the host may report it.
    virtual void LoadRefused(const QString &name) { (void)name; }

    /// Builds the content of a fresh context (or of a new plain one when none is given).
    static ESContext *Setup(ESContext *cx = nullptr);

    // ---- atoms and number text (process-wide) ----
    static ESAtom *Intern(const QString &text);
    static ESAtom *IndexAtom(uint32_t index);
    /// The atom of a text or index when it exists, else null (reads need no new atoms:
    /// no property can have a name that was never interned).
    static ESAtom *FindAtom(const QString &text);
    static ESAtom *FindIndexAtom(uint32_t index);
    static void InitIndexAtoms();
    static const char *FormatRadix(uint64_t value, int radix);
    static QString NumberToText(double d, int radix = 10);
    static const std::vector<ESAtom *> &AtomList();
    static ESAtom *AtomAt(int index) { return AtomList()[size_t(index)]; }

    // ---- conversions ----
    bool ToBoolean(const ESValue &v);
    void ToNumber(ESValue &v);
    double NumberOf(ESValue v) { ToNumber(v); return v.u.num; }
    double ToInteger(ESValue v);
    int32_t ToInt32(ESValue v);
    uint32_t ToUInt32(ESValue v);
    uint64_t ToUInt64(ESValue v);
    QString ToString(ESValue v, int radix = 10);
    void ToObject(ESValue &v);
    void ToPrimitive(ESValue &v, int hint);
    ESAtom *ToAtom(const ESValue &v);
    /// ToAtom without creating an atom: null when the name was never interned.
    ESAtom *ToExistingAtom(const ESValue &v);
    bool StrictEquals(const ESValue &a, const ESValue &b);
    /// A string value of a text made at run time (not interned; owned by this context).
    ESValue NewString(QString text);

    // ---- objects ----
    ESObject *AllocObject();
    ESObject *NewObject(ESObject *proto, ESClass *cls);
    ESObject *ConstructObject(int argc, ESValue *args);
    ESObject *NewArray(int count, const ESValue *values);
    ESValue GetProperty(ESObject *o, ESAtom *a) { return o->cls->GetProperty(this, o, a); }
    void PutProperty(ESObject *o, ESAtom *a, ESValue v) { o->cls->PutProperty(this, o, a, v); }
    /// Puts a property and marks it not enumerable (links and lengths made by the engine).
    void PutHidden(ESObject *o, ESAtom *a, ESValue v);
    ESValue GetIndexedProperty(ESObject *o, uint32_t index);
    void PutIndexedProperty(ESObject *o, uint32_t index, ESValue v);
    bool HasOwnProperty(ESObject *o, ESAtom *a);
    bool DeleteProperty(ESObject *o, ESAtom *a);
    bool DeleteIndex(ESObject *o, uint32_t index);

    // ---- calls and evaluation ----
    ESCompletion Eval(const QString &fileName, const QString &source);
    ESValue CallFunction(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args);
    void Call(ESObject *fn, ESObject *thisObj, int argc);
    ESObject *Construct(ESObject *fn, int argc, const ESValue *args);
    void Run(ESCode *code);
    [[noreturn]] void ThrowStackTooSmall();
    [[noreturn]] void ThrowError(ESObject *ctor, const QString &message);
    /// The interpreter's unknown-instruction report and the compiler listing.
    static int DisasmInst(ESObject *global, const ESCode *code, int pos, QString *out = nullptr);
    static QString ListCode(ESObject *global, const ESCode *code);

    // ---- native classes ----
    ESObject *DefineNativeMethod(ESObject *target, const ESNativeMethodDef &def, ESObject *fnProto,
                                 ESClass *cls);
    /// Defines a method from plain texts (the common case of installations).
    ESObject *DefineMethod(ESObject *target, const char *name, const QString &qualified, int argc, int id,
                           ESClass *cls);
    /// Defines a constructor on the global object: DefineMethod + construct code + the
    /// "prototype"/"constructor" pair.
    ESObject *DefineConstructor(const char *name, int argc, ESClass *cls, ESObject *proto);
    uint32_t *GetArrayArgument(const ESValue &v, uint32_t *count);
    QStringList GetStringListArgument(const ESValue &v);

    /// One step of a long native loop: counts against the budgets like an instruction.
    void Tick()
    {
        if (--m_pollCountdown <= 0 && !SlowPoll()) throw ESAbort{m_abortReason};
    }

    // ---- budgets and the load folder (host settings) ----
    /// Runaway protection: 0 disables. Every evaluation restarts the budgets.
    void SetStepLimit(uint64_t steps) { m_stepLimit = steps; }
    void SetTimeLimitMs(int64_t ms) { m_timeLimitMs = ms; }
    /// Bytes the context's objects, property lists and run-time strings may take;
    /// passing it stops the script with an error (the heap is not given back
    /// before the context goes: there is no collector). 0 disables.
    void SetHeapLimit(size_t bytes) { m_heapLimit = bytes; }
    /// Whether the last outermost evaluation was ended by a limit or the host.
    bool EndedByAbort() const { return m_endedByAbort; }
    size_t HeapBytes() const { return m_heapBytes; }
    /// Adds to the heap count; throws ESAbort past the limit.
    void ChargeHeap(size_t bytes);
    /// The context whose code runs on the engine (null outside a run); SetRunning
    /// returns the one it replaces.
    static ESContext *Running();
    static ESContext *SetRunning(ESContext *cx);
    /// `load` reads files only inside this folder (empty: load is refused).
    void SetLoadFolder(const QString &folder);
    const QString &LoadFolder() const { return m_loadFolder; }
    /// Compiler debug switch: print the code of every compiled function (bit value 2).
    void SetDebugFlags(uint32_t flags) { m_debugFlags = flags; }
    uint32_t DebugFlags() const { return m_debugFlags; }

    // ---- fields ----
    ESValue tos = ESValue::Undefined();
    ESValue second = ESValue::Undefined();
    ESValue *stack = nullptr;
    int32_t stackCapacity = 0;
    int32_t stackCount = 0;
    ESObject *scopeChain = nullptr;
    ESObject *objectProto = nullptr, *functionProto = nullptr, *stringProto = nullptr,
             *numberProto = nullptr, *booleanProto = nullptr, *arrayProto = nullptr,
             *dateProto = nullptr;
    ESObject *global = nullptr;
    ESObject *currentThis = nullptr;
    ESValue *argFrame = nullptr;
    int32_t argCount = 0;
    ESClass *clsGlobal = nullptr, *clsArray = nullptr, *clsFunction = nullptr;
    ESNativeError *clsError = nullptr, *clsEvalError = nullptr;
    ESClass *clsNumber = nullptr, *clsString = nullptr, *clsBoolean = nullptr;
    ESNativeError *clsReferenceError = nullptr, *clsRangeError = nullptr, *clsSyntaxError = nullptr,
                  *clsTypeError = nullptr;
    ESClass *clsDate = nullptr, *clsObject = nullptr, *clsMath = nullptr, *clsActivation = nullptr;
    ESObject *heapList = nullptr;
    ESObject *freeList = nullptr;
    uint32_t currentLine = 0;
    QString sourceText;
    QString fileName;
    std::vector<ESCode *> functionCodes;

    // well-known atoms (process-wide)
    static ESAtom *atomLength, *atomPrototype, *atomEval, *atomArguments, *atomConstructor, *atomIndex;

    ESObject *ErrorCtor();
    ESObject *TypeErrorCtor();
    ESObject *RangeErrorCtor();
    ESObject *SyntaxErrorCtor();

    /// Nesting bound of script runs (a native stack guard).
    static constexpr int kMaxRunDepth = 400;
    /// Native stack a run and the parser keep in reserve (a quarter of a smaller stack):
    /// nested runs and parser levels also stop before less is left, since what one
    /// level costs depends on the compiler and the build.
    static constexpr size_t kNativeStackReserve = size_t(256) << 10;
    /// Less than the reserve is left on the calling thread's stack.
    static bool NativeStackLow();
    static constexpr int kPollInterval = 256;
    /// Bounds on run-time texts: one string, and all strings made by one context.
    static constexpr qsizetype kMaxStringLength = qsizetype(1) << 24;
    static constexpr qsizetype kMaxStringBytes = qsizetype(256) << 20;
    /// Heap limit of a new context.
    static constexpr size_t kDefaultHeapLimit = size_t(256) << 20;

protected:
    /// Ends the running evaluation from Poll with an error of this text.
    void RequestAbort(const QString &reason) { m_abortReason = reason; }

private:
    friend class ESCompiler;
    void PushChecked(const ESValue &v);
    bool SlowPoll();
    ESObject *MakeActivation(ESObject *fn, int n);

    std::vector<QString *> m_strings;
    qsizetype m_stringBytes = 0;
    int m_runDepth = 0;
    int m_evalDepth = 0;
    int m_pollCountdown = kPollInterval;
    uint64_t m_stepLimit = 0;
    uint64_t m_steps = 0;
    int64_t m_timeLimitMs = 0;
    int64_t m_evalStartMs = 0;
    size_t m_heapLimit = kDefaultHeapLimit;
    size_t m_heapBytes = 0;
    /// Set while the error that reports a passed heap limit is made.
    bool m_heapGrace = false;
    QString m_abortReason;
    bool m_endedByAbort = false;
    QString m_loadFolder;
    uint32_t m_debugFlags = 0;
};
