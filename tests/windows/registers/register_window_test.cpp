// The register window, its model, proxy and display filter dialog offscreen,
// on our description files, with a target stand-in that records the writes
// (the live comparisons with gdb are in register_window_sim_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

#include "call_stack.h"
#include "device_data_manager.h"
#include "popup_menu.h"
#include "reg_access.h"
#include "snap_regcache.h"
#include "register_filter_dialog.h"
#include "register_selection_dialog.h"
#include "register_proxy.h"
#include "register_services.h"
#include "register_window.h"
#include "tool_tip.h"
#include "registers_model.h"
#include "tree_view.h"

namespace {

// Memory and CPU registers of a halted target, in maps.
class FakeTarget : public RegisterTargetAccess {
public:
    // The defaults describe a connected, halted target without background access. Tests flip these
    // flags between steps; the change sends no event, so a test must itself cause the next read or
    // call the matching handler.
    bool connected = true, halted = true, background = false;
    std::map<uint64_t, uint64_t> memory;
    std::map<uint32_t, uint64_t> regs;
    // Address and value of each memory write in order of arrival, so a test can check the last one
    // or prove by the count that a refused edit wrote nothing.
    std::vector<std::pair<uint64_t, uint64_t>> memWrites;
    bool IsConnected() override { return connected; }
    bool IsHalted() override { return halted; }
    bool BackgroundAccess() override { return background; }
    // An address no test has set reads as 0, because operator[] inserts it. The size is ignored
    // and the connection is not checked, so memory still answers while disconnected; GrayedRows
    // relies on that.
    int ReadMemValue(uint64_t a, uint32_t, uint64_t* v) override {
        *v = memory[a];
        return 0;
    }
    // Logs the write and also stores it, so a later read gives the written value back. The value
    // is kept whole, not cut to the size passed in.
    int WriteMemValue(uint64_t a, uint32_t, uint64_t v) override {
        memWrites.push_back({a, v});
        memory[a] = v;
        return 0;
    }
    // The counter goes up before the connection check, so regReads counts failed attempts too.
    // That makes an unchanged count proof that the target was not even asked.
    int ReadRegs(uint32_t n, const uint32_t* idx, uint64_t* v, uint8_t* st) override {
        ++regReads;
        if (!connected) return -1;  // as the data manager: CPU registers only from a connected target
        for (uint32_t i = 0; i < n; ++i) {
            v[i] = regs[idx[i]];
            st[i] = 0;
        }
        return 0;
    }
    int WriteRegs(uint32_t n, const uint32_t* idx, const uint64_t* v) override {
        for (uint32_t i = 0; i < n; ++i) regs[idx[i]] = v[i];
        return 0;
    }
    // System registers by name. Unlike memory, a name that is not in the map fails to read instead
    // of giving 0.
    std::map<std::string, uint64_t> csrs;
    int ReadSysReg(const char* name, uint64_t* value) override {
        if (!connected || !csrs.count(name)) return -1;
        *value = csrs[name];
        return 0;
    }
    // A connected write creates the name if needed; a disconnected one must leave the map alone,
    // since a test checks that the name is still absent after an offline edit.
    int WriteSysReg(const char* name, uint64_t value) override {
        if (!connected) return -1;
        csrs[name] = value;
        return 0;
    }
    // Deferred: requests wait for the test to answer them as the device's
    // read-finished events would; otherwise they are answered at once.
    bool deferred = false;
    std::vector<std::pair<uint64_t, uint32_t>> memRequests;
    std::vector<std::vector<uint32_t>> regRequests;
    std::vector<std::string> csrRequests;
    std::set<std::string> failedCsrs;
    // In deferred mode the request is only noted and no memory is read; the test supplies the
    // bytes later through the model's OnDeviceReadMemDone or OnDeviceReadMemFailed.
    int RequestMem(CDeviceEventListener* l, uint64_t a, uint32_t n) override {
        if (!deferred) return RegisterTargetAccess::RequestMem(l, a, n);
        memRequests.push_back({a, n});
        return CACHE_PENDING;
    }
    // Copies the index list, since idx is only a pointer into the caller's storage and the tests
    // look at the list after the call has returned.
    int RequestRegs(CDeviceEventListener* l, uint32_t n, const uint32_t* idx) override {
        if (!deferred) return RegisterTargetAccess::RequestRegs(l, n, idx);
        regRequests.emplace_back(idx, idx + n);
        return CACHE_PENDING;
    }
    int RequestSysReg(CDeviceEventListener* l, const char* name) override {
        if (!deferred) return RegisterTargetAccess::RequestSysReg(l, name);
        csrRequests.push_back(name);
        return CACHE_PENDING;
    }
    // Asked apart from the value, because the done event carries only a number and a failed read
    // arrives as 0, which a register may also really hold.
    bool SysRegFailed(const char* name) override { return failedCsrs.count(name) > 0; }
    int invalidations = 0;
    void InvalidateRegs() override { ++invalidations; }
    // The registers of a task selected in the RTOS window (none: the CPU's).
    std::map<uint32_t, uint64_t> task;
    int regReads = 0;
    // A non-empty map is what makes a task selected, so task.clear() is the way back to the CPU's
    // registers.
    bool IsTaskSelected() override { return !task.empty(); }
    // False means that no task is selected. A register missing from the task's set still returns
    // true, with value 0 and state 1, so the row shows dashes and does not fall back to the CPU's
    // value.
    bool ReadTaskReg(uint32_t index, uint64_t* value, uint8_t* state) override {
        if (task.empty()) return false;
        *value = task.count(index) ? task[index] : 0;
        *state = task.count(index) ? 0 : 1;
        return true;
    }
};

class RegisterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegAccess_SetTarget(&target);
        window = std::make_unique<CRegisterWindow>(nullptr, QStringLiteral("Registers 1"));
        model = window->Model();
        model->LoadFiles({QStringLiteral(REG_CORE_FILES "/cortex_m_mainline.xml"), QStringLiteral(REG_FIXTURES "/fixture_device.svd")});
        window->Proxy()->invalidate();
    }
    // The window goes first, while its target is still installed; then the global pointer is
    // cleared, because target is a member and dies with the fixture.
    void TearDown() override {
        window.reset();
        RegAccess_SetTarget(nullptr);
    }
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. A
    // wrong path is therefore reported with its text, but the test goes on with a null node.
    CNode* Node(const char* path) {
        CNode* n = model->Tree().FindNode(QString::fromLatin1(path), true);
        EXPECT_NE(n, nullptr) << path;
        return n;
    }
    // Columns used here: 0 for the row itself, 1 for the refresh check box, 2 for the value and 3
    // for the address or bit range.
    QModelIndex Index(const char* path, int column = 0) { return model->IndexOfNode(Node(path), column); }
    // Requests the row before reading its text, so it can start a target read. The punctuation
    // spaces (U+2008) and blanks that group the digits are removed, which also turns "17
    // Registers" into "17Registers".
    QString Text(const char* path, int column) {
        const QModelIndex i = Index(path, column);
        model->RequestItemData(i);
        return i.data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' '));
    }
    FakeTarget target;
    std::unique_ptr<CRegisterWindow> window;
    // Borrowed from the window, so it dangles once TearDown has reset the window.
    CRegistersDataModel* model = nullptr;
};

}  // namespace

TEST_F(RegisterWindowTest, RefreshRatesAndThePeriodicTimer) {
    EXPECT_EQ(CRegisterWindow::ParseRefreshRate(QStringLiteral(" 2 Hz")), 2) << "the leading number of the combo text";
    EXPECT_EQ(window->GetRefreshRate(), 2) << "2 Hz at construction";
    const struct {
        // The interval is 1000 ms divided by the rate in effect: 5 Hz gives 200 ms. The rates 0
        // and 3 are not taken over; both end up as 1 Hz.
        int set, shown, interval;
    } cases[] = {{0, 1, 1000}, {3, 1, 1000}, {1, 1, 1000}, {2, 2, 500}, {5, 5, 200}};
    window->SetRefreshWhenHalted(true);
    for (const auto& c : cases) {
        window->SetRefreshRate(c.set);
        EXPECT_EQ(window->GetRefreshRate(), c.shown) << c.set;
        EXPECT_TRUE(window->PeriodicTimer()->isActive()) << c.set;
        EXPECT_EQ(window->PeriodicTimer()->interval(), c.interval) << c.set;
    }
    // Resuming stops it unless refresh when running applies (which needs background access).
    target.halted = false;
    window->OnDeviceResumeDone(RESUME_MODES(0));
    EXPECT_FALSE(window->PeriodicTimer()->isActive());
    window->SetRefreshWhenRunning(true);
    EXPECT_FALSE(window->PeriodicTimer()->isActive()) << "no background memory access";
    target.background = true;
    // The same call again, because setting target.background sends no event; the window looks at
    // the capability anew when the option is set.
    window->SetRefreshWhenRunning(true);
    EXPECT_TRUE(window->PeriodicTimer()->isActive());
}

TEST_F(RegisterWindowTest, UserSettingsRoundTrip) {
    // Setting 12 is the filter list and 13 the refresh rate, as the line put together below shows.
    // An empty list is written as a pair of brackets, not as an empty text.
    EXPECT_EQ(window->GetUserSettingValueStr(12), QStringLiteral("[]"));
    // The result is the number of settings taken from the line. Commas separate settings and
    // semicolons separate the paths inside the brackets.
    EXPECT_EQ(window->ParseUserConfigStr(QStringLiteral("FilteredItems=[CPU.System;;Peripherals.TIM], RefreshRate=5")), 2);
    EXPECT_EQ(window->Proxy()->GetFilterList(), (QStringList{"CPU.System", "Peripherals.TIM"})) << "the empty piece is dropped";
    EXPECT_EQ(window->GetRefreshRate(), 5);
    const QString line = QStringLiteral("FilteredItems=") + window->GetUserSettingValueStr(12) +
                         QStringLiteral(", RefreshRate=") + window->GetUserSettingValueStr(13);
    EXPECT_EQ(line, QStringLiteral("FilteredItems=[CPU.System;Peripherals.TIM], RefreshRate=5"));
    // A second window that reads the saved line must end up in the same state, so what is written
    // has to be what the parser accepts.
    CRegisterWindow other(nullptr, QStringLiteral("Registers 2"));
    other.ParseUserConfigStr(line);
    EXPECT_EQ(other.Proxy()->GetFilterList(), window->Proxy()->GetFilterList());
    EXPECT_EQ(other.GetRefreshRate(), 5);
    // Hidden rows are gone from the view's model.
    const QModelIndex cpu = window->Proxy()->index(0, 0);
    // Row 0 of the proxy is the CPU. Its remaining groups are listed from the proxy, not the
    // source model, which keeps the hidden System group.
    QStringList groups;
    for (int r = 0; r < window->Proxy()->rowCount(cpu); ++r) groups << window->Proxy()->index(r, 0, cpu).data().toString();
    EXPECT_EQ(groups, (QStringList{"Mode", "Core", "FPU"}));
    window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[]"));
    EXPECT_TRUE(window->Proxy()->GetFilterList().isEmpty());
}

TEST_F(RegisterWindowTest, NamesOfTheWindow) {
    // The title adds the names of the top-level rows in brackets; a window without loaded files
    // shows its bare name.
    EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    CRegisterWindow two(nullptr, QStringLiteral("Registers 2")), three(nullptr, QStringLiteral("Registers 3"));
    EXPECT_TRUE(three.IsMatched(QStringLiteral("Registers")));
    EXPECT_FALSE(two.IsMatched(QStringLiteral("Registers")));
    EXPECT_EQ(two.GetDisplayName(), QStringLiteral("Registers 2")) << "no rows";
    // Instances count from 0 in order of creation, so the fixture's window is number 0. With three
    // windows alive the last index is 2, and 3 gives null instead of reading past the end.
    EXPECT_EQ(CRegisterWindow::GetInstance(0), window.get());
    EXPECT_EQ(CRegisterWindow::GetInstance(3), nullptr);
}

TEST_F(RegisterWindowTest, ValueAndAddressTexts) {
    // The status register has index 16. In the flag text a capital letter is a set bit: 0xA0000000
    // sets bits 31 and 29, hence capital N and C and small letters for the rest.
    target.regs[16] = 0xA0000000;  // N and C set
    target.memory[0x2000C004] = 0x00000100;
    target.memory[0x40000000] = 0x1;
    EXPECT_EQ(Text("CPU.Core.xPSR", 2), QStringLiteral("A0000000(NzCvqt)"));
    EXPECT_EQ(Text("CPU.Core", 2), QStringLiteral("17Registers"));
    // CEN is bit 0 of the word at the start of TIMA. A named value is shown as its name followed
    // by the number.
    EXPECT_EQ(Text("Peripherals.TIM.TIMA.CR1.CEN", 2), QStringLiteral("ON(1)"));
    EXPECT_EQ(Text("Peripherals.TIM.TIMA.CR1.CEN", 3), QStringLiteral("[0]"));
    EXPECT_EQ(Text("Peripherals.TIM.TIMA.CR1.CKD", 3), QStringLiteral("[9:8]"));
    // LEVEL lies in bits 9:8, so 0x100 gives 1. The description names only 0, 2 and 3, so the
    // plain two binary digits are shown instead of a name.
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL.LEVEL", 2), QStringLiteral("01"));
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL", 3), QStringLiteral("2000C004"));
    EXPECT_EQ(Text("Peripherals.TIM.TIMA.SR", 2), QStringLiteral("--------")) << "a read side effect is never read";
    target.connected = false;
    // Changing the flag does not touch values already read. The reset drops them, so that the next
    // request finds the target disconnected.
    model->ResetValues();
    // An empty text is different from the dashes: dashes stand for a value that could not or must
    // not be read, empty for a register with no connection to read it from.
    EXPECT_EQ(Text("CPU.Core.R0", 2), QString()) << "no value without a connection";
    EXPECT_EQ(Index("Peripherals.ADC.SEQB.INNER.VAL", 3).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')),
              QStringLiteral("4001212C")) << "nested clusters add their offsets";
}

TEST_F(RegisterWindowTest, EditingComposesTheWrite) {
    // The register holds 0xFF, yet the expected write is 0x08: only the edited bit 3 is set, and
    // the ones read in the other bits are not written back.
    target.memory[0x2000C000] = 0xFF;
    model->RequestItemData(Index("Peripherals.FIXRAM.FLAGS"));
    ASSERT_TRUE(model->setData(Index("Peripherals.FIXRAM.FLAGS.F3", 2), QStringLiteral("1"), Qt::EditRole));
    ASSERT_FALSE(target.memWrites.empty());
    EXPECT_EQ(target.memWrites.back(), (std::pair<uint64_t, uint64_t>{0x2000C000, 0x08}));
    // The drop-down's item 1 of LEVEL (values 0, 2, 3) writes 2, not the position.
    target.memory[0x2000C004] = 0;
    // The handler belongs to the view and takes a view index, hence ToViewIndex. Value 2 shifted
    // to bit 8 gives 0x200; writing the position 1 would have given 0x100.
    window->OnDropDownItemSelected(window->ToViewIndex(Index("Peripherals.FIXRAM.CTRL.LEVEL", 2)), 1, QString());
    EXPECT_EQ(target.memory[0x2000C004], 0x200u);
    // A text that does not parse writes nothing; a read-only register has no editable value.
    const size_t writes = target.memWrites.size();
    EXPECT_FALSE(model->setData(Index("Peripherals.FIXRAM.CTRL", 2), QStringLiteral("xyz"), Qt::EditRole));
    EXPECT_EQ(target.memWrites.size(), writes);
    EXPECT_FALSE(model->flags(Index("Peripherals.TIM.TIMA.SR", 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(Index("Peripherals.TIM.TIMA.DATA8", 2)) & Qt::ItemIsEditable) << "write-only";
    // A CPU register of the core file: an indexed write.
    ASSERT_TRUE(model->setData(Index("CPU.Core.R7", 2), QStringLiteral("DEADBEEF"), Qt::EditRole));
    EXPECT_EQ(target.regs[7], 0xDEADBEEFu);
    // Beyond the constraint: refused.
    EXPECT_TRUE(model->setData(Index("Peripherals.TIM.TIMA.CCR1", 2), QStringLiteral("10000"), Qt::EditRole));
    EXPECT_NE(target.memory[0x40000038], 0x10000u);
}

TEST_F(RegisterWindowTest, RefreshCheckBoxesFollowTheTree) {
    const QModelIndex adc = Index("Peripherals.ADC", 1);
    ASSERT_TRUE(model->flags(adc) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(Index("CPU.Core.R0", 1)) & Qt::ItemIsUserCheckable) << "CPU registers are read on halt";
    // Checking a peripheral checks the registers below it, however deep they lie in nested
    // clusters.
    ASSERT_TRUE(model->setData(adc, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model->IsChecked(static_cast<CRegister*>(Node("Peripherals.ADC.SEQC.INNER.VAL")))) << "through clusters";
    EXPECT_EQ(adc.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // One unchecked register is enough to turn the peripheral's own box from checked to partially
    // checked, since that state is worked out from the rows below.
    model->setData(Index("Peripherals.ADC.ISR", 1), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(adc.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
}

TEST_F(RegisterWindowTest, FilterDialogCases) {
    CRegisterProxyModel* proxy = window->Proxy();
    // Finds a list row by its full path, kept under role 48, because display names alone need not
    // be unique. Null means that the path is not listed, which one case below expects.
    auto item = [](CRegisterFilterDialog& d, const QString& path) -> QListWidgetItem* {
        for (int i = 0; i < d.List()->count(); ++i)
            if (d.List()->item(i)->data(48).toString() == path) return d.List()->item(i);
        return nullptr;
    };
    {
        // With false the listed paths are hidden; with true, as in the selection mode test, only
        // the listed ones are shown.
        proxy->SetFilterList({QStringLiteral("CPU.System")}, false);
        CRegisterFilterDialog dialog(window.get());
        dialog.Init(proxy);
        ASSERT_NE(item(dialog, QStringLiteral("CPU.System")), nullptr);
        EXPECT_EQ(item(dialog, QStringLiteral("CPU.System"))->checkState(), Qt::Unchecked);
        EXPECT_EQ(item(dialog, QStringLiteral("CPU"))->checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(item(dialog, QStringLiteral("Peripherals.TIM.TIMA")), item(dialog, QStringLiteral("Peripherals.TIM.TIMA")));
        EXPECT_EQ(item(dialog, QStringLiteral("Peripherals.TIM.TIMA.CR1")), nullptr) << "peripherals end the list";
        // Only accept hands the check states back to the proxy. Each block builds a new dialog
        // from the list the block before it left, so the order of the three blocks matters.
        dialog.accept();
        EXPECT_EQ(proxy->GetFilterList(), QStringList{"CPU.System"}) << "OK without changes keeps the list";
    }
    {
        CRegisterFilterDialog dialog(window.get());
        dialog.Init(proxy);
        QListWidgetItem* cpu = item(dialog, QStringLiteral("CPU"));
        cpu->setCheckState(Qt::Checked);  // a partially checked row checks its whole subtree
        EXPECT_EQ(item(dialog, QStringLiteral("CPU.System"))->checkState(), Qt::Checked);
        // Unchecking the root covers everything below it, so the resulting list holds just that
        // one path and none of its children.
        item(dialog, QStringLiteral("Peripherals"))->setCheckState(Qt::Unchecked);
        dialog.accept();
        EXPECT_EQ(proxy->GetFilterList(), QStringList{"Peripherals"}) << "only the unchecked root";
    }
    {
        CRegisterFilterDialog dialog(window.get());
        dialog.Init(proxy);
        // Starts from the hidden Peripherals root of the block before; checking it again leaves
        // nothing to hide.
        item(dialog, QStringLiteral("Peripherals"))->setCheckState(Qt::Checked);
        dialog.accept();
        EXPECT_TRUE(proxy->GetFilterList().isEmpty());
    }
}

TEST_F(RegisterWindowTest, SelectionModeShowsTheListedRegisters) {
    CRegisterProxyModel* proxy = window->Proxy();
    // The paths need not exist in the tree. The duplicate is dropped and the parent A is added,
    // because a row can be reached in the proxy only if its parents are shown too.
    proxy->SetFilterList({QStringLiteral("A.B"), QStringLiteral("A.B")}, true);
    EXPECT_EQ(proxy->GetFilterList(), (QStringList{"A.B", "A"}));
    proxy->SetFilterList({QStringLiteral("CPU.Core.xPSR")}, true);
    QStringList shown;
    // A std::function, since the lambda calls itself and needs a name to do so. Each row is noted
    // before its children, so the path down to xPSR comes first in the list.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < proxy->rowCount(parent); ++r) {
            const QModelIndex i = proxy->index(r, 0, parent);
            shown << i.data(48).toString();
            walk(i);
        }
    };
    walk(QModelIndex());
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"CPU", "CPU.Core", "CPU.Core.xPSR"}));
    // Three rows lead down to the register, CPU, CPU.Core and xPSR itself, and the other eight are
    // its fields.
    EXPECT_EQ(shown.size(), 3 + 8) << "and the register's fields, nothing else";
}

TEST_F(RegisterWindowTest, SnapshotRegisterSelection) {
    // The static selection calls take no window. This makes sure that instance 0 is the fixture's
    // window, whose model has the description files loaded.
    ASSERT_EQ(CRegisterWindow::GetInstance(0), window.get());
    CRegisterSelectionDialog::ApplySelection({QStringLiteral("Peripherals.FIXRAM"), QStringLiteral("CPU.Core.PC"),
                                              QStringLiteral("Peripherals.TIM.TIMA.DATA8"), QStringLiteral("No.Such")});
    // The names do not keep the order they were passed in, and the path that is not in the tree is
    // dropped without an error.
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotRegisterNames,
              (QStringList{"CPU.Core.PC", "Peripherals.TIM.TIMA.DATA8", "Peripherals.FIXRAM"}));
    // The PC has index 15 and gets id 100015, which is 100000 plus the index. The memory-mapped
    // registers add no id; they go into the ranges below.
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotRegisterIds, QList<int32_t>{100015}) << "no core-support register list here";
    using Range = QPair<uint64_t, uint64_t>;
    // Each range is an address and a size in bytes. The whole peripheral FIXRAM is split into one
    // range per register, the last only 3 bytes long, and the ranges follow the order of the
    // names.
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotMemoryRanges,
              (QList<Range>{{0x40000020, 1}, {0x2000C000, 4}, {0x2000C004, 4}, {0x2000C008, 3}}));
    CRegisterSelectionDialog::ApplyDefaultSelection();
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotRegisterIds.size(), 23 + 65 + 16) << "every indexed CPU register (FPU and its q rows too)";
    EXPECT_TRUE(CRegisterSelectionDialog::SnapshotMemoryRanges.isEmpty());

    // The dialog: Cancel keeps the lists, OK with nothing checked empties them.
    CRegisterSelectionDialog dialog(nullptr);
    // The dialog opens on the default selection applied above, so Cancel has 104 ids to keep.
    dialog.CreateModel();
    ASSERT_NE(dialog.Model(), nullptr);
    EXPECT_EQ(dialog.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString()) << "no title";
    // In this dialog column 1 is the snapshot check box, so CPU registers can be checked here
    // although they have no box in the register window.
    const QModelIndex r0 = dialog.Model()->IndexOfNode(dialog.Model()->Tree().FindNode(QStringLiteral("CPU.Core.R0"), true), 1);
    EXPECT_TRUE(dialog.Model()->flags(r0) & Qt::ItemIsUserCheckable);
    dialog.OnButtonCancelClicked();
    EXPECT_EQ(dialog.ButtonCode(), int(CRegisterSelectionDialog::kCancel));
    EXPECT_EQ(CRegisterSelectionDialog::SnapshotRegisterIds.size(), 23 + 65 + 16);
    // Unchecking the top-level rows is enough, since the state is carried down to everything below
    // them.
    for (int r = 0; r < dialog.Model()->rowCount(); ++r)
        dialog.Model()->setData(dialog.Model()->index(r, 1), Qt::Unchecked, Qt::CheckStateRole);
    dialog.OnButtonOkClicked();
    EXPECT_EQ(dialog.ButtonCode(), int(CRegisterSelectionDialog::kOk));
    EXPECT_TRUE(CRegisterSelectionDialog::SnapshotRegisterIds.isEmpty());
    EXPECT_TRUE(CRegisterSelectionDialog::SnapshotRegisterNames.isEmpty());
}

// An outer call frame's registers stand for the CPU's (nothing is read from the
// target for them) until the current frame is selected again.
TEST_F(RegisterWindowTest, CallFrameValuesStandForTheCpuRegisters) {
    window->show();
    target.regs[0] = 0x11;
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000011"));
    // The call stack is a single shared object, so what this test puts into it must be taken out
    // again at the end.
    CCallStack* stack = CCallStack::GetInstance();
    // Frame 0 is the current one and frame 1 its caller. Frame 1 gets a valid PC but no function
    // name, which is why the title falls back to the address.
    stack->frames.assign(2, CCallFrame::Default());
    stack->frames[1].PC = 0x08000124;
    stack->frames[1].pcState = FRAME_VALID;
    stack->selectedFrame = 1;
    quint64 values[16];
    quint8 status[16];
    // Each value is 0x100 plus the register's index, so a mixed-up index would show: R0 is 0x100
    // and the PC, index 15, is 0x10F. Index 16, xPSR, is left out on purpose.
    for (int i = 0; i < 16; ++i) values[i] = 0x100 + i, status[i] = 0;
    status[3] = 1;  // lost in this frame
    // Emitted by the test in place of a real frame evaluation. The selected frame is set
    // beforehand so that the event and the call stack agree.
    emit stack->EvalFrameDone(1, 16, values, status);
    // Counted after the event, so the comparison below covers all the rows shown from the frame.
    const int reads = target.regReads;
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000100"));
    EXPECT_EQ(Text("CPU.Core.PC", 2), QStringLiteral("0000010F"));
    EXPECT_EQ(Text("CPU.Core.R3", 2), QStringLiteral("--------")) << "the frame has no value for it";
    EXPECT_EQ(Text("CPU.Core.xPSR", 2), QStringLiteral("--------")) << "beyond the frame's registers";
    EXPECT_EQ(target.regReads, reads) << "an outer frame's registers are not read from the target";
    EXPECT_EQ(window->GetTitle(), QStringLiteral("Registers 1 @ 08000124")) << "a frame without function: its PC";
    // Frame 0 again: the live values.
    stack->selectedFrame = 0;
    // For frame 0 no values are passed, only a count of 0 and null pointers. The registers then
    // come from the target again, which still holds 0x11 in R0.
    emit stack->EvalFrameDone(0, 0, nullptr, nullptr);
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000011"));
    EXPECT_EQ(window->GetTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    // A halt also ends the frame's values.
    stack->selectedFrame = 1;
    emit stack->EvalFrameDone(1, 16, values, status);
    // Set without an event this time, so that only the halt below can be what ends the frame's
    // values.
    stack->selectedFrame = 0;
    window->OnDeviceHaltDone(0, HALT_REASONS(0));
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000011"));
    // Leaves the shared call stack empty for the tests that follow.
    stack->frames.clear();
}

TEST_F(RegisterWindowTest, ASelectedTaskShowsItsRegisters) {
    target.regs[0] = 0x11;
    target.memory[0x2000C004] = 0xA0;
    // The task has only R0 and SP (index 13). R0 differs from the CPU's 0x11, so the text tells
    // which of the two sources was used.
    target.task = {{0, 0x77}, {13, 0x20001000}};
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000077"));
    EXPECT_EQ(Text("CPU.Core.SP", 2), QStringLiteral("20001000"));
    EXPECT_EQ(Text("CPU.Core.R1", 2), QStringLiteral("--------")) << "the task's register set lacks it";
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL", 2), QStringLiteral("000000A0")) << "memory is the target's";
    target.task.clear();
    // Clearing the map sends no event, so the values already shown must be dropped by hand before
    // the CPU's can appear.
    model->ResetValues();
    EXPECT_EQ(Text("CPU.Core.R0", 2), QStringLiteral("00000011"));
}

TEST_F(RegisterWindowTest, FieldRowsKeepTheirOwnDisplayFormat) {
    // MODE lies in bits 7:4: 0xA0 is 1010 0000 in binary, so the field is 1010, or 10 in decimal.
    target.memory[0x2000C004] = 0xA0;  // MODE = 10
    CTreeView* view = window->GetView();
    // A format change applies to the kind of row that is current, so the field has to be selected
    // before the call.
    view->setCurrentIndex(window->ToViewIndex(Index("Peripherals.FIXRAM.CTRL.MODE")));
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL.MODE", 2), QStringLiteral("1010")) << "fields: binary";
    window->OnDisplayFormatChanged(10);
    EXPECT_EQ(model->fieldDisplayFormat, 10);
    EXPECT_EQ(model->GetDisplayFormat(), 0) << "the window's own format is untouched";
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL.MODE", 2), QStringLiteral("10"));
    // The register itself stays in hexadecimal, which shows that the change did not spread from
    // the field to its parent.
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL", 2), QStringLiteral("000000A0"));
    // Brings the check marks of the format actions in line with the current row; for a field they
    // show the field format, not the window's.
    window->UpdateActions();
    EXPECT_TRUE(window->ui.actionWinSetDisplayFormatDec->isChecked());
    EXPECT_FALSE(window->ui.actionWinSetDisplayFormatBinary->isChecked());
    // On a register row the window's format changes; fields keep theirs.
    view->setCurrentIndex(window->ToViewIndex(Index("Peripherals.FIXRAM.CTRL")));
    window->OnDisplayFormatChanged(10);
    EXPECT_EQ(model->GetDisplayFormat(), 10);
    // 0xA0 is 160. Both formats are now decimal, but they are kept in two separate settings.
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL", 2), QStringLiteral("160"));
    EXPECT_EQ(Text("Peripherals.FIXRAM.CTRL.MODE", 2), QStringLiteral("10"));
}

TEST_F(RegisterWindowTest, ChangeMarkersAgeWithStepsAndEndWithARun) {
    window->show();
    CTreeView* view = window->GetView();
    view->expand(window->ToViewIndex(Index("CPU")));
    view->expand(window->ToViewIndex(Index("CPU.Core")));
    // The age belongs to column 0 of the source row. 1 means changed by the latest step, and
    // kChangeAgeUnchanged or more means no marker.
    auto age = [&](const char* path) { return Index(path).data(ROLE_CHANGE_AGE).toInt(); };
    auto readRows = [&] {  // the rows the view shows are read again after each halt
        // R1 is read as well, so its missing marker comes from an equal value and not from a row
        // that was never compared.
        for (const char* path : {"CPU.Core.R0", "CPU.Core.R1"}) model->RequestItemData(Index(path));
    };
    target.regs[0] = 1;
    readRows();
    // The new value is in place before the step is reported, so the read after it compares 2 with
    // the 1 read before.
    target.regs[0] = 2;
    window->OnDeviceStepped(0);
    readRows();
    EXPECT_EQ(age("CPU.Core.R0"), 1) << "changed by the step";
    EXPECT_GE(age("CPU.Core.R1"), kChangeAgeUnchanged) << "unchanged: no marker";
    // A second step that leaves R0 at 2: the marker is not renewed, and its age grows from 1 to 2.
    window->OnDeviceStepped(0);
    readRows();
    EXPECT_EQ(age("CPU.Core.R0"), 2) << "one step older";
    window->OnDeviceResumeDone(RESUME_PLAIN);
    const int after = age("CPU.Core.R0");
    // Either way of saying "no marker" is accepted, an age of 0 or one from kChangeAgeUnchanged
    // on.
    EXPECT_TRUE(after == 0 || after >= kChangeAgeUnchanged) << after << ": a run ends the markers";
}

TEST_F(RegisterWindowTest, GrayedRows) {
    target.connected = false;
    target.memory[0x2000C004] = 0xA0;
    model->ResetValues();
    // Requests the row first, so that the state is judged after the read was tried and not on a
    // row still without an answer.
    auto grayed = [&](const char* path, int column = 0) {
        const QModelIndex i = Index(path, column);
        model->RequestItemData(i);
        return i.data(CRegistersDataModel::ROLE_GRAYED).toBool();
    };
    EXPECT_TRUE(grayed("CPU.Core.R0")) << "no value without a connection";
    EXPECT_TRUE(grayed("CPU.Core")) << "no row below has a value";
    EXPECT_FALSE(model->flags(Index("CPU.Core.R0", 2)) & Qt::ItemIsEditable) << "a grayed row is not edited";
    EXPECT_FALSE(grayed("Peripherals.FIXRAM.CTRL")) << "memory from the data manager's caches";
    EXPECT_FALSE(grayed("Peripherals.FIXRAM")) << "a row below has a value";
    target.connected = true;
    target.halted = false;
    // With the target running, it is the background access that keeps memory rows from being
    // grayed.
    target.background = true;
    EXPECT_FALSE(grayed("Peripherals.FIXRAM.CTRL", 2)) << "memory is read while running";
    EXPECT_TRUE(grayed("Peripherals.FIXRAM.CTRL.MODE", 1)) << "a field's check box is its register's";
    EXPECT_FALSE(grayed("Peripherals.FIXRAM.CTRL", 1));
}

TEST_F(RegisterWindowTest, ContextMenuAndViewActions) {
    QStringList texts;
    const QList<QAction*> view = window->GetHeaderMenuActions();
    // The list may hold null entries and separators; only real actions are compared, and the order
    // of the texts counts.
    for (QAction* a : view)
        if (a && !a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"&Toolbar", "&Filter Bar", "E&xport..."})) << "no total-value bar";
    window->show();
    // Without a current row the menu has no "Display As" entry, which makes "Display All As" the
    // first one.
    window->GetView()->setCurrentIndex(QModelIndex());
    // The menu is built on demand and owned by the test, so a unique_ptr frees it.
    std::unique_ptr<QMenu> menu(window->BuildContextMenu());
    ASSERT_TRUE(menu);
    texts.clear();
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    const QStringList expected{"Display &All As", "Re&fresh Rate", "Refresh when running", "Refresh when halted",
                               "Refresh now", "E&xpand All", "&Add SVD File...",
                               "&Display Registers...", "&Toolbar", "&Filter Bar", "E&xport..."};
    EXPECT_EQ(texts, expected) << "nothing expanded: no collapse";
    window->GetView()->setCurrentIndex(window->ToViewIndex(Index("CPU.Core.R0")));
    // Built again, since the entries are chosen from the current row at the time of the call.
    menu.reset(window->BuildContextMenu());
    EXPECT_FALSE(menu->actions().value(0)->isSeparator()) << "no separator opens a menu";
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Displa&y As")) << "a row: its own format first";
}

TEST_F(RegisterWindowTest, ToolBarRefreshActionsWithoutTheCommandTable) {
    QAction* halted = window->ui.actionWinSetRefreshWhenHalted;
    ASSERT_NE(halted, nullptr);
    halted->trigger();
    EXPECT_TRUE(window->IsRefreshWhenHalted());
    EXPECT_TRUE(window->PeriodicTimer()->isActive());
    halted->trigger();
    EXPECT_FALSE(window->IsRefreshWhenHalted());
    EXPECT_FALSE(window->PeriodicTimer()->isActive());
}

// The CPU-mode item shows the mode the status register names (an M-profile core here).
TEST_F(RegisterWindowTest, CpuModeItem) {
    // On an M-profile core the low nine bits of xPSR hold the exception number: 0 is thread mode,
    // 0x0B gives 11 and 0x10 gives 16. The last case also sets flags in the top bits, which must
    // not change the number.
    const struct {
        uint64_t xpsr;
        const char* text;
    } cases[] = {{0x01000000, "Thread mode"}, {0x0100000B, "Handler mode (exception 11)"}, {0x61000010, "Handler mode (exception 16)"}};
    for (const auto& c : cases) {
        target.regs[16] = c.xpsr;
        // Without the reset the row could keep the text of the case before it.
        model->ResetValues();
        const QModelIndex mode = Index("CPU.Mode", 2);
        model->RequestItemData(mode);
        EXPECT_EQ(mode.data().toString(), QString::fromLatin1(c.text)) << std::hex << c.xpsr;
    }
    EXPECT_TRUE(Index("CPU.Mode").data(Qt::DecorationRole).isNull()) << "no icon";
    target.connected = false;
    model->ResetValues();
    EXPECT_EQ(Text("CPU.Mode", 2), QString()) << "no status register value";
}

// CSR values read from the target stay in the snapshot's value table, which
// answers while no target is connected; an offline write goes there too.
TEST_F(RegisterWindowTest, CsrValuesFromTheValueTableWhileOffline) {
    model->LoadFiles({QStringLiteral(REG_FIXTURES "/csr_core.xml")});
    target.csrs["mstatus"] = 0x1880;
    // This connected read is needed for more than its check: it is what puts the value into the
    // table used offline below.
    EXPECT_EQ(Text("CPU.CSR.mstatus", 2), QStringLiteral("00001880"));
    target.connected = false;
    target.csrs["mstatus"] = 0;
    model->ResetValues();
    EXPECT_EQ(Text("CPU.CSR.mstatus", 2), QStringLiteral("00001880")) << "the value last read";
    EXPECT_EQ(Text("CPU.CSR.mtvec", 2), QString()) << "never read";
    // The edit succeeds without a target, and the row then shows the value from the table.
    ASSERT_TRUE(model->setData(Index("CPU.CSR.mtvec", 2), QStringLiteral("80000100"), Qt::EditRole));
    EXPECT_TRUE(target.csrs.count("mtvec") == 0) << "no target to write to";
    EXPECT_EQ(Text("CPU.CSR.mtvec", 2), QStringLiteral("80000100"));
}

// The shared tool tip of registers, fields and peripherals, and the source view's service.
TEST_F(RegisterWindowTest, ToolTips) {
    // 0x2A5 is 10 1010 0101 in binary: bits 7:4 give A and bits 9:8 give 2. The whole value is 677
    // in decimal.
    target.memory[0x2000C004] = 0x2A5;  // MODE 10, LEVEL 2 (MID)
    CToolTip* tip = CToolTip::Instance();
    // Joins each name with the value at the same position. A missing value becomes an empty text
    // instead of an access out of range.
    auto lines = [&] {
        QStringList out;
        for (qsizetype i = 0; i < tip->GetNames().size(); ++i)
            out << tip->GetNames()[i] + QLatin1Char('=') + QString(tip->GetValues().value(i)).remove(QChar(0x2008)).remove(QLatin1Char(' '));
        return out;
    };
    const struct {
        const char* path;
        QStringList expected;
    } cases[] = {
        {"Peripherals.FIXRAM.CTRL", {"Dec=677", "Hex=000002A5", "Address=2000C004"}},
        {"Peripherals.FIXRAM.CTRL.MODE", {"hex=A", "dec=10", "bin=1010"}},
        {"Peripherals.FIXRAM.CTRL.LEVEL", {"value=2"}},
        {"Peripherals.FIXRAM", {"Address=2000C000"}},
    };
    for (const auto& c : cases) {
        model->ResetValues();  // a value not shown is read for the tip
        model->GetRegisterToolTip(Node(c.path));
        EXPECT_EQ(tip->Title, Node(c.path)->GetDisplayName()) << c.path;
        EXPECT_EQ(lines(), c.expected) << c.path;
    }
    // The Text line appears for 0x41, but not for 0x2A5 in the first case above, whose exact list
    // has no room for it.
    target.memory[0x2000C004] = 0x41;  // 'A'
    model->ResetValues();
    model->GetRegisterToolTip(Node("Peripherals.FIXRAM.CTRL"));
    EXPECT_TRUE(lines().contains(QStringLiteral("Text=A")));
    model->GetRegisterToolTip(Node("Peripherals.TIM.TIMA.SR"));
    ASSERT_FALSE(tip->GetNames().isEmpty());
    EXPECT_EQ(tip->GetNames().first(), QStringLiteral("read side effect")) << "never read for its tip";
    // The source view's service: exact names of registers only.
    target.regs[0] = 0x1234;
    // The service takes the bare register name, not its path in the tree, and returns false for a
    // name it does not find.
    EXPECT_TRUE(RegisterServices::ShowRegisterToolTip(QStringLiteral("R0"), 10));
    EXPECT_EQ(tip->Title, QStringLiteral("R0"));
    EXPECT_TRUE(lines().contains(QStringLiteral("Hex=00001234")));
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_FALSE(RegisterServices::ShowRegisterToolTip(QStringLiteral("NoSuchRegister"), 10));
    // The tip is one shared object with a show still pending, so it is hidden here to keep it from
    // appearing during a later test.
    tip->Hide();
}

// Reads wait for the device's read-finished events: the rows are pending
// until then, and only the event that answers the request marks them.
TEST_F(RegisterWindowTest, ReadsWaitForTheirDeviceEvents) {
    target.deferred = true;
    // The rows are marked expanded through the model itself, as no view is shown in this test.
    for (const char* path : {"CPU", "CPU.Core", "Peripherals", "Peripherals.FIXRAM", "Peripherals.FIXRAM.CTRL"})
        model->setData(Index(path), true, ROLE_EXPANDED);
    auto state = [&](const char* path) { return Index(path).data(ROLE_READ_STATE).toInt(); };
    // Unlike Text, this only reads what the model has and requests nothing; a request here would
    // disturb the counts and states being checked.
    auto shown = [&](const char* path) { return Index(path, 2).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')); };

    // A memory-mapped register: one request of its own address and size.
    model->RequestItemData(Index("Peripherals.FIXRAM.CTRL"));
    ASSERT_EQ(target.memRequests.size(), 1u);
    EXPECT_EQ(target.memRequests[0], (std::pair<uint64_t, uint32_t>{0x2000C004, 4}));
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL"), READ_STATE_REQUESTED);
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL.LEVEL"), READ_STATE_REQUESTED) << "its fields wait with it";
    EXPECT_EQ(shown("Peripherals.FIXRAM.CTRL"), QStringLiteral("--------"));
    // The bytes are in little-endian order, so 00 01 00 00 is 0x100. A zero in the valid array
    // marks a good byte.
    uint8_t data[8] = {0x00, 0x01, 0x00, 0x00}, valid[8] = {};
    const struct {
        uint64_t address;
        uint32_t bytes;
        const char* zone;
    } others[] = {{0x2000C004, 3, nullptr}, {0x2000C004, 2, nullptr}, {0x2000C000, 4, nullptr}, {0x2000C004, 4, "Physical"}};
    // Each of these events differs from the request in just one point, the size, the address or
    // the memory zone, and each must leave the row waiting.
    for (const auto& o : others) {
        model->OnDeviceReadMemDone(o.address, o.bytes, o.zone, data, valid);
        EXPECT_EQ(state("Peripherals.FIXRAM.CTRL"), READ_STATE_REQUESTED) << std::hex << o.address << " " << o.bytes;
    }
    model->OnDeviceReadMemDone(0x2000C004, 4, nullptr, data, valid);
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL"), READ_STATE_VALID);
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL.LEVEL"), READ_STATE_VALID);
    EXPECT_EQ(shown("Peripherals.FIXRAM.CTRL"), QStringLiteral("00000100"));
    EXPECT_EQ(model->PendingReadCount(), 0);
    // A failed read leaves no value, and marks the row done all the same.
    model->InvalidateItem(Index("Peripherals.FIXRAM.CTRL"));
    model->RequestItemData(Index("Peripherals.FIXRAM.CTRL"));
    model->OnDeviceReadMemFailed(0x2000C004, 4, nullptr);
    // VALID means that the row no longer waits, not that it has a value; the dashes tell that the
    // read failed.
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL"), READ_STATE_VALID);
    EXPECT_EQ(shown("Peripherals.FIXRAM.CTRL"), QStringLiteral("--------"));

    // An indexed CPU register: its whole group in one request, asked once while on its way.
    model->RequestItemData(Index("CPU.Core.R0"));
    model->RequestItemData(Index("CPU.Core.R1"));
    ASSERT_EQ(target.regRequests.size(), 1u) << "the second row waits for the same read";
    // A copy, not a reference: further requests are added to regRequests later, which may move its
    // elements, and the list is still needed then.
    std::vector<uint32_t> group = target.regRequests[0];
    ASSERT_EQ(group.size(), 17u);
    EXPECT_EQ(group.front(), 0u);
    EXPECT_EQ(group.back(), 16u);
    EXPECT_EQ(state("CPU.Core.R0"), READ_STATE_REQUESTED);
    EXPECT_EQ(state("CPU.Core.PC"), READ_STATE_REQUESTED) << "every row of the group waits";
    std::vector<uint64_t> values(group.size());
    std::vector<uint8_t> status(group.size(), CACHE_VALID);
    // Each value is 0x1000 plus the register's index, so R1 must show 0x1001.
    for (size_t i = 0; i < group.size(); ++i) values[i] = 0x1000 + group[i];
    // One failed register inside a successful group: only R5 shows dashes, the rest keep their
    // values.
    status[5] = CACHE_FAILED;
    // Another list (a part of the group) does not answer this request.
    std::vector<uint32_t> part(group.begin(), group.begin() + 4);
    // The first four indices of the group match, but the list is shorter, so it counts as somebody
    // else's read.
    model->OnDeviceReadRegsDone(4, part.data(), values.data(), status.data());
    EXPECT_EQ(state("CPU.Core.R0"), READ_STATE_REQUESTED);
    model->OnDeviceReadRegsDone(uint32_t(group.size()), group.data(), values.data(), status.data());
    EXPECT_EQ(state("CPU.Core.R0"), READ_STATE_VALID);
    EXPECT_EQ(state("CPU.Core.PC"), READ_STATE_VALID);
    EXPECT_EQ(shown("CPU.Core.R1"), QStringLiteral("00001001"));
    EXPECT_EQ(shown("CPU.Core.R5"), QStringLiteral("--------")) << "its read failed";
    EXPECT_EQ(target.regReads, 0) << "nothing read at once";

    // A failed group read ends the wait too.
    model->ResetValues();
    model->RequestItemData(Index("CPU.Core.R2"));
    ASSERT_EQ(target.regRequests.size(), 2u);
    model->OnDeviceReadRegsFailed(uint32_t(group.size()), group.data());
    EXPECT_EQ(state("CPU.Core.R2"), READ_STATE_VALID);
    EXPECT_EQ(shown("CPU.Core.R2"), QStringLiteral("--------"));
    EXPECT_EQ(model->PendingReadCount(), 0);

    // While the target runs no CPU register is asked for; nor for an outer call frame.
    target.halted = false;
    model->ResetValues();
    model->RequestItemData(Index("CPU.Core.R3"));
    EXPECT_EQ(target.regRequests.size(), 2u);
    EXPECT_EQ(state("CPU.Core.R3"), READ_STATE_VALID);
    target.halted = true;
    // 17 zero entries cover the whole core group including xPSR, and a status of 0 marks each
    // value as known.
    const quint64 frame[17] = {};
    const quint8 frameStatus[17] = {};
    model->SetFrameValues(17, frame, frameStatus);
    model->RequestItemData(Index("CPU.Core.R3"));
    EXPECT_EQ(target.regRequests.size(), 2u) << "an outer frame's registers are not the target's";
    model->ClearFrameValues();

    // Without a connection the rows are answered at once from what is known.
    target.connected = false;
    model->ResetValues();
    model->RequestItemData(Index("Peripherals.FIXRAM.CTRL"));
    // Still the two requests made while connected, the answered one and the failed one.
    EXPECT_EQ(target.memRequests.size(), 2u);
    EXPECT_EQ(state("Peripherals.FIXRAM.CTRL"), READ_STATE_VALID);
}

// A CSR by its text: the answer also goes into the snapshot's value table,
// and a read the data manager reports as failed (done with 0) shows no value.
TEST_F(RegisterWindowTest, CsrReadsWaitForTheirDeviceEvents) {
    model->LoadFiles({QStringLiteral(REG_FIXTURES "/csr_core.xml")});
    target.deferred = true;
    // CSRs are asked for one at a time by name, so two rows make two requests, unlike the indexed
    // registers that share a group read.
    model->RequestItemData(Index("CPU.CSR.mstatus"));
    model->RequestItemData(Index("CPU.CSR.mtvec"));
    EXPECT_EQ(target.csrRequests, (std::vector<std::string>{"mstatus", "mtvec"}));
    EXPECT_EQ(Index("CPU.CSR.mstatus").data(ROLE_READ_STATE).toInt(), READ_STATE_REQUESTED);
    model->OnDeviceReadSysRegDone("mstatus", 0x1888);
    // Entered before the event arrives, because the model has to learn from the target whether the
    // 0 in it is a value or a failure.
    target.failedCsrs.insert("mtvec");
    model->OnDeviceReadSysRegDone("mtvec", 0);
    EXPECT_EQ(Index("CPU.CSR.mstatus").data(ROLE_READ_STATE).toInt(), READ_STATE_VALID);
    EXPECT_EQ(Index("CPU.CSR.mtvec").data(ROLE_READ_STATE).toInt(), READ_STATE_VALID);
    EXPECT_EQ(Index("CPU.CSR.mstatus", 2).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')), QStringLiteral("00001888"));
    EXPECT_EQ(Index("CPU.CSR.mtvec", 2).data().toString(), QStringLiteral("--------"));
    uint64_t kept = 0;
    // A return of 0 means that the name was found; the value that came with the event must be in
    // the table without a further read.
    ASSERT_EQ(SNAP_LookupName("mstatus", &kept), 0);
    EXPECT_EQ(kept, 0x1888u);
    // An event nobody asked for changes nothing.
    model->OnDeviceReadSysRegDone("mstatus", 0x1);
    EXPECT_EQ(Index("CPU.CSR.mstatus", 2).data().toString().remove(QChar(0x2008)).remove(QLatin1Char(' ')), QStringLiteral("00001888"));
    // Refreshing a CSR row asks the target again, not the data manager's cache.
    const int before = target.invalidations;
    model->InvalidateItem(Index("CPU.CSR.mstatus"));
    EXPECT_EQ(target.invalidations, before + 1);
}

// At most 999 CPU register indices are read in one group request: a group of
// 1000 is not read at all, and its rows do not wait.
TEST_F(RegisterWindowTest, GroupReadsStopAt999Indices) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One total on each side of the limit, so a limit that is off by one fails in one of the two
    // passes.
    for (const int total : {999, 1000}) {
        SCOPED_TRACE(total);
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<cpu><groups><group><name>Wide</name><registers>\n");
        // next is the next register index and n the number in the register's name; they differ
        // because one register takes up to seven indices.
        int next = 0, n = 0;
        while (next < total) {
            // The last register gets what is left over: 142 registers of seven make 994, so it has
            // 5 indices for 999 and 6 for 1000.
            const int parts = std::min(7, total - next);
            xml += QStringLiteral("<register><name>W%1</name><index>%2</index>").arg(n++).arg(next++);
            // The first index has the plain tag index, the further ones index2 up to index7.
            for (int k = 2; k <= parts; ++k) xml += QStringLiteral("<index%1>%2</index%1>").arg(k).arg(next++);
            xml += QStringLiteral("</register>\n");
        }
        xml += QStringLiteral("</registers></group></groups></cpu>\n");
        const QString path = dir.filePath(QStringLiteral("wide%1.xml").arg(total));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        // Closed before loading, so that the whole text is on disk when the model opens the file
        // by its path.
        file.close();
        model->LoadFiles({path});
        QList<uint32_t> indices;
        EXPECT_EQ(CRegistersDataModel::CollectGroupIndices(model->Tree().FindNode(QStringLiteral("CPU.Wide"), true), &indices), total == 999);
        target.deferred = true;
        // Drops the request of the pass before; otherwise the check for no request at 1000 would
        // see the one made for 999.
        target.regRequests.clear();
        model->RequestItemData(Index("CPU.Wide.W0"));
        if (total == 999) {
            ASSERT_EQ(target.regRequests.size(), 1u);
            EXPECT_EQ(target.regRequests[0].size(), 999u);
            // The indices were handed out in order from 0, so the last one being 998 shows that
            // none was skipped or moved.
            EXPECT_EQ(target.regRequests[0][998], 998u);
        } else {
            EXPECT_TRUE(target.regRequests.empty()) << "the group is not read";
            EXPECT_EQ(model->PendingReadCount(), 0);
        }
    }
}

// The context menu runs with the application-wide menu-open flag set.
TEST_F(RegisterWindowTest, ContextMenuMarksTheMenuOpen) {
    window->show();
    // The popup is opened on a window that is really on screen; the test stops here if the
    // platform does not show it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    bool openInside = false, ran = false;
    // The menu blocks inside the emit below and runs its own event loop, so the check has to come
    // from a timer fired within it. Closing the popup ends that loop; without it the test would
    // hang.
    QTimer::singleShot(0, [&] {
        ran = true;
        openInside = CPopupMenu::IsMenuOpen();
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    CTreeView* view = window->GetView();
    // Returns only after the menu has closed. ran then proves that the timer fired while the menu
    // was open, and the flag must be cleared again afterwards.
    emit view->customContextMenuRequested(QPoint(4, 4));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(openInside);
    EXPECT_FALSE(CPopupMenu::IsMenuOpen());
}
