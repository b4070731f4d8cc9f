#pragma once
/// Which native plug-in libraries may be loaded. Native code runs with the
/// debugger's rights, so a library is loaded without asking only from the
/// application's own folder or from a folder the user configured; any other path
/// (one a downloaded project file names, say) goes to the confirmation hook that
/// the project layer installs, and is refused when none is installed.

#include <string>

/// Asks whether the library at `path` may be loaded; installed by the project layer.
using NativePluginConfirm = bool (*)(const char* path);
void NativePlugin_SetConfirm(NativePluginConfirm confirm);

/// A folder whose libraries load without asking (the user's own plug-in folder).
void NativePlugin_AddTrustedFolder(const std::string& folder);
void NativePlugin_ClearTrustedFolders();

/// The folder of the open project (empty: none); installed by the application.
using NativePluginFolderSource = std::string (*)();
void NativePlugin_SetProjectFolderSource(NativePluginFolderSource source);

/// The file a plug-in setting names: a path (with a '/') as it is; a bare file
/// name in the project's folder, else in the application's folder, else in a
/// trusted folder (never in the process's current folder). Empty when a bare name is found in none of them: it
/// never goes to the system's library search path.
std::string NativePlugin_Locate(const char* name);

/// True when `path` names an existing file inside the application's folder or a
/// trusted folder (after resolving links and ".."), or the hook confirms it.
bool NativePlugin_MayLoad(const char* path);
