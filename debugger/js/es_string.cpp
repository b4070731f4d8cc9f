// The String class: constructor, String.fromCharCode, String.prototype methods and
// the read-only "length" of String objects. Texts count UTF-16 code units.

#include "es_classes.h"

#include <algorithm>
#include <cmath>

namespace {
// ToInteger, then saturated to a signed 32-bit integer.
int32_t Clamped(ESContext *cx, ESValue v)
{
    // The range is tested on the double because converting an out-of-range double to an integer is
    // undefined in C++. For example, 1e10 becomes INT32_MAX.
    double d = cx->ToInteger(v);
    if (d <= -2147483648.0) return INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    return int32_t(d);
}
} // namespace

void ESNativeString::InstallString(ESContext *cx)
{
    ESClass *cls = cx->clsString;
    ESObject *ctor = cx->DefineConstructor("String", 1, cls, cx->stringProto);
    cx->stringProto->internalValue = ESValue::String(QString());
    // This method sits on the constructor, not on the prototype, but shares the id numbering of
    // the table below, since one Call serves both.
    cx->DefineMethod(ctor, "fromCharCode", QStringLiteral("String.fromCharCode"), 0, 1, cls);
    static const struct { const char *name; int argc; int id; } methods[] = {
        {"toString", 0, 2}, {"valueOf", 0, 3}, {"charAt", 1, 4}, {"charCodeAt", 1, 5}, {"concat", 0, 6},
        {"indexOf", 2, 7}, {"lastIndexOf", 2, 8}, {"localeCompare", 1, 9}, {"match", 1, 10},
        {"replace", 2, 11}, {"search", 1, 12}, {"slice", 2, 13}, {"split", 2, 14}, {"substring", 2, 15},
        {"toLowerCase", 0, 16}, {"toLocaleLowerCase", 0, 17}, {"toUpperCase", 0, 18},
        {"toLocaleUpperCase", 0, 19}, {"trim", 0, 20}};
    for (const auto &m : methods)
        cx->DefineMethod(cx->stringProto, m.name, QStringLiteral("String.prototype.") + QLatin1String(m.name), m.argc,
                         m.id, cls);
    cx->PutProperty(cx->stringProto, ESContext::atomLength, ESValue::Number(1));   // ignored by the put
}

ESValue ESNativeString::GetProperty(ESContext *cx, ESObject *obj, ESAtom *name)
{
    // The length is worked out from the internal text at each read and not stored as a property;
    // an object whose internal value is not a string reports 0.
    if (name == ESContext::atomLength) {
        const ESValue &v = obj->internalValue;
        return ESValue::Number(v.IsString() ? double(v.Text().size()) : 0);
    }
    return ESClass::GetProperty(cx, obj, name);
}

void ESNativeString::PutProperty(ESContext *cx, ESObject *obj, ESAtom *name, ESValue value)
{
    // Assignments to length are dropped without an error, which keeps an own property of that name
    // from being created by a put.
    if (name == ESContext::atomLength) return;
    ESClass::PutProperty(cx, obj, name, value);
}

ESObject *ESNativeString::Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    ESObject *o = cx->NewObject(cx->stringProto, this);
    o->internalValue = ESValue::String(cx->ToString(argc >= 1 ? args[0] : ESValue::Undefined()));
    return o;
}

void ESNativeString::Call(ESContext *cx, ESObject *fn, ESObject *self, int argc, ESValue *args)
{
    int id = fn->nativeMethodId;
    // Methods that use this convert the receiver to text, so they also work on objects that are
    // not Strings. Only toString and valueOf insist on the String class.
    auto text = [&] { return cx->ToString(ESValue::Object(self)); };
    switch (id) {
    case 0: args[0] = cx->NewString(cx->ToString(args[0])); return;
    case 1: {
        QString out;
        for (int i = 0; i < argc; ++i) {
            cx->Tick();
            // Only the low 16 bits count: 65601 is 0x10041, which leaves 0x41, the letter A.
            out += QChar(ushort(uint32_t(cx->ToInt32(args[i])) & 0xFFFF));
        }
        args[0] = cx->NewString(out);
        return;
    }
    case 2:
    case 3:
        if (self->cls != cx->clsString)
            cx->ThrowError(cx->TypeErrorCtor(), id == 2 ? QStringLiteral("String.prototype.toString called on non-String object")
                                                        : QStringLiteral("String.prototype.valueOf called on non-String object"));
        args[0] = self->internalValue;
        return;
    case 4:
    case 5: {
        QString s = text();
        double p = cx->ToInteger(args[0]);
        // The position is compared as a double before it is cast to an index, so huge values never
        // reach the cast. Outside the text charAt gives an empty string and charCodeAt gives NaN.
        bool out = p < 0 || p >= double(s.size());
        if (id == 4) args[0] = out ? ESValue::String(QString()) : ESValue::String(QString(s[qsizetype(p)]));
        else args[0] = ESValue::Number(out ? std::nan("") : double(s[qsizetype(p)].unicode()));
        return;
    }
    case 6: {
        QString s = text();
        for (int i = 0; i < argc; ++i) {
            s += cx->ToString(args[i]);
            // Checked after each argument, so an oversized result stops the loop at once instead
            // of growing through the remaining arguments.
            if (s.size() > ESContext::kMaxStringLength)
                cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("string too long"));
        }
        args[0] = cx->NewString(s);
        return;
    }
    case 7:
    case 8: {
        QString t = cx->ToString(args[0]);
        qsizetype p;
        // args[1] is read without looking at argc, so a missing argument has to arrive as
        // undefined. indexOf then starts at 0, and lastIndexOf at a huge position that is cut to
        // the length below. Negative starts become 0.
        if (args[1].IsUndefined()) p = id == 7 ? 0 : 2147483647;
        else p = qMax(qsizetype(0), qsizetype(Clamped(cx, args[1])));
        QString s = text();
        if (id == 7) {
            args[0] = ESValue::Number(double(s.indexOf(t, p)));
        } else {
            // From a start beyond the end the search starts at the end.
            qsizetype from = p >= s.size() ? s.size() : p;
            args[0] = ESValue::Number(double(s.lastIndexOf(t, from)));
        }
        return;
    }
    case 9: {
        QString that = cx->ToString(args[0]);
        QString s = text();
        // The result depends on the user's locale, and only its sign is meaningful, not its size.
        args[0] = ESValue::Number(QString::localeAwareCompare(s, that));
        return;
    }
    case 10: args[0] = ESValue::Undefined(); return;
    case 11: {
        QString s = text();
        QString search = cx->ToString(args[0]);
        QString replacement = cx->ToString(args[1]);
        // Estimates the replaced text before building it: 10 units searched for a 2-unit text hold
        // at most 5 matches, so a 100-unit replacement counts as 500. Taking at least 1 for the
        // replacement keeps an empty one from making the product zero.
        if (!search.isEmpty() && s.size() / search.size() * qMax<qsizetype>(replacement.size(), 1) >
                                     ESContext::kMaxStringLength)
            cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("string too long"));
        // An empty search text matches before each unit and at the end, so a text of 3 units has 4
        // places; this separate test also avoids dividing by zero above.
        if (search.isEmpty() && (s.size() + 1) * qMax<qsizetype>(replacement.size(), 1) > ESContext::kMaxStringLength)
            cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("string too long"));
        args[0] = cx->NewString(s.replace(search, replacement, Qt::CaseSensitive));
        return;
    }
    case 12: {
        QString s = text();
        QString pattern = cx->ToString(args[0]);
        args[0] = ESValue::Number(double(s.indexOf(pattern, 0, Qt::CaseSensitive)));
        return;
    }
    case 13:
    case 15: {
        QString s = text();
        double a = cx->ToInteger(args[0]);
        ESValue endArg = args[1];
        int32_t L = int32_t(qMin<qsizetype>(s.size(), INT32_MAX));
        int32_t A = Clamped(cx, ESValue::Number(a));
        // An undefined end means the end of the text, for slice and substring alike.
        int32_t B = endArg.IsUndefined() ? L : Clamped(cx, endArg);
        if (id == 13) {
            // slice counts negative positions from the end: for "abcdef", slice(-3, -1) gives P =
            // 3 and Q = 5, so "de". When the end lies before the start the length is held at 0 and
            // the result is empty.
            int64_t P = A < 0 ? qMax<int64_t>(int64_t(L) + A, 0) : qMin<int64_t>(A, L);
            int64_t Q = B < 0 ? qMax<int64_t>(int64_t(L) + B, 0) : qMin<int64_t>(B, L);
            args[0] = cx->NewString(s.mid(P, qMax<int64_t>(Q - P, 0)));
        } else {
            // substring treats negative positions as 0 and swaps reversed bounds: for "abcdef",
            // substring(4, 1) takes 3 units from position 1, "bcd".
            int64_t P = std::clamp<int64_t>(A, 0, L), Q = std::clamp<int64_t>(B, 0, L);
            args[0] = cx->NewString(s.mid(qMin(P, Q), qAbs(Q - P)));
        }
        return;
    }
    case 14: {
        QString s = text();
        QString sep = cx->ToString(args[0]);
        // Empty parts are kept, so "a,,b" split at the comma gives three elements, the middle one
        // empty.
        QStringList parts = s.split(sep, Qt::KeepEmptyParts, Qt::CaseSensitive);
        ESObject *a = cx->NewArray(0, nullptr);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            cx->Tick();
            cx->PutIndexedProperty(a, uint32_t(i), cx->NewString(parts[i]));
        }
        args[0] = ESValue::Object(a);
        return;
    }
    case 16:
    // QString's case conversion does not depend on the user's locale, so the locale variants share
    // the plain code here and below.
    case 17: args[0] = cx->NewString(text().toLower()); return;
    case 18:
    case 19: args[0] = cx->NewString(text().toUpper()); return;
    case 20: args[0] = cx->NewString(text().simplified()); return;
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}
