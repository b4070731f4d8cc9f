// demofirm run by kelvo-sim on its own (standalone, the memory map of run.sh): it prints
// "Success" once through the generic semihosting stop point and then keeps sieving, as
// on QEMU's netduinoplus2 (demofirm_qemu_test), where the program never ends either.

#include "kelvo_test_support.h"

#include <chrono>
#include <string>
#include <thread>

namespace kelvo::test {
namespace {

TEST(DemofirmSim, PrintsSuccessOnceAndKeepsRunning) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    TempDir dir;
    BackgroundProcess sim({KELVO_SIM_PATH, "--standalone", "+", "arm-cortex-m4", "--mem", "RX,08000000,40000", "--mem",
                           "RW,20000000,10000", KELVO_DEMOFIRM_ELF},
                          dir.path());
    ASSERT_TRUE(sim.started()) << sim.err();
    const std::string settings = "----- Standalone mode settings -------\n"
                                 "Generate logfile:                   off\n\n\n";
    // The first sieve and its report take a few million instructions.
    ASSERT_TRUE(sim.WaitForOutput(settings + "Success\n", 60)) << sim.out() << sim.err();
    // Then 100 more sieves and the endless loop: still running, nothing more printed
    // (the simulator tells nothing of a loop that prints nothing: half a second of looking tells).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool running = sim.running();
    const std::string out = sim.out();
    const std::string err = sim.err();
    sim.stop();
    EXPECT_TRUE(running) << out << err;
    const size_t at = out.find(settings);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + settings.size()), "Success\n") << err;
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace kelvo::test
