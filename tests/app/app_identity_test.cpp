// Title, version, build date, folders, file-dialog start folders, environment
// macros and the commands that change a setting, against what the user sees.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_identity.h"
#include "gui_actions.h"
#include "script_host.h"
#include "sysvar.h"

namespace {

TEST(Identity, TitlesAndVersion) {
    const struct {
        bool maker, version, suffix;
        const char* title;
    } cases[] = {
        {false, false, false, "Kelvo"},
        {false, false, true, "Kelvo - The Holvex Debugger"},
        {true, true, true, "Tolvan Kelvo - The Holvex Debugger V3.52"},
        {true, false, false, "Tolvan Kelvo"},
        {false, true, false, "Kelvo V3.52"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetApplicationTitle(c.maker, c.version, c.suffix), QString::fromLatin1(c.title)) << c.title;
    EXPECT_EQ(GetVersionString(), "V3.52");
}

TEST(Identity, BuildDates) {
    const struct {
        const char* text;
        int year, month, day;
        const char* formatted;
    } cases[] = {
        {"Mar  5 2024", 2024, 3, 5, "2024-03-05"},
        {"Dec 17 2026", 2026, 12, 17, "2026-12-17"},
        {"Jan  1 1999", 1999, 1, 1, "1999-01-01"},
        {"Foo 12 2020", 2020, 0, 12, "2020-00-12"},
    };
    for (const auto& c : cases) {
        int y = -1, m = -1, d = -1;
        ParseBuildDate(c.text, &y, &m, &d);
        EXPECT_EQ(y, c.year) << c.text;
        EXPECT_EQ(m, c.month) << c.text;
        EXPECT_EQ(d, c.day) << c.text;
        EXPECT_EQ(FormatBuildDate(c.text), QString::fromLatin1(c.formatted)) << c.text;
    }
    ParseBuildDate("Mar  5 2024", nullptr, nullptr, nullptr);  // every output may be left out
    int year = 0;
    GetBuildDate(&year, nullptr, nullptr);
    EXPECT_GE(year, 2024);
    EXPECT_TRUE(GetBuildDateText().contains(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$")));
}

TEST(Identity, FoldersBelowTheProgram) {
    const QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    EXPECT_EQ(GetApplicationDir(), app);
    EXPECT_EQ(GetAppBundleDir(), app);
    EXPECT_EQ(GetConfigDir(), app + "/Config/");
    EXPECT_EQ(GetCpuConfigDir(), app + "/Config/CPU/");
    EXPECT_EQ(GetDocDir(), app + "/Doc/");
    EXPECT_EQ(GetPluginsDir(), app + "/Plugins/");
    EXPECT_EQ(GetCommandLineArguments(), QCoreApplication::arguments().mid(1));
}

TEST(Identity, DataFolderIsTheSameWithAndWithoutApplicationNames) {
    const QString org = QCoreApplication::organizationName(), name = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    const QString before = GetAppDataDir();
    QCoreApplication::setOrganizationName("Tolvan");
    QCoreApplication::setApplicationName("Kelvo");
    const QString after = GetAppDataDir();
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(name);
    EXPECT_EQ(before, after);
    EXPECT_TRUE(before.endsWith("Tolvan/Kelvo")) << before.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(before));
}

TEST(Identity, FileDialogStartFolders) {
    QTemporaryDir dir;
    const QString existing = dir.path() + "/fw.elf";
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString savedProject = g_ProjectScriptPath;
    g_ProjectScriptPath.clear();
    EXPECT_EQ(GetFileDialogStartDir(existing), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(GetFileDialogStartDir("regs.svd"), GetConfigDir() + "Peripherals/");
    EXPECT_EQ(GetFileDialogStartDir("manual.pdf"), GetDocDir());
    EXPECT_EQ(GetFileDialogStartDir("rtos.so"), GetPluginsDir());
    EXPECT_EQ(GetFileDialogStartDir("notes.bin"), QDir::homePath());
    g_ProjectScriptPath = dir.path() + "/demo.hdebug";
    EXPECT_EQ(GetFileDialogStartDir("notes.bin"), dir.path());
    EXPECT_EQ(GetProjectDir(), dir.path());
    g_ProjectScriptPath = savedProject;
}

TEST(Identity, EnvironmentMacros) {
    setenv("KELVO_TEST_TEMP", "/var/tmp/k", 1);
    for (const char* form : {"$(KELVO_TEST_TEMP)", "%KELVO_TEST_TEMP%", "$KELVO_TEST_TEMP", "  $(KELVO_TEST_TEMP) "})
        EXPECT_EQ(GetEnvMacroValue(form), "/var/tmp/k") << form;
    EXPECT_EQ(GetEnvMacroValue("$(KELVO_TEST_NOT_SET)"), QString());

    const struct {
        const char* text;
        int start;
        const char* macro;
        int end;
    } cases[] = {
        {"%A% $(B)", 0, "$(B)", 8},          // "$(" is preferred even when '%' comes first
        {"x $(unterminated", 0, "$(unterminated", 16},
        {"a %HOME%/b", 0, "%HOME%", 8},
        {"$(A)$(B)", 4, "$(B)", 8},
        {"plain text", 3, "", 3},
    };
    for (const auto& c : cases) {
        int position = c.start;
        EXPECT_EQ(FindNextMacro(c.text, position), QString::fromLatin1(c.macro)) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
}

// Records what the "Edit.Preference" / "Edit.SysVar" commands were given.
TEST(Identity, SettingsChangeThroughTheCommandTable) {
    QWidget owner;
    auto* editPreference = new QAction(&owner);
    editPreference->setObjectName("actionEditPreference");
    auto* editSysVar = new QAction(&owner);
    editSysVar->setObjectName("actionEditSysVar");
    CreateGuiAction(&owner);
    QStringList preferenceArgs, sysVarArgs;
    QObject::connect(editPreference, &QAction::triggered, [&] { preferenceArgs = GetActionParameters(ID_EDIT_PREFERENCE); });
    QObject::connect(editSysVar, &QAction::triggered, [&] { sysVarArgs = GetActionParameters(ID_EDIT_SYS_VAR); });

    EXPECT_TRUE(PostEditPreference(111, 1, true, true));
    ASSERT_EQ(preferenceArgs.size(), 4);
    EXPECT_EQ(preferenceArgs[0], "PREF_TIMESTAMP_FORMAT");
    EXPECT_EQ(preferenceArgs[1], SYSVAR_GetValueText(SYSVAR_GetById(111), 1));
    EXPECT_FALSE(preferenceArgs[1].isEmpty());
    EXPECT_EQ(preferenceArgs[2], "true");
    EXPECT_EQ(preferenceArgs[3], "true");

    EXPECT_TRUE(PostEditSysVar(0, 7, false));
    ASSERT_GE(sysVarArgs.size(), 2);
    EXPECT_EQ(sysVarArgs[0], QString::fromLatin1(SYSVAR_Table[0].Name));

    preferenceArgs.clear();
    EXPECT_FALSE(PostEditPreference(128, 1, false, false));
    EXPECT_FALSE(PostEditSysVar(-1, 1, false));
    EXPECT_TRUE(preferenceArgs.isEmpty());
}

}  // namespace
