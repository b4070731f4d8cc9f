// The Number and Boolean classes.

#include "es_classes.h"

#include <cfloat>
#include <cmath>
#include <limits>

// Sets up the script constructors Number and Boolean with their prototypes, and runs their
// built-in methods. The Install methods register each method under a small id, and the matching
// Call switches on that id in fn->nativeMethodId, so the two must be changed together. The value
// of a wrapper object lives in internalValue. Call reads its argument from args[0] and leaves the
// result in the same slot, so that slot must exist even when a script passes no arguments.
void ESNativeNumber::InstallNumber(ESContext *cx)
{
    ESClass *cls = cx->clsNumber;
    ESObject *ctor = cx->DefineConstructor("Number", 1, cls, cx->numberProto);
    const double inf = std::numeric_limits<double>::infinity();
    static const char *const names[] = {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY"};
    // Paired with names by index, so both lists need the same order and the loop count must match.
    // MIN_VALUE is the smallest positive denormal, not DBL_MIN, which is the smallest normal
    // value.
    const double values[] = {DBL_MAX, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::quiet_NaN(), -inf, inf};
    for (int i = 0; i < 5; ++i)
        cx->PutProperty(ctor, ESContext::Intern(QString::fromLatin1(names[i])), ESValue::Number(values[i]));
    // Gives the prototype a number of its own for methods that read internalValue.
    cx->numberProto->internalValue = ESValue::Number(0);
    cx->DefineMethod(cx->numberProto, "toString", QStringLiteral("Number.prototype.toString"), 1, 2, cls);
    cx->DefineMethod(cx->numberProto, "toFixed", QStringLiteral("Number.prototype.toFixed"), 1, 3, cls);
    cx->DefineMethod(cx->numberProto, "valueOf", QStringLiteral("Number.prototype.valueOf"), 0, 4, cls);
}

void ESNativeNumber::Call(ESContext *cx, ESObject *fn, ESObject *self, int, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 0: cx->ToNumber(args[0]); return;
    case 2: {
        if (self->cls != cx->clsNumber)
            cx->ThrowError(cx->TypeErrorCtor(), QStringLiteral("Number.prototype.toString called on non-Number object"));
        int32_t radix = cx->ToInt32(args[0]);
        // A missing argument converts to 0, so 0 stands for the default radix of 10; 1 and 37 are
        // still refused.
        if (radix == 0) radix = 10;
        if (radix < 2 || radix > 36)
            cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("radix must be from 2 to 36"));
        args[0] = cx->NewString(cx->ToString(self->internalValue, radix));
        return;
    }
    case 3: {
        int digits = 0;
        if (!args[0].IsUndefined()) {
            double d = cx->NumberOf(args[0]);
            if (d < 0 || d > 20)
                cx->ThrowError(cx->RangeErrorCtor(), QStringLiteral("fraction digits should 0 through 20"));
            // NaN passes the range test above because comparisons with it are false, and
            // converting it to int would be undefined, so it becomes 0 here. Other values lose
            // their fraction: 2.9 gives 2 digits.
            digits = std::isnan(d) ? 0 : int(d);
        }
        double value = cx->NumberOf(self->internalValue);
        // The 40 is a minimum width, so longer results are not cut, and trimming removes the
        // padding: 3.14159 with 2 digits gives "3.14".
        args[0] = cx->NewString(QString::asprintf("%40.*f", digits, value).trimmed());
        return;
    }
    case 4:
        if (self->cls != cx->clsNumber)
            cx->ThrowError(cx->TypeErrorCtor(), QStringLiteral("Number.prototype.valueOf called on non-Number object"));
        args[0] = self->internalValue;
        return;
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}

void ESNativeBoolean::InstallBoolean(ESContext *cx)
{
    ESClass *cls = cx->clsBoolean;
    cx->DefineConstructor("Boolean", 1, cls, cx->booleanProto);
    cx->PutProperty(cx->booleanProto, ESContext::atomLength, ESValue::Number(1));
    cx->booleanProto->internalValue = ESValue::Boolean(false);
    cx->DefineMethod(cx->booleanProto, "toString", QStringLiteral("Boolean.prototype.toString"), 0, 1, cls);
    cx->DefineMethod(cx->booleanProto, "valueOf", QStringLiteral("Boolean.prototype.valueOf"), 0, 2, cls);
}

void ESNativeBoolean::Call(ESContext *cx, ESObject *fn, ESObject *self, int, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 0: args[0] = ESValue::Boolean(cx->ToBoolean(args[0])); return;
    // Both methods share the class check, which must come before internalValue is read; the id
    // then decides between the text and the stored boolean.
    case 1:
    case 2:
        if (self->cls != cx->clsBoolean)
            cx->ThrowError(cx->TypeErrorCtor(), QStringLiteral("Boolean.prototype.toString called on non-Boolean object"));
        args[0] = fn->nativeMethodId == 1 ? ESValue::String(cx->ToString(self->internalValue)) : self->internalValue;
        return;
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}
