// The settings dialogs from their menu commands: Tools > Debug Settings and
// Tools > Trace Settings open their dialogs for a person (Cancel changes no
// setting), and report an error instead when no one can answer (unattended).
#include <gtest/gtest.h>

#include "action_invocation.h"
#include "device.h"
#include "sysvar.h"
#include "main_window_fixture.h"
#include "unattended_gate.h"

namespace {

const struct {
    const char* action;
    int id;
    const char* dialog;
} kSettingsCommands[] = {
    {"actionToolsDebugSettings", 37, "HolvexSettingsDialog"},
    {"actionToolsTraceSettings", 38, "TraceSettingsDialog"},
};

// The device controller's settings and the system variables the dialogs edit.
std::string SettingsNow() {
    std::string text = CDevice::GetInstance()->ConfigText();
    for (int id = 0; id < 128; ++id) text += "," + std::to_string(SYSVAR_GetValueU64(id));
    return text;
}

TEST_F(MainWindowTest, SettingsDialogsOpenFromTheirMenuCommands) {
    window->show();
    for (const auto& c : kSettingsCommands) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        const std::string before = SettingsNow();
        EXPECT_EQ(ObjectNameOfModalDialog([&] { action->trigger(); }), QString::fromLatin1(c.dialog)) << c.action;
        EXPECT_EQ(SettingsNow(), before) << c.action << ": Cancel changes nothing";
    }
}

TEST_F(MainWindowTest, SettingsDialogCommandsReportAnErrorUnattended) {
    window->show();
    Unattended::SetUnattended(true);
    for (const auto& c : kSettingsCommands) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(ObjectNameOfModalDialog([&] { action->trigger(); }), QString()) << c.action;
        EXPECT_TRUE(GetActionFailureText(c.id).contains(QStringLiteral("opens a dialog"))) << c.action;
    }
    Unattended::SetUnattended(false);
}

}  // namespace
