// Shows a main window with two docked placeholder windows, a tool bar, the
// status bar and a message box, and saves the screen to the PNG named on the
// command line. Run under xvfb-run to look at the window framework.
#include "dock_window.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "preference_colors.h"
#include "status_bar.h"
#include "status_bar_view.h"
#include "window.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
CDockWindow* AddPlaceholder(QMainWindow& main, const QString& name, const QString& text, Qt::DockWidgetArea area) {
    auto* dock = new CDockWindow(&main);
    auto* window = new CWindow(dock, name);
    auto* label = new QLabel(text, window);
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    dock->setWidget(window);
    dock->setObjectName(name);
    dock->setWindowTitle(name);
    main.addDockWidget(area, dock);
    return dock;
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    GuiUtil::InitResources();
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);

    QMainWindow main;
    main.setObjectName("MainWindow");
    main.setWindowTitle("Kelvo");
    main.setWindowIcon(GuiUtil::GetIcon("kelvo.png"));
    auto* source = new QLabel("Source view", &main);
    source->setAlignment(Qt::AlignCenter);
    main.setCentralWidget(source);
    AddPlaceholder(main, "Watched Data 1", "No data", Qt::LeftDockWidgetArea);
    CDockWindow* console = AddPlaceholder(main, "Console", "No target connection", Qt::BottomDockWidgetArea);
    auto* bar = main.addToolBar("Debug");
    bar->setObjectName("toolBarDebug");
    for (const char* icon : {"control-run.png", "control-halt.png", "control-stop.png", "step-into.png",
                             "step-over.png", "step-out.png"})
        bar->addAction(GuiUtil::GetIcon(icon), QString::fromLatin1(icon));
    main.setStatusBar(new CStatusBarView(&main));
    CStatusBar::GetInstance()->SetConnectionInfo("Simulator");
    CStatusBar::GetInstance()->SetActiveWindowStatus("Ln 12  Ch 4");
    CStatusBar::GetInstance()->SetProgressMessage("Reading program file...");
    CStatusBar::GetInstance()->StartProgress(0, 100);
    CStatusBar::GetInstance()->SetProgressValue(40);
    main.resize(1000, 680);
    main.move(20, 20);
    main.show();
    console->setFocus();

    auto* box = new CMessageBox("Stop Debugging", "Close this Session?", -2, "control-power-red.png",
                                QDialogButtonBox::Yes | QDialogButtonBox::No);
    QTimer::singleShot(300, [&] {
        box->show();
        box->move(main.geometry().center() - QPoint(box->width() / 2, box->height() / 2));
    });
    QTimer::singleShot(1200, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        QApplication::exit(shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1);
    });
    return app.exec();
}
