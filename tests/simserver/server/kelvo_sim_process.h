#pragma once
// kelvo-sim started as a user starts it, in GDB server mode on free ports, for the
// tests that speak to the product over a socket. The program is the one named by
// KELVO_SIM_PATH in the test's build.

#include <memory>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// kelvo-sim serving one chip on a free GDB port and a free terminal port until the
/// object goes; `arguments` follow the port options (further options, a program file).
/// An empty chip leaves the core to the arguments ("+arm-cortex-a15", "+RV32").
class KelvoSimProcess {
public:
    explicit KelvoSimProcess(const std::string& chip, const std::vector<std::string>& arguments = {})
        : port(FreeTcpPort()), telnetPort(FreeTcpPort()) {
        std::vector<std::string> argv = {KELVO_SIM_PATH};
        if (!chip.empty()) argv.insert(argv.end(), {"--chip", chip});
        argv.insert(argv.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(telnetPort)});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        process = std::make_unique<BackgroundProcess>(argv, dir.path());
    }
    /// Waits until the server says it listens; false when it ended first (or hung).
    bool Ready() { return process->WaitForOutput("Waiting for GDB connection...", 60); }
    /// Waits up to `ms` for the program to end.
    bool EndsWithin(int ms) { return process->WaitForEnd(ms); }

    TempDir dir;
    uint16_t port;
    uint16_t telnetPort;
    std::unique_ptr<BackgroundProcess> process;
};

}  // namespace kelvo::test
