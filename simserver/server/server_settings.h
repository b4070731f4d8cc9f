#pragma once
/// kelvo-sim's process-wide settings records, filled from the command line by
/// ProcessCommandLine and read by the configuration print, the GDB server,
/// the monitor commands and the semihosting services.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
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

/// Largest GDBInit script file: a larger one is not executed (a line is one
/// monitor command, so a real script holds a few hundred bytes).
constexpr uint64_t kGdbMaxScriptSize = 1024 * 1024;

/// GDBInit script settings read by the GDB server's connection threads.
struct GdbInitSettings {
    int firstClientOnly = 0;  ///< 1: the script runs only for the first client
    char fileName[260] = {};  ///< empty: no GDBInit file
};

/// Semihosting settings of GDB server mode, changed by monitor commands on any
/// connection thread and read by the target-access layer and semihosting.
struct SemihostSettings {
    std::atomic<uint32_t> enabled{0};
    std::atomic<uint64_t> vectorAddress{0};  ///< breakpoint that catches SVC calls; 0 none
    std::atomic<uint32_t> breakpointHandle{0};
    std::atomic<uint32_t> armSwi{0x123456};
    std::atomic<uint32_t> thumbSwi{0xAB};
    std::atomic<uint32_t> ioClientMask{1};  ///< 1 terminal, 2 GDB client, 3 both
    std::atomic<uint32_t> breakOnError{0};
};

extern ServerSettings g_ServerSettings;
extern SemihostSettings g_SemihostSettings;
/// Guards ServerSettings::targetArguments, which monitor commands change while
/// semihosting reads it.
extern std::mutex g_TargetArgumentsMutex;
extern GdbInitSettings g_GdbInitSettings;
