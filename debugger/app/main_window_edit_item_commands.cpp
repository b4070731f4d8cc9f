// Edit.DisplayFormat, Edit.RefreshRate, Edit.RefreshWhenRunning/WhenHalted and
// Edit.MemZone: how the debug windows present one item or themselves. Items
// are found by name in the table windows: the focused one first, then every
// window, then the first register window (names of registers in any case).

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "enum_names.h"
#include "main_window.h"
#include "model_view_window.h"
#include "speed_text.h"
#include "table_model.h"
#include "table_roles.h"
#include "text_util.h"
#include "typed_value.h"

namespace {

// "Invalid parameter: <detail>" whatever the number of arguments.
void ReportInvalidWith(int id, const QString& detail) {
    QString text = CatalogueMessage(kMsgInvalidParameter);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    ReportActionError(id, text + QStringLiteral(": ") + detail);
}

// The item of a table window named `name`; invalid when the window is no table window or lacks it.
QModelIndex FindTableItem(CWindow* window, const QString& name, Qt::CaseSensitivity cs) {
    auto* table = dynamic_cast<CModelViewWindow*>(window);
    return table && table->GetModel() ? table->FindItem(name, cs) : QModelIndex();
}

// The register window's names are found in any case (the case-sensitive search of the
// other windows is ApplyItemDisplayFormat's).
bool SetItemFormat(CWindow* window, const QString& name, int format, Qt::CaseSensitivity cs) {
    const QModelIndex item = FindTableItem(window, name, cs);
    if (!item.isValid()) return false;
    // The item and its children take the format.
    dynamic_cast<CModelViewWindow*>(window)->GetModel()->SetItemRoleValue(item.siblingAtColumn(0), ROLE_DISPLAY_FORMAT,
                                                                         format, true, true);
    return true;
}

bool SetItemZone(CWindow* window, const QString& name, const QString& zone, Qt::CaseSensitivity cs) {
    const QModelIndex item = FindTableItem(window, name, cs);
    if (!item.isValid()) return false;
    dynamic_cast<CModelViewWindow*>(window)->GetModel()->setData(item.siblingAtColumn(0), zone, ROLE_ITEM_TEXT);
    return true;
}

}  // namespace

void CMainWindow::OnActionEditDisplayFormatTriggered() {
    const int id = ID_EDIT_DISPLAY_FORMAT;
    if (!CheckActionInvocation(id, 0)) return;
    const QStringList args = GetActionParameters(id);
    const QString symbol = args.value(0), formatText = args.value(1);
    const int64_t format = ParseEnumText(formatText);
    if (!IsDisplayFormat(format)) {
        ReportCatalogueError(id, kMsgInvalidParameter, UtilQuoteIfBlanks(formatText));
        return;
    }
    if (ApplyItemDisplayFormat(GetFocusedWindow(), symbol, int(format)) == 0) return;
    if (CWindow* named = FindWindowByName(symbol)) {
        named->SetDisplayFormat(int(format));
        return;
    }
    bool any = false;
    for (CWindow* window : windows_)
        if (window != this) any = ApplyItemDisplayFormat(window, symbol, int(format)) == 0 || any;
    if (any) return;
    if (SetItemFormat(GetRegisterWindow(0), symbol, int(format), Qt::CaseInsensitive)) return;
    ReportCatalogueError(id, kMsgUnknownSymbol, symbol);
}

void CMainWindow::OnActionEditRefreshRateTriggered() {
    const int id = ID_EDIT_REFRESH_RATE;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    const QString rateText = args.value(1).trimmed();
    const int64_t hz = rateText.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0
                           ? 0
                           : int64_t(int32_t(SpeedFromText(rateText.toUtf8().constData())));  // all ones: no speed text
    if (hz < 0) {
        ReportInvalidWith(id, args.value(1));
        return;
    }
    CWindow* window = FindWindowByName(args.value(0));
    if (!window) {
        ReportInvalidWith(id, args.value(0));
        return;
    }
    window->SetRefreshRate(int(hz));
}

// Edit.RefreshWhenRunning / WhenHalted: a text that is no boolean word counts as off.
void CMainWindow::SetWindowRefreshWhen(int id, bool running) {
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    bool isBool = false;
    const bool on = UtilTextToBool(args.value(1).trimmed(), &isBool) != 0 && isBool;
    CWindow* window = FindWindowByName(args.value(0));
    if (!window) {
        ReportInvalidWith(id, args.value(0));
        return;
    }
    if (running)
        window->SetRefreshWhenRunning(on);
    else
        window->SetRefreshWhenHalted(on);
}

void CMainWindow::OnActionRefreshWhenRunningTriggered() { SetWindowRefreshWhen(ID_EDIT_REFRESH_WHEN_RUNNING, true); }

void CMainWindow::OnActionRefreshWhenHaltedTriggered() { SetWindowRefreshWhen(ID_EDIT_REFRESH_WHEN_HALTED, false); }

void CMainWindow::OnActionEditMemZoneTriggered() {
    const int id = ID_EDIT_MEM_ZONE;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    const QString symbol = args.value(0), zone = args.value(1);
    if (SetItemZone(GetCurrentWatchWindow(), symbol, zone, Qt::CaseSensitive)) return;
    if (SetItemZone(GetRegisterWindow(0), symbol, zone, Qt::CaseInsensitive)) return;
    ReportInvalidWith(id, symbol);
}
