// The Object constructor and Object.prototype.

#include "es_classes.h"

// Binds the Object constructor and fills Object.prototype. Each id in the table ends up as the
// nativeMethodId that Call switches on, so changing an id here also means changing its case label
// there.
void ESNativeObject::InstallObject(ESContext *cx)
{
    ESClass *cls = cx->clsObject;
    cx->DefineConstructor("Object", 1, cls, cx->objectProto);
    static const struct { const char *name; int argc; int id; } methods[] = {
        {"toString", 0, 2}, {"toLocaleString", 0, 3}, {"valueOf", 0, 4},
        {"hasOwnProperty", 1, 5}, {"isPrototypeOf", 1, 6}, {"propertyIsEnumerable", 1, 7}};
    for (const auto &m : methods)
        cx->DefineMethod(cx->objectProto, m.name, QStringLiteral("Object.prototype.") + QLatin1String(m.name), m.argc,
                         m.id, cls);
}

void ESNativeObject::Call(ESContext *cx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 0: {
        ESValue v = args[0];
        if (v.IsUndefined() || v.IsNull()) args[0] = ESValue::Object(cx->ConstructObject(0, nullptr));
        else if (!v.IsObject()) {
            cx->ToObject(v);
            args[0] = v;
        }
        return;
    }
    case 2:
    case 3:
        args[0] = ESValue::String(QStringLiteral("[object ") + QLatin1String(thisObj->cls->Name()) + QLatin1Char(']'));
        return;
    case 4: {
        ESClass *c = thisObj->cls;
        // String, Number and Boolean objects give back the primitive held in internalValue; an
        // object of another class is its own value.
        args[0] = c == cx->clsString || c == cx->clsNumber || c == cx->clsBoolean ? thisObj->internalValue
                                                                                  : ESValue::Object(thisObj);
        return;
    }
    case 5: {
        // The lookup yields null for a name that was not interned, and such a name cannot belong
        // to a property, so the answer is false.
        ESAtom *name = cx->ToExistingAtom(args[0]);
        args[0] = ESValue::Boolean(name && cx->HasOwnProperty(thisObj, name));
        return;
    }
    case 6: {
        bool found = false;
        if (args[0].IsObject())
            for (ESObject *p = args[0].u.obj->prototype; p && !found; p = p->prototype) found = p == thisObj;
        args[0] = ESValue::Boolean(found);
        return;
    }
    case 7: {
        ESAtom *name = cx->ToExistingAtom(args[0]);
        // Only own entries are searched, so an inherited property reports false even when it is
        // enumerable.
        ESProperty *p = name ? thisObj->FindOwn(name) : nullptr;
        args[0] = ESValue::Boolean(p && !(p->flags & ES_PROP_DONTENUM));
        return;
    }
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
    (void)argc;
}

ESObject *ESNativeObject::Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    return cx->ConstructObject(argc, args);
}
