#include "symbol_services.h"

#include <QCursor>

#include "device_data_manager.h"
#include "enum_names.h"
#include "elfw_src_loc.h"
#include "expr_operands.h"
#include "expression.h"
#include "symbol.h"
#include "sysvar.h"
#include "tool_tip.h"

namespace {

// A variable without storage reads 0 in an expression.
uint64_t SystemVariableValue(int32_t id) {
    const SYSVAR_ENTRY* entry = SYSVAR_GetById(id);
    return entry && entry->pValue ? SYSVAR_GetValueU64(id) : 0;
}

int32_t ApiConstantIndex(const QString& text) { return EnumNameToIndex(text, 0); }

bool ApiConstantValue(int32_t index, int64_t* value) {
    const EnumEntry* entry = GetEnumEntry(index, 0);
    if (!entry) return false;
    *value = entry->value;
    return true;
}

SymbolTextPrefs TextPrefs() {
    const auto on = [](int id) { return SYSVAR_GetValueU64(id) != 0; };
    SymbolTextPrefs prefs;
    prefs.charText = on(PREF_SHOW_CHAR_TEXT);
    prefs.shortText = on(PREF_SHOW_SHORT_TEXT);
    prefs.intText = on(PREF_SHOW_INT_TEXT);
    prefs.charPointerText = on(PREF_SHOW_CHAR_PTR_TEXT);
    prefs.shortPointerText = on(PREF_SHOW_SHORT_PTR_TEXT);
    prefs.intPointerText = on(PREF_SHOW_INT_PTR_TEXT);
    prefs.maxStringLen = uint32_t(SYSVAR_GetValueU64(PREF_MAX_STRING_LEN));
    prefs.hexBlockSeparator = on(PREF_HEX_BLOCK_SEPARATOR);
    return prefs;
}

DataManagerSettings DataSettings() {
    DataManagerSettings settings;
    settings.accessWidth = int(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH));
    settings.memZoneRunning = SYSVAR_GetString(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)).toUtf8();
    settings.downloadVirtual = SYSVAR_GetValueU64(VAR_DOWNLOAD_ADDR) == 1;
    settings.initialProgramOpComplete = SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0;
    return settings;
}

// The symbol a typed location names ("main", "ns::f"): the handle of the
// expression's result even when its value cannot be read (no target).
uint64_t ExpressionSymbol(const QString& text) {
    CExpression expression(text);
    const int32_t result = expression.Evaluate(CSrcLoc{});
    if (result == EXPR_ERR_SYNTAX || result == EXPR_ERR_UNKNOWN_OPERAND) return 0;
    return expression.GetResult().handle;
}

bool FitsToolTip(const QString& text) { return CToolTip::Instance()->FitsBesideCursor(QCursor::pos(), text); }

void ShowToolTipRows(const SymbolToolTip& rows) {
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title = rows.title;
    tip->SetLines(rows.labels, rows.values);
}

}  // namespace

void APP_InstallSymbolServices() {
    EXPR_SetSystemVariableSource(&SYSVAR_IdFromText, &SystemVariableValue);
    EXPR_SetApiConstantSource(&ApiConstantIndex, &ApiConstantValue);
    SYM_SetTextPrefsSource(&TextPrefs);
    SYM_SetToolTipHooks(&FitsToolTip, &ShowToolTipRows);
    DDM_SetSettingsSource(&DataSettings);
    SYM_UseDeviceDataManager();
    CSrcLoc::SetExpressionSymbolSource(&ExpressionSymbol);
}
