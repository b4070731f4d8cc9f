// The target exception dialog on a real HardFault: a Cortex-M4 program whose
// division by zero escalates to a HardFault runs on QEMU's netduinoplus2 under
// the main window until it stops in HardFault_Handler. The main window's halt
// handler shows the dialog with the ARM core-support plug-in's record, and the
// rows the record lists (CFSR, HFSR) carry the values gdb-multiarch reads with
// x/wx from a twin QEMU halted at the same handler; listed core registers carry
// gdb's `info registers` values there (the stacked frame's SP, EXC_RETURN in LR).
// With KELVO_EXCEPTION_SCREENSHOT set the dialog is saved there as PNG.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>

#include "core_plugin.h"
#include "cortex_m4_core_support.h"
#include "device_data_manager.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "qemu_target.h"
#include "register_window.h"
#include "registers_model.h"
#include "sim_session.h"
#include "symbol_services.h"
#include "target_exception_dialog.h"
#include "tree_view.h"

using namespace kelvo::test;

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const std::string kFaultElf = FAULT_HARD_ELF;

class ExceptionDialogOnQemu : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(kFaultElf);
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_NE(CRegisterWindow::GetInstance(0), nullptr) << "the main window makes register window 0";
        CProject::Instance()->ClearSvdFiles();
        CProject::Instance()->AddSvdFile(QStringLiteral(REG_FIXTURES "/cm4_scb.svd"));
        handler_ = Symbol("HardFault_Handler");
        ASSERT_NE(handler_, 0u);
    }
    void TearDown() override {
        if (CTargetExceptionDialog* d = CTargetExceptionDialog::Existing()) delete d;
        CProject::Instance()->ClearSvdFiles();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    // QEMU, not the simulator, serves the fault program.
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        return StartQemuNetduinoplus2(kFaultElf, dir_ / "qemu", port);
    }
    uint64_t Symbol(const std::string& name) {
        std::smatch m;
        const std::string out = RunTool({KELVO_PEER_ARM_NM, kFaultElf}).out;
        if (!std::regex_search(out, m, std::regex("([0-9a-f]+) T " + name + "\\n"))) return 0;
        return std::stoull(m[1].str(), nullptr, 16) & ~1ull;
    }
    // gdb on a twin QEMU halted at the handler: the words at the addresses, then `info registers`.
    std::map<std::string, uint64_t> Twin(const std::vector<uint64_t>& words) {
        const uint16_t port = FreeTcpPort();
        auto twin = StartQemuNetduinoplus2(kFaultElf, dir_ / "twin", port);
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx",
                                         "-ex", "file " + kFaultElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port),
                                         "-ex", "break *" + std::to_string(handler_), "-ex", "continue"};
        for (uint64_t a : words) argv.insert(argv.end(), {"-ex", "x/wx " + std::to_string(a)});
        argv.insert(argv.end(), {"-ex", "info registers"});
        std::map<std::string, uint64_t> out;
        for (int attempt = 0; attempt < 50 && out.empty(); ++attempt) {  // the twin may still be starting
            const ToolResult r = RunTool(argv);
            if (r.out.find("Breakpoint 1") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const std::regex word("^0x([0-9a-f]+)[^:]*:\\s+0x([0-9a-f]+)\\s*$"), reg("^(\\w+)\\s+0x([0-9a-f]+)");
            for (const std::string& l : SplitLines(r.out)) {
                std::smatch m;
                if (std::regex_search(l, m, word))
                    out["0x" + m[1].str()] = std::stoull(m[2].str(), nullptr, 16);
                else if (std::regex_search(l, m, reg))
                    out[m[1].str()] = std::stoull(m[2].str(), nullptr, 16);
            }
        }
        return out;
    }
    // The dialog's rows by full path, their value cells' texts without digit-group spaces.
    static std::map<QString, QString> Rows(CTargetExceptionDialog* dialog) {
        QAbstractItemModel* shown = dialog->RegisterTree()->model();
        std::map<QString, QString> values;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < shown->rowCount(parent); ++r) {
                const QModelIndex i = shown->index(r, 0, parent);
                values[i.data(48).toString()] =
                    shown->index(r, 2, parent).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' '));
                walk(i);
            }
        };
        walk(QModelIndex());
        return values;
    }
    static void Answered(CTargetExceptionDialog* dialog) {
        auto* proxy = dynamic_cast<QSortFilterProxyModel*>(dialog->RegisterTree()->model());
        ASSERT_NE(proxy, nullptr) << "the register model, not the names-only list";
        const auto* model = dynamic_cast<CRegistersDataModel*>(proxy->sourceModel());
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->PendingReadCount() == 0; }, 10000)) << "reads still pending";
    }
    static QString Hex8(uint64_t v) { return QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0')); }

    uint64_t handler_ = 0;
};

TEST_F(ExceptionDialogOnQemu, HardFaultShowsTheListedRegistersWithGdbsValues) {
    constexpr uint64_t kCfsr = 0xE000ED28, kHfsr = 0xE000ED2C;
    const std::map<std::string, uint64_t> gdb = Twin({kCfsr, kHfsr});
    ASSERT_TRUE(gdb.count("0xe000ed28") && gdb.count("0xe000ed2c") && gdb.count("sp") && gdb.count("lr"))
        << "gdb on the twin QEMU gave no values";
    EXPECT_NE(gdb.at("0xe000ed2c") & 0x40000000u, 0u) << "FORCED: the fault escalated";

    // Run into the handler: the main window's halt handler shows the dialog.
    const size_t before = rec_.halts.size();
    ASSERT_EQ(Run(Job(HT_SET_BP, handler_, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
    ASSERT_EQ(rec_.halts.back().first, handler_);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return CTargetExceptionDialog::Existing() && CTargetExceptionDialog::Existing()->isVisible(); }, 10000))
        << "no dialog after the halt in the handler";
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Existing();
    EXPECT_EQ(dialog->windowTitle(), "HardFault");
    EXPECT_TRUE(dialog->textEdit->toPlainText().contains("FORCED")) << dialog->textEdit->toPlainText().toStdString();
    Answered(dialog);
    std::map<QString, QString> rows = Rows(dialog);
    QStringList paths;
    for (const auto& [path, value] : rows) paths << path;
    EXPECT_EQ(paths, QStringList({"Peripherals", "Peripherals.SCB", "Peripherals.SCB.CFSR", "Peripherals.SCB.HFSR"}))
        << "the record's registers under their groups";
    EXPECT_EQ(rows["Peripherals.SCB.CFSR"], Hex8(gdb.at("0xe000ed28")));
    EXPECT_EQ(rows["Peripherals.SCB.HFSR"], Hex8(gdb.at("0xe000ed2c")));
    EXPECT_TRUE(dialog->RegisterTree()->isColumnHidden(1));
    const QModelIndex cfsr = dialog->RegisterTree()->model()->index(0, 2, dialog->RegisterTree()->model()->index(
        0, 0, dialog->RegisterTree()->model()->index(0, 0)));
    EXPECT_GE(dialog->RegisterTree()->columnWidth(2),
              dialog->RegisterTree()->fontMetrics().horizontalAdvance(cfsr.data().toString()))
        << "the value column shows the whole value";
    if (const char* shot = std::getenv("KELVO_EXCEPTION_SCREENSHOT")) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog->grab().save(QString::fromLocal8Bit(shot)));
    }

    // A record naming core registers: the exception frame's stack pointer and EXC_RETURN.
    TargetExceptionRecord core = dialog->Record();
    std::snprintf(core.registers, sizeof core.registers, "%s", "SP,LR,xPSR");
    dialog->ShowException(&core);
    Answered(dialog);
    rows = Rows(dialog);
    ASSERT_TRUE(rows.count("CPU.Core.SP") && rows.count("CPU.Core.LR") && rows.count("CPU.Core.xPSR"));
    EXPECT_EQ(rows["CPU.Core.SP"], Hex8(gdb.at("sp")));
    EXPECT_EQ(rows["CPU.Core.LR"], Hex8(gdb.at("lr")));
    EXPECT_EQ(rows["CPU.Core.xPSR"].section(QLatin1Char('('), 0, 0), Hex8(gdb.at("xpsr"))) << "the flags follow in parentheses";
    EXPECT_EQ(gdb.at("xpsr") & 0x1FF, 3u) << "IPSR: HardFault";
    EXPECT_EQ(gdb.at("lr") & 0xFFFFFFF0u, 0xFFFFFFF0u) << "EXC_RETURN";
}

}  // namespace
