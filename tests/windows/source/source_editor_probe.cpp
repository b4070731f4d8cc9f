// The source editor under a real X server for tests/windows/source/real_typing.sh:
// "editor" shows a three-line document, prints "ready" with the screen positions
// of two cells once its window is on the screen, and prints the document after
// every edit (line feeds as "|"); Ctrl+C copies the selection as the main window's
// Edit.Copy does and prints "copied" behind it. "clipboard" prints the X clipboard
// as another client sees it.
#include <QApplication>
#include <QClipboard>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "source_editor_host.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("clipboard")) {
        // The read asks the selection's owner through the X server and waits for its answer.
        std::printf("%s\n", QGuiApplication::clipboard()->text().replace(u'\n', u'|').toUtf8().constData());
        return 0;
    }
    SourceEditorHost host(400, 200);
    CSourceEditor* editor = host.editor;
    editor->LoadDocument(QStringLiteral("alpha\nbeta\ngamma\n"), QStringLiteral("/tmp/real_typing.c"));
    editor->SetCursor(QPoint(0, 0));
    QObject::connect(editor, &CSourceEditor::DocumentEdited, [editor] {
        std::printf("text=%s\n", editor->GetDocText().replace(u'\n', u'|').toUtf8().constData());
        std::fflush(stdout);
    });
    auto* copy = new QShortcut(QKeySequence::Copy, &host);
    QObject::connect(copy, &QShortcut::activated, editor, [editor] {
        editor->OnActionCopyTriggered();
        std::printf("copied\n");
        std::fflush(stdout);
    });
    host.show();
    QTimer exposed;
    exposed.setInterval(10);
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        if (!host.windowHandle() || !host.windowHandle()->isExposed()) return;
        exposed.stop();
        // No window manager hands out focus under a bare X server: take it.
        host.activateWindow();
        editor->Canvas()->setFocus();
        const auto cell = [&](int column, int line) {
            // Cells are read 2 pixels left of where they are drawn (see GetTextX).
            return editor->Canvas()->mapToGlobal(host.PixelOf(column, line) - QPoint(1, 0));
        };
        const QPoint a = cell(1, 1), b = cell(3, 3);
        std::printf("ready %d %d %d %d\n", a.x(), a.y(), b.x(), b.y());
        std::fflush(stdout);
    });
    exposed.start();
    QTimer::singleShot(20000, [] { QApplication::exit(1); });
    return app.exec();
}
