#pragma once
/// Writes a command with the arguments stored on its action back as a script
/// statement ("File.Load (\"a.elf\", 0x0);"), for the console echo, project
/// saving and command messages.

#include "action_table.h"

#include <QString>

/// Services of layers above this one that the formatters use when present.
/// Each may stay null; the rule that needs it is then skipped.
struct CommandFormatServices {
    /// Descriptor of a "file:line:column" location in its shortest unambiguous
    /// form, or an empty text when the text names no known location.
    QString (*sourceLocationDescriptor)(const QString& text) = nullptr;
    /// Enumeration kind of a system variable named by id or name: 0 none, -1 no such variable.
    int (*sysVarEnumKind)(const QString& variable) = nullptr;
    /// Interface speed code of a text, -1 when it is none.
    int (*speedFromText)(const QString& text) = nullptr;
};
void SetCommandFormatServices(const CommandFormatServices& services);

/// The enumeration kind whose constants a command's numeric parameter takes by
/// name or display text (Project.SetSimulatorCore: the simulator cores); 0 none.
int GetParameterEnumKind(int id);

QString FormatApiArguments(int id, bool escaped);
QString FormatSysVarArguments(int id, bool escaped);
/// "<name> (<arguments>);" or "<name>();"; empty for a row without command name.
QString FormatCommandCall(const CActionInfo& row);
QString GetCommandUsage(int id);
