#pragma once
/// Project settings from the command line: the device, interface and program options
/// turned into the script command lines of a project's `OnProjectLoad`.

#include <QString>
#include <QStringList>

/// The options these lines are built from (null texts for options not given).
struct ProjectCmdLineOptions {
    QString device;
    QString hostInterface;       ///< "USB", "IP", "GDB_Server" or "Simulator"
    QString hostInterfaceValue;  ///< serial number or address
    QString targetInterface;
    QString speed;
    QString programFile;
    QString probeScriptFile;
    QString jtagConfig;          ///< "DRPre,IRLen"
};

/// The register-description file of a device's core ("" when none); installed by the
/// device layer.
using CoreSvdPathSource = QString (*)(const QString& device);
void SetCoreSvdPathSource(CoreSvdPathSource source);

/// Fills lines; 0 (lines untouched, error logged) when a required option is missing
/// and the check is asked for, else 1.
int GetCmdLineSettingsLines(ProjectCmdLineOptions options, QStringList* lines, bool requiredCheck);
/// The trimmed lines of a text that add register-description files.
QStringList GetSvdFileLines(const QString& text);
