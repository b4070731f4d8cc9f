// The Date class. A time value counts milliseconds of local wall-clock time from
// midnight of Julian Day Number 0; no time zone is ever applied.

#include "es_classes.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {
constexpr double kMsPerDay = 86400000.0;

struct Fields {
    double year, month, day;        // month 1..12
    double hour, minute, second, ms;
};

Fields FieldsOf(double t)
{
    Fields f;
    double d = std::floor(t / kMsPerDay);
    double L = d + 68569;
    double N = std::floor(4 * L / 146097);
    L = L - std::floor((146097 * N + 3) / 4);
    double I = std::floor(4000 * (L + 1) / 1461001);
    L = L - std::floor(1461 * I / 4) + 31;
    double J = std::floor(80 * L / 2447);
    f.day = L - std::floor(2447 * J / 80);
    L = std::floor(J / 11);
    f.month = J + 2 - 12 * L;
    f.year = 100 * (N - 49) + I + L;
    double rem = std::fmod(t, kMsPerDay);
    uint32_t r = rem > 0 && rem < 4294967296.0 ? uint32_t(rem) : 0;
    f.ms = r % 1000;
    f.second = (r / 1000) % 60;
    f.minute = (r / 60000) % 60;
    f.hour = (r / 3600000) % 24;
    return f;
}

double JulianDay(double year, double month, double day)
{
    double X = 12 * year + month + 57597;
    double r = X - 12 * std::floor(X / 12);
    return day + std::floor((365 * X + 2 * r + 7) / 12) + std::floor(X / 48) - 32083 + std::floor(X / 4800) -
           std::floor(X / 1200) + 38;
}

double TimeOf(const Fields &f)
{
    return JulianDay(f.year, f.month, f.day) * kMsPerDay + ((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.ms;
}

double Clip(double t)
{
    if (t > 8.64e15) return std::numeric_limits<double>::quiet_NaN();
    if (t == 0) return 0.0;   // -0 is stored as +0
    return t;
}

QDate DateOf(const Fields &f)
{
    if (!std::isfinite(f.year) || std::fabs(f.year) > 1e9) return QDate();
    return QDate(int(f.year), int(f.month), int(f.day));
}

QTime TimeFieldsOf(const Fields &f)
{
    return QTime(int(f.hour), int(f.minute), int(f.second), int(f.ms));
}
} // namespace

void ESNativeDate::InstallDate(ESContext *cx)
{
    ESClass *cls = cx->clsDate;
    cx->DefineConstructor("Date", 1, cls, cx->dateProto);
    cx->PutProperty(cx->dateProto, ESContext::atomLength, ESValue::Number(7));
    cx->dateProto->internalValue = ESValue::Number(std::numeric_limits<double>::quiet_NaN());
    static const struct { const char *name; int argc; } methods[] = {
        {"toString", 0}, {"toDateString", 0}, {"toTimeString", 0}, {"toLocaleString", 0},
        {"toLocaleDateString", 0}, {"toLocaleTimeString", 0}, {"valueOf", 0}, {"getTime", 0},
        {"getFullYear", 0}, {"getUTCFullYear", 0}, {"getMonth", 0}, {"getUTCMonth", 0}, {"getDate", 0},
        {"getUTCDate", 0}, {"getDay", 0}, {"getUTCDay", 0}, {"getHours", 0}, {"getUTCHours", 0},
        {"getMinutes", 0}, {"getUTCMinutes", 0}, {"getSeconds", 0}, {"getUTCSeconds", 0},
        {"getMilliseconds", 0}, {"getUTCMilliseconds", 0}, {"getTimezoneOffset", 0}, {"setTime", 1},
        {"setMilliseconds", 1}, {"setUTCMilliseconds", 1}, {"setSeconds", 2}, {"setUTCSeconds", 2},
        {"setMinutes", 2}, {"setUTCMinutes", 3}, {"setHours", 4}, {"setUTCHours", 4}, {"setDate", 1},
        {"setUTCDate", 1}, {"setMonth", 2}, {"setUTCMonth", 2}, {"setFullYear", 3}, {"setUTCFullYear", 3},
        {"toUTCString", 0}};
    int id = 1;
    for (const auto &m : methods)
        cx->DefineMethod(cx->dateProto, m.name, QStringLiteral("Date.prototype.") + QLatin1String(m.name), m.argc, id++,
                         cls);
}

ESObject *ESNativeDate::Construct(ESContext *cx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->nativeMethodId != 0) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
    ESObject *o = cx->NewObject(cx->dateProto, this);
    if (argc == 0) {
        QDateTime now = QDateTime::currentDateTime();
        QDate d = now.date();
        QTime t = now.time();
        Fields f{double(d.year()), double(d.month()), double(d.day()), double(t.hour()), double(t.minute()),
                 double(t.second()), double(t.msec())};
        o->internalValue = ESValue::Number(TimeOf(f));
        return o;
    }
    // A time value or date fields are not understood: the date is invalid (NaN)
    // rather than silently the time value 0.
    (void)args;
    o->internalValue = ESValue::Number(std::numeric_limits<double>::quiet_NaN());
    return o;
}

void ESNativeDate::Call(ESContext *cx, ESObject *fn, ESObject *self, int, ESValue *args)
{
    int id = fn->nativeMethodId;
    if (id < 1 || id > 41) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    if (id == 25) {
        args[0] = ESValue::Number(0);
        return;
    }
    // Setters convert their first argument before the class test.
    double first = 0;
    if (id >= 26 && id <= 40) first = cx->NumberOf(args[0]);
    if (self->cls != cx->clsDate) cx->ThrowError(cx->TypeErrorCtor(), QStringLiteral("Date object required"));
    double stored = self->internalValue.IsUndefined() ? 0 : cx->NumberOf(self->internalValue);
    Fields f = FieldsOf(stored);
    double t = TimeOf(f);   // converted to fields and back
    auto setResult = [&](double v) {
        v = Clip(v);
        self->internalValue = ESValue::Number(v);
        args[0] = ESValue::Number(v);
    };
    switch (id) {
    case 1: case 4: case 41:
        args[0] = cx->NewString(QDateTime(DateOf(f), TimeFieldsOf(f)).toString(Qt::TextDate));
        return;
    case 2: case 5: args[0] = cx->NewString(DateOf(f).toString(Qt::TextDate)); return;
    case 3: case 6: args[0] = cx->NewString(TimeFieldsOf(f).toString(Qt::TextDate)); return;
    case 7: args[0] = ESValue::Number(stored); return;
    case 8: args[0] = ESValue::Number(t); return;
    case 9: case 10: args[0] = ESValue::Number(f.year); return;
    case 11: case 12: args[0] = ESValue::Number(f.month - 1); return;
    case 13: case 14: args[0] = ESValue::Number(f.day); return;
    case 15: case 16: {
        QDate d = DateOf(f);
        args[0] = ESValue::Number(d.isValid() ? d.dayOfWeek() : std::nan(""));
        return;
    }
    case 17: case 18: args[0] = ESValue::Number(f.hour); return;
    case 19: case 20: args[0] = ESValue::Number(f.minute); return;
    case 21: case 22: args[0] = ESValue::Number(f.second); return;
    case 23: case 24: args[0] = ESValue::Number(f.ms); return;
    case 26: setResult(first); return;
    case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: {
        double D = std::floor(t / kMsPerDay);
        double hour = std::fmod(std::floor(t / 3600000), 24), minute = std::fmod(std::floor(t / 60000), 60);
        double second = std::fmod(std::floor(t / 1000), 60), ms = std::fmod(t, 1000);
        // Fields from the first argument on, by setter: ms / s, ms / m, s, ms / h, m, s, ms.
        double *order[4];
        int count;
        if (id <= 28) { order[0] = &ms; count = 1; }
        else if (id <= 30) { order[0] = &second; order[1] = &ms; count = 2; }
        else if (id <= 32) { order[0] = &minute; order[1] = &second; order[2] = &ms; count = 3; }
        else { order[0] = &hour; order[1] = &minute; order[2] = &second; order[3] = &ms; count = 4; }
        *order[0] = std::floor(first);
        for (int i = 1; i < count; ++i)
            if (!args[i].IsUndefined()) *order[i] = std::floor(cx->NumberOf(args[i]));
        setResult(D * kMsPerDay + hour * 3600000 + minute * 60000 + second * 1000 + ms);
        return;
    }
    default: {   // 35..40: setDate, setMonth, setFullYear
        double year = f.year, month = f.month, day = f.day;
        if (id <= 36) {
            day = std::trunc(first);
        } else if (id <= 38) {
            month = std::trunc(first) + 1;
            if (!args[1].IsUndefined()) day = std::trunc(cx->NumberOf(args[1]));
        } else {
            year = std::trunc(first);
            if (!args[1].IsUndefined()) month = std::trunc(cx->NumberOf(args[1])) + 1;
            if (!args[2].IsUndefined()) day = std::trunc(cx->NumberOf(args[2]));
        }
        bool finite = std::isfinite(year) && std::isfinite(month) && std::isfinite(day);
        if (!finite || std::fabs(year) > 1e9 || !QDate::isValid(int(year), int(month), int(day))) {
            setResult(std::numeric_limits<double>::quiet_NaN());
            return;
        }
        double timeOfDay = std::fmod(t, kMsPerDay);
        setResult(JulianDay(year, month, day) * kMsPerDay + timeOfDay);
        return;
    }
    }
}
