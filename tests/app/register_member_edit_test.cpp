// A value narrower than the register that holds it, edited with real keys in
// Local Data on the main window (a double click on the row's Value cell, the
// text, Return): a union's one-byte and two-byte members at the register's low
// end, and a float in a double-width floating register (RV32GC, RV64GC), over
// fixtures/register_members.c at -O2 on kelvo-sim, which the session starts. gdb
// makes the same edits on a twin kelvo-sim halted at the same line; the union,
// the float and their whole registers read by gdb as a second client of the
// session's kelvo-sim are the twin's. Before, the member was written as the
// whole register: the register's other bytes became 0 (the union's other
// members lost, the float's NaN-boxing gone); and the second edit's typed text
// was replaced in its open editor by the value read again after the first, so
// the old value was written back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <regex>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "cell_edit_keys.h"
#include "core_plugin.h"
#include "device.h"
#include "device_test_util.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_session.h"
#include "model_view_window.h"
#include "native_plugin_gate.h"
#include "symbols_model.h"
#include "sysvar.h"
#include "tree_view.h"

namespace kelvo::test {
namespace {

struct Edit {
    std::vector<const char*> path;  // the row's names from the top: "w", "byte"
    const char* typed;              // the keys typed into its Value cell
    const char* gdbSet;             // gdb's same edit on the twin
};

struct Build {
    const char* name;
    const char* elf;
    const char* device;
    const char* simMemory;  // the session's kelvo-sim memory
    const char* simAdd;     // and its further options
    std::vector<std::string> twinSim;
    std::vector<std::string> gdbStart;  // gdb's commands after its load on the twin
    std::vector<std::string> reads;     // gdb's reads compared after the edits
    std::vector<Edit> edits;
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

const Edit kByte{{"w", "byte"}, "0x5A", "set var w.byte = 0x5A"};
const Edit kHalf{{"w", "half"}, "0x6B7C", "set var w.half = 0x6B7C"};
const Edit kFloat{{"f"}, "1.25", "set var f = 1.25"};

const Build kBuilds[] = {
    {"CortexM4F", KELVO_REGMEMBERS_M4F_ELF, "STM32F401CB", "RX,08000000,20000;RWX,20000000,10000", "+vfp4d16sp",
     {"+arm-cortex-m4", "+vfp4d16sp", "--mem", "RX,08000000,20000", "--mem", "RWX,20000000,10000"},
     {"set $sp = *(unsigned int *)0x08000000"},
     {"print/x w", "print/x $r0"},
     {kByte, kHalf}},
    {"RV32GC", KELVO_REGMEMBERS_RV32_ELF, "RV32", "RWX,80000000,8000000", "",
     {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"},
     {},
     {"print/x w", "print/x $a0", "print f", "print/x $fa0.double"},
     {kByte, kHalf, kFloat}},
    {"RV64GC", KELVO_REGMEMBERS_RV64_ELF, "RV64", "RWX,80000000,8000000", "",
     {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"},
     {},
     {"print/x w", "print/x $a0", "print f", "print/x $fa0.double"},
     {kByte, kHalf, kFloat}},
};

// "register_members.c:<line>" of the marked line.
std::string StopLine() {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_REGMEMBERS_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("// stop: members") != std::string::npos && lines[i].rfind("//", 0) != 0)
            return "register_members.c:" + std::to_string(i + 1);
    return std::string();
}

// gdb's "$N = value" texts of the reads, in order.
std::vector<std::string> Reads(const std::string& out) {
    std::vector<std::string> values;
    static const std::regex read(R"(<<read>>\s*\$\d+ = ([^\n]*))");
    for (std::sregex_iterator it(out.begin(), out.end(), read), end; it != end; ++it) values.push_back((*it)[1]);
    return values;
}

std::vector<std::string> ReadCommands(const Build& b) {
    std::vector<std::string> commands;
    for (const std::string& r : b.reads) commands.insert(commands.end(), {"echo \\n<<read>> ", r});
    return commands;
}

class RegisterMemberEdit : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        for (const char* peer : {KELVO_PEER_GDB, KELVO_SIM_PATH, GetParam().elf}) KELVO_REQUIRE_PEER(std::string(peer));
        window_ = StartMainWindowForSession();
        dev_ = CDevice::GetInstance();
        ASSERT_NO_FATAL_FAILURE(ShowActive(window_, 1280, 800));
    }
    void TearDown() override {
        EndMainWindowSession(window_, dev_);
    }
    static int Id(const char* command) { return FindActionIdByCommandName(QString::fromLatin1(command)); }
    void Settle() {
        EXPECT_EQ(RunAction(Id("Window.WaitForUpdateComplete"), QStringLiteral("5000")), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    bool HaltedAt(const std::function<bool(uint64_t)>& where) {
        return QTest::qWaitFor([&] { return dev_->halted.load() && dev_->ValidPC() != kNone64 && where(dev_->ValidPC()); },
                               30000);
    }
    // The session as a project sets it up (the device, the simulator on a free
    // port, the program), started and run to the marked line.
    void StartAtStop(const Build& b, const std::string& stop) {
        simPort_ = FreeTcpPort();
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD, QStringLiteral("--port %1 --TelnetPort %2 %3")
                                                          .arg(simPort_)
                                                          .arg(FreeTcpPort())
                                                          .arg(QLatin1String(b.simAdd))),
                  0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, QString::fromLatin1(b.simMemory)), 0);
        ASSERT_EQ(RunAction(ID_SET_DEVICE, QString::fromLatin1(b.device)), 0);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, QStringLiteral("Simulator"), QString()), 0);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromLatin1(b.elf)), 0);
        ASSERT_EQ(RunAction(ID_DEBUG_START), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dev_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 60000));
        ASSERT_TRUE(HaltedAt([](uint64_t) { return true; }));
        Settle();
        const uint64_t start = dev_->ValidPC();
        ASSERT_EQ(RunAction(Id("Break.SetOnSrc"), QString::fromStdString(stop)), 0);
        ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
        ASSERT_TRUE(HaltedAt([&](uint64_t pc) { return pc != start; })) << "no halt at " << stop;
        Settle();
    }
    // The row of Local Data at the names' path, its parents opened by the keyboard.
    QModelIndex Row(CTreeView* view, const std::vector<const char*>& path) {
        QAbstractItemModel* model = view->model();
        QModelIndex parent;
        for (size_t depth = 0; depth < path.size(); ++depth) {
            QModelIndex found;
            const bool there = QTest::qWaitFor(
                [&] {
                    for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r)
                        if (model->index(r, CSymbolsDataModel::kColName, parent).data().toString() == QLatin1String(path[depth]))
                            found = model->index(r, CSymbolsDataModel::kColName, parent);
                    return found.isValid();
                },
                10000);
            if (!there) return {};
            if (depth + 1 < path.size() && !view->isExpanded(found)) {
                view->scrollTo(found);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
                QTest::keyClick(view, Qt::Key_Right);
                if (!QTest::qWaitFor([&] { return view->isExpanded(found) && model->rowCount(found) > 0; }, 10000))
                    return {};
            }
            parent = found;
        }
        return parent;
    }

    uint16_t simPort_ = 0;
    TempDir dir_;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
};

TEST_P(RegisterMemberEdit, OnlyTheValuesBytesOfItsRegisterChange) {
    const Build& b = GetParam();
    const std::string stop = StopLine();
    ASSERT_FALSE(stop.empty());

    // The twin: gdb's edits at the same line, then its reads.
    std::filesystem::create_directories(dir_ / "twin");
    const uint16_t twinPort = FreeTcpPort();
    std::vector<std::string> twinArgs{KELVO_SIM_PATH, "--port", std::to_string(twinPort), "--TelnetPort",
                                      std::to_string(FreeTcpPort())};
    twinArgs.insert(twinArgs.end(), b.twinSim.begin(), b.twinSim.end());
    BackgroundProcess twin(twinArgs, dir_ / "twin");
    std::vector<std::string> twinCommands{"load"};
    twinCommands.insert(twinCommands.end(), b.gdbStart.begin(), b.gdbStart.end());
    twinCommands.insert(twinCommands.end(), {"break " + stop, "continue"});
    for (const Edit& e : b.edits) twinCommands.push_back(e.gdbSet);
    for (const std::string& c : ReadCommands(b)) twinCommands.push_back(c);
    twinCommands.insert(twinCommands.end(), {"echo \\n<<done>>\\n", "disconnect"});
    const std::string twinOut = GdbBatch(b.elf, twinPort, twinCommands, "<<done>>");
    const std::vector<std::string> expected = Reads(twinOut);
    ASSERT_EQ(expected.size(), b.reads.size()) << twinOut;

    ASSERT_NO_FATAL_FAILURE(StartAtStop(b, stop));
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QStringLiteral("Local Data")), 0);
    auto* locals = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Local Data")));
    ASSERT_NE(locals, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return locals->GetDock() && locals->GetDock()->isVisible(); }, 5000));
    Settle();
    CTreeView* view = locals->GetView();
    const auto session = [&] {
        std::vector<std::string> commands = ReadCommands(b);
        commands.insert(commands.end(), {"echo \\n<<done>>\\n", "disconnect"});
        return GdbBatch(b.elf, simPort_, commands, "<<done>>");
    };
    const std::string before = session();

    for (const Edit& e : b.edits) {
        SCOPED_TRACE(e.gdbSet);
        const QModelIndex name = Row(view, e.path);
        ASSERT_TRUE(name.isValid()) << "Local Data has no row " << e.path.back();
        ASSERT_NO_FATAL_FAILURE(
            EditCellByKeys(view, name.sibling(name.row(), CSymbolsDataModel::kColValue), QLatin1String(e.typed)));
        Settle();
    }

    const std::string out = session();
    const std::vector<std::string> shown = Reads(out);
    ASSERT_EQ(shown.size(), b.reads.size()) << out;
    for (size_t i = 0; i < b.reads.size(); ++i)
        EXPECT_EQ(shown[i], expected[i]) << b.reads[i] << " (before the edits: " << before << ")";
}

INSTANTIATE_TEST_SUITE_P(Cores, RegisterMemberEdit, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
