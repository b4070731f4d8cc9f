#pragma once
// A generated Cortex-M4 firmware for the window benchmarks: `functions` small
// loops with debug information (12,000 give about 1 MB of code), built with
// arm-none-eabi-gcc into dir/big.elf.
#include <QFile>
#include <QString>

#include <cstdlib>
#include <string>

#include "kelvo_peers.h"

inline bool BuildBigFirmware(const QString& dir, int functions, QString* elf) {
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
    return std::system(cmd.c_str()) == 0;
}
