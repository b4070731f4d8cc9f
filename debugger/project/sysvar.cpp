// System variables: the table, its type descriptors and the value operations.
#include "sysvar.h"

#include <QHash>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "settings_access.h"
#include "speed_text.h"
#include "text_util.h"

#include "sysvar_table_rows.inc"

alignas(8) uint8_t SYSVAR_Values[SYSVAR_BLOCK_SIZE];
alignas(8) const uint8_t SYSVAR_Defaults[SYSVAR_BLOCK_SIZE] = {SYSVAR_DEFAULT_BYTES};
alignas(8) uint8_t SYSVAR_SavedValues[SYSVAR_BLOCK_SIZE] = {SYSVAR_DEFAULT_BYTES};

namespace {

// The layer's own device-held values until the device controller installs its fields.
uint32_t g_ownTifSpeed = 0;
uint32_t g_ownScanChainPos = 0;
uint32_t g_ownScanChainLen = 0;
uint32_t* g_deviceSlots[3] = {&g_ownTifSpeed, &g_ownScanChainPos, &g_ownScanChainLen};
SYSVAR_EnumLookup g_enumLookup = nullptr;
QHash<int, bool> SYSVAR_AssignedSet;

// Current values start as the defaults (the block is also reset by SYSVAR_ResetAll).
const bool g_valuesReady = [] {
    std::memcpy(SYSVAR_Values, SYSVAR_Defaults, SYSVAR_BLOCK_SIZE);
    SYSVAR_Table[VAR_TIF_SPEED].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[0]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_POS].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[1]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_LEN].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[2]);
    return true;
}();

// ---- number readers ----------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(const char*& p, uint64_t* value) {
    while (*p && IsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t v = 0;
    const char* start = p;
    for (int d; (d = HexValue(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint64_t>(d);
    if (p == start) return false;
    *value = v;
    return true;
}

bool ReadDecimal64(const char*& p, uint64_t* value) {
    while (*p && IsBlank(*p)) ++p;
    uint64_t v = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (p == start) return false;
    *value = v;
    return true;
}

bool IsHexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

bool ReadNumber32(const char*& p, uint32_t* value) {
    uint64_t v = 0;
    const bool ok = IsHexPrefix(p) ? ReadHex(p, &v) : ReadDecimal64(p, &v);
    *value = static_cast<uint32_t>(v);
    return ok;
}

bool ReadNumber64(const char*& p, uint64_t* value) {
    return IsHexPrefix(p) ? ReadHex(p, value) : ReadDecimal64(p, value);
}

bool ReadBound64(const char*& p, uint64_t* value) {
    while (*p && IsBlank(*p)) ++p;
    return ReadNumber64(p, value);
}

bool ReadBoundI32(const char*& p, int32_t* value) {
    while (*p && IsBlank(*p)) ++p;
    if (IsHexPrefix(p)) {
        uint64_t v = 0;
        if (!ReadHex(p, &v)) return false;
        *value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    const bool negative = *p == '-';
    if (negative) ++p;
    uint64_t v = 0;
    if (!ReadDecimal64(p, &v)) return false;
    *value = static_cast<int32_t>(negative ? 0 - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
    return true;
}

// One option of a list: its name (first 63 characters count) and value. Returns the
// position after the item's ',' (or its end), or null with *status -4.
struct Option {
    char name[64];
    uint64_t value;
};

const char* NextOption(const char* p, Option* option, bool wide, int* status) {
    size_t n = 0;
    while (*p && *p != '=' && *p != ',') {
        if (n < 63) option->name[n++] = *p;
        ++p;
    }
    option->name[n] = 0;
    option->value = 0;
    if (*p == '=') {
        ++p;
        if (*p == ',' || *p == 0) {
            *status = -4;
            return nullptr;
        }
        bool ok;
        if (wide) {
            ok = ReadNumber64(p, &option->value);
        } else {
            uint32_t v = 0;
            ok = ReadNumber32(p, &v);
            option->value = v;
        }
        if (!ok) {
            *status = -4;
            return nullptr;
        }
        while (*p && *p != ',') ++p;
    }
    if (*p == ',') ++p;
    return p;
}

bool NameEquals(const char* optionName, const char* text) { return std::strncmp(optionName, text, 63) == 0; }

int WriteText(char* buffer, int size, const char* text) {
    if (!buffer || size <= 0) return -1;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    return 0;
}

uint64_t ReadSlot(const uint8_t* slot, int size) {
    uint64_t v = 0;
    std::memcpy(&v, slot, static_cast<size_t>(size));
    return v;
}

void WriteSlot(uint8_t* slot, int size, uint64_t value) { std::memcpy(slot, &value, static_cast<size_t>(size)); }

uint64_t Current(const SYSVAR_ENTRY* e) { return ReadSlot(e->pValue, SYSVAR_GetValueSize(e)); }

void Store(SYSVAR_ENTRY* e, uint64_t value, int persist) {
    const int size = SYSVAR_GetValueSize(e);
    WriteSlot(e->pValue, size, value);
    if (persist > 0 && e->pSaved) WriteSlot(e->pSaved, size, value);
}

// ---- descriptors ---------------------------------------------------------------------

int Reserved() { return 0; }

int FormatSelection(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    const uint32_t value = static_cast<uint32_t>(Current(e));
    const char* p = e->Range ? e->Range : "";
    int status = 0;
    while (*p) {
        Option o;
        p = NextOption(p, &o, false, &status);
        if (!p) return -4;
        if (static_cast<uint32_t>(o.value) == value) return WriteText(buffer, size, o.name);
    }
    return -2;
}

int FormatU32(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    const uint32_t v = static_cast<uint32_t>(Current(e));
    uint64_t min = 0, max = 0;
    if (SYSVAR_ReadRange(e->Range, &min, &max) != 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%u (Could not check range).", v);
        return -4;
    }
    if (v < static_cast<uint32_t>(min) || v > static_cast<uint32_t>(max)) {
        std::snprintf(buffer, static_cast<size_t>(size), "Value %u is out of range (Min: %u, Max: %u)", v,
                      static_cast<uint32_t>(min), static_cast<uint32_t>(max));
        return -3;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%u", v);
    return 0;
}

int FormatI32(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(Current(e)));
    int32_t min = 0, max = 0;
    if (SYSVAR_ReadRangeI32(e->Range, &min, &max) != 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%d (Could not check range).", v);
        return -4;
    }
    if (v < min || v > max) {
        std::snprintf(buffer, static_cast<size_t>(size), "Value %d is out of range (Min: %d, Max: %d)", v, min, max);
        return -3;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%d", v);
    return 0;
}

int FormatSpeed(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    return WriteText(buffer, size, SpeedToText(static_cast<int32_t>(static_cast<uint32_t>(Current(e))), true));
}

int FormatU64(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    std::snprintf(buffer, static_cast<size_t>(size), "%" PRIu64, Current(e));
    return 0;
}

int FormatU64Hex(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    const uint64_t v = Current(e);
    const bool narrow = v < (uint64_t{1} << 32);
    const size_t n = static_cast<size_t>(size);
    uint64_t min = 0, max = 0;
    if (SYSVAR_ReadRange(e->Range, &min, &max) != 0) {
        std::snprintf(buffer, n, narrow ? "0x%.8" PRIX64 " (Could not check range.)" : "0x%.16" PRIX64 " (Could not check range.)", v);
        return -4;
    }
    if (v < min || v > max) {
        std::snprintf(buffer, n, narrow ? "Value 0x%.8" PRIX64 " is out of range" : "Value 0x%.16" PRIX64 " is out of range", v);
        return -3;
    }
    std::snprintf(buffer, n, narrow ? "0x%.8" PRIX64 : "0x%.16" PRIX64, v);
    return 0;
}

int FormatU64Named(const SYSVAR_ENTRY* e, int unused, char* buffer, int size) {
    const int status = FormatU64Hex(e, unused, buffer, size);
    if (status >= 0) return status;
    if (status == -1) return -1;
    const uint64_t v = Current(e);
    const char* p = e->Range ? e->Range : "";
    int listStatus = 0;
    while (*p) {
        Option o;
        p = NextOption(p, &o, true, &listStatus);
        if (!p) return -4;
        if (o.value == v) return WriteText(buffer, size, o.name);
    }
    return -2;
}

int FormatString(const SYSVAR_ENTRY* e, int, char* buffer, int size) {
    if (!e->pValue || !buffer) return -1;
    char text[SYSVAR_STRING_SIZE + 1] = {};
    std::memcpy(text, e->pValue, SYSVAR_STRING_SIZE);
    return WriteText(buffer, size, text);
}

int ParseU32Text(SYSVAR_ENTRY* e, int persist, const char* text) {
    uint64_t min = 0, max = 0;
    if (SYSVAR_ReadRange(e->Range, &min, &max) != 0) return -4;
    const char* p = text;
    while (*p && IsBlank(*p)) ++p;
    if (*p == '-') return -2;
    uint32_t v = 0;
    if (!ReadNumber32(p, &v)) return -4;
    if (v < static_cast<uint32_t>(min) || v > static_cast<uint32_t>(max)) return -3;
    Store(e, v, persist);
    return 0;
}

int ParseSelection(SYSVAR_ENTRY* e, int persist, const char* text) {
    const QString unquoted = UtilUnquote(QString::fromUtf8(text));
    const QByteArray bytes = unquoted.toUtf8();
    const char* p = e->Range ? e->Range : "";
    int status = 0;
    while (*p) {
        Option o;
        p = NextOption(p, &o, false, &status);
        if (!p) break;
        if (NameEquals(o.name, bytes.constData())) {
            Store(e, o.value, persist);
            return 0;
        }
    }
    bool ok = false;
    const uint64_t value = SYSVAR_ParseValueText(e, unquoted, &ok);
    if (!ok) return -1;
    SYSVAR_SetValue(e, value, persist > 0);
    return 0;
}

int ParseI32(SYSVAR_ENTRY* e, int persist, const char* text) {
    int32_t min = 0, max = 0;
    if (SYSVAR_ReadRangeI32(e->Range, &min, &max) != 0) return -4;
    const char* p = text;
    int32_t v = 0;
    if (!ReadBoundI32(p, &v)) return -4;
    if (v < min || v > max) return -3;
    Store(e, static_cast<uint32_t>(v), persist);
    return 0;
}

int ParseSpeed(SYSVAR_ENTRY* e, int persist, const char* text) {
    const uint32_t speed = static_cast<uint32_t>(SpeedFromText(text));  // all ones when it does not read
    return ParseU32Text(e, persist, QByteArray::number(speed).constData());
}

bool ReadUnsigned64(const QString& text, uint64_t* value) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) return false;
    bool ok = false;
    *value = t.toULongLong(&ok, 0);
    return ok;
}

int ParseU64(SYSVAR_ENTRY* e, int persist, const char* text) {
    uint64_t v = 0;
    if (!ReadUnsigned64(QString::fromUtf8(text), &v)) return -1;
    Store(e, v, persist);
    return 0;
}

int ParseU64Named(SYSVAR_ENTRY* e, int persist, const char* text) {
    uint64_t min = 0, max = 0;
    if (SYSVAR_ReadRange(e->Range, &min, &max) == 0 && text[0] != '-') {
        const char* p = text;
        uint64_t v = 0;
        if (ReadBound64(p, &v) && *p == 0 && v >= min && v <= max) {
            Store(e, v, persist);
            return 0;
        }
    }
    const char* p = e->Range ? e->Range : "";
    int status = 0;
    while (*p) {
        Option o;
        p = NextOption(p, &o, true, &status);
        if (!p) break;
        if (NameEquals(o.name, text)) {
            Store(e, o.value, persist);
            return 0;
        }
    }
    return -1;
}

const char* TypeNameString() { return "string"; }

int SysvarParseString(SYSVAR_ENTRY* e, int persist, const char* text) {
    if (std::strcmp(e->Type->GetTypeName(), "string") != 0) return -1;
    const size_t length = std::strlen(text);
    if (length > SYSVAR_STRING_SIZE) return -1;
    std::memset(e->pValue, 0, SYSVAR_STRING_SIZE);
    std::memcpy(e->pValue, text, std::min<size_t>(length, SYSVAR_STRING_SIZE - 1));
    if (persist > 0 && e->pSaved) std::memcpy(e->pSaved, e->pValue, SYSVAR_STRING_SIZE);
    return 0;
}

const char* TypeNameSelection() { return "string selection"; }
const char* TypeNameU32() { return "unsigned int"; }
const char* TypeNameI32() { return "signed int"; }
const char* TypeNameU64() { return "unsigned long long"; }
const char* TypeNameU64Named() { return "U64 and string list"; }

bool TypeIs(const SYSVAR_ENTRY* e, const char* name) {
    return e && e->Type && e->Type->GetTypeName && strcasecmp(e->Type->GetTypeName(), name) == 0;
}

QStringList RangeParts(const SYSVAR_ENTRY* e) {
    if (!e || !e->Range) return {};
    return QString::fromUtf8(e->Range).split(QLatin1Char(','));
}

}  // namespace

const SYSVAR_TYPE SYSVAR_TYPE_SELECTION = {FormatSelection, ParseSelection, Reserved, TypeNameSelection};
const SYSVAR_TYPE SYSVAR_TYPE_U32 = {FormatU32, ParseU32Text, Reserved, TypeNameU32};
const SYSVAR_TYPE SYSVAR_TYPE_I32 = {FormatI32, ParseI32, Reserved, TypeNameI32};
const SYSVAR_TYPE SYSVAR_TYPE_SPEED = {FormatSpeed, ParseSpeed, Reserved, TypeNameU32};
const SYSVAR_TYPE SYSVAR_TYPE_U64 = {FormatU64, ParseU64, Reserved, TypeNameU64};
const SYSVAR_TYPE SYSVAR_TYPE_U64_HEX = {FormatU64Hex, ParseU64, Reserved, TypeNameU64};
const SYSVAR_TYPE SYSVAR_TYPE_U64_NAMED = {FormatU64Named, ParseU64Named, Reserved, TypeNameU64Named};
const SYSVAR_TYPE SYSVAR_TYPE_STRING = {FormatString, SysvarParseString, Reserved, TypeNameString};

SYSVAR_ENTRY SYSVAR_Table[SYSVAR_COUNT] = {SYSVAR_TABLE_ROWS};

// ---- lookups ----------------------------------------------------------------------------

SYSVAR_ENTRY* SYSVAR_GetById(int id) { return id >= 0 && id < SYSVAR_COUNT ? &SYSVAR_Table[id] : nullptr; }

int SYSVAR_GetId(const SYSVAR_ENTRY* entry) {
    if (entry < SYSVAR_Table || entry >= SYSVAR_Table + SYSVAR_COUNT) return -1;
    return static_cast<int>(entry - SYSVAR_Table);
}

SYSVAR_ENTRY* SYSVAR_FindById(const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok, 0);
    if (ok && n >= 0 && n < SYSVAR_COUNT) return &SYSVAR_Table[n];
    if (text.isEmpty()) return nullptr;
    for (SYSVAR_ENTRY& e : SYSVAR_Table) {
        if (e.Name && text.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) return &e;
    }
    return nullptr;
}

int SYSVAR_IdFromText(const QString& text) {
    if (SYSVAR_ENTRY* e = SYSVAR_FindById(text)) return SYSVAR_GetId(e);
    static const char* const kAliases[][2] = {
        {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
        {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
        {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
        {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
        {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
        {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
        {"PREF_DATA_GRAPH_DATA_LIMIT", "PREF_DATA_SAMPLING_DATA_LIMIT"},
    };
    for (const auto& alias : kAliases) {
        if (text == QLatin1String(alias[0])) return SYSVAR_GetId(SYSVAR_FindById(QLatin1String(alias[1])));
    }
    return -1;
}

bool SYSVAR_IsString(const SYSVAR_ENTRY* entry) { return TypeIs(entry, "string"); }
bool SYSVAR_IsU64StringList(const SYSVAR_ENTRY* entry) { return TypeIs(entry, "U64 and string list"); }

bool SYSVAR_IsSelection(const SYSVAR_ENTRY* entry) {
    if (!entry) return false;
    if (!entry->Type) {
        return entry->Range && !std::strstr(entry->Range, "SysVarMin") && !std::strstr(entry->Range, "SysVarMax");
    }
    return TypeIs(entry, "string selection");
}

int SYSVAR_GetValueSize(const SYSVAR_ENTRY* entry) {
    if (!entry) return 4;
    const SYSVAR_TYPE* t = entry->Type;
    return t == &SYSVAR_TYPE_U64 || t == &SYSVAR_TYPE_U64_HEX || t == &SYSVAR_TYPE_U64_NAMED ? 8 : 4;
}

QStringList SYSVAR_GetOptions(const SYSVAR_ENTRY* entry) {
    if (!entry || !entry->Range || !(SYSVAR_IsSelection(entry) || SYSVAR_IsU64StringList(entry))) return {};
    QStringList names;
    for (const QString& part : RangeParts(entry)) names.append(part.section(QLatin1Char('='), 0, 0));
    return names;
}

QList<int64_t> SYSVAR_GetOptionValues(const SYSVAR_ENTRY* entry) {
    QList<int64_t> values;
    for (const QString& part : RangeParts(entry)) {
        bool ok = false;
        const int64_t v = part.section(QLatin1Char('='), 1).trimmed().toLongLong(&ok, 0);
        values.append(ok ? v : 0);
    }
    return values;
}

QList<uint64_t> SYSVAR_GetOptionValuesU64(const SYSVAR_ENTRY* entry) {
    QList<uint64_t> values;
    for (const QString& part : RangeParts(entry)) {
        bool ok = false;
        const uint64_t v = part.section(QLatin1Char('='), 1).trimmed().toULongLong(&ok, 0);
        values.append(ok ? v : 0);
    }
    return values;
}

int SYSVAR_OptionNameToValue(const SYSVAR_ENTRY* entry, const QString& text, int64_t* value) {
    const QStringList names = SYSVAR_GetOptions(entry);
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(text, Qt::CaseInsensitive) == 0) {
            const QList<int64_t> values = SYSVAR_GetOptionValues(entry);
            *value = i < values.size() ? values[i] : 0;
            return 0;
        }
    }
    return -1;
}

int SYSVAR_OptionNameToU64(const SYSVAR_ENTRY* entry, const QString& text, uint64_t* value) {
    const QStringList names = SYSVAR_GetOptions(entry);
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(text, Qt::CaseInsensitive) == 0) {
            const QList<uint64_t> values = SYSVAR_GetOptionValuesU64(entry);
            *value = i < values.size() ? values[i] : 0;
            return 0;
        }
    }
    return -1;
}

QString SYSVAR_GetRangeText(const SYSVAR_ENTRY* entry) {
    if (!entry || !entry->Range) return {};
    QList<int64_t> values = SYSVAR_GetOptionValues(entry);
    if (values.isEmpty()) return {};
    std::sort(values.begin(), values.end());
    return QString::number(values.first()) + QStringLiteral(" - ") + QString::number(values.last());
}

int SYSVAR_ReadRange(const char* range, uint64_t* min, uint64_t* max) {
    if (!range || strncasecmp(range, "SysVarMin=", 10) != 0) return -4;
    const char* p = range + 10;
    if (!ReadBound64(p, min)) return -4;
    if (strncasecmp(p, ",SysVarMax=", 11) != 0) return -4;
    p += 11;
    return ReadBound64(p, max) ? 0 : -4;
}

int SYSVAR_ReadRangeI32(const char* range, int32_t* min, int32_t* max) {
    if (!range || strncasecmp(range, "SysVarMin=", 10) != 0) return -4;
    const char* p = range + 10;
    if (!ReadBoundI32(p, min)) return -4;
    if (strncasecmp(p, ",SysVarMax=", 11) != 0) return -4;
    p += 11;
    return ReadBoundI32(p, max) ? 0 : -4;
}

// ---- values ----------------------------------------------------------------------------

void SYSVAR_MarkAssigned(int id) { SYSVAR_AssignedSet.insert(id, true); }
bool SYSVAR_IsAssigned(int id) { return SYSVAR_AssignedSet.contains(id); }

int SYSVAR_SetValue(SYSVAR_ENTRY* entry, uint64_t value, bool persist) {
    if (!entry || !entry->pValue || SYSVAR_IsString(entry)) return -1;
    const int size = SYSVAR_GetValueSize(entry);
    WriteSlot(entry->pValue, size, value);
    if (persist && entry->pSaved) std::memcpy(entry->pSaved, entry->pValue, static_cast<size_t>(size));
    SYSVAR_MarkAssigned(entry->Id);
    return 0;
}

bool SYSVAR_IsInRange(const SYSVAR_ENTRY* entry, uint64_t value) {
    if (!entry || SYSVAR_IsString(entry) || SYSVAR_IsSelection(entry)) return true;
    if (entry->Type == &SYSVAR_TYPE_I32) {
        int32_t min = 0, max = 0;
        if (SYSVAR_ReadRangeI32(entry->Range, &min, &max) != 0) return true;
        const int64_t v = static_cast<int64_t>(value);
        return v >= min && v <= max;
    }
    uint64_t min = 0, max = 0;
    return SYSVAR_ReadRange(entry->Range, &min, &max) != 0 || (value >= min && value <= max);
}

int SYSVAR_EditValue(SYSVAR_ENTRY* entry, uint64_t value) {
    if (!entry || !entry->pValue || SYSVAR_IsString(entry)) return -1;
    bool store = SYSVAR_IsInRange(entry, value);
    if (!store && SYSVAR_IsU64StringList(entry)) {
        const QList<uint64_t> named = SYSVAR_GetOptionValuesU64(entry);
        store = named.mid(2).contains(value);
    }
    if (!store) return -1;
    WriteSlot(entry->pValue, SYSVAR_GetValueSize(entry), value);
    SYSVAR_MarkAssigned(entry->Id);
    return 0;
}

uint64_t SYSVAR_GetValueU64(int32_t id) {
    const SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e || !e->pValue || SYSVAR_IsString(e)) return ~0ull;
    return Current(e);
}

int SYSVAR_SetValueU64(int32_t id, uint64_t value) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    return e ? SYSVAR_SetValue(e, value, false) : -1;
}

uint64_t SYSVAR_GetDefaultU64(const SYSVAR_ENTRY* entry) {
    if (!entry || !entry->pValue || SYSVAR_IsString(entry)) return 0;
    return ReadSlot(entry->pDefault, SYSVAR_GetValueSize(entry));
}

QString SYSVAR_GetString(const SYSVAR_ENTRY* entry) {
    if (!entry || !entry->pValue || !SYSVAR_IsString(entry)) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(entry->pValue),
                             static_cast<int>(strnlen(reinterpret_cast<const char*>(entry->pValue), SYSVAR_STRING_SIZE)));
}

bool SYSVAR_IsModified(const SYSVAR_ENTRY* entry) {
    if (!entry || !entry->pValue) return false;
    if (SYSVAR_IsString(entry)) {
        return strncmp(reinterpret_cast<const char*>(entry->pValue), reinterpret_cast<const char*>(entry->pDefault),
                       SYSVAR_STRING_SIZE) != 0;
    }
    const int size = SYSVAR_GetValueSize(entry);
    return std::memcmp(entry->pValue, entry->pDefault, static_cast<size_t>(size)) != 0;
}

QString SYSVAR_GetValueText(SYSVAR_ENTRY* entry, uint64_t value) {
    if (!entry || !entry->Type || !entry->Type->Format) return {};
    char buffer[SYSVAR_STRING_SIZE] = {};
    int status;
    if (value == ~0ull || SYSVAR_IsString(entry)) {
        status = entry->Type->Format(entry, 0, buffer, sizeof buffer);
    } else {
        const uint64_t kept = entry->pValue ? Current(entry) : 0;
        SYSVAR_SetValue(entry, value, false);
        status = entry->Type->Format(entry, 0, buffer, sizeof buffer);
        SYSVAR_SetValue(entry, kept, false);
    }
    if (status == 0) return QString::fromUtf8(buffer);
    const uint64_t shown = value == ~0ull && entry->pValue ? Current(entry) : value;
    return QString::fromUtf8(SpeedToText(static_cast<int32_t>(static_cast<uint32_t>(shown)), true));
}

int SYSVAR_SetValueText(SYSVAR_ENTRY* entry, const QString& text, bool persist) {
    if (!entry || !entry->Type || !entry->Type->Parse || !entry->pValue) return -1;
    SYSVAR_MarkAssigned(entry->Id);
    return entry->Type->Parse(entry, persist ? 1 : 0, text.toUtf8().constData());
}

uint64_t SYSVAR_ParseValueText(const SYSVAR_ENTRY* entry, const QString& text, bool* ok) {
    if (!entry) return ~0ull;
    if (SYSVAR_IsString(entry)) return 0;
    const QString t = text.trimmed();
    bool isNumber = false;
    int64_t number = t.toLongLong(&isNumber, 0);
    // Above the largest signed number: the upper half of an unsigned 64-bit range, in decimal
    // or hexadecimal.
    if (!isNumber && entry->Type != &SYSVAR_TYPE_I32 && !t.startsWith(QLatin1Char('-')))
        number = static_cast<int64_t>(t.toULongLong(&isNumber, 0));
    int64_t enumValue = 0;
    const bool isEnum = g_enumLookup && g_enumLookup(t, &enumValue);
    if (!SYSVAR_IsSelection(entry)) {
        if (isNumber) {
            // A negative number is no value of an unsigned variable (never its largest).
            if (number < 0 && t.startsWith(QLatin1Char('-')) && entry->Type != &SYSVAR_TYPE_I32) {
                if (ok) *ok = false;
                return 0;
            }
            if (ok) *ok = true;
            return static_cast<uint64_t>(number);
        }
        const int32_t speed = SpeedFromText(t.toUtf8().constData());
        if (speed >= 0) {
            if (ok) *ok = true;
            return static_cast<uint32_t>(speed);
        }
        if (isEnum) {
            if (ok) *ok = true;
            return static_cast<uint64_t>(enumValue);
        }
        if (ok) *ok = false;
        return 0;
    }
    int64_t option = 0;
    if (SYSVAR_OptionNameToValue(entry, t, &option) == 0) {
        if (ok) *ok = true;
        return static_cast<uint64_t>(option);
    }
    const QList<int64_t> values = SYSVAR_GetOptionValues(entry);
    if (isEnum && values.contains(enumValue)) {
        if (ok) *ok = true;
        return static_cast<uint64_t>(enumValue);
    }
    if (!isNumber) {
        if (ok) *ok = false;
        return ~0ull;
    }
    if (values.contains(number)) {
        if (ok) *ok = true;
        return static_cast<uint64_t>(number);
    }
    if (number >= 0 && number < values.size()) {
        if (ok) *ok = true;
        return static_cast<uint64_t>(values[static_cast<int>(number)]);
    }
    if (ok) *ok = false;
    return ~0ull;
}

void SYSVAR_SetDeviceValueSlots(uint32_t* speed, uint32_t* scanChainPos, uint32_t* scanChainLen) {
    g_deviceSlots[0] = speed ? speed : &g_ownTifSpeed;
    g_deviceSlots[1] = scanChainPos ? scanChainPos : &g_ownScanChainPos;
    g_deviceSlots[2] = scanChainLen ? scanChainLen : &g_ownScanChainLen;
    // Bound at once: the main window installs the fields after its first reset.
    SYSVAR_Table[VAR_TIF_SPEED].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[0]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_POS].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[1]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_LEN].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[2]);
}

void SYSVAR_SetEnumLookup(SYSVAR_EnumLookup lookup) { g_enumLookup = lookup; }

void SYSVAR_ResetAll() {
    SYSVAR_Table[VAR_TIF_SPEED].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[0]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_POS].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[1]);
    SYSVAR_Table[VAR_TIF_SCAN_CHAIN_LEN].pValue = reinterpret_cast<uint8_t*>(g_deviceSlots[2]);
    std::memcpy(SYSVAR_Values, SYSVAR_Defaults, SYSVAR_BLOCK_SIZE);
    std::memcpy(SYSVAR_SavedValues, SYSVAR_Defaults, SYSVAR_BLOCK_SIZE);
    SYSVAR_AssignedSet.clear();
}

namespace {
// Preferences persist in full: 64-bit rows keep their 64 bits, 32-bit rows their
// 32 bits (signed), and every preference from id 50 on is kept.
const QString kPreferencesGroup = QStringLiteral("AppData/Preferences/Preferences/");
}  // namespace

// The large-array question's limit is edited as a session setting: a "do not
// ask again" lasts until the program ends, and the question comes back at the
// next start. The preferences kept between runs begin after it.
constexpr int kFirstKeptPreference = PREF_ASK_MAX_SYM_MEMBERS + 1;

void SYSVAR_LoadPreferences() {
    for (int id = kFirstKeptPreference; id < SYSVAR_COUNT; ++id) {
        SYSVAR_ENTRY& e = SYSVAR_Table[id];
        if (!e.Name || SYSVAR_IsString(&e)) continue;
        const int size = SYSVAR_GetValueSize(&e);
        const uint64_t fallback = e.pValue ? ReadSlot(e.pDefault, size) : 0;
        const QVariant stored = PROJECT_SettingValue(kPreferencesGroup + QLatin1String(e.Name));
        uint64_t value = fallback;
        if (stored.isValid()) {
            bool ok = false;
            const qlonglong n = stored.toLongLong(&ok);
            if (ok) value = size == 8 ? static_cast<uint64_t>(n) : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(n)));
        }
        if (!e.pValue) continue;
        WriteSlot(e.pValue, size, value);
        if (e.pSaved) WriteSlot(e.pSaved, size, value);
        SYSVAR_MarkAssigned(id);
    }
}

void SYSVAR_SavePreferences() {
    for (int id = kFirstKeptPreference; id < SYSVAR_COUNT; ++id) {
        const SYSVAR_ENTRY& e = SYSVAR_Table[id];
        if (!e.Name || !e.pSaved || SYSVAR_IsString(&e)) continue;
        const int size = SYSVAR_GetValueSize(&e);
        const uint64_t saved = ReadSlot(e.pSaved, size);
        const qlonglong stored = size == 8 ? static_cast<qlonglong>(saved) : static_cast<qlonglong>(static_cast<int32_t>(saved));
        PROJECT_SetSetting(kPreferencesGroup + QLatin1String(e.Name), stored);
    }
}
