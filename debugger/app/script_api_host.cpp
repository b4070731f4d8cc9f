#include "script_api_host.h"

#include <QByteArray>

#include <vector>

#include "action_api.h"
#include "action_table.h"
#include "core_support.h"
#include "enum_names.h"
#include "gui_actions.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "script_host.h"
#include "script_target_access.h"
#include "sysvar.h"

namespace {

int AddressWidth() { return int(CORE_AddrSize); }
const char* ScriptApiHostColorName(int id) { return GuiUtil::GetDefaultColorEntry(id).key; }
const char* ScriptApiHostFontName(int id) { return GuiUtil::GetFontEntry(id).key; }

uint64_t SysVarValue(const char* name) {
    const int id = SYSVAR_IdFromText(QString::fromLatin1(name));
    return id < 0 ? 0 : SYSVAR_GetValueU64(id);
}

void WaitJob(uint32_t type, bool processGuiEvents) { WaitForDeviceJob(type, processGuiEvents); }

// The names entered as constants before every load: the enumeration registry, each
// name followed by the other side of its alias pair (the first pair that names it).
int EnumNames(const ScriptEnumName** names) {
    static std::vector<ScriptEnumName> list;
    list.clear();
    int aliasCount = 0;
    const EnumAlias* aliases = EnumAliasTable(&aliasCount);
    const int count = GetEnumCount();
    for (int i = 0; i < count; ++i) {
        const EnumEntry* e = GetEnumEntry(i, 0);
        if (!e || !e->name) continue;
        list.push_back({e->name, e->value});
        for (int a = 0; a < aliasCount; ++a) {
            const QByteArray name(e->name);
            if (name == aliases[a].retiredName) list.push_back({aliases[a].currentName, e->value});
            else if (name == aliases[a].currentName) list.push_back({aliases[a].retiredName, e->value});
            else continue;
            break;
        }
    }
    *names = list.data();
    return int(list.size());
}

void RegisterAll() { RegisterApiFunctions(); }

}  // namespace

int RegisterApiFunctions() {
    int entered = 0;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& row = GetActionInfoRef(id);
        if (row.id != id || !row.apiFunction) continue;
        QStringList prototypes{row.prototype};
        prototypes << GetCommandAliasPrototypes(id);
        for (const QString& prototype : prototypes)
            if (RegisterApiFunction(row.apiFunction, prototype, row.untypedArguments, row.escapedArguments) == 0)
                ++entered;
    }
    return entered;
}

void APP_InstallScriptApi() {
    ScriptApiHost host{};
    host.checkString = CheckScriptStringArg;
    host.addressWidth = AddressWidth;
    host.colorName = ScriptApiHostColorName;
    host.fontName = ScriptApiHostFontName;
    host.sysVarValue = SysVarValue;
    host.waitForDeviceJob = WaitJob;
    host.waitHalted = WaitForTargetHaltedOrTO;
    host.waitBreakpointWindow = WaitForBpWinUpdateComplete;
    host.waitStartup = WaitForDebugSessionStartupCompletion;
    host.waitStopped = WaitForTargetStopped;
    host.debugReset = DebugReset;
    host.readTargetValue = ReadTargetValue;
    host.scriptReadValue = ScriptReadValue;
    host.writeTargetValue = WriteTargetValue;
    host.executeReadMemAction = ExecuteReadMemAction;
    host.fillTargetMemory = FillTargetMemory;
    host.fillTargetMemoryEx = FillTargetMemoryEx;
    host.saveTargetMemory = SaveTargetMemory;
    host.loadTargetMemory = LoadTargetMemory;
    host.writeTargetRegister = WriteTargetRegister;
    host.readTargetRegister = ReadTargetRegister;
    host.editSysVar = HAPI::EditSysVar;
    host.editPreference = EditPreference;
    SetScriptApiHost(host);
    SetScriptApiRegistrar(RegisterAll);
    SetScriptEnumSource(EnumNames);
    g_DeclareScriptConstant = AddRunningScriptConstant;
}
