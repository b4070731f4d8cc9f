// Creates the QApplication that widget tests need, before the first test runs.
// Linked as objects into each Qt test (a static library would drop it).
//
// A main window shown with no recent project opens the new-project wizard, as
// on a first start. Tests have no person to answer it: it is cancelled at once,
// unless a test that drives the wizard itself sets the application property
// "kelvoTestDrivesWizard". The probe library is found in the build's bin/ folder, as
// under CTest, also when the program is run by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>

namespace {
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The probe library as CTest's run finds it (its environment names the build's
        // bin/, where an installed Kelvo has it beside the program): a program run by
        // hand finds it too, instead of stopping at the box that says it is missing,
        // which no one answers. A test of that box unsets it itself.
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_TEST_HOLVEX_INSTALL_PATH, 0);
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "kelvo-test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("ProjectWizard") ||
                qApp->property("kelvoTestDrivesWizard").toBool())
                return;
            QWidget* opener = dialog->parentWidget();
            dialog->reject();
            if (opener) opener->activateWindow();
        });
        timer->start(10);
    }
};
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace
