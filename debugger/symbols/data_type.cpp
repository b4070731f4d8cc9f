#include "data_type.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>

#include "c_base_types.h"
#include "core_base_type.h"
#include "elf_sym_attrs.h"
#include "elfw_state.h"
#include "expression.h"

namespace {

const char* const kCNames[] = {"void",  "char",     "unsigned char",      "short", "unsigned short",
                               "int",   "unsigned int", "long",          "unsigned long", "long long",
                               "unsigned long long", "float", "double", "long double", "bool"};
const char* const kRustNames[] = {"", "i8", "u8", "i16", "u16", "", "", "i32", "u32", "i64", "u64",
                                  "f32", "f64", "", "bool", "", "", "isize", "isize", "usize", "usize", "i8"};

// Descriptors are keyed by the whole text, the ELF class and the type handle, so
// two texts with one hash, or one text from a 32-bit and a 64-bit file, never
// share an entry; base-type codes have a table of their own.
struct TextKey {
    QString text;
    uint32_t elfClass;
    ELF_SYM_HANDLE handle;
    bool operator==(const TextKey&) const = default;
};
size_t qHash(const TextKey& k, size_t seed) { return qHashMulti(seed, k.text, k.elfClass, k.handle); }

struct Cache {
    uint64_t stamp = 0x10000;
    QHash<TextKey, DataType> byText;
    QHash<uint64_t, DataType> byCode;  // (ELF class << 32) | code
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The program file whose types the cache holds: its open time, or 0x10000
// while no file is open and loaded.
uint64_t CurrentStamp() {
    QMutexLocker lock(&ELFW_Mutex);
    return (ELFW_File && ELFW_File->loaded) ? ELFW_File->openTime : 0x10000;
}

Cache& ValidCache() {
    Cache& c = TheCache();
    uint64_t stamp = CurrentStamp();
    if (stamp != c.stamp) {
        c.byText.clear();
        c.byCode.clear();
        c.stamp = stamp;
    }
    return c;
}

// Where `word` stands at `at` as a word of its own, not as part of a name
// ("union" in "double_union", "const" in "constants").
bool IsWordAt(const QString& s, qsizetype at, QLatin1String word) {
    const auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    const qsizetype end = at + word.size();
    return (at == 0 || !nameChar(s[at - 1])) && (end >= s.size() || !nameChar(s[end]));
}

bool HasWord(const QString& s, QLatin1String word) {
    for (qsizetype at = s.indexOf(word); at >= 0; at = s.indexOf(word, at + 1))
        if (IsWordAt(s, at, word)) return true;
    return false;
}

void RemoveAll(QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        const QLatin1String word(w);
        for (qsizetype at = s.indexOf(word); at >= 0; at = s.indexOf(word, at)) {
            if (IsWordAt(s, at, word)) s.remove(at, word.size());
            else at += word.size();
        }
    }
}

}  // namespace

DataType::DataType(int elfClassIn, const QString& textIn, ELF_SYM_HANDLE handle) {
    Cache& cache = ValidCache();
    TextKey key{textIn, uint32_t(elfClassIn), handle};
    auto it = cache.byText.constFind(key);
    if (it != cache.byText.cend()) {
        *this = *it;
        return;
    }
    typeHandle = handle;
    elfClass = uint32_t(elfClassIn);
    text = NormalizeTypeName(textIn);
    Parse();
    cache.byText.insert(key, *this);
}

DataType::DataType(int elfClassIn, int code) {
    Cache& cache = ValidCache();
    uint64_t key = (uint64_t(uint32_t(elfClassIn)) << 32) | uint32_t(code);
    auto it = cache.byCode.constFind(key);
    if (it != cache.byCode.cend()) {
        *this = *it;
        return;
    }
    text = GetBaseTypeName(code, 1);
    baseText = text;
    baseType = uint32_t(code);
    elfClass = uint32_t(elfClassIn);
    QueryBaseType(baseType);
    cache.byCode.insert(key, *this);
}

void DataType::ClearCache() {
    TheCache().byText.clear();
    TheCache().byCode.clear();
}

QString DataType::GetCBaseTypeName(int code) {
    if (code == BT_SCHAR) return QStringLiteral("signed char");
    return code >= 0 && code <= 14 ? QString::fromLatin1(kCNames[code]) : QString();
}

QString DataType::GetBaseTypeName(int code, int language) {
    if (language == ELF_SRC_LANG_RUST) return code >= 0 && code <= 21 ? QString::fromLatin1(kRustNames[code]) : QString();
    return GetCBaseTypeName(code);
}

QString DataType::NormalizeTypeName(const QString& in) { return CTYPES_NormalizeName(in); }

QString DataType::StripDeclarator(const QString& in) {
    QString s = in;
    for (QChar c : {QChar('*'), QChar('&'), QChar('['), QChar(']')}) {
        int at = s.indexOf(c);
        if (at >= 0) s.truncate(at);
    }
    return s.trimmed();
}

uint32_t DataType::GetCBaseType(const QString& name) { return CTYPES_GetBaseType(name); }

uint32_t DataType::GetRustBaseType(const QString& nameIn) const {
    const QString name = NormalizeTypeName(nameIn.trimmed());
    static const struct {
        const char* name;
        uint32_t code;
    } kNames[] = {{"u8", BT_UCHAR}, {"i8", BT_SCHAR},        {"u16", BT_USHORT}, {"i16", BT_SHORT},
                  {"u64", BT_ULONGLONG}, {"i64", BT_LONGLONG}, {"u32", BT_ULONG}, {"i32", BT_LONG},
                  {"f32", BT_FLOAT}, {"f64", BT_DOUBLE},    {"f128", BT_LONGDOUBLE}};
    for (const auto& n : kNames)
        if (name == QLatin1String(n.name)) return n.code;
    if (name == QLatin1String("isize")) return elfClass == ELF_CLASS_64 ? BT_ISIZE64 : BT_ISIZE32;
    if (name == QLatin1String("usize")) return elfClass == ELF_CLASS_64 ? BT_USIZE64 : BT_USIZE32;
    return BT_VOID;
}

// The core-support layer answers for the target; without a plug-in its built-in
// table has no row for int, bool, enumerations and pointers, and those take the
// sizes that every ARM and RISC-V ABI gives them.
bool DataType::QueryBaseType(uint32_t code) {
    BASE_TYPE_INFO info{};
    if (CORE_GetBaseTypeInfo(nullptr, int(code), &info) != 0) {
        int32_t fallback = 0;
        bool sign = false;
        switch (code) {
        case BT_INT: fallback = 4; sign = true; break;
        case BT_UINT: fallback = 4; break;
        case BT_BOOL: fallback = 1; break;
        case BT_ENUM: fallback = 4; sign = true; break;
        case BT_POINTER: fallback = elfClass == ELF_CLASS_64 ? 8 : 4; break;
        default: return false;
        }
        info.size = fallback;
        info.isSigned = sign;
        info.width = fallback > 4 ? 8 : 4;
    }
    size = uint64_t(info.size);
    widenedSize = uint32_t(info.width);
    isSigned = info.isSigned != 0;
    // A 64-bit program of ARM or RISC-V is LP64: long and pointers have 64 bits
    // (the size query answers for the 32-bit ABI).
    if (elfClass == ELF_CLASS_64 && (code == BT_LONG || code == BT_ULONG || code == BT_POINTER)) {
        size = 8;
        widenedSize = 8;
    }
    return true;
}

uint64_t DataType::QuerySize(uint32_t code) const {
    DataType probe;
    probe.elfClass = elfClass;
    return probe.QueryBaseType(code) ? probe.size : 0;
}

const QString& DataType::Outermost() const {
    static const QString kNone;
    return declarators.isEmpty() ? kNone : declarators.last();
}

uint32_t DataType::GetTag() const {
    const QString& outer = Outermost();
    if (outer == QLatin1String("*")) return 15;
    if (outer == QLatin1String("&")) return 16;
    if (outer == QLatin1String("[")) return 1;
    if (IsEnum()) return 4;
    if (declarators.isEmpty()) {
        if (baseText.startsWith(QLatin1String("struct"))) return 19;
        if (baseText.startsWith(QLatin1String("union"))) return 23;
        if (baseText.startsWith(QLatin1String("class"))) return 2;
    }
    return IsBaseType() ? 36 : 0;
}

QString DataType::GetTypeText(int language) const {
    if (language == ELF_SRC_LANG_RUST && baseType != 0) {
        bool refsOnly = true;
        for (const QString& d : declarators) refsOnly = refsOnly && d == QLatin1String("&");
        if (refsOnly) return GetBaseTypeName(int(baseType), language);
    }
    return text;
}

DataType DataType::GetTargetType() const {
    const QString& outer = Outermost();
    // A pointer to an array or a function as C writes it: "int (*)[3]" points to
    // "int[3]", "int (*)(void)" to "int(void)".
    if (outer == QLatin1String("*") && text.contains(QLatin1String("(*)"))) {
        static const QRegularExpression pointerGroup(QStringLiteral("\\s*\\(\\*\\)\\s*"));
        return DataType(int(elfClass), QString(text).replace(pointerGroup, QString()), 0);
    }
    if (outer == QLatin1String("*")) return DataType(int(elfClass), text.left(text.lastIndexOf('*')), 0);
    if (outer == QLatin1String("&")) return DataType(int(elfClass), text.left(text.lastIndexOf('&')), 0);
    if (outer == QLatin1String("[")) {
        int open = text.indexOf('['), close = text.indexOf(']');
        if (close > open) {
            QString inner = text;
            inner.remove(open, close - open + 1);
            return DataType(int(elfClass), inner, typeHandle);
        }
    }
    return DataType();
}

bool DataType::IsBaseType() const {
    if (baseType == 0) return false;
    for (const QString& d : declarators)
        if (d != QLatin1String("&")) return false;
    return true;
}
bool DataType::IsPointer() const { return Outermost() == QLatin1String("*"); }
bool DataType::IsReference() const { return Outermost() == QLatin1String("&"); }
bool DataType::IsArray() const { return Outermost() == QLatin1String("["); }
bool DataType::IsSinglePointer() const { return declarators.size() == 1 && declarators[0] == QLatin1String("*"); }
bool DataType::IsScalar() const { return IsBaseType() || IsPointer(); }
bool DataType::IsInteger() const {
    return IsPointer() ||
           (IsBaseType() && baseType != BT_FLOAT && baseType != BT_DOUBLE && baseType != BT_LONGDOUBLE);
}
bool DataType::IsEnum() const {
    return baseType == BT_ENUM || (baseText.startsWith(QLatin1String("enum")) && declarators.isEmpty());
}

void DataType::Parse() {
    // 1. Tokens: the expression tokeniser, with "*" hidden as the dereference text
    // so that every "*" stays a token of its own.
    QString w = text;
    w.replace('*', '`');
    QStringList tokens = CExpression(w).GetInfixTokens();
    for (QString& t : tokens) t.replace('`', '*');

    // 2.-4. Qualifiers, storage class, declarators (collected from the last token).
    static const QStringList kQualifiers = {"const", "volatile", "restrict", "_Atomic"};
    static const QStringList kStorage = {"static", "register", "auto", "extern", "mutable"};
    for (const QString& t : tokens) {
        if (kQualifiers.contains(t)) qualifiers.append(t);
        if (storageClass.isEmpty() && kStorage.contains(t)) storageClass = t;
    }
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it)
        if (*it == QLatin1String("[") || *it == QLatin1String("*") || *it == QLatin1String("&")) declarators.append(*it);

    // 5.-7. Base text, base name, base-type code.
    baseText = text;
    RemoveAll(baseText, {"static", "register", "auto"});
    baseText = StripDeclarator(baseText.trimmed());
    RemoveAll(baseText, {"const", "volatile", "restrict", "_Atomic"});
    baseText = baseText.simplified();
    baseName = baseText;
    RemoveAll(baseName, {"enum", "struct", "union", "class", "typedef"});
    baseName = baseName.simplified();
    // "extern" and "mutable" stay in the base text but do not name a type.
    QString typeName = baseName;
    RemoveAll(typeName, {"extern", "mutable"});
    baseType = GetCBaseType(typeName);
    if (baseType == 0) baseType = GetRustBaseType(typeName);
    if (HasWord(baseText, QLatin1String("enum"))) baseType = BT_ENUM;
    // A long double of a double's size (ARM's) is a double in all but its name;
    // a wider one (RISC-V's binary128) is a type of its own.
    if (baseType == BT_LONGDOUBLE && typeName == QLatin1String("long double") && QuerySize(BT_LONGDOUBLE) == 8)
        baseType = BT_DOUBLE;

    // 8. Element size.
    uint64_t elem = 0;
    if (elem == 0) elem = baseType != 0 ? QuerySize(baseType) : QuerySize(BT_POINTER);

    // 9. Array dimensions in text order.
    if (text.contains('[')) {
        elementSize = elem;
        int p = 0;
        bool overflow = false;
        for (;;) {
            int open = text.indexOf('[', p);
            int close = open < 0 ? -1 : text.indexOf(']', open);
            if (open < 0 || close <= open) break;
            bool ok = false;
            uint n = text.mid(open + 1, close - open - 1).toUInt(&ok, 10);
            if (!ok) break;
            if (dimCount == kMaxDims) {
                arraySize = elementSize = elementCount = dimCount = 0;
                std::fill(std::begin(dims), std::end(dims), 0);
                qWarning("Error parsing array info: %s", qUtf8Printable(text));
                overflow = true;
                break;
            }
            elementCount = elementCount == 0 ? n : elementCount * n;
            dims[dimCount++] = n;
            p = close;
        }
        if (!overflow) arraySize = elementSize * elementCount;
    }

    // 10. Sizes.
    if (IsBaseType() && QueryBaseType(baseType)) {
        // Plain char is signed or not as the program was built (-fsigned-char):
        // the base type's encoding says so; the target's ABI only where it does not.
        if (baseType == BT_CHAR && typeHandle) {
            const uint32_t encoding = ELF_GetSymBaseEncoding(typeHandle);
            if (encoding == ELF_ATE_SIGNED_CHAR) isSigned = true;
            else if (encoding == ELF_ATE_UNSIGNED_CHAR) isSigned = false;
        }
        // An enumeration is as signed as its underlying type (GCC's enumerations of
        // only positive values are unsigned).
        if (IsEnum() && typeHandle) {
            const uint32_t encoding = ELF_GetSymBaseEncoding(typeHandle);
            if (encoding == ELF_ATE_SIGNED || encoding == ELF_ATE_SIGNED_CHAR) isSigned = true;
            else if (encoding == ELF_ATE_UNSIGNED || encoding == ELF_ATE_UNSIGNED_CHAR || encoding == ELF_ATE_BOOLEAN)
                isSigned = false;
        }
        return;
    }
    widenedSize = 0;
    isSigned = false;
    if (text.isEmpty()) size = 0;
    else if (IsEnum()) size = QuerySize(BT_ENUM);
    else if (IsBaseType()) size = QuerySize(baseType);
    else if (IsPointer()) size = QuerySize(BT_POINTER);
    else if (IsArray()) size = arraySize ? arraySize : QuerySize(BT_POINTER);
    else size = 0;
}
