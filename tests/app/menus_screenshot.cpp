// Shows Kelvo's main window with a program and two of its sources open and a
// few debug windows, opens the Window menu and the View menu with its memory
// sub-menu, and saves one picture of the frame with the three menus drawn where
// they open. Usage: kelvo_menus_screenshot <out.png> <program.elf> [<source>...].
// Run under xvfb-run.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "main_window.h"
#include "screenshot_session.h"
#include "screenshot_waits.h"

namespace {

// The menu as it pops up below `anchor` in the window, drawn into the picture.
QPoint DrawMenu(QPainter& painter, QMenu* menu, QPoint at) {
    menu->popup(at);
    QApplication::processEvents();
    const QPixmap picture = menu->grab();
    painter.drawPixmap(at, picture);
    painter.setPen(Qt::darkGray);
    painter.drawRect(QRect(at, picture.size()).adjusted(0, 0, -1, -1));
    menu->hide();
    return at + QPoint(picture.width(), 0);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1280, 860);
    kelvo::test::RejectFirstStartWizard();
    window->show();
    if (window->OpenFile(QString::fromLocal8Bit(argv[2])) != 0) return 3;
    for (int i = 3; i < argc; ++i) window->OpenFile(QString::fromLocal8Bit(argv[i]));
    int code = 0;
    kelvo::test::WhenShown({window}, [&] {
        // Once the first show has applied the saved layout, which would hide them again.
        kelvo::test::WaitForWindowsDrawn();
        for (const char* name : {"Console", "Call Stack", "Break & Tracepoints", "Memory 1", "Watched Data 1"})
            window->ShowDebugWindow(window->FindWindowByName(QString::fromUtf8(name)), false);
        window->ShowDebugWindow(window->FindWindowByName(QStringLiteral("Call Stack")), true);
        QApplication::processEvents();
        QPixmap frame = window->grab();
        QPainter painter(&frame);
        const Ui_MainWindow& ui = window->Ui();
        QMenuBar* bar = window->menuBar();
        const QPoint windowMenuAt = bar->actionGeometry(ui.menuWindow->menuAction()).bottomLeft();
        const QPoint viewMenuAt = bar->actionGeometry(ui.menuView->menuAction()).bottomLeft();
        QPoint right = DrawMenu(painter, ui.menuView, viewMenuAt + QPoint(0, 1));
        // The memory sub-menu beside its View-menu entry.
        QMenu* memory = ui.actionWindowShowMemory->menu();
        ui.menuView->popup(viewMenuAt);
        QApplication::processEvents();
        const QRect entry = ui.menuView->actionGeometry(ui.actionWindowShowMemory);
        ui.menuView->hide();
        if (memory) right = DrawMenu(painter, memory, QPoint(right.x(), viewMenuAt.y() + 1 + entry.top()));
        // The Window menu below its title, or beside the others where they would hide it.
        emit ui.menuWindow->aboutToShow();
        DrawMenu(painter, ui.menuWindow, QPoint(std::max(windowMenuAt.x(), right.x() + 8), windowMenuAt.y() + 1));
        painter.end();
        if (!frame.save(target)) code = 4;
        window->close();
        CMainWindow::DeleteInstance();
        app.exit(code);
    });
    return app.exec();
}
