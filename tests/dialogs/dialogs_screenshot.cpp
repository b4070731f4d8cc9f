// Opens Help.About and File.OpenExample from Kelvo's main window, as the menus
// do, and saves each dialog to the PNG named on the command line (about first,
// then the example dialog). Run under xvfb-run to look at them; the program
// lives beside kelvo so that the shipped Examples folder is found.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "action_invocation.h"
#include "main_window.h"
#include "screenshot_waits.h"

namespace {

// Grabs the modal dialog once it is on the screen, saves it and closes it.
void GrabNextDialog(const QString& path, const char* className) {
    kelvo::test::WhenModalDialogShown(
        [path](QDialog* dialog) {
            dialog->grab().save(path);
            dialog->reject();
        },
        className);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    CMainWindow* window = CMainWindow::GetInstance();
    kelvo::test::RejectFirstStartWizard();
    window->show();
    kelvo::test::WhenShown({window}, [&] {
        GrabNextDialog(QString::fromLocal8Bit(argv[1]), "CAboutDialog");
        window->Ui().actionHelpAbout->trigger();
        GrabNextDialog(QString::fromLocal8Bit(argv[2]), "CExampleDialog");
        window->Ui().actionFileOpenExample->trigger();
        QApplication::quit();
    });
    const int result = QApplication::exec();
    CMainWindow::DeleteInstance();
    return result;
}
