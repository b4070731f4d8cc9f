// The watch window's live refresh offscreen on demofirm's symbols, over a
// device whose connection, run state and background-memory-access capability
// the test sets, and a target memory that answers each read with a new count:
// which rows are read again and when the timer runs, at which interval, with
// the capability on and off, the target running and halted, an open editor,
// the last row in view, and a watched place that moves.
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <cstring>

#include "device.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "kelvo_test_support.h"
#include "small_boxes.h"
#include "symbol.h"
#include "sysvar.h"
#include "tree_view.h"
#include "watch_window.h"

struct CDeviceTestAccess {
    static void SetCapability(CDevice* d, int index, uint8_t value) { d->m_hwCaps[index] = value; }
};

namespace {

std::atomic<uint32_t> g_reads{0};

// Every read of target memory gives the next count, little-endian, in every word.
QByteArray CountingMemory(uint64_t, uint64_t size) {
    const uint32_t n = ++g_reads;
    QByteArray bytes(int(size), 0);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((n >> (8 * (i % 4))) & 0xFF);
    return bytes;
}

class WatchLiveRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
        SYM_SetMemoryReader(&CountingMemory);
        device_ = CDevice::GetInstance();
        SetDevice(true, false, 1);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_STARTUP_COMPLETE), 1, false);
        window_ = std::make_unique<CWatchWindow>(nullptr, QStringLiteral("Watched Data 1"));
        window_->resize(600, 400);
        window_->show();
        for (const char* e : {"NumPrimes", "aIsPrime[1]", "aIsPrime[3]"}) window_->AddItem(QString::fromLatin1(e));
        Check(1, false);
        Check(2, false);
        window_->OnDeviceConfigParamChanged(0, 0);  // the settings applied: the capability is read
    }
    void TearDown() override {
        window_.reset();
        SetDevice(false, false, 0);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_STARTUP_COMPLETE), 0, false);
        SYM_SetMemoryReader(nullptr);
        ELFW_Close();
    }
    void SetDevice(bool connected, bool halted, uint8_t background) {
        device_->connected = connected;
        device_->halted = halted;
        device_->haltConfirmed = halted;
        CDeviceTestAccess::SetCapability(device_, 0, background);
    }
    void Check(int row, bool on) {
        CWatchDataModel* m = window_->WatchModel();
        m->setData(m->index(row, CSymbolsDataModel::kColRefresh), int(on ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
    }
    QByteArray Value(int row) const { return window_->WatchModel()->Symbols().at(size_t(row))->value; }
    // One tick of the live timer, as its timeout delivers it.
    void Tick() { window_->OnLiveUpdateTimerTimeout(); }

    CDevice* device_ = nullptr;
    std::unique_ptr<CWatchWindow> window_;
};

TEST_F(WatchLiveRefresh, OnlyCheckedRowsRefreshAtTheRate) {
    ASSERT_TRUE(window_->HasLiveCapability());
    ASSERT_TRUE(window_->IsVisible());
    EXPECT_EQ(window_->GetRefreshRate(), 2);
    window_->SetRefreshWhenRunning(true);
    EXPECT_TRUE(window_->IsRefreshWhenRunning());
    EXPECT_TRUE(window_->LiveTimer().isActive());
    EXPECT_EQ(window_->LiveTimer().interval(), 100) << "kicked";
    const QByteArray primes = Value(0), items = Value(1), element = Value(2);
    Tick();
    EXPECT_EQ(window_->LiveTimer().interval(), 500) << "2 Hz";
    EXPECT_NE(Value(0), primes) << "the checked row was read again";
    EXPECT_EQ(Value(1), items);
    EXPECT_EQ(Value(2), element);
    const QByteArray again = Value(0);
    Tick();
    EXPECT_NE(Value(0), again);

    // " 5 Hz": one 100 ms tick, then 200 ms.
    window_->SetRefreshRate(5);
    EXPECT_EQ(window_->RateBox()->currentText(), QStringLiteral(" 5 Hz"));
    EXPECT_EQ(window_->LiveTimer().interval(), 100);
    Tick();
    EXPECT_EQ(window_->LiveTimer().interval(), 200);
    window_->SetRefreshRate(3);
    EXPECT_EQ(window_->GetRefreshRate(), 1) << "another rate selects 1 Hz";

    // No box checked: the next tick stops the timer.
    Check(0, false);
    Tick();
    EXPECT_FALSE(window_->LiveTimer().isActive());
}

// More rows than the view shows: the last row in view is an expression, not
// the entry row, and is read like the others.
TEST_F(WatchLiveRefresh, TheLastRowInViewIsRefreshedToo) {
    for (int i = 4; i < 44; ++i) window_->AddItem(QStringLiteral("aIsPrime[%1]").arg(i));
    window_->SetRefreshWhenRunning(true);
    QApplication::processEvents();
    const QModelIndexList shown = window_->GetView()->GetVisibleRowIndexes(0);
    ASSERT_GT(shown.size(), 3);
    const int lastShown = window_->ToSourceIndex(shown.last()).row();
    ASSERT_LT(lastShown, 40) << "the entry row is out of view";
    const QModelIndexList live = window_->GetLiveItems();
    ASSERT_FALSE(live.isEmpty());
    EXPECT_EQ(live.last().row(), lastShown);
    const QByteArray last = Value(lastShown), unchecked = Value(1);
    Tick();
    EXPECT_NE(Value(lastShown), last);
    EXPECT_EQ(Value(1), unchecked);
    // Window.Refresh reads every row in view, the unchecked ones and the last one too.
    const QByteArray again = Value(lastShown);
    window_->Refresh();
    EXPECT_NE(Value(1), unchecked);
    EXPECT_NE(Value(lastShown), again);
}

TEST_F(WatchLiveRefresh, HaltedRunningEditorAndCapability) {
    // Halted with only "refresh when running" on: nothing is read.
    window_->SetRefreshWhenRunning(true);
    SetDevice(true, true, 1);
    Tick();
    EXPECT_FALSE(window_->LiveTimer().isActive());
    const QByteArray primes = Value(0);
    Tick();
    EXPECT_EQ(Value(0), primes);
    // "Refresh when halted" reads while halted.
    window_->SetRefreshWhenHalted(true);
    Tick();
    EXPECT_TRUE(window_->LiveTimer().isActive());
    EXPECT_NE(Value(0), primes);

    // An open editor suspends the refresh.
    CTreeView* view = window_->GetView();
    const QModelIndex cell = window_->ToViewIndex(window_->WatchModel()->index(1, CSymbolsDataModel::kColValue));
    view->setCurrentIndex(cell);
    ASSERT_TRUE(view->edit(cell, QAbstractItemView::AllEditTriggers, nullptr));
    ASSERT_TRUE(view->IsEditActive());
    const QByteArray during = Value(0);
    Tick();
    EXPECT_EQ(Value(0), during) << "no refresh while the editor is open";

    // Without background access "refresh when running" is off and stays off; when halted still works.
    SetDevice(true, false, 0);
    window_->OnDeviceConfigParamChanged(0, 0);
    EXPECT_FALSE(window_->HasLiveCapability());
    EXPECT_FALSE(window_->ui.actionWinSetRefreshWhenRunning->isEnabled());
    EXPECT_FALSE(window_->IsRefreshWhenRunning());
    window_->SetRefreshWhenRunning(true);
    EXPECT_FALSE(window_->IsRefreshWhenRunning()) << "the disabled switch takes no command";
    Tick();
    EXPECT_FALSE(window_->LiveTimer().isActive()) << "running, nothing may be read";
    SetDevice(true, true, 0);
    window_->OnDeviceHaltDone(0, HALT_REASONS(0));
    EXPECT_EQ(window_->LiveTimer().interval(), 100) << "a halt kicks the timer";
}

TEST_F(WatchLiveRefresh, AWatchedPlaceThatMovesRebuildsTheRows) {
    // The place of the pointed-to word is the count just read: it moves at every read.
    window_->Clear();
    window_->AddItem(QStringLiteral("*(unsigned int*)NumPrimes"));
    window_->SetRefreshWhenRunning(true);
    const ELF_SYM_LOC before = window_->WatchModel()->Symbols().at(0)->GetLocation();
    Tick();
    const ELF_SYM_LOC after = window_->WatchModel()->Symbols().at(0)->GetLocation();
    EXPECT_FALSE(CSymbolsDataModel::IsSameLocation(before, after)) << "the rows were rebuilt at the new place";
}

}  // namespace
