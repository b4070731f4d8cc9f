// The process-wide atom table and the conversion of numbers to text.

#include "es_context.h"

#include <QMap>
#include <cmath>

namespace {

struct AtomTable {
    QMap<QString, ESAtom *> map;
    std::vector<ESAtom *> list;
    ESAtom *indexAtoms[1024] = {};
};

ESAtom *InternLocked(AtomTable &t, const QString &text)
{
    auto it = t.map.constFind(text);
    if (it != t.map.constEnd()) return it.value();
    // Atoms live as long as the process: the running script pays for the ones it
    // makes (the atom, its text, its map node and list slot, with their headers).
    ESChargeHeap(sizeof(ESAtom) + size_t(text.size()) * 2 + 128);
    auto *a = new ESAtom{int32_t(t.list.size()), text};
    t.list.push_back(a);
    t.map.insert(text, a);
    return a;
}

AtomTable &Table()
{
    // Built on first use: the map, then the 1024 index atoms, which therefore have
    // the indices 0 to 1023.
    static AtomTable *table = [] {
        auto *t = new AtomTable;
        for (int i = 0; i < 1024; ++i) t->indexAtoms[i] = InternLocked(*t, QString::number(i));
        return t;
    }();
    return *table;
}

// Digits are written from the end backwards; every user copies the text at once.
char g_numberText[64 + 2];

} // namespace

std::recursive_mutex &ESEngineMutex()
{
    static std::recursive_mutex m;
    return m;
}

void ESContext::InitIndexAtoms()
{
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    (void)Table();
}

namespace {
// Runs before main, so the index atoms come first in every process.
const bool g_indexAtomsReady = (ESContext::InitIndexAtoms(), true);
} // namespace

ESAtom *ESContext::Intern(const QString &text)
{
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    return InternLocked(Table(), text);
}

ESAtom *ESContext::IndexAtom(uint32_t index)
{
    if (index < 1024) return Table().indexAtoms[index];
    // Array elements above the pre-made table: a cache in front of the atom map.
    static std::vector<ESAtom *> cache;
    if (index < (1u << 20)) {
        std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
        if (cache.size() <= index) cache.resize(size_t(index) + 1 + index / 2, nullptr);
        ESAtom *&a = cache[index];
        if (!a) a = Intern(QString::number(index));
        return a;
    }
    return Intern(QString::number(index));
}

ESAtom *ESContext::FindAtom(const QString &text)
{
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    AtomTable &t = Table();
    auto it = t.map.constFind(text);
    return it == t.map.constEnd() ? nullptr : it.value();
}

ESAtom *ESContext::FindIndexAtom(uint32_t index)
{
    if (index < 1024) return Table().indexAtoms[index];
    return FindAtom(QString::number(index));
}

const std::vector<ESAtom *> &ESContext::AtomList()
{
    return Table().list;
}

const char *ESContext::FormatRadix(uint64_t value, int radix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char *p = g_numberText + sizeof g_numberText - 1;
    *p = 0;
    do {
        *--p = digits[value % unsigned(radix)];
        value /= unsigned(radix);
    } while (value != 0);
    return p;
}

QString ESContext::NumberToText(double d, int radix)
{
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (d == 0) return QStringLiteral("0");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (d != std::trunc(d)) return QString::number(d, 'g', 6);
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    double mag = std::fabs(d);
    if (radix == 10) {
        // Integral values beyond a signed 64-bit integer: all digits below 1e21 (as
        // the language writes them), the six-digit form above.
        if (mag >= 1e21) return QString::number(d, 'g', 6);
        if (mag >= 9223372036854775808.0) return QString::number(d, 'f', 0);
        int64_t i = int64_t(d);
        return i < 0 ? QString::number(i) : QString::number(uint64_t(i));
    }
    if (mag >= 18446744073709551616.0) return QString::number(d, 'g', 6);
    QString text = QString::fromLatin1(FormatRadix(uint64_t(mag), radix));
    return d < 0 ? QLatin1Char('-') + text : text;
}
