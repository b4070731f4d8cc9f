// Shows Kelvo's main window with a few debug windows open and saves the screen to
// the PNG named on the command line. Run under xvfb-run to look at the frame.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "dock_window.h"
#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    for (const char* name : {"Console", "Disassembly", "Break & Tracepoints", "Memory 1", "Registers 1"})
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    QTimer::singleShot(800, [&] {
        window->grab().save(target);
        CMainWindow::DeleteInstance();
        app.quit();
    });
    return app.exec();
}
