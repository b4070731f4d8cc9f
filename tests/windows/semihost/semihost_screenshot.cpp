// Draws the terminal after the picolibc file program ran on QEMU's gdbstub
// through the semihosting service, and the semihosting settings dialog, into
// two PNG files (run by hand under xvfb-run):
//   kelvo_semihost_screenshot <output folder>
#include <QApplication>
#include <QPixmap>

#include "semihost_qemu_run.h"
#include "semihost_settings_dialog.h"
#include "terminal_window.h"
#include "unattended_gate.h"

using namespace kelvo::test;

// Runs one program from start to picture: it opens the terminal, starts QEMU with the service
// stopping at sys_semihost, lets the target run until the terminal shows "remove 0", then grabs
// the terminal and the dialog. The exit code is 2 without an output folder, 1 when the service
// didn't start or an image wasn't saved, and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    TempDir dir;
    // Set before the run, so that a question raised by the program's file requests is answered No
    // instead of holding up the drawing.
    Unattended::SetUnattended(true);
    CTerminalWindow* terminal = CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"));
    terminal->resize(640, 300);
    terminal->show();
    SemihostQemuRun run;
    const uint64_t entry = SemihostSymbolOf(KELVO_PEER_ARM_NM, KELVO_SEMIHOST_ARM_ELF, "sys_semihost");
    CSemiHost* service = run.Start({KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-display", "none", "-serial", "none",
                                    "-monitor", "none", "-kernel", KELVO_SEMIHOST_ARM_ELF},
                                   dir / "server", true, 0x0E0000FF,
                                   QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1,"
                                                  "TargetCmdLine=prog one two,InputViaTerminal=1"),
                                   entry, dir.path());
    if (!service) return 1;
    run.RunJob(Job(HT_CONTINUE));
    // The outcome of the wait isn't checked: when it runs out, the picture shows whatever the
    // terminal holds by then.
    PumpUntil([&] {
        QCoreApplication::processEvents();
        return terminal->GetText().contains(QStringLiteral("remove 0"));
    }, 60000);
    QCoreApplication::processEvents();
    const bool termOk = terminal->grab().save(out + QStringLiteral("/semihost_terminal.png"));
    // The dialog comes from the service, so it is drawn and hidden before Finish() stops that
    // service.
    CSemihostSettingsDialog* dialog = service->SettingsDialog();
    dialog->show();
    QCoreApplication::processEvents();
    const bool dialogOk = dialog->grab().save(out + QStringLiteral("/semihost_settings_dialog.png"));
    dialog->hide();
    run.Finish();
    std::printf("terminal %s, dialog %s\n", termOk ? "saved" : "failed", dialogOk ? "saved" : "failed");
    return termOk && dialogOk ? 0 : 1;
}
