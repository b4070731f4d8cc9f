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

/// True when `path` names an existing file inside the application's folder or a
/// trusted folder (after resolving links and ".."), or the hook confirms it.
bool NativePlugin_MayLoad(const char* path);
