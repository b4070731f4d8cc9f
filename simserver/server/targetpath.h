#pragma once
/// Confinement of target file names to the semihosting root (`--file-root`),
/// shared by the standalone service and semihosting in GDB server mode.

#include <filesystem>
#include <string>

/// The host path of a target file name below `root`; false when the name may
/// not be used: no root, an absolute or drive name, "..", a folder, or a path
/// that leaves the root once symbolic links are resolved (links are never
/// accepted for removal).
bool ConfineTargetPath(const std::filesystem::path& root, const std::string& name, std::filesystem::path& resolved,
                       bool forRemoval);
