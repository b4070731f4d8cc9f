#pragma once
// A generated Cortex-M4 firmware for the window benchmarks: `functions` small
// loops with debug information (12,000 give about 1 MB of code), built with
// arm-none-eabi-gcc into dir/big.elf; and the ARM core-support plug-in the
// windows decode it with.
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_layer.h"
#include "kelvo_peers.h"
#include "native_plugin_gate.h"

/// The ARM core-support plug-in of `pluginDir` for a Cortex-M4, its output dropped.
inline bool StartBenchCorePlugin(const char* pluginDir) {
    CORE_SetOutputSink([](const char*, int) {});
    NativePlugin_AddTrustedFolder(pluginDir);
    CORE_RegisterWithProgramFile();
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;
    std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s/libcoresupport_arm.so", pluginDir);
    return CORE_InitPlugin(&record) == 0;
}

inline bool BuildBigFirmware(const QString& dir, int functions, QString* elf) {
    std::printf("building a firmware of %d functions...\n", functions);
    QFile c(dir + QStringLiteral("/big.c"));
    if (!c.open(QIODevice::WriteOnly)) return false;
    QByteArray text = "volatile unsigned sink[64];\n";
    for (int i = 0; i < functions; ++i)
        text += QStringLiteral("unsigned f%1(unsigned a, unsigned b) { unsigned s = a ^ %1u; for (unsigned i = 0; i < b; ++i) "
                               "{ s = s * 33u + sink[(i + %1u) & 63]; sink[i & 63] = s >> 3; } return s + b * %2u; }\n")
                    .arg(i)
                    .arg(i % 97 + 1)
                    .toUtf8();
    text += "int main(void) { return (int)f0(1, 2); }\n";
    c.write(text);
    c.close();
    *elf = dir + QStringLiteral("/big.elf");
    const std::string cmd = std::string(KELVO_PEER_ARM_GCC) + " -mcpu=cortex-m4 -mthumb -O1 -g --specs=nosys.specs -o " +
                            elf->toStdString() + " " + (dir + QStringLiteral("/big.c")).toStdString();
    if (std::system(cmd.c_str()) == 0) return true;
    std::printf("arm-none-eabi-gcc failed\n");
    return false;
}
