// Shows a main window with docked placeholder windows (one empty, showing its
// panel, one with its own tool bar of window actions), a tool bar, the status
// bar, the rich tool tip and a message box, and saves the screen to the PNG
// named on the command line. Run under xvfb-run to look at the window framework.
#include "dock_window.h"
#include "gui_widgets.h"
#include "message_box.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "tool_bar.h"
#include "tool_tip.h"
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
#include "screenshot_waits.h"

namespace {
// A window with nothing to show: the base paints its empty-window panel.
class CEmptyWindow : public CWindow {
public:
    using CWindow::CWindow;
    bool IsEmpty() const override { return true; }
    QString GetEmptyWindowButtonText(int) const override { return QStringLiteral("Connect"); }
};

CDockWindow* AddPlaceholder(QMainWindow& main, const QString& name, const QString& text, Qt::DockWidgetArea area,
                            bool empty = false) {
    auto* dock = new CDockWindow(&main);
    dock->setObjectName(name);
    CWindow* window = empty ? new CEmptyWindow(dock, name) : new CWindow(dock, name);
    auto* label = new QLabel(text, window);
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    dock->setWidget(window);
    dock->setWindowTitle(name);
    main.addDockWidget(area, dock);
    if (empty) emit window->ContentChanged();
    return dock;
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    GuiUtil::InitResources();
    GuiUtil::SetPreferenceFont(FONT_APP, *GuiUtil::GetApplicationFont(), false);
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);

    QMainWindow main;
    main.setObjectName("MainWindow");
    main.setWindowTitle("Kelvo");
    main.setWindowIcon(GuiUtil::GetIcon("kelvo.png"));
    auto* source = new QLabel("Source view", &main);
    source->setAlignment(Qt::AlignCenter);
    main.setCentralWidget(source);
    AddPlaceholder(main, "Watched Data 1", QString(), Qt::LeftDockWidgetArea, true);
    CDockWindow* console = AddPlaceholder(main, "Console", "Console output", Qt::BottomDockWidgetArea);
    // The console's own tool bar with the window actions.
    auto* consoleWindow = qobject_cast<CWindow*>(console->widget());
    auto* own = consoleWindow->addToolBar("Console");
    for (QAction* a : {consoleWindow->ui.actionWinClear, consoleWindow->ui.actionWinExport,
                       consoleWindow->ui.actionWinSetRefreshWhenRunning, consoleWindow->ui.actionWinRefresh})
        own->addAction(a);
    auto* bar = new CToolBar(&main);
    bar->setWindowTitle("Debug");
    main.addToolBar(bar);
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
    // Each step once what the one before showed is on the screen: the main window, the
    // box over it, the tool tip over both; then the picture.
    kelvo::test::WhenShown({&main}, [&] {
        box->show();
        box->move(main.geometry().center() - QPoint(box->width() / 2, box->height() / 2));
        kelvo::test::WhenShown({box}, [&] {
            CToolTip* tip = CToolTip::Instance();
            tip->Hide();
            tip->Title = "R0";
            tip->SetDetails("General purpose register. Holds the first argument.");
            tip->SetLines({"Value", "Decimal"}, {"0x20000400", "536871936"});
            tip->ShowAt(bar->mapToGlobal(QPoint(40, 10)), 0);
            kelvo::test::WhenShown({tip}, [&] {
                const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
                QApplication::exit(shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1);
            });
        });
    });
    return app.exec();
}
