#pragma once
/// What the application hands the native OS plug-in's host: the program's
/// symbols and their members, target memory through the memory-read command,
/// and C expressions with the value's bytes. Installed once by the start-up hooks;
/// the RTOS window adds its list view itself.
void APP_InstallOsPluginServices();
