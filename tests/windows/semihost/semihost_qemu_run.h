#pragma once
// A program on QEMU's gdbstub (or another GDB server, kelvo-sim) with the
// debugger's semihosting service answering it: the stand-in plug-in loaded, the device controller connected
// through the GDB client, the service started with the settings and a file
// root. Shared by the tests, the benchmark and the screenshot program; the
// caller's thread plays the GUI thread.
#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console_window.h"
#include "core_plugin.h"
#include "core_stand_in.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"
#include "semihost_service.h"
#include "semihost_settings.h"
#include "terminal_window.h"
#include "unattended_gate.h"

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
    /// Loads the program into kelvo-sim as a GDB server (`options`: core and
    /// memory), connects and starts the service without a stop point: requests
    /// come by the trap instructions, which kelvo-sim without its own
    /// semihosting halts at. The service, null when any step failed.
    CSemiHost* ServeOnKelvoSim(const std::string& sim, const std::vector<std::string>& options, const std::string& elf,
                               const std::filesystem::path& workDir, bool arm, uint32_t coreId, const QString& settings,
                               const std::filesystem::path& fileRoot) {
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> argv = {sim, "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(elf);
        return Serve(argv, port, workDir, arm, coreId, settings, ~0ull, fileRoot);
    }
    /// No question may wait for a person (each answers No by itself); empty
    /// console and terminal windows.
    static void UnattendedWithEmptyWindows() {
        Unattended::SetUnattended(true);
        CConsoleWindow::GetOrCreate(nullptr, QStringLiteral("Console"))->Clear();
        CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"))->Clear();
        QCoreApplication::processEvents();
    }
    /// Lets the program run until the service reports its exit: the code, -1
    /// when it never came. `whileWaiting` runs while the service waits for input.
    int RunToExit(const std::function<void()>& whileWaiting = {}) {
        if (RunJob(Job(HT_CONTINUE)) != 0) return -1;
        int code = -1;
        PumpUntil([&] {
            QCoreApplication::processEvents();
            CSemiHost* service = CSemiHost::Instance();
            if (whileWaiting && service && service->WaitingForInput()) whileWaiting();
            const QString console = CConsoleWindow::Instance()->GetText();
            const int at = console.indexOf(QStringLiteral("Target application exited with"));
            if (at < 0) return false;
            const int open = console.indexOf(QStringLiteral("(0x"), at), close = console.indexOf(u')', open);
            code = console.mid(open + 3, close - open - 3).toInt(nullptr, 16);
            return true;
        }, 60000);
        return code;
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
