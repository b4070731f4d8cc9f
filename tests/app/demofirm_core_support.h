#pragma once
// demofirm with the core-support plug-in below a test's main window: the
// stand-in core record loaded from the build's plug-in folder, and once the
// program is open its code sections analysed, as the device selection and the
// program load do in the application.

#include <gtest/gtest.h>

#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "native_plugin_gate.h"

/// Loads the plug-in; a failure is a test failure.
inline void InitDemofirmCoreSupport() {
    CORE_SetOutputSink([](const char*, int) {});
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    CORE_RegisterWithProgramFile();
    const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
}

/// The open program's code sections, analysed by the plug-in.
inline void AnalyseProgramCode() {
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
}

/// Closes the program and unloads the plug-in.
inline void DeinitDemofirmCoreSupport() {
    INSTINFO_ClearCaches();
    ELFW_Close();
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
    CORE_SetOutputSink(nullptr);
}
