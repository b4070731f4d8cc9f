// kelvo-crash-helper <report path>: started by Kelvo's crash handler while the
// crashed process waits. Tells the user where the crash report is and, on OK,
// copies its path to the clipboard. KELVO_CRASH_HELPER_ANSWER=ok|cancel answers
// the box by itself once it is shown (tests, unattended runs); the message and
// the answer are also written to standard output.
#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crash_reporter.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvo-crash-helper <report path>\n");
        return 2;
    }
    const char* reportPath = argv[1];
    char message[2048];
    FormatCrashMessage(message, sizeof(message), reportPath);
    std::printf("%s\n", message);
    std::fflush(stdout);

    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Exception"), QString::fromUtf8(message),
                    QMessageBox::Ok | QMessageBox::Cancel);
    const char* answer = std::getenv("KELVO_CRASH_HELPER_ANSWER");
    if (answer && *answer) {
        const QMessageBox::StandardButton button =
            std::strcmp(answer, "ok") == 0 ? QMessageBox::Ok : QMessageBox::Cancel;
        QTimer::singleShot(0, &box, [&box, button] { box.button(button)->click(); });
    }
    const int result = box.exec();
    if (result == QMessageBox::Ok) {
        QApplication::clipboard()->setText(QString::fromUtf8(reportPath));
        std::printf("copied to the clipboard: %s\n", QApplication::clipboard()->text().toUtf8().constData());
    } else {
        std::printf("not copied\n");
    }
    return 0;
}
