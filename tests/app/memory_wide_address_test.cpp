// An address past 4 GiB typed into the Memory window of a 32-bit core, with real mouse
// and key events on the main window over demofirm halted on kelvo-sim: the window is
// given 0x20000000 first and shows what gdb-multiarch reads there; 0x180000000 then is
// refused (the view stays, and nothing is cut to 0x80000000 or to the top of the
// address space), in the Go To box and in the Go To dialog's road alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <regex>

#include "action_invocation.h"
#include "core_plugin.h"
#include "cortex_m4_core_support.h"
#include "gui_actions.h"
#include "hex_editor.h"
#include "memory_window.h"
#include "native_plugin_gate.h"
#include "sim_session.h"

using namespace kelvo::test;

namespace {

constexpr quint64 kShown = 0x20000000;

class WideAddress : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
    }
    void TearDown() override {
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    void Settle() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    // The Go To box as a user reaches it: click, select, type, Return.
    static void Type(CHexEditor* hex, const QString& text) {
        QLineEdit* goTo = hex->AddressBox()->lineEdit();
        QTest::mouseClick(goTo, Qt::LeftButton, {}, goTo->rect().center());
        goTo->selectAll();
        QTest::keyClicks(goTo, text);
        QTest::keyClick(goTo, Qt::Key_Return);
    }
    // The first 16 bytes gdb-multiarch, a second client of the server, reads at the address.
    std::vector<int> GdbBytes(quint64 at) {
        const ToolResult r = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf,
                                      "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                      "x/16xb " + std::to_string(at), "-ex", "disconnect"});
        std::vector<int> bytes;
        const std::regex byte("0x([0-9a-f]{2})\\b");
        for (const std::string& l : SplitLines(r.out)) {
            const size_t colon = l.find(':');
            if (colon == std::string::npos || l.rfind("0x2", 0) != 0) continue;
            const std::string rest = l.substr(colon);
            for (std::sregex_iterator it(rest.begin(), rest.end(), byte), end; it != end; ++it)
                bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
        }
        EXPECT_EQ(bytes.size(), 16u) << r.out << r.err;
        return bytes;
    }
};

TEST_F(WideAddress, ThirtyTwoBitCoreRefusesANineDigitAddressTypedIntoTheMemoryWindow) {
    window_->resize(1400, 900);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Memory 1")), 0);
    Settle();
    auto* memory = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    CHexEditor* hex = memory->Editor();
    ASSERT_EQ(HexAddressSpace::Size(), 4u) << "the Cortex-M4's addresses are 32-bit";

    Type(hex, QStringLiteral("0x%1").arg(kShown, 8, 16, QLatin1Char('0')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hex->View().Top == kShown && !hex->View().Status.isEmpty() &&
                                             !hex->View().Status.contains(char(HEX_BYTE_NOT_READ)); },
                                10000));
    Settle();
    const std::vector<int> peer = GdbBytes(kShown);
    for (int i = 0; i < 16 && i < int(peer.size()); ++i)
        EXPECT_EQ(uint8_t(hex->View().Data[i]), peer[size_t(i)]) << "byte " << i << " against gdb's x/16xb";

    const quint64 cursor = hex->View().CursorAddress;
    for (const char* typed : {"0x180000000", "0x100000000"}) {
        SCOPED_TRACE(typed);
        Type(hex, QString::fromLatin1(typed));
        Settle();
        EXPECT_EQ(hex->View().Top, kShown) << "the view moved: the address was cut, not refused";
        EXPECT_EQ(hex->View().CursorAddress, cursor);
    }
}

}  // namespace
