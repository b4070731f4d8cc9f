#pragma once
// A program on QEMU's gdbstub (or another GDB server, kelvo-sim) with the
// debugger's semihosting service answering it: the stand-in plug-in loaded, the device controller connected
// through the GDB client, the service started with the settings and a file
// root. Shared by the tests, the benchmark and the screenshot program; the
// caller's thread plays the GUI thread.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "core_plugin.h"
#include "core_stand_in.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"
#include "semihost_service.h"
#include "semihost_settings.h"

namespace kelvo::test {

/// A symbol's address by the toolchain's nm (the Thumb bit cleared), all ones when missing.
inline uint64_t SemihostSymbolOf(const char* nm, const std::string& elf, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({nm, elf}).out)) {
        char type = 0;
        char sym[128] = {};
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &value, &type, sym) == 3 && name == sym) return value & ~1ull;
    }
    return ~0ull;
}

class SemihostQemuRun : public GdbServerSession {
public:
    /// Starts QEMU (argv without the gdbstub options) halted, connects and
    /// starts the service with `settings`, stopping at `stopPoint`: the service.
    CSemiHost* Start(std::vector<std::string> qemu, const std::filesystem::path& workDir, bool arm, uint32_t coreId,
                     const QString& settings, uint64_t stopPoint, const std::filesystem::path& fileRoot) {
        const uint16_t port = FreeTcpPort();
        for (const std::string& a : {std::string("-S"), std::string("-gdb"), "tcp:127.0.0.1:" + std::to_string(port)})
            qemu.push_back(a);
        return Serve(qemu, port, workDir, arm, coreId, settings, stopPoint, fileRoot);
    }
    /// Starts a GDB server (argv complete, serving `port`), connects and starts
    /// the service with `settings`; a `stopPoint` of all ones leaves the
    /// requests to the trap instructions: the service.
    CSemiHost* Serve(const std::vector<std::string>& server, uint16_t port, const std::filesystem::path& workDir,
                     bool arm, uint32_t coreId, const QString& settings, uint64_t stopPoint,
                     const std::filesystem::path& fileRoot) {
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, arm, coreId);
        if (CORE_InitPlugin(&r) != 0) return nullptr;
        std::filesystem::create_directories(workDir);
        Connect(std::make_unique<BackgroundProcess>(server, workDir), port);
        if (!dev || !dev->connected.load()) return nullptr;
        SemihostSettings::Parse(stopPoint == ~0ull ? settings
                                                   : settings + QStringLiteral(",BPAddress=0x") + QString::number(stopPoint, 16));
        CSemiHost* service = CSemiHost::GetInstance();
        service->SetFileRoot(fileRoot);
        service->Start();
        if (!service->Active() || !PumpUntil([&] { return dev->Config().semihostingBpAddr == stopPoint; })) return nullptr;
        return service;
    }
    /// Stops the service and the session.
    void Finish() {
        if (CSemiHost* s = CSemiHost::Instance()) s->Stop();
        SemihostSettings::Clear();
        if (dev) Disconnect();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
    }
};

}  // namespace kelvo::test
