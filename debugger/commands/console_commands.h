#pragma once
/// Resolves a typed console line to its action row, checks the argument kinds
/// and stores the arguments on the action (it does not run it); and builds the
/// command help listing.

#include "action_table.h"

#include <QString>
#include <QStringList>

/// The chosen row (a copy) with `*ok` true, or the not-found row (id 437) with
/// `*ok` false and, for a known failure, the error text set.
CActionInfo ResolveConsoleCommand(const QString& line, QString* errorText, bool* ok);
/// The command help: rule, blank line, header, rule, one line per listed command.
QStringList GetCommandHelpTable();
