#include "console_commands.h"

#include "call_format.h"
#include "command_names.h"
#include "gui_actions.h"

#include <QAction>
#include <QMap>

namespace {

constexpr int kArgumentsColumn = 29;
constexpr int kHotkeyColumn = 56;
constexpr int kDescriptionColumn = 76;

CActionInfo NotFoundRow() {
    CActionInfo row = g_DefaultActionInfo;
    row.resetAfterRun = 0;
    return row;
}

void PadTo(QString& line, int column) {
    while (line.size() < column) line += u' ';
}

// An argument whose double quotes do not pair up (an opening quote without its
// closing one) is no well-formed text: it must not reach a command half-parsed.
bool QuotesBalanced(const QString& rawLine, bool escaped) {
    bool inQuotes = false;
    for (int i = 0; i < rawLine.size(); ++i) {
        if (escaped && rawLine[i] == u'\\' && i + 1 < rawLine.size() &&
            (rawLine[i + 1] == u'"' || rawLine[i + 1] == u'\\')) {
            ++i;
            continue;
        }
        if (rawLine[i] == u'"') inQuotes = !inQuotes;
    }
    return !inQuotes;
}

}  // namespace

CActionInfo ResolveConsoleCommand(const QString& line, QString* errorText, bool* ok) {
    bool nameOk = false;
    *ok = false;
    QString name = ParseApiFunctionName(line, &nameOk);
    if (!nameOk) return NotFoundRow();
    name = ResolveCommandAlias(name);

    const CActionInfo exact = GetActionInfo(FindActionIdByCommandName(name));
    const bool escaped = exact.escapedArguments;
    QList<bool> quoted;
    const QStringList args = ParseApiParameterList(line, escaped, &quoted);

    QMap<int, int> candidates;  // parameter count -> id, a later id replacing an earlier one
    for (int id = 0; id < kActionIdCount; ++id) {
        if (GetActionInfoRef(id).id != id) continue;
        if (GetCommandName(id).compare(name, Qt::CaseInsensitive) == 0) candidates.insert(GetParameterCount(id), id);
    }
    int chosen = kActionIdCount;
    bool exactChoice = false;
    if (candidates.contains(static_cast<int>(args.size()))) {
        chosen = candidates.value(static_cast<int>(args.size()));
        exactChoice = true;
    } else if (!candidates.isEmpty()) {
        chosen = candidates.last();
    }
    if (chosen == kActionIdCount) {
        if (errorText) *errorText = QStringLiteral("unknown command");
        return NotFoundRow();
    }

    const CActionInfo row = GetActionInfo(chosen);
    if (!QuotesBalanced(line, escaped)) {
        // Report the argument that holds the open quote.
        for (int i = 0; i < args.size(); ++i) {
            if (!quoted[i]) continue;
            if (errorText) *errorText = QStringLiteral("wrong argument type: ") + args[i];
        }
        if (errorText && args.isEmpty()) *errorText = QStringLiteral("wrong argument type: ");
        return NotFoundRow();
    }
    if (exactChoice) {
        for (int i = 0; i < args.size(); ++i) {
            const bool stringParameter = IsStringParameter(chosen, i);
            // A parameter that takes an enumeration's constants takes their names and
            // display texts quoted too ("RV32", "Cortex-M4", "PC Line"); a command that
            // names a system variable and its value text (Edit.SysVar, Edit.Preference)
            // takes both quoted, as the variable's own commands are written.
            const bool namesSysVar = row.argumentFormatter == &FormatSysVarArguments;
            const bool accepted = quoted[i] ? (stringParameter || (row.action && row.untypedArguments) || namesSysVar ||
                                               GetParameterEnumKind(chosen) != 0 || IsEnumParameter(row, i))
                                            : !stringParameter;
            if (!accepted) {
                if (errorText) *errorText = QStringLiteral("wrong argument type: ") + args[i];
                return NotFoundRow();
            }
        }
    }
    if (row.action) row.action->setData(args.isEmpty() ? QVariant() : QVariant(args));
    *ok = true;
    return row;
}

QStringList GetCommandHelpTable() {
    auto line = [](const QString& name, const QString& args, const QString& hotkey, const QString& description) {
        QString text = name;
        PadTo(text, kArgumentsColumn);
        text += args;
        PadTo(text, kHotkeyColumn);
        text += hotkey;
        PadTo(text, kDescriptionColumn);
        return text + description;
    };
    QMap<QString, QString> entries;  // QString's operator< compares character codes
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo row = GetActionInfo(id);
        if (row.id >= kActionIdCount || !row.action || !row.consoleListed) continue;
        const QString name = ParseApiFunctionName(row.prototype);
        if (name.isEmpty()) continue;
        entries.insert(name, line(name, row.argumentNames, row.shortcut.trimmed(), row.description.trimmed()));
    }
    const QString rule(150, u'-');
    QStringList out{rule, QString(), line(QStringLiteral("Command"), QStringLiteral("Arguments"),
                                          QStringLiteral("Hotkey"), QStringLiteral("Description")),
                    rule};
    out += entries.values();
    return out;
}
