#pragma once
/// Changing a system variable the way a user or a script does: through the
/// "Edit.Preference" and "Edit.SysVar" commands, so the change is echoed,
/// checked and stored like any other.

#include <cstdint>

/// Runs "Edit.Preference" / "Edit.SysVar" for a system variable (ids 0-127) with
/// the value in its text form; false for another id.
bool PostEditPreference(int id, int64_t value, bool flagA, bool flagB);
bool PostEditSysVar(int id, int64_t value, bool flagA);
