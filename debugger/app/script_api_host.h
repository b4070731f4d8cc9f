#pragma once
/// The script API's link to the application, installed once at start-up: the
/// command layer's script functions get the script heap's string check, the
/// target's address width, the colour and font names, the waits and the shared
/// target routines (script_target_access.h); the script host gets the registrar
/// that enters every script-callable command (and its retired names) before each
/// load, and the enumeration names with their aliases as constants.

/// Installs all of the above. Called by main() before the main window exists.
void APP_InstallScriptApi();

/// The registrar: every row with a script function, ids ascending, its prototype
/// and the prototypes of its retired names, with the row's argument-check and
/// escape flags. Returns how many prototypes were entered.
int RegisterApiFunctions();
