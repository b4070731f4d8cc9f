#pragma once
// The core-support set-up of the targets that analyse a program's code: the Cortex-M
// core-support plug-in loaded as a device selection loads it (from the build's
// plug-in folder, trusted there), answering from the program file, its console
// output dropped.

#include <cstdio>
#include <cstdlib>

#include "core_layer.h"
#include "core_plugin.h"
#include "native_plugin_gate.h"

namespace kelvo::fuzz {

/// Once per process, after the program-file services are registered.
inline void LoadCortexM4Plugin() {
    CORE_SetOutputSink([](const char*, int) {});
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // a Cortex-M4
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s/libcoresupport_arm.so", KELVO_CORE_PLUGIN_DIR);
    if (CORE_InitPlugin(&record) != 0) std::abort();
}

}  // namespace kelvo::fuzz
