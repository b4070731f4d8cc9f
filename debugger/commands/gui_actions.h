#pragma once
/// Links the QAction objects of the windows' forms to their rows of the action
/// table (by object name), applies the rows' shortcuts and tips, and answers the
/// lookups around a row: its QAction, its command name, its parameters, the
/// rows behind an alternate key, and the availability mark that lets a QAction
/// run as a command.

#include "action_table.h"

#include <QList>
#include <QString>

class QAction;
class QKeySequence;
class QWidget;

/// Process-wide: true while RunActionQuiet runs (the console then neither
/// echoes nor reports). CreateGuiAction clears it.
extern bool g_QuietActionCall;

/// Links every QAction below `widget` (at any depth) to the row of its object name.
void CreateGuiAction(QWidget* widget);
/// Links one QAction to the row of `id`.
void LinkAction(int id, QAction* action);
/// One qWarning line per object name that no row claimed, sorted.
void WarnUnlinkedGuiActions();
/// Availability mark and enabled state together.
void SetActionEnabled(int id, bool enabled);
/// Availability mark alone (a hidden or disabled action may still run as a command).
void SetActionAvailable(int id, bool available);
/// Why an unavailable action cannot run now ("no target device is set"), told
/// with "Command disabled"; empty when nothing is known.
void SetActionUnavailableReason(int id, const QString& reason);
QString GetActionUnavailableReason(int id);

QAction* GetAction(int id);
int FindActionId(const QAction* action);
QString GetActionShortcut(int id);
/// Copies of the rows whose shortcut has `keyText` as its alternate key, in id order.
QList<CActionInfo> FindActionsByAlternateShortcut(const QString& keyText);
/// Of the rows whose shortcut (or alternate key) is `keyText`, the id of the one
/// the window holding `focus` owns, else one of a top-level window; -1 if none.
int FindActionForKey(const QString& keyText, const QWidget* focus);
/// A key that an action of a docked window and another action both carry
/// (Ctrl+Alt+D: the data breakpoint dialog in Break & Tracepoints, Debug
/// Settings elsewhere) is ambiguous to Qt while the focus is in that window,
/// and Qt then runs neither. The id of the enabled, shown action of the
/// innermost such window holding `focus` when the key is shared so, else -1
/// (the key is left to Qt's shortcuts).
int FindFocusedActionForSharedKey(const QKeySequence& keys, const QWidget* focus);

QString GetCommandName(int id);
/// The name a message gives the command: its script command's name, else (an
/// action of a window's own, such as Run To Cursor) its menu text; empty only
/// for an id without a row.
QString GetCommandTitle(int id);
int FindActionIdByCommandName(const QString& name);
QStringList GetCommandAliasPrototypes(int id);
int GetParameterCount(int id);
bool IsStringParameter(int id, int index);
