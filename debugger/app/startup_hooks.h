#pragma once
/// What the main window's construction hands the lower layers: the project
/// script's `OnError` handler for errors in the log, the program's version for
/// snapshot files and generated projects, the command table's facts for the
/// project's command lists, the value formatting of stored commands, and the
/// enumeration names accepted as system-variable values, the system variables
/// the device controller reads while it works, the Source Files window's paths
/// for bare source file names and the core's register description for projects
/// made from the command line, and to the core-support plug-in the registers
/// as the call frames and the register window see them.

/// Installs the hooks; called once by `CMainWindow::InitApplicationState`.
void APP_InstallStartupHooks();

/// The main window's action states brought up to date (nothing before it exists).
void APP_UpdateActionStates();

/// The log's error hook: runs the project script's `OnError` handler with the
/// logged line (GUI thread; an error logged by the handler itself runs nothing).
void APP_RunScriptErrorHandler(const char* line);
