#pragma once
/// The crash handler: on a fatal signal (segmentation fault, bus error, illegal
/// instruction, arithmetic fault, abort; uncaught exceptions and pure virtual
/// calls end in abort) it writes a text report into the per-user data folder,
/// starts the helper program that tells the user where the report is and offers
/// to copy its path, and then lets the signal end the process as it would have.
/// Everything the handler needs is prepared at installation: it allocates
/// nothing and takes no lock while it runs.

#include <QString>

/// Creates the report folder (`main` gives `GetAppDataDir`) with its missing
/// parents and installs the handler. The helper is `kelvo-crash-helper` beside
/// the running program unless `helperPath` names another. Called by `main`
/// before any Qt object exists.
void SetupCrashReporting(const QString& folder, const char* helperPath = nullptr);
/// Restores the signal dispositions that were in place before.
void RemoveCrashReporting();
/// The report file the next crash writes ("<folder>/<id>.dmp"); empty when not installed.
const char* GetCrashReportPath();
/// The message the helper shows for a report path.
void FormatCrashMessage(char* buffer, int size, const char* reportPath);
