// Draws the welcome screen over a main window, an output window's text
// viewer with coloured spans, a selection and a scrolled store of 100,000
// lines, and the quick find searching a text over a source listing, into three
// PNGs (run by hand under xvfb-run; see tests/README.md):
//   kelvo_dialogs_screenshot welcome.png viewer.png quickfind.png
#include "quick_find.h"
#include "text_viewer.h"
#include "welcome_screen.h"

#include <QLineEdit>
#include <QToolButton>

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include "screenshot_waits.h"

namespace {

// Serves both as the text shown in the editor and as the document the quick find searches, so the
// match positions it gets fit the lines on screen. Both readers decode it as Latin-1, so keep the
// entries to that character set.
const char* const kSource[] = {
    "#include \"board.h\"",
    "",
    "static volatile uint32_t tick_count;",
    "",
    "void SysTick_Handler(void) {",
    "    tick_count++;",
    "    if (tick_count % 500 == 0) led_toggle();",
    "}",
    "",
    "int main(void) {",
    "    board_init();",
    "    while (tick_count < 10) {",
    "        wait_for_interrupt();",
    "    }",
    "    return (int)tick_count;",
    "}",
};

// A source document and a few symbols for the pop-up to search.
class ListingSource : public CQuickFindSource {
public:
    // Handles are indexes into the name list in SymName: 1 and 2 are functions, 3 is the variable,
    // and 0 has the empty name.
    QList<ELF_SYM_HANDLE> Functions() override { return {1, 2}; }
    QList<ELF_SYM_HANDLE> GlobalVariables() override { return {3}; }
    // Indexes without a range check, so each handle handed out above needs an entry here. A new
    // function must also stay below the limit in IsFunction.
    QString SymName(ELF_SYM_HANDLE h) override { return QStringList{"", "main", "SysTick_Handler", "tick_count"}[h]; }
    QString SymDisplayName(ELF_SYM_HANDLE h) override { return SymName(h); }
    QString SymFullName(ELF_SYM_HANDLE h) override { return SymName(h); }
    CSrcLoc SrcLoc(ELF_SYM_HANDLE) override { return {}; }
    CSrcLoc SrcLocByAddr(uint64_t) override { return {}; }
    bool SrcLocHasCode(const CSrcLoc&) override { return false; }
    bool IsFunction(ELF_SYM_HANDLE h) override { return h < 3; }
    bool IsElfSymbol(ELF_SYM_HANDLE) override { return false; }
    uint64_t SymAddr(ELF_SYM_HANDLE) override { return ~0ull; }
    uint64_t SymRangeStart(ELF_SYM_HANDLE) override { return ~0ull; }
    bool FileFound(uint32_t) override { return true; }
    bool ResolvesLocation(const QString&) override { return false; }
    QString Descriptor(const CSrcLoc&) override { return {}; }
    int TargetAddrBytes() override { return 4; }
    uint32_t ActiveFile() override { return 1; }
    QString ActiveDocPath() override { return QStringLiteral("main.c"); }
    // Ignores the path and the flag: whichever document is asked for, the rows are those of
    // kSource.
    QStringList DocTextLines(const QString&, bool) override {
        QStringList rows;
        for (const char* line : kSource) rows << QString::fromLatin1(line);
        return rows;
    }
    void ContinueTextSearch(const QString&) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The program name and three picture paths make four arguments; with fewer it ends with 2
    // before a window is shown.
    if (argc < 4) return 2;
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
        // The multiplication is unsigned and wraps, then the mask keeps the low 16 bits, giving
        // scattered but repeatable readings. For i = 1 the line is "125 us  sensor 1: read 0x79b1
        // -> ok", with the time padded to 10 columns.
        const QString text = QStringLiteral("%1 us  sensor %2: read 0x%3 -> %4")
                                 .arg(i * 125, 10)
                                 .arg(i % 8)
                                 .arg(i * 2654435761u & 0xFFFFu, 4, 16, QLatin1Char('0'))
                                 .arg(i % 7 ? QStringLiteral("ok") : QStringLiteral("retry"));
        // A span is start, length, text colour, background. 13 covers the padded time (10) and "
        // us" (3); the largest time, 12499875, still fits its 10 columns.
        QList<TextSpan> spans{{0, 13, Qt::darkGray, {}}};
        if (i % 7 == 0) spans.append({int(text.size()) - 5, 5, Qt::white, QColor(0xC6, 0x28, 0x28)});
        store.lines << new CFormattedTextLine(text, spans);
    }
    CTextViewer viewer;
    viewer.store = &store;
    viewer.setWindowTitle(QStringLiteral("Terminal"));
    viewer.resize(640, 360);
    CTextViewerStore listing;
    for (const char* line : kSource) listing.lines << new CFormattedTextLine(QString::fromLatin1(line), {});
    CTextViewer editor;
    editor.store = &listing;
    ListingSource source;
    // Set before the first quick find widget is created below. It points to a local of main, which
    // lives until the event loop has returned.
    CQuickFindWidget::Source = &source;
    // Each picture once what the step before showed is on the screen: the welcome
    // screen over the main window, the viewer, the editor with the quick find.
    kelvo::test::WhenShown({&main, welcome}, [&] {
        // Window 0 means the whole screen, so overlapping windows are pictured as they appear.
        // That is why each main subject is moved to 0,0 and the previous one hidden first.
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
        // exit only tells the event loop to end; the rest of this callback still runs.
        if (!ok) QApplication::exit(1);
        // The nested callbacks capture by reference, so they may use main's locals but not those
        // of the enclosing callback, such as find, which may be gone by then.
        kelvo::test::WhenShown({&viewer}, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 700, 420);
        if (!shot.save(QString::fromLocal8Bit(argv[2]))) QApplication::exit(1);
        viewer.hide();
        editor.move(0, 0);
        editor.resize(760, 460);
        editor.show();
        auto* find = new CQuickFindWidget(nullptr, QUICK_FIND_TEXT);
        find->Owner = &editor;
        find->buttonShowMatches->setChecked(true);
        find->buttonShowCurrentMatch->setChecked(true);
        find->resize(360, 420);
        find->show();
        // Entered last, once the owner and both buttons are set. The name occurs on five lines of
        // kSource.
        find->lineEdit->setText(QStringLiteral("tick_count"));
        kelvo::test::WhenShown({&editor, find}, [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 780, 480);
            QApplication::exit(shot.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1);
        });
        });
    });
    return app.exec();
}
