#pragma once
/// Who the debugger is and where its files are: title and version texts, the
/// build date, the program's folder and the folders below it, the per-user data
/// folder, the start folder of file dialogs, environment-variable macros in
/// paths, showing a file in the file manager, and changing a preference or
/// system variable through the command table. GUI thread unless noted.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "sysvar_edit.h"

/// "Kelvo", with "Tolvan " in front (maker), " - The Holvex Debugger" appended
/// (suffix) and " V3.52" after that (version).
QString GetApplicationTitle(bool withMaker, bool withVersion, bool withSuffix);
/// "V3.52".
QString GetVersionString();
/// The version as one number: major * 10000 + minor * 100 + revision (35200 for
/// V3.52), the form snapshot files carry.
int GetVersionNumber();

/// Splits a compiler date text ("Mar  5 2024"); each output may be null. An
/// unknown month gives 0.
void ParseBuildDate(const char* dateText, int* year, int* month, int* day);
/// The date of this build.
void GetBuildDate(int* year, int* month, int* day);
/// "YYYY-MM-DD" of a date text / of this build.
QString FormatBuildDate(const char* dateText);
QString GetBuildDateText();

/// The canonical folder of the running program, no trailing separator.
QString GetApplicationDir();
QString GetAppBundleDir();
/// The folders below it, each ending in "/".
QString GetConfigDir();
QString GetCpuConfigDir();
QString GetDocDir();
QString GetPluginsDir();
/// Folder of register-description files.
QString GetPeripheralsDir();
/// Qt's per-user data location with "Tolvan/Kelvo" below it (also before the
/// application names are set). Holds the crash reports.
QString GetAppDataDir();
/// Folder of the current project file; empty without one.
QString GetProjectDir();
/// Where a file dialog for `filePath` starts.
QString GetFileDialogStartDir(const QString& filePath);
/// The process arguments without the program path.
QStringList GetCommandLineArguments();

/// Value of the environment variable named by "$(NAME)", "%NAME%" or "$NAME";
/// empty when it is not set.
QString GetEnvMacroValue(const QString& macro);
/// The next macro ("$(...)" preferred, else "%...%") at or after `position`;
/// sets `position` after it. Empty (position unchanged) when there is none.
QString FindNextMacro(const QString& text, int& position);


/// Opens the file manager on `path`'s folder (on the folder itself for a folder).
void SelectInExplorer(const QString& path);
