// The hooks the main window's start-up hands the engine's lower layers, each
// seen working from below: the device controller's program and instruction
// queries (functions and lines as binutils gives them), the core-support
// layer's program data table (the program-data store) and its call-stack
// depth (the preference), and the plug-in's register operations; the plot panes' services
// of the trace.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_regs.h"
#include "device_program.h"
#include "elfw_open.h"
#include "arm_binutils.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "plugin_script.h"
#include "plot_input_handler.h"
#include "plot_painter.h"
#include "plugin_script_manager.h"
#include "snap_memitems.h"
#include "sample_sources.h"
#include "sysvar.h"
#include "timeline_painter.h"
#include "trace_analysis.h"
#include "trace_store.h"

namespace kelvo::test {
namespace {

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
    const uint64_t main = NmSymbolAddress(KELVO_DEMOFIRM_ELF, "main") & ~1ull;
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

// The program data table's regions as the code analysis reads them: the first item in
// the table's order that holds an address answers for it, also where items overlap, and
// a read of several bytes comes from the first item that holds all of them. Two items
// overlap (the first a run of 0xAA bytes, the second of 0xBB), one without bytes lies
// under one with bytes, and one of one byte stands alone; then the table is filled anew.
TEST_F(EngineHooks, TheFirstItemThatHoldsAnAddressAnswersForIt) {
    static uint8_t a[16], b[16], d[8], e[1];
    std::memset(a, 0xAA, sizeof a);
    std::memset(b, 0xBB, sizeof b);
    std::memset(d, 0xDD, sizeof d);
    e[0] = 0xEE;
    const auto item = [](uint64_t address, uint64_t size, uint32_t machine, uint8_t* data) {
        SNAP_MEM_ITEM i{};
        i.address = i.virtualAddress = address;
        i.size = i.memorySize = size;
        i.machine = machine;
        i.itemClass = 1;
        i.data = data;
        return i;
    };
    const SNAP_MEM_ITEM items[] = {
        item(0x30000000, 16, 40, a),   // EM_ARM
        item(0x30000008, 16, 243, b),  // EM_RISCV, over a's last 8 bytes
        item(0x30000020, 4, 40, nullptr),
        item(0x30000020, 8, 62, d),    // EM_X86_64, under the item without bytes
        item(0x30001000, 1, 243, e),
    };
    ASSERT_EQ(SNAP_SetMemItems(5, items), 0);
    struct Attr { uint64_t addr; uint32_t machine; };
    for (const Attr& c : {Attr{0x2FFFFFFF, 0}, Attr{0x30000000, 40}, Attr{0x3000000C, 40}, Attr{0x30000010, 243},
                          Attr{0x30000017, 243}, Attr{0x30000018, 0}, Attr{0x30000020, 40}, Attr{0x30000024, 62},
                          Attr{0x30000028, 0}, Attr{0x30001000, 243}, Attr{0x30001001, 0}})
        EXPECT_EQ(CORE_GetRegionAttr(c.addr), c.machine) << std::hex << c.addr;
    struct Read { uint64_t addr; uint32_t n; int byte; };  // byte: -1 when nothing holds them all
    for (const Read& c : {Read{0x3000000C, 4, 0xAA}, Read{0x3000000E, 4, 0xBB}, Read{0x30000016, 4, -1},
                          Read{0x30000020, 4, 0xDD}, Read{0x30000024, 4, 0xDD}, Read{0x30000026, 4, -1},
                          Read{0x30001000, 1, 0xEE}, Read{0x30001000, 2, -1}}) {
        uint8_t out[4] = {};
        const bool read = CORE_ReadProgramImage(c.addr, c.n, out);
        EXPECT_EQ(read, c.byte >= 0) << std::hex << c.addr << " +" << c.n;
        if (read && c.byte >= 0) EXPECT_EQ(out[0], uint8_t(c.byte)) << std::hex << c.addr << " +" << c.n;
    }
    // The table filled anew answers with its new items only.
    ASSERT_EQ(SNAP_SetMemItems(1, &items[4]), 0);
    EXPECT_EQ(CORE_GetRegionAttr(0x30000000), 0u);
    EXPECT_EQ(CORE_GetRegionAttr(0x30001000), 243u);
}

// The disassembly-script bridge the start-up hands the core-support layer: a
// loaded script's printInstAsm prints the instructions its pattern matches
// (demofirm's nops, objdump's "bf00"); the plug-in prints the others.
TEST_F(EngineHooks, DisassemblyScriptsPrintThroughTheBridge) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(KELVO_DEMOFIRM_ELF)), 0);
    uint64_t nop = 0, other = 0;
    static const std::regex row(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{4})\s+\t(\S+))");
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}).out)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        if (m[2] == "bf00" && !nop) nop = std::stoull(m[1].str(), nullptr, 16);
        if (m[3] == "movs" && !other) other = std::stoull(m[1].str(), nullptr, 16);
    }
    ASSERT_TRUE(nop && other);
    char own[64], text[64];
    ASSERT_EQ(CORE_DisasmInst(other, own, sizeof own), 2);

    TempDir dir;
    WriteFile(dir / "dasm.js",
              "function init() { return Debug.enableOverrideInst([0x00, 0xBF], [0x00, 0xFF]); }\n"
              "function printInstAsm(addr, inst, v) { return 'script nop'; }\n");
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    ASSERT_EQ(scripts->CreateScript(PluginScriptDasm, QString::fromStdString((dir / "dasm.js").string())), 0);
    ASSERT_EQ(scripts->FindScript(QString::fromStdString((dir / "dasm.js").string()))->CallInit(), 0);
    EXPECT_EQ(CORE_DisasmInst(nop, text, sizeof text), 2);
    EXPECT_STREQ(text, "script nop");
    EXPECT_EQ(CORE_DisasmInst(other, text, sizeof text), 2);
    EXPECT_STREQ(text, own) << "not the script's pattern";
    scripts->DeleteAll();
    EXPECT_EQ(CORE_DisasmInst(nop, text, sizeof text), 2);
    EXPECT_STRNE(text, "script nop");
}

// The plot panes of the timeline and of the data and power sampling windows read the trace
// and the device through services the start-up installs (CTimelineWindow::RegisterPaneServices),
// not the first timeline window's constructor.
TEST_F(EngineHooks, ThePlotPanesReadTheTraceThroughTheStartUpsServices) {
    TRC_SetCpuClock(48000000);
    ASSERT_NE(CPlotInputHandler::CpuClock, nullptr);
    EXPECT_EQ(CPlotInputHandler::CpuClock(), 48000000.0);
    TRC_PrepareTimeRefs();
    TRC_ToggleTimeRef(1234, 0);
    ASSERT_EQ(TRC_GetTimeRefCount(), 1);
    ASSERT_NE(CPlotPainter::TimeReferences, nullptr);
    EXPECT_EQ(CPlotPainter::TimeReferences(), QList<int64_t>{1234});
    TRC_ClearTimeRefs();
    ASSERT_NE(CTimelinePainter::TargetRunning, nullptr);
    EXPECT_FALSE(CTimelinePainter::TargetRunning()) << "no target is connected";
    EXPECT_NE(AlignSamplePanes, nullptr);
}

}  // namespace
}  // namespace kelvo::test
