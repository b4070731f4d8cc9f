#pragma once
// The settings a project script makes for demofirm on kelvo-sim, made through
// the same commands in the running debugger: the device, the simulator as host
// interface on ports of the test's own, its core and memory, and the program
// opened. `moreMemory` adds segments to the simulator's memory (";"-separated,
// as Sim.SetMemory takes them). Call under ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QString>
#include <QTest>

#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "device.h"
#include "kelvo_test_support.h"

namespace kelvo::test {

inline void ConfigureDemofirmOnKelvoSim(const std::string& elf, const QString& moreMemory = QString()) {
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Simulator"), 0);
    const QString options = QStringLiteral("--port %1 --TelnetPort %2").arg(FreeTcpPort()).arg(FreeTcpPort());
    ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD, options), 0);
    ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_CORE, "Cortex-M4"), 0);
    QString memory = QStringLiteral("RX,08000000,100000;RW,20000000,20000");
    if (!moreMemory.isEmpty()) memory += u';' + moreMemory;
    ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, memory), 0);
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf)), 0);
    // The settings reach the device controller through its queue.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QString::fromUtf8(CDevice::GetInstance()->Config().simAddCmd) == options; }, 30000))
        << "the simulator options the device holds: " << CDevice::GetInstance()->Config().simAddCmd;
}

}  // namespace kelvo::test
