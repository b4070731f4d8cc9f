#include "call_format.h"

#include "action_invocation.h"
#include "action_table.h"
#include "enum_names.h"
#include "gui_actions.h"
#include "text_util.h"

#include <QAction>
#include <QRegularExpression>

namespace {
CommandFormatServices g_Services;

bool IsUnsignedNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)$"));
    return number.match(text).hasMatch();
}
}  // namespace

// A display text that several enumerations share ("None") names the constant of
// the parameter's own enumeration.
int GetParameterEnumKind(int id) {
    constexpr int kSetSimulatorCore = 180, kEnumKindSimCore = 15;
    return id == kSetSimulatorCore ? kEnumKindSimCore : 0;
}

void SetCommandFormatServices(const CommandFormatServices& services) { g_Services = services; }

QString FormatApiArguments(int id, bool escaped) {
    QStringList out;
    const QStringList args = GetActionParameters(id);
    for (int i = 0; i < args.size(); ++i) {
        QString text = args[i];
        if (IsStringParameter(id, i)) {
            if (text.count(u':') == 2 && g_Services.sourceLocationDescriptor) {
                const QString descriptor = g_Services.sourceLocationDescriptor(text);
                if (!descriptor.isEmpty()) text = descriptor;
            }
            // An escaped text ends in \" when its last character is a quote; taking
            // that quote for a closing one (as unquoting would) breaks the statement.
            text = escaped ? QLatin1Char('"') + UtilEscapeQuotes(text) + QLatin1Char('"') : UtilQuote(text);
        } else {
            const int kind = GetParameterEnumKind(id);
            int index = kind ? EnumNameToIndex(text, kind) : -1;
            if (index < 0) index = EnumNameToIndex(text, 0);
            if (index >= 0) {
                text = QString::fromUtf8(GetEnumEntry(index, 0)->name);
            } else if (!IsUnsignedNumber(text) && g_Services.speedFromText) {
                const int speed = g_Services.speedFromText(text);
                if (speed != -1) text = QString::number(speed);
            }
            // A display text of an enumeration ("PC Line") stays quoted: the echo runs again as written.
            static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]*$"));
            if (IsEnumParameter(GetActionInfoRef(id), i) && !word.match(text).hasMatch()) text = UtilQuote(text);
        }
        out << text;
    }
    return out.join(QStringLiteral(", "));
}

QString FormatSysVarArguments(int id, bool escaped) {
    QStringList args = GetActionParameters(id);
    if (args.size() >= 2 && g_Services.sysVarEnumKind) {
        const int kind = g_Services.sysVarEnumKind(args[0]);
        if (kind > 0) {
            if (const EnumEntry* entry = FindEnumEntryByName(args[1].toUtf8().constData(), kind)) {
                args[1] = QString::fromUtf8(entry->name);
                return args.join(QStringLiteral(", "));
            }
        }
        // An option that only the variable's own list names: its number, never a
        // constant of another enumeration that shares the text ("Off").
        if (kind == 0 && g_Services.sysVarOptionNumber) {
            const QString number = g_Services.sysVarOptionNumber(args[0], args[1]);
            if (!number.isEmpty()) {
                args[1] = number;
                return args.join(QStringLiteral(", "));
            }
        }
    }
    return FormatApiArguments(id, escaped);
}

QString FormatCommandCall(const CActionInfo& row) {
    const QString name = GetCommandName(row.id);
    if (name.isEmpty()) return QString();
    QString arguments;
    if (row.action && row.action->data().typeId() == QMetaType::QStringList && row.argumentFormatter)
        arguments = row.argumentFormatter(row.id, row.escapedArguments);
    return name + (arguments.isEmpty() ? QStringLiteral("()") : QStringLiteral(" (") + arguments + u')') + u';';
}

QString GetCommandUsage(int id) { return FormatCommandCall(GetActionInfo(id)); }
