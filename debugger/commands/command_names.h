#pragma once
/// The small grammar shared by script prototypes and typed console commands:
/// "Group.Name (a, b)" or "Group.Name a b". The command name and the argument
/// texts are cut here; retired command names map to current ones.

#include <QList>
#include <QString>
#include <QStringList>

/// The command name of a prototype or typed line: the word before the first
/// "(", else the first blank-delimited word. Empty (and *ok false) on failure.
QString ParseApiFunctionName(const QString& text, bool* ok = nullptr);

/// The argument texts of a prototype or typed line, without their enclosing
/// quotes; appends one flag per argument to `quoted` (true when it began with a
/// double quote). In `escaped` mode \" and \\ are stepped over while splitting.
/// Never fails: *ok is always set to true.
QStringList ParseApiParameterList(const QString& text, bool escaped, QList<bool>* quoted = nullptr,
                                  bool* ok = nullptr);

/// One row of the command alias table: a retired name and the name that replaced it.
struct CommandAlias {
    const char* retiredName;
    const char* currentName;
};

/// The 35 command aliases, in the order they are searched.
const CommandAlias* CommandAliasTable(int* count);

/// The current name of a retired command name (ignoring case), or the name unchanged.
QString ResolveCommandAlias(const QString& name);

/// For each script line in order, the debugger command it calls, when the action
/// table knows it: the word just before the first "(" (blanks before the "("
/// skipped), else the line's first word. A command called by several lines is
/// listed once per line.
QStringList ExtractCommandNames(const QStringList& lines);
