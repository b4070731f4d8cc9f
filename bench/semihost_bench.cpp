// Host-file speed of the semihosting service: a Cortex-M4 picolibc program on
// QEMU's gdbstub writes 1 MiB to a host file and reads it back through the
// service (device controller, GDB client, stand-in plug-in, terminal).
//
//   kelvo_semihost_bench
//
// Reported: KB/s of the write and of the read, each over wall time.
#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>

#include "semihost_qemu_run.h"
#include "terminal_window.h"
#include "unattended_gate.h"

using namespace kelvo::test;

namespace {

class Bench : public SemihostQemuRun {
public:
    int Run() {
        TempDir dir;
        Unattended::SetUnattended(true);
        CTerminalWindow* terminal = CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"));
        const uint64_t entry = SemihostSymbolOf(KELVO_PEER_ARM_NM, KELVO_BENCH_SEMIHOST_ELF, "sys_semihost");
        CSemiHost* service = Start({KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-display", "none", "-serial", "none",
                                    "-monitor", "none", "-kernel", KELVO_BENCH_SEMIHOST_ELF},
                                   dir / "server", true, 0x0E0000FF, QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1"),
                                   entry, dir.path());
        if (!service) return 1;
        const auto start = std::chrono::steady_clock::now();
        RunJob(Job(HT_CONTINUE));
        double written = 0, read = 0;
        PumpUntil([&] {
            const QString text = terminal->GetText();
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (written == 0 && text.contains(QStringLiteral("written"))) written = t;
            if (read == 0 && text.contains(QStringLiteral("read"))) read = t;
            return read != 0;
        }, 600000);
        Finish();
        if (read == 0) {
            std::printf("the program did not finish: %s\n", terminal->GetText().toStdString().c_str());
            return 1;
        }
        std::printf("semihosting write 1 MiB: %.1f KB/s (%.2f s)\n", 1024.0 / written, written);
        std::printf("semihosting read  1 MiB: %.1f KB/s (%.2f s)\n", 1024.0 / (read - written), read - written);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return Bench().Run();
}
