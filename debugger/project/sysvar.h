#pragma once
/// System variables (`SYSVAR_` functions): 128 named, typed settings of the debugger,
/// ids 0-49 the debug session's (`VAR_` names), ids 50-127 the user preferences
/// (`PREF_` names). Rows of the static `SYSVAR_Table` (generated from
/// sysvar_table.tsv) point to a type descriptor and to three value slots (current,
/// default, saved) in three 960-byte blocks. Operations return 0 for success and
/// -1 to -4 for refusals; they report nothing themselves.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "sysvar_ids.h"

constexpr int SYSVAR_COUNT = 128;
constexpr int SYSVAR_BLOCK_SIZE = 960;
constexpr int SYSVAR_SESSION_BYTES = 632;
constexpr int SYSVAR_STRING_SIZE = 100;

struct SYSVAR_ENTRY;

/// Type descriptor: formats and parses the value of a row.
struct SYSVAR_TYPE {
    /// Writes the current value as text; 0 normal, -1 no slot/buffer, -2 no option,
    /// -3 out of range, -4 unreadable range or list.
    int (*Format)(const SYSVAR_ENTRY* entry, int unused, char* buffer, int size);
    /// Stores the value of a text (also as saved value when persist > 0); 0, or -1 to -4.
    int (*Parse)(SYSVAR_ENTRY* entry, int persist, const char* text);
    int (*Reserved)();
    const char* (*GetTypeName)();
};

extern const SYSVAR_TYPE SYSVAR_TYPE_SELECTION;
extern const SYSVAR_TYPE SYSVAR_TYPE_U32;
extern const SYSVAR_TYPE SYSVAR_TYPE_I32;
extern const SYSVAR_TYPE SYSVAR_TYPE_SPEED;
extern const SYSVAR_TYPE SYSVAR_TYPE_U64;
extern const SYSVAR_TYPE SYSVAR_TYPE_U64_HEX;
extern const SYSVAR_TYPE SYSVAR_TYPE_U64_NAMED;
extern const SYSVAR_TYPE SYSVAR_TYPE_STRING;

/// One row of the table.
struct SYSVAR_ENTRY {
    int32_t Id;
    const char* Name;
    const char* Description;
    const SYSVAR_TYPE* Type;
    uint8_t* pValue;          ///< current value (ids 23-25: bound by SYSVAR_ResetAll)
    const uint8_t* pDefault;  ///< default value
    uint8_t* pSaved;          ///< value that persists
    int32_t Category;
    int32_t IsProjectSetting;
    const char* DisplayName;
    const char* Range;        ///< range text, optionally with named values, or option list
};

extern SYSVAR_ENTRY SYSVAR_Table[SYSVAR_COUNT];
extern uint8_t SYSVAR_Values[SYSVAR_BLOCK_SIZE];
extern const uint8_t SYSVAR_Defaults[SYSVAR_BLOCK_SIZE];
extern uint8_t SYSVAR_SavedValues[SYSVAR_BLOCK_SIZE];

// ---- lookups ---------------------------------------------------------------------
SYSVAR_ENTRY* SYSVAR_GetById(int id);
int SYSVAR_GetId(const SYSVAR_ENTRY* entry);
SYSVAR_ENTRY* SYSVAR_FindById(const QString& text);
int SYSVAR_IdFromText(const QString& text);
bool SYSVAR_IsString(const SYSVAR_ENTRY* entry);
bool SYSVAR_IsU64StringList(const SYSVAR_ENTRY* entry);
bool SYSVAR_IsSelection(const SYSVAR_ENTRY* entry);
int SYSVAR_GetValueSize(const SYSVAR_ENTRY* entry);
QStringList SYSVAR_GetOptions(const SYSVAR_ENTRY* entry);
QList<int64_t> SYSVAR_GetOptionValues(const SYSVAR_ENTRY* entry);
QList<uint64_t> SYSVAR_GetOptionValuesU64(const SYSVAR_ENTRY* entry);
int SYSVAR_OptionNameToValue(const SYSVAR_ENTRY* entry, const QString& text, int64_t* value);
int SYSVAR_OptionNameToU64(const SYSVAR_ENTRY* entry, const QString& text, uint64_t* value);
QString SYSVAR_GetRangeText(const SYSVAR_ENTRY* entry);
/// Range text readers: 0, or -4 when the text does not read.
int SYSVAR_ReadRange(const char* range, uint64_t* min, uint64_t* max);
int SYSVAR_ReadRangeI32(const char* range, int32_t* min, int32_t* max);

// ---- values ----------------------------------------------------------------------
QString SYSVAR_GetValueText(SYSVAR_ENTRY* entry, uint64_t value = ~0ull);
int SYSVAR_SetValueText(SYSVAR_ENTRY* entry, const QString& text, bool persist);
uint64_t SYSVAR_ParseValueText(const SYSVAR_ENTRY* entry, const QString& text, bool* ok);
int SYSVAR_SetValue(SYSVAR_ENTRY* entry, uint64_t value, bool persist);
int SYSVAR_EditValue(SYSVAR_ENTRY* entry, uint64_t value);
/// Whether a number lies within the row's range (signed for i32 rows); true for a row
/// without a readable range (selections and strings test their values otherwise).
bool SYSVAR_IsInRange(const SYSVAR_ENTRY* entry, uint64_t value);
/// The current value; all ones for an id outside 0-127 or a row without current slot.
uint64_t SYSVAR_GetValueU64(int32_t id);
/// Sets the current value of the variable with that id for this session (not
/// persisted); -1 for an unknown id.
int SYSVAR_SetValueU64(int32_t id, uint64_t value);
uint64_t SYSVAR_GetDefaultU64(const SYSVAR_ENTRY* entry);
/// The current text of a string variable ("" for other rows).
QString SYSVAR_GetString(const SYSVAR_ENTRY* entry);
bool SYSVAR_IsModified(const SYSVAR_ENTRY* entry);
void SYSVAR_MarkAssigned(int id);
bool SYSVAR_IsAssigned(int id);
void SYSVAR_ResetAll();
void SYSVAR_LoadPreferences();
void SYSVAR_SavePreferences();

/// The device controller's target-interface speed, scan-chain position and length,
/// bound to ids 23-25 at once and by SYSVAR_ResetAll. Until the controller installs
/// its fields the layer keeps its own.
void SYSVAR_SetDeviceValueSlots(uint32_t* speed, uint32_t* scanChainPos, uint32_t* scanChainLen);
/// Lookup of enumeration value names of the command layer (name to value); null: none.
using SYSVAR_EnumLookup = bool (*)(const QString& name, int64_t* value);
void SYSVAR_SetEnumLookup(SYSVAR_EnumLookup lookup);
