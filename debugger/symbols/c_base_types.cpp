#include "c_base_types.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Synonym {
    const char* name;
    const char* canonical;
};

// Tried in order; the first whose name occurs as a whole word rewrites the text.
const Synonym kSynonyms[] = {
    {"unsigned long long int", "unsigned long long"}, {"long long unsigned int", "unsigned long long"},
    {"long ulong", "unsigned long long"},             {"ullong", "unsigned long long"},
    {"unsigned long int", "unsigned long"},           {"long unsigned int", "unsigned long"},
    {"long uint", "unsigned long"},                   {"ulong", "unsigned long"},
    {"uint", "unsigned int"},                         {"unsigned short int", "unsigned short"},
    {"short unsigned int", "unsigned short"},         {"ushort", "unsigned short"},
    {"uchar", "unsigned char"},                       {"signed long long int", "long long"},
    {"long long int", "long long"},                   {"signed long long", "long long"},
    {"long long signed int", "long long"},            {"signed llong", "long long"},
    {"llong", "long long"},                           {"long int", "long"},
    {"signed long int", "long"},                      {"signed long", "long"},
    {"long signed int", "long"},                      {"signed int", "int"},
    {"signed short", "short"},                        {"short int", "short"},
    {"short signed int", "short"},                    {"signed short int", "short"},
};

// C's base-type specifiers in any order ("short unsigned", "long int unsigned"):
// the canonical name, or empty where the words are no base type.
QString CanonicalSpecifiers(const QStringList& words) {
    // No words name no type (an anonymous structure's base name is empty), not int.
    if (words.isEmpty()) return {};
    int sign = 0, chars = 0, shorts = 0, ints = 0, longs = 0, floats = 0, doubles = 0;
    for (const QString& w : words) {
        if (w == QLatin1String("signed") || w == QLatin1String("unsigned")) {
            if (sign) return {};
            sign = w == QLatin1String("signed") ? 1 : 2;
        } else if (w == QLatin1String("char")) ++chars;
        else if (w == QLatin1String("short")) ++shorts;
        else if (w == QLatin1String("int")) ++ints;
        else if (w == QLatin1String("long")) ++longs;
        else if (w == QLatin1String("float")) ++floats;
        else if (w == QLatin1String("double")) ++doubles;
        else return {};
    }
    const QString u = sign == 2 ? QStringLiteral("unsigned ") : QString();
    if (floats || doubles) {
        if (sign || chars || shorts || ints || floats + doubles != 1) return {};
        if (floats) return longs ? QString() : QStringLiteral("float");
        return longs == 0 ? QStringLiteral("double") : longs == 1 ? QStringLiteral("long double") : QString();
    }
    if (chars) {
        if (chars > 1 || shorts || ints || longs) return {};
        return sign == 1 ? QStringLiteral("signed char") : u + QStringLiteral("char");
    }
    if (ints > 1 || (shorts && longs) || shorts > 1 || longs > 2) return {};
    if (shorts) return u + QStringLiteral("short");
    if (longs) return u + (longs == 2 ? QStringLiteral("long long") : QStringLiteral("long"));
    return u + QStringLiteral("int");
}

// A base type written with its specifiers in another order than C's usual one,
// or "unsigned" alone, in the canonical form gdb shows ("unsigned short", "const
// unsigned int *"); other texts as they are.
QString CanonicalBaseWords(const QString& text) {
    qsizetype end = 0;
    while (end < text.size() && !QStringView(u"*&[(").contains(text[end])) ++end;
    QStringList words = text.left(end).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList front;
    while (!words.isEmpty() && (words.first() == QLatin1String("const") || words.first() == QLatin1String("volatile")))
        front << words.takeFirst();
    QStringList back;
    while (!words.isEmpty() && (words.last() == QLatin1String("const") || words.last() == QLatin1String("volatile")))
        back.prepend(words.takeLast());
    if (words.isEmpty()) return text;
    const QString canonical = CanonicalSpecifiers(words);
    if (canonical.isEmpty() || (canonical == words.join(QLatin1Char(' ')) && back.isEmpty())) return text;
    QString head = (front + back + QStringList{canonical}).join(QLatin1Char(' '));
    const QString rest = text.mid(end);
    if (!rest.isEmpty()) head += QLatin1Char(' ');
    return head + rest.trimmed();
}

}  // namespace

QString CTYPES_NormalizeName(const QString& in) {
    QString s = in;
    for (const Synonym& syn : kSynonyms) {
        QLatin1String name(syn.name);
        if (!s.contains(name)) continue;
        QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)),
                              QRegularExpression::CaseInsensitiveOption);
        if (!re.match(s).hasMatch()) continue;
        s.replace(re, QLatin1String(syn.canonical));
        return s;
    }
    return CanonicalBaseWords(s);
}

uint32_t CTYPES_GetBaseType(const QString& nameIn) {
    // The whole name must be the base type: "point" or "my_uint" are no int.
    const QString name = CTYPES_NormalizeName(nameIn.trimmed()).simplified();
    if (name == QLatin1String("bool") || name == QLatin1String("_Bool")) return BT_BOOL;
    if (name == QLatin1String("long double")) return BT_LONGDOUBLE;
    static const struct {
        const char* name;
        uint32_t code;
    } kNames[] = {{"unsigned char", BT_UCHAR}, {"char", BT_CHAR},         {"signed char", BT_SCHAR},
                  {"unsigned short", BT_USHORT},
                  {"short", BT_SHORT},         {"unsigned long long", BT_ULONGLONG}, {"long long", BT_LONGLONG},
                  {"unsigned int", BT_UINT},   {"unsigned", BT_UINT},     {"unsigned long", BT_ULONG},
                  {"int", BT_INT},             {"long", BT_LONG},         {"float", BT_FLOAT},
                  {"double", BT_DOUBLE}};
    for (const auto& n : kNames)
        if (name == QLatin1String(n.name)) return n.code;
    // The specifiers in another order ("short unsigned", "int long").
    const QString canonical = CanonicalSpecifiers(name.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (canonical.isEmpty() || canonical == name) return BT_VOID;
    return CTYPES_GetBaseType(canonical);
}

