// The first Continue of a session in each connect mode, through the real Kelvo's
// automation port (offscreen, unattended; attach_continue_client.py), against
// gdb-multiarch on a twin target: Kelvo keeps its default reset mode, Reset & Break
// at Symbol on main. After Attach & Halt Program or Attach to Running Program (then
// Halt) on QEMU's gdbstub or on kelvo-sim as a GDB server of its own, a breakpoint
// on a function main calls and Continue: Kelvo stops at that breakpoint, where gdb's
// target remote and continue stop, not at main on the way (an attach runs no start
// to a symbol). A Download & Reset session still halts at main first, as gdb's
// tbreak *main after load, and then at the breakpoint. On kelvo-sim a reset of the
// same session breaks at main again, as gdb's monitor reset and tbreak *main do.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Case {
    const char* name;
    const char* mode;  // the connect mode's name
    const char* target;  // "qemu" or "sim"
    const char* options;  // QEMU and its board options, or kelvo-sim's
    const char* elf;
    const char* device;
    const char* nm;
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";
const std::string kQemuArm = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386";
const std::string kQemuRv32 = std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none";
constexpr const char* kM4 = KELVO_RUN_CONTROL_M4_O0_ELF;
constexpr const char* kRv32 = KELVO_RUN_CONTROL_RV32_O0_ELF;

const Case kCases[] = {
    {"AttachHaltQemuCortexM4", "CM_ATTACH_HALT", "qemu", kQemuArm.c_str(), kM4, "Cortex-M4", KELVO_PEER_ARM_NM},
    {"AttachHaltQemuRV32", "CM_ATTACH_HALT", "qemu", kQemuRv32.c_str(), kRv32, "RV32", KELVO_PEER_RISCV_NM},
    {"AttachHaltSimCortexM4", "CM_ATTACH_HALT", "sim", kM4Sim, kM4, "Cortex-M4", KELVO_PEER_ARM_NM},
    {"AttachHaltSimRV32", "CM_ATTACH_HALT", "sim", kRv32Sim, kRv32, "RV32", KELVO_PEER_RISCV_NM},
    {"AttachQemuCortexM4", "CM_ATTACH", "qemu", kQemuArm.c_str(), kM4, "Cortex-M4", KELVO_PEER_ARM_NM},
    {"AttachSimRV32", "CM_ATTACH", "sim", kRv32Sim, kRv32, "RV32", KELVO_PEER_RISCV_NM},
    {"DownloadResetSimCortexM4", "CM_DOWNLOAD_RESET", "sim", kM4Sim, kM4, "Cortex-M4", KELVO_PEER_ARM_NM},
    {"DownloadResetQemuRV32", "CM_DOWNLOAD_RESET", "qemu", kQemuRv32.c_str(), kRv32, "RV32", KELVO_PEER_RISCV_NM},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
    return f;
}

class AttachContinue : public ::testing::TestWithParam<Case> {};

TEST_P(AttachContinue, StopsWhereGdbStops) {
    const Case& c = GetParam();
    const std::string server = std::string(c.options).substr(0, std::string(c.options).find(' '));
    for (const std::string& peer : {std::string(KELVO_PEER_GDB), std::string(c.nm), std::string(c.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (std::string(c.target) == "qemu") KELVO_REQUIRE_PEER(server);
    TempDir dir;
    const ToolResult run = RunTool({KELVO_PYTHON, KELVO_ATTACH_CONTINUE_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                    KELVO_PEER_GDB, c.nm, dir.path().string(), c.elf, c.device, c.mode, c.target,
                                    c.options});
    const std::string out = run.out + run.err;
    std::string function;
    std::vector<std::vector<std::string>> stops;
    for (const std::string& line : SplitLines(out)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 2 && f[0] == "function") function = f[1];
        if (f.size() == 3 && (f[0] == "start" || f[0] == "continue" || f[0] == "reset")) stops.push_back(f);
    }
    ASSERT_EQ(stops.size(), 3u) << out;
    ASSERT_FALSE(function.empty()) << out;
    for (const std::vector<std::string>& s : stops) {
        std::printf("%s: Kelvo %s, gdb %s (breakpoint at %s)\n", s[0].c_str(), s[1].c_str(), s[2].c_str(),
                    function.c_str());
        if (s[0] == "reset" && std::string(c.target) != "sim") continue;
        EXPECT_NE(s[2], "none") << s[0] << ": gdb did not halt\n" << out;
        EXPECT_EQ(s[1], s[2]) << s[0] << ": Kelvo's PC, gdb's\n" << out;
    }
    EXPECT_EQ(stops[1][2], function) << "gdb's continue ends at the breakpoint\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachContinue, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
