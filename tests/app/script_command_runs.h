#pragma once
// Commands run the way a script runs them, for the tests of the command slots.
#include <QAction>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <utility>

#include "action_invocation.h"
#include "gui_actions.h"

namespace kelvo::test {

/// The value and the error text of a command run as a script runs it.
inline std::pair<qint64, QString> RunAsScript(int id, const QStringList& args = {}) {
    QVariantList list;
    for (const QString& a : args) list << a;
    const ActionOutcome outcome = RunActionEx(id, list);
    return {outcome.value, GetActionFailureText(id)};
}

/// The argument texts a slot leaves on its action for the console's echo
/// (the slot called directly: no console clears them).
inline QStringList ArgumentsLeftBy(int id, const QStringList& args, const std::function<void()>& slot) {
    SetActionParameters(id, args);
    BeginActionInvocation(id);
    slot();
    return GetAction(id)->data().toStringList();
}

/// One row of a table of command cases: what the command answers.
struct CommandCase {
    int id;
    QStringList args;
    qint64 value;
    QString error;
};

}  // namespace kelvo::test
