// The global functions (eval, parseInt, parseFloat, isNaN, isFinite, load) and Math.

#include "es_classes.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <limits>

// Provides the global constants and functions and the Math object. The install methods bind each
// name to a method number, and the two Call methods switch on that number, so the tables and the
// cases must stay in step. Arguments arrive in args and the result goes back in args[0]. The
// functions eval and load both run text through cx->Eval but treat its completion differently.
void ESNativeGlobal::InstallGlobal(ESContext *cx)
{
    ESObject *g = cx->global;
    const double inf = std::numeric_limits<double>::infinity();
    cx->PutProperty(g, ESContext::Intern(QStringLiteral("NaN")), ESValue::Number(std::numeric_limits<double>::quiet_NaN()));
    cx->PutProperty(g, ESContext::Intern(QStringLiteral("Infinity")), ESValue::Number(inf));
    cx->PutProperty(g, ESContext::Intern(QStringLiteral("undefined")), ESValue::Undefined());
    static const struct { const char *name; int argc; int id; } fns[] = {
        {"eval", 1, 1}, {"parseInt", 2, 2}, {"parseFloat", 1, 3}, {"isNaN", 1, 4}, {"isFinite", 1, 5}, {"load", 1, 6}};
    for (const auto &f : fns) cx->DefineMethod(g, f.name, QString::fromLatin1(f.name), f.argc, f.id, cx->clsGlobal);
}

ESObject *ESNativeGlobal::Construct(ESContext *cx, ESObject *, int, ESValue *)
{
    cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
}

bool ESNativeGlobal::LoadFile(ESContext *cx, const QString &name, ESCompletion *completion)
{
    // Only files inside the context's load folder (the plug-in's own folder) are read;
    // ".." and links that leave it are refused like a missing file.
    if (cx->LoadFolder().isEmpty()) return false;
    // A relative name is resolved against the load folder; an absolute one is kept as it is and
    // has to pass the same prefix test.
    QFileInfo info(QDir(cx->LoadFolder()), name);
    QString path = info.canonicalFilePath();
    // The canonical path is empty for a missing file. The added slash keeps a folder such as
    // /x/plug from matching /x/plugin/a.js, and LoadFolder must itself be canonical for the prefix
    // to match.
    if (path.isEmpty() || !path.startsWith(cx->LoadFolder() + QLatin1Char('/'))) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    *completion = cx->Eval(name, QString::fromUtf8(bytes));
    // True means the file was read and run; whether its script threw is told by the completion.
    return true;
}

void ESNativeGlobal::Call(ESContext *cx, ESObject *fn, ESObject *, int, ESValue *args)
{
    switch (fn->nativeMethodId) {
    case 1: {
        ESValue v = args[0];
        if (v.IsObject()) {
            // Wrapper objects are replaced by the value they hold, so eval(new String("1+1"))
            // evaluates the text like a plain string.
            ESClass *c = v.u.obj->cls;
            if (c == cx->clsString || c == cx->clsNumber || c == cx->clsBoolean) v = v.u.obj->internalValue;
            else return;   // any other object is the result as it is
        }
        if (v.IsString()) {
            QString text = v.Text();
            ESCompletion r = cx->Eval(QString(), text);
            // Completion kind 0 hands on its value; the other kinds give undefined here.
            args[0] = r.kind == 0 ? r.value : ESValue::Undefined();
            return;
        }
        args[0] = v;
        return;
    }
    case 2: {
        bool ok = false;
        // Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" gives 8. Text that
        // does not convert as a whole gives undefined.
        qulonglong v = cx->ToString(args[0]).toULongLong(&ok, 0);
        args[0] = ok ? ESValue::Number(double(v)) : ESValue::Undefined();
        return;
    }
    case 3: {
        bool ok = false;
        // The whole text has to convert: "1.5e3" gives 1500.
        double v = cx->ToString(args[0]).toDouble(&ok);
        args[0] = ok ? ESValue::Number(v) : ESValue::Undefined();
        return;
    }
    case 4: args[0] = ESValue::Boolean(std::isnan(cx->NumberOf(args[0]))); return;
    case 5: args[0] = ESValue::Boolean(std::isfinite(cx->NumberOf(args[0]))); return;
    case 6: {
        QString name = cx->ToString(args[0]);
        ESCompletion c;
        bool loaded = LoadFile(cx, name, &c);
        if (!loaded) cx->LoadRefused(name);
        // An exception from the loaded script continues in the script that called load, whereas a
        // refused file only makes load return false.
        if (loaded && c.kind == 4) throw ESException{c.value};
        args[0] = ESValue::Boolean(loaded);
        return;
    }
    default: cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    }
}

void ESNativeMath::InstallMath(ESContext *cx)
{
    ESObject *math = cx->NewObject(cx->objectProto, cx->clsObject);
    cx->PutProperty(cx->global, ESContext::Intern(QStringLiteral("Math")), ESValue::Object(math));
    // The position in this table is the method number, counted from 1: abs is 1, max 11, min 12,
    // random 14 and tan 18. Inserting or moving a name renumbers the ones after it, and the cases
    // in Call must follow.
    static const struct { const char *name; int argc; } fns[] = {
        {"abs", 1}, {"acos", 1}, {"asin", 1}, {"atan", 1}, {"atan2", 2}, {"ceil", 1}, {"cos", 1}, {"exp", 1},
        {"floor", 1}, {"log", 1}, {"max", 0}, {"min", 0}, {"pow", 2}, {"random", 0}, {"round", 1}, {"sin", 1},
        {"sqrt", 1}, {"tan", 1}};
    int id = 1;
    for (const auto &f : fns)
        cx->DefineMethod(math, f.name, QStringLiteral("Math.") + QLatin1String(f.name), f.argc, id++, cx->clsMath);
    const double ln10 = std::log(10.0), ln2 = std::log(2.0);
    const struct { const char *name; double value; } constants[] = {
        {"E", std::exp(1.0)}, {"LN10", ln10}, {"LN2", ln2}, {"LOG2E", 1 / ln2}, {"LOG10E", 1 / ln10},
        {"PI", 3.141592653589793}, {"SQRT1_2", std::sqrt(0.5)}, {"SQRT2", std::sqrt(2.0)}};
    for (const auto &c : constants)
        cx->PutProperty(math, ESContext::Intern(QString::fromLatin1(c.name)), ESValue::Number(c.value));
}

ESObject *ESNativeMath::Construct(ESContext *cx, ESObject *, int, ESValue *)
{
    cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin construct"));
}

namespace {
// The unseeded generator: the same sequence in every process, 0 to 32767.
int NextRandom()
{
    static uint32_t state = 1;
    // Unsigned arithmetic wraps modulo 2^32. The result takes bits 16 to 30: the first state is
    // 1103527590, which gives 16838. The state is shared by all contexts in the process.
    state = state * 1103515245u + 12345u;
    return int((state / 65536u) % 32768u);
}
} // namespace

void ESNativeMath::Call(ESContext *cx, ESObject *fn, ESObject *, int argc, ESValue *args)
{
    int id = fn->nativeMethodId;
    if (id == 11 || id == 12) {
        bool isMax = id == 11;
        // The start value loses against any number, and is the result when there are no arguments:
        // Math.max() gives -Infinity.
        double r = isMax ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        for (int i = 0; i < argc; ++i) {
            double x = cx->NumberOf(args[i]);
            // NaN decides the result at once, so later arguments are not converted.
            if (std::isnan(x)) {
                r = x;
                break;
            }
            // Zeros of either sign compare equal, so the sign is settled here: max(-0, 0) gives 0
            // and min(0, -0) gives -0.
            if (x == 0 && r == 0 && std::signbit(x) != std::signbit(r)) r = isMax ? 0.0 : -0.0;
            else if (isMax ? x > r : x < r) r = x;
        }
        args[0] = ESValue::Number(r);
        return;
    }
    if (id == 14) {
        // The result runs from 0 to 32767/32768, so 1 is not reached.
        args[0] = ESValue::Number(NextRandom() * (1.0 / 32768.0));
        return;
    }
    if (id < 1 || id > 18) cx->ThrowError(cx->ErrorCtor(), QStringLiteral("bad signature in builtin call"));
    double x = cx->NumberOf(args[0]);
    // The second argument is read only for atan2 and pow; other methods leave args[1] untouched.
    double y = (id == 5 || id == 13) ? cx->NumberOf(args[1]) : 0;
    double r;
    switch (id) {
    // -0 is not below 0, so it needs the second test to become 0; NaN passes through as x.
    case 1: r = x < 0 ? -x : x == 0 ? 0.0 : x; break;
    case 2: r = std::acos(x); break;
    case 3: r = std::asin(x); break;
    case 4: r = std::atan(x); break;
    case 5: r = std::atan2(x, y); break;
    case 6: r = std::ceil(x); break;
    case 7: r = std::cos(x); break;
    case 8: r = std::exp(x); break;
    case 9: r = std::floor(x); break;
    case 10: r = std::log(x); break;
    case 13: r = std::pow(x, y); break;
    // Halves round up: 2.5 gives 3 and -2.5 gives -2. Values from -0.5 up to -0 are handled apart,
    // because floor(-0.3 + 0.5) would give 0 and lose the sign.
    case 15: r = (x == 0 && std::signbit(x)) || (x >= -0.5 && x < 0) ? -0.0 : std::floor(x + 0.5); break;
    case 16: r = std::sin(x); break;
    case 17: r = std::sqrt(x); break;
    default: r = std::tan(x); break;
    }
    args[0] = ESValue::Number(r);
}
