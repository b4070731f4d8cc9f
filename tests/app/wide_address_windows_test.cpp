// An RV64 core's 64-bit addresses in the windows, with real mouse and key events
// on the main window, against gdb-multiarch:
// - kelvo-sim (the guide's RV64GC program, RAM at 0x180000000, which the session
//   writes first): 0x180000000 typed into the Memory window's address box and its
//   Go To dialog shows the bytes gdb's x/16xb reads (gdb a second client of the
//   same kelvo-sim); a byte typed over there is the byte gdb reads back; the
//   Watched Data row *(long*)0x180000000 typed into the empty last row shows gdb's
//   print and whatis.
// - QEMU's virt board with 5 GiB of RAM (fixtures/far_session.c: code at
//   0x100100000, stack below 0x180400000, data at 0x180000000), gdb on a twin QEMU:
//   a code breakpoint typed into the Break & Tracepoints window's dialog halts past
//   4 GiB where gdb's does; the Call Stack there is gdb's bt; the Disassembly
//   window's Go To of the far function shows objdump's instructions (never data);
//   a data breakpoint typed into the data breakpoint dialog at 0x180000000 halts
//   where gdb's watchpoint does; the Memory Usage window's address column holds 16
//   digits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "breakpoint_window.h"
#include "core_regs.h"
#include "core_plugin.h"
#include "device.h"
#include "device_test_util.h"
#include "disassembly_window.h"
#include "elfw_open.h"
#include "export_csv.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hex_editor.h"
#include "hostif.h"
#include "input_dialog.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_session.h"
#include "memory_usage_layout.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "sysvar.h"
#include "tree_view.h"
#include "watchpoint_dialog.h"

namespace kelvo::test {
namespace {

constexpr quint64 kFarData = 0x180000000;
constexpr quint64 kFarLeaf = 0x100100000;
const char kSimMemory[] = "RWX,80000000,8000000;RW,180000000,10000";

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// The bytes of gdb's x/16xb lines.
std::vector<int> XBytes(const std::string& out) {
    std::vector<int> bytes;
    static const std::regex byte("\\b0x([0-9a-f]{2})\\b");
    for (const std::string& l : SplitLines(out)) {
        const size_t colon = l.find(":\t");
        if (colon == std::string::npos || l.rfind("0x", 0) != 0) continue;
        const std::string rest = l.substr(colon);
        for (std::sregex_iterator it(rest.begin(), rest.end(), byte), end; it != end; ++it)
            bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
    }
    return bytes;
}

std::string Digits(const QString& text) {
    std::string d;
    for (QChar c : text)
        if (c.isDigit() || c == u'-') d += char(c.toLatin1());
    return d;
}

QTreeView* TreeOf(CMainWindow* main, const char* window) {
    CWindow* w = main->FindWindowByName(QString::fromUtf8(window));
    if (!w) return nullptr;
    for (QTreeView* t : w->findChildren<QTreeView*>())
        if (t->isVisible() && t->model()) return t;
    return nullptr;
}

int ColumnNamed(QTreeView* tree, const char* name) {
    for (int c = 0; c < tree->model()->columnCount(); ++c)
        if (tree->model()->headerData(c, Qt::Horizontal).toString() == QString::fromLatin1(name)) return c;
    return -1;
}

// Keys typed one by one where the focus is (an editor a key opens takes the next
// ones), `first` when nothing has it.
void TypeIntoFocus(QWidget* first, const QString& text, bool enter) {
    const auto focus = [first] { return QApplication::focusWidget() ? QApplication::focusWidget() : first; };
    for (QChar c : text) QTest::keyClicks(focus(), QString(c));
    if (enter) QTest::keyClick(focus(), Qt::Key_Return);
}

class WideAddressWindows : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* peer : {KELVO_PEER_GDB, KELVO_PEER_QEMU_RISCV64, KELVO_PEER_RISCV_OBJDUMP, KELVO_GUIDE_RV64GC_ELF,
                                 KELVO_FAR_SESSION_ELF})
            KELVO_REQUIRE_PEER(std::string(peer));
        window_ = StartMainWindowForSession();
        dev_ = CDevice::GetInstance();
        ASSERT_NO_FATAL_FAILURE(ShowActive(window_, 1600, 1000));
    }
    void TearDown() override {
        EndMainWindowSession(window_, dev_);
        if (qemu_) qemu_.reset();
    }
    static int Id(const char* command) { return FindActionIdByCommandName(QString::fromLatin1(command)); }
    bool Halted() {
        return QTest::qWaitFor([&] { return dev_->halted.load() && dev_->ValidPC() != kNone64; }, 30000);
    }
    void Settle() {
        EXPECT_EQ(RunAction(Id("Window.WaitForUpdateComplete"), QStringLiteral("5000")), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    // The device, the link and the program as a project sets them, then Debug.Start.
    void Start(const QString& hostInterface, const QString& link, const std::string& elf) {
        ASSERT_EQ(RunAction(ID_SET_DEVICE, QStringLiteral("RV64")), 0);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, hostInterface, link), 0);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf)), 0);
        ASSERT_EQ(RunAction(ID_DEBUG_START), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dev_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 60000));
        ASSERT_TRUE(Halted());
        ASSERT_EQ(CORE_GetInfo().addrSize, 8u) << "an RV64 core's addresses";
    }
    void StartOnKelvoSim() {
        simPort_ = FreeTcpPort();
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD,
                            QStringLiteral("--port %1 --TelnetPort %2").arg(simPort_).arg(FreeTcpPort())),
                  0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, QString::fromLatin1(kSimMemory)), 0);
        Start(QStringLiteral("Simulator"), QString(), KELVO_GUIDE_RV64GC_ELF);
    }
    // QEMU's virt board with 5 GiB of RAM holding the program halted at its reset.
    std::unique_ptr<BackgroundProcess> Qemu(const std::filesystem::path& folder, uint16_t port) {
        std::filesystem::create_directories(folder);
        return std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_PEER_QEMU_RISCV64, "-M", "virt", "-bios", "none", "-m", "5G", "-S", "-gdb",
                                     "tcp:127.0.0.1:" + std::to_string(port), "-kernel", KELVO_FAR_SESSION_ELF,
                                     "-nographic", "-monitor", "none", "-serial", "none"},
            folder);
    }
    void StartOnQemu() {
        const uint16_t port = FreeTcpPort();
        qemu_ = Qemu(dir_ / "qemu", port);
        ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("GDB_Server"), QStringLiteral("127.0.0.1:%1").arg(port),
                                      KELVO_FAR_SESSION_ELF));
    }
    // gdb-multiarch's output for the commands, on a server at the port.
    static std::string Gdb(const std::string& elf, uint16_t port, std::vector<std::string> commands) {
        commands.push_back("echo <<done>>\\n");
        commands.push_back("disconnect");
        return GdbBatch(elf, port, commands, "<<done>>");
    }
    void ShowWindow(const char* name) {
        ASSERT_EQ(RunAction(ID_WINDOW_SHOW, QString::fromLatin1(name)), 0);
        Settle();
    }
    // The main window active again (a modal dialog that closed leaves none), so that
    // a click gives the focus as on a desktop.
    void Activate() {
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
    }
    // A click on the widget, then keys, as a user gives them.
    static void ClickAndType(QWidget* w, const QString& text, bool enter) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
        QTest::keyClicks(w, text);
        if (enter) QTest::keyClick(w, Qt::Key_Return);
    }
    std::vector<std::string> CallStackRows() {
        const std::string path = (dir_ / "callstack.csv").string();
        EXPECT_EQ(RunAction(ID_WINDOW_EXPORT, QStringLiteral("Call Stack"), QString::fromStdString(path)), 0);
        return SplitLines(ReadFile(path));
    }

    TempDir dir_;
    uint16_t simPort_ = 0;
    std::unique_ptr<BackgroundProcess> qemu_;
    CMainWindow* window_ = nullptr;
    CDevice* dev_ = nullptr;
};

TEST_F(WideAddressWindows, DataPastFourGiBOnKelvoSimByKeysAsGdbSeesIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnKelvoSim());
    for (auto [at, value] : {std::pair{kFarData, "0x1122334455667788"}, std::pair{kFarData + 8, "0x99AABBCCDDEEFF00"}})
        ASSERT_EQ(RunActionEx(ID_TARGET_WRITE_U64, {QString::fromStdString(Hex(at)), QString::fromLatin1(value)}).value, 0);
    const auto gdbBytes = [&](quint64 at) {
        const std::string out = Gdb(KELVO_GUIDE_RV64GC_ELF, simPort_, {"x/16xb " + Hex(at)});
        const std::vector<int> bytes = XBytes(out);
        EXPECT_EQ(bytes.size(), 16u) << out;
        return bytes;
    };

    ShowWindow("Memory 1");
    auto* memory = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    CHexEditor* hex = memory->Editor();
    const auto shows = [&](quint64 at) {
        return QTest::qWaitFor([&] { return hex->View().Top == at && !hex->View().Status.isEmpty() &&
                                            !hex->View().Status.contains(char(HEX_BYTE_NOT_READ)); },
                               10000);
    };
    const auto expectShown = [&](quint64 at, const char* road) {
        SCOPED_TRACE(road);
        Settle();
        const std::vector<int> peer = gdbBytes(at);
        for (int i = 0; i < 16 && i < int(peer.size()); ++i)
            EXPECT_EQ(uint8_t(hex->View().Data[i]), peer[size_t(i)]) << "byte " << i << " against gdb's x/16xb";
    };

    // The address box: click, type, Return.
    ClickAndType(hex->AddressBox()->lineEdit(), QStringLiteral("0x180000000"), true);
    ASSERT_TRUE(shows(kFarData)) << std::hex << hex->View().Top;
    expectShown(kFarData, "the address box");

    // Go To (Ctrl+G on the hex view): the dialog's field typed over.
    QWidget* viewport = hex->Viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() / 2));
    const bool driven = DriveModalDialog<QInputDialog>(
        [&] { QTest::keyClick(hex->TextView(), Qt::Key_G, Qt::ControlModifier); },
        [&](QInputDialog* dialog) {
            QLineEdit* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("0x180000008"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
    ASSERT_TRUE(driven) << "no Go To dialog";
    ASSERT_TRUE(shows(kFarData + 8)) << std::hex << hex->View().Top;
    expectShown(kFarData + 8, "the Go To dialog");

    // A byte typed over at 0x180000008 (its cell found by the view's geometry), read back by gdb.
    Activate();
    const HexViewState& view = hex->View();
    const int column = view.HexColumnOf(kFarData + 8, 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      QPoint(view.TextMargin + view.CharWidth * column + view.CharWidth / 2, view.LineHeight / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.CursorAddress == kFarData + 8; }, 5000)) << std::hex << view.CursorAddress;
    TypeIntoFocus(hex->TextView(), QStringLiteral("5A"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.PendingWrites.isEmpty() && uint8_t(view.Data[0]) == 0x5A; }, 10000))
        << "shown " << std::hex << int(uint8_t(view.Data[0])) << ", writes pending " << view.PendingWrites.size()
        << ", focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    Settle();
    const std::vector<int> written = gdbBytes(kFarData + 8);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], 0x5A) << "the byte typed at 0x180000008, as gdb reads it";
    EXPECT_EQ(written[1], 0xFF) << "its neighbour kept";

    // Watched Data: the expression typed into the empty last row.
    ShowWindow("Watched Data 1");
    Activate();
    QTreeView* tree = TreeOf(window_, "Watched Data 1");
    ASSERT_NE(tree, nullptr);
    const int rows = tree->model()->rowCount();
    ASSERT_GT(rows, 0);
    const QRect cell = tree->visualRect(tree->model()->index(rows - 1, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
    TypeIntoFocus(tree->viewport(), QStringLiteral("*(long*)0x180000000"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount() > rows; }, 10000))
        << "no watch added: rows " << rows << ", focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << ", last "
        << tree->model()->index(tree->model()->rowCount() - 1, 0).data().toString().toStdString() << " at " << cell.x()
        << "," << cell.y() << " " << cell.width() << "x" << cell.height();
    Settle();
    const int valueColumn = ColumnNamed(tree, "Value"), typeColumn = ColumnNamed(tree, "Type");
    ASSERT_GE(valueColumn, 0);
    const QModelIndex row = tree->model()->index(rows - 1, 0);
    EXPECT_EQ(row.data().toString(), QStringLiteral("*(long*)0x180000000"));
    const std::string out = Gdb(KELVO_GUIDE_RV64GC_ELF, simPort_,
                                {"print *(long*)0x180000000", "whatis *(long*)0x180000000"});
    const std::vector<std::string> values = GdbValues(out);
    ASSERT_EQ(values.size(), 1u) << out;
    EXPECT_EQ(Digits(tree->model()->index(rows - 1, valueColumn).data().toString()), values[0])
        << tree->model()->index(rows - 1, valueColumn).data().toString().toStdString();
    std::smatch type;
    ASSERT_TRUE(std::regex_search(out, type, std::regex("type = ([^\\n]+)"))) << out;
    ASSERT_GE(typeColumn, 0);
    EXPECT_EQ(tree->model()->index(rows - 1, typeColumn).data().toString().trimmed().toStdString(), type[1].str());
}


// gdb bt's frames: function and PC ("#1  0x000000010010003c in far_outer (n=1) at ...").
struct Frame {
    std::string function;
    uint64_t pc;
};
std::vector<Frame> GdbFrames(const std::string& out, uint64_t pc0) {
    std::vector<Frame> frames;
    static const std::regex frame(R"(^#(\d+)\s+(?:0x([0-9a-f]+) in )?(\w+) \()");
    for (const std::string& l : SplitLines(out)) {
        std::smatch m;
        if (std::regex_search(l, m, frame))
            frames.push_back({m[3].str(), m[2].length() ? std::stoull(m[2].str(), nullptr, 16) : pc0});
    }
    return frames;
}

TEST_F(WideAddressWindows, CodeStackAndDataPastFourGiBOnQemuByKeysAsGdbSeesThem) {
    ASSERT_NO_FATAL_FAILURE(StartOnQemu());
    // The twin: the same breakpoint, then the same watchpoint on the first store that changes the data.
    const uint16_t twinPort = FreeTcpPort();
    auto twin = Qemu(dir_ / "twin", twinPort);
    const std::string peer =
        Gdb(KELVO_FAR_SESSION_ELF, twinPort,
            {"break *" + Hex(kFarLeaf), "continue", "printf \"<<leaf=0x%lx>>\\n\", $pc", "bt", "echo <<bt-end>>\\n",
             "delete", "watch *(long*)" + Hex(kFarData), "continue", "printf \"<<watch=0x%lx>>\\n\", $pc"});
    twin.reset();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(peer, m, std::regex("<<leaf=0x([0-9a-f]+)>>"))) << peer;
    const uint64_t leaf = std::stoull(m[1].str(), nullptr, 16);
    ASSERT_TRUE(std::regex_search(peer, m, std::regex("<<watch=0x([0-9a-f]+)>>"))) << peer;
    const uint64_t watched = std::stoull(m[1].str(), nullptr, 16);
    const std::vector<Frame> frames = GdbFrames(peer.substr(0, peer.find("<<bt-end>>")), leaf);
    ASSERT_GE(frames.size(), 3u) << peer;

    // A code breakpoint typed into the Break & Tracepoints window's dialog (Ctrl+Alt+B there).
    ShowWindow("Break & Tracepoints");
    ASSERT_NE(CBreakpointWindow::Existing(), nullptr);
    QTreeView* points = CBreakpointWindow::Existing()->GetView();
    QTest::mouseClick(points->viewport(), Qt::LeftButton, {}, points->viewport()->rect().center());
    bool driven = DriveModalDialog<CInputDialog>(
        [&] { QTest::keyClick(points->viewport(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier); },
        [&](CInputDialog* dialog) { ClickAndType(dialog->LineEdit(), QString::fromStdString(Hex(kFarLeaf)), true); });
    ASSERT_TRUE(driven) << "no breakpoint dialog";
    Settle();
    const uint64_t start = dev_->ValidPC();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev_->halted.load() && dev_->ValidPC() != start; }, 30000));
    EXPECT_EQ(dev_->ValidPC(), leaf) << "the breakpoint past 4 GiB, against gdb's";
    Settle();

    Activate();
    // The Call Stack there: gdb's frames and PCs.
    ShowWindow("Call Stack");
    const std::vector<std::string> rows = CallStackRows();
    ASSERT_GT(rows.size(), frames.size()) << ReadFile(dir_ / "callstack.csv");
    const std::vector<std::string> header = CsvFields(rows[0]);
    const auto column = [&](const char* name) { return size_t(std::find(header.begin(), header.end(), name) - header.begin()); };
    // A caller's PC in gdb's bt is the return address, which the row below it shows.
    const auto lastHex = [](const std::string& field) {
        const size_t at = field.rfind("0x");
        return at == std::string::npos ? ~0ull : std::strtoull(field.c_str() + at, nullptr, 16);
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].function);
        const std::vector<std::string> f = CsvFields(rows[i + 1]);
        ASSERT_LT(std::max({column("Function"), column("PC"), column("Return Address")}), f.size()) << rows[i + 1];
        EXPECT_EQ(f[column("Function")], frames[i].function);
        const uint64_t pc = i == 0 ? lastHex(f[column("PC")]) : lastHex(CsvFields(rows[i])[column("Return Address")]);
        EXPECT_EQ(pc, frames[i].pc) << rows[i + 1] << "\n" << rows[i];
    }

    Activate();
    // The Disassembly window's Go To (Ctrl+G) of far_outer: objdump's instructions there.
    ShowWindow("Disassembly");
    auto* disassembly = CDisassemblyWindow::GetInstance();
    ASSERT_NE(disassembly, nullptr);
    const std::vector<objdump_text::Line> theirs =
        objdump_text::Objdump({KELVO_PEER_RISCV_OBJDUMP, "-d", "-M", "no-aliases", "-j", ".far", KELVO_FAR_SESSION_ELF}, false);
    ASSERT_GT(theirs.size(), 20u);
    const uint64_t outer = theirs.back().addr;  // far_outer's ret; its first instruction follows far_leaf's
    uint64_t outerStart = 0;
    for (size_t i = 1; i < theirs.size(); ++i)
        if (theirs[i - 1].mnemonic == "c.jr" && theirs[i - 1].operands == "ra") outerStart = theirs[i].addr;
    ASSERT_NE(outerStart, 0u);
    QWidget* canvas = disassembly->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    QWidget* target = canvas ? canvas : disassembly;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
    driven = DriveModalDialog<CInputDialog>(
        [&] { QTest::keyClick(target, Qt::Key_G, Qt::ControlModifier); },
        [&](CInputDialog* dialog) { ClickAndType(dialog->LineEdit(), QString::fromStdString(Hex(outerStart)), true); });
    ASSERT_TRUE(driven) << "no Go To dialog";
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return disassembly->GetCursorAddr() == outerStart; }, 10000))
        << std::hex << disassembly->GetCursorAddr();
    // The instruction rows in view.
    QList<int> offsets;
    QList<quint64> starts, ends;
    disassembly->GetSidebarRowAddrs(offsets, starts, ends);
    int compared = 0;
    for (const objdump_text::Line& l : theirs) {
        if (l.addr < outerStart || l.addr > outer || !starts.contains(l.addr)) continue;
        ++compared;
        SCOPED_TRACE(Hex(l.addr) + " " + l.mnemonic + " " + l.operands);
        // The row's text behind its address.
        const QString row = disassembly->GetInstText(l.addr, false, false, false).trimmed();
        const QString text = row.section(QRegularExpression(QStringLiteral("\\s+")), 1);
        EXPECT_FALSE(text.startsWith(u'.')) << "shown as data: " << row.toStdString();
        const auto [mine, spelt] = objdump_text::ComparableRowTexts(text.toStdString(), l, false);
        EXPECT_EQ(mine, spelt) << row.toStdString();
        // A branch's target in full (the comparison reads it from objdump's symbol).
        if (l.target != ~uint64_t{0})
            EXPECT_TRUE(text.contains(QString::number(l.target, 16), Qt::CaseInsensitive)) << row.toStdString();
    }
    EXPECT_GE(compared, 4) << "far_outer's instructions in view: " << starts.size() << " rows";

    Activate();
    // A data breakpoint typed into its dialog (Ctrl+Alt+D in Break & Tracepoints): Manual,
    // the address, Write; it halts where gdb's watchpoint does.
    ASSERT_EQ(RunAction(ID_BREAK_CLEAR_ALL), 0);
    ShowWindow("Break & Tracepoints");
    QTest::mouseClick(points->viewport(), Qt::LeftButton, {}, points->viewport()->rect().center());
    driven = DriveModalDialog<CWatchpointDialog>(
        [&] { QTest::keyClick(points->viewport(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier); },
        [&](CWatchpointDialog* dialog) {
            QTest::mouseClick(dialog->radioButtonManual, Qt::LeftButton, {}, QPoint(4, dialog->radioButtonManual->height() / 2));
            ClickAndType(dialog->editBoxAddress, QStringLiteral("180000000"), false);
            ClickAndType(dialog->comboBoxAddrMask->lineEdit(), QStringLiteral("0"), false);
            QComboBox* access = dialog->comboBoxAccessType;
            QTest::mouseClick(access, Qt::LeftButton, {}, access->rect().center());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the list closed again
            while (access->currentText() != QStringLiteral("Write") && access->currentIndex() + 1 < access->count())
                QTest::keyClick(access, Qt::Key_Down);
            EXPECT_TRUE(dialog->OkButton()->isEnabled()) << "the dialog refuses 0x180000000";
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        });
    ASSERT_TRUE(driven) << "no data breakpoint dialog";
    Settle();
    const std::vector<WP> set = dev_->CopyWPList();
    bool listed = false;
    for (const WP& wp : set) listed |= wp.State == BP_STATE_ON && wp.Addr == kFarData;
    EXPECT_TRUE(listed) << "the device holds no data breakpoint at 0x180000000";
    const uint64_t before = dev_->ValidPC();
    ASSERT_EQ(RunAction(ID_DEBUG_CONTINUE), 0);
    const bool stopped = QTest::qWaitFor([&] { return dev_->halted.load() && dev_->ValidPC() != before; }, 30000);
    if (!stopped) {
        RunAction(Id("Debug.Halt"));
        Halted();
    }
    EXPECT_TRUE(stopped) << "the data breakpoint past 4 GiB never halted";
    EXPECT_EQ(dev_->ValidPC(), watched) << "the data breakpoint's halt, against gdb's watchpoint";

    // Memory Usage: the first column holds a 16-digit address.
    ShowWindow("Memory Usage");
    auto* usage = qobject_cast<CMemoryUsageWindow*>(window_->FindWindowByName(QStringLiteral("Memory Usage")));
    ASSERT_NE(usage, nullptr);
    Settle();
    const UsageLayout& layout = usage->Layout();
    ASSERT_FALSE(layout.ColumnWidth.empty());
    const int sixteen = QFontMetrics(usage->GetCanvas()->font()).horizontalAdvance(QStringLiteral("0000000180000000"));
    EXPECT_GE(layout.ColumnWidth[0] - 2 * layout.CharWidth + 1, sixteen)
        << "address text " << layout.AddressTextWidth << ", text " << layout.TextWidth[0] << ", char " << layout.CharWidth
        << "the address labels' room in the first column is narrower than 16 digits";
}

}  // namespace
}  // namespace kelvo::test
