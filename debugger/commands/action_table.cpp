#include "action_table.h"

#include "call_format.h"

#define KELVO_ACTION_API_DECLARATIONS
#include "action_api.inc"
#undef KELVO_ACTION_API_DECLARATIONS

namespace {
// Id 437 makes the lookup fall through to the default row, so an id without an
// action reads exactly like an id outside the table.
const CActionInfo kUnusedActionRow = {kActionIdCount, 0, 0, 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr,
                                      QString(), QString(), QString(), QString(), QString(), QString(),
                                      nullptr, 0, 0};
}  // namespace

CActionInfo g_ActionTable[kActionIdCount] = {
#include "action_table_rows.inc"
};

CActionInfo g_DefaultActionInfo = kUnusedActionRow;
QStringList g_UnknownActionNames;

CActionInfo& GetActionInfoRef(int id) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount)) return g_DefaultActionInfo;
    if (g_ActionTable[id].id == id) return g_ActionTable[id];
    // Only reached when a position and its id disagree (the unused id 79).
    for (CActionInfo& row : g_ActionTable)
        if (row.id == id) return row;
    return g_DefaultActionInfo;
}

CActionInfo GetActionInfo(int id) { return GetActionInfoRef(id); }

int FindActionBySysVar(int sysVarId) {
    for (const CActionInfo& row : g_ActionTable)
        if (row.sysVarId == sysVarId && row.id < kActionIdCount) return row.id;
    return -1;
}
