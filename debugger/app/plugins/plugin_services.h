#pragma once
/// What the application hands the plug-in scripts: target memory and
/// registers through the script commands, C expressions over the program's
/// symbols, the user's time limit, and the disassembly bridge of the
/// core-support layer. Installed once by the start-up hooks.
void APP_InstallPluginServices();
