// The Source Files window offscreen: its rows against gdb-multiarch's
// `info sources` on demofirm, and on a program built here whose header is
// named through two folder spellings and whose second source file is deleted
// after the build; the open, alias and locate commands it runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QTest>

#include <cstring>
#include <regex>
#include <set>

#include "action_ids.h"
#include "action_invocation.h"
#include "action_recorder.h"
#include "core_plugin.h"
#include "core_layer.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "native_plugin_gate.h"
#include "elfw_state.h"
#include "gui_actions.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "source_files_window.h"
#include "text_util.h"
#include "tree_view.h"

using namespace kelvo::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class SourceFilesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ELFW_RegisterServices();
        window = CSourceFilesWindow::GetInstance();
        model = window->Model();
        window->resize(600, 400);
    }
    void TearDown() override {
        window->Clear();
        ELFW_Close();
    }
    void Open(const std::string& elf) {
        ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0) << elf;
        window->OnProgramFileOpened(QString::fromStdString(elf));
    }
    // The row of a file name; of several, the one with code.
    int RowOf(const QString& fileName) const {
        int found = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, CSourceFilesDataModel::kColFile).data().toString() == fileName &&
                (found < 0 || model->GetItem(model->index(r, 0)).HasCode()))
                found = r;
        return found;
    }
    QString Cell(int row, int column) const { return model->index(row, column).data().toString(); }

    CSourceFilesWindow* window = nullptr;
    CSourceFilesDataModel* model = nullptr;
};

TEST_F(SourceFilesWindowTest, DemofirmRowsAreGdbsSources) {
    KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    const ToolResult gdb =
        RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + std::string(KELVO_DEMOFIRM_ELF), "-ex", "info sources"});
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    // gdb lists the files comma-separated after the program's name.
    std::set<std::string> want;
    for (const std::string& line : SplitLines(gdb.out)) {
        if (line.find(".c") == std::string::npos && line.find(".S") == std::string::npos && line.find(".h") == std::string::npos)
            continue;
        std::stringstream list(line);
        for (std::string item; std::getline(list, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            if (!item.empty() && item.back() != ':') want.insert(QFileInfo(QString::fromStdString(item)).fileName().toStdString());
        }
    }
    ASSERT_FALSE(want.empty()) << gdb.out;
    // Instructions are counted by the core's analysis: the Cortex-M plug-in.
    NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
    ASSERT_EQ(CORE_InitPlugin(&record), 0);
    CORE_RegisterWithProgramFile();  // as the application's start-up does
    struct Unload {
        ~Unload() {
            CORE_DeinitPlugin();
            NativePlugin_ClearTrustedFolders();
        }
    } unload;
    Open(KELVO_DEMOFIRM_ELF);
    std::set<std::string> ours;
    for (int r = 0; r < model->rowCount(); ++r) ours.insert(Cell(r, CSourceFilesDataModel::kColFile).toStdString());
    EXPECT_EQ(ours, want);

    const int c = RowOf(QStringLiteral("demofirm.c"));
    ASSERT_GE(c, 0);
    EXPECT_EQ(Cell(c, CSourceFilesDataModel::kColStatus), QStringLiteral("compiled"));
    EXPECT_FALSE(Cell(c, CSourceFilesDataModel::kColSize).isEmpty());
    // Instructions in the file's code: objdump's count over the same range.
    const SourceFileRow& code = model->GetItem(model->index(c, 0));
    ASSERT_TRUE(code.HasCode());
    uint64_t insts = 0, bytes = 0;
    for (const AddrRange& r : ELFW_GetFileAddrRanges(code.FileId)) {
        const ToolResult dump = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "--start-address=" + std::to_string(r.start),
                                         "--stop-address=" + std::to_string(r.start + r.size), KELVO_DEMOFIRM_ELF});
        for (const std::string& line : SplitLines(dump.out))
            insts += std::regex_search(line, std::regex("^ +[0-9a-f]+:\\t[0-9a-f]{4}( [0-9a-f]{4})? +\\t[^.]"));
        bytes += r.size;
    }
    EXPECT_EQ(model->index(c, CSourceFilesDataModel::kColInsts).data(ROLE_RAW_VALUE).toULongLong(), insts);
    EXPECT_EQ(model->index(c, CSourceFilesDataModel::kColSize).data(ROLE_RAW_VALUE).toULongLong(), bytes);
    const int h = RowOf(QStringLiteral("stddef.h"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(Cell(h, CSourceFilesDataModel::kColStatus), QStringLiteral("included"));
    EXPECT_EQ(Cell(h, CSourceFilesDataModel::kColSize), QString()) << "no code: no size";
    EXPECT_EQ(Cell(h, CSourceFilesDataModel::kColInsts), QStringLiteral("0"));

    // The table of source files for the rest of the debugger.
    const SourceFileRow& row = model->GetItem(model->index(c, 0));
    EXPECT_EQ(&model->GetFileInfo(row.FileId), &row);
    EXPECT_EQ(model->GetFileInfo(0xFFFFFF).Path, QString()) << "an unknown id gives the default entry";
    EXPECT_EQ(model->GetFileInfo(0xFFFFFF).FileId, 0u);
    EXPECT_EQ(window->GetFileList().size(), model->rowCount());
    EXPECT_TRUE(window->GetFileList().contains(row.Path));
}

TEST_F(SourceFilesWindowTest, MergedPathsMissingFilesAndTheirCommands) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_GCC));
    TempDir dir;
    const std::filesystem::path src = dir / "src";
    std::filesystem::create_directories(src / "inc");
    std::filesystem::copy(SYMWIN_FIXTURES, src, std::filesystem::copy_options::recursive);
    const std::string elf = (dir / "files.elf").string();
    const ToolResult cc = RunTool({KELVO_PEER_ARM_GCC, "-mcpu=cortex-m4", "-mthumb", "-g", "-O0", "-nostdlib", "-e", "main",
                                   "-o", elf, (src / "files_main.c").string(), (src / "files_helper.c").string()});
    ASSERT_EQ(cc.exitCode, 0) << cc.err;
    // The second source exists only under a name with a quote in it now.
    std::filesystem::rename(src / "files_helper.c", src / "files_\"helper.c");
    Open(elf);

    // Paths that normalise alike are one row; compiler pseudo-files are not listed.
    int headers = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString name = Cell(r, CSourceFilesDataModel::kColFile);
        EXPECT_FALSE(name.contains(u'<')) << name.toStdString();
        headers += name == QLatin1String("files_util.h");
    }
    EXPECT_EQ(headers, 1);

    const int helper = RowOf(QStringLiteral("files_helper.c"));
    const int main = RowOf(QStringLiteral("files_main.c"));
    ASSERT_GE(helper, 0);
    ASSERT_GE(main, 0);
    EXPECT_EQ(Cell(helper, CSourceFilesDataModel::kColStatus), QStringLiteral("compiled"));
    EXPECT_FALSE(model->GetItem(model->index(helper, 0)).Exists);

    ActionRecorder rec({ID_FILE_OPEN, ID_FILE_SELECT_IN_EXPLORER, ID_FILE_LOCATE_ON_DISK, ID_PROJ_ADD_FILE_ALIAS});
    // File.Open's argument as the window handed it over (before the command unquotes it).
    auto openArgument = [] { return GetAction(ID_FILE_OPEN)->data().toStringList().value(0); };
    CTreeView* view = window->GetView();
    auto select = [&](int row, int column) { view->setCurrentIndex(window->ToViewIndex(model->index(row, column))); };

    // A missing file: the context menu offers to locate it.
    select(helper, 0);
    QList<QAction*> menu = window->ContextMenuActions();
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0], GetAction(ID_FILE_LOCATE_ON_DISK));
    // A present file: show it and select it in the file view.
    select(main, 0);
    menu = window->ContextMenuActions();
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0], window->OpenAction());
    EXPECT_EQ(menu[1], GetAction(ID_FILE_SELECT_IN_EXPLORER));

    // Return opens the current row's file from any column; activating the Path cell does not.
    const QString mainPath = model->GetItem(model->index(main, 0)).Path;
    select(main, CSourceFilesDataModel::kColStatus);
    window->OnItemActivated(model->index(main, CSourceFilesDataModel::kColStatus));
    window->OnItemActivated(model->index(main, CSourceFilesDataModel::kColPath));
    ASSERT_EQ(rec.runs.size(), 1) << rec.runs.join(u'\n').toStdString();
    EXPECT_EQ(rec.runs[0], QStringLiteral("2: %1").arg(mainPath));

    // Editing the path: the same text asks nothing, another text adds an alias.
    rec.runs.clear();
    const QModelIndex path = model->index(helper, CSourceFilesDataModel::kColPath);
    const QString oldPath = path.data().toString();
    const QString newPath = QString::fromStdString((src / "moved" / "files_helper.c").string());
    EXPECT_TRUE(model->setData(path, oldPath, Qt::EditRole));
    EXPECT_TRUE(rec.runs.isEmpty());
    EXPECT_TRUE(model->setData(path, newPath, Qt::EditRole));
    ASSERT_EQ(rec.runs.size(), 1);
    EXPECT_EQ(rec.runs[0], QStringLiteral("163: %1|%2").arg(oldPath, newPath));

    // A path with a quote in it reaches File.Open as one quoted argument with
    // its inner quote escaped: unescaped, it is the path again.
    const QString quoted = QString::fromStdString((src / "files_\"helper.c").string());
    model->RenamePath(model->GetItem(model->index(helper, 0)).Path, quoted);
    rec.runs.clear();
    select(helper, 0);
    window->OnActionOpenTriggered();
    ASSERT_EQ(rec.runs.size(), 1);
    const QString argument = openArgument();
    EXPECT_TRUE(argument.startsWith(u'"') && argument.endsWith(u'"')) << argument.toStdString();
    int errorPos = 0;
    EXPECT_EQ(UtilUnescapeQuotes(argument.mid(1, argument.size() - 2), &errorPos, nullptr), quoted);
    EXPECT_EQ(errorPos, -1);

    // Put back under its own name, the file is found by the next fill: what
    // one fill saw on disk is not kept for the next.
    std::filesystem::rename(src / "files_\"helper.c", src / "files_helper.c");
    window->OnProgramFileOpened(QString::fromStdString(elf));
    const int found = RowOf(QStringLiteral("files_helper.c"));
    ASSERT_GE(found, 0);
    EXPECT_TRUE(model->GetItem(model->index(found, 0)).Exists);
}

}  // namespace
