#pragma once
// QEMU as the GDB server of a test.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// QEMU's netduinoplus2 (a Cortex-M4: flash aliased at 0 and 0x08000000, RAM at
/// 0x20000000) serving `elf` on `port`, halted before the first instruction;
/// its output goes to `workDir`.
inline std::unique_ptr<BackgroundProcess> StartQemuNetduinoplus2(const std::string& elf,
                                                                 const std::filesystem::path& workDir, uint16_t port) {
    std::filesystem::create_directories(workDir);
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port), "-kernel", elf, "-nographic"},
        workDir);
}

}  // namespace kelvo::test
