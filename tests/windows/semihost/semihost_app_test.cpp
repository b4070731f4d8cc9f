// The semihosting commands in the application: the service exists once the
// main window has come up, Project.ConfigSemihosting parses and checks its
// text, Tools.SemihostingSettings opens the dialog whose OK runs
// Project.ConfigSemihosting, the dialog refuses to open for a script, the
// service starts on kelvo-sim as on any GDB server, and the question for a
// trap that is no request resumes or disables as answered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "device.h"
#include "device_config.h"
#include "main_window_fixture.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "semihost_settings_dialog.h"
#include "semihost_window_sides.h"
#include "unattended_gate.h"

namespace {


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
    const ActionOutcome r = ExecuteActionEx(ID_CONFIG_SEMIHOSTING, {QStringLiteral("InputViaTerminal=1, Colour=red")});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("InputViaTerminal=1,Colour=red"));
    EXPECT_EQ(Count(QStringLiteral("Unknown semihosting setting: Colour")), 1) << g_log.join("|").toStdString();
    EXPECT_TRUE(ExecuteActionEx(ID_CONFIG_SEMIHOSTING, {QString()}).ok);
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
    const ActionOutcome r = RunActionEx(ID_TOOLS_SEMIHOST_SETTINGS);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("Colour=red,AllowRemove=0"));
    // The command checked the text it was given: the unknown key is reported by it.
    EXPECT_EQ(Count(QStringLiteral("Unknown semihosting setting: Colour")), 1) << g_log.join("|").toStdString();
}

TEST_F(SemihostCommands, NoDialogForAScript) {
    Unattended::CScriptedCommandScope scripted;
    const ActionOutcome r = ExecuteActionEx(ID_TOOLS_SEMIHOST_SETTINGS);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(CSemiHost::GetInstance()->SettingsDialog()->isVisible());
}

// kelvo-sim as a GDB server leaves the program's stop point and its
// breakpoint-instruction forms to its client: the service starts for it as for
// any other GDB server.
TEST_F(SemihostCommands, TheServiceStartsWithTheSimulatorAsForAnyGdbServer) {
    CDevice* dev = CDevice::GetInstance();
    const DEV_CONFIG saved = dev->Config();
    bool active[2] = {};
    int i = 0;
    for (int hostIF : {int(HOST_IF_GDB_SERVER), int(HOST_IF_SIMULATOR)}) {
        dev->SetConfigParam(DEV_CONFIG_HOST_IF, hostIF);
        EXPECT_TRUE(ExecuteActionEx(ID_SET_SEMIHOSTING, {QStringLiteral("0")}).ok);
        EXPECT_FALSE(CSemiHost::GetInstance()->Active());
        EXPECT_TRUE(ExecuteActionEx(ID_SET_SEMIHOSTING, {QStringLiteral("1")}).ok);
        active[i++] = CSemiHost::GetInstance()->Active();
    }
    dev->SetConfigParam(DEV_CONFIG_HOST_IF, saved.hostIF);
    EXPECT_EQ(active[0], active[1]);
    // A boolean text switches it as SetDCX and SetSWO take theirs.
    EXPECT_TRUE(ExecuteActionEx(ID_SET_SEMIHOSTING, {QStringLiteral("off")}).ok);
    EXPECT_FALSE(CSemiHost::GetInstance()->Active());
    EXPECT_TRUE(ExecuteActionEx(ID_SET_SEMIHOSTING, {QStringLiteral("on")}).ok);
    EXPECT_EQ(CSemiHost::GetInstance()->Active(), active[1]);
    EXPECT_FALSE(ExecuteActionEx(ID_SET_SEMIHOSTING, {QStringLiteral("maybe")}).ok);
}

// A target that halted at a trap that is no semihosting request: the plug-in's
// text, and whether the service resumed it.
class TrapTarget : public SemihostTarget {
public:
    explicit TrapTarget(int* resumes) : resumes_(resumes) {}
    bool Read(uint64_t, uint8_t*, uint32_t) override { return false; }
    bool Write(uint64_t, const uint8_t*, uint32_t) override { return false; }
    uint32_t WordSize() override { return 4; }
    bool BigEndian() override { return false; }
    bool RiscV() override { return false; }
    void Complete(uint64_t) override {}
    int StartPlugin(const QString&) override { return 0; }
    void StopPlugin() override {}
    void SetStopPoint(uint64_t) override {}
    void SetSvcVector(uint64_t) override {}
    uint64_t SymbolAddress(const QString&) override { return ~uint64_t{0}; }
    QString TrapText() override {
        return QStringLiteral("The application stopped at BKPT 0x1 at 0x08000120, which is not a semihosting request.");
    }
    void Resume() override { ++*resumes_; }
    void EndAfterExit(bool) override {}

private:
    int* resumes_;
};

// The foreign-trap question with the real message box: "Continue" resumes the
// target; "Disable Semihosting" turns the three trap forms off, keeps the target
// halted and writes the settings into the project. Under the unattended gate no
// box opens and the target stays halted, its settings unchanged.
TEST_F(SemihostCommands, ForeignTrapQuestion) {
    struct Case {
        const char* name;
        const char* button;  // clicked in the box; null: no box may open
        bool unattended;
        int resumes;
        bool disabled;
    };
    const Case cases[] = {
        {"Continue", "Continue", false, 1, false},
        {"Disable Semihosting", "Disable Semihosting", false, 0, true},
        {"unattended", nullptr, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SemihostSettings::Clear();
        g_log.clear();
        int resumes = 0;
        CSemiHost service(std::make_unique<TrapTarget>(&resumes), MakeWindowSemihostSink());
        Unattended::SetUnattended(c.unattended);
        bool asked = false;
        QString text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (c.button && b->text().remove(u'&') == QLatin1String(c.button)) {
                    poll.stop();
                    asked = true;
                    for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
                    b->click();
                    return;
                }
        });
        poll.start(20);
        service.OnDeviceSemihostingRequest(~uint64_t{0}, 0);
        poll.stop();
        Unattended::SetUnattended(false);
        EXPECT_EQ(asked, c.button != nullptr);
        if (c.button) EXPECT_TRUE(text.contains(QStringLiteral("BKPT 0x1 at 0x08000120"))) << text.toStdString();
        EXPECT_EQ(resumes, c.resumes);
        const bool disabled = SemihostSettings::GetNumber(QStringLiteral("ModeBKPT")) == 2 &&
                              SemihostSettings::GetNumber(QStringLiteral("ModeBP")) == 1 &&
                              SemihostSettings::GetNumber(QStringLiteral("ModeSVC")) == 2;
        EXPECT_EQ(disabled, c.disabled) << SemihostSettings::ToText().toStdString();
        if (c.unattended) EXPECT_GE(Count(QStringLiteral("Application halt on semihosting trap")), 1) << g_log.join("|").toStdString();
    }
}

}  // namespace
