/*
 * Turns a click into a script call by handing the stored list, function name first, to the
 * ID_SCRIPT_EXEC action and triggering it.
 */
#include "custom_button.h"
#include "action_ids.h"

#include "action_invocation.h"

namespace {
}

CCustomButton::CCustomButton(const QString& name, const QStringList& command, QWidget* parent)
    : QPushButton(name, parent), command_(command) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CCustomButton::OnClicked);
}

// "Run()" gives {"Run", ""}, since splitting an empty text yields one empty part; "Run" and "(1)
// x" give an empty list.
QStringList CCustomButton::ParseCommand(const QString& command) {
    const int open = command.indexOf(QLatin1Char('('));
    const int close = command.endsWith(QLatin1Char(')')) ? static_cast<int>(command.size()) - 1 : -1;
    if (open < 0 || close <= 0 || close < open) return {};
    QString arguments = command.mid(open + 1, close - open - 1);
    arguments.remove(QLatin1Char(' '));
    return QStringList{command.left(open)} + arguments.split(QLatin1Char(','));
}

void CCustomButton::OnClicked() {
    if (command_.isEmpty()) return;
    SetActionParameters(ID_SCRIPT_EXEC, command_);
    TriggerAction(ID_SCRIPT_EXEC);
}
