#pragma once
// An ARM program opened with the core-support plug-in of a plug-in folder, as
// the widget benchmarks need it. False (with a message) when either fails.
#include <QString>

#include <cstdio>

#include "core_layer.h"
#include "elfw_open.h"
#include "native_plugin_gate.h"

inline bool OpenArmProgram(const char* elf, const char* pluginFolder) {
    NativePlugin_AddTrustedFolder(pluginFolder);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s/libcoresupport_arm.so", pluginFolder);
    if (CORE_InitPlugin(&record) != 0 || ELFW_Open(QString::fromUtf8(elf)) != 0) {
        std::fprintf(stderr, "the core-support plug-in or the program did not load\n");
        return false;
    }
    return true;
}
