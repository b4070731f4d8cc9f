// Shows Kelvo's main window with a few debug windows open and saves the screen to
// the PNG named on the command line. Run under xvfb-run to look at the frame.
// The window is closed as at exit, so it saves its layout; with "--as-saved"
// the windows are left as the saved layout restored them.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "dock_window.h"
#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    const bool asSaved = argc > 2 && QLatin1String(argv[2]) == QLatin1String("--as-saved");
    CMainWindow* window = CMainWindow::GetInstance();
    if (!asSaved) window->resize(1193, 800);
    window->show();
    if (!asSaved)
        for (const char* name : {"Console", "Disassembly", "Break & Tracepoints", "Memory 1", "Registers 1"})
            if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    QTimer::singleShot(800, [&] {
        window->grab().save(target);
        window->close();
        CMainWindow::DeleteInstance();
        app.quit();
    });
    return app.exec();
}
