// Run under an X server (xvfb-run) by the RealKeyboard test: types real key
// events with xdotool into a text viewer and a line edit and checks what
// arrived. Offscreen tests cannot show these: keys typed with AltGr on a
// layout that needs it, and a copy that goes through the X clipboard.
// Exit code 0 when every check holds; the failed checks are printed.
#include "input_observer.h"
#include "text_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

int g_failures = 0;
void Check(bool ok, const QString& what) {
    if (ok) return;
    ++g_failures;
    std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// Sends keys with xdotool to the focused window and lets them arrive.
void Keys(const QStringList& keys, const std::function<bool()>& arrived) {
    Check(Run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                    QStringLiteral("20")} + keys),
          QStringLiteral("xdotool key ") + keys.join(u' '));
    QElapsedTimer t;
    t.start();
    while (!arrived() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

/// Records, for each key press on the line edit, whether the observer calls it an edit key.
struct EditKeyRecorder : QObject {
    QList<std::pair<QString, bool>> presses;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() != Qt::Key_Control && ke->key() != Qt::Key_Alt && ke->key() != Qt::Key_AltGr &&
                ke->key() != Qt::Key_Shift)
                presses.append({QKeySequence(ke->key() | ke->modifiers()).toString() + u'|' + ke->text(),
                                CInput::IsEditKey(ke)});
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // A layout whose "@" needs AltGr.
    Check(Run(QStringLiteral("setxkbmap"), {QStringLiteral("de")}), QStringLiteral("setxkbmap de"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* viewer = new CTextViewer(&window);
    CTextViewerStore store;
    for (const char* l : {"alpha", "beta", "gamma"}) store.lines << new CFormattedTextLine(QString::fromLatin1(l), {});
    viewer->store = &store;
    auto* edit = new QLineEdit(&window);
    layout->addWidget(viewer);
    layout->addWidget(edit);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    QElapsedTimer t;
    t.start();
    while (!window.isActiveWindow() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    Check(window.isActiveWindow(), QStringLiteral("window active"));

    viewer->Canvas()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Keys({"ctrl+Home", "shift+Down", "shift+End", "ctrl+c"},
         [] { return QApplication::clipboard()->text() != QStringLiteral("before"); });
    Check(QApplication::clipboard()->text() == QStringLiteral("alpha\nbeta"),
          QStringLiteral("clipboard after Ctrl+C: '%1'").arg(QApplication::clipboard()->text()));

    EditKeyRecorder recorder;
    edit->installEventFilter(&recorder);
    edit->setFocus();
    Keys({"ISO_Level3_Shift+q", "ctrl+f", "Left", "BackSpace"}, [&] { return recorder.presses.size() >= 4; });
    QStringList seen;
    for (const auto& [key, edits] : recorder.presses) seen << key + (edits ? u'+' : u'-');
    Check(recorder.presses.size() == 4, QStringLiteral("four presses: ") + seen.join(u' '));
    if (recorder.presses.size() == 4) {
        Check(recorder.presses[0].first.endsWith(QStringLiteral("|@")), QStringLiteral("AltGr+Q types @: ") + seen.join(u' '));
        Check(recorder.presses[0].second, QStringLiteral("AltGr+Q is an edit key: ") + seen.join(u' '));
        Check(!recorder.presses[1].second, QStringLiteral("Ctrl+F is no edit key: ") + seen.join(u' '));
        Check(!recorder.presses[2].second, QStringLiteral("Left is no edit key: ") + seen.join(u' '));
        Check(recorder.presses[3].second, QStringLiteral("Backspace is an edit key: ") + seen.join(u' '));
    }
    std::fprintf(stderr, "%d failed checks\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
