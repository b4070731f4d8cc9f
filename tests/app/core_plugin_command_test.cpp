// Project.SetCorePlugin through the main window's start-up: the project's
// core-support plug-in file (a copy of the library in a folder of its own)
// wins over the one beside the program, loads once a device is selected, is
// left alone when named again, and a second spelling of the loaded file only
// reconfigures it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "action_invocation.h"
#include "core_plugin.h"
#include "device.h"
#include "device_events.h"
#include "gui_actions.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "project.h"

namespace {

class CorePluginCommand : public MainWindowTest {
protected:
    void SetUp() override {
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        MainWindowTest::SetUp();
        ASSERT_TRUE(QFile::copy(besideProgram, copy));
        NativePlugin_AddTrustedFolder(folder.path().toStdString());
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);  // the program's own, behind a link
        if (CORE_PluginInitialised()) CORE_DeinitPlugin();
        CProject::Instance()->corePluginFile.clear();
        // No device selected yet.
        CDevice::GetInstance()->ScheduleJobStr(DEV_CONFIG_DEVICE_NAME, "");
        ASSERT_TRUE(QTest::qWaitFor([] { return !CDevice::GetInstance()->Config().deviceName[0]; }, 10000));
    }
    void TearDown() override {
        if (CORE_PluginInitialised()) CORE_DeinitPlugin();
        CProject::Instance()->corePluginFile.clear();
        NativePlugin_ClearTrustedFolders();
        MainWindowTest::TearDown();
    }
    const int setCorePlugin = FindActionIdByCommandName(QStringLiteral("Project.SetCorePlugin"));
    const int setDevice = FindActionIdByCommandName(QStringLiteral("Project.SetDevice"));
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins/Core/libcoresupport_arm.so");
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("libcoresupport_arm.so"));
};

TEST_F(CorePluginCommand, TheProjectsFileLoadsForTheDeviceAndIsReconfiguredWhenNamedAgain) {
    QSignalSpy loaded(window, &CMainWindow::PluginLoaded);
    QSignalSpy unloaded(window, &CMainWindow::PluginUnloaded);
    QSignalSpy reconfigured(window, &CMainWindow::PluginReconfigured);
    CProject* project = CProject::Instance();

    // A file that is not there: reported, nothing stored.
    const QString missing = folder.filePath(QStringLiteral("no-such-plugin.so"));
    EXPECT_EQ(RunAction(setCorePlugin, missing), -1);
    EXPECT_EQ(GetActionFailureText(setCorePlugin), QStringLiteral("File not found."));
    EXPECT_TRUE(project->corePluginFile.isEmpty());

    // Without a device the path waits for the device selection.
    EXPECT_EQ(RunAction(setCorePlugin, copy), 0) << GetActionFailureText(setCorePlugin).toStdString();
    EXPECT_EQ(project->corePluginFile, copy);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_FALSE(CORE_PluginInitialised());

    // The device's selection loads the project's file, not the program's own.
    EXPECT_EQ(RunAction(setDevice, QStringLiteral("STM32F401CB")), 0);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].toString(), copy);
    EXPECT_EQ(loaded[0][1].toInt(), 0) << "the core-support kind";
    EXPECT_TRUE(CORE_PluginInitialised());

    // Named again while loaded: nothing happens.
    EXPECT_EQ(RunAction(setCorePlugin, copy), 0);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(reconfigured.count(), 0);
    EXPECT_EQ(unloaded.count(), 0);

    // Another file replaces it at once, the device being known.
    EXPECT_EQ(RunAction(setCorePlugin, besideProgram), 0);
    EXPECT_EQ(project->corePluginFile, besideProgram);
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded[1][0].toString(), besideProgram);

    // The same library by another spelling of its path is only reconfigured.
    const QString spelledOtherwise =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins/Core/../Core/libcoresupport_arm.so");
    EXPECT_EQ(RunAction(setCorePlugin, spelledOtherwise), 0);
    EXPECT_EQ(project->corePluginFile, spelledOtherwise);
    EXPECT_EQ(loaded.count(), 2);
    ASSERT_EQ(reconfigured.count(), 1);
    EXPECT_EQ(reconfigured[0][1].toInt(), 0);
    EXPECT_TRUE(CORE_PluginInitialised());
}

// The plug-in named without its extension, or with another system's, is found by its
// file name's own extension: a dot in a folder's name is none (such a folder's name
// was cut there, and the library looked for beside the folder).
TEST_F(CorePluginCommand, ANameIsCompletedAtItsFileNameNeverAtAFoldersDot) {
    const struct {
        const char* folder;  // below the test's folder, holding libcoresupport_arm.so
        const char* named;   // the file name as the project writes it
    } kNames[] = {
        {"plain", "libcoresupport_arm"},
        {"plain", "libcoresupport_arm.dll"},
        {"core.d", "libcoresupport_arm"},
        {"core.d", "libcoresupport_arm.dll"},
        {"v1.2/plug.ins", "libcoresupport_arm"},
        {".hidden", "libcoresupport_arm"},
    };
    CProject* project = CProject::Instance();
    for (const auto& n : kNames) {
        SCOPED_TRACE(std::string(n.folder) + "/" + n.named);
        const QString folderPath = folder.filePath(QString::fromUtf8(n.folder));
        ASSERT_TRUE(QDir().mkpath(folderPath));
        const QString library = folderPath + QStringLiteral("/libcoresupport_arm.so");
        if (!QFileInfo::exists(library)) ASSERT_TRUE(QFile::copy(besideProgram, library));
        NativePlugin_AddTrustedFolder(folderPath.toStdString());
        project->corePluginFile.clear();
        EXPECT_EQ(RunAction(setCorePlugin, folderPath + u'/' + QString::fromUtf8(n.named)), 0)
            << GetActionFailureText(setCorePlugin).toStdString();
        EXPECT_EQ(project->corePluginFile.toStdString(), library.toStdString());
    }
    project->corePluginFile.clear();
}

// A project that names no plug-in file: the device's core takes the program's own.
TEST_F(CorePluginCommand, WithoutAProjectFileTheProgramsOwnLoads) {
    QSignalSpy loaded(window, &CMainWindow::PluginLoaded);
    EXPECT_EQ(RunAction(setDevice, QStringLiteral("STM32F401CB")), 0);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(QFileInfo(loaded[0][0].toString()).canonicalFilePath(), QFileInfo(besideProgram).canonicalFilePath());
}

// The device controller's notice of a new device carries the device's index in
// the database: the plug-in is set up for the device's core all the same, once
// the notice has arrived.
TEST_F(CorePluginCommand, TheDeviceNoticeSetsThePluginUpForTheDevicesCore) {
    for (const char* name : {"STM32F401CB", "Cortex-A15"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RunAction(setDevice, QString::fromLatin1(name)), 0) << GetActionFailureText(setDevice).toStdString();
        CDevice* device = CDevice::GetInstance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromUtf8(device->Config().deviceName) == QLatin1String(name); },
                                    10000));
        // The notice follows the stored setting: the plug-in is set up for the new core once it is delivered.
        (void)QTest::qWaitFor([&] {
            while (CDeviceEventWorker::DrainEvents() > 0) {
            }
            return device->CoreId() != 0 && CORE_PluginInitialised() && CORE_SavedInitRecord().coreId == device->CoreId();
        }, 10000);
        ASSERT_NE(device->CoreId(), 0u);
        EXPECT_TRUE(CORE_PluginInitialised());
        EXPECT_EQ(CORE_SavedInitRecord().coreId, device->CoreId());
    }
}

}  // namespace
