#pragma once
// What the application's start-up and a device change give a register window
// on a real Cortex-M4 target: the symbol services (values read through the data
// manager) and the ARM core-support plug-in from its trusted build folder (the
// test program defines CORESUPPORT_ARM, the plug-in's path). The fixtures of the
// register window, the exception dialog and the main window's sessions on demofirm
// share it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include <cstring>

#include "core_plugin.h"
#include "native_plugin_gate.h"
#include "symbol_services.h"

inline void LoadCortexM4CoreSupport() {
    APP_InstallSymbolServices();
    NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
    ASSERT_EQ(CORE_InitPlugin(&record), 0);
}
