#pragma once
/// kelvo-sim's process-wide settings records, filled from the command line by
/// ProcessCommandLine and read by the configuration print, the GDB server,
/// the monitor commands and the semihosting services.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// Settings of the server and of the simulated target.
struct ServerSettings {
    int localhostOnly = 1;
    int gdbPort = 2331;
    int telnetPort = 2333;
    std::string logFileName;
    int singleRun = 0;
    uint8_t standalone = 0;
    uint8_t verbose = 0;
    std::string chipName;
    std::vector<std::string> features;
    std::vector<std::string> disabledFeatures;
    std::optional<std::string> elfFile;  ///< the path exactly as written
    int bigEndian = 0;
    uint8_t trapDivisionByZero = 0;
    uint8_t haltOnLoop = 0;
    std::optional<uint64_t> debugHaltAddress;
    std::vector<std::string> targetArguments;
    std::optional<std::filesystem::path> fileRoot;  ///< canonical path of an existing folder
    int exceptionDebugSteps = 0;
};

/// GDBInit script settings read by the GDB server's connection threads.
struct GdbInitSettings {
    int firstClientOnly = 0;  ///< 1: the script runs only for the first client
    char fileName[260] = {};  ///< empty: no GDBInit file
};

extern ServerSettings g_ServerSettings;
extern GdbInitSettings g_GdbInitSettings;
