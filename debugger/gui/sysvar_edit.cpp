/*
 * Turns a numeric system variable change into a command run through RunAction, with the variable's
 * table name and its value as text.
 */
#include "sysvar_edit.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "sysvar.h"

namespace {

// The value as the variable shows it (an enumeration name), else in decimal.
QString ValueText(int id, int64_t value) {
    QString text = SYSVAR_GetValueText(SYSVAR_GetById(id), static_cast<uint64_t>(value));
    // The decimal form is signed, so -1 goes out as "-1".
    return text.isEmpty() ? QString::number(value) : text;
}
}  // namespace

bool PostEditPreference(int id, int64_t value, bool flagA, bool flagB) {
    // The range test comes first because the id indexes SYSVAR_Table below.
    if (id < 0 || id > 127) return false;
    RunAction(ID_EDIT_PREFERENCE, QString::fromLatin1(SYSVAR_Table[id].Name), ValueText(id, value), flagA, flagB);
    return true;
}

bool PostEditSysVar(int id, int64_t value, bool flagA) {
    if (id < 0 || id > 127) return false;
    RunAction(ID_EDIT_SYS_VAR, QString::fromLatin1(SYSVAR_Table[id].Name), ValueText(id, value), flagA);
    return true;
}
