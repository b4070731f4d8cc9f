// Helper of RealInput: a text viewer in a real X display that reports every key
// press reaching it (its text and whether it would edit), and a second mode
// that prints the X clipboard as another client sees it.
//   input_probe viewer     shows the viewer, prints "ready", then one line per key
//   input_probe clipboard  prints the clipboard text with "\n" written as "|"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>

#include "input_observer.h"
#include "text_viewer.h"

namespace {

class KeyReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto* key = static_cast<QKeyEvent*>(event);
            std::printf("key %s edit=%d\n", key->text().toUtf8().constData(), CInput::IsEditKey(key) ? 1 : 0);
            std::fflush(stdout);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("clipboard")) {
        // Give the selection owner time to answer through the X server.
        QTimer::singleShot(300, [] {
            std::printf("%s\n", QGuiApplication::clipboard()->text().replace(u'\n', u'|').toUtf8().constData());
            QApplication::exit(0);
        });
        return app.exec();
    }
    CTextViewerStore store;
    for (const char* line : {"alpha", "beta", "gamma"}) store.lines << new CFormattedTextLine(line, {});
    CTextViewer viewer;
    viewer.store = &store;
    viewer.resize(300, 120);
    viewer.show();
    KeyReporter reporter;
    QTimer::singleShot(300, [&] {
        // No window manager hands out focus under a bare X server: take it.
        viewer.activateWindow();
        viewer.Canvas()->setFocus();
        viewer.Canvas()->installEventFilter(&reporter);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(20000, [] { QApplication::exit(1); });
    return app.exec();
}
