// The byte-code interpreter: one dispatch loop over the instructions of one code.

#include "es_classes.h"

#include <cmath>
#include <limits>

namespace {

// Executes compiled byte code. ESContext::Run loops over one code until a return instruction, and
// calls met on the way go through Call and Construct. The topmost value lives in tos and the ones
// below it in stack, so instructions mostly rewrite tos. Names are searched along scopeChain,
// whose nodes are linked by prototype and keep their object in internalValue, while resolved
// variables are reached by slot number. Operators have helpers above the loop whose conversions
// may run script code. Errors leave as C++ exceptions, so guard objects restore the shared
// counters.
inline int32_t ShiftCount(int32_t y) { return y & 31; }

// The destructor lowers the depth on return and on exceptions alike, including the recursion error
// that Run throws just after creating the guard.
struct RunDepthGuard {
    int &depth;
    explicit RunDepthGuard(int &d) : depth(d) { ++depth; }
    ~RunDepthGuard() { --depth; }
};

// Property lists that grow while a context's code runs count against its heap.
struct RunningGuard {
    // The earlier context is kept so that a nested run, even of another context, puts back the one
    // it interrupted.
    ESContext *previous;
    explicit RunningGuard(ESContext *cx) : previous(ESContext::SetRunning(cx)) {}
    ~RunningGuard() { ESContext::SetRunning(previous); }
};

} // namespace

// ------------------------------------------------------------------ operators

static ESValue AddValues(ESContext *cx, ESValue x, ESValue y)
{
    if (x.type == ES_NUMBER && y.type == ES_NUMBER) return ESValue::Number(x.u.num + y.u.num);
    // The right operand is converted first, as in the other operators here. Conversions of objects
    // may call script code, so changing the order would be visible to scripts.
    if (y.type == ES_OBJECT) cx->ToPrimitive(y, ES_HINT_NONE);
    if (x.type == ES_OBJECT) cx->ToPrimitive(x, ES_HINT_NONE);
    // Objects are primitive values by now, and one string is enough to join texts: 1 + "2" gives
    // "12", while 1 + true goes on to the numeric sum 2.
    if (x.IsString() || y.IsString()) {
        QString ys = cx->ToString(y);
        QString xs = cx->ToString(x);
        return cx->NewString(xs + ys);
    }
    cx->ToNumber(y);
    cx->ToNumber(x);
    return ESValue::Number(x.u.num + y.u.num);
}

static ESValue Arith(ESContext *cx, int op, ESValue x, ESValue y)
{
    if (op == OP_ADD) return AddValues(cx, x, y);
    switch (op) {
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: {
        cx->ToNumber(y);
        cx->ToNumber(x);
        double a = x.u.num, b = y.u.num;
        switch (op) {
        case OP_SUB: return ESValue::Number(a - b);
        case OP_MUL: return ESValue::Number(a * b);
        case OP_DIV: return ESValue::Number(a / b);
        // fmod takes the sign of the dividend, as the script operator does: -5 % 3 gives -2.
        default: return ESValue::Number(std::fmod(a, b));
        }
    }
    case OP_BITAND:
    case OP_BITOR:
    case OP_BITXOR: {
        int32_t b = cx->ToInt32(y);
        int32_t a = cx->ToInt32(x);
        int32_t r = op == OP_BITAND ? (a & b) : op == OP_BITOR ? (a | b) : (a ^ b);
        return ESValue::Number(r);
    }
    case OP_SHL: {
        int32_t b = cx->ToInt32(y);
        int32_t a = cx->ToInt32(x);
        // Shifting the unsigned form avoids signed overflow, and the cast back restores the sign:
        // 1 << 31 gives -2147483648. The count is taken modulo 32, so 1 << 33 gives 2.
        return ESValue::Number(int32_t(uint32_t(a) << ShiftCount(b)));
    }
    case OP_SHR: {
        int32_t b = cx->ToInt32(y);
        int32_t a = cx->ToInt32(x);
        // The signed operand keeps its sign: -8 >> 1 gives -4.
        return ESValue::Number(a >> ShiftCount(b));
    }
    default: {   // OP_USHR
        int32_t b = cx->ToInt32(y);
        // The left operand is read as unsigned, so zeros are shifted in and -1 >>> 0 gives
        // 4294967295.
        uint32_t a = cx->ToUInt32(x);
        return ESValue::Number(a >> ShiftCount(b));
    }
    }
}

static bool LooseEquals(ESContext *cx, ESValue x, ESValue y)
{
    // A round either decides or converts one side and tries again. For "1" == true the boolean
    // becomes 1, then the string becomes 1, and the third round compares two equal numbers.
    for (;;) {
        // ES_STRING and ES_ATOM are two forms of the same script type, so a mixed pair has to be
        // compared as text.
        bool sameType = x.type == y.type || (x.IsString() && y.IsString());
        if (sameType) {
            switch (x.type) {
            case ES_UNDEFINED:
            case ES_NULL: return true;
            case ES_BOOLEAN:
            // Booleans keep their value in u.num too and share the numeric comparison, where NaN
            // differs from itself.
            case ES_NUMBER: return x.u.num == y.u.num;
            case ES_STRING:
            case ES_ATOM: return x.Text() == y.Text();
            case ES_OBJECT: return x.u.obj == y.u.obj;
            default: return false;
            }
        }
        // null and undefined equal each other: copying x over y lets the next round see matching
        // types. Neither equals 0 or "", as no later branch converts them for those.
        if ((y.IsNull() && x.IsUndefined()) || (y.IsUndefined() && x.IsNull())) y = x;
        else if (y.IsNumber() && x.IsString()) cx->ToNumber(x);
        else if (y.IsString() && x.IsNumber()) cx->ToNumber(y);
        else if (y.IsBoolean()) cx->ToNumber(y);
        else if (x.IsBoolean()) cx->ToNumber(x);
        else if (x.IsObject() && (y.IsString() || y.IsNumber())) cx->ToPrimitive(x, ES_HINT_NONE);
        else if (y.IsObject() && (x.IsString() || x.IsNumber())) cx->ToPrimitive(y, ES_HINT_NONE);
        else return false;
    }
}

// x < y (orEqual: x <= y); NaN gives false.
static bool Compare(ESContext *cx, ESValue x, ESValue y, bool orEqual)
{
    if (x.type == ES_NUMBER && y.type == ES_NUMBER) return orEqual ? x.u.num <= y.u.num : x.u.num < y.u.num;
    if (y.type == ES_OBJECT) cx->ToPrimitive(y, ES_NUMBER);
    if (x.type == ES_OBJECT) cx->ToPrimitive(x, ES_NUMBER);
    // Text order applies only when both sides are strings: "10" < "9" is true, but "10" < 9
    // compares numbers and is false.
    if (x.IsString() && y.IsString()) {
        int c = QString::compare(x.Text(), y.Text(), Qt::CaseSensitive);
        return orEqual ? c <= 0 : c < 0;
    }
    cx->ToNumber(y);
    cx->ToNumber(x);
    return orEqual ? x.u.num <= y.u.num : x.u.num < y.u.num;
}

static ESAtom *TypeName(const ESValue &v)
{
    // The atoms are interned on the first call and the pointers kept for the rest of the process.
    static ESAtom *names[] = {ESContext::Intern(QStringLiteral("undefined")), ESContext::Intern(QStringLiteral("object")),
                              ESContext::Intern(QStringLiteral("boolean")), ESContext::Intern(QStringLiteral("number")),
                              ESContext::Intern(QStringLiteral("string")), ESContext::Intern(QStringLiteral("function"))};
    switch (v.type) {
    case ES_UNDEFINED: return names[0];
    case ES_NULL: return names[1];
    case ES_BOOLEAN: return names[2];
    case ES_NUMBER: return names[3];
    case ES_STRING:
    case ES_ATOM: return names[4];
    // An object counts as a function when it has callCode; null was reported as "object" above.
    default: return v.u.obj->callCode ? names[5] : names[1];
    }
}

// ------------------------------------------------------------------ names

// The scope node whose object (or a prototype of it) has the name, else null.
static ESObject *FindScopeHolder(ESObject *scope, ESAtom *name)
{
    // The result is the scope's own object even when a prototype p holds the name, because
    // OP_CALLW passes it as the this object.
    for (ESObject *node = scope; node; node = node->prototype) {
        ESObject *o = node->internalValue.u.obj;
        for (ESObject *p = o; p; p = p->prototype)
            if (p->FindOwn(name)) return o;
    }
    return nullptr;
}

static ESObject *LookupName(ESContext *cx, ESAtom *name, ESValue *out)
{
    ESObject *holder = FindScopeHolder(cx->scopeChain, name);
    // A name found nowhere is read from the global object, so the returned holder is that object
    // rather than null.
    if (!holder) holder = cx->global;
    *out = cx->GetProperty(holder, name);
    return holder;
}

static void StoreName(ESContext *cx, ESAtom *name, ESValue v)
{
    ESObject *holder = FindScopeHolder(cx->scopeChain, name);
    // Assigning to a name that no scope has puts it on the global object.
    cx->PutProperty(holder ? holder : cx->global, name, v);
}

// ------------------------------------------------------------------ the loop

void ESContext::Run(ESCode *code)
{
    RunDepthGuard depthGuard(m_runDepth);
    RunningGuard running(this);
    // The guard has already counted this run, so the limit includes it.
    if (m_runDepth > kMaxRunDepth || NativeStackLow()) ThrowError(RangeErrorCtor(), QStringLiteral("too much recursion"));
    // This is tested before the first instruction, so a context that was aborted starts no further
    // code.
    if (!m_abortReason.isEmpty() || !SlowPoll()) throw ESAbort{m_abortReason};
    // Every instruction pushes at most one value, and the code is balanced per
    // statement, so the code length bounds the values one run can hold.
    if (stackCount + code->length + 16 > stackCapacity) ThrowStackTooSmall();

    const uint8_t *bc = code->code;
    int pc = 0;
    ESValue x, y;

// The argument is evaluated before the old tos is spilled, because it may read tos itself, as in
// OP_DUP, or throw while the stack must still be unchanged. After pushing 1 and then 2, tos is 2
// and the last stack entry is 1.
#define PUSH(v)                                                                                                   \
    do {                                                                                                          \
        ESValue pushed_ = (v);                                                                                    \
        stack[stackCount++] = tos;                                                                                \
        tos = pushed_;                                                                                            \
    } while (0)
#define POP() (tos = stack[--stackCount])
// Operands are two bytes, high byte first: 01 02 gives 258. Each use moves pc on, so an operand
// must be read exactly once and in the order it was written.
#define OPERAND() (pc += 2, uint16_t(bc[pc - 2] << 8 | bc[pc - 1]))
    // "obj key": the key into y, the object (converted) stays on top.
    auto popKeyObject = [&]() {
        y = tos;
        POP();
        if (tos.type != ES_OBJECT) ToObject(tos);
        return tos.u.obj;
    };

    for (;;) {
        // SlowPoll is called only when the countdown has run out, which keeps the usual
        // instruction cheap while an endless script loop can still be aborted.
        if (--m_pollCountdown <= 0 && !SlowPoll()) throw ESAbort{m_abortReason};
        // The line is set before the instruction acts, so an error raised by it is tied to the
        // right place; lines is indexed by byte offset.
        currentLine = uint32_t(code->lines[pc]);
        // The opcode's offset is kept because pc moves past it before the default case needs it.
        int start = pc;
        uint8_t op = bc[pc++];
        switch (op) {
        case OP_NUM: PUSH(ESValue::Number(code->numberPool[OPERAND()])); break;
        case OP_NUM_0: PUSH(ESValue::Number(0)); break;
        case OP_NUM_1: PUSH(ESValue::Number(1)); break;
        case OP_NUM_2: PUSH(ESValue::Number(2)); break;
        case OP_NUM_3: PUSH(ESValue::Number(3)); break;
        case OP_NUM_4: PUSH(ESValue::Number(4)); break;
        case OP_NUM_M1: PUSH(ESValue::Number(-1)); break;
        case OP_NULL: PUSH(ESValue::Null()); break;
        case OP_TRUE: PUSH(ESValue::Boolean(true)); break;
        case OP_FALSE: PUSH(ESValue::Boolean(false)); break;
        case OP_UNDEFINED: PUSH(ESValue::Undefined()); break;
        case OP_THIS: PUSH(ESValue::Object(currentThis)); break;
        case OP_STR: PUSH(ESValue::Atom(AtomAt(OPERAND()))); break;
        case OP_DROP: POP(); break;
        case OP_DUP: PUSH(tos); break;
        case OP_VOID: tos = ESValue::Undefined(); break;
        case OP_TYPEOF: tos = ESValue::Atom(TypeName(tos)); break;

        // ---- variables
        case OP_GETW: {
            ESValue v;
            LookupName(this, AtomAt(OPERAND()), &v);
            PUSH(v);
            break;
        }
        case OP_PUTW: {
            ESAtom *name = AtomAt(OPERAND());
            // The value is copied because POP overwrites tos, and it is off the stack before
            // StoreName runs.
            ESValue v = tos;
            POP();
            StoreName(this, name, v);
            break;
        }
        // The operand is a position in the global object's props, not a name, so entries must keep
        // their positions while code with such operands can run.
        case OP_GETG: PUSH(global->props[OPERAND()].value); break;
        case OP_PUTG: global->props[OPERAND()].value = tos; POP(); break;
        case OP_GETA: PUSH(argFrame[OPERAND()]); break;
        case OP_PUTA: argFrame[OPERAND()] = tos; POP(); break;
        // Locals follow the arguments in one frame: with argCount 2, local 0 is argFrame[2].
        case OP_GETL: PUSH(argFrame[argCount + OPERAND()]); break;
        case OP_PUTL: argFrame[argCount + OPERAND()] = tos; POP(); break;
        // These forms reach variables kept in the object of the innermost scope, whose props start
        // with the arguments.
        case OP_GETAM: PUSH(scopeChain->internalValue.u.obj->props[OPERAND()].value); break;
        case OP_PUTAM: scopeChain->internalValue.u.obj->props[OPERAND()].value = tos; POP(); break;
        // Locals come after the arguments here as well: with argCount 3, local 1 is slot 4.
        case OP_GETLM: PUSH(scopeChain->internalValue.u.obj->props[size_t(argCount + OPERAND())].value); break;
        case OP_PUTLM:
            scopeChain->internalValue.u.obj->props[size_t(argCount + OPERAND())].value = tos;
            POP();
            break;
        case OP_INCG: case OP_INCA: case OP_INCL: case OP_INCM: case OP_INCLM:
        case OP_DECG: case OP_DECA: case OP_DECL: case OP_DECAM: case OP_DECLM: {
            int n = OPERAND();
            // The comparison needs all increment opcodes of this group to be numbered up to
            // OP_INCLM and the decrements above it.
            double step = op <= OP_INCLM ? 1 : -1;
            // The slot is found again after the conversion, which may run script code.
            auto slot = [&]() -> ESValue & {
                switch (op) {
                case OP_INCG: case OP_DECG: return global->props[size_t(n)].value;
                case OP_INCA: case OP_DECA: return argFrame[n];
                case OP_INCL: case OP_DECL: return argFrame[argCount + n];
                case OP_INCM: case OP_DECAM: return scopeChain->internalValue.u.obj->props[size_t(n)].value;
                default: return scopeChain->internalValue.u.obj->props[size_t(argCount + n)].value;
                }
            };
            ESValue v = slot();
            if (v.type != ES_NUMBER) ToNumber(v);
            slot() = ESValue::Number(v.u.num + step);
            break;
        }
        case OP_PREINCX: case OP_POSTINCX: case OP_PREDECX: case OP_POSTDECX: {
            ESAtom *name = ToAtom(tos);
            ESValue v;
            LookupName(this, name, &v);
            ToNumber(v);
            bool inc = op == OP_PREINCX || op == OP_POSTINCX;
            v.u.num += inc ? 1 : -1;
            StoreName(this, name, v);
            // The stored value already includes the step, so the postfix forms undo it for the
            // result: a variable holding "5" is stored as 6 and leaves 5 in tos.
            if (op == OP_POSTINCX) v.u.num -= 1;
            else if (op == OP_POSTDECX) v.u.num += 1;
            tos = v;
            break;
        }

        // ---- properties
        case OP_GETF: {
            ESAtom *name = AtomAt(OPERAND());
            // The length of a string is answered directly, which avoids making a wrapper object
            // for it.
            if (tos.IsString() && name == atomLength) {
                tos = ESValue::Number(double(tos.Text().size()));
                break;
            }
            if (tos.type != ES_OBJECT) ToObject(tos);
            tos = GetProperty(tos.u.obj, name);
            break;
        }
        case OP_PUTF: {
            ESAtom *name = AtomAt(OPERAND());
            // The object lies on top and the value below it; both are consumed and nothing is
            // pushed.
            x = tos;
            POP();
            y = tos;
            POP();
            if (x.type != ES_OBJECT) ToObject(x);
            PutProperty(x.u.obj, name, y);
            break;
        }
        case OP_INITF: {
            ESAtom *name = AtomAt(OPERAND());
            // Here the value lies above the object, the reverse of OP_PUTF. The object stays in
            // tos for the next property, and it must already be an object, as no conversion is
            // made.
            y = tos;
            POP();
            PutProperty(tos.u.obj, name, y);
            break;
        }
        case OP_GETX: {
            ESObject *o = popKeyObject();
            ESAtom *name = ToExistingAtom(y);
            // A null name means that no atom exists for the key, so no object can have such a
            // property and the read gives undefined.
            tos = name ? GetProperty(o, name) : ESValue::Undefined();
            break;
        }
        case OP_PUTX: {
            y = tos;   // key
            POP();
            x = tos;   // object
            POP();
            ESValue v = tos;
            POP();
            if (x.type != ES_OBJECT) ToObject(x);
            // A write may introduce a new name, so the key goes through ToAtom instead of the
            // lookup of existing atoms used for reading.
            PutProperty(x.u.obj, ToAtom(y), v);
            break;
        }
        case OP_DELETEW: {
            ESAtom *name = AtomAt(OPERAND());
            bool result = false;
            // The search ends at the first scope object that owns the name; prototypes of scope
            // objects are not searched, and a name found nowhere gives false.
            for (ESObject *node = scopeChain; node; node = node->prototype) {
                ESObject *o = node->internalValue.u.obj;
                if (o->FindOwn(name)) {
                    result = DeleteProperty(o, name);
                    break;
                }
            }
            PUSH(ESValue::Boolean(result));
            break;
        }
        case OP_DELETEX: {
            ESObject *o = popKeyObject();
            ESAtom *name = ToExistingAtom(y);
            // A key without an atom names nothing, so there is nothing to delete and the result is
            // true.
            tos = ESValue::Boolean(name ? DeleteProperty(o, name) : true);
            break;
        }

        // ---- objects and functions
        case OP_NEWOBJ: PUSH(ESValue::Object(NewObject(objectProto, clsObject))); break;
        case OP_MKARRAY: {
            int n = OPERAND();
            ESObject *a = NewArray(0, nullptr);
            // Elements in ascending order: the first n-1 lie in the stack array, the last in tos.
            for (int i = 0; i < n; ++i)
                PutIndexedProperty(a, uint32_t(i), i == n - 1 ? tos : stack[stackCount - (n - 1) + i]);
            // With n = 3 two elements leave the stack and the array takes the place of the third
            // in tos. With n = 0 there is no element to replace, so the array has to be pushed.
            if (n > 0) {
                stackCount -= n - 1;
                tos = ESValue::Object(a);
            } else {
                PUSH(ESValue::Object(a));
            }
            break;
        }
        case OP_CLOSURE: {
            ESCode *src = functionCodes[OPERAND()];
            ESObject *f = NewObject(functionProto, clsFunction);
            PUSH(ESValue::Object(f));
            // Each evaluation gets its own copy of the code, bound to the scope chain of this
            // moment, so closures made from one function text keep separate variables in scope.
            ESCode *copy = src->Clone();
            auto *fc = new ESFunctionCode{copy->paramCount, copy->localCount, copy, scopeChain};
            f->callCode = fc;
            // One code object serves both plain calls and new.
            f->constructCode = fc;
            PutHidden(f, atomLength, ESValue::Number(copy->paramCount));
            // The fresh prototype object and the function point at each other through prototype
            // and constructor.
            ESObject *proto = ConstructObject(0, nullptr);
            PutHidden(f, atomPrototype, ESValue::Object(proto));
            PutHidden(proto, atomConstructor, ESValue::Object(f));
            break;
        }
        case OP_NEW:
        case OP_NEWA: {
            int n = op == OP_NEWA ? OPERAND() : 0;
            if (tos.type != ES_OBJECT || !tos.u.obj->constructCode)
                ThrowError(TypeErrorCtor(), QStringLiteral("new must be given a constructor object"));
            // The constructor is in tos and its n arguments are the last n stack entries.
            // Afterwards they are dropped and the new object replaces the constructor.
            ESObject *o = Construct(tos.u.obj, n, stack + stackCount - n);
            stackCount -= n;
            tos = ESValue::Object(o);
            break;
        }
        case OP_WITH: {
            if (tos.type != ES_OBJECT) ToObject(tos);
            // The new node carries the object in internalValue and links to the old chain by
            // prototype, so names are tried on this object first.
            ESObject *node = AllocObject();
            node->internalValue = tos;
            node->prototype = scopeChain;
            scopeChain = node;
            POP();
            break;
        }
        // This undoes one OP_WITH, so the two must be paired on each path through the code.
        case OP_ENDWITH: scopeChain = scopeChain->prototype; break;

        // ---- calls
        case OP_CALLW: case OP_CALLG: case OP_CALLA: case OP_CALLAM: case OP_CALLL: case OP_CALLLM: {
            int a = OPERAND();
            int n = OPERAND();
            ESValue f;
            // The global object is this for a plain call. Only OP_CALLW replaces it, so that
            // inside with (o) a call f() that finds f on o receives o.
            ESObject *self = global;
            switch (op) {
            case OP_CALLW: self = LookupName(this, AtomAt(a), &f); break;
            case OP_CALLG: f = global->props[size_t(a)].value; break;
            case OP_CALLA: f = argFrame[a]; break;
            case OP_CALLL: f = argFrame[argCount + a]; break;
            case OP_CALLAM: f = scopeChain->internalValue.u.obj->props[size_t(a)].value; break;
            default: f = scopeChain->internalValue.u.obj->props[size_t(argCount + a)].value; break;
            }
            if (f.type != ES_OBJECT || !f.u.obj->callCode)
                ThrowError(TypeErrorCtor(), QStringLiteral("not a function object"));
            // The pushed value fills the place that the object has in OP_CALLF, so that Call meets
            // the same layout in each form: n arguments below the top.
            PUSH(op == OP_CALLW ? f : ESValue::Object(global));
            Call(f.u.obj, self, n);
            break;
        }
        case OP_CALLF: {
            ESAtom *name = AtomAt(OPERAND());
            int n = OPERAND();
            // A primitive is converted first, and the resulting object serves both for the method
            // lookup and as this.
            if (tos.type != ES_OBJECT) ToObject(tos);
            ESObject *o = tos.u.obj;
            ESValue f = GetProperty(o, name);
            if (f.type != ES_OBJECT || !f.u.obj->callCode)
                ThrowError(TypeErrorCtor(), QStringLiteral("not a function object"));
            Call(f.u.obj, o, n);
            break;
        }
        case OP_CALLX: {
            int n = OPERAND();
            ESObject *o = popKeyObject();
            ESAtom *name = FindAtom(ToString(y));
            // A name without an atom gives undefined, which ends in the same error as any value
            // that is not a function.
            ESValue f = name ? GetProperty(o, name) : ESValue::Undefined();
            if (f.type != ES_OBJECT || !f.u.obj->callCode)
                ThrowError(TypeErrorCtor(), QStringLiteral("not a function object"));
            Call(f.u.obj, o, n);
            break;
        }

        // ---- arithmetic
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_BITAND: case OP_BITOR:
        case OP_BITXOR: case OP_SHL: case OP_SHR: case OP_USHR:
            y = tos;
            POP();
            // The shortcut for two numbers relies on the four basic operators being numbered up to
            // OP_DIV and the rest of this group above it.
            if (tos.type == ES_NUMBER && y.type == ES_NUMBER && op <= OP_DIV) {
                double a = tos.u.num, b = y.u.num;
                tos.u.num = op == OP_ADD ? a + b : op == OP_SUB ? a - b : op == OP_MUL ? a * b : a / b;
                break;
            }
            tos = Arith(this, op, tos, y);
            break;
        case OP_ADDX: case OP_SUBX: case OP_MULX: case OP_DIVX: case OP_MODX: case OP_BITANDX: case OP_BITORX:
        case OP_BITXORX: case OP_SHLX: case OP_SHRX: case OP_USHRX: {
            y = tos;   // key
            POP();
            x = tos;   // object
            POP();
            // The right-hand value stays in tos while the property is read and written; only the
            // result replaces it.
            ESValue v = tos;
            ESAtom *name = ToAtom(y);
            if (x.type != ES_OBJECT) ToObject(x);
            ESValue c = GetProperty(x.u.obj, name);
            // Each compound opcode must directly follow its plain one, as op - 1 selects the
            // operator. With o.k at 3, o.k += 2 reads 3, stores 5 and leaves 5 as the value of the
            // expression.
            ESValue r = Arith(this, op - 1, c, v);
            PutProperty(x.u.obj, name, r);
            tos = r;
            break;
        }
        case OP_POS: if (tos.type != ES_NUMBER) ToNumber(tos); break;
        case OP_NEG: if (tos.type != ES_NUMBER) ToNumber(tos); tos.u.num = -tos.u.num; break;
        // The operand is cut to 32 bits first: ~5 gives -6.
        case OP_BITNOT: tos = ESValue::Number(~ToInt32(tos)); break;
        case OP_LOGNOT: tos = ESValue::Boolean(!ToBoolean(tos)); break;

        // ---- comparison
        case OP_LT: case OP_LE:
            y = tos;
            POP();
            tos = ESValue::Boolean(Compare(this, tos, y, op == OP_LE));
            break;
        case OP_EQ: case OP_NE:
            y = tos;
            POP();
            // Comparing with (op == OP_EQ) inverts the answer for OP_NE, so both opcodes share one
            // test.
            tos = ESValue::Boolean(LooseEquals(this, tos, y) == (op == OP_EQ));
            break;
        case OP_IDENTITY: case OP_NIDENTITY:
            y = tos;
            POP();
            tos = ESValue::Boolean(StrictEquals(tos, y) == (op == OP_IDENTITY));
            break;

        // ---- jumps
        case OP_J: pc = OPERAND(); break;
        case OP_JT:
        case OP_JF: {
            int target = OPERAND();
            bool b = ToBoolean(tos);
            POP();
            // OP_JT jumps on true and OP_JF on false; the tested value is removed either way.
            if (b == (op == OP_JT)) pc = target;
            break;
        }
        case OP_LOGAND:
        case OP_LOGOR: {
            int target = OPERAND();
            bool b = ToBoolean(tos);
            // When the left side decides, it stays as the result and the right side is skipped: 0
            // && f() leaves 0 and "a" || f() leaves "a". Otherwise it is dropped and the right
            // side supplies the value.
            if (b == (op == OP_LOGAND)) POP();
            else pc = target;
            break;
        }
        case OP_JT_DROP: {
            int target = OPERAND();
            bool b = ToBoolean(tos);
            POP();
            // On true the value below the test result is dropped too; on false it stays for the
            // next test.
            if (b) {
                POP();
                pc = target;
            }
            break;
        }
        case OP_JLT: {
            int target = OPERAND();
            y = tos;
            POP();
            x = tos;
            POP();
            // Both operands are gone before the jump, and a comparison with NaN does not jump.
            if (Compare(this, x, y, false)) pc = target;
            break;
        }

        // ---- enumeration
        case OP_ENUM: {
            if (tos.type != ES_OBJECT) ToObject(tos);
            ESObject *o = tos.u.obj;
            // Names in definition order, own properties first, each once.
            std::vector<ESAtom *> names;
            QSet<ESAtom *> seen;
            for (ESObject *p = o; p; p = p->prototype)
                for (const ESProperty &prop : p->props)
                    if (prop.name && !(prop.flags & ES_PROP_DONTENUM) && !seen.contains(prop.name)) {
                        seen.insert(prop.name);
                        names.push_back(prop.name);
                    }
            // The names are copied into a helper object, so properties added during the loop are
            // not visited. For {a: 1, b: 2} it holds "a" at 0, "b" at 1, an index of 0 and a
            // length of 2.
            ESObject *e = NewObject(objectProto, clsObject);
            for (size_t i = 0; i < names.size(); ++i) PutIndexedProperty(e, uint32_t(i), ESValue::Atom(names[i]));
            PutProperty(e, atomIndex, ESValue::Number(0));
            PutProperty(e, atomLength, ESValue::Number(double(names.size())));
            tos = ESValue::Object(e);
            break;
        }
        case OP_NEXT: {
            int target = OPERAND();
            if (tos.type != ES_OBJECT) throw ESFatalError{QStringLiteral("tos isn't a property object")};
            ESObject *e = tos.u.obj;
            double i = NumberOf(GetProperty(e, atomIndex));
            double n = NumberOf(GetProperty(e, atomLength));
            // At the end the helper object is popped and control falls out of the loop.
            if (!(i < n)) {
                POP();
                break;
            }
            PutProperty(e, atomIndex, ESValue::Number(i + 1));
            // The name overwrites the helper object in tos, so a loop must keep another reference
            // to it further down for the next round.
            tos = GetIndexedProperty(e, uint32_t(i));
            pc = target;
            break;
        }

        // ---- return
        case OP_RET: return;
        case OP_RETU: PUSH(ESValue::Undefined()); return;

        default: {
            // INC, DEC and bytes above the instruction set.
            DisasmInst(global, code, start);
            ThrowError(TypeErrorCtor(), QStringLiteral("??"));
        }
        }
        // Two free entries are kept after each instruction, so the next one can push before this
        // test is made again.
        if (stackCount + 2 >= stackCapacity) ThrowStackTooSmall();
    }
#undef PUSH
#undef POP
#undef OPERAND
}
