// The source window's header bar over real programs: the scope list of a C++
// file (namespaces, a class, a structure; two namespaces whose names differ
// only in letter case) and its function lists against the demangled function
// symbols arm-none-eabi-nm places in that file; picking a function shows the
// line gdb-multiarch's `info line` gives; a C file has the file scope only.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <regex>
#include <set>

#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "kelvo_test_support.h"
#include "settings_store.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"
#include "tool_tip.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

// Qualified names ("geo::inner::twice") of the functions nm places in a source
// file, from the demangled symbols with their line-table file.
QStringList NmFunctionsOfFile(const std::string& elf, const QString& fileName) {
    QStringList names;
    // -C demangles the names, -l adds each symbol's file and line after a tab, and --defined-only
    // leaves out symbols the program merely refers to.
    const auto r = RunTool({KELVO_PEER_ARM_NM, "-C", "-l", "--defined-only", elf});
    for (const std::string& line : SplitLines(r.out)) {
        const QString text = QString::fromStdString(line);
        // T and t are global and local code symbols, W and w weak ones. Data symbols and symbols
        // without a source line do not match and are dropped.
        static const QRegularExpression row(QStringLiteral(R"(^[0-9a-f]+ [TtWw] (.+)\t(.+):\d+$)"));
        const QRegularExpressionMatch m = row.match(text);
        // The slash before the name keeps out files that merely end alike, such as "myscopes.cpp"
        // for "scopes.cpp".
        if (!m.hasMatch() || !m.captured(2).endsWith(QLatin1Char('/') + fileName)) continue;
        QString name = m.captured(1);
        // The parameter list is cut off at the first parenthesis: "geo::inner::twice(int)" becomes
        // "geo::inner::twice". A C symbol has no parenthesis and stays whole. Overloads end up as
        // equal names and are kept as separate entries.
        name = name.left(name.indexOf(QLatin1Char('(')) < 0 ? name.size() : name.indexOf(QLatin1Char('(')));
        names.append(name);
    }
    return names;
}

// -nx keeps gdb's init files from changing the output. The result is gdb's 1-based line, or -1 if
// it names none, which callers must rule out before comparing.
int GdbLineOf(const std::string& elf, const std::string& function) {
    const auto r = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex", "info line " + function});
    std::smatch m;
    static const std::regex line(R"(Line (\d+) of)");
    return std::regex_search(r.out, m, line) ? std::stoi(m[1].str()) : -1;
}

// The texts keep the order of the box, so comparing the lists checks the sorting too.
QStringList Texts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// The sort is stable, so names that differ only in letter case, or not at all, keep the order in
// which they came in.
QStringList SortedByLowerCase(QStringList names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return names;
}

// Each test gets a new fixture object but shares the frame, which lives as long as the process.
// Documents and the opened program would outlast a test, so SetUp and TearDown close them.
class SourceHeaderBar : public testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        // From here on user settings in the native format are kept in this test's temporary
        // directory, so the real ones are neither read nor changed. It comes before the window is
        // asked for.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        CSettingsGroup::ClearMap();
        // Built on the first SetUp rather than at program start, because a QWidget needs the
        // application object to exist.
        static QWidget* frame = new QWidget;
        window_ = CSourceWindow::GetOrCreate(frame);
        frame->resize(900, 500);
        window_->resize(900, 500);
        frame->show();
        window_->CloseAll();
    }
    // gtest runs this even if SetUp ended early, when window_ is still null. The documents are
    // closed before the program they belong to.
    void TearDown() override {
        if (window_) window_->CloseAll();
        if (opened_) ELFW_Close();
    }
    // The program must be open before the source, so that the source is found as one of the
    // program's own files. The last two checks make sure of this: a file number other than
    // 0xFFFFFFFF, and a path known for that number.
    void OpenProgram(const char* elf, const char* source) {
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
        // Set at once after a successful open, so that TearDown closes the program even if a check
        // below fails.
        opened_ = true;
        window_->Open(QString::fromUtf8(source));
        ASSERT_NE(window_->GetActiveFileNo(), 0xFFFFFFFFu);
        ASSERT_FALSE(ELFW_GetFilePath(window_->GetActiveFileNo()).isEmpty()) << "the program's own file";
    }
    QTemporaryDir dir_;
    CSourceWindow* window_ = nullptr;
    bool opened_ = false;
};

TEST_F(SourceHeaderBar, ScopesAndFunctionsOfACppFileAsNmNamesThem) {
    OpenProgram(KELVO_SCOPES_ELF, KELVO_SCOPES_SOURCE);
    const QStringList qualified = NmFunctionsOfFile(KELVO_SCOPES_ELF, QStringLiteral("scopes.cpp"));
    ASSERT_GE(qualified.size(), 8) << "nm lists the fixture's functions";

    // Every enclosing name of a function is a scope; names equal but for letter
    // case are one entry.
    QStringList scopes, functions;
    for (const QString& name : qualified) {
        // "geo::inner::twice" adds the function "twice" and the scopes "geo" and "inner". A name
        // without "::", such as main, adds no scope.
        QStringList parts = name.split(QStringLiteral("::"));
        functions << parts.takeLast();
        for (const QString& part : parts) {
            bool seen = false;
            for (const QString& s : scopes) seen = seen || s.toLower() == part.toLower();
            if (!seen) scopes << part;
        }
    }
    QComboBox* scopeBox = window_->ScopeComboBox();
    QComboBox* symbolBox = window_->SymbolComboBox();
    const QStringList shownScopes = Texts(scopeBox);
    ASSERT_FALSE(shownScopes.isEmpty());
    EXPECT_EQ(shownScopes.first(), QStringLiteral("File Scope"));
    // The file scope is no symbol, so its entry carries the handle 0.
    EXPECT_EQ(scopeBox->itemData(0, Qt::UserRole).toULongLong(), 0u);
    QStringList lowerShown, lowerExpected;
    // The first entry, the file scope, is skipped. Comparing in lower case leaves open which
    // spelling of a case pair the box shows.
    for (const QString& s : shownScopes.mid(1)) lowerShown << s.toLower();
    for (const QString& s : SortedByLowerCase(scopes)) lowerExpected << s.toLower();
    EXPECT_EQ(lowerShown, lowerExpected) << shownScopes.join(u',').toStdString();
    EXPECT_TRUE(scopeBox->isEnabled());
    // The file scope lists every function, those of equal names each.
    EXPECT_EQ(Texts(symbolBox), SortedByLowerCase(functions));
    for (int i = 0; i < symbolBox->count(); ++i)
        EXPECT_TRUE(ELFW_IsFunction(symbolBox->itemData(i, Qt::UserRole).toULongLong())) << i;

    // A scope narrows the functions to those it encloses.
    const int counter = scopeBox->findText(QStringLiteral("Counter"));
    ASSERT_GE(counter, 0);
    scopeBox->setCurrentIndex(counter);
    // QComboBox emits activated only when a user picks an entry, not for setCurrentIndex, so the
    // test has to emit it to stand for the choice.
    emit scopeBox->activated(counter);
    QStringList members;
    // "Counter::" is nine characters long, so mid(9) leaves "value" of "Counter::value".
    for (const QString& name : qualified)
        if (name.startsWith(QStringLiteral("Counter::"))) members << name.mid(9);
    EXPECT_EQ(Texts(symbolBox), SortedByLowerCase(members));
    EXPECT_EQ(window_->GetActiveFile().ScopeText, QStringLiteral("Counter"));

    // Picking a function shows its line.
    const int value = symbolBox->findText(QStringLiteral("value"));
    ASSERT_GE(value, 0);
    symbolBox->setCurrentIndex(value);
    emit symbolBox->activated(value);
    const int line = GdbLineOf(KELVO_SCOPES_ELF, "Counter::value");
    ASSERT_GT(line, 0);
    // The editor counts lines from 0 and gdb from 1.
    EXPECT_EQ(window_->Editor()->GetCursor().y() + 1, line);
    EXPECT_EQ(window_->GetActiveFile().SymbolText, QStringLiteral("value"));

    // The bar follows a function handle, and ignores a handle that is no function.
    scopeBox->setCurrentIndex(0);
    // Going back to the file scope fills the function box again with all functions; main is not
    // among those of Counter.
    emit scopeBox->activated(0);
    const int mainIndex = symbolBox->findText(QStringLiteral("main"));
    ASSERT_GE(mainIndex, 0);
    const ELF_SYM_HANDLE mainHandle = symbolBox->itemData(mainIndex, Qt::UserRole).toULongLong();
    // Selects the first entry without emitting activated, so that main is selected by the handle
    // and not by an earlier pick.
    symbolBox->setCurrentIndex(0);
    window_->SetHeaderBarSelection(mainHandle);
    EXPECT_EQ(symbolBox->currentText(), QStringLiteral("main"));
    // The item data of the Counter entry is a scope's handle, not a function's, so main must stay
    // selected. The same holds for 0 below.
    window_->SetHeaderBarSelection(scopeBox->itemData(counter, Qt::UserRole).toULongLong());
    EXPECT_EQ(symbolBox->currentText(), QStringLiteral("main"));
    window_->SetHeaderBarSelection(0);
    EXPECT_EQ(symbolBox->currentText(), QStringLiteral("main"));
}

TEST_F(SourceHeaderBar, TheRememberedScopeAndFunctionComeBackWithTheDocument) {
    OpenProgram(KELVO_SCOPES_ELF, KELVO_SCOPES_SOURCE);
    QComboBox* scopeBox = window_->ScopeComboBox();
    QComboBox* symbolBox = window_->SymbolComboBox();
    const int point = scopeBox->findText(QStringLiteral("Point"));
    ASSERT_GE(point, 0);
    scopeBox->setCurrentIndex(point);
    emit scopeBox->activated(point);
    ASSERT_EQ(Texts(symbolBox), QStringList{QStringLiteral("sum")});
    EXPECT_FALSE(symbolBox->isEnabled()) << "one function: nothing to choose";
    // The box is disabled, yet the signal can still be emitted from code, and the function is
    // chosen as if a user had picked it.
    emit symbolBox->activated(0);

    // Another document and back: the bar is filled again as it was left.
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text\n");
    // Closing writes out the buffered text before the window opens the file.
    file.close();
    window_->Open(path);
    window_->Open(QString::fromUtf8(KELVO_SCOPES_SOURCE));
    // No activated signal was emitted since the file was reopened, so both texts must come from
    // what was kept for the document.
    EXPECT_EQ(scopeBox->currentText(), QStringLiteral("Point"));
    EXPECT_EQ(symbolBox->currentText(), QStringLiteral("sum"));
}

TEST_F(SourceHeaderBar, ACFileHasTheFileScopeOnly) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    OpenProgram(KELVO_DEMOFIRM_ELF, KELVO_DEMOFIRM_SOURCE);
    QComboBox* scopeBox = window_->ScopeComboBox();
    EXPECT_EQ(Texts(scopeBox), QStringList{QStringLiteral("File Scope")});
    // With a single entry there is nothing to choose, as with the one function of Point above.
    EXPECT_FALSE(scopeBox->isEnabled());
    // Static functions are included, as nm lists them with a small t.
    QStringList functions = NmFunctionsOfFile(KELVO_DEMOFIRM_ELF, QStringLiteral("demofirm.c"));
    EXPECT_EQ(Texts(window_->SymbolComboBox()), SortedByLowerCase(functions));
}


}  // namespace
