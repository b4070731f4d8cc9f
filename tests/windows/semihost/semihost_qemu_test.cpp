// The semihosting service on a real target: demofirm on QEMU's netduinoplus2
// gdbstub (QEMU's own semihosting off), reached through the device controller
// and the GDB client, the ARM stand-in plug-in recognising the stop point.
// The service is the debugger's own, with its real sides: the program's
// output must arrive in the terminal window.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core_plugin.h"
#include "core_semihosting.h"
#include "core_stand_in.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "terminal_window.h"

namespace kelvo::test {
namespace {

uint64_t SymbolOf(const std::string& elf, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        char type = 0;
        char sym[128] = {};
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &value, &type, sym) == 3 && name == sym) return value & ~1ull;
    }
    return ~0ull;
}

class SemihostOnQemu : public ::testing::Test, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        const uint16_t port = FreeTcpPort();
        Connect(StartQemuNetduinoplus2(KELVO_DEMOFIRM_ELF, dir_ / "server", port), port);
    }
    void TearDown() override {
        if (CSemiHost* s = CSemiHost::Instance()) s->Stop();
        SemihostSettings::Clear();
        Disconnect();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
    }
    std::string Terminal() const {
        CTerminalWindow* t = CTerminalWindow::Instance();
        return t ? t->GetText().toStdString() : std::string();
    }
    TempDir dir_;
};

TEST_F(SemihostOnQemu, DemofirmPrintsSuccessIntoTheTerminal) {
    const uint64_t halt = SymbolOf(KELVO_DEMOFIRM_ELF, "TOLVAN_SEMIHOST_DebugHalt");
    const uint64_t calc = SymbolOf(KELVO_DEMOFIRM_ELF, "_CalcPrimes");
    ASSERT_NE(halt, ~0ull);
    ASSERT_NE(calc, ~0ull);
    SemihostSettings::Parse(QStringLiteral("BPAddress=0x") + QString::number(halt, 16));
    CSemiHost* service = CSemiHost::GetInstance();
    service->Start();
    ASSERT_TRUE(service->Active());
    ASSERT_TRUE(CORE_SemihostingActive());
    PumpUntil([&] { return dev->Config().semihostingBpAddr == halt; });
    ASSERT_EQ(dev->Config().semihostingBpAddr, halt);

    // The output comes before the second sieve.
    ASSERT_EQ(RunJob(Job(HT_SET_BP, calc, BP_STATE_SET, BP_TYPE_ANY)), 0);
    for (int hit = 0; hit < 2; ++hit) {
        rec.halts.clear();
        ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 30000)) << Terminal();
        ASSERT_EQ(rec.halts.back().first, calc) << Terminal();
    }
    EXPECT_EQ(Terminal(), "Success\n");
    EXPECT_EQ(service->PendingOperation(), -1);
}

}  // namespace
}  // namespace kelvo::test
