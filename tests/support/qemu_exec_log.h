#pragma once
// QEMU's own execution log of a Cortex-M program (netduinoplus2, -singlestep -d
// exec,nochain: one line per instruction, IT-skipped ones included): the PCs it
// executes from reset up to (not including) the hits-th arrival at stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

// QEMU runs on; the log is read as it grows, until it holds that arrival.
inline std::vector<uint32_t> QemuExecLog(const std::string& qemu, const std::string& elf,
                                         const std::filesystem::path& dir, uint32_t stop, int hits) {
    std::filesystem::create_directories(dir);
    const auto log = dir / "exec.log";
    BackgroundProcess run({qemu, "-M", "netduinoplus2", "-kernel", elf, "-nographic", "-semihosting-config",
                           "enable=on,target=native", "-singlestep", "-d", "exec,nochain", "-D", log.string()},
                          dir);
    // "Trace 0: 0x7f... [00800408/080003ea/00000110/ff000201] Reset_Handler"
    static const std::regex line(R"(^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::vector<uint32_t> pcs;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pcs.clear();
        std::ifstream in(log);
        int seen = 0;
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (!std::regex_search(text, m, line)) continue;
            const uint32_t pc = uint32_t(std::stoul(m[1].str(), nullptr, 16));
            if (pc == stop && ++seen == hits) return pcs;
            pcs.push_back(pc);
        }
        if (!run.running()) break;
    }
    ADD_FAILURE() << "QEMU's log never reached the stop " << hits << " times: " << run.err();
    return {};
}

}  // namespace kelvo::test
