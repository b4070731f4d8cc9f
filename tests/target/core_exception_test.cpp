// The ARM stand-in plug-in's description of a target exception, on programs
// that fault on QEMU's netduinoplus2 (a Cortex-M4): halted through the device
// controller and the GDB client first in thread mode (nothing to describe),
// then in the fault handler, the record names the fault, the status bits set
// and the fault address; gdb-multiarch reads the fault status registers of a
// twin QEMU halted at the same handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core_plugin.h"
#include "core_stand_in.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"

namespace kelvo::test {
namespace {

struct FaultCase {
    const char* name;
    const char* elf;
    const char* handler;                      ///< where the fault ends
    const char* title;
    std::vector<const char*> bits;            ///< status bits the record must name
    const char* registers;
    bool faultAddress;                        ///< BFAR holds FAULT_ADDRESS
};

const FaultCase kCases[] = {
    {"UsageFaultDivideByZero", FAULT_USAGE_ELF, "UsageFault_Handler", "UsageFault", {"DIVBYZERO"}, "CFSR,HFSR", false},
    {"PreciseBusFault", FAULT_BUS_ELF, "BusFault_Handler", "BusFault", {"PRECISERR", "BFARVALID"}, "CFSR,HFSR,BFAR",
     true},
    {"EscalatedToHardFault", FAULT_HARD_ELF, "HardFault_Handler", "HardFault", {"FORCED", "DIVBYZERO"}, "CFSR,HFSR",
     false},
};

// Function addresses from binutils (the Thumb bit cleared).
std::map<std::string, uint64_t> Symbols(const std::string& elf) {
    std::map<std::string, uint64_t> out;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        char type = 0;
        char name[128] = {};
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &value, &type, name) == 3) out[name] = value & ~1ull;
    }
    return out;
}


// gdb on a twin QEMU, halted at the handler: "cfsr", "hfsr", "bfar" and "ipsr".
std::map<std::string, uint32_t> GdbFaultRegisters(const FaultCase& c, const TempDir& dir) {
    const uint16_t port = FreeTcpPort();
    auto server = StartQemuNetduinoplus2(c.elf, dir / "twin", port);
    const std::vector<std::string> argv = {
        "timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("file ") + c.elf,
        "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-ex", std::string("break *") + c.handler,
        "-ex", "continue",
        "-ex", "printf \"kelvo cfsr=%#x hfsr=%#x bfar=%#x ipsr=%#x\\n\", *(unsigned*)0xE000ED28, "
               "*(unsigned*)0xE000ED2C, *(unsigned*)0xE000ED38, $xpsr & 0x1ff"};
    std::map<std::string, uint32_t> regs;
    for (int attempt = 0; attempt < 50 && regs.empty(); ++attempt) {
        const ToolResult gdb = RunTool(argv);
        const size_t at = gdb.out.find("kelvo cfsr=");
        unsigned cfsr, hfsr, bfar, ipsr;
        if (at != std::string::npos &&
            std::sscanf(gdb.out.c_str() + at, "kelvo cfsr=%x hfsr=%x bfar=%x ipsr=%x", &cfsr, &hfsr, &bfar, &ipsr) == 4)
            regs = {{"cfsr", cfsr}, {"hfsr", hfsr}, {"bfar", bfar}, {"ipsr", ipsr}};
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return regs;
}

class FaultOnQemu : public testing::TestWithParam<FaultCase>, protected GdbServerSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        // The plug-in first: it tells the controller the core's PC and SP.
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        const uint16_t port = FreeTcpPort();
        Connect(StartQemuNetduinoplus2(GetParam().elf, dir_ / "server", port), port);
    }
    void TearDown() override {
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        Disconnect();
    }
    // Runs to the address and fills a record there.
    TargetExceptionRecord HaltAtAndDescribe(uint64_t addr) {
        TargetExceptionRecord r{};
        rec.halts.clear();
        EXPECT_EQ(RunJob(Job(HT_SET_BP, addr, BP_STATE_SET, BP_TYPE_ANY)), 0);
        EXPECT_EQ(RunJob(Job(HT_CONTINUE)), 0);
        EXPECT_TRUE(PumpUntil([&] { return !rec.halts.empty(); }, 20000));
        EXPECT_TRUE(!rec.halts.empty() && rec.halts.back().first == addr);
        const CorePluginApi& api = CORE_PluginApi();
        EXPECT_NE(api.GetExceptionInfo, nullptr);
        if (api.GetExceptionInfo) EXPECT_EQ(api.GetExceptionInfo(&r, sizeof r), 0);
        return r;
    }
    TempDir dir_;
};

TEST_P(FaultOnQemu, RecordNamesTheFaultItsStatusBitsAndAddress) {
    const FaultCase& c = GetParam();
    const std::map<std::string, uint32_t> gdb = GdbFaultRegisters(c, dir_);
    ASSERT_EQ(gdb.size(), 4u) << "gdb on the twin QEMU gave no registers";
    const std::map<std::string, uint64_t> symbols = Symbols(c.elf);
    ASSERT_TRUE(symbols.count("BeforeFault") && symbols.count(c.handler));

    // Thread mode: no exception to describe.
    const TargetExceptionRecord before = HaltAtAndDescribe(symbols.at("BeforeFault"));
    EXPECT_EQ(before.present, 0);
    EXPECT_EQ(before.title[0], 0);

    const TargetExceptionRecord r = HaltAtAndDescribe(symbols.at(c.handler));
    ASSERT_NE(r.present, 0);
    EXPECT_STREQ(r.title, c.title);
    const std::string text(r.text, strnlen(r.text, sizeof r.text));
    char line[64];
    std::snprintf(line, sizeof line, "(exception %u)", gdb.at("ipsr"));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    std::snprintf(line, sizeof line, "CFSR = 0x%08X", gdb.at("cfsr"));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    if (gdb.at("hfsr") != 0) {
        std::snprintf(line, sizeof line, "HFSR = 0x%08X", gdb.at("hfsr"));
        EXPECT_NE(text.find(line), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("HFSR ="), std::string::npos) << "a clear register is not listed\n" << text;
    }
    for (const char* bit : c.bits) EXPECT_NE(text.find(std::string("  ") + bit + ": "), std::string::npos) << bit;
    // Exactly the bits that are set are named: one line each.
    size_t named = 0;
    for (size_t at = 0; (at = text.find("\n  ", at)) != std::string::npos; ++at) ++named;
    EXPECT_EQ(named, size_t(__builtin_popcount(gdb.at("cfsr")) + __builtin_popcount(gdb.at("hfsr")))) << text;
    EXPECT_STREQ(r.registers, c.registers);
    if (c.faultAddress) {
        EXPECT_EQ(gdb.at("bfar"), FAULT_ADDRESS);
        std::snprintf(line, sizeof line, "Fault address: 0x%08X (BFAR)", unsigned(FAULT_ADDRESS));
        EXPECT_NE(text.find(line), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("Fault address"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultOnQemu, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The RISC-V stand-in does not offer the operation.
TEST(TargetException, RiscvStandInOffersNone) {
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, false, 0x13FFFFFF);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    EXPECT_EQ(CORE_PluginApi().GetExceptionInfo, nullptr);
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
}

}  // namespace
}  // namespace kelvo::test
