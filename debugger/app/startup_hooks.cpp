#include "startup_hooks.h"

#include "plugin_services.h"

#include <QString>
#include <QVariantList>

#include "action_table.h"
#include "app_identity.h"
#include "app_log.h"
#include "call_format.h"
#include "command_names.h"
#include "enum_names.h"
#include "gui_actions.h"
#include "project.h"
#include "script_events.h"
#include "script_host.h"
#include "snapshot.h"
#include "speed_text.h"
#include "sysvar.h"

namespace {

constexpr int kScriptEventOnError = 18;
bool g_InErrorHandler = false;

// What the action table says of a command name (retired names included).
CProject::CommandInfo CommandInfoOf(const QString& name) {
    CProject::CommandInfo info;
    const int id = FindActionIdByCommandName(ResolveCommandAlias(name));
    if (id < 0) return info;
    const CActionInfo& row = GetActionInfoRef(id);
    info.known = true;
    info.repeatable = row.repeatable != 0;
    info.execution = row.notInStartupComplete == 1;
    return info;
}

// The enumeration kind of a system variable named by id or name; -1 for none.
int SysVarEnumKind(const QString& variable) {
    const SYSVAR_ENTRY* entry = SYSVAR_FindById(variable);
    return entry ? entry->Category : -1;
}

int SpeedCode(const QString& text) { return SpeedFromText(text.toUtf8().constData()); }

// An enumeration value name of any kind, as a system-variable value.
bool EnumValueOfName(const QString& name, int64_t* value) {
    const int index = EnumNameToIndex(name, 0);
    const EnumEntry* entry = index >= 0 ? GetEnumEntry(index, 0) : nullptr;
    if (!entry) return false;
    *value = entry->value;
    return true;
}

}  // namespace

void APP_RunScriptErrorHandler(const char* line) {
    if (g_InErrorHandler || !line || !IsScriptEventDefined(kScriptEventOnError)) return;
    g_InErrorHandler = true;
    CallScriptFunction(GetScriptEventFunctionName(kScriptEventOnError), kScriptEventOnError,
                       {QString::fromUtf8(line)}, nullptr);
    // The handler failed: say why (the guard keeps this error from running it again).
    if (g_ScriptHasError) LogError(FormatScriptError());
    g_InErrorHandler = false;
}

void APP_InstallStartupHooks() {
    LogSetErrorHook(APP_RunScriptErrorHandler);
    g_SnapshotAppVersion = static_cast<uint32_t>(GetVersionNumber());
    SetScriptVersionText(GetVersionString());
    CProject::SetCommandInfoSource(CommandInfoOf);
    CommandFormatServices format;
    format.sysVarEnumKind = SysVarEnumKind;
    format.speedFromText = SpeedCode;
    SetCommandFormatServices(format);
    SYSVAR_SetEnumLookup(EnumValueOfName);
    APP_InstallPluginServices();
}
