// The disassembly window's instruction steps on demofirm served by kelvo-sim,
// against gdb-multiarch's stepi on a twin QEMU netduinoplus2: 200 steps into
// from main give the same PC sequence, and steps over give nexti's sequence
// through main's calls. Halted on kelvo-sim and on QEMU, every instruction row
// of the window equals objdump -d, and so do those of the
// Cortex-M4 fixture built at -O0, -O2, -Os and with -mpure-code.

#include <gtest/gtest.h>

#include <QTest>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "arm_binutils.h"
#include "call_stack.h"
#include "core_layer.h"
#include "demofirm_core_support.h"
#include "core_stand_in.h"
#include "disassembly_text.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_sym_props.h"
#include "elfw_sym_search.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "preference_colors.h"
#include "qemu_diff.h"
#include "qemu_target.h"
#include "sim_session.h"
#include "side_bar.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "instinfo.h"
#include "source_margin.h"
#include "screenshot_session.h"

namespace {

using kelvo::test::SimSession;

// A window of its own, on the screen (the instance may sit in a hidden main window).
std::unique_ptr<CDisassemblyWindow> ShownWindow() {
    std::unique_ptr<CDisassemblyWindow> w(new CDisassemblyWindow(nullptr));
    w->resize(900, 480);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

class DisassemblyStepOnSim : public SimSession {
protected:
    void SetUp() override {
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The step over asks the core-support analysis whether the PC is at a call.
        InitDemofirmCoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(ELFW_Open(QString::fromStdString(kelvo::test::kElf)), 0);
        bool found = false;
        main_ = kelvo::diff::SymbolAddress(kelvo::test::kElf, "main", &found) & ~uint64_t{1};
        ASSERT_TRUE(found);
        ASSERT_TRUE(RunTo(main_));
        ASSERT_EQ(dev_->PC(), main_);
    }
    void TearDown() override {
        DeinitDemofirmCoreSupport();
        SimSession::TearDown();
    }
    // A run to an address ends in a halt.
    bool RunTo(uint64_t addr) {
        const size_t before = rec_.halts.size();
        DEVICE_JOB j = Job(HT_RUN_TO, addr, ~uint64_t{0});
        if (dev_->ScheduleJob(&j, 3) != 0) return false;
        return QTest::qWaitFor([&] { return rec_.halts.size() > before && dev_->halted.load(); }, 20000);
    }
    // One step of the window: an instruction step is reported as its job, a
    // step over a call (a run to the next instruction) as a halt.
    bool Step(bool over) {
        const int steps = rec_.Count(HT_STEP_INST);
        const size_t halts = rec_.halts.size();
        CDisassemblyWindow* w = CDisassemblyWindow::GetInstance();
        over ? w->StepOverAsync() : w->StepIntoAsync();
        return QTest::qWaitFor(
            [&] { return (rec_.Count(HT_STEP_INST) > steps || rec_.halts.size() > halts) && dev_->halted.load(); }, 10000);
    }
    // Our states after each step (registers in gdb's names) equal those of gdb's step
    // command on a twin QEMU run from main.
    void ExpectSameOnQemu(const std::vector<std::string>& registers, const char* stepCommand,
                          const std::vector<kelvo::diff::StepState>& ours) {
        kelvo::diff::DiffTarget target;
        target.qemuArgs = {"-M", "netduinoplus2", "-semihosting-config", "enable=on,target=native"};
        target.registers = registers;
        target.definedAtStart.assign(registers.size(), true);
        target.startAt = main_;
        target.stepCommand = stepCommand;
        kelvo::diff::CompareWithQemu(target, KELVO_PEER_QEMU_ARM, KELVO_PEER_GDB, kelvo::test::kElf, ours);
    }
    uint64_t main_ = 0;
};

// Halted, the window's instruction rows over every code section of the program
// served: the address, encoding and (normalised) text of objdump -d.
void ExpectRowsEqualObjdump(const std::string& elf = kelvo::test::kElf) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    std::map<uint64_t, objdump_text::Line> insts;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", elf}, true))
        if (!l.data) insts[l.addr] = l;
    ASSERT_GT(insts.size(), 100u);
    const std::unique_ptr<CDisassemblyWindow> own = ShownWindow();
    CDisassemblyLineTable& t = CDisassemblyWindow::Table();
    DisassemblyTextLayout layout;
    layout.addrSize = 4;
    layout.maxInstSize = CORE_LayerInfo().maxInstLen;
    const int column = DisassemblyAddrColumn(layout) + DisassemblyEncodingColumn(layout);
    int failures = 0;
    auto fail = [&](uint64_t a, const std::string& what) {
        if (++failures <= 40) ADD_FAILURE() << std::hex << "0x" << a << ": " << what;
    };
    std::set<uint64_t> seen;
    for (uint32_t s = 0; s < ELF_CodeSectionCount; ++s) {
        const uint64_t start = ELF_CodeSections[s].address, end = start + ELF_CodeSections[s].size;
        ASSERT_TRUE(t.RequestRange(start, end));
        for (int r = 0; r < t.RowCount(); ++r) {
            const uint64_t a = t.Range().rows[r].address;
            if (t.IsAnnotationRow(r) || CORE_IsInCodeRegion(a) == 1) continue;  // labels, source, data in code
            const auto it = insts.find(a);
            if (it == insts.end()) {
                // objdump leaves out runs of zero bytes ("...").
                const QString enc = DisassemblyEncodingText(a);
                if (enc.count(QLatin1Char('0')) != enc.size()) fail(a, "a row objdump does not list");
                continue;
            }
            seen.insert(a);
            const objdump_text::Line& l = it->second;
            const QString text = own->GetInstText(a, true, false, false);
            const QString prefix = QStringLiteral("%1   ").arg(a, 8, 16, QLatin1Char('0')).toUpper() +
                                   QString::fromStdString(l.encoding).toUpper() + QLatin1Char(' ');
            if (!text.startsWith(prefix)) fail(a, "row " + text.toStdString() + ", objdump encoding " + l.encoding);
            const auto [ours, theirs] = objdump_text::ComparableRowTexts(text.mid(column).toStdString(), l, true);
            if (ours != theirs) fail(a, "text " + ours + " | objdump " + theirs);
        }
    }
    for (const auto& [a, l] : insts)
        if (!seen.count(a)) fail(a, "objdump's instruction has no row");
    EXPECT_EQ(failures, 0);
}

TEST_F(DisassemblyStepOnSim, HaltedRowsEqualObjdump) {
    ASSERT_TRUE(dev_->halted.load());
    ExpectRowsEqualObjdump();
}

// The same session on QEMU netduinoplus2 as the GDB server.
class DisassemblyOnQemu : public DisassemblyStepOnSim {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        DisassemblyStepOnSim::SetUp();
    }
    std::unique_ptr<kelvo::test::BackgroundProcess> StartServer(uint16_t port) override {
        return kelvo::test::StartQemuNetduinoplus2(kelvo::test::kElf, dir_ / "qemu", port);
    }
};

TEST_F(DisassemblyOnQemu, HaltedRowsEqualObjdump) {
    ASSERT_TRUE(dev_->halted.load());
    ExpectRowsEqualObjdump();
}

// The fixture's builds (linked at 0x8000 by the toolchain's default script)
// served by kelvo-sim or by QEMU netduinoplus2 (which maps its flash there too),
// halted where the server started them.
struct FixtureBuild {
    const char* name;
    const char* elf;
    bool qemu;
};
void PrintTo(const FixtureBuild& b, std::ostream* os) { *os << b.name; }

class DisassemblyFixtureHalted : public SimSession, public ::testing::WithParamInterface<FixtureBuild> {
protected:
    void SetUp() override {
        if (!*GetParam().elf) GTEST_SKIP() << "no " << GetParam().name << " build";
        if (GetParam().qemu) KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        InitDemofirmCoreSupport();  // the same plug-in set-up serves the fixture's builds
        if (HasFatalFailure()) return;
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(GetParam().elf)), 0);
    }
    void TearDown() override {
        DeinitDemofirmCoreSupport();
        SimSession::TearDown();
    }
    std::unique_ptr<kelvo::test::BackgroundProcess> StartServer(uint16_t port) override {
        if (GetParam().qemu) return kelvo::test::StartQemuNetduinoplus2(GetParam().elf, dir_ / "qemu", port);
        std::filesystem::create_directories(dir_ / "sim");
        return std::make_unique<kelvo::test::BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(kelvo::test::FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RWX,00000000,100000",
                                     "--mem", "RW,20000000,20000", GetParam().elf},
            dir_ / "sim");
    }
};

TEST_P(DisassemblyFixtureHalted, HaltedRowsEqualObjdump) {
    ASSERT_TRUE(dev_->halted.load());
    ExpectRowsEqualObjdump(GetParam().elf);
}

INSTANTIATE_TEST_SUITE_P(Builds, DisassemblyFixtureHalted,
                         ::testing::Values(FixtureBuild{"O0", KELVO_DASM_O0_ELF, false},
                                           FixtureBuild{"O2", KELVO_DASM_O2_ELF, false},
                                           FixtureBuild{"Os", KELVO_DASM_OS_ELF, false},
                                           FixtureBuild{"pure", KELVO_DASM_PURE_ELF, false},
                                           FixtureBuild{"O0_qemu", KELVO_DASM_O0_ELF, true},
                                           FixtureBuild{"O2_qemu", KELVO_DASM_O2_ELF, true},
                                           FixtureBuild{"Os_qemu", KELVO_DASM_OS_ELF, true},
                                           FixtureBuild{"pure_qemu", KELVO_DASM_PURE_ELF, true}),
                         [](const ::testing::TestParamInfo<FixtureBuild>& i) { return std::string(i.param.name); });

TEST_F(DisassemblyStepOnSim, StepIntoGivesGdbsStepiSequenceOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    constexpr uint32_t kSteps = 200;
    std::vector<kelvo::diff::StepState> ours{{{dev_->PC()}}};
    for (uint32_t i = 0; i < kSteps; ++i) {
        ASSERT_TRUE(Step(false)) << "step " << i;
        ours.push_back({{dev_->PC()}});
    }
    ExpectSameOnQemu({"pc"}, "stepi", ours);
}

// Steps over from main, through main's calls (_CalcPrimes, puts, the loop's
// _CalcPrimes), against gdb's nexti on the twin: the same PC, stack pointer,
// return address and r0 (the called function's result) after every step.
TEST_F(DisassemblyStepOnSim, StepOverGivesGdbsNextiSequenceOnQemu) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    constexpr uint32_t kSteps = 40;
    // The registers by their DWARF numbers, in gdb's order below.
    const uint32_t dwarf[] = {15, 13, 14, 0};
    auto state = [&] {
        kelvo::diff::StepState s;
        for (uint32_t d : dwarf) {
            U64 v = ~U64{0};
            EXPECT_EQ(dev_->ReadReg(uint32_t(CORE_RegIndexOfDwarfReg(d)), &v), 0) << "DWARF register " << d;
            s.values.push_back(v);
        }
        return s;
    };
    std::vector<kelvo::diff::StepState> ours{state()};
    int calls = 0;
    for (uint32_t i = 0; i < kSteps; ++i) {
        CORE_INST_INFO info{};
        CORE_AnalyzeInst(CORE_GetRegionAttr(dev_->PC()), dev_->PC(), &info);
        if (info.flags & CORE_CLASS_CALL) ++calls;
        ASSERT_TRUE(Step(true)) << "step " << i;
        ours.push_back(state());
    }
    ASSERT_GE(calls, 3) << "the steps go over main's calls";
    ExpectSameOnQemu({"pc", "sp", "lr", "r0"}, "nexti", ours);
}

TEST_F(DisassemblyStepOnSim, StepOverACallEndsAfterIt) {
    // The first call in main.
    uint64_t call = 0;
    uint32_t size = 0;
    for (uint64_t a = main_; a < main_ + 0x100 && !call; a += size ? size : 2) {
        CORE_INST_INFO info{};
        CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, &info);
        size = info.size;
        if (info.flags & CORE_CLASS_CALL) call = a;
    }
    ASSERT_NE(call, 0u);
    ASSERT_TRUE(RunTo(call));
    ASSERT_EQ(dev_->PC(), call);
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(dev_->PC(), call + size) << "as nexti: the instruction after the call";
    // Any other instruction: one step.
    const uint64_t pc = dev_->PC();
    CORE_INST_INFO info{};
    CORE_AnalyzeInst(CORE_GetRegionAttr(pc), pc, &info);
    ASSERT_FALSE(info.flags & CORE_CLASS_CALL);
    const int steps = rec_.Count(HT_STEP_INST);
    CDisassemblyWindow::GetInstance()->StepOverAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Count(HT_STEP_INST) > steps && dev_->halted.load(); }, 10000));
    EXPECT_NE(dev_->PC(), pc);
}

// Tool tips halted at main: over the called function's name in a call's operand,
// and over a symbol in a comment, the symbol's tool tip; none over the address,
// the encoding or the mnemonic, nor for a word that names nothing.
TEST_F(DisassemblyStepOnSim, ToolTipsOverOperandsAndComments) {
    APP_InstallSymbolServices();  // as the application's start-up does: the symbol tool tip's rows
    const std::unique_ptr<CDisassemblyWindow> own = ShownWindow();
    CDisassemblyWindow* w = own.get();
    w->Update(main_, 0);
    const int cw = w->CharWidth();
    ASSERT_GT(cw, 0);
    DisassemblyTextLayout layout;
    layout.addrSize = 4;
    layout.maxInstSize = CORE_LayerInfo().maxInstLen;
    const int prefix = DisassemblyAddrColumn(layout) + DisassemblyEncodingColumn(layout);
    const int offset = 3;  // pixels before the address
    auto x = [&](int column) { return (prefix + column) * cw + offset + cw / 2; };
    CToolTip* tip = CToolTip::Instance();
    auto shown = [&](const QString& text, int column, bool commentAware = true) {
        tip->Hide();
        return w->ShowOperandToolTip(QPoint(x(column), 5), offset, cw, true, commentAware, text);
    };
    // A call naming its callee.
    const int mnemonic = int(CORE_LayerInfo().maxMnemonicLen);
    const QString callText = QStringLiteral("BL") + QString(mnemonic - 2, QLatin1Char(' ')) + QStringLiteral("_CalcPrimes");
    const int name = int(callText.indexOf(QStringLiteral("_CalcPrimes")));
    EXPECT_TRUE(shown(callText, name + 3));
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_TRUE(tip->Title.contains(QStringLiteral("_CalcPrimes")) ||
                tip->GetValues().join(QLatin1Char(' ')).contains(QStringLiteral("_CalcPrimes")))
        << tip->Title.toStdString() << " | " << tip->GetValues().join(QLatin1Char('|')).toStdString();
    // A register operand of main's first literal load, as the window shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !INSTINFO_GetCachedDisasmText(main_ + 0xE).isEmpty(); }, 10000));
    const QString load = INSTINFO_GetCachedDisasmText(main_ + 0xE);
    const int r3 = int(load.indexOf(QStringLiteral("r3"), 0, Qt::CaseInsensitive));
    ASSERT_GE(r3, mnemonic) << load.toStdString();
    EXPECT_TRUE(shown(load, r3)) << load.toStdString();
    // Over the mnemonic, the encoding and the address: nothing.
    EXPECT_FALSE(shown(callText, 0));
    EXPECT_FALSE(shown(callText, -3));
    EXPECT_FALSE(shown(callText, -prefix + 1));
    // A word that names nothing, and no word at all.
    EXPECT_FALSE(shown(QStringLiteral("BL      kelvo_no_such_name"), 10));
    EXPECT_FALSE(shown(QStringLiteral("BL      "), 12));
    // A comment's word: the row shows the comment at character 45, the text holds it
    // right after the operands.
    const QString commented = QStringLiteral("B") + QString(mnemonic - 1, QLatin1Char(' ')) + QStringLiteral("0x80001B2 ; main");
    const int shownAt = 45 + 2;  // "; main" from character 45
    EXPECT_TRUE(shown(commented, shownAt + 1));
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_FALSE(shown(commented, shownAt + 1, false)) << "without comments, the text ends before the mouse";
    // ShowSymbolToolTip directly: left of the operands only registers have tool tips.
    EXPECT_FALSE(w->ShowSymbolToolTip(0, QStringLiteral("_CalcPrimes"), true, 0));
    EXPECT_TRUE(w->ShowSymbolToolTip(INT_MAX, QStringLiteral("_CalcPrimes"), true, 0));
    EXPECT_FALSE(w->ShowSymbolToolTip(INT_MAX, QString(), true, 0));
}

// Halted at main on the simulator: the window shows main with the PC row and
// the side bar's PC arrow on it. With KELVO_SCREENSHOT_DIR set, a picture of it.
TEST_F(DisassemblyStepOnSim, TheSideBarMarksThePcRow) {
    const std::unique_ptr<CDisassemblyWindow> own = ShownWindow();
    CDisassemblyWindow* w = own.get();
    w->Update(main_, 0);
    const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
    // The table grows until it covers the view.
    (void)QTest::qWaitFor([&] { return t.GetRowOfAddr(main_) >= 0 && t.RowCount() >= t.top + w->GetVisibleRowCount(); }, 10000);
    w->UpdateSidebarIcons();
    const int row = t.GetRowOfAddr(main_);
    ASSERT_GE(row - t.top, 0);
    ASSERT_LT(row - t.top, w->GetVisibleRowCount());
    EXPECT_EQ(w->SideBar()->SecondaryIcon(row - t.top), ICON_PC_ARROW);
    // No other row carries the arrow.
    for (int r = t.top; r < t.top + w->GetVisibleRowCount(); ++r) {
        if (r != row) EXPECT_NE(w->SideBar()->SecondaryIcon(r - t.top), ICON_PC_ARROW) << "row " << r;
    }
    if (const char* shots = std::getenv("KELVO_SCREENSHOT_DIR")) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_ENCODINGS_ASM), 1, false);
        w->SetPreference(PREF_SHOW_ENCODINGS_ASM, 1);
        kelvo::test::WaitForWindowsDrawn();
        w->UpdateSidebarIcons();
        w->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/disassembly_sidebar_demofirm_kelvo_sim.png"));
    }
}

// Halted in a callee of main: the row of the call in main (the instruction
// before gdb's frame 1 return address, on the same server) shows the call-site
// colour and no other row does; the PC row shows the PC colour.
TEST_F(DisassemblyStepOnSim, TheCallersRowShowsTheCallSiteColour) {
    const QList<ELF_SYM_HANDLE> calc = ELFW_FindSymsByName(QStringLiteral("_CalcPrimes"), 1, 1, 0, 0, 0);
    ASSERT_FALSE(calc.isEmpty());
    const uint64_t callee = ELFW_GetSymAddrRange(calc.first()).start & ~uint64_t{1};
    ASSERT_TRUE(RunTo(callee));
    const std::string bt = kelvo::test::GdbBatch(kelvo::test::kElf, port_, {"bt 2"}, "#1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bt, m, std::regex("#1 +0x([0-9a-f]+) in main"))) << bt;
    const uint64_t returnAddr = std::stoull(m[1].str(), nullptr, 16);
    CCallStack* stack = CCallStack::GetInstance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->CommittedIsOlder() && !stack->callSitePCs.isEmpty(); }, 10000));

    const std::unique_ptr<CDisassemblyWindow> own = ShownWindow();
    CDisassemblyWindow* w = own.get();
    w->ShowAddr(returnAddr, true, false);
    const CDisassemblyLineTable& t = CDisassemblyWindow::Table();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return t.GetRowOfAddr(returnAddr) > 0 && t.RowCount() >= t.top + w->GetVisibleRowCount(); }, 10000));
    int callRow = t.GetRowOfAddr(returnAddr) - 1;
    while (callRow > 0 && t.IsAnnotationRow(callRow)) --callRow;
    const uint64_t call = t.GetAddrOfRow(callRow);
    ASSERT_LT(call, returnAddr);
    w->ScrollToRow(callRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.top >= 0 && t.RowCount() >= t.top + w->GetVisibleRowCount(); }, 10000));
    ASSERT_TRUE(callRow >= t.top && callRow < t.top + w->GetVisibleRowCount() - 1) << "the call's row is in view";
    w->SetCursor(0, callRow + 3, false);  // the cursor row has a colour of its own
    QWidget* canvas = w->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    ASSERT_NE(canvas, nullptr);
    const QImage image = canvas->grab().toImage();
    const QColor callSite = GuiUtil::GetCallSiteColor(w->IsActive());
    ASSERT_NE(callSite, GuiUtil::GetPreferenceColor(w->IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE));
    int sites = 0;
    for (int r = std::max(t.top, 0); r < t.top + w->GetVisibleRowCount() - 1 && r < t.RowCount(); ++r) {
        // Right of every text: the row's background alone.
        const QColor back(image.pixel(image.width() - 4, (r - t.top) * w->LineHeight() + w->LineHeight() / 2));
        sites += back == callSite;
        EXPECT_EQ(back == callSite, r == callRow) << std::hex << "row at 0x" << t.GetAddrOfRow(r);
    }
    EXPECT_EQ(sites, 1) << std::hex << "the call at 0x" << call << "\n" << bt;
    // The PC row, in view, shows the PC colour.
    w->Update(callee, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.GetRowOfAddr(callee) >= t.top && t.GetRowOfAddr(callee) >= 0; }, 10000));
    const QImage atPc = canvas->grab().toImage();
    const int pcRow = t.GetRowOfAddr(callee);
    EXPECT_EQ(QColor(atPc.pixel(atPc.width() - 4, (pcRow - t.top) * w->LineHeight() + w->LineHeight() / 2)),
              GuiUtil::GetPreferenceColor(w->IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE));
}

}  // namespace
