// The memory window the main window creates at start-up, on demofirm halted on
// kelvo-sim, with gdb-multiarch attached to the same server as a second
// client (and the twin on QEMU's netduinoplus2, read through QEMU's monitor): rows at 0x20000000 equal `x/64xb`, a byte typed into the hex column
// and a pasted string read back through gdb, a saved flash range equals gdb's
// `dump binary memory`, a loaded random file equals gdb's dump of RAM, a fill
// of width 4 shows in `x/8xb`, and a write to unmapped memory shows its failure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QWheelEvent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <regex>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "device_data_manager.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "gui_actions.h"
#include "hex_transfer.h"
#include "mem_map_config_dialog.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "sim_session.h"
#include "snapshot_dialog.h"
#include "text_paint_recorder.h"

using namespace kelvo::test;

namespace {

QStringList g_log;
void CollectLog(const QString& line, int) { g_log << line; }

class MemoryWindowOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        window = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
        ASSERT_NE(window, nullptr) << "the main window makes memory window 1 a real memory window";
        EXPECT_EQ(window->GetName(), QStringLiteral("Memory 1"));
        editor = window->Editor();
        editor->SetAddressSize(4);
        window_->show();
        window->parentWidget()->show();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        QApplication::processEvents();
        g_log.clear();
        LogSetConsoleSink(CollectLog);
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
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
    std::vector<int> GdbBytes(uint64_t address, int count) {
        std::vector<int> bytes;
        const std::string out = Gdb({"x/" + std::to_string(count) + "xb " + std::to_string(address)});
        std::regex byte("0x([0-9a-f]{2})\\b");
        for (const std::string& line : SplitLines(out)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string rest = line.substr(colon);
            for (std::sregex_iterator it(rest.begin(), rest.end(), byte), end; it != end; ++it)
                bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
        }
        return bytes;
    }
    // What the server's own view of the target says: gdb-multiarch here, QEMU's monitor in the twin.
    virtual std::vector<int> PeerBytes(uint64_t address, int count) { return GdbBytes(address, count); }
    virtual std::string PeerDump(uint64_t address, uint64_t size) {
        const auto file = dir_ / "peer.bin";
        Gdb({"dump binary memory " + file.string() + " " + std::to_string(address) + " " + std::to_string(address + size)});
        return ReadFile(file);
    }
    // The checks both servers share.
    void CheckRowsEqualPeer();
    void CheckTypedAndPastedBytes();
    void CheckSaveLoadAndFill();
    void CheckUnmappedWriteFails(uint64_t unmapped);
    // Shows the address and waits until every byte on screen has been read.
    void ShowAt(uint64_t address) {
        CDeviceDataManager::GetInstance()->InvalidateAll();
        editor->GotoAddress(address, true, false);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray& s = editor->View().Status;
                return !s.isEmpty() && !s.contains(char(HEX_BYTE_NOT_READ));
            },
            10000))
            << "the view was read";
    }
    // Waits for the device's jobs (queued writes) to be done: the first one reported,
    // then none queued or under way and every report delivered.
    void Settle() {
        const size_t before = rec_.jobs.size();
        (void)QTest::qWaitFor([&] { return rec_.jobs.size() > before; }, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
    }
    CMemoryWindow* window = nullptr;
    CHexEditor* editor = nullptr;
};

TEST_F(MemoryWindowOnSim, RowsEqualGdbBytes) { CheckRowsEqualPeer(); }

void MemoryWindowOnSim::CheckRowsEqualPeer() {
    ShowAt(0x20000000);
    const std::vector<int> gdb = PeerBytes(0x20000000, 64);
    ASSERT_EQ(gdb.size(), 64u);
    const HexViewState& v = editor->View();
    ASSERT_EQ(v.ItemSize, 1);
    ASSERT_GE(v.VisibleBytes(), 64u);
    for (uint64_t row = 0; row < 64 / v.BytesPerRow(); ++row) {
        const uint64_t at = 0x20000000 + row * v.BytesPerRow();
        const QByteArray text = v.FormatRow(at, v.BytesPerRow(), nullptr);
        QStringList items = QString::fromLatin1(text.mid(10, v.CharColumnStart() - 10)).split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(items.size(), int(v.BytesPerRow())) << text.toStdString();
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].toInt(nullptr, 16), gdb[size_t(row * v.BytesPerRow() + uint64_t(i))])
                << std::hex << at + uint64_t(i);
    }
    EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Memory 1 @ 20000000"));
}

TEST_F(MemoryWindowOnSim, TypedAndPastedBytesReadBackThroughGdb) { CheckTypedAndPastedBytes(); }

void MemoryWindowOnSim::CheckTypedAndPastedBytes() {
    ShowAt(0x20000000);
    const HexViewState& v = editor->View();
    editor->TextView()->setFocus();
    editor->SetCursor(0x20000004, 0);
    QTest::keyClicks(editor->TextView(), QStringLiteral("A"));
    ASSERT_TRUE(editor->Overlay()->isVisible());
    QTest::keyClicks(editor->Overlay(), QStringLiteral("5"));
    QTest::keyClick(editor->Overlay(), Qt::Key_Return);
    editor->FlushPendingWrites();
    Settle();
    EXPECT_EQ(PeerBytes(0x20000004, 1), std::vector<int>{0xA5});
    EXPECT_EQ(v.CursorAddress, 0x20000004u);
    // A pasted text is written as its characters.
    editor->SetCursor(0x20000100, 0);
    QApplication::clipboard()->setText(QStringLiteral("Kelvo"));
    editor->PasteClipboard();
    Settle();
    EXPECT_EQ(PeerBytes(0x20000100, 5), (std::vector<int>{'K', 'e', 'l', 'v', 'o'}));
}

TEST_F(MemoryWindowOnSim, SaveLoadAndFillAgreeWithGdb) { CheckSaveLoadAndFill(); }

void MemoryWindowOnSim::CheckSaveLoadAndFill() {
    ShowAt(0x20000000);
    HexViewState& v = editor->View();
    // Save of a flash range equals gdb's dump of it.
    const QString ours = QString::fromStdString((dir_ / "ours.bin").string());
    ASSERT_TRUE(HexSaveMemoryToFile(v, 0x08000000, 0x1800, ours));
    EXPECT_EQ(ReadFile(dir_ / "ours.bin"), PeerDump(0x08000000, 0x1800));
    // Load of a random file into RAM, read back by gdb.
    std::mt19937 random(5);
    std::string data;
    for (int i = 0; i < 0x1234; ++i) data.push_back(char(random()));
    WriteFile(dir_ / "random.bin", data);
    ASSERT_TRUE(HexLoadMemoryFromFile(v, 0x20004000, 0x1234, QString::fromStdString((dir_ / "random.bin").string())));
    Settle();
    EXPECT_EQ(PeerDump(0x20004000, 0x1234), data);
    // Fill with width 4: least significant byte first.
    ASSERT_TRUE(HexFillMemory(v, 0x20006000, 8, 4, 0x11223344));
    Settle();
    EXPECT_EQ(PeerBytes(0x20006000, 8), (std::vector<int>{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_TRUE(g_log.filter("Target.FillMemoryEx (0x20006000, 0x8, 4, 0x11223344);").size() == 1)
        << g_log.join('\n').toStdString();
}

// A save to a path made with "$(ProjectDir)" before any project file is saved: refused,
// naming the macro, and no folder made at the file system's root.
TEST_F(MemoryWindowOnSim, ASaveToAPathWithAnUnsetFolderMacroIsRefused) {
    ShowAt(0x20000000);
    const QString root = QStringLiteral("/kelvo-unset-memory-save");
    QDir(root).removeRecursively();
    EXPECT_FALSE(HexSaveMemoryToFile(editor->View(), 0x20000000, 0x10, QStringLiteral("$(ProjectDir)/kelvo-unset-memory-save/x.bin")));
    EXPECT_EQ(g_log.filter(QStringLiteral("$(ProjectDir) has no value: no project file is saved yet")).size(), 1)
        << g_log.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    QDir(root).removeRecursively();
}

TEST_F(MemoryWindowOnSim, AWriteToUnmappedMemoryShowsItsFailure) { CheckUnmappedWriteFails(0x30000000); }

void MemoryWindowOnSim::CheckUnmappedWriteFails(uint64_t unmapped) {
    ShowAt(unmapped);
    EXPECT_TRUE(editor->View().Status.startsWith(QByteArray(16, char(HEX_BYTE_UNREADABLE))))
        << "unmapped memory shows as unreadable";
    const uint8_t byte = 0x5A;
    editor->View().WriteTargetMemory(unmapped, 1, &byte);
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_log.filter("failed to write target memory", Qt::CaseInsensitive).isEmpty(); }, 10000))
        << g_log.join('\n').toStdString();
}

TEST_F(MemoryWindowOnSim, EditorAddressAbove4GiBComesBack) {
    // The user-file value is written with all its digits and read back as written.
    window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("0x20000000"));
    EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("EditorAddress"))),
              QStringLiteral("0x20000000"));
    editor->SetAddressSize(8);
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("0x123456780")));
    EXPECT_EQ(editor->View().Top, 0x123456780ull);
    EXPECT_EQ(window->GetUserSettingValueStr(11), QStringLiteral("0x123456780"));
    EXPECT_FALSE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("main")));
    editor->SetAddressSize(4);
}

TEST_F(MemoryWindowOnSim, RefreshRateTextsAndOff) {
    window->SetRefreshRate(10);
    EXPECT_EQ(editor->RefreshRateBox()->currentText(), QStringLiteral(" 100 ms"));
    EXPECT_EQ(window->GetRefreshRate(), 10);
    window->SetRefreshRate(1);
    EXPECT_EQ(editor->RefreshRateBox()->currentText(), QStringLiteral(" 1 s"));
    window->SetRefreshRate(0);
    EXPECT_EQ(window->GetRefreshRate(), 0) << "off stops refreshing";
    EXPECT_FALSE(editor->AutoUpdateTimer().isActive());
}

// The main window's start-up makes the memory usage window in its "Memory Usage" dock;
// New Memory Window adds "Memory 2", a real memory window too.
TEST_F(MemoryWindowOnSim, MainWindowMakesTheMemoryWindows) {
    CMemoryUsageWindow* usage = CMemoryUsageWindow::Instance();
    ASSERT_NE(usage, nullptr);
    ASSERT_NE(usage->parentWidget(), nullptr);
    EXPECT_EQ(usage->parentWidget()->objectName(), QStringLiteral("Memory Usage"));
    const int before = CMemoryWindow::Count();
    RunAction(ID_WINDOW_NEW_MEMORY_WINDOW);  // New Memory Window (the menu's action, no script name)
    ASSERT_EQ(CMemoryWindow::Count(), before + 1);
    auto* second = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), QStringLiteral("Memory 2"));
    EXPECT_TRUE(second->IsMatched(QStringLiteral("Memory")));
    EXPECT_FALSE(window->IsMatched(QStringLiteral("Memory"))) << "\"Memory\" names the newest window";
}

// The Memory Usage title names the range its first column's boxes show, as their
// address labels give it: with the program fitted into the window, readelf's lowest
// and highest byte of an allocated section (the top box's own end, not the address
// at the plot area's top); zoomed in by Ctrl and the wheel over the top box until the
// canvas cuts it, each step's title ends at the address label painted at that box's
// top and begins at the one painted at the bottom box's foot.
TEST_F(MemoryWindowOnSim, UsageTitleIsTheRangeOfItsBoxes) {
    ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
    // readelf's allocated sections: the lowest start and the highest last byte.
    uint64_t low = ~0ull, high = 0;
    const ToolResult sections = RunTool({KELVO_PEER_ARM_READELF, "-SW", kElf});
    const std::regex row(R"(\]\s+\S+\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*A\S*)\s)");
    for (const std::string& line : SplitLines(sections.out)) {
        std::smatch m;
        if (!std::regex_search(line, m, row) || std::stoull(m[2], nullptr, 16) == 0) continue;
        low = std::min<uint64_t>(low, std::stoull(m[1], nullptr, 16));
        high = std::max<uint64_t>(high, std::stoull(m[1], nullptr, 16) + std::stoull(m[2], nullptr, 16) - 1);
    }
    ASSERT_LT(low, high) << sections.out;
    const auto hex = [](uint64_t a) { return QStringLiteral("%1").arg(a, 8, 16, QLatin1Char('0')).toUpper(); };

    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Memory Usage")), 0);
    CMemoryUsageWindow* usage = CMemoryUsageWindow::Instance();
    QDockWidget* dock = qobject_cast<QDockWidget*>(usage->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->resize(420, 720);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    usage->ScaleToFitAllRegions();
    QApplication::processEvents();
    ASSERT_FALSE(usage->Layout().ColumnTypes.empty());
    ASSERT_EQ(usage->Layout().ColumnTypes[0], REGION_SECTION) << "the first column shows the program's sections";
    EXPECT_EQ(dock->windowTitle().toStdString(), ("Memory Usage  " + hex(low) + u'-' + hex(high)).toStdString());

    // The address labels painted in the first column, top to bottom.
    QWidget* canvas = usage->GetCanvas();
    const auto labels = [&] {
        TextPaintRecorder recorder(canvas->size());
        canvas->render(&recorder);
        const int left = usage->Layout().ColumnLeft(0), right = left + usage->Layout().ColumnWidth[0];
        std::vector<std::pair<double, QString>> found;
        for (const auto& piece : recorder.pieces)
            if (piece.pos.x() >= left && piece.pos.x() <= right &&
                QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(piece.text).hasMatch())
                found.emplace_back(piece.pos.y(), piece.text);
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto fitted = labels();
    ASSERT_GE(fitted.size(), 2u);
    EXPECT_EQ(fitted.front().second.toStdString(), hex(high).toStdString()) << "the top box's label";
    // Ctrl and the wheel forward over the middle of the top box (between its two labels):
    // it grows about the mouse until the canvas cuts it at both ends.
    const QPoint at(usage->Layout().ColumnLeft(0) + 20, int((fitted[0].first + fitted[1].first) / 2));
    int cut = 0;
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        QApplication::processEvents();
        const auto painted = labels();
        ASSERT_GE(painted.size(), 2u);
        const std::string title = dock->windowTitle().toStdString();
        EXPECT_EQ(title.substr(title.size() - 8), painted.front().second.toStdString()) << title;
        if (painted.front().second != hex(high)) ++cut;
        // The box alone in view: the title is its two labels.
        if (painted.size() == 2 && cut)
            EXPECT_EQ(title, "Memory Usage  " + painted[1].second.toStdString() + "-" + painted[0].second.toStdString());
    }
    EXPECT_GT(cut, 0) << "the zoom came to cut the top box";
    dock->setFloating(false);
}

// The target's byte order arrives as a device setting: words show most significant byte first at once.
TEST_F(MemoryWindowOnSim, ByteOrderChangeShowsWithoutARead) {
    ShowAt(0x08000000);
    editor->SetItemSize(4);
    const std::vector<int> bytes = GdbBytes(0x08000000, 4);
    ASSERT_EQ(bytes.size(), 4u);
    auto firstItem = [&] { return editor->View().FormatRow(0x08000000, editor->View().BytesPerRow(), nullptr).mid(10, 8); };
    const QByteArray little = QByteArray::number(qulonglong(bytes[3] << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0]), 16)
                                  .toUpper().rightJustified(8, '0');
    EXPECT_EQ(firstItem(), little);
    window->OnDeviceConfigParamChanged(9, 1);
    const QByteArray big = QByteArray::number(qulonglong(uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]), 16)
                               .toUpper().rightJustified(8, '0');
    EXPECT_EQ(firstItem(), big);
    window->OnDeviceConfigParamChanged(9, 0);
    editor->SetItemSize(1);
}

// The start-up gives the snapshot dialog its region selection: "Select..." runs the
// region dialog with the program's sections as default regions, and Save to
// Project makes the chosen rows the snapshot's regions, written to the user file.
TEST_F(MemoryWindowOnSim, SnapshotRegionsAreChosenInTheRegionDialog) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);
    CSnapshotDialog* snapshot = CSnapshotDialog::GetInstance();
    ASSERT_NE(snapshot->buttonSelectMem, nullptr);
    snapshot->regions.clear();
    QString title;
    QStringList names;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<CMemMapConfigDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        title = d->windowTitle();
        names = d->RegionNames;
        d->Regions = {{0x20000000, 0x100}};
        d->RegionNames = {QStringLiteral("Buffers")};
        d->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    snapshot->buttonSelectMem->click();
    ELFW_Close();
    EXPECT_EQ(title, QStringLiteral("Select Snapshot Memory Regions"));
    EXPECT_TRUE(names.contains(QStringLiteral("Region0 (ELF)"))) << names.join(", ").toStdString();
    ASSERT_EQ(snapshot->regions.size(), 1);
    EXPECT_EQ(snapshot->regions[0].name, QStringLiteral("Buffers"));
    EXPECT_EQ(snapshot->regions[0].start, 0x20000000u);
    EXPECT_TRUE(snapshot->regionsSavedToProject);
    EXPECT_TRUE(snapshot->GetUserConfigStr().contains(
        QStringLiteral("SnapshotMemoryRegion=\"Buffers\", Address=0x20000000, Size=0x100")))
        << snapshot->GetUserConfigStr().toStdString();
    snapshot->regions.clear();
    snapshot->regionsSavedToProject = false;
}

// ---- the twin on QEMU ----

// demofirm on QEMU's netduinoplus2, halted before its first instruction, with
// Kelvo's GDB client on QEMU's gdbstub; QEMU's monitor (xp, pmemsave) reads the
// target behind it, as gdb-multiarch does on kelvo-sim.
class MemoryWindowOnQemu : public MemoryWindowOnSim {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_QEMU_ARM));
        MemoryWindowOnSim::SetUp();
    }
    void TearDown() override {
        if (monitor_ >= 0) ::close(monitor_);
        MemoryWindowOnSim::TearDown();
    }
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        monitorPort_ = FreeTcpPort();
        std::filesystem::create_directories(dir_ / "qemu");
        return std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb",
                                     "tcp:127.0.0.1:" + std::to_string(port), "-kernel", kElf, "-nographic", "-serial",
                                     "none", "-monitor",
                                     "tcp:127.0.0.1:" + std::to_string(monitorPort_) + ",server=on,wait=off"},
            dir_ / "qemu");
    }
    // One monitor command; its output up to the next prompt.
    std::string Monitor(const std::string& command) {
        if (monitor_ < 0) {
            for (int attempt = 0; attempt < 50 && monitor_ < 0; ++attempt) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(monitorPort_);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) monitor_ = fd;
                else ::close(fd), QTest::qWait(100);
            }
            EXPECT_GE(monitor_, 0) << "QEMU's monitor";
            ReadToPrompt();
        }
        const std::string line = command + "\n";
        EXPECT_EQ(::send(monitor_, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
        return ReadToPrompt();
    }
    std::string ReadToPrompt() {
        std::string text;
        char buffer[4096];
        while (monitor_ >= 0 && text.find("(qemu) ") == std::string::npos) {
            pollfd p{monitor_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::recv(monitor_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
    std::vector<int> PeerBytes(uint64_t address, int count) override {
        const std::string out = Monitor("xp /" + std::to_string(count) + "xb " + std::to_string(address));
        std::vector<int> bytes;
        std::regex byte("0x([0-9a-f]{2})\\b");
        for (const std::string& line : SplitLines(out)) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos) continue;
            const std::string rest = line.substr(colon);
            for (std::sregex_iterator it(rest.begin(), rest.end(), byte), end; it != end; ++it)
                bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
        }
        return bytes;
    }
    std::string PeerDump(uint64_t address, uint64_t size) override {
        const auto file = dir_ / "qemu.bin";
        Monitor("pmemsave " + std::to_string(address) + " " + std::to_string(size) + " \"" + file.string() + "\"");
        return ReadFile(file);
    }
    uint16_t monitorPort_ = 0;
    int monitor_ = -1;
};

TEST_F(MemoryWindowOnQemu, RowsEqualTheMonitorsBytes) { CheckRowsEqualPeer(); }
TEST_F(MemoryWindowOnQemu, TypedAndPastedBytesReachTheTarget) { CheckTypedAndPastedBytes(); }
TEST_F(MemoryWindowOnQemu, SaveLoadAndFillAgreeWithTheMonitor) { CheckSaveLoadAndFill(); }
// QEMU answers "OK" to a write of unmapped memory (and drops it), so only the read side can show here.
TEST_F(MemoryWindowOnQemu, UnmappedMemoryShowsAsUnreadable) {
    ShowAt(0x30000000);
    EXPECT_TRUE(editor->View().Status.startsWith(QByteArray(16, char(HEX_BYTE_UNREADABLE))));
}

}  // namespace
