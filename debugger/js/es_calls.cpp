// Evaluation of a source text, calls and constructions of function objects.

#include "es_classes.h"
#include "es_compiler.h"

#include <QElapsedTimer>
#include <algorithm>
#include <new>

namespace {
// Runs source text, and calls and constructs function objects, on the context's value stack. Eval
// compiles a text, runs it and returns a completion, or passes an engine failure outward when
// nested. Construct uses CallFunction for script functions, and CallFunction uses Call, which
// builds the frame and hands over to the interpreter or a native class. They share the stack and
// tos, the top value held outside the array, which must be stored before anything is pushed over
// it.
int64_t NowMs()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}
} // namespace

// Builds the scope node of a call whose variables must be reachable by name. Call has to set
// argFrame and scopeChain first: the values are copied from one and the node is linked to the
// other. Calling f(a, b), which has one local, with three arguments gives the properties a, b, one
// without a name, then the local.
ESObject *ESContext::MakeActivation(ESObject *fn, int n)
{
    ESCode *code = fn->callCode->code;
    ESObject *act = NewObject(nullptr, clsActivation);
    act->props.reserve(size_t(n + code->localCount));
    for (int i = 0; i < n; ++i) {
        if (i < code->paramCount && size_t(i) < code->vars.size())
            act->props.push_back(ESProperty{code->vars[size_t(i)].name, code->vars[size_t(i)].flags, argFrame[i]});
        else
            act->props.push_back(ESProperty{nullptr, ES_PROP_DONTENUM, argFrame[i]});
    }
    for (int j = 0; j < code->localCount; ++j) {
        size_t idx = size_t(code->paramCount + j);
        if (idx < code->vars.size())
            act->props.push_back(ESProperty{code->vars[idx].name, code->vars[idx].flags, ESValue::Undefined()});
        else
            act->props.push_back(ESProperty{nullptr, ES_PROP_DONTENUM, ESValue::Undefined()});
    }
    ESObject *node = AllocObject();
    node->internalValue = ESValue::Object(act);
    node->prototype = scopeChain;
    return node;
}

void ESContext::Call(ESObject *fn, ESObject *thisObj, int n)
{
    ESFunctionCode *fc = fn->callCode;
    if (!fc) ThrowError(TypeErrorCtor(), QStringLiteral("can only call function objects"));
    int pad = std::max(0, fc->paramCount - n);
    int locals = fc->code && !fc->code->activation ? fc->code->localCount : 0;
    // Room is needed for the missing arguments, the locals and two more slots, one of them for the
    // tos stored on return. With 3 parameters, 1 argument and 2 locals that is 2 + 2 + 2 = 6. The
    // sum is 64-bit so that it cannot wrap.
    if (int64_t(stackCount) + pad + locals + 2 >= stackCapacity) ThrowStackTooSmall();
    while (n < fc->paramCount) {
        stack[stackCount++] = ESValue::Undefined();
        ++n;
    }
    if (fn->nativeMethodId >= 0) {
        fn->cls->Call(this, fn, thisObj, n, stack + stackCount - n);
        stackCount -= n;
        // The native result lies in the first argument slot. With n = 0 that is the slot just
        // above the stack, which the room check has covered.
        tos = stack[stackCount];
        return;
    }
    ESObject *savedThis = currentThis;
    ESValue *savedFrame = argFrame;
    int32_t savedCount = argCount;
    ESObject *savedScope = scopeChain;
    argCount = n;
    argFrame = stack + stackCount - n;
    scopeChain = fc->scope;
    ESCode *code = fc->code;
    int L = code ? code->localCount : 0;
    if (code && code->activation) {
        scopeChain = MakeActivation(fn, n);
        L = 0;
    } else {
        for (int i = 0; i < L; ++i) stack[stackCount++] = ESValue::Undefined();
    }
    currentThis = thisObj;
    if (!code) {
        stack[stackCount++] = tos;
        tos = ESValue::Undefined();
    } else {
        Run(code);
    }
    currentThis = savedThis;
    argFrame = savedFrame;
    argCount = savedCount;
    scopeChain = savedScope;
    // Drops the locals, the arguments and the stored tos: 2 arguments and 1 local make 4 slots. L
    // is 0 with an activation, whose locals are not on the stack.
    stackCount -= L + n + 1;
}

ESValue ESContext::CallFunction(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args)
{
    if (int64_t(stackCount) + argc + 2 >= stackCapacity) ThrowStackTooSmall();
    // A native call of script code runs inside the caller's instruction, which
    // goes on afterwards (a conversion that ran valueOf, then toString, then
    // fails): its errors name the caller's line, not the callee's last one. A
    // throw leaves the line where it was raised.
    const uint32_t callerLine = currentLine;
    stack[stackCount++] = tos;
    for (int i = 0; i < argc; ++i) stack[stackCount++] = args[i];
    Call(fn, thisObj, argc);
    currentLine = callerLine;
    ESValue result = tos;
    tos = stack[--stackCount];
    return result;
}

ESObject *ESContext::Construct(ESObject *fn, int argc, const ESValue *args)
{
    ESObject *obj;
    if (fn->cls && fn->nativeMethodId >= 0) {
        // Native constructors read their arguments in place; give them a stable copy.
        std::vector<ESValue> copy(args, args + argc);
        // The extra slot gives a constructor called without arguments a valid first slot for its
        // result.
        copy.push_back(ESValue::Undefined());
        obj = fn->cls->Construct(this, fn, argc, copy.data());
    } else {
        // A prototype property that is not an object is replaced by objectProto. An object
        // returned by the function takes the place of the new one; other results are ignored.
        ESValue p = GetProperty(fn, atomPrototype);
        ESObject *o = NewObject(p.type == ES_OBJECT ? p.u.obj : objectProto, clsObject);
        ESValue r = CallFunction(fn, o, argc, args);
        obj = r.type == ES_OBJECT ? r.u.obj : o;
    }
    if (!obj) ThrowError(ErrorCtor(), ToString(fn->internalValue) + QStringLiteral(" failed to generate an object"));
    return obj;
}

ESCompletion ESContext::Eval(const QString &file, const QString &source)
{
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    const int32_t savedCount = stackCount;
    const ESValue savedTos = tos;
    ESObject *const savedThis = currentThis;
    ESValue *const savedFrame = argFrame;
    const int32_t savedArgCount = argCount;
    ESObject *const savedScope = scopeChain;
    const bool outermost = m_evalDepth == 0;
    // Only the outermost evaluation resets the time and step counts; nested ones go on counting
    // from its values.
    if (outermost) {
        m_evalStartMs = NowMs();
        m_steps = 0;
        m_abortReason.clear();
        m_endedByAbort = false;
        m_pollCountdown = kPollInterval;
    }
    ++m_evalDepth;
    // Must run exactly once on each way out, because it also lowers m_evalDepth.
    auto restore = [&] {
        stackCount = savedCount;
        tos = savedTos;
        currentThis = savedThis;
        argFrame = savedFrame;
        argCount = savedArgCount;
        scopeChain = savedScope;
        --m_evalDepth;
    };
    fileName = file;
    sourceText = source;
    ESCode *program = nullptr;
    QString failure;
    try {
        {
            ESCompiler compiler(this);
            compiler.StartText(source);
            program = compiler.Compile();
        }
        Run(program);
        ESValue value = tos;
        tos = stack[--stackCount];
        delete program;
        restore();
        return ESCompletion{0, value, QString()};
    } catch (ESException &e) {
        // A failure while parsing can leave functions queued, which the next Compile would take
        // for its own.
        ESPendingFunctions().clear();
        delete program;
        restore();
        return ESCompletion{4, e.value, QString()};
    } catch (ESFatalError &e) {
        failure = e.message;
    } catch (ESAbort &e) {
        failure = e.reason;
        if (outermost) m_endedByAbort = true;
    } catch (std::bad_alloc &) {
        failure = QStringLiteral("out of memory");
    }
    // An engine failure or an abort: the outermost evaluation turns it into an error
    // completion; nested ones (eval, load) pass it on so that the whole script stops.
    ESPendingFunctions().clear();
    delete program;
    restore();
    if (!outermost) {
        if (!m_abortReason.isEmpty()) throw ESAbort{failure};
        throw ESFatalError{failure};
    }
    m_abortReason.clear();
    // The error object of a passed heap limit still needs a little heap.
    m_heapGrace = true;
    // ThrowError serves to build the error object, which is caught at once and returned as the
    // value.
    try {
        ThrowError(ErrorCtor(), failure);
    } catch (ESException &e) {
        m_heapGrace = false;
        return ESCompletion{4, e.value, QString()};
    }
}
