// Context set-up and destruction, conversions between value types, error raising and
// the native-class helpers.

#include "es_classes.h"
#include "sys_stack.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <limits>

// Static, so all contexts share these atoms. They are null until the first Setup has run; code
// that compares names with them needs a context to have been set up before.
ESAtom *ESContext::atomLength, *ESContext::atomPrototype, *ESContext::atomEval, *ESContext::atomArguments,
    *ESContext::atomConstructor, *ESContext::atomIndex;

namespace {
// Entries of the value stack each context allocates in Setup: 2 to the power of 20, fixed as
// stackCapacity.
constexpr int kStackEntries = 1048576;

// Milliseconds since the first call, not a time of day. Only differences between two results mean
// anything, which is how Poll uses it against m_evalStartMs.
int64_t EsContextNowMs()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}
} // namespace

// Makes an atom value, not a stored string: the text is interned, so two values made from equal
// text hold the same pointer. NewString is the counterpart that keeps its own counted copy.
ESValue ESValue::String(const QString &text)
{
    return Atom(ESContext::Intern(text));
}

// ---------------------------------------------------------------- base class operations

ESValue ESClass::GetProperty(ESContext *, ESObject *obj, ESAtom *name)
{
    // Walks from the object up its prototype chain; the nearest own property wins, and a name
    // found nowhere reads as undefined rather than raising an error.
    for (ESObject *o = obj; o; o = o->prototype)
        if (ESProperty *p = o->FindOwn(name)) return p->value;
    return ESValue::Undefined();
}

// Writes go to the object itself and never up the prototype chain, so assigning an inherited name
// adds an own property that hides the inherited one. A write to a read-only own property is
// dropped without an error.
void ESClass::PutProperty(ESContext *, ESObject *obj, ESAtom *name, ESValue value)
{
    if (ESProperty *p = obj->FindOwn(name)) {
        if (!(p->flags & ES_PROP_READONLY)) p->value = value;
        return;
    }
    obj->Append(name, 0, value);
}

// The base class refuses every deletion; ESContext::DeleteProperty is the routine that really
// removes a property.
bool ESClass::DeleteProperty(ESContext *, ESObject *, ESAtom *)
{
    return false;
}

void ESClass::ReservedValueHook(ESContext *, ESObject *, ESValue, ESValue *out)
{
    *out = ESValue::Undefined();
}

// args[0] doubles as the result slot, so the caller must provide at least one entry even when it
// passes no arguments.
void ESClass::Call(ESContext *, ESObject *, ESObject *, int, ESValue *args)
{
    args[0] = ESValue::Undefined();
}

ESObject *ESClass::Construct(ESContext *, ESObject *, int, ESValue *)
{
    return nullptr;
}

// Needs the context's global object, objectProto and clsObject to exist already, because the new
// object is built from them and published in the global object under the class name.
ESObject *ESClass::Install(ESContext *cx)
{
    ESObject *o = cx->NewObject(cx->objectProto, cx->clsObject);
    cx->PutProperty(cx->global, ESContext::Intern(QString::fromLatin1(Name())), ESValue::Object(o));
    return o;
}

// ---------------------------------------------------------------- set-up and teardown

ESContext::ESContext() = default;

// Fills the given context, or a new one when cx is null, and returns it. The order matters: atoms
// first, then class objects, the stack, the global object and prototypes, and last the installers
// that hang members on those prototypes.
ESContext *ESContext::Setup(ESContext *cx)
{
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    if (!cx) cx = new ESContext;
    atomLength = Intern(QStringLiteral("length"));
    atomPrototype = Intern(QStringLiteral("prototype"));
    Intern(QStringLiteral("null"));
    Intern(QStringLiteral("true"));
    Intern(QStringLiteral("false"));
    atomEval = Intern(QStringLiteral("eval"));
    atomArguments = Intern(QStringLiteral("arguments"));
    Intern(QStringLiteral("callee"));
    atomConstructor = Intern(QStringLiteral("constructor"));
    atomIndex = Intern(QStringLiteral("index"));

    cx->clsObject = new ESNativeObject;
    cx->clsBoolean = new ESNativeBoolean;
    cx->clsArray = new ESNativeArray;
    cx->clsGlobal = new ESNativeGlobal;
    cx->clsError = new ESNativeError("Error");
    cx->clsRangeError = new ESNativeError("RangeError");
    cx->clsReferenceError = new ESNativeError("ReferenceError");
    cx->clsSyntaxError = new ESNativeError("SyntaxError");
    cx->clsTypeError = new ESNativeError("TypeError");
    cx->clsEvalError = new ESNativeError("EvalError");
    cx->clsNumber = new ESNativeNumber;
    cx->clsMath = new ESNativeMath;
    cx->clsString = new ESNativeString;
    cx->clsFunction = new ESNativeFunction;
    cx->clsDate = new ESNativeDate;
    cx->clsActivation = new ESActivation;

    // All-zero bytes are the undefined value (type 0, payload 0): calloc gives the
    // million entries without touching them.
    cx->stack = static_cast<ESValue *>(std::calloc(kStackEntries, sizeof(ESValue)));
    if (!cx->stack) throw std::bad_alloc();
    cx->stackCapacity = kStackEntries;
    cx->stackCount = 0;
    cx->scopeChain = nullptr;
    cx->argFrame = nullptr;
    cx->argCount = 0;

    // The global object is created before objectProto exists, so it starts without a prototype and
    // is linked to objectProto once the prototypes below are made.
    cx->global = cx->NewObject(nullptr, cx->clsGlobal);
    cx->global->internalValue = ESValue::String(QStringLiteral("[object global]"));
    cx->currentThis = cx->global;

    cx->objectProto = cx->NewObject(nullptr, cx->clsObject);
    cx->functionProto = cx->NewObject(cx->objectProto, cx->clsFunction);
    cx->arrayProto = cx->NewObject(cx->objectProto, cx->clsArray);
    cx->stringProto = cx->NewObject(cx->objectProto, cx->clsString);
    cx->numberProto = cx->NewObject(cx->objectProto, cx->clsNumber);
    cx->booleanProto = cx->NewObject(cx->objectProto, cx->clsBoolean);
    cx->dateProto = cx->NewObject(cx->objectProto, cx->clsDate);
    cx->global->prototype = cx->objectProto;

    ESNativeObject::InstallObject(cx);
    ESNativeBoolean::InstallBoolean(cx);
    ESNativeArray::InstallArray(cx);
    ESNativeGlobal::InstallGlobal(cx);
    // The general error class is installed first because the five specific ones receive it as
    // their parent.
    cx->clsError->InstallError(cx, nullptr);
    cx->clsRangeError->InstallError(cx, cx->clsError);
    cx->clsReferenceError->InstallError(cx, cx->clsError);
    cx->clsSyntaxError->InstallError(cx, cx->clsError);
    cx->clsTypeError->InstallError(cx, cx->clsError);
    cx->clsEvalError->InstallError(cx, cx->clsError);
    ESNativeNumber::InstallNumber(cx);
    ESNativeMath::InstallMath(cx);
    ESNativeString::InstallString(cx);
    ESNativeFunction::InstallFunction(cx);
    ESNativeDate::InstallDate(cx);

    // Having callCode makes Function.prototype itself callable. The code object belongs to the
    // function object and is freed by the destructor.
    auto *fc = new ESFunctionCode{0, 0, nullptr, cx->scopeChain};
    cx->functionProto->callCode = fc;
    cx->functionProto->internalValue = ESValue::String(QStringLiteral("Function.prototype"));
    cx->PutProperty(cx->functionProto, atomLength, ESValue::Number(0));
    // The built-in members are not enumerable: a for-in over a script object lists only
    // what scripts put there, not the methods and links of the prototypes.
    for (ESObject *o = cx->heapList; o; o = o->heapLink)
        for (ESProperty &p : o->props) p.flags |= ES_PROP_DONTENUM;
    return cx;
}

ESContext::~ESContext()
{
    // The engine lock is recursive, so a thread that already holds it can destroy a context
    // without blocking itself.
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    std::free(stack);
    ESClass *classes[] = {clsObject, clsBoolean, clsArray, clsGlobal, clsError, clsRangeError,
                          clsReferenceError, clsSyntaxError, clsTypeError, clsEvalError, clsNumber,
                          clsMath, clsString, clsFunction, clsDate, clsActivation};
    // From here on the cls pointers of the objects dangle, so the loop over the heap list must not
    // reach an object's class.
    for (ESClass *c : classes) delete c;
    // heapList links every object AllocObject ever made, used or still free, so this single walk
    // releases them all. The link is read before the object is deleted.
    for (ESObject *o = heapList; o;) {
        ESObject *next = o->heapLink;
        // Constructors made by DefineConstructor use one code object for both calls and
        // construction; the comparison keeps it from being deleted twice. For the same reason no
        // two objects may share a callCode.
        if (o->constructCode && o->constructCode != o->callCode) {
            delete o->constructCode->code;
            delete o->constructCode;
        }
        if (o->callCode) {
            delete o->callCode->code;
            delete o->callCode;
        }
        delete o;
        o = next;
    }
    for (ESCode *c : functionCodes) delete c;
    for (QString *s : m_strings) delete s;
}

// ---------------------------------------------------------------- poll and budgets

bool ESContext::Poll()
{
    // An abort is sticky: once a reason is recorded, each later poll fails at once and the first
    // reason is kept.
    if (!m_abortReason.isEmpty()) return false;
    // A limit of 0 means no limit, here and for the time below. SlowPoll adds steps in batches, so
    // a script can run somewhat past the limit before this test sees it.
    if (m_stepLimit && m_steps > m_stepLimit) {
        RequestAbort(QStringLiteral("script stopped: step limit reached"));
        return false;
    }
    if (m_timeLimitMs > 0 && EsContextNowMs() - m_evalStartMs > m_timeLimitMs) {
        RequestAbort(QStringLiteral("script stopped: time limit reached"));
        return false;
    }
    return true;
}

// Tells whether the native stack is nearly used up, so that deep recursion can be stopped before
// it overflows.
bool ESContext::NativeStackLow()
{
    // Kept per thread because stack sizes differ between threads. The quarter caps the reserve on
    // small stacks: with 1 MB in all, at most 256 KB is held back, where a larger fixed reserve
    // could report a fresh thread as low.
    static thread_local const size_t reserve = std::min(kNativeStackReserve, SYS_StackSize() / 4);
    return SYS_StackLeft() < reserve;
}

bool ESContext::SlowPoll()
{
    // Counts the steps really taken since the last refill: with the countdown at 0 that is a full
    // kPollInterval, with 30 left it is 30 fewer. The countdown must be reset only after this sum.
    m_steps += uint64_t(kPollInterval - m_pollCountdown);
    m_pollCountdown = kPollInterval;
    if (Poll()) return true;
    // Makes sure that a failed poll leaves a reason behind, since an empty reason means that no
    // abort is pending.
    if (m_abortReason.isEmpty()) m_abortReason = QStringLiteral("script stopped by the host");
    return false;
}

namespace {
// Only one script runs at a time (the engine lock), so one pointer is enough.
ESContext *g_runningContext = nullptr;
} // namespace

ESContext *ESContext::Running() { return g_runningContext; }

// Returns the context that was running before, so that a nested run can put it back when it ends.
ESContext *ESContext::SetRunning(ESContext *cx)
{
    ESContext *previous = g_runningContext;
    g_runningContext = cx;
    return previous;
}

// Lets code that has no context at hand charge its memory to the running script. With no script
// running, nothing is counted.
void ESChargeHeap(size_t bytes)
{
    if (ESContext *cx = ESContext::Running()) cx->ChargeHeap(bytes);
}

// Call this before allocating: when the limit is passed it throws ESAbort, and the caller then has
// nothing half built to clean up. A limit of 0 turns the check off, and m_heapGrace suspends it
// while bytes are still counted.
void ESContext::ChargeHeap(size_t bytes)
{
    m_heapBytes += bytes;
    if (m_heapLimit && m_heapBytes > m_heapLimit && !m_heapGrace) {
        // No error object can be made here (that needs heap): the run is ended
        // and the evaluation reports it once it has unwound.
        RequestAbort(QStringLiteral("script stopped: heap limit reached"));
        throw ESAbort{m_abortReason};
    }
}

void ESContext::SetLoadFolder(const QString &folder)
{
    // canonicalPath resolves symbolic links and dot segments, and gives an empty string for a
    // folder that does not exist. Such a folder therefore leaves the same setting as an empty
    // argument.
    m_loadFolder = folder.isEmpty() ? QString() : QDir(folder).canonicalPath();
}

// ---------------------------------------------------------------- strings

ESValue ESContext::NewString(QString text)
{
    // Sizes are in UTF-16 units, hence the factor of two for bytes. Both the single string and the
    // running total are checked before anything is charged or allocated, and passing either raises
    // a RangeError instead of aborting the run.
    if (text.size() > kMaxStringLength || m_stringBytes + text.size() * 2 > kMaxStringBytes)
        ThrowError(RangeErrorCtor(), QStringLiteral("string too long"));
    // The text and the QString with their two allocation headers (the store's
    // slots are paid when its list grows).
    ChargeHeap(size_t(text.size()) * 2 + sizeof(QString) + 64);
    m_stringBytes += text.size() * 2;
    // A full list will reallocate on the push below, so that growth is charged first, measured by
    // the old capacity. With 1024 slots of 8 bytes this is 8192 + 64 = 8256 bytes.
    if (m_strings.size() == m_strings.capacity()) ChargeHeap(m_strings.capacity() * sizeof(QString *) + 64);
    auto *s = new QString(std::move(text));
    // The context owns the string from here on and frees it in its destructor; the returned value
    // only points to it.
    m_strings.push_back(s);
    return ESValue::PlainString(s);
}

// ---------------------------------------------------------------- conversions

bool ESContext::ToBoolean(const ESValue &v)
{
    switch (v.type) {
    case ES_UNDEFINED:
    case ES_NULL: return false;
    case ES_BOOLEAN:
    case ES_NUMBER: return v.u.num != 0;
    case ES_STRING:
    // Only the length counts, so the texts "0" and "false" are both true.
    case ES_ATOM: return !v.Text().isEmpty();
    case ES_OBJECT: return true;
    default: throw ESFatalError{QStringLiteral("bad type in toBoolean")};
    }
}

static double StringToNumber(const QString &raw)
{
    QString t = raw.trimmed();
    if (t.isEmpty()) return std::numeric_limits<double>::quiet_NaN();
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        // An unsigned 32-bit integer in base 16: every character a hex digit.
        if (t.size() == 2) return std::numeric_limits<double>::quiet_NaN();
        uint64_t v = 0;
        // Builds the value digit by digit: "0x1F" gives 1, then 1 * 16 + 15 = 31. The test against
        // 128 is needed because isDigit also accepts decimal digits of other scripts, which would
        // yield nonsense after subtracting '0'.
        for (qsizetype i = 2; i < t.size(); ++i) {
            int d = QChar(t[i]).isDigit() && t[i].unicode() < 128 ? t[i].unicode() - '0'
                    : (t[i].unicode() >= 'a' && t[i].unicode() <= 'f') ? t[i].unicode() - 'a' + 10
                    : (t[i].unicode() >= 'A' && t[i].unicode() <= 'F') ? t[i].unicode() - 'A' + 10
                                                                         : -1;
            if (d < 0) return std::numeric_limits<double>::quiet_NaN();
            v = v * 16 + uint64_t(d);
            // Checked after each digit, so v cannot overflow its 64 bits however long the text is.
            // "0xFFFFFFFF" gives 4294967295, while "0x100000000" fails at its ninth digit.
            if (v > 0xFFFFFFFFu) return std::numeric_limits<double>::quiet_NaN();
        }
        return double(v);
    }
    bool ok = false;
    double d = t.toDouble(&ok);
    return ok ? d : std::numeric_limits<double>::quiet_NaN();
}

// Converts in place, overwriting the caller's value. For an object this can run script code
// through ToPrimitive.
void ESContext::ToNumber(ESValue &v)
{
    switch (v.type) {
    case ES_UNDEFINED: v = ESValue::Number(std::numeric_limits<double>::quiet_NaN()); return;
    case ES_NULL: v = ESValue::Number(0); return;
    // Booleans keep their value in the same numeric field as numbers, so changing the tag is the
    // whole conversion.
    case ES_BOOLEAN: v.type = ES_NUMBER; return;
    case ES_NUMBER: return;
    case ES_STRING:
    case ES_ATOM: v = ESValue::Number(StringToNumber(v.Text())); return;
    case ES_OBJECT:
        ToPrimitive(v, ES_NUMBER);
        // ToPrimitive leaves a non-object or throws, so this recursion goes one level deep at
        // most.
        if (v.type != ES_NUMBER) ToNumber(v);
        return;
    default: throw ESFatalError{QStringLiteral("bad type in toNumber")};
    }
}

double ESContext::ToInteger(ESValue v)
{
    ToNumber(v);
    double d = v.u.num;
    if (std::isnan(d)) return 0;
    // Zero and the infinities are returned as they are, which also keeps the sign of a negative
    // zero.
    if (d == 0 || std::isinf(d)) return d;
    return std::trunc(d);
}

// Wraps modulo 2 to the power of 64 after dropping the fraction; NaN, the infinities and zero give
// 0.
uint64_t ESContext::ToUInt64(ESValue v)
{
    ToNumber(v);
    double d = v.u.num;
    if (std::isnan(d) || std::isinf(d) || d == 0) return 0;
    d = std::trunc(d);
    double m = std::fmod(d, 18446744073709551616.0);
    if (m < 0) m += 18446744073709551616.0;
    // Adding 2 to the power of 64 to a small negative remainder can round up to exactly that
    // power: -1 does so and returns 0. Without this test the cast would be out of range, which is
    // undefined behaviour.
    if (m >= 18446744073709551616.0) return 0;
    return uint64_t(m);
}

// Wraps modulo 2 to the power of 32: -1 becomes 4294967295, and 4294967298.7 becomes 2. Doubles
// hold all these values exactly, so the sum needs no upper check as in ToUInt64.
uint32_t ESContext::ToUInt32(ESValue v)
{
    ToNumber(v);
    double d = v.u.num;
    if (std::isnan(d) || std::isinf(d) || d == 0) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return uint32_t(m);
}

int32_t ESContext::ToInt32(ESValue v)
{
    // Reinterprets the wrapped value as signed, so 4294967295 becomes -1 and 2147483648 becomes
    // -2147483648.
    return int32_t(ToUInt32(v));
}

QString ESContext::ToString(ESValue v, int radix)
{
    switch (v.type) {
    case ES_UNDEFINED: return QStringLiteral("undefined");
    case ES_NULL: return QStringLiteral("null");
    case ES_BOOLEAN: return v.u.num != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ES_NUMBER: return NumberToText(v.u.num, radix);
    case ES_STRING:
    case ES_ATOM: return v.Text();
    case ES_OBJECT:
        // v is this function's own copy, so the caller's object value stays untouched. The radix
        // applies only to values that arrive as numbers; what an object converts to is printed in
        // base 10.
        ToPrimitive(v, ES_STRING);
        return ToString(v, 10);
    default: throw ESFatalError{QStringLiteral("unknown type in toString")};
    }
}

void ESContext::ToObject(ESValue &v)
{
    switch (v.type) {
    // No break is needed after these two cases because ThrowError leaves by exception.
    case ES_UNDEFINED: ThrowError(TypeErrorCtor(), QStringLiteral("can't convert undefined to an object"));
    case ES_NULL: ThrowError(TypeErrorCtor(), QStringLiteral("can't convert null to an object"));
    case ES_BOOLEAN: {
        ESObject *o = NewObject(booleanProto, clsBoolean);
        o->internalValue = ESValue::Boolean(v.u.num != 0);
        v = ESValue::Object(o);
        return;
    }
    case ES_NUMBER: {
        ESObject *o = NewObject(numberProto, clsNumber);
        o->internalValue = v;
        v = ESValue::Object(o);
        return;
    }
    case ES_STRING:
    case ES_ATOM: {
        ESObject *o = NewObject(stringProto, clsString);
        // Plain strings are interned first, so a wrapper made here always holds an atom.
        // ConstructObject, by contrast, stores the string value as it was passed.
        o->internalValue = v.type == ES_ATOM ? v : ESValue::Atom(Intern(v.Text()));
        v = ESValue::Object(o);
        return;
    }
    case ES_OBJECT: return;
    default: throw ESFatalError{QStringLiteral("unknown type in toObject")};
    }
}

void ESContext::ToPrimitive(ESValue &v, int hint)
{
    if (v.type != ES_OBJECT) return;
    ESObject *o = v.u.obj;
    // The global object gets a fixed text without any lookup of toString or valueOf, so scripts
    // that redefine those names there do not change it.
    if (o == global) {
        v = NewString(QStringLiteral("[object global]"));
        return;
    }
    static ESAtom *toStringAtom = Intern(QStringLiteral("toString"));
    static ESAtom *valueOfAtom = Intern(QStringLiteral("valueOf"));
    // Without a hint only dates prefer their text form; other objects try valueOf first.
    bool stringFirst = hint == ES_STRING || (hint == ES_HINT_NONE && o->cls == clsDate);
    ESAtom *order[2] = {stringFirst ? toStringAtom : valueOfAtom, stringFirst ? valueOfAtom : toStringAtom};
    for (ESAtom *name : order) {
        ESValue f = GetProperty(o, name);
        if (f.type == ES_OBJECT && f.u.obj->callCode) {
            ESValue r = CallFunction(f.u.obj, o, 0, nullptr);
            // A result of undefined or another object does not count, and the second method is
            // tried. Null is accepted. If neither method delivers, a TypeError is raised.
            if (r.type != ES_UNDEFINED && r.type != ES_OBJECT) {
                v = r;
                return;
            }
        }
    }
    ThrowError(TypeErrorCtor(), QStringLiteral("type error: no default value"));
}

bool ESContext::StrictEquals(const ESValue &a, const ESValue &b)
{
    // Plain strings and atoms are two forms of the same type, so this must come before the type
    // comparison. Two atoms can be compared by pointer, since equal text has one atom; any mixed
    // pair needs its text compared.
    if (a.IsString() && b.IsString()) return a.type == ES_ATOM && b.type == ES_ATOM ? a.u.atom == b.u.atom
                                                                                     : a.Text() == b.Text();
    if (a.type != b.type) return false;
    switch (a.type) {
    case ES_UNDEFINED:
    case ES_NULL: return true;
    case ES_BOOLEAN:
    case ES_NUMBER: return a.u.num == b.u.num;
    case ES_OBJECT: return a.u.obj == b.u.obj;
    default: ThrowError(TypeErrorCtor(), QStringLiteral("??"));
    }
}

// Turns a value into a property name, creating the atom if needed. The numbers 7 and 7.0 take the
// index path and meet the text "7" in one atom; 1.5, negative numbers and values from 4294967296
// up are formatted first.
ESAtom *ESContext::ToAtom(const ESValue &v)
{
    if (v.type == ES_ATOM) return v.u.atom;
    if (v.type == ES_STRING) return Intern(*v.u.str);
    // Integral numbers reach their atoms without formatting (the same atom as their text).
    if (v.type == ES_NUMBER && v.u.num >= 0 && v.u.num < 4294967296.0 && v.u.num == std::trunc(v.u.num))
        return IndexAtom(uint32_t(v.u.num));
    return Intern(ToString(v));
}

// Same mapping as ToAtom, but it only looks names up, so reading or testing unknown names does not
// grow the atom table. A null result means that no such atom exists, and callers must check for
// it.
ESAtom *ESContext::ToExistingAtom(const ESValue &v)
{
    if (v.type == ES_ATOM) return v.u.atom;
    if (v.type == ES_STRING) return FindAtom(*v.u.str);
    if (v.type == ES_NUMBER && v.u.num >= 0 && v.u.num < 4294967296.0 && v.u.num == std::trunc(v.u.num))
        return FindIndexAtom(uint32_t(v.u.num));
    return FindAtom(ToString(v));
}

// ---------------------------------------------------------------- objects

ESObject *ESContext::AllocObject()
{
    while (!freeList) {
        // Objects are made 64 at a time. The whole batch is charged before the first one is
        // created, so an abort leaves both lists as they were.
        ChargeHeap(64 * (sizeof(ESObject) + 16));  // each with its allocation header
        for (int i = 0; i < 64; ++i) {
            auto *o = new ESObject;
            // Each object goes on two lists: the free list hands it out, while the heap list keeps
            // it for the destructor and is not changed when the object is taken.
            o->freeLink = freeList;
            freeList = o;
            o->heapLink = heapList;
            heapList = o;
        }
    }
    ESObject *o = freeList;
    freeList = o->freeLink;
    o->freeLink = nullptr;
    return o;
}

ESObject *ESContext::NewObject(ESObject *proto, ESClass *cls)
{
    ESObject *o = AllocObject();
    o->prototype = proto;
    o->cls = cls;
    return o;
}

// Undefined, null or no argument gives a fresh empty object, a primitive is wrapped, and an object
// is returned itself, not as a copy.
ESObject *ESContext::ConstructObject(int argc, ESValue *args)
{
    ESValue v = argc >= 1 ? args[0] : ESValue::Undefined();
    switch (v.type) {
    case ES_UNDEFINED:
    case ES_NULL: return NewObject(objectProto, clsObject);
    case ES_BOOLEAN:
    case ES_NUMBER:
    case ES_STRING:
    case ES_ATOM: {
        ESObject *o = NewObject(v.type == ES_BOOLEAN ? booleanProto : v.type == ES_NUMBER ? numberProto
                                                                                           : stringProto,
                                v.type == ES_BOOLEAN ? clsBoolean : v.type == ES_NUMBER ? clsNumber : clsString);
        o->internalValue = v;
        return o;
    }
    case ES_OBJECT: return v.u.obj;
    default: ThrowError(ErrorCtor(), QStringLiteral("unknown type in Object constructor"));
    }
}

void ESContext::PutHidden(ESObject *o, ESAtom *a, ESValue v)
{
    PutProperty(o, a, v);
    // The flag can only be set once the property exists. The lookup may find nothing, because
    // PutProperty need not have left an own property of that name.
    if (ESProperty *p = o->FindOwn(a)) p->flags |= ES_PROP_DONTENUM;
}

ESObject *ESContext::NewArray(int count, const ESValue *values)
{
    ESObject *a = NewObject(arrayProto, clsArray);
    // The length is hidden so that a for-in over the array does not list it, and it is set even
    // when count is 0.
    PutHidden(a, atomLength, ESValue::Number(count));
    for (int i = 0; i < count; ++i) PutProperty(a, IndexAtom(uint32_t(i)), values[i]);
    return a;
}

ESValue ESContext::GetIndexedProperty(ESObject *o, uint32_t index)
{
    // An index without an atom was never used as a name, so no object can have it and undefined is
    // returned without a search.
    ESAtom *a = FindIndexAtom(index);
    return a ? GetProperty(o, a) : ESValue::Undefined();
}

void ESContext::PutIndexedProperty(ESObject *o, uint32_t index, ESValue v)
{
    PutProperty(o, IndexAtom(index), v);
}

bool ESContext::HasOwnProperty(ESObject *o, ESAtom *a)
{
    return o->FindOwn(a) != nullptr;
}

// Returns true when the property is gone afterwards, including when it was never there, and false
// only for one marked ES_PROP_DONTDELETE.
bool ESContext::DeleteProperty(ESObject *o, ESAtom *a)
{
    ESProperty *p = o->FindOwn(a);
    if (!p) return true;
    // A removed property is blanked in its slot, not erased, so its neighbours keep their
    // positions. Code that walks props must therefore expect entries with a null name.
    if (p->flags & ES_PROP_DONTDELETE) return false;
    *p = ESProperty{nullptr, 0, ESValue::Undefined()};
    return true;
}

bool ESContext::DeleteIndex(ESObject *o, uint32_t index)
{
    ESAtom *a = FindIndexAtom(index);
    return a ? DeleteProperty(o, a) : true;
}

// ---------------------------------------------------------------- errors

ESObject *ESContext::ErrorCtor() { return clsError->GetConstructor(); }
ESObject *ESContext::TypeErrorCtor() { return clsTypeError->GetConstructor(); }
ESObject *ESContext::RangeErrorCtor() { return clsRangeError->GetConstructor(); }
ESObject *ESContext::SyntaxErrorCtor() { return clsSyntaxError->GetConstructor(); }

// Builds an error with the given constructor, adds the source position where known and throws it
// as ESException; it never returns. Building it takes heap, so an ESAbort from ChargeHeap can
// leave here instead.
void ESContext::ThrowError(ESObject *ctor, const QString &message)
{
    ESValue msg = ESValue::String(message);
    ESObject *err = Construct(ctor, 1, &msg);
    if (!fileName.isEmpty()) PutProperty(err, Intern(QStringLiteral("fileName")), ESValue::String(fileName));
    if (currentLine != 0) {
        // The line is found by counting line feeds; empty lines count.
        qsizetype start = 0;
        uint32_t line = 1;
        while (line < currentLine) {
            qsizetype nl = sourceText.indexOf(QLatin1Char('\n'), start);
            if (nl < 0) break;
            start = nl + 1;
            ++line;
        }
        // If the source has fewer lines than currentLine, the search stopped early and the error
        // gets neither lineNumber nor sourceLine.
        if (line == currentLine) {
            qsizetype end = sourceText.indexOf(QLatin1Char('\n'), start);
            QString text = sourceText.mid(start, end < 0 ? -1 : end - start);
            PutProperty(err, Intern(QStringLiteral("lineNumber")), ESValue::Number(currentLine));
            PutProperty(err, Intern(QStringLiteral("sourceLine")), ESValue::String(text));
        }
    }
    throw ESException{ESValue::Object(err)};
}

void ESContext::ThrowStackTooSmall()
{
    throw ESFatalError{QStringLiteral("virtual machine stack too small")};
}

// ---------------------------------------------------------------- native classes

ESObject *ESContext::DefineNativeMethod(ESObject *target, const ESNativeMethodDef &def, ESObject *fnProto,
                                        ESClass *cls)
{
    // A non-null callCode is what marks an object as callable, as ToPrimitive tests. Native
    // functions carry no byte code in it, just the argument count, and are told apart by
    // nativeMethodId.
    auto *fc = new ESFunctionCode{def.argCount, 0, nullptr, nullptr};
    ESObject *f = NewObject(fnProto, cls);
    f->callCode = fc;
    f->internalValue = ESValue::Atom(def.qualifiedName);
    f->nativeMethodId = def.methodId;
    cls->PutProperty(this, f, atomLength, ESValue::Number(def.argCount));
    // No flag is set here: the built-in members become non-enumerable through the loop at the end
    // of Setup, which covers just the objects that exist by then.
    PutProperty(target, def.name, ESValue::Object(f));
    if (def.help) PutProperty(f, Intern(QStringLiteral("help")), ESValue::String(QString::fromUtf8(def.help)));
    return f;
}

ESObject *ESContext::DefineMethod(ESObject *target, const char *name, const QString &qualified, int argc, int id,
                                  ESClass *cls)
{
    ESNativeMethodDef def{Intern(QString::fromLatin1(name)), Intern(qualified), argc, id};
    return DefineNativeMethod(target, def, functionProto, cls);
}

ESObject *ESContext::DefineConstructor(const char *name, int argc, ESClass *cls, ESObject *proto)
{
    ESObject *ctor = DefineMethod(global, name, QString::fromLatin1(name), argc, 0, cls);
    // Sharing the call code is what makes the function usable as a constructor, and the destructor
    // relies on this equality to free it once.
    ctor->constructCode = ctor->callCode;
    // The two links form a cycle, prototype on the constructor and constructor on the prototype,
    // so each can be reached from the other.
    PutProperty(ctor, atomPrototype, ESValue::Object(proto));
    PutProperty(proto, atomConstructor, ESValue::Object(ctor));
    return ctor;
}

// Returns a new[] array that the caller must release with delete[], or null with *count at 0 for
// an empty array. Elements wrap as in ToUInt32, so [3, -1] gives 3 and 4294967295, and a missing
// element gives 0.
uint32_t *ESContext::GetArrayArgument(const ESValue &v, uint32_t *count)
{
    if (v.type != ES_OBJECT || v.u.obj->cls != clsArray)
        ThrowError(ErrorCtor(), QStringLiteral("array argument expected"));
    ESObject *a = v.u.obj;
    *count = ToUInt32(GetProperty(a, atomLength));
    if (*count == 0) return nullptr;
    auto *out = new uint32_t[*count];
    for (uint32_t i = 0; i < *count; ++i) out[i] = ToUInt32(GetIndexedProperty(a, i));
    return out;
}

QStringList ESContext::GetStringListArgument(const ESValue &v)
{
    if (v.type != ES_OBJECT || v.u.obj->cls != clsArray)
        ThrowError(ErrorCtor(), QStringLiteral("array argument expected"));
    ESObject *a = v.u.obj;
    QStringList out;
    uint32_t n = ToUInt32(GetProperty(a, atomLength));
    // A missing element reads as undefined and adds the text "undefined", so the list always has
    // as many entries as the array's length and positions match.
    for (uint32_t i = 0; i < n; ++i) out.append(ToString(GetIndexedProperty(a, i)));
    return out;
}
