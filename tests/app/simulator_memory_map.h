#pragma once
// kelvo-sim started with the memory options the debugger builds from a
// SimMemory text (as Process.ExecMonitor does), serving demofirm on ports of
// its own: the memory map it prints before it waits for a client.
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_test_support.h"
#include "simulator_launch.h"

namespace kelvo::test {

/// kelvo-sim's output once it holds `map` (or when it stopped or 30 s passed).
inline std::string KelvoSimOutputForMemory(const QString& memory, const std::string& map, const std::filesystem::path& dir) {
    const QStringList simArgs = BuildSimulatorCommandLine("Cortex-M4", memory, QString(), 0, FreeTcpPort())
                                    .split(' ', Qt::SkipEmptyParts);
    std::vector<std::string> argv{KELVO_SIM_PATH, KELVO_DEMOFIRM_ELF, "--port", std::to_string(FreeTcpPort())};
    for (const QString& a : simArgs)
        if (a != "--single-run") argv.push_back(a.toStdString());
    std::filesystem::create_directories(dir);
    BackgroundProcess sim(argv, dir);
    if (!sim.started()) return sim.err();
    for (int i = 0; i < 300 && sim.out().find(map) == std::string::npos && sim.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return sim.out() + sim.err();
}

}  // namespace kelvo::test
