#pragma once
/// The enumeration-name registry: the one process-wide, append-only table that
/// maps symbolic names ("AW_BYTE") and display texts ("1 Byte") of enumeration
/// values to numbers, grouped by kind. The 200 built-in entries are data
/// (enum_names.tsv); plug-ins and scripts append more at run time.

#include <QString>
#include <cstdint>

/// One registry entry.
struct EnumEntry {
    int64_t value;
    const char* name;
    const char* displayText;
    int32_t kind;  ///< 0 general; 1..15 the kinds of enumerations that system variables use
};

/// Empties the registry and appends the built-in entries.
void InitEnumRegistry();
int GetEnumCount();
/// Appends a kind-0 entry with copies of the texts; declares the script constant
/// through the hook set by the script host.
void RegisterEnumValue(const char* name, const char* displayText, int64_t value);
/// Kind 0: the entry at index `number`; other kinds: the first entry of that kind with that value.
const EnumEntry* GetEnumEntry(int32_t number, int32_t kind);
int EnumNameToIndex(const QString& text, int32_t kind);
const EnumEntry* FindEnumEntryByName(const char* text, int32_t kind);
int64_t ParseEnumText(const QString& text);
QString EnumNameToDisplayText(const char* text);

/// Hook of the script host: declares a name as a script constant (null: none).
extern void (*g_DeclareScriptConstant)(const char* name, int64_t value);

/// The retired enumeration names and their current names, in search order.
struct EnumAlias {
    const char* retiredName;
    const char* currentName;
};
const EnumAlias* EnumAliasTable(int* count);

const char* AccessTypeToText(int value);
const char* AccessWidthToText(int value);
const char* BreakpointStateToText(int value);
const char* BreakpointTypeToText(int value);
const char* TargetInterfaceToText(int value);
const char* HostInterfaceToText(int value);
const char* DisplayFormatToText(int value);
const char* DataBreakpointErrorToText(uint32_t error);
