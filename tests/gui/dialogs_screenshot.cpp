// Draws the welcome screen over a main window, and an output window's text
// viewer with coloured spans, a selection and a scrolled store of 100,000
// lines, into two PNGs (run by hand under xvfb-run; see tests/README.md):
//   kelvo_dialogs_screenshot welcome.png viewer.png
#include "text_viewer.h"
#include "welcome_screen.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Kelvo"));
    main.resize(900, 640);
    main.move(0, 0);
    main.show();
    auto* welcome = new CWelcomeScreen(&main, {QStringLiteral("/home/user/projects/blinky/blinky.hdebug"),
                                              QStringLiteral("/home/user/projects/sensor/sensor.hdebug")});
    welcome->show();
    CTextViewerStore store;
    for (int i = 0; i < 100000; ++i) {
        const QString text = QStringLiteral("%1 us  sensor %2: read 0x%3 -> %4")
                                 .arg(i * 125, 10)
                                 .arg(i % 8)
                                 .arg(i * 2654435761u & 0xFFFFu, 4, 16, QLatin1Char('0'))
                                 .arg(i % 7 ? QStringLiteral("ok") : QStringLiteral("retry"));
        QList<TextSpan> spans{{0, 13, Qt::darkGray, {}}};
        if (i % 7 == 0) spans.append({int(text.size()) - 5, 5, Qt::white, QColor(0xC6, 0x28, 0x28)});
        store.lines << new CFormattedTextLine(text, spans);
    }
    CTextViewer viewer;
    viewer.store = &store;
    viewer.setWindowTitle(QStringLiteral("Terminal"));
    viewer.resize(640, 360);
    QTimer::singleShot(600, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 700);
        const bool ok = shot.save(QString::fromLocal8Bit(argv[1]));
        welcome->close();
        main.hide();
        viewer.move(0, 0);
        viewer.show();
        viewer.Canvas()->setFocus();
        viewer.GotoLine({14, 70010}, false, false);
        viewer.GotoLine({30, 70013}, true, false);
        viewer.EnsureCursorVisible();
        if (!ok) QApplication::exit(1);
    });
    QTimer::singleShot(1400, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 700, 420);
        QApplication::exit(shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1);
    });
    return app.exec();
}
