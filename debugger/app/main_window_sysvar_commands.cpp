// The main window's commands that set system variables and user preferences
// (Edit.SysVar, Edit.Preference), as project files, scripts and the console
// run them.

#include "main_window.h"

#include "action_invocation.h"
#include "msg_catalogue.h"
#include "sysvar.h"
#include "typed_value.h"

namespace {

enum : int { kIdEditPreference = 22, kIdEditSysVar = 23 };

QString CatalogueMessage(int id) { return QString::fromUtf8(MSG_GetText(id, nullptr, 0)); }

QString QuotedIfBlank(const QString& text) {
    return text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

// A trailing flag read as a boolean word; `missing` when absent or unreadable.
bool FlagArgument(const QStringList& arguments, int position, bool missing) {
    if (arguments.size() <= position) return missing;
    bool ok = false;
    const int value = UtilTextToBool(arguments[position], &ok);
    return ok ? value == 1 : missing;
}

}  // namespace

void CMainWindow::OnActionEditSysVarTriggered() {
    const QStringList arguments = GetActionParameters(kIdEditSysVar);
    if (arguments.size() < 2) return ReportActionError(kIdEditSysVar, CatalogueMessage(34));
    SetActionResult(kIdEditSysVar, 0);
    const QString variableText = arguments[0], valueText = arguments[1];
    SYSVAR_ENTRY* entry = SYSVAR_FindById(variableText);
    if (!entry || !entry->Type) {
        SetActionResult(kIdEditSysVar, -1);
        return ReportActionError(kIdEditSysVar, CatalogueMessage(64), QuotedIfBlank(variableText));
    }
    const int id = SYSVAR_GetId(entry);
    qint64 signalled = 0;
    if (SYSVAR_IsString(entry)) {
        SYSVAR_SetValueText(entry, valueText, false);
    } else if (SYSVAR_IsU64StringList(entry)) {
        uint64_t value = 0;
        if (SYSVAR_OptionNameToU64(entry, valueText.trimmed(), &value) != 0) {
            bool ok = false;
            value = valueText.trimmed().toULongLong(&ok, 0);
            uint64_t minimum = 0, maximum = ~0ull;
            SYSVAR_ReadRange(entry->Range, &minimum, &maximum);
            if (!ok || value < minimum || value > maximum) {
                SetActionResult(kIdEditSysVar, -1);
                return ReportActionError(kIdEditSysVar, CatalogueMessage(35), QuotedIfBlank(valueText));
            }
        }
        if (SYSVAR_EditValue(entry, value) == 0) signalled = qint64(value);
    } else {
        bool ok = false;
        const uint64_t value = SYSVAR_ParseValueText(entry, valueText, &ok);
        if (!ok) {
            SetActionResult(kIdEditSysVar, -1);
            return ReportActionError(kIdEditSysVar, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
        }
        SYSVAR_SetValue(entry, value, false);
        SYSVAR_MarkAssigned(id);
        signalled = qint64(value);
    }
    emit SysVarEdited(id, signalled);
    if (FlagArgument(arguments, 2, true)) SetActionArguments(kIdEditSysVar, variableText, SYSVAR_GetValueText(entry));
    else ClearActionData(kIdEditSysVar);
}

void CMainWindow::OnActionEditPreferenceTriggered() {
    const QStringList arguments = GetActionParameters(kIdEditPreference);
    if (arguments.size() < 2) return ReportActionError(kIdEditPreference, CatalogueMessage(34));
    const QString variableText = arguments[0], valueText = arguments[1];
    const int id = SYSVAR_IdFromText(variableText);
    SYSVAR_ENTRY* entry = id < 0 ? nullptr : SYSVAR_GetById(id);
    if (!entry) {
        SetActionResult(kIdEditPreference, -1);
        return ReportActionError(kIdEditPreference, CatalogueMessage(63), QLatin1Char('"') + variableText + QLatin1Char('"'));
    }
    bool ok = false;
    const uint64_t value = SYSVAR_ParseValueText(entry, valueText, &ok);
    if (!ok) {
        SetActionResult(kIdEditPreference, -1);
        return ReportActionError(kIdEditPreference, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
    }
    if (!SYSVAR_IsString(entry)) SYSVAR_SetValue(entry, value, FlagArgument(arguments, 2, false));
    else SYSVAR_SetValueText(entry, valueText, FlagArgument(arguments, 2, false));
    SYSVAR_MarkAssigned(id);
    emit UserPreferenceEdited(id, qint64(value));
    if (FlagArgument(arguments, 3, true))
        SetActionArguments(kIdEditPreference, QString::fromLatin1(entry->Name), SYSVAR_GetValueText(entry));
    else ClearActionData(kIdEditPreference);
}
