// The hooks the main window's start-up hands the engine's lower layers, each
// seen working from below: the device controller's program and instruction
// queries (functions and lines as binutils gives them), the core-support
// layer's program data table (the program-data store) and its call-stack
// depth (the preference), and the plug-in's register operations.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdlib>
#include <sstream>
#include <string>

#include "action_invocation.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "device_program.h"
#include "elfw_open.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "snap_memitems.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

enum : int { ID_SET_DEVICE = 146 };

uint64_t NmAddress(const std::string& symbol) {
    const ToolResult nm = RunTool({KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF});
    for (const std::string& line : SplitLines(nm.out)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name && name == symbol) return std::stoull(addr, nullptr, 16);
    }
    return ~0ull;
}

class EngineHooks : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
        QStandardPaths::setTestModeEnabled(true);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
        window_ = CMainWindow::GetInstance();
    }
    void TearDown() override {
        SNAP_SetMemItems(0, nullptr);
        if (CORE_PluginApi().Init) CORE_DeinitPlugin();
        ELFW_Close();
        CMainWindow::DeleteInstance();
    }
    CMainWindow* window_ = nullptr;
};

TEST_F(EngineHooks, StartUpHandsTheLowerLayersTheirServices) {
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_NE(CORE_PluginApi().Init, nullptr);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(KELVO_DEMOFIRM_ELF)), 0);

    // Program queries of the device controller.
    const uint64_t main = NmAddress("main") & ~1ull;
    ASSERT_NE(main, ~0ull & ~1ull);
    const DEVICE_FUNC f = DEVICE_GetFuncByAddr(main + 2);
    EXPECT_NE(f.handle, 0u);
    EXPECT_EQ(f.start, main);
    EXPECT_EQ(f.symKind, 0x2Eu) << "DW_TAG_subprogram";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(main));
    const ToolResult a2l = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, text});
    const std::string line = a2l.out.substr(a2l.out.rfind(':') + 1);
    EXPECT_EQ(DEVICE_GetSrcLocByAddr(main).line, uint32_t(std::stoul(line)));
    EXPECT_TRUE(DEVICE_HasLineInfo(main));
    uint32_t size = 0, flags = 0;
    EXPECT_EQ(DEVICE_AnalyzeInst(main, &size, &flags), 0) << "the plug-in's instruction analysis";
    EXPECT_TRUE(size == 2 || size == 4);
    EXPECT_NE(DEVICE_GetCodeEndAddr(), ~0ull);

    // Registers through the plug-in's operations.
    EXPECT_TRUE(CORE_HasRegisterOps());

    // The program data table the access gate consults: the program-data store.
    static uint8_t bytes[16] = {};
    SNAP_MEM_ITEM item{};
    item.address = item.virtualAddress = 0x30000000;
    item.size = item.memorySize = sizeof bytes;
    item.machine = 40;  // EM_ARM
    item.itemClass = 1;
    item.data = bytes;
    ASSERT_EQ(SNAP_SetMemItems(1, &item), 0);
    EXPECT_EQ(CORE_GetRegionAttr(0x30000004), 40u);
    EXPECT_EQ(CORE_GetRegionAttr(main), 0u) << "only the table's items while it holds some";

    // The call-stack depth limit sizes the value cache grid (set up when the plug-in loads).
    VALCACHE_CELL** cells = nullptr;
    uint32_t columns = 0;
    ASSERT_EQ(VALCACHE_GetRow0(&cells, &columns), 0);
    EXPECT_EQ(columns, uint32_t(SYSVAR_GetValueU64(PREF_CALLSTACK_DEPTH_LIMIT)));
    EXPECT_GT(columns, 1u);
}

}  // namespace
}  // namespace kelvo::test
