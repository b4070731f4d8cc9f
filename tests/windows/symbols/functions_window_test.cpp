// The Functions window's rows on demofirm against binutils: the functions with
// code are readelf's FUNC symbols (name, address without the Thumb bit, size)
// and each row's instruction count is objdump's count over the function's range.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstring>
#include <map>
#include <regex>

#include "core_layer.h"
#include "core_plugin.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "functions_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"

using namespace kelvo::test;

namespace {

TEST(FunctionsWindow, RowsAreReadelfsFunctionsWithObjdumpsCounts) {
    KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
    ASSERT_EQ(CORE_InitPlugin(&record), 0);
    CORE_RegisterWithProgramFile();
    ELFW_RegisterServices();
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    CFunctionsWindow* window = CFunctionsWindow::GetInstance();
    window->show();  // a window builds its rows for a program while it is shown
    window->OnProgramFileOpened(QStringLiteral(KELVO_DEMOFIRM_ELF));
    CFunctionsDataModel* model = window->Model();

    // "    12: 08000195    80 FUNC    LOCAL  DEFAULT    2 _CalcPrimes". Aliases
    // (reset_handler / Reset_Handler) are one function: compared by address.
    std::map<uint64_t, uint64_t> sizeAt;      // readelf's functions with a size
    std::map<std::string, uint64_t> anyFunc;  // every FUNC symbol, labels of size 0 too
    std::regex sym("^\\s*\\d+: ([0-9a-f]+)\\s+(\\d+) FUNC\\s+\\w+\\s+\\w+\\s+\\S+ (\\S+)$");
    for (const std::string& l : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-sW", KELVO_DEMOFIRM_ELF}).out)) {
        std::smatch m;
        if (!std::regex_search(l, m, sym)) continue;
        const uint64_t address = std::stoull(m[1].str(), nullptr, 16) & ~1ull, size = std::stoull(m[2].str());
        anyFunc[m[3].str()] = address;
        if (size > 0) sizeAt[address] = size;
    }
    ASSERT_GT(sizeAt.size(), 5u);
    std::map<uint64_t, uint64_t> ours;
    for (const auto& row : model->Rows()) {
        const std::string name = model->index(row->Index, CFunctionsDataModel::kColName).data().toString().toStdString();
        if (row->Size == 0) continue;
        ours[row->Address] = row->Size;
        ASSERT_TRUE(anyFunc.count(name)) << name << " is no function of readelf";
        EXPECT_EQ(anyFunc[name], row->Address) << name;
    }
    for (const auto& [address, size] : sizeAt) {
        ASSERT_TRUE(ours.count(address)) << std::hex << address << " has no row";
        EXPECT_EQ(ours[address], size) << std::hex << address;
    }

    for (const auto& row : model->Rows()) {
        if (row->Size == 0) continue;
        const ToolResult dump = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "--start-address=" + std::to_string(row->Address),
                                         "--stop-address=" + std::to_string(row->Address + row->Size), KELVO_DEMOFIRM_ELF});
        int insts = 0;
        for (const std::string& line : SplitLines(dump.out))
            insts += std::regex_search(line, std::regex("^ +[0-9a-f]+:\\t[0-9a-f]{4}( [0-9a-f]{4})? +\\t[^.]"));
        EXPECT_EQ(row->NumInsts, insts) << model->index(row->Index, 0).data().toString().toStdString();
        EXPECT_EQ(model->index(row->Index, CFunctionsDataModel::kColAddress).data(ROLE_EXPORT_TEXT).toString(),
                  QStringLiteral("0x%1").arg(row->Address, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
    }
    ELFW_Close();
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
}

}  // namespace
