// Shows Kelvo's main window with a few debug windows open and saves the screen to
// the PNG named on the command line. Run under xvfb-run to look at the frame.
// The window is closed as at exit, so it saves its layout; with "--as-saved"
// the windows are left as the saved layout restored them. A second PNG name
// (in place of "--as-saved") also draws the target exception dialog showing a
// bus fault.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "dock_window.h"
#include "main_window.h"
#include "target_exception_dialog.h"
#include "screenshot_waits.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    const bool asSaved = argc > 2 && QLatin1String(argv[2]) == QLatin1String("--as-saved");
    CMainWindow* window = CMainWindow::GetInstance();
    if (!asSaved) window->resize(1193, 800);
    kelvo::test::RejectFirstStartWizard();
    window->show();
    if (!asSaved)
        for (const char* name : {"Console", "Disassembly", "Break & Tracepoints", "Memory 1", "Registers 1"})
            if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    CTargetExceptionDialog* dialog = nullptr;
    if (argc > 2 && !asSaved) {
        TargetExceptionRecord r{};
        r.present = 1;
        std::snprintf(r.title, sizeof r.title, "BusFault");
        std::snprintf(r.text, sizeof r.text,
                      "The core stopped in the BusFault handler (exception 5).\n\nCFSR = 0x00008200\n"
                      "  PRECISERR: precise bus error on a data access\n"
                      "  BFARVALID: BFAR holds the address of the fault\n\nFault address: 0x60000000 (BFAR)\n");
        std::snprintf(r.registers, sizeof r.registers, "CFSR,HFSR,BFAR");
        dialog = CTargetExceptionDialog::Instance();
        dialog->show();
        dialog->ShowException(&r);
    }
    // Once the windows are on the screen.
    kelvo::test::WhenShown(dialog ? QList<QPointer<QWidget>>{window, dialog} : QList<QPointer<QWidget>>{window}, [&] {
        window->grab().save(target);
        if (dialog) dialog->grab().save(QString::fromLocal8Bit(argv[2]));
        window->close();
        CMainWindow::DeleteInstance();
        app.quit();
    });
    return app.exec();
}
