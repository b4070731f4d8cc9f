// Progress texts end: every command whose work shows a progress text in the status
// bar ("Writing Memory...", "Reading File....", "Downloading...": Target.LoadMemory,
// Exec.Download, File.Load, Debug.Download) leaves it for its end text once the work
// is done, whatever the road it came by: the menu, keys typed into the Console's
// command line, a project script, the automation port. Demofirm halted on kelvo-sim;
// the loaded bytes are read back by gdb-multiarch, a second client of the same
// server. A failed load ends with its failure text, and only a person's road may
// show the failure's dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "automation/automation_client.h"
#include "automation_task.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "core_plugin.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "gui_actions.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_target_access.h"
#include "cortex_m4_core_support.h"
#include "sim_session.h"
#include "status_bar.h"

using namespace kelvo::test;

namespace {

enum class Road { kMenu, kConsole, kScript, kPort };

const char* RoadName(Road r) {
    switch (r) {
    case Road::kMenu: return "menu";
    case Road::kConsole: return "console";
    case Road::kScript: return "script";
    case Road::kPort: return "port";
    }
    return "?";
}

// A text that says work is under way.
bool IsProgressText(const QString& text) { return text.trimmed().endsWith(QLatin1String("...")); }

struct ProgressCase {
    const char* name;
    const char* command;   // as typed; {data}, {empty} and {hex} are the files made below
    std::vector<Road> roads;
    const char* endText;   // the status bar's text when the work has ended
    bool failure;          // a failed download: its dialog is a person's only
    int loadedAt;          // offset from 0x20000400 where gdb finds "PROGRESS-DATA" afterwards, -1: nothing
};

const std::vector<Road> kEveryCommandRoad = {Road::kConsole, Road::kScript, Road::kPort};

const ProgressCase kCases[] = {
    {"Target.LoadMemory", "Target.LoadMemory(\"{data}\", 0x20000400)", kEveryCommandRoad, "Download Complete.", false, 0},
    {"Target.LoadMemory of an empty file", "Target.LoadMemory(\"{empty}\", 0x20000400)", kEveryCommandRoad,
     "Download Complete.", false, -1},
    {"Target.LoadMemory where no memory is", "Target.LoadMemory(\"{data}\", 0x60000000)", kEveryCommandRoad,
     "Download Failed.", true, -1},
    {"Exec.Download", "Exec.Download(\"{hex}\")", kEveryCommandRoad, "Download Complete.", false, 0x40},
    {"File.Load", "File.Load(\"{hex}\", 0x20000440)", kEveryCommandRoad, "Download Complete.", false, 0x40},
    {"Debug.Download", "Debug.Download()", {Road::kMenu, Road::kConsole, Road::kScript, Road::kPort}, "CPU halted",
     false, -1},
};

class ProgressTexts : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        // The automation port as the command line's -port starts it, before the main window.
        automationPort_ = FreeTcpPort();
        g_CmdLineOptions.automationPort = QString::number(automationPort_);
        CAutomationTask::StartThread();
        APP_InstallScriptApi();  // the script commands, as the program's start installs them
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        data_ = (dir_ / "data.bin").string();
        empty_ = (dir_ / "empty.bin").string();
        hex_ = (dir_ / "data.hex").string();
        WriteFile(data_, "PROGRESS-DATA");
        WriteFile(empty_, "");
        const ToolResult objcopy = RunTool({KELVO_PEER_ARM_OBJCOPY, "-I", "binary", "-O", "ihex", "--change-addresses",
                                            "0x20000440", data_, hex_});
        ASSERT_EQ(objcopy.exitCode, 0) << objcopy.err;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        CProject::Instance()->programFile = QString::fromStdString(kElf);
        window_->show();
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Console")), 0);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        // A dialog that opens is noted and closed, as a person would close it.
        QObject::connect(&modalWatch_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialogs_.push_back(dialog->windowTitle().toStdString());
                dialog->reject();
            }
        });
        modalWatch_.start(20);
    }
    void TearDown() override {
        modalWatch_.stop();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
        CAutomationTask::StopThread();
        g_CmdLineOptions.automationPort.clear();
    }
    std::string Command(const char* pattern) const {
        std::string c = pattern;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{data}", data_}, {"{empty}", empty_}, {"{hex}", hex_}})
            for (size_t at = c.find(key); at != std::string::npos; at = c.find(key)) c.replace(at, key.size(), value);
        return c;
    }
    // Runs the command by the road; false when the road itself did not take it.
    bool RunBy(Road road, const std::string& command) {
        switch (road) {
        case Road::kMenu: {
            // The menu entry's action, as a click on it triggers it.
            QAction* action = GetAction(FindActionIdByCommandName(QString::fromStdString(command.substr(0, command.find('(')))));
            if (!action || !action->isEnabled()) return false;
            action->trigger();
            return true;
        }
        case Road::kConsole: {
            CConsoleWindow* console = CConsoleWindow::Instance();
            QLineEdit* line = nullptr;
            for (QLineEdit* e : console->findChildren<QLineEdit*>())
                if (e->isVisible()) line = e;
            if (!line) return false;
            QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
            QTest::keyClicks(line, QString::fromStdString(command + ";"));
            QTest::keyClick(line, Qt::Key_Return);
            return true;
        }
        case Road::kScript: {
            const std::string script = "void F(void) {\n  " + command + ";\n}\n";
            if (LoadProjectScript(QString::fromStdString(script)) != 0) {
                ADD_FAILURE() << FormatScriptError().toStdString();
                return false;
            }
            // A call the script could not make says why in its error.
            const bool ran = CallScriptFunction(QStringLiteral("F"), 1000, {}, nullptr) == 0 &&
                             FormatScriptError().isEmpty();
            if (!ran) ADD_FAILURE() << FormatScriptError().toStdString();
            CloseProjectScript();
            return ran;
        }
        case Road::kPort: {
            Client client(automationPort_);
            if (!client.connected()) return false;
            client.Send(command + ";\n");
            const std::string echo = command.substr(0, command.find('('));
            return client.ReadUntil("\n" + echo, 20000).find(echo) != std::string::npos;
        }
        }
        return false;
    }
    std::string GdbBytes(quint64 address, int count) {
        const ToolResult r = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf,
                                      "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                      "dump binary memory " + (dir_ / "peer.bin").string() + " " + std::to_string(address) +
                                          " " + std::to_string(address + quint64(count)),
                                      "-ex", "disconnect"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadFile(dir_ / "peer.bin");
    }

    quint16 automationPort_ = 0;
    std::string data_, empty_, hex_;
    QTimer modalWatch_;
    std::vector<std::string> dialogs_;
};

TEST_F(ProgressTexts, EveryRoadEndsTheProgressTextWithTheEndText) {
    CStatusBar* bar = CStatusBar::GetInstance();
    std::printf("%-40s %-8s %s\n", "command", "road", "status bar when the work ended");
    for (const ProgressCase& c : kCases) {
        for (Road road : c.roads) {
            SCOPED_TRACE(std::string(c.name) + " by " + RoadName(road));
            // The RAM the loads write starts out cleared.
            ASSERT_GE(WriteTargetValue(0x20000400, 8, 0, false), 0);
            ASSERT_GE(WriteTargetValue(0x20000440, 8, 0, false), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
            bar->SetStatusMessage(QStringLiteral("Ready"));  // what the last case left goes
            dialogs_.clear();
            ASSERT_TRUE(RunBy(road, Command(c.command))) << "the road did not take the command";
            // The end text is the work's own word that it ended.
            const bool ended = QTest::qWaitFor([&] { return bar->ShownStatusText() == QLatin1String(c.endText); }, 20000);
            EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_) && !bar->RefreshPending(); }, 20000));
            const QString shown = bar->ShownStatusText();
            std::printf("%-40s %-8s %s\n", c.name, RoadName(road), shown.toUtf8().constData());
            EXPECT_TRUE(ended) << "the status bar shows \"" << shown.toStdString() << "\"";
            EXPECT_FALSE(IsProgressText(shown)) << shown.toStdString();
            EXPECT_FALSE(bar->ProgressVisible());
            // A person may see the failure's dialog; a script or the port opens none.
            if (road == Road::kScript || road == Road::kPort) EXPECT_TRUE(dialogs_.empty()) << dialogs_.front();
            if (c.loadedAt >= 0) EXPECT_EQ(GdbBytes(0x20000400 + quint64(c.loadedAt), 13), "PROGRESS-DATA");
        }
    }
}

}  // namespace
