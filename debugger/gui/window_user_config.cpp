// A window's line in the project's user file: its dock placement, size, tab
// position, bar switches and the settings of derived windows, written from the
// current values and read back into the configured values that the docks then
// place themselves by.

#include <algorithm>

#include "dock_window.h"
#include "gui_widgets.h"
#include "string_hash.h"
#include "text_util.h"
#include "typed_value.h"
#include "user_file.h"
#include "window.h"

namespace {

enum UserSetting : int {
    kOpenWindow = 0,
    kDockArea = 1,
    kX = 2,
    kY = 3,
    kWidth = 4,
    kHeight = 5,
    kTabPos = 6,
    kTopOfStack = 7,
    kFilterBarShown = 8,
    kTotalValueBarShown = 9,
    kDisplayFormat = 14,
    kToolBarShown = 18,
};

const struct {
    int id;
    const char* name;
} kSettingNames[] = {
    {kOpenWindow, "OpenWindow"}, {kDockArea, "DockArea"},       {kX, "x"},
    {kY, "y"},                   {kWidth, "w"},                 {kHeight, "h"},
    {kTabPos, "TabPos"},         {kTopOfStack, "TopOfStack"},   {kFilterBarShown, "FilterBarShown"},
    {kTotalValueBarShown, "TotalValueBarShown"},                {kToolBarShown, "ToolBarShown"},
    {kDisplayFormat, "DisplayFormat"},
};

int BarFlag(int setting) {
    switch (setting) {
    case kFilterBarShown: return WF_FILTER_BAR_SHOWN;
    case kTotalValueBarShown: return WF_TOTAL_VALUE_BAR_SHOWN;
    case kToolBarShown: return WF_TOOL_BAR_SHOWN;
    default: return 0;
    }
}

}  // namespace

void CWindow::ConfigureUser(const CUserFile& file) {
    const int line = GetUserConfigLineNo(file);
    if (line == -1) return;
    const QStringList lines = file.GetLines();
    ParseUserConfigStr(line < lines.size() ? lines.at(line) : QString());
}

QList<int> CWindow::GetUserSettings() const {
    QList<int> ids{kOpenWindow, kDockArea, kX, kY, kWidth, kHeight};
    if (CDockWindow* dock = GetDock(); dock && dock->GetTabIndex() != -1) ids << kTabPos << kTopOfStack;
    ids << kFilterBarShown << kTotalValueBarShown << kToolBarShown;
    return ids;
}

int CWindow::GetUserSetting(const QString& name) const {
    for (const auto& s : kSettingNames)
        if (name == QLatin1String(s.name)) return s.id;
    return -1;
}

QString CWindow::GetUserSettingName(int setting) const {
    for (const auto& s : kSettingNames)
        if (setting == s.id) return QLatin1String(s.name);
    return QString();
}

QString CWindow::GetUserSettingValueStr(int setting) const {
    const int value = GetUserSettingValue(setting, false);
    switch (setting) {
    case kOpenWindow: return UtilQuote(GetName());
    case kDockArea:
        switch (value) {
        case Qt::LeftDockWidgetArea: return QStringLiteral("LEFT");
        case Qt::RightDockWidgetArea: return QStringLiteral("RIGHT");
        case Qt::BottomDockWidgetArea: return QStringLiteral("BOTTOM");
        case CDockWindow::kFloatingArea: return QStringLiteral("FLOATING");
        default: return QString();
        }
    case kX:
    case kY:
    case kWidth:
    case kHeight:
    case kTabPos: return QString::number(value);
    case kTopOfStack:
    case kFilterBarShown:
    case kTotalValueBarShown:
    case kToolBarShown: return value ? QStringLiteral("1") : QStringLiteral("0");
    default: return QString();  // DisplayFormat: derived windows write it
    }
}

int CWindow::GetUserConfigLineNo(const CUserFile& file) const {
    const QString prefix = GetUserSettingName(kOpenWindow);
    const QStringList lines = file.GetLines();
    const QStringList aliases = GetAliasNames();
    const QString own = GetName();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!line.startsWith(prefix)) continue;
        // Only a line that holds the name is split: a file of ten thousand window
        // lines is looked through by each window.
        if (!line.contains(own) && std::none_of(aliases.begin(), aliases.end(),
                                                [&](const QString& a) { return line.contains(a); }))
            continue;
        const QString name = UtilUnquote(file.GetValue(i, prefix));
        if (name == GetName() || aliases.contains(name)) return i;
    }
    return -1;
}

QString CWindow::GetUserConfigStr(const CUserFile& file) const {
    if (!IsOpen()) return QString();
    const int line = GetUserConfigLineNo(file);
    QStringList pairs;
    for (int id : GetUserSettings()) {
        const QString name = GetUserSettingName(id);
        // A layout that must not be saved keeps what the file had.
        const QString value = IsUserSettingSaveDisabled(id) ? (line == -1 ? QString() : file.GetValue(line, name))
                                                            : GetUserSettingValueStr(id);
        if (!value.isEmpty()) pairs << name + u'=' + value;
    }
    return pairs.join(QStringLiteral(", "));
}

bool CWindow::IsUserSettingSaveDisabled(int setting) const {
    return setting >= kDockArea && setting <= kTopOfStack && GuiUtil::IsSessionSaveExcluded(1);
}

int CWindow::ParseUserSettingValueStr(int setting, const QString& valueStr) const {
    const QString text = UtilUnquote(valueStr);
    switch (setting) {
    case kOpenWindow: return static_cast<int>(UtilHashString(text));
    case kDockArea: {
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("bottom"))) return Qt::BottomDockWidgetArea;
        if (lower.contains(QLatin1String("left"))) return Qt::LeftDockWidgetArea;
        if (lower.contains(QLatin1String("right"))) return Qt::RightDockWidgetArea;
        if (lower.contains(QLatin1String("floating"))) return CDockWindow::kFloatingArea;
        return 0;
    }
    case kTopOfStack:
    case kFilterBarShown:
    case kTotalValueBarShown:
    case kToolBarShown: return UtilTextToBool(text, nullptr);
    default: return text.toInt();
    }
}

void CWindow::ResetUserConfig() {
    for (int& v : configured_) v = 0;
}

bool CWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    const int id = GetUserSetting(name);
    if (id < 0 || id > 99) return false;
    const int value = ParseUserSettingValueStr(id, valueStr);
    if (const int flag = BarFlag(id)) SetFlag(flag, value != 0);
    configured_[id] = value;
    return true;
}

int CWindow::ParseUserConfigStr(const QString& configStr) {
    int applied = 0;
    for (const auto& [name, value] : CUserFile::SplitPairs(configStr))
        if (SetUserSetting(name, value)) ++applied;
    return applied;
}
