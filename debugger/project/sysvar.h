#pragma once
/// System variables (`SYSVAR_` functions): named, typed settings of the debug session
/// (ids 0-49) and user preferences (ids 50-127), held in one table indexed by id.
/// Numeric readers take the current value with `SYSVAR_GetValueU64`.
///
/// The table carries the rows that the debugger's lower layers read so far; rows
/// without a value slot read as all ones.

#include <cstdint>

/// Ids of the variables, the row index in `SYSVAR_Table`.
enum SYSVAR_ID : int32_t {
    PREF_AUTO_CREATE_DIR_PATHS = 120,  ///< non-zero: writers may create missing output folders
};

constexpr int SYSVAR_COUNT = 128;

/// One row of the table.
struct SYSVAR_ENTRY {
    int32_t Id;
    const char* Name;
    const char* Description;
    uint32_t* pValue;          ///< current value, null for a row without slot
    const uint32_t* pDefault;  ///< default value
    uint32_t* pSaved;          ///< value that persists
    const char* Range;         ///< option list of a selection
};

extern SYSVAR_ENTRY SYSVAR_Table[SYSVAR_COUNT];

/// The current value of a variable; all ones for an id outside 0-127 or a row without slot.
uint64_t SYSVAR_GetValueU64(int32_t id);
/// Stores a number without range test; with persist also as the saved value. 0, or -1 for no entry.
int SYSVAR_SetValue(SYSVAR_ENTRY* entry, uint64_t value, bool persist);
