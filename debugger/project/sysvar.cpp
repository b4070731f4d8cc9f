#include "sysvar.h"

namespace {

// Value slots of the rows defined so far: current, default and saved.
uint32_t g_autoCreateDirPaths = 1;
const uint32_t g_autoCreateDirPathsDefault = 1;
uint32_t g_autoCreateDirPathsSaved = 1;

SYSVAR_ENTRY MakeTableRow(int32_t id) {
    switch (id) {
    case PREF_AUTO_CREATE_DIR_PATHS:
        return {id, "PREF_AUTO_CREATE_DIR_PATHS", "Allow automatic creation of output directory paths",
                &g_autoCreateDirPaths, &g_autoCreateDirPathsDefault, &g_autoCreateDirPathsSaved, "no=0,yes=1"};
    default:
        return {id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    }
}

}  // namespace

SYSVAR_ENTRY SYSVAR_Table[SYSVAR_COUNT] = {};

namespace {
// Fills the rows before any reader runs (static initialisation of this file).
const bool g_tableReady = [] {
    for (int32_t id = 0; id < SYSVAR_COUNT; ++id) SYSVAR_Table[id] = MakeTableRow(id);
    return true;
}();
}  // namespace

uint64_t SYSVAR_GetValueU64(int32_t id) {
    if (id < 0 || id >= SYSVAR_COUNT || !SYSVAR_Table[id].pValue) return ~0ull;
    return *SYSVAR_Table[id].pValue;
}

int SYSVAR_SetValue(SYSVAR_ENTRY* entry, uint64_t value, bool persist) {
    if (!entry || !entry->pValue) return -1;
    *entry->pValue = static_cast<uint32_t>(value);
    if (persist && entry->pSaved) *entry->pSaved = *entry->pValue;
    return 0;
}
