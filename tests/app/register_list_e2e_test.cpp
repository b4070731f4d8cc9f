// The Registers window lists the registers the core has, on every core of the device
// list: the real Kelvo started from the command line on the device, halted at main,
// every group opened (Window.ExpandAll) and exported, against gdb-multiarch's
// `info all-registers` on a kelvo-sim started with the features and memory Kelvo's
// own simulator printed (register_list_client.py). Each core runs a program of its
// profile: the Cortex-M3 program on the baseline cores and the M3, the Cortex-M4F
// program on the mainline cores, the Cortex-A15 program (A32) on the A cores and the R4, and
// on the R4F, R5, R7 and R8 a hard-float program (VFPv3-D16) that switches the unit on with
// FPEXC.EN before main: the session reaches main there too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

TEST(RegisterList, EveryDeviceListCoreListsWhatGdbLists) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    struct Core {
        const char* device;
        const char* interface;
        const char* elf;
    };
    const std::vector<Core> cores = {
        {"Cortex-M0", "SWD", KELVO_REGLIST_M0_ELF},  {"Cortex-M0+", "SWD", KELVO_REGLIST_M0_ELF},
        {"Cortex-M23", "SWD", KELVO_REGLIST_M0_ELF}, {"Cortex-M3", "SWD", KELVO_GUIDE_M3_ELF},
        {"Cortex-M4", "SWD", KELVO_GUIDE_M4F_ELF},   {"Cortex-M7", "SWD", KELVO_GUIDE_M4F_ELF},
        {"Cortex-M33", "SWD", KELVO_GUIDE_M4F_ELF},  {"Cortex-M35P", "SWD", KELVO_GUIDE_M4F_ELF},
        {"Cortex-M52", "SWD", KELVO_GUIDE_M4F_ELF},  {"Cortex-M55", "SWD", KELVO_GUIDE_M4F_ELF},
        {"Cortex-M85", "SWD", KELVO_GUIDE_M4F_ELF},  {"Cortex-A7", "JTAG", KELVO_GUIDE_A15_ELF},
        {"Cortex-A8", "JTAG", KELVO_GUIDE_A15_ELF},  {"Cortex-A9", "JTAG", KELVO_GUIDE_A15_ELF},
        {"Cortex-A12", "JTAG", KELVO_GUIDE_A15_ELF}, {"Cortex-A15", "JTAG", KELVO_GUIDE_A15_ELF},
        {"Cortex-A17", "JTAG", KELVO_GUIDE_A15_ELF}, {"Cortex-R4", "JTAG", KELVO_GUIDE_A15_ELF},
        {"Cortex-R4F", "JTAG", KELVO_REGLIST_R_VFP_ELF}, {"Cortex-R5", "JTAG", KELVO_REGLIST_R_VFP_ELF},
        {"Cortex-R7", "JTAG", KELVO_REGLIST_R_VFP_ELF},  {"Cortex-R8", "JTAG", KELVO_REGLIST_R_VFP_ELF},
        {"RV32", "JTAG", KELVO_GUIDE_RV32IMAC_ELF},  {"RV64", "JTAG", KELVO_GUIDE_RV64GC_ELF},
    };
    kelvo::test::TempDir dir;
    std::vector<std::string> args = {KELVO_PEER_PYTHON3, KELVO_REGISTER_LIST_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                     KELVO_PEER_GDB, dir.path().string()};
    for (const Core& c : cores) {
        KELVO_REQUIRE_PEER(std::string(c.elf));
        std::string name = c.device;
        if (name.back() == '+') name.back() = 'p';  // a folder name of its own
        args.insert(args.end(), {name, c.device, c.interface, c.elf});
    }
    const auto r = kelvo::test::RunTool(args);
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(3 * cores.size()) + " passed, 0 failed"), std::string::npos) << out;
}
