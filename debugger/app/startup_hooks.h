#pragma once
#include <string>

/// What the main window's construction hands the lower layers: the project
/// script's `OnError` handler for errors in the log, the program's version for
/// snapshot files and generated projects, the command table's facts for the
/// project's command lists, the value formatting of stored commands, and the
/// enumeration names accepted as system-variable values, the system variables
/// the device controller reads while it works, the Source Files window's paths
/// for bare source file names and the core's register description for projects
/// made from the command line, and to the core-support plug-in the registers
/// as the call frames and the register window see them, its path question,
/// option bits and handler bodies; the console and terminal texts of snapshots,
/// the device controller's fields behind the device-held system variables and
/// its debug log, the vector table's override, and the native plug-in gate's
/// consent question, project folder and the user's plug-in folder.

/// Installs the hooks; called once by `CMainWindow::InitApplicationState`.
void APP_InstallStartupHooks();

/// The services the upper layers hand the layers below before anything runs: the
/// program file to the ELF reader, the session stream, the folder preference and
/// the program-data store (which an opened ELF fills with its segments) of the
/// project layer, the load progress of the GUI, the snapshot and script services
/// and the GDB-server host interface. Called by `main` first of all and again by
/// the main window's construction (each only sets what it sets), so that every
/// program that builds the main window runs on what the application runs on.
void APP_RegisterLayerServices();

/// The main window's action states brought up to date (nothing before it exists).
void APP_UpdateActionStates();

/// The log's error hook: runs the project script's `OnError` handler with the
/// logged line (GUI thread; an error logged by the handler itself runs nothing).
void APP_RunScriptErrorHandler(const char* line);

/// The core-support plug-in's path question ("Project Warning"), asked when the
/// device's own plug-in is missing: 0 with the path the user accepted; -1 when
/// cancelled or when nobody may be asked.
int APP_AskCorePluginPath(std::string* path);
