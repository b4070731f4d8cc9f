// The semihosting commands in the application: the service exists once the
// main window has come up, Project.ConfigSemihosting parses and checks its
// text, Tools.SemihostingSettings opens the dialog whose OK runs
// Project.ConfigSemihosting, the dialog refuses to open for a script, and with
// the simulator as host interface the service does not start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "action_invocation.h"
#include "app_log.h"
#include "device.h"
#include "device_config.h"
#include "main_window_fixture.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "semihost_settings_dialog.h"
#include "unattended_gate.h"

namespace {

constexpr int kToolsSemihostSettings = 39, kSetSemihosting = 157, kConfigSemihosting = 158;

QStringList g_log;
void Collect(const QString& line, int) { g_log << line; }

class SemihostCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SemihostSettings::Clear();
        g_log.clear();
        LogSetConsoleSink(Collect);
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        SemihostSettings::Clear();
        MainWindowTest::TearDown();
    }
    int Count(const QString& text) const {
        int n = 0;
        for (const QString& line : g_log) n += line.contains(text);
        return n;
    }
};

TEST_F(SemihostCommands, TheServiceListensOnceTheWindowIsUp) {
    QSignalSpy init(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(init.wait(5000));
    EXPECT_NE(CSemiHost::Instance(), nullptr);
}

TEST_F(SemihostCommands, ConfigSemihostingParsesAndChecks) {
    const ActionOutcome r = ExecuteActionEx(kConfigSemihosting, {QStringLiteral("InputViaTerminal=1, Colour=red")});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("InputViaTerminal=1,Colour=red"));
    EXPECT_EQ(Count(QStringLiteral("Unknown semihosting setting: Colour")), 1) << g_log.join("|").toStdString();
    EXPECT_TRUE(ExecuteActionEx(kConfigSemihosting, {QString()}).ok);
    EXPECT_EQ(SemihostSettings::ToText(), QString());
}

TEST_F(SemihostCommands, SettingsDialogOkRunsConfigSemihosting) {
    SemihostSettings::Parse(QStringLiteral("Colour=red"));
    bool seen = false;
    // Answers the dialog once it runs modally.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CSemihostSettingsDialog* d = CSemiHost::GetInstance()->SettingsDialog();
        if (QApplication::activeModalWidget() != d) return;
        poll.stop();
        seen = true;
        d->comboBoxAllowFileRemove->setCurrentIndex(2);
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    poll.start(20);
    const ActionOutcome r = RunActionEx(kToolsSemihostSettings);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("Colour=red,AllowRemove=0"));
    // The command checked the text it was given: the unknown key is reported by it.
    EXPECT_EQ(Count(QStringLiteral("Unknown semihosting setting: Colour")), 1) << g_log.join("|").toStdString();
}

TEST_F(SemihostCommands, NoDialogForAScript) {
    Unattended::CScriptedCommandScope scripted;
    const ActionOutcome r = ExecuteActionEx(kToolsSemihostSettings);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(CSemiHost::GetInstance()->SettingsDialog()->isVisible());
}

TEST_F(SemihostCommands, KelvoSimServesItsOwnTargets) {
    CDevice* dev = CDevice::GetInstance();
    const DEV_CONFIG saved = dev->Config();
    dev->SetConfigParam(DEV_CONFIG_HOST_IF, HOST_IF_SIMULATOR);
    EXPECT_TRUE(ExecuteActionEx(kSetSemihosting, {QStringLiteral("1")}).ok);
    EXPECT_FALSE(CSemiHost::GetInstance()->Active());
    dev->SetConfigParam(DEV_CONFIG_HOST_IF, saved.hostIF);
    EXPECT_FALSE(ExecuteActionEx(kSetSemihosting, {QStringLiteral("on")}).ok);
}

}  // namespace
