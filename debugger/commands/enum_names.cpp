#include "enum_names.h"

#include "text_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

void (*g_DeclareScriptConstant)(const char* name, int64_t value) = nullptr;

namespace {

const EnumEntry kBuiltInEntries[] = {
#include "enum_names_rows.inc"
};

const EnumAlias kEnumAliases[] = {
    {"RM_BREAK_AT_MAIN", "RM_BREAK_AT_SYMBOL"},
    {"AW_AUTO", "AW_ANY"},
    {"DISPLAY_FORMAT_AUTO", "DISPLAY_FORMAT_DEFAULT"},
    {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
    {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
    {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
    {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
    {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
    {"PREF_TIMELINE_TOOLTIPS", "PREF_TIMELINE_CURSOR_LABELS"},
    {"TIME_ORIGIN_FIRST_DATA_SAMPLE", "TIME_ORIGIN_PROGRAM_START"},
};

// Growable array of entry pointers, doubling from 4; entries never move, so
// pointers and indices handed out stay valid.
struct Registry {
    const EnumEntry** items = nullptr;
    int count = 0;
    int capacity = 0;
};
Registry g_Registry;

bool Append(const EnumEntry* entry) {
    if (g_Registry.count == g_Registry.capacity) {
        const int capacity = g_Registry.capacity ? g_Registry.capacity * 2 : 4;
        auto* items = static_cast<const EnumEntry**>(std::realloc(g_Registry.items, sizeof(EnumEntry*) * capacity));
        if (!items) return false;
        g_Registry.items = items;
        g_Registry.capacity = capacity;
    }
    g_Registry.items[g_Registry.count++] = entry;
    return true;
}

void EnsureFilled() {
    if (g_Registry.count == 0) InitEnumRegistry();
}

char* CopyText(const char* text) {
    const char* source = text ? text : "";
    const size_t n = std::strlen(source) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, source, n);
    return copy;
}

bool Matches(const EnumEntry* e, const QString& text) {
    return text.compare(QLatin1String(e->name), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String(e->displayText), Qt::CaseInsensitive) == 0;
}

}  // namespace

void InitEnumRegistry() {
    std::free(g_Registry.items);
    g_Registry = Registry{};
    for (const EnumEntry& entry : kBuiltInEntries) Append(&entry);
}

int GetEnumCount() {
    EnsureFilled();
    return g_Registry.count;
}

void RegisterEnumValue(const char* name, const char* displayText, int64_t value) {
    EnsureFilled();
    // Run-time entries live until the process ends, like the built-in ones.
    std::unique_ptr<EnumEntry> entry(new (std::nothrow) EnumEntry{value, CopyText(name), CopyText(displayText), 0});
    if (entry && entry->name && entry->displayText && Append(entry.get())) entry.release();
    if (g_DeclareScriptConstant && name) g_DeclareScriptConstant(name, value);
}

const EnumEntry* GetEnumEntry(int32_t number, int32_t kind) {
    if (kind == 0) return number >= 0 && number < g_Registry.count ? g_Registry.items[number] : nullptr;
    EnsureFilled();
    for (int i = 0; i < g_Registry.count; ++i) {
        const EnumEntry* e = g_Registry.items[i];
        if (e->kind == kind && e->value == static_cast<int64_t>(number)) return e;
    }
    return nullptr;
}

int EnumNameToIndex(const QString& text, int32_t kind) {
    const QString t = UtilUnquote(text);
    EnsureFilled();
    for (int i = 0; i < g_Registry.count; ++i) {
        const EnumEntry* e = g_Registry.items[i];
        if (Matches(e, t) && (kind == 0 || e->kind == kind)) return i;
    }
    for (const EnumAlias& alias : kEnumAliases)
        if (t.compare(QLatin1String(alias.retiredName), Qt::CaseInsensitive) == 0)
            return EnumNameToIndex(QLatin1String(alias.currentName), 0);
    return -1;
}

const EnumEntry* FindEnumEntryByName(const char* text, int32_t kind) {
    const int index = EnumNameToIndex(QString::fromUtf8(text ? text : ""), kind);
    return index < 0 ? nullptr : g_Registry.items[index];
}

int64_t ParseEnumText(const QString& text) {
    const QString t = UtilUnquote(text);
    const int index = EnumNameToIndex(t, 0);
    if (index >= 0) return g_Registry.items[index]->value;
    bool ok = false;
    const qlonglong value = t.trimmed().toLongLong(&ok, 0);
    return ok ? value : -1;
}

QString EnumNameToDisplayText(const char* text) {
    const int index = EnumNameToIndex(UtilUnquote(QString::fromUtf8(text ? text : "")), 0);
    return index < 0 ? QString() : QString::fromUtf8(g_Registry.items[index]->displayText);
}

const EnumAlias* EnumAliasTable(int* count) {
    if (count) *count = static_cast<int>(std::size(kEnumAliases));
    return kEnumAliases;
}

namespace {
struct ValueText {
    int value;
    const char* text;
};
template <size_t N>
const char* Lookup(const ValueText (&table)[N], int value) {
    for (const ValueText& vt : table)
        if (vt.value == value) return vt.text;
    return "";
}
}  // namespace

const char* AccessTypeToText(int value) {
    static const ValueText t[] = {{0, "AT_READ_ONLY"}, {1, "AT_WRITE_ONLY"}, {2, "AT_READ_WRITE"}, {3, "AT_NO_ACCESS"}};
    return Lookup(t, value);
}
const char* AccessWidthToText(int value) {
    static const ValueText t[] = {{0, "AW_ANY"}, {1, "AW_BYTE"}, {2, "AW_HALF_WORD"}, {4, "AW_WORD"}};
    return Lookup(t, value);
}
const char* BreakpointStateToText(int value) {
    static const ValueText t[] = {{0, "BP_STATE_OFF"},       {1, "BP_STATE_ON"},    {2, "BP_STATE_DISABLED"},
                                  {3, "BP_STATE_ON_HIDDEN"}, {4, "BP_STATE_MIXED"}, {5, "BP_STATE_UNKNOWN"}};
    return Lookup(t, value);
}
const char* BreakpointTypeToText(int value) {
    static const ValueText t[] = {{0, "BP_TYPE_ANY"},  {1, "BP_TYPE_HARD"},    {2, "BP_TYPE_SOFT"},
                                  {3, "BP_TYPE_FLASH"}, {4, "BP_TYPE_RAM"},    {5, "BP_TYPE_PENDING"},
                                  {6, "BP_TYPE_MIXED"}};
    return Lookup(t, value);
}
const char* TargetInterfaceToText(int value) {
    static const ValueText t[] = {{0, "JTAG"}, {1, "SWD"}, {3, "FINE"}, {7, "cJTAG"}};
    return Lookup(t, value);
}
const char* HostInterfaceToText(int value) {
    static const ValueText t[] = {{1, "USB"}, {2, "IP"}, {4, "GDB_Server"}, {8, "Simulator"}};
    return Lookup(t, value);
}
const char* DisplayFormatToText(int value) {
    static const ValueText t[] = {{0, "DISPLAY_FORMAT_DEFAULT"}, {2, "DISPLAY_FORMAT_BINARY"}, {8, "DISPLAY_FORMAT_CHAR"},
                                  {10, "DISPLAY_FORMAT_DEC"},    {16, "DISPLAY_FORMAT_HEX"}};
    return Lookup(t, value);
}

const char* DataBreakpointErrorToText(uint32_t error) {
    if (error == 0x80000000u) return "unknown error";
    if (!(error & 0x80000000u)) return "";
    static const struct {
        int bit;
        const char* text;
    } reasons[] = {{0, "no more events"},
                   {1, "no more address comparison units"},
                   {2, "no more data comparison units"},
                   {5, "address mask invalid or not supported by target device"},
                   {7, "access mask invalid or not supported by target device"},
                   {6, "value mask invalid or not supported by target device"}};
    for (const auto& r : reasons)
        if (error & (1u << r.bit)) return r.text;
    return "";
}
