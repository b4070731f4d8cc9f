// The six error classes and the Function class.

#include "es_classes.h"
#include "es_compiler.h"

// Builds the Error classes and the Function class that scripts see. An ESNativeError object serves
// one class: InstallError creates its prototype and global constructor, and Call and Construct
// then use that same m_proto, so installation has to come first. The base class must be installed
// before the others, because its m_proto becomes the parent of their prototypes. ESNativeFunction
// compiles source text into function objects, and its Construct reuses the call path. Method
// number 0 is the constructor in both.
void ESNativeError::InstallError(ESContext *cx, ESNativeError *base)
{
    m_proto = cx->NewObject(base ? base->m_proto : cx->objectProto, this);
    cx->PutProperty(m_proto, ESContext::Intern(QStringLiteral("name")),
                    ESValue::String(QString::fromLatin1(m_kind)));
    // Only the base prototype holds the empty default message; the other classes find it through
    // the prototype chain.
    if (!base) cx->PutProperty(m_proto, ESContext::Intern(QStringLiteral("message")), ESValue::String(QString()));
    ESNativeMethodDef def{ESContext::Intern(QString::fromLatin1(m_kind)), ESContext::Intern(QStringLiteral("Error")), 1, 0};
    m_ctor = cx->DefineNativeMethod(cx->global, def, cx->functionProto, this);
    // Without constructCode the interpreter's new refuses the object.
    m_ctor->constructCode = m_ctor->callCode;
    cx->PutProperty(m_ctor, ESContext::atomPrototype, ESValue::Object(m_proto));
    cx->PutProperty(m_proto, ESContext::atomConstructor, ESValue::Object(m_ctor));
    if (!base) OnInstalled(cx);
}

ESObject *ESNativeError::Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    ESObject *err = cx->NewObject(m_proto, cx->clsError);
    // A missing or undefined argument leaves no own message, so reading it falls back to the
    // prototype.
    if (argc >= 1 && !args[0].IsUndefined())
        cx->PutProperty(err, ESContext::Intern(QStringLiteral("message")), args[0]);
    return err;
}

void ESNativeError::Call(ESContext *cx, ESObject *fn, ESObject *, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    // The result replaces args[0], so that slot must exist even when argc is 0.
    args[0] = ESValue::Object(Construct(cx, fn, argc, args));
}

void ESNativeFunction::InstallFunction(ESContext *cx)
{
    ESObject *ctor = cx->DefineConstructor("Function", 1, cx->clsFunction, cx->functionProto);
    (void)ctor;
    cx->PutProperty(cx->functionProto, ESContext::atomLength, ESValue::Number(1));
    cx->DefineMethod(cx->functionProto, "toString", QStringLiteral("Function.prototype.toString"), 0, 1,
                     cx->clsFunction);
}

void ESNativeFunction::Call(ESContext *cx, ESObject *fn, ESObject *, int argc, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 0: {
        QString params;
        // Every argument but the last is parameter text: Function("a", "b", "return a") gives
        // params "a,b" and body "return a".
        for (int i = 0; i + 1 < argc; ++i) {
            if (!params.isEmpty()) params += QLatin1Char(',');
            params += cx->ToString(args[i]);
        }
        QString body = cx->ToString(args[argc - 1]);
        ESCompiler compiler(cx);
        args[0] = ESValue::Object(compiler.CompileFunctionText(params, body));
        return;
    }
    case 1: args[0] = ESValue::String(QStringLiteral("<<function>>")); return;
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}

ESObject *ESNativeFunction::Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    ESValue r = cx->CallFunction(fn, nullptr, argc, args);
    return r.IsObject() ? r.u.obj : nullptr;
}
