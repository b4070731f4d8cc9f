// Opens Help.About and File.OpenExample from Kelvo's main window, as the menus
// do, and saves each dialog to the PNG named on the command line (about first,
// then the example dialog). Run under xvfb-run to look at them; the program
// lives beside kelvo so that the shipped Examples folder is found.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "action_invocation.h"
#include "main_window.h"

namespace {

// Grabs the modal dialog once it shows, saves it and closes it.
void GrabNextDialog(const QString& path) {
    QTimer::singleShot(800, [path] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->grab().save(path);
            dialog->reject();
        }
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    CMainWindow* window = CMainWindow::GetInstance();
    window->show();
    QTimer::singleShot(300, [&] {
        GrabNextDialog(QString::fromLocal8Bit(argv[1]));
        window->Ui().actionHelpAbout->trigger();
        GrabNextDialog(QString::fromLocal8Bit(argv[2]));
        window->Ui().actionFileOpenExample->trigger();
        QApplication::quit();
    });
    const int result = QApplication::exec();
    CMainWindow::DeleteInstance();
    return result;
}
