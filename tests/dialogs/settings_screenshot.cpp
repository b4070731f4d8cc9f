// Opens File > New > New Project Wizard and Tools > System Variables from
// Kelvo's main window, as the menus do, and saves pictures to the PNGs named on
// the command line: the wizard's target device page and its connection page
// for demofirm's device on the simulator, then the system variables dialog,
// and (with more names) Tools > Debug Settings, Tools > Trace Settings and
// Tools > Preferences.
// KELVO_WIZARD_DEVICE chooses the wizard's device and KELVO_WIZARD_LOADERS_SHOT
// names a picture of the screen with the first bank's loader list open.
// Run under xvfb-run to look at them; it lives beside kelvo, where the probe
// library stand-in and the core-support plug-ins are found.
#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>

#include "main_window.h"
#include "project_wizard.h"
#include "small_boxes.h"
#include "sysvars_dialog.h"
#include "screenshot_waits.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString devicePage = QString::fromLocal8Bit(argv[1]);
    const QString connectionPage = QString::fromLocal8Bit(argv[2]);
    const QString sysVars = QString::fromLocal8Bit(argv[3]);
    CMainWindow* window = CMainWindow::GetInstance();
    kelvo::test::RejectFirstStartWizard();
    window->show();
    // Each dialog is taken once it is on the screen (the wait is set before the command
    // that opens it and waits in it).
    kelvo::test::WhenShown({window}, [&] {
        kelvo::test::WhenModalDialogShown([&](QDialog* shown) {
            auto* wizard = qobject_cast<CProjectWizard*>(shown);
            if (!wizard) return;
            const QString device = qEnvironmentVariable("KELVO_WIZARD_DEVICE", QStringLiteral("STM32F401CB"));
            wizard->SetDeviceText(device);
            wizard->OnCoreSelectionChanged(int(wizard->GetDeviceCore()));
            wizard->grab().save(devicePage);
            // The first bank's loader drop-down open: its list is a window of its own, so the screen is taken.
            const QString loaders = qEnvironmentVariable("KELVO_WIZARD_LOADERS_SHOT");
            if (!loaders.isEmpty() && wizard->tableWidgetFlashBanks->rowCount() > 0) {
                wizard->OnFlashBanksCellClicked(0, 2);
                QElapsedTimer waited;
                waited.start();
                while (!kelvo::test::IsOnScreen(wizard->loaderDropDown->view()) && waited.elapsed() < 10000)
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
                QGuiApplication::primaryScreen()->grabWindow(0).save(loaders);
                wizard->loaderDropDown->hidePopup();
            }
            wizard->buttonBox->button(QDialogButtonBox::No)->click();
            wizard->comboBoxHostInterface->setCurrentText(QStringLiteral("Simulator"));
            kelvo::test::WhenReady([wizard] { return wizard->comboBoxHostInterface->isVisible(); },
                                   [wizard, connectionPage] {
                                       wizard->grab().save(connectionPage);
                                       wizard->reject();
                                   });
        }, "CProjectWizard");
        qApp->setProperty("kelvoScreenshotDrivesWizard", true);
        window->findChild<QAction*>(QStringLiteral("actionFileNewProjectWizard"))->trigger();
        qApp->setProperty("kelvoScreenshotDrivesWizard", false);
        kelvo::test::WhenModalDialogShown([&](QDialog* shown) {
            if (auto* dialog = qobject_cast<CSysVarsDialog*>(shown)) {
                dialog->grab().save(sysVars);
                dialog->reject();
            }
        }, "CSysVarsDialog");
        window->findChild<QAction*>(QStringLiteral("actionToolsSysVars"))->trigger();
        // Tools > Debug Settings, Trace Settings and Preferences, when named.
        const struct {
            int arg;
            const char* action;
        } more[] = {{4, "actionToolsDebugSettings"}, {5, "actionToolsTraceSettings"}, {6, "actionToolsPreferences"}};
        for (const auto& m : more) {
            if (argc <= m.arg) break;
            const QString target = QString::fromLocal8Bit(argv[m.arg]);
            kelvo::test::WhenModalDialogShown([target](QDialog* dialog) {
                dialog->grab().save(target);
                dialog->reject();
            });
            window->findChild<QAction*>(QString::fromLatin1(m.action))->trigger();
        }
        QApplication::quit();
    });
    const int result = QApplication::exec();
    CMainWindow::DeleteInstance();
    return result;
}
