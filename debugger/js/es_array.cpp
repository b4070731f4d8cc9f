// The Array class: constructor, Array.prototype methods and the put that keeps
// "length" in step with the indexed elements.

#include "es_classes.h"

#include <cmath>

namespace {

// The array index named by an atom, or -1: the canonical decimal text of 0..2147483646.
int64_t ArrayIndexOf(const ESAtom *atom)
{
    const QString &t = atom->text;
    if (t.isEmpty() || t.size() > 10) return -1;
    if (t.size() > 1 && t[0] == QLatin1Char('0')) return -1;
    int64_t v = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v <= 2147483646 ? v : -1;
}

uint32_t LengthOf(ESContext *cx, ESObject *o)
{
    return cx->ToUInt32(cx->GetProperty(o, ESContext::atomLength));
}

ESObject *NewEmptyArray(ESContext *cx)
{
    return cx->NewArray(0, nullptr);
}

QString ArrayToText(ESContext *cx, ESObject *self)
{
    uint32_t n = LengthOf(cx, self);
    QString out;
    for (uint32_t i = 0; i < n; ++i) {
        cx->Tick();
        ESValue e = cx->GetIndexedProperty(self, i);
        if (i > 0) out += QLatin1Char(',');
        if (!e.IsNull()) out += cx->ToString(e);
        if (out.size() > ESContext::kMaxStringLength)
            cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("string too long"));
    }
    return out;
}

bool HasInChain(ESObject *o, ESAtom *a)
{
    for (; o; o = o->prototype)
        if (o->FindOwn(a)) return true;
    return false;
}

} // namespace

void ESNativeArray::InstallArray(ESContext *cx)
{
    ESClass *cls = cx->clsArray;
    cx->DefineConstructor("Array", 0, cls, cx->arrayProto);
    cx->PutProperty(cx->arrayProto, ESContext::atomLength, ESValue::Number(0));
    static const struct { const char *name; int argc; int id; } methods[] = {
        {"toString", 0, 2}, {"toLocaleString", 0, 3}, {"concat", 0, 4}, {"join", 1, 5}, {"pop", 0, 6},
        {"push", 0, 7}, {"reverse", 0, 8}, {"shift", 0, 9}, {"slice", 2, 10}, {"sort", 1, 11}};
    for (const auto &m : methods)
        cx->DefineMethod(cx->arrayProto, m.name, QStringLiteral("Array.prototype.") + QLatin1String(m.name), m.argc,
                         m.id, cls);
}

void ESNativeArray::PutProperty(ESContext *cx, ESObject *obj, ESAtom *name, ESValue value)
{
    if (name == ESContext::atomLength) {
        uint32_t oldLength = LengthOf(cx, obj);
        ESClass::PutProperty(cx, obj, name, value);
        uint32_t n = cx->ToUInt32(value);
        // Indices from n up to the old length are offered to the delete hook, which for
        // arrays removes nothing (they stay readable); the walk itself is skipped.
        (void)oldLength;
        ESClass::PutProperty(cx, obj, name, ESValue::Number(n));
        return;
    }
    ESClass::PutProperty(cx, obj, name, value);
    int64_t index = ArrayIndexOf(name);
    if (index >= 0 && uint32_t(index) >= LengthOf(cx, obj))
        ESClass::PutProperty(cx, obj, ESContext::atomLength, ESValue::Number(double(index + 1)));
}

static void SortArray(ESContext *cx, ESObject *self, ESValue compare)
{
    bool useFn = false;
    if (!compare.IsUndefined()) {
        if (!compare.IsObject() || !compare.u.obj->callCode)
            cx->ThrowError(cx->ErrorCtor(), QStringLiteral("Array.prototype.sort argument is not a function"));
        useFn = true;
    }
    int32_t L = int32_t(LengthOf(cx, self));
    auto cmp = [&](ESValue v, ESValue c) -> double {
        if (useFn) {
            ESValue args[2] = {v, c};
            return cx->NumberOf(cx->CallFunction(compare.u.obj, self, 2, args));
        }
        QString a = cx->ToString(v), b = cx->ToString(c);
        int r = QString::compare(a, b, Qt::CaseSensitive);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    for (int32_t gap = (L + 3) / 5; gap > 0; gap = (gap + 1) / 3) {
        for (int32_t s = L - gap - 1; s >= 0; --s) {
            ESValue v = cx->GetIndexedProperty(self, uint32_t(s));
            int32_t last = -1;
            for (int32_t i = s + gap;;) {
                cx->Tick();
                ESValue c = cx->GetIndexedProperty(self, uint32_t(i));
                if (c.IsUndefined()) break;
                if (!v.IsUndefined()) {
                    double r = cmp(v, c);
                    if (r <= 0) break;   // NaN moves c
                }
                cx->PutIndexedProperty(self, uint32_t(i - gap), c);
                last = i;
                i += gap;
                if (i >= L) break;
            }
            if (last >= 0) {
                if (v.IsUndefined()) cx->DeleteIndex(self, uint32_t(last));
                else cx->PutIndexedProperty(self, uint32_t(last), v);
            }
        }
        if (gap == 1) break;
    }
}

void ESNativeArray::Call(ESContext *cx, ESObject *fn, ESObject *self, int argc, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 0: {
        if (argc == 1 && args[0].IsNumber()) {
            uint32_t n = cx->ToUInt32(args[0]);
            if (double(n) != args[0].u.num)
                cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("bad length in array constructor"));
            ESObject *a = NewEmptyArray(cx);
            cx->PutProperty(a, ESContext::atomLength, ESValue::Number(n));
            args[0] = ESValue::Object(a);
            return;
        }
        args[0] = ESValue::Object(cx->NewArray(argc, args));
        return;
    }
    case 2:
    case 3:
        if (self->cls != cx->clsArray)
            cx->ThrowError(cx->TypeErrorCtor(), QStringLiteral("Array.prototype.toString requires an array"));
        args[0] = cx->NewString(ArrayToText(cx, self));
        return;
    case 4: {
        ESObject *r = NewEmptyArray(cx);
        uint32_t n = 0;
        auto add = [&](ESValue item) {
            if (item.IsObject() && item.u.obj->cls == cx->clsArray) {
                uint32_t len = LengthOf(cx, item.u.obj);
                for (uint32_t i = 0; i < len; ++i) {
                    cx->Tick();
                    ESValue e = cx->GetIndexedProperty(item.u.obj, i);
                    if (!e.IsUndefined()) cx->PutIndexedProperty(r, n++, e);
                }
            } else {
                cx->PutIndexedProperty(r, n++, item);
            }
        };
        std::vector<ESValue> items(args, args + argc);
        add(ESValue::Object(self));
        for (const ESValue &v : items) add(v);
        args[0] = ESValue::Object(r);
        return;
    }
    case 5: {
        uint32_t n = LengthOf(cx, self);
        if (n == 0) {
            args[0] = ESValue::String(QString());
            return;
        }
        QString sep = args[0].IsUndefined() ? QStringLiteral(",") : cx->ToString(args[0]);
        QString out;
        for (uint32_t i = 0; i < n; ++i) {
            cx->Tick();
            ESValue e = cx->GetIndexedProperty(self, i);
            if (e.IsUndefined() || e.IsNull()) continue;
            if (i > 0) out += sep;
            out += cx->ToString(e);
            if (out.size() > ESContext::kMaxStringLength)
                cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("string too long"));
        }
        args[0] = cx->NewString(out);
        return;
    }
    case 6: {
        uint32_t n = LengthOf(cx, self);
        if (n == 0) {
            cx->PutProperty(self, ESContext::atomLength, ESValue::Number(0));
            args[0] = ESValue::Undefined();
            return;
        }
        ESValue e = cx->GetIndexedProperty(self, n - 1);
        cx->DeleteIndex(self, n - 1);
        cx->PutProperty(self, ESContext::atomLength, ESValue::Number(n - 1));
        args[0] = e;
        return;
    }
    case 7: {
        uint32_t n = LengthOf(cx, self);
        for (int j = 0; j < argc; ++j) cx->PutIndexedProperty(self, n + uint32_t(j), args[j]);
        args[0] = ESValue::Number(double(n) + argc);
        return;
    }
    case 8: {
        uint32_t n = LengthOf(cx, self);
        for (uint32_t k = 0; k < n / 2; ++k) {
            cx->Tick();
            uint32_t m = n - 1 - k;
            ESValue a = cx->GetIndexedProperty(self, k);
            ESValue b = cx->GetIndexedProperty(self, m);
            if (b.IsUndefined()) cx->DeleteIndex(self, k);
            else cx->PutIndexedProperty(self, k, b);
            if (a.IsUndefined()) cx->DeleteIndex(self, m);
            else cx->PutIndexedProperty(self, m, a);
        }
        args[0] = ESValue::Object(self);
        return;
    }
    case 9: {
        uint32_t n = LengthOf(cx, self);
        if (n == 0) {
            cx->PutProperty(self, ESContext::atomLength, ESValue::Number(0));
            args[0] = ESValue::Undefined();
            return;
        }
        ESValue first = cx->GetIndexedProperty(self, 0);
        for (uint32_t i = 1; i < n; ++i, cx->Tick()) cx->PutIndexedProperty(self, i - 1, cx->GetIndexedProperty(self, i));
        cx->DeleteIndex(self, n - 1);
        cx->PutProperty(self, ESContext::atomLength, ESValue::Number(n - 1));
        args[0] = first;
        return;
    }
    case 10: {
        int32_t S = cx->ToInt32(args[0]);
        int32_t L = int32_t(LengthOf(cx, self));
        int64_t k = S < 0 ? std::max<int64_t>(int64_t(L) + S, 0) : std::min<int64_t>(S, L);
        int32_t E = args[1].IsUndefined() ? L : cx->ToInt32(args[1]);
        int64_t f = E < 0 ? std::max<int64_t>(int64_t(L) + E, 0) : std::min<int64_t>(E, L);
        ESObject *r = NewEmptyArray(cx);
        for (int64_t n = 0; k + n < f; ++n) {
            cx->Tick();
            ESAtom *a = ESContext::FindIndexAtom(uint32_t(k + n));
            if (a && HasInChain(self, a)) cx->PutIndexedProperty(r, uint32_t(n), cx->GetProperty(self, a));
        }
        args[0] = ESValue::Object(r);
        return;
    }
    case 11:
        SortArray(cx, self, args[0]);
        args[0] = ESValue::Object(self);
        return;
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}

ESObject *ESSharedConstruct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    ESValue r = cx->CallFunction(fn, nullptr, argc, args);
    switch (r.type) {
    case ES_BOOLEAN:
    case ES_NUMBER:
    case ES_STRING:
    case ES_ATOM: {
        ESValue w = r;
        cx->ToObject(w);
        return w.u.obj;
    }
    case ES_OBJECT: return r.u.obj;
    default: return nullptr;
    }
}
