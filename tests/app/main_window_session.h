#pragma once
// The main window as the application starts it for a debug session that the
// product's own Debug.Start opens (the GDB client as host interface, the core
// plug-ins of the build trusted), and the end of such a session: the fixture
// steps the main-window tests share. Needs KELVO_HOLVEX_DIR and
// KELVO_CORE_PLUGIN_DIR defined by the test's target.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_plugin.h"
#include "device.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "hostif.h"
#include "main_window.h"
#include "native_plugin_gate.h"

namespace kelvo::test {

/// The main window with the start-up's services: settings in test mode, the
/// device database of the build, the GDB client, the build's core plug-ins.
inline CMainWindow* StartMainWindowForSession() {
    QStandardPaths::setTestModeEnabled(true);
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    CMainWindow* window = CMainWindow::GetInstance();
    GDB_InstallHostInterface();
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    return window;
}

/// Shows the window at a size and waits until it is active (real keys reach it
/// then). Call under ASSERT_NO_FATAL_FAILURE.
inline void ShowActive(CMainWindow* window, int width, int height) {
    window->resize(width, height);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

/// Ends the session as a user's Debug.Stop does (waiting for the disconnection
/// and the tasks it ends), then the plug-in, the program and the window.
inline void EndMainWindowSession(CMainWindow* window, CDevice* device) {
    if (device && device->connected.load()) {
        RunAction(ID_DEBUG_STOP);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !device->connected.load(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Tasks().isEmpty(); }, 10000));
    }
    HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
    if (CORE_PluginApi().Init) CORE_DeinitPlugin();
    ELFW_Close();
    CMainWindow::DeleteInstance();
}

}  // namespace kelvo::test
