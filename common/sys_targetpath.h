#pragma once
/// Confinement of target file names to a semihosting root folder (kelvo-sim's
/// `--file-root`, the debugger's project folder), shared by kelvo-sim's
/// standalone service, its GDB server mode and the debugger's semihosting service.

#include <filesystem>
#include <string>

/// The host path of a target file name below `root`; false when the name may
/// not be used: no root, an absolute or drive name, "..", a folder, or a path
/// that leaves the root once symbolic links are resolved (links are never
/// accepted for removal).
bool SYS_ConfineTargetPath(const std::filesystem::path& root, const std::string& name, std::filesystem::path& resolved,
                       bool forRemoval);
