#include "gui_actions.h"

#include "command_names.h"
#include "text_util.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QWidget>
#include <algorithm>

bool g_QuietActionCall = false;

namespace {

QHash<const QAction*, int> g_ActionIds;

struct AlternateShortcut {
    const char* shortcut;
    const char* alternate;
};
const AlternateShortcut kAlternateShortcuts[] = {
    {"Ctrl++", "Ctrl+="},
    {"Alt++", "Alt+="},
    {"+", "="},
    {"Ctrl+C", "Ctrl+Ins"},
};

bool IsTopLevelOwner(const QWidget* owner) { return owner && owner->isWindow() && !owner->parentWidget(); }

// The widget whose form made the action: its parent widget.
const QWidget* ActionOwner(const QAction* action) { return qobject_cast<const QWidget*>(action->parent()); }

}  // namespace

void CreateGuiAction(QWidget* widget) {
    g_QuietActionCall = false;
    if (!widget) return;
    const QList<QAction*> actions = widget->findChildren<QAction*>();
    for (QAction* action : actions) {
        const QString name = action->objectName();
        if (name.isEmpty()) continue;
        bool claimed = false;
        for (int id = 0; id < kActionIdCount; ++id) {
            const CActionInfo& row = GetActionInfoRef(id);
            if (row.objectName.isEmpty() || row.objectName.compare(name, Qt::CaseInsensitive) != 0) continue;
            claimed = true;
            if (!row.action) LinkAction(id, action);
            break;
        }
        if (!claimed && !g_UnknownActionNames.contains(name)) g_UnknownActionNames << name;
    }
}

void LinkAction(int id, QAction* action) {
    if (!action || static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount)) return;
    CActionInfo& row = GetActionInfoRef(id);
    if (row.id != id) return;  // an id without a row (79) has nothing to link to
    action->setShortcut(QKeySequence(row.shortcut));
    action->setStatusTip(row.description);
    action->setToolTip(row.toolTip);
    if (!action->shortcut().isEmpty())
        action->setToolTip(action->toolTip() + QLatin1Char(' ') +
                           UtilParenthesize(action->shortcut().toString(QKeySequence::PortableText)));
    // Several windows' forms carry rows with one key (F9 sets a breakpoint in the
    // source and in the breakpoint window). A window-wide shortcut would make the
    // key ambiguous as soon as two such windows are docked in one main window, so
    // an action of a window that is not a top-level window answers its key only
    // while the focus is inside that window.
    const QWidget* owner = ActionOwner(action);
    if (owner && !IsTopLevelOwner(owner)) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    row.action = action;
    g_ActionIds.insert(action, id);
    // The row must not keep a dangling pointer when a window goes early.
    QObject::connect(action, &QObject::destroyed, [id, action] {
        CActionInfo& r = GetActionInfoRef(id);
        if (r.action == action) r.action = nullptr;
        g_ActionIds.remove(action);
    });
    SetActionEnabled(id, action->isEnabled());
}

void WarnUnlinkedGuiActions() {
    QStringList names = g_UnknownActionNames;
    std::sort(names.begin(), names.end());
    for (const QString& name : names) qWarning().noquote() << "Unknown GUI action could not be linked: " + name;
}

void SetActionAvailable(int id, bool available) {
    if (QAction* action = GetAction(id)) action->setProperty("kelvoAvailable", available);
}

void SetActionUnavailableReason(int id, const QString& reason) {
    if (QAction* action = GetAction(id)) action->setProperty("kelvoUnavailableReason", reason);
}

QString GetActionUnavailableReason(int id) {
    QAction* action = GetAction(id);
    return action ? action->property("kelvoUnavailableReason").toString() : QString();
}

void SetActionEnabled(int id, bool enabled) {
    QAction* action = GetAction(id);
    if (!action) return;
    SetActionAvailable(id, enabled);
    action->setEnabled(enabled);
}

QAction* GetAction(int id) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount)) return nullptr;
    return GetActionInfoRef(id).action;
}

int FindActionId(const QAction* action) { return g_ActionIds.value(action, -1); }

QString GetActionShortcut(int id) {
    if (!GetAction(id)) return QString();
    return GetActionInfoRef(id).shortcut;
}

QList<CActionInfo> FindActionsByAlternateShortcut(const QString& keyText) {
    QList<CActionInfo> rows;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo row = GetActionInfo(id);
        for (const AlternateShortcut& pair : kAlternateShortcuts) {
            if (row.shortcut != QLatin1String(pair.shortcut)) continue;
            if (keyText == QLatin1String(pair.alternate)) rows << row;
            break;
        }
    }
    return rows;
}

int FindActionForKey(const QString& keyText, const QWidget* focus) {
    int fallback = -1;
    const QList<CActionInfo> alternates = FindActionsByAlternateShortcut(keyText);
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& row = GetActionInfoRef(id);
        if (!row.action || row.id != id) continue;
        const bool byKey = row.shortcut == keyText ||
                           std::any_of(alternates.begin(), alternates.end(), [id](const CActionInfo& r) { return r.id == id; });
        if (!byKey || !row.action->isEnabled()) continue;
        const QWidget* owner = ActionOwner(row.action);
        if (owner && focus && !IsTopLevelOwner(owner) && (owner == focus || owner->isAncestorOf(focus))) return id;
        if (fallback < 0 && (!owner || IsTopLevelOwner(owner))) fallback = id;
    }
    return fallback;
}

int FindFocusedActionForSharedKey(const QKeySequence& keys, const QWidget* focus) {
    if (!focus || keys.isEmpty()) return -1;
    const QAction* local = nullptr;
    const QWidget* localOwner = nullptr;
    int carriers = 0;
    bool tie = false;
    for (auto it = g_ActionIds.cbegin(); it != g_ActionIds.cend(); ++it) {
        const QAction* action = it.key();
        if (!action->isEnabled() || !action->isVisible() || !action->shortcuts().contains(keys)) continue;
        const QWidget* owner = ActionOwner(action);
        const bool inFocus = owner && !IsTopLevelOwner(owner) && (owner == focus || owner->isAncestorOf(focus));
        // A window's action that the focus is not in takes no part (its context excludes it).
        if (owner && !IsTopLevelOwner(owner) && !inFocus) continue;
        ++carriers;
        if (!inFocus) continue;
        if (!local || localOwner->isAncestorOf(owner)) {
            local = action;
            localOwner = owner;
            tie = false;
        } else if (owner == localOwner) {
            tie = true;  // two of one window's actions: no choice to make here
        }
    }
    return local && !tie && carriers > 1 ? g_ActionIds.value(local, -1) : -1;
}

QString GetCommandName(int id) { return ParseApiFunctionName(GetActionInfoRef(id).prototype); }

QString GetCommandTitle(int id) {
    const QString name = GetCommandName(id);
    if (!name.isEmpty()) return name;
    const CActionInfo& row = GetActionInfoRef(id);
    if (!row.toolTip.isEmpty()) return row.toolTip;
    if (row.action) {
        QString text = row.action->text();
        text.remove(u'&');
        if (!text.isEmpty()) return text;
    }
    return row.objectName;
}

int FindActionIdByCommandName(const QString& name) {
    for (int id = 0; id < kActionIdCount; ++id)
        if (GetActionInfoRef(id).id == id && GetCommandName(id) == name) return id;
    return -1;
}

QStringList GetCommandAliasPrototypes(int id) {
    const QString name = GetCommandName(id);
    const QString prototype = GetActionInfoRef(id).prototype;
    QStringList result;
    if (name.isEmpty()) return result;
    int count = 0;
    const CommandAlias* aliases = CommandAliasTable(&count);
    for (int i = 0; i < count; ++i) {
        if (name.compare(QLatin1String(aliases[i].currentName), Qt::CaseInsensitive) != 0) continue;
        QString copy = prototype;
        result << copy.replace(name, QLatin1String(aliases[i].retiredName));
    }
    return result;
}

int GetParameterCount(int id) {
    const CActionInfo& row = GetActionInfoRef(id);
    bool ok = false;
    const QStringList params = ParseApiParameterList(row.prototype, row.escapedArguments, nullptr, &ok);
    return ok ? static_cast<int>(params.size()) : 0;
}

bool IsStringParameter(int id, int index) {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(kActionIdCount) || !GetAction(id)) return true;
    const CActionInfo& row = GetActionInfoRef(id);
    const QStringList params = ParseApiParameterList(row.prototype, row.escapedArguments);
    if (index < 0 || index >= params.size()) return false;
    const QString& decl = params[index];
    return decl.contains(QLatin1String("char")) && decl.contains(u'*');
}
