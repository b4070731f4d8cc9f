// The main window's commands that set system variables, user preferences,
// application colours and fonts (Edit.SysVar, Edit.Preference, Edit.Color,
// Edit.Font), as project files, scripts and the console run them.

#include "action_ids.h"
#include "main_window.h"

#include <QColor>

#include "action_invocation.h"
#include "app_log.h"
#include "call_frame.h"
#include "command_frame.h"
#include "device.h"
#include "msg_catalogue.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "sysvar.h"
#include "sysvars_editor.h"
#include "typed_value.h"

namespace {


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

// A colour or font by number (0..count-1, any base) or by name or display
// name in any case; -1 when none.
int PreferenceIdOf(const QString& given, int count, const char* (*name)(int), const char* (*display)(int)) {
    const QString text = given.trimmed();
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber, 0);
    if (isNumber) return number >= 0 && number < count ? int(number) : -1;
    for (int id = 0; id < count; ++id)
        if (text.compare(QLatin1String(name(id)), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String(display(id)), Qt::CaseInsensitive) == 0)
            return id;
    return -1;
}

const char* ColorName(int id) { return GuiUtil::GetDefaultColorEntry(id).key; }
const char* ColorDisplayName(int id) { return GuiUtil::GetDefaultColorEntry(id).displayName; }
const char* FontName(int id) { return GuiUtil::GetFontEntry(id).key; }
const char* FontDisplayName(int id) { return GuiUtil::GetFontEntry(id).label; }

}  // namespace

void CMainWindow::OnActionEditSysVarTriggered() {
    const QStringList arguments = GetActionParameters(ID_EDIT_SYS_VAR);
    if (arguments.size() < 2) return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(34));
    SetActionResult(ID_EDIT_SYS_VAR, 0);
    const QString variableText = arguments[0], valueText = arguments[1];
    SYSVAR_ENTRY* entry = SYSVAR_FindById(variableText);
    if (!entry || !entry->Type) {
        SetActionResult(ID_EDIT_SYS_VAR, -1);
        return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(64), QuotedIfBlank(variableText));
    }
    const int id = SYSVAR_GetId(entry);
    qint64 signalled = 0;
    if (SYSVAR_IsString(entry)) {
        // A text the variable cannot hold (longer than its storage) leaves the old one.
        if (SYSVAR_SetValueText(entry, valueText, false) != 0) {
            SetActionResult(ID_EDIT_SYS_VAR, -1);
            return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
        }
    } else if (SYSVAR_IsU64StringList(entry)) {
        uint64_t value = 0;
        if (SYSVAR_OptionNameToU64(entry, valueText.trimmed(), &value) != 0) {
            bool ok = false;
            value = valueText.trimmed().toULongLong(&ok, 0);
            uint64_t minimum = 0, maximum = ~0ull;
            SYSVAR_ReadRange(entry->Range, &minimum, &maximum);
            if (!ok || value < minimum || value > maximum) {
                SetActionResult(ID_EDIT_SYS_VAR, -1);
                return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(35), QuotedIfBlank(valueText));
            }
        }
        if (SYSVAR_EditValue(entry, value) == 0) signalled = qint64(value);
    } else {
        bool ok = false;
        const uint64_t value = SYSVAR_ParseValueText(entry, valueText, &ok);
        if (!ok) {
            SetActionResult(ID_EDIT_SYS_VAR, -1);
            return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
        }
        if (!SYSVAR_IsInRange(entry, value)) {
            SetActionResult(ID_EDIT_SYS_VAR, -1);
            return ReportActionError(ID_EDIT_SYS_VAR, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
        }
        if (id == VAR_CALLSTACK_UNWIND_INFO_SRC && value == UNWINDING_SRC_INST_ANALYSIS &&
            !CALLFRAME_FamilyHasInstAnalysis(CDevice::GetInstance()->CoreId() >> 24))
            LogWarning(QString::fromUtf8(MSG_GetPlainText(182, MSG_TextBuffer, MSG_TEXT_SIZE)));
        SYSVAR_SetValue(entry, value, false);
        SYSVAR_MarkAssigned(id);
        signalled = qint64(value);
    }
    emit SysVarEdited(id, signalled);
    if (FlagArgument(arguments, 2, true)) SetActionArguments(ID_EDIT_SYS_VAR, variableText, SYSVAR_GetValueText(entry));
    else ClearActionData(ID_EDIT_SYS_VAR);
}

namespace {
void RunEditorCommand(const QString& command, const QStringList& arguments) {
    QVariantList values;
    for (const QString& a : arguments) values << a;
    RunActionEx(command == QLatin1String("Edit.Preference") ? ID_EDIT_PREFERENCE : ID_EDIT_SYS_VAR, values);
}
}  // namespace

void InstallSysVarEditorCommands(bool install) { SysVarsEditor_SetCommandRunner(install ? &RunEditorCommand : nullptr); }

void CMainWindow::OnActionEditPreferenceTriggered() {
    const QStringList arguments = GetActionParameters(ID_EDIT_PREFERENCE);
    if (arguments.size() < 2) return ReportActionError(ID_EDIT_PREFERENCE, CatalogueMessage(34));
    const QString variableText = arguments[0], valueText = arguments[1];
    const int id = SYSVAR_IdFromText(variableText);
    SYSVAR_ENTRY* entry = id < 0 ? nullptr : SYSVAR_GetById(id);
    if (!entry) {
        SetActionResult(ID_EDIT_PREFERENCE, -1);
        return ReportActionError(ID_EDIT_PREFERENCE, CatalogueMessage(63), QLatin1Char('"') + variableText + QLatin1Char('"'));
    }
    bool ok = false;
    const uint64_t value = SYSVAR_ParseValueText(entry, valueText, &ok);
    if (!ok) {
        SetActionResult(ID_EDIT_PREFERENCE, -1);
        return ReportActionError(ID_EDIT_PREFERENCE, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
    }
    if (!SYSVAR_IsInRange(entry, value)) {
        SetActionResult(ID_EDIT_PREFERENCE, -1);
        return ReportActionError(ID_EDIT_PREFERENCE, CatalogueMessage(35), QLatin1Char('"') + valueText + QLatin1Char('"'));
    }
    if (!SYSVAR_IsString(entry)) SYSVAR_SetValue(entry, value, FlagArgument(arguments, 2, false));
    else SYSVAR_SetValueText(entry, valueText, FlagArgument(arguments, 2, false));
    SYSVAR_MarkAssigned(id);
    emit UserPreferenceEdited(id, qint64(value));
    if (FlagArgument(arguments, 3, true))
        SetActionArguments(ID_EDIT_PREFERENCE, QString::fromLatin1(entry->Name), SYSVAR_GetValueText(entry));
    else ClearActionData(ID_EDIT_PREFERENCE);
}

void CMainWindow::OnActionEditColorTriggered() {
    if (!CheckActionInvocation(ID_EDIT_COLOR)) return;
    const QStringList arguments = GetActionParameters(ID_EDIT_COLOR);
    const int id = PreferenceIdOf(arguments.value(0), PREF_COLOR_COUNT, ColorName, ColorDisplayName);
    if (id < 0) return ReportCatalogueError(ID_EDIT_COLOR, 52, arguments.value(0));
    // A colour name or #RRGGBB, else a number taken as ARGB.
    const QString text = arguments.value(1).trimmed();
    QColor color = QColor::fromString(text);
    if (!color.isValid()) {
        bool ok = false;
        const qulonglong argb = text.toULongLong(&ok, 0);
        if (!ok || argb > 0xFFFFFFFFull) return ReportCatalogueError(ID_EDIT_COLOR, 35, arguments.value(1));
        color = QColor::fromRgba(QRgb(argb));
    }
    GuiUtil::SetPreferenceColor(id, color, false);
    for (CWindow* window : windows_) {
        window->SetColor(id, color);
        window->Repaint();
    }
    const QString rgb = QString::number(color.rgb() & 0xFFFFFFu, 16).toUpper().rightJustified(6, QLatin1Char('0'));
    SetActionArguments(ID_EDIT_COLOR, QString::fromLatin1(ColorName(id)), QStringLiteral("0x") + rgb);
}

void CMainWindow::OnActionEditFontTriggered() {
    const QStringList arguments = GetActionParameters(ID_EDIT_FONT);
    const int id = PreferenceIdOf(arguments.value(0), PREF_FONT_COUNT, FontName, FontDisplayName);
    if (id < 0) return ReportCatalogueError(ID_EDIT_FONT, 62, QuotedIfBlank(arguments.value(0)));
    bool valid = false;
    const QFont font = GuiUtil::ParseFontText(arguments.value(1), &valid);
    if (!valid) return ReportCatalogueError(ID_EDIT_FONT, 35, QLatin1Char('"') + arguments.value(1) + QLatin1Char('"'));
    GuiUtil::SetPreferenceFont(id, font, arguments.value(2).toInt(nullptr, 10) != 0);
    ApplyGUIFontsToDebugWindows();
    SetActionArguments(ID_EDIT_FONT, QString::fromLatin1(FontName(id)), arguments.value(1));
}
