// The register window on demofirm halted at main on kelvo-sim, with
// gdb-multiarch attached to the same server as a second client: every CPU
// register row equals gdb's `info registers` (at main and after a step), an
// edited value reads back through gdb, the system control block rows equal
// `x/wx`, writes to a fixture peripheral placed in RAM leave what the write
// side effect says, and the services other subsystems call (expression
// operands, register ranges, the register source of Target.GetReg, DWARF
// register names) answer from the window the main window created.
#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QTest>

#include <cstring>
#include <map>
#include <regex>

#include "action_ids.h"
#include "core_plugin.h"
#include "cortex_m4_core_support.h"
#include "native_plugin_gate.h"
#include <QFileInfo>
#include "device_data_manager.h"
#include "device_events.h"
#include "elfw_addr_ranges.h"
#include "expression.h"
#include "project.h"
#include "register_selection_dialog.h"
#include "snapshot_dialog.h"
#include "dock_window.h"
#include "symbol_services.h"
#include "reg_access.h"
#include "symbol.h"
#include "tree_view.h"
#include "register_access.h"
#include "action_invocation.h"
#include "command_console.h"
#include "call_stack.h"
#include "gui_actions.h"
#include "target_exception_dialog.h"
#include "main_window.h"
#include "elfw_open.h"
#include <QSignalSpy>
#include "register_services.h"
#include "register_window.h"
#include "registers_model.h"
#include "sim_session.h"

using namespace kelvo::test;

namespace {

class RegisterWindowOnSim : public SimSession {
protected:
    // The system control space as memory of the simulator, so that its words can be read by both clients.
    RegisterWindowOnSim() { extraSimArgs_ = {"--mem", "RW,E000E000,1000"}; }
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        // To main: a breakpoint and a run.
        const auto nm = RunTool({KELVO_PEER_ARM_NM, kElf});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(nm.out, m, std::regex("([0-9a-f]+) T main\\n")));
        main_ = std::stoull(m[1].str(), nullptr, 16) & ~1ull;
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_SET_BP, main_, BP_STATE_SET, BP_TYPE_ANY)), 0);
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        ASSERT_EQ(rec_.halts.back().first, main_);

        window = CRegisterWindow::GetInstance(0);
        ASSERT_NE(window, nullptr) << "the main window makes register window 0";
        CProject::Instance()->ClearSvdFiles();
        CProject::Instance()->AddSvdFile(QStringLiteral(REG_FIXTURES "/cm4_scb.svd"));
        CProject::Instance()->AddSvdFile(QStringLiteral(REG_FIXTURES "/fixture_device.svd"));
        model = window->Model();
        // The window reads the files beside the GUI and shows them once they are in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsUpdating(); }, 20000));
        ASSERT_EQ(model->rowCount(), 2) << "CPU (the core's own file) and Peripherals";
    }
    void TearDown() override {
        CProject::Instance()->ClearSvdFiles();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }

    // gdb-multiarch as a second client of the same server; it leaves without detaching.
    std::string Gdb(const std::vector<std::string>& commands) {
        std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                         "file " + kElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port_)};
        for (const auto& c : commands) argv.insert(argv.end(), {"-ex", c});
        argv.insert(argv.end(), {"-ex", "disconnect"});
        const ToolResult r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    std::map<std::string, uint64_t> GdbRegisters(const std::vector<std::string>& before = {}) {
        std::map<std::string, uint64_t> regs;
        std::regex line("^(\\w+)\\s+0x([0-9a-f]+)");
        std::vector<std::string> commands = before;
        commands.push_back("info registers");
        for (const std::string& l : SplitLines(Gdb(commands))) {
            std::smatch m;
            if (std::regex_search(l, m, line)) regs[m[1].str()] = std::stoull(m[2].str(), nullptr, 16);
        }
        return regs;
    }
    uint64_t GdbWord(uint64_t address) {
        std::smatch m;
        const std::string out = Gdb({"x/wx " + std::to_string(address)});
        EXPECT_TRUE(std::regex_search(out, m, std::regex(":\\s+0x([0-9a-f]+)"))) << out;
        return m.empty() ? ~0ull : std::stoull(m[1].str(), nullptr, 16);
    }
    // The row's value as the window reads it now (caches dropped: gdb may have written).
    bool Value(const QString& path, uint64_t* value) {
        CDeviceDataManager::GetInstance()->InvalidateAll();
        model->ResetValues();
        CNode* node = model->Tree().FindNode(path, true);
        EXPECT_NE(node, nullptr) << path.toStdString();
        const QModelIndex index = model->IndexOfNode(node);
        model->RequestItemData(index);
        Answered(model);
        return model->GetCachedValue(node, value);
    }
    // The reads the model asked for come back as the device's read-finished events.
    static void Answered(const CRegistersDataModel* m) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return m->PendingReadCount() == 0; }, 10000)) << "reads still pending";
    }
    // Types a value into the row's value cell, as the user does.
    bool Edit(const QString& path, const QString& text) {
        const QModelIndex index = model->IndexOfNode(model->Tree().FindNode(path, true), CRegistersDataModel::kColValue);
        EXPECT_TRUE(model->flags(index) & Qt::ItemIsEditable) << path.toStdString();
        return model->setData(index, text, Qt::EditRole);
    }
    // Waits for the queued writes to reach the target.
    void Settle() {
        for (uint32_t type : {uint32_t(HT_WRITE_MEM), uint32_t(HT_WRITE_REGS)}) dev_->WaitForJobCompletionOrTO(type, true, 10000);
        // The writes' reports reach the windows now (a report still on its way
        // would drop the values read after it), as the product's own waits deliver them.
        while (CDeviceEventWorker::HasPendingEvents()) CDeviceEventWorker::DrainEvents();
        QCoreApplication::processEvents();
    }

    uint64_t main_ = 0;
    CRegisterWindow* window = nullptr;
    CRegistersDataModel* model = nullptr;
};

// The same session with the simulator told of an FPU with Advanced SIMD (the
// core's own FPv4-SP-D16 has no q registers): its d and q registers are served.
class RegisterWindowOnSimWithFpu : public RegisterWindowOnSim {
protected:
    RegisterWindowOnSimWithFpu() {
        extraSimArgs_.push_back("+vfp4d16sp");
        extraSimArgs_.push_back("+neon");
    }
    // gdb's 128-bit value of a q register as two 64-bit halves (it leaves off leading zeros).
    std::pair<uint64_t, uint64_t> GdbWide(const std::string& name) {
        std::smatch m;
        const std::string out = Gdb({"p/x $" + name});
        EXPECT_TRUE(std::regex_search(out, m, std::regex("= 0x([0-9a-f]+)"))) << out;
        const std::string digits = m.empty() ? "0" : m[1].str();
        const size_t split = digits.size() > 16 ? digits.size() - 16 : 0;
        return {split ? std::stoull(digits.substr(0, split), nullptr, 16) : 0,
                std::stoull(digits.substr(split), nullptr, 16)};
    }
};

const std::pair<const char*, const char*> kCore[] = {
    {"R0", "r0"}, {"R1", "r1"},   {"R2", "r2"},   {"R3", "r3"},   {"R4", "r4"}, {"R5", "r5"},
    {"R6", "r6"}, {"R7", "r7"},   {"R8", "r8"},   {"R9", "r9"},   {"R10", "r10"}, {"R11", "r11"},
    {"R12", "r12"}, {"SP", "sp"}, {"LR", "lr"},   {"PC", "pc"},   {"xPSR", "xpsr"},
};

}  // namespace

TEST_F(RegisterWindowOnSim, CpuRowsEqualGdbAtMainAndAfterAStep) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "at main" : "after a step");
        const auto gdb = GdbRegisters();
        ASSERT_TRUE(gdb.count("pc")) << "gdb answered";
        if (pass == 0) EXPECT_EQ(gdb.at("pc"), main_);
        for (const auto& [ours, theirs] : kCore) {
            uint64_t v = 0;
            ASSERT_TRUE(Value(QStringLiteral("CPU.Core.") + QLatin1String(ours), &v)) << ours;
            EXPECT_EQ(v, gdb.at(theirs)) << ours;
        }
        // The status register shows its flags beside the value.
        const QModelIndex psr = model->IndexOfNode(model->Tree().FindNode(QStringLiteral("CPU.Core.xPSR"), true), 2);
        EXPECT_TRUE(psr.data().toString().contains(QRegularExpression(QStringLiteral("\\([NnZzCcVvQqTt]{6}\\)"))))
            << psr.data().toString().toStdString();
        if (pass == 0) {
            const size_t before = rec_.halts.size();
            ASSERT_EQ(Run(Job(HT_STEP_INST)), 0);
            QTest::qWaitFor([&] { return dev_->halted.load() && rec_.halts.size() >= before; }, 5000);
        }
    }
}

// The System group on kelvo-sim, which serves some of its registers and not
// others: a register gdb reads shows gdb's value, one the server does not
// serve fails on its own and takes no other row of the group with it.
TEST_F(RegisterWindowOnSim, SystemGroupRowsEqualGdbWhereTheServerServesThem) {
    const CNode* group = model->Tree().FindNode(QStringLiteral("CPU.System"), true);
    ASSERT_NE(group, nullptr);
    int served = 0;
    for (const CNode* c : group->children) {
        if (c->kind != RK_REGISTER) continue;
        SCOPED_TRACE(c->name.toStdString());
        std::smatch m;
        const std::string out = Gdb({"p/x $" + c->name.toLower().toStdString()});
        const bool gdbReads = std::regex_search(out, m, std::regex("= 0x([0-9a-f]+)"));
        uint64_t v = 0;
        const bool shown = Value(QStringLiteral("CPU.System.") + c->name, &v);
        const QString text = model->IndexOfNode(c, CRegistersDataModel::kColValue).data().toString();
        if (!gdbReads) {
            EXPECT_FALSE(shown) << "gdb: " << out;
            continue;
        }
        ++served;
        ASSERT_TRUE(shown) << text.toStdString();
        EXPECT_EQ(v, std::stoull(m[1].str(), nullptr, 16));
        EXPECT_FALSE(text.contains(QLatin1Char('-'))) << text.toStdString();
    }
    EXPECT_GE(served, 2) << "PRIMASK and BASEPRI at least";
}

TEST_F(RegisterWindowOnSim, EditedValuesReadBackThroughGdb) {
    ASSERT_TRUE(Edit(QStringLiteral("CPU.Core.R5"), QStringLiteral("12345678")));
    Settle();
    EXPECT_EQ(GdbRegisters().at("r5"), 0x12345678u);
    uint64_t v = 0;
    ASSERT_TRUE(Value(QStringLiteral("CPU.Core.R5"), &v));
    EXPECT_EQ(v, 0x12345678u);
    // A read-only register cannot be edited.
    const QModelIndex cpuid =
        model->IndexOfNode(model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID"), true), 2);
    EXPECT_FALSE(model->flags(cpuid) & Qt::ItemIsEditable);
}

// A 128-bit q row typed in whole, in the window's hexadecimal and decimal forms:
// gdb reads both halves (the d registers it is made of), and the row shows them;
// a number of more than 128 bits or no number is refused and writes nothing.
TEST_F(RegisterWindowOnSimWithFpu, EditedQRegisterReadsBackThroughGdb) {
    const struct {
        const char* text;
        int format;  // 0: the window's default (hexadecimal)
        bool accepted;
        uint64_t high, low;
    } cases[] = {
        {"0x00112233445566778899AABBCCDDEEFF", 0, true, 0x0011223344556677, 0x8899AABBCCDDEEFF},
        {"FEDC BA98 7654 3210 0123 4567 89AB CDEF", 0, true, 0xFEDCBA9876543210, 0x0123456789ABCDEF},
        {"12", 0, true, 0, 0x12},
        {"340282366920938463463374607431768211455", 10, true, ~0ull, ~0ull},  // 2^128 - 1
        {"1FEDCBA98765432100123456789ABCDEF", 0, false, 0, 0},               // 129 bits
        {"340282366920938463463374607431768211456", 10, false, 0, 0},         // 2^128
        {"0x12G4", 0, false, 0, 0},
    };
    const QString path = QStringLiteral("CPU.FPU.Q3");
    CNode* node = model->Tree().FindNode(path, true);
    ASSERT_NE(node, nullptr);
    const QModelIndex value = model->IndexOfNode(node, CRegistersDataModel::kColValue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A known value first, so that a refused edit shows it unchanged.
        ASSERT_TRUE(Edit(path, QStringLiteral("0x0000000000000001000000000000000F")));
        Settle();
        model->setData(value.siblingAtColumn(0), c.format, ROLE_DISPLAY_FORMAT);
        EXPECT_EQ(Edit(path, QString::fromLatin1(c.text)), c.accepted);
        model->setData(value.siblingAtColumn(0), 0, ROLE_DISPLAY_FORMAT);
        Settle();
        const auto [high, low] = GdbWide("q3");
        EXPECT_EQ(high, c.accepted ? c.high : 1u) << std::hex << high;
        EXPECT_EQ(low, c.accepted ? c.low : 0xFu) << std::hex << low;
        uint64_t lowRow = 0, highRow = 0;
        ASSERT_TRUE(Value(path, &lowRow));
        ASSERT_TRUE(model->GetCachedValue(node, &lowRow, &highRow));
        EXPECT_EQ(lowRow, low);
        EXPECT_EQ(highRow, high);
        QString shown = model->GetItemText(value, true);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%016llX%016llX", static_cast<unsigned long long>(high),
                      static_cast<unsigned long long>(low));
        EXPECT_EQ(shown.toStdString(), expected) << "the row's exported text: all 32 digits";
    }
}

// The widest values come into view later: scrolled down to the q registers with the
// keyboard, the Value column grows until their 32 digits show whole (not cut with "…").
// With KELVO_REG_Q_SCREENSHOT set the dock is saved there as PNG.
TEST_F(RegisterWindowOnSimWithFpu, ValueColumnGrowsToTheQRowsScrolledIntoView) {
    CDockWindow* dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->resize(560, 420);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    CTreeView* view = window->GetView();
    auto viewIndex = [&](const char* path, int column = 0) {
        return window->ToViewIndex(model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true), column));
    };
    view->collapseAll();
    for (const char* path : {"CPU", "CPU.FPU"}) view->expand(viewIndex(path));
    view->scrollToTop();
    window->UpdateVisibleItems();
    Answered(model);
    view->doItemsLayout();  // the expanded rows laid out now, not at the view's next timer turn
    const QModelIndex q15 = viewIndex("CPU.FPU.Q15", CRegistersDataModel::kColValue);
    ASSERT_TRUE(q15.isValid());
    ASSERT_FALSE(view->viewport()->rect().intersects(view->visualRect(q15))) << "Q15 starts out of view";
    view->setFocus();
    view->setCurrentIndex(viewIndex("CPU"));
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewport()->rect().intersects(view->visualRect(q15)); }, 5000));
    window->UpdateVisibleItems();
    Answered(model);
    // The Value column has taken the width of what it shows.
    (void)QTest::qWaitFor([&] {
        const QFontMetrics m(q15.data(Qt::FontRole).value<QFont>());
        return view->visualRect(q15).width() >= m.horizontalAdvance(q15.data().toString()) + 8;
    }, 10000);
    const QString text = q15.data().toString();
    ASSERT_EQ(text.size(), 39) << text.toStdString() << ": 32 digits in blocks of four";
    const QFontMetrics metrics(q15.data(Qt::FontRole).value<QFont>());
    EXPECT_GE(view->visualRect(q15).width(), metrics.horizontalAdvance(text) + 8)
        << "Value column " << view->header()->sectionSize(CRegistersDataModel::kColValue) << " px";
    if (const char* shot = std::getenv("KELVO_REG_Q_SCREENSHOT")) ASSERT_TRUE(dock->grab().save(QString::fromLocal8Bit(shot)));
}

TEST_F(RegisterWindowOnSim, SystemControlBlockRowsEqualGdbMemory) {
    const char* const regs[] = {"CPUID", "ICSR", "VTOR", "AIRCR", "SCR", "CCR", "SHPR1", "SHPR2", "SHPR3", "SHCSR", "CFSR"};
    for (const char* name : regs) {
        CNode* node = model->Tree().FindNode(QStringLiteral("Peripherals.SCB.") + QLatin1String(name), true);
        ASSERT_NE(node, nullptr) << name;
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(node, &valid);
        ASSERT_TRUE(valid);
        uint64_t v = 0;
        ASSERT_TRUE(Value(node->GetFullPath(), &v)) << name;
        EXPECT_EQ(v, GdbWord(address)) << name;
    }
}

TEST_F(RegisterWindowOnSim, WriteCompositionsOnAPeripheralInRam) {
    Gdb({"set {unsigned int}0x2000C000 = 0xFF"});
    // oneToClear: writing 1 into bit 3 sends that bit alone.
    ASSERT_TRUE(Edit(QStringLiteral("Peripherals.FIXRAM.FLAGS.F3"), QStringLiteral("1")));
    Settle();
    EXPECT_EQ(GdbWord(0x2000C000), 0x08u);
    // modify: the other bits keep their value.
    Gdb({"set {unsigned int}0x2000C004 = 0x12345678"});
    CDeviceDataManager::GetInstance()->InvalidateAll();
    model->ResetValues();
    ASSERT_TRUE(Edit(QStringLiteral("Peripherals.FIXRAM.CTRL.MODE"), QStringLiteral("1010")));
    Settle();
    EXPECT_EQ(GdbWord(0x2000C004), 0x123456A8u);
    // A drop-down choice writes the item's own value (the items are 0, 2, 3).
    CNode* level = model->Tree().FindNode(QStringLiteral("Peripherals.FIXRAM.CTRL.LEVEL"), true);
    ASSERT_NE(level, nullptr);
    CDeviceDataManager::GetInstance()->InvalidateAll();
    model->ResetValues();
    window->OnDropDownItemSelected(window->ToViewIndex(model->IndexOfNode(level, 2)), 1, QString());
    Settle();
    EXPECT_EQ((GdbWord(0x2000C004) >> 8) & 3, 2u) << "item 1 stands for the value 2";
    // A 24-bit register is never written, and the write says so.
    Gdb({"set {unsigned int}0x2000C008 = 0x11223344"});
    EXPECT_FALSE(WriteRegisterValue(model->Tree().FindNode(QStringLiteral("Peripherals.FIXRAM.WIDE"), true), 0xABCDEF));
    Settle();
    EXPECT_EQ(GdbWord(0x2000C008), 0x11223344u);
}

TEST_F(RegisterWindowOnSim, ServicesAnswerFromTheWindow) {
    const auto gdb = GdbRegisters();
    // Expression operands: CPU registers by any letter case, memory-mapped ones by path.
    for (const auto& [text, reg] : {std::pair<const char*, const char*>{"R0", "r0"}, {"pc", "pc"}, {"sp", "sp"}}) {
        CExpression e(QString::fromLatin1(text));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << text << ": " << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(uint64_t(e.GetResult().ReadRawValue(&ok)), gdb.at(reg)) << text;
        EXPECT_TRUE(ok);
    }
    bool ok = false;
    const uint64_t word = GdbWord(0xE000ED00);
    for (const char* text : {"SCB.CPUID", "Peripherals.SCB.CPUID", "CPUID"}) {
        CExpression cpuid(QString::fromLatin1(text));
        ASSERT_GT(cpuid.Evaluate(CSrcLoc{}), 0) << text << ": " << cpuid.GetErrorText().toStdString();
        EXPECT_EQ(uint64_t(cpuid.GetResult().ReadRawValue(&ok)), word) << text;
    }
    // Register.Addr's ranges: one per register of a peripheral, the merged first range for the evaluator.
    const auto ranges = RegisterServices::FindRegisters(QStringLiteral("Peripherals.SCB"));
    EXPECT_EQ(ranges.size(), 15);
    EXPECT_EQ(ranges.first(), (RegisterServices::AddrRange{0xE000ED00, 4}));
    const auto symbol = RegisterServices::LookupRegisterSymbol(QStringLiteral("Peripherals.SCB"));
    EXPECT_EQ(symbol.locationKind, 2);
    EXPECT_EQ(symbol.address, 0xE000ED00u);
    EXPECT_EQ(symbol.size, 0x30u) << "adjacent registers merge up to the gap before MMFAR";
    // Target.GetReg's register source is the window's.
    const int r0 = FindRegisterIndex(QStringLiteral("r0"));
    ASSERT_GE(r0, 0);
    uint64_t v = ~0ull;
    EXPECT_TRUE(ReadRegisterByIndex(uint32_t(r0), &v));
    EXPECT_EQ(v, gdb.at("r0"));
    const int cpuidId = FindRegisterIndex(QStringLiteral("Peripherals.SCB.CPUID"));
    EXPECT_EQ(uint32_t(cpuidId), 0xE000ED00u);
    EXPECT_TRUE(ReadRegisterByIndex(uint32_t(cpuidId), &v));
    EXPECT_EQ(v, GdbWord(0xE000ED00));
    // DWARF register names come from the description.
    EXPECT_STREQ(ELFW_GetRegisterName(13), "SP");
    EXPECT_EQ(RegisterServices::GetRegisterNames(14), (QStringList{"LR", "R14"}));
    EXPECT_TRUE(RegisterServices::HasRegisterGroups());
    // The snapshot's saved register selection becomes its memory ranges when the window loads.
    CSnapshotDialog::GetInstance()->registers = QStringList{QStringLiteral("Peripherals.FIXRAM")};
    window->Init();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsUpdating(); }, 20000));
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotMemoryRanges.size(), 3);
    CSnapshotDialog::GetInstance()->registers.clear();
}

// The window as the user sees it: CPU registers and the peripherals, a register
// expanded to its fields. With KELVO_REG_SCREENSHOT set the window is saved there as PNG.
TEST_F(RegisterWindowOnSim, ShowsCpuAndPeripheralGroupsWithAFieldExpanded) {
    // The simulator's system control space is plain memory: give it the CPUID a Cortex-M4 r0p0 reports.
    Gdb({"set {unsigned int}0xE000ED00 = 0x410FC240"});
    CDockWindow* dock = window->GetDock();
    ASSERT_NE(dock, nullptr) << "the window lives in its dock \"Registers 1\"";
    window->SetColumnVisible(CRegistersDataModel::kColAddress, true, false);
    dock->setFloating(true);
    dock->resize(760, 820);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    CTreeView* view = window->GetView();
    for (const char* path : {"CPU", "CPU.Core", "Peripherals", "Peripherals.SCB", "Peripherals.SCB.CPUID", "Peripherals.SCB.AIRCR"})
        view->expand(window->ToViewIndex(model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true))));
    window->UpdateVisibleItems();
    Answered(model);
    view->doItemsLayout();  // the rows the answers brought laid out before the visible ones are asked again
    window->UpdateVisibleItems();
    Answered(model);
    QCoreApplication::processEvents();
    const QModelIndex implementer = window->ToViewIndex(
        model->IndexOfNode(model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID.Implementer"), true), 2));
    ASSERT_TRUE(implementer.isValid());
    uint64_t cpuid = 0;
    ASSERT_TRUE(model->GetCachedValue(model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID"), true), &cpuid));
    EXPECT_EQ(implementer.data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')),
              QString::number(cpuid >> 24, 2).rightJustified(8, QLatin1Char('0')));
    EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    if (const char* shot = std::getenv("KELVO_REG_SCREENSHOT")) {
        view->scrollToTop();
        QCoreApplication::processEvents();
        ASSERT_TRUE(dock->grab().save(QString::fromLocal8Bit(shot)));
    }
}

// Window.ExpandAll opens the CPU row and every register group under it (System
// as well as Core); the peripherals' own groups stay as they were.
TEST_F(RegisterWindowOnSim, ExpandAllOpensEveryCpuRegisterGroup) {
    CTreeView* view = window->GetView();
    auto viewIndex = [&](const char* path) {
        return window->ToViewIndex(model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true)));
    };
    view->collapseAll();
    ASSERT_FALSE(view->isExpanded(viewIndex("CPU.System")));
    EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Window.ExpandAll(\"%1\")").arg(window->GetName())), 1);
    EXPECT_FALSE(ActionFailed(ID_WINDOW_EXPAND_ALL)) << GetActionFailureText(ID_WINDOW_EXPAND_ALL).toStdString();
    for (const char* path : {"CPU", "CPU.Core", "CPU.System", "Peripherals"})
        EXPECT_TRUE(view->isExpanded(viewIndex(path))) << path;
    EXPECT_FALSE(view->isExpanded(viewIndex("Peripherals.SCB")));
}

// The target exception dialog lists the registers the core-support plug-in
// names, with the values the target holds (gdb's x/wx), through the model the
// register window installed at start-up.
TEST_F(RegisterWindowOnSim, ExceptionDialogShowsTheListedRegistersWithValues) {
    Gdb({"set {unsigned int}0xE000ED28 = 0x00000100", "set {unsigned int}0xE000ED2C = 0x40000000"});
    CDeviceDataManager::GetInstance()->InvalidateAll();
    TargetExceptionRecord record{};
    record.present = 1;
    std::strcpy(record.title, "HardFault");
    std::strcpy(record.text, "A bus fault on an instruction fetch.");
    std::strcpy(record.registers, "CFSR,HFSR,NoSuchRegister");
    CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->ShowException(&record);
    QAbstractItemModel* shown = dialog->RegisterTree()->model();
    auto* proxy = dynamic_cast<QSortFilterProxyModel*>(shown);
    ASSERT_NE(proxy, nullptr);
    Answered(dynamic_cast<CRegistersDataModel*>(proxy->sourceModel()));
    std::map<QString, QString> values;  // full path -> value text
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < shown->rowCount(parent); ++r) {
            const QModelIndex i = shown->index(r, 0, parent);
            values[i.data(48).toString()] = shown->index(r, 2, parent).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' '));
            EXPECT_FALSE(shown->flags(shown->index(r, 2, parent)) & Qt::ItemIsEditable) << "the dialog only shows";
            walk(i);
        }
    };
    walk(QModelIndex());
    QStringList shownPaths;
    for (const auto& [path, value] : values) shownPaths << path;
    ASSERT_TRUE(values.count(QStringLiteral("Peripherals.SCB.CFSR"))) << "the register and its groups: "
                                                                       << shownPaths.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(values[QStringLiteral("Peripherals.SCB.CFSR")], QString::number(GdbWord(0xE000ED28), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    EXPECT_EQ(values[QStringLiteral("Peripherals.SCB.HFSR")], QStringLiteral("40000000"));
    for (const auto& [path, value] : values)
        EXPECT_TRUE(path == QStringLiteral("Peripherals") || path == QStringLiteral("Peripherals.SCB") ||
                    path.startsWith(QStringLiteral("Peripherals.SCB.CFSR")) || path.startsWith(QStringLiteral("Peripherals.SCB.HFSR")))
            << path.toStdString() << ": only the listed registers";
    EXPECT_TRUE(dialog->RegisterTree()->isColumnHidden(1));
    dialog->hide();
}

// The rows' values become the arguments of Show.Data / Show.Source /
// Show.Disassembly, which the context menu offers first.
TEST_F(RegisterWindowOnSim, ContextMenuOffersTheRowsValue) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);  // the program's line information
    CTreeView* view = window->GetView();
    auto select = [&](const char* path) {
        const QModelIndex source = model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true));
        model->RequestItemData(source);
        Answered(model);
        view->setCurrentIndex(window->ToViewIndex(source));
        window->UpdateActions();
    };
    auto argument = [](int id, int n) { return GetActionParameters(id).value(n).toULongLong(nullptr, 16); };
    select("CPU.Core.PC");
    EXPECT_EQ(argument(185, 0), main_) << "Show.Source";
    EXPECT_EQ(argument(188, 0), main_) << "Show.Disassembly";
    EXPECT_EQ(GetActionParameters(ID_SHOW_DISASSEMBLY).value(0).size(), 10) << "0x and eight digits";
    EXPECT_TRUE(GetAction(ID_SHOW_SOURCE)->isVisible()) << "main has line information";
    select("Peripherals.SCB.CPUID");
    EXPECT_EQ(argument(183, 0), 0xE000ED00u) << "Show.Data: a memory-mapped register's address";
    EXPECT_EQ(argument(183, 1), 4u) << "and the address size";
    EXPECT_FALSE(GetAction(ID_SHOW_SOURCE)->isVisible()) << "no line information there";
    EXPECT_TRUE(GetAction(ID_SHOW_DATA)->isVisible());
    std::unique_ptr<QMenu> menu(window->BuildContextMenu());
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0], GetAction(ID_SHOW_DATA));
    EXPECT_EQ(actions[1], GetAction(ID_SHOW_SOURCE));
    EXPECT_EQ(actions[2], GetAction(ID_SHOW_DISASSEMBLY));
    select("Peripherals.SCB.CPUID.Implementer");
    EXPECT_FALSE(GetAction(ID_SHOW_DATA)->isVisible()) << "a field offers none";
    EXPECT_FALSE(GetAction(ID_SHOW_DISASSEMBLY)->isVisible());
    ELFW_Close();
}

// A caller's frame selected in the call stack: the CPU rows show that frame's
// registers as gdb's "up" does, and the title names its function.
TEST_F(RegisterWindowOnSim, OuterFrameRowsEqualGdbUp) {
    const auto nm = RunTool({KELVO_PEER_ARM_NM, kElf});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nm.out, m, std::regex("([0-9a-f]+) t _CalcPrimes\\n")));
    const uint64_t calc = std::stoull(m[1].str(), nullptr, 16) & ~1ull;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);  // the call frame information, before the halt's unwinding
    const size_t before = rec_.halts.size();
    ASSERT_EQ(Run(Job(HT_SET_BP, calc, BP_STATE_SET, BP_TYPE_ANY)), 0);
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
    ASSERT_EQ(rec_.halts.back().first, calc);
    CDockWindow* dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->resize(600, 600);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    CCallStack* stack = CCallStack::GetInstance();
    if (!QTest::qWaitFor([&] { return stack->frames.size() >= 2; }, 5000)) stack->UnwindAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->frames.size() >= 2; }, 10000));
    const auto caller = GdbRegisters({"up"});
    const auto current = GdbRegisters();
    // Frame 1 selected, as the call stack window reports it: the frame's register values.
    const CCallFrame& frame = CCallStack::GetFrame(nullptr, 1, 0);
    quint64 values[64];
    quint8 status[64];
    const quint32 count = std::min<quint32>(64, frame.regRuleCount);
    for (quint32 i = 0; i < count; ++i) {
        values[i] = 0;
        uint8_t failed = 1;
        frame.ReadValue(i, 8, &values[i], &failed);
        status[i] = failed;
    }
    stack->selectedFrame = 1;
    emit stack->EvalFrameDone(1, count, values, status);
    uint64_t pc = 0, sp = 0;
    ASSERT_TRUE(model->GetCachedValue(model->Tree().FindNode(QStringLiteral("CPU.Core.PC"), true), &pc));
    ASSERT_TRUE(model->GetCachedValue(model->Tree().FindNode(QStringLiteral("CPU.Core.SP"), true), &sp));
    // The call stack gives a caller's PC as its call instruction, gdb as the return address after it.
    EXPECT_TRUE(pc < caller.at("pc") && caller.at("pc") - pc <= 4) << std::hex << pc << " " << caller.at("pc");
    EXPECT_EQ(sp, caller.at("sp"));
    // The caller's function with its type signature (the preference's default).
    EXPECT_EQ(window->GetTitle(), QStringLiteral("Registers 1 @ main()"));
    EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 @ main()"));
    // Set in the running program (its start-up over), the preference renames the caller at once.
    {
        QSignalSpy started(window_, &CMainWindow::InitComplete);
        window_->show();
        ASSERT_TRUE(g_GuiInitComplete || started.wait());
        for (const int types : {0, 1}) {
            ASSERT_EQ(RunAction(ID_EDIT_PREFERENCE, QStringLiteral("PREF_SHOW_FUNC_TYPE_SIGNATURES"), types), 0);
            EXPECT_EQ(window->GetWindowTitle(),
                      types ? QStringLiteral("Registers 1 @ main()") : QStringLiteral("Registers 1 @ main"));
        }
    }
    stack->selectedFrame = 0;
    emit stack->EvalFrameDone(0, 0, nullptr, nullptr);
    EXPECT_TRUE(Value(QStringLiteral("CPU.Core.PC"), &pc));
    EXPECT_EQ(pc, current.at("pc"));
    EXPECT_EQ(window->GetTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    // Hidden (its dock closed or behind another tab) the window follows the
    // frame too: shown again, it names the current one.
    stack->selectedFrame = 1;
    emit stack->EvalFrameDone(1, count, values, status);
    ASSERT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 @ main()"));
    dock->hide();
    stack->selectedFrame = 0;
    emit stack->EvalFrameDone(0, 0, nullptr, nullptr);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    // main's frame selected again, then the target runs on to the next halt: its
    // unwinding selects the current frame, and the shown title follows it.
    stack->selectedFrame = 1;
    emit stack->EvalFrameDone(1, count, values, status);
    ASSERT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 @ main()"));
    const size_t halts = rec_.halts.size();
    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts; }, 20000));
    if (!QTest::qWaitFor([&] { return stack->frames.size() >= 2 && stack->selectedFrame == 0; }, 5000)) stack->UnwindAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->frames.size() >= 2 && stack->selectedFrame == 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->GetWindowTitle() == QStringLiteral("Registers 1 (CPU, Peripherals)"); }, 5000))
        << window->GetWindowTitle().toStdString();
    ELFW_Close();
}

// A new core in the device settings: the project's description of the old core
// gives way to the new core's, in its place, and the window loads it.
TEST_F(RegisterWindowOnSim, CoreChangeSwapsTheCoreRegisterFile) {
    const uint32_t m4 = 0x0E0000FF, baseline = 0x060000FF;
    // The plug-in as the main window loads it, from its Plugins folder: the paths of the core files are the same.
    ASSERT_GE(window_->InitCoreSupportPlugin(m4, false), 0);
    const QString m4File = RegisterServices::GetCoreRegisterFilePath(m4);
    const QString baselineFile = RegisterServices::GetCoreRegisterFilePath(baseline);
    ASSERT_TRUE(QFileInfo(m4File).isFile()) << m4File.toStdString();
    ASSERT_TRUE(QFileInfo(baselineFile).isFile()) << baselineFile.toStdString();
    CProject* project = CProject::Instance();
    project->ClearSvdFiles();
    for (const QString& f : {QStringLiteral(REG_FIXTURES "/cm4_scb.svd"), m4File, QStringLiteral(REG_FIXTURES "/fixture_device.svd")})
        project->AddSvdFile(f);
    ASSERT_NE(model->Tree().FindNode(QStringLiteral("CPU.System.BASEPRI"), true), nullptr) << "a mainline core";
    // What the device-changed notice does for the device's new core (the notice
    // takes the device's core id, not its own value, a device index: the
    // CorePluginCommand notice test).
    ASSERT_GE(window_->InitCoreSupportPlugin(baseline, false), 0);
    window_->ReplaceCoreRegisterFile(m4, baseline);
    EXPECT_EQ(RegisterServices::GetRegisterFiles(),
              (QStringList{QStringLiteral(REG_FIXTURES "/cm4_scb.svd"), baselineFile, QStringLiteral(REG_FIXTURES "/fixture_device.svd")}));
    EXPECT_EQ(model->Tree().FindNode(QStringLiteral("CPU.System.BASEPRI"), true), nullptr) << "the baseline core's registers";
    EXPECT_NE(model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID"), true), nullptr) << "the other files stay";
    // The same file for both cores: nothing changes.
    QStringList files;
    EXPECT_FALSE(RegisterServices::ReplaceCoreRegisterFile(baseline, 0x010000FF, files));
    ASSERT_GE(window_->InitCoreSupportPlugin(m4, false), 0);
    window_->ReplaceCoreRegisterFile(baseline, m4);
    EXPECT_EQ(RegisterServices::GetRegisterFiles().value(1), m4File);
    EXPECT_NE(model->Tree().FindNode(QStringLiteral("CPU.System.BASEPRI"), true), nullptr);
}

// The core-support plug-in loaded anew (the core set up again, as a device
// change does) right after a job that reads PC and SP through it was queued
// (the job a task's row in the RTOS window queues): the device's worker ends
// the job with the old plug-in or runs it with the new one, never inside a
// plug-in being unloaded, and PC and SP equal gdb's at the halt afterwards.
TEST_F(RegisterWindowOnSim, CorePluginLoadedAnewWhileAJobReadsThroughIt) {
    std::map<std::string, uint64_t> gdb = GdbRegisters();
    ASSERT_TRUE(gdb.count("pc") && gdb.count("sp"));
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
    // A few jobs at once keep the worker inside the plug-in's register reads
    // (each a round trip to the server) while the plug-in is loaded anew.
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 8; ++j) {
            DEVICE_JOB job{};
            job.Type = HT_SET_EXEC_STATE;
            job.Arg1 = kValueToRead, job.Arg3 = kValueToRead;  // PC and SP from the CPU
            ASSERT_GE(dev_->ScheduleJob(&job, 1), 0);
        }
        ASSERT_EQ(CORE_InitPlugin(&record), 0) << "load " << i;
        dev_->WaitForJobCompletionOrTO(HT_SET_EXEC_STATE, true, 10000);
    }
    uint8_t pcState = 0, spState = 0;
    const uint64_t pc = dev_->PC(&pcState), sp = dev_->SP(&spState);
    EXPECT_EQ(pcState, kValueValid);
    EXPECT_EQ(spState, kValueValid);
    EXPECT_EQ(pc, gdb.at("pc"));
    EXPECT_EQ(sp, gdb.at("sp"));
}

// The tool bar's refresh actions run their commands with the window's name.
TEST_F(RegisterWindowOnSim, RefreshActionsRunTheirCommands) {
    QAction* halted = window->ui.actionWinSetRefreshWhenHalted;
    ASSERT_NE(halted, nullptr);
    QSignalSpy command(GetAction(ID_EDIT_REFRESH_WHEN_HALTED), &QAction::triggered);
    halted->trigger();
    EXPECT_TRUE(window->IsRefreshWhenHalted());
    EXPECT_GE(command.count(), 1) << "Edit.RefreshWhenHalted ran";
    EXPECT_FALSE(ActionFailed(ID_EDIT_REFRESH_WHEN_HALTED)) << GetActionFailureText(ID_EDIT_REFRESH_WHEN_HALTED).toStdString();
    EXPECT_TRUE(window->PeriodicTimer()->isActive()) << "halted at main";
    halted->trigger();
    EXPECT_FALSE(window->IsRefreshWhenHalted());
}

// The window's reads go out as device jobs and come back as the device's
// read-finished events: right after the request the rows wait and nothing is
// known yet; the events mark them read with gdb's values. Values the data
// manager holds answer at once; a CSR the server cannot read ends its wait
// without a value; a model that goes away leaves no request behind.
TEST_F(RegisterWindowOnSim, ReadsAreAnsweredByTheDeviceEvents) {
    CDockWindow* dock = window->GetDock();
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->resize(760, 820);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    CTreeView* view = window->GetView();
    for (const char* path : {"CPU", "CPU.Core", "Peripherals", "Peripherals.SCB"})
        view->expand(window->ToViewIndex(model->IndexOfNode(model->Tree().FindNode(QString::fromLatin1(path), true))));
    const auto gdb = GdbRegisters();
    ASSERT_TRUE(gdb.count("r0"));
    const uint64_t gdbCpuid = GdbWord(0xE000ED00);

    CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
    Answered(model);  // what the window asked for when shown
    dm->InvalidateAll();
    model->ResetValues();
    const int before = dm->PendingRequestCount();
    CNode* r0 = model->Tree().FindNode(QStringLiteral("CPU.Core.R0"), true);
    CNode* pc = model->Tree().FindNode(QStringLiteral("CPU.Core.PC"), true);
    CNode* cpuid = model->Tree().FindNode(QStringLiteral("Peripherals.SCB.CPUID"), true);
    model->RequestItemData(model->IndexOfNode(r0));
    model->RequestItemData(model->IndexOfNode(cpuid));
    auto state = [&](const CNode* n) { return model->IndexOfNode(n).data(ROLE_READ_STATE).toInt(); };
    EXPECT_EQ(state(r0), READ_STATE_REQUESTED);
    EXPECT_EQ(state(pc), READ_STATE_REQUESTED) << "the whole group is on its way";
    EXPECT_EQ(state(cpuid), READ_STATE_REQUESTED);
    EXPECT_EQ(dm->PendingRequestCount(), before + 2) << "one register request and one memory request";
    uint64_t v = 0;
    EXPECT_FALSE(model->GetCachedValue(r0, &v)) << "nothing is read at once";
    Answered(model);
    EXPECT_EQ(state(r0), READ_STATE_VALID);
    EXPECT_EQ(state(pc), READ_STATE_VALID);
    EXPECT_EQ(state(cpuid), READ_STATE_VALID);
    ASSERT_TRUE(model->GetCachedValue(r0, &v));
    EXPECT_EQ(v, gdb.at("r0"));
    ASSERT_TRUE(model->GetCachedValue(pc, &v));
    EXPECT_EQ(v, gdb.at("pc"));
    ASSERT_TRUE(model->GetCachedValue(cpuid, &v));
    EXPECT_EQ(v, gdbCpuid);
    EXPECT_LE(dm->PendingRequestCount(), before);

    // The group again, while the data manager holds its values: answered at once.
    model->ResetValues();
    model->RequestItemData(model->IndexOfNode(pc));
    EXPECT_EQ(model->PendingReadCount(), 0);
    ASSERT_TRUE(model->GetCachedValue(pc, &v));
    EXPECT_EQ(v, gdb.at("pc"));

    // A CSR: the read job fails on this server (it has no system registers by name).
    {
        CRegistersDataModel csrs(nullptr);
        csrs.LoadFiles({QStringLiteral(REG_FIXTURES "/csr_core.xml")});
        CNode* mstatus = csrs.Tree().FindNode(QStringLiteral("CPU.CSR.mstatus"), true);
        ASSERT_NE(mstatus, nullptr);
        csrs.RequestItemData(csrs.IndexOfNode(mstatus));
        EXPECT_EQ(csrs.PendingReadCount(), 1);
        Answered(&csrs);
        EXPECT_EQ(csrs.IndexOfNode(mstatus).data(ROLE_READ_STATE).toInt(), READ_STATE_VALID);
        EXPECT_FALSE(csrs.GetCachedValue(mstatus, &v));
        EXPECT_EQ(csrs.IndexOfNode(mstatus, 2).data().toString(), QStringLiteral("--------"));
        EXPECT_EQ(dm->SysRegState("mstatus"), CACHE_FAILED);
    }

    // A model that goes away with a read on its way is not answered afterwards.
    dm->InvalidateAll();
    const int others = dm->PendingRequestCount();
    {
        CRegistersDataModel gone(nullptr, model);
        gone.RequestItemData(gone.IndexOfNode(r0));
        EXPECT_EQ(gone.PendingReadCount(), 1);
        EXPECT_EQ(dm->PendingRequestCount(), others + 1);
    }
    EXPECT_EQ(dm->PendingRequestCount(), others) << "its request went with it";
    // Its read finishes meanwhile, and nobody is told: the controller's queue empty, its reports delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        while (CDeviceEventWorker::DrainEvents() > 0) {
        }
        return DeviceIdle(dev_);
    }, 10000));
    model->ResetValues();
    model->RequestItemData(model->IndexOfNode(r0));
    Answered(model);
    ASSERT_TRUE(model->GetCachedValue(r0, &v));
    EXPECT_EQ(v, gdb.at("r0"));
}
