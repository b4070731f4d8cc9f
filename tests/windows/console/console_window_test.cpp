// The console window offscreen: lines, classes and stamps of AddText, the mirror
// signal, the log file, prints from worker threads, the CSV export read back by
// Python's csv module, the input line's history keys and command execution.
#include <gtest/gtest.h>

#include "action_invocation.h"
#include "app_log.h"
#include "console_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "settings_store.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Fixture that gives each test a console of its own: SetUp obtains it and TearDown deletes it.
// Tests print through the static AddText and then read the result back from the window's line
// store.
class ConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the console is created, so that standard locations looked up from then on
        // resolve to Qt's test folders and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        console = CConsoleWindow::GetOrCreate(nullptr, QStringLiteral("Console"));
    }
    void TearDown() override {
        // The window was created with a null parent, so it is deleted here. The two checks require
        // that deletion resets the static state, which the next test's GetOrCreate depends on.
        delete console;
        EXPECT_EQ(CConsoleWindow::Instance(), nullptr);
        EXPECT_FALSE(CConsoleWindow::ConsoleReady);
    }
    QStringList Texts() const {
        QStringList texts;
        for (CFormattedTextLine* line : console->Store().lines) texts << line->Text();
        return texts;
    }
    // The cast is unchecked: it relies on every stored line being a CFormattedTextLineConsole, and
    // i must be below the store's count.
    const CFormattedTextLineConsole* Line(int i) const {
        return static_cast<const CFormattedTextLineConsole*>(console->Store().lines.at(i));
    }
    CConsoleWindow* console = nullptr;
};

TEST_F(ConsoleWindow, OneConsolePerProcess) {
    EXPECT_EQ(CConsoleWindow::Instance(), console);
    EXPECT_EQ(CConsoleWindow::GetOrCreate(nullptr, QStringLiteral("Console")), console);
    EXPECT_TRUE(CConsoleWindow::ConsoleReady);
}

TEST_F(ConsoleWindow, LinesOfATextShareTheirStampAndMirrorOnce) {
    // The spy has to exist before the first AddText, as it records only signals emitted after its
    // construction.
    QSignalSpy printed(console, &CConsoleWindow::PrintedToConsole);
    CConsoleWindow::AddText(QStringLiteral("a\nb"), 14);
    CConsoleWindow::AddText(QStringLiteral("x\n"), -1);
    CConsoleWindow::AddText(QString(), -1);
    // Read without running the event loop, so text added on this thread must be in the store when
    // AddText returns.
    EXPECT_EQ(Texts(), (QStringList{"a", "b", "x", ""}));
    EXPECT_EQ(Line(0)->messageClass, 14);
    EXPECT_EQ(Line(1)->messageClass, 14);
    EXPECT_EQ(Line(0)->GetFormat(LINE_ATTR_TIME_STAMP), Line(1)->GetFormat(LINE_ATTR_TIME_STAMP));
    EXPECT_EQ(Line(0)->Spans().size(), 1);
    EXPECT_EQ(Line(0)->Spans()[0].length, 1);
    ASSERT_EQ(printed.count(), 2);  // nothing for the empty text
    EXPECT_EQ(printed[0][0].toString(), QStringLiteral("a\nb\n"));
    // The signal carries the given text plus one newline, so "x\n" arrives with two.
    EXPECT_EQ(printed[1][0].toString(), QStringLiteral("x\n\n"));
}

TEST_F(ConsoleWindow, NonAsciiShownWithoutItButLoggedAsUtf8) {
    kelvo::test::TempDir dir;
    const QString log = QString::fromStdString((dir / "console.log").string());
    CConsoleWindow::SetLogFile(log);
    const QString text = QStringLiteral("Temperatur 21 °C – ok");
    CConsoleWindow::AddText(text, -1);
    // Characters outside ASCII are dropped, not replaced: the two spaces before "ok" are those
    // that stood around the dash.
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Temperatur 21 C  ok")});
    // Logging is set through a static call, so it is switched off before the file is read and its
    // temporary folder goes away.
    CConsoleWindow::SetLogFile(QString());
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromStdString(kelvo::test::ReadFile(dir / "console.log"))), text + "\n");
}

// Prints from many threads at once all arrive, each text's lines together.
TEST_F(ConsoleWindow, AddTextFromWorkerThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) CConsoleWindow::AddText(QStringLiteral("t%1 %2\nend").arg(t).arg(i), 12);
        });
    for (std::thread& thread : threads) thread.join();
    // 4 threads x 50 texts x 2 lines make 400. Joining only proves that the calls returned;
    // qWaitFor keeps processing events until the lines have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Store().Count() == 400; }, 10000)) << console->Store().Count();
    const QStringList texts = Texts();
    // Each text adds two lines, so "end" belongs at every odd index. A line from another thread in
    // between would shift the pairs. The order among threads is left open.
    for (int i = 0; i < texts.size(); i += 2) EXPECT_EQ(texts[i + 1], QStringLiteral("end")) << i;
}

TEST_F(ConsoleWindow, LoggerPrintsWithItsClass) {
    LogWarning(QStringLiteral("careful"));
    LogError(QStringLiteral("broken"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Store().Count() >= 2; }, 5000));
    // Counted from the end, so lines printed earlier do not matter: the warning is second to last,
    // the error last.
    EXPECT_EQ(Line(console->Store().Count() - 2)->messageClass, 13);
    EXPECT_EQ(Line(console->Store().Count() - 1)->messageClass, 14);
    EXPECT_EQ(Texts().last(), QStringLiteral("Broken"));  // the logger capitalises
}

TEST_F(ConsoleWindow, ExportReadsBackWithPythonCsv) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    CConsoleWindow::AddText(QStringLiteral("plain"), -1);
    CConsoleWindow::AddText(QStringLiteral("with, comma and \"quotes\""), 14);
    CConsoleWindow::AddText(QStringLiteral("Target.ReadU32 (0x08000000); // returns 0x20001000"), 12);
    kelvo::test::TempDir dir;
    const std::string path = (dir / "console.csv").string();
    QString error;
    ASSERT_TRUE(console->Export(QString::fromStdString(path), error));
    // Each row as "field|field|...", the raw stamp checked to be a whole number.
    const auto r = kelvo::test::RunTool(
        {KELVO_PEER_PYTHON3, "-c",
         "import csv,sys\n"
         "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
         "print('|'.join(rows[0]))\n"
         "for r in rows[1:]: int(r[2]); print('|'.join([r[0],r[1],r[4]]))\n",
         path});
    // int(r[2]) raises on a stamp that is not a whole number, which ends Python with a non-zero
    // code and fails here.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the header names the stamp columns, since their values differ from run to run.
    EXPECT_EQ(r.out,
              "LineNo|Class|RawTimeStamp|TimeStamp|Text\n"
              "1|Standard|plain\n"
              "2|Error|with, comma and \"quotes\"\n"
              "3|Info|Target.ReadU32 (0x08000000); // returns 0x20001000\n");
}

TEST_F(ConsoleWindow, HistoryKeysOnTheInputLine) {
    QLineEdit* input = console->InputLine();
    input->setText(QStringLiteral("Util.Nothing1()"));
    QTest::keyClick(input, Qt::Key_Return);
    input->setText(QStringLiteral("Util.Nothing2()"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->text().isEmpty());
    // The first Up after Return gives the newest command, the second the one before it.
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ(input->text(), QStringLiteral("Util.Nothing2()"));
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ(input->text(), QStringLiteral("Util.Nothing1()"));
    // Both were unknown: each printed its error with the hint.
    const QStringList texts = Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Util.Nothing1(): unknown command. Type ? or help for a list of available commands.")))
        << texts.join("\n").toStdString();
}

}  // namespace
