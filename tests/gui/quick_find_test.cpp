// The quick-find pop-up against a fixture program (functions, globals, source
// files and one document): candidate order and case ranking, file names with
// folders, the pattern options, text matches with one row per match, keys and
// mode shortcuts, choosing a symbol (source, disassembly, log errors), settings,
// anchored placement across owner sizes, and the painted match positions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "action_recorder.h"
#include "app_log.h"
#include "gui_actions.h"
#include "list_view.h"
#include "preference_colors.h"
#include "quick_find.h"
#include "settings_store.h"

namespace {

// Drives the quick-find pop-up without a loaded program. FixtureSource answers the queries of
// CQuickFindWidget from lists a case fills, and the fixture hooks it in through the static Source
// pointer. A case that needs symbols or document lines adds them before Open, then types into
// lineEdit and reads the resulting rows from completionModel. Effects outside the pop-up come back
// in three ways: ActionRecorder notes the actions run, the MatchSelected signal carries editor
// positions, and ContinueTextSearch records the pattern handed on. An accepted or cancelled pop-up
// may already be deleted, so the QPointer is tested before use.
struct FixtureSymbol {
    QString name;
    bool function = true;
    CSrcLoc loc;
    bool fileFound = true;
    // All bits set stands for a symbol without an address; choosing one ends in the log error
    // about the disassembly.
    uint64_t addr = ~0ull;
};

class FixtureSource : public CQuickFindSource {
public:
    QList<FixtureSymbol> symbols;  // handle = index + 1
    QList<ELF_SYM_HANDLE> functions, globals;
    QStringList doc;
    uint32_t activeFile = 7;
    QString continued;

    // The symbol is appended before its handle is taken from the list size, so the first one gets
    // handle 1 and 0 is never given out.
    ELF_SYM_HANDLE Add(const FixtureSymbol& s) {
        symbols << s;
        const ELF_SYM_HANDLE h = symbols.size();
        (s.function ? functions : globals) << h;
        return h;
    }
    // Needs a handle that Add returned: 1 reads symbols[0], while 0 would index -1.
    const FixtureSymbol& S(ELF_SYM_HANDLE h) const { return symbols[static_cast<int>(h) - 1]; }

    QList<ELF_SYM_HANDLE> Functions() override { return functions; }
    QList<ELF_SYM_HANDLE> GlobalVariables() override { return globals; }
    QString SymName(ELF_SYM_HANDLE h) override { return S(h).name; }
    QString SymDisplayName(ELF_SYM_HANDLE h) override { return S(h).name; }
    QString SymFullName(ELF_SYM_HANDLE h) override { return S(h).name; }
    CSrcLoc SrcLoc(ELF_SYM_HANDLE h) override { return S(h).loc; }
    // An empty location for every address, so a symbol without a location of its own cannot gain
    // one through its address.
    CSrcLoc SrcLocByAddr(uint64_t) override { return {}; }
    bool SrcLocHasCode(const CSrcLoc& loc) override { return loc.line != 0; }
    bool IsFunction(ELF_SYM_HANDLE h) override { return S(h).function; }
    bool IsElfSymbol(ELF_SYM_HANDLE) override { return false; }
    uint64_t SymAddr(ELF_SYM_HANDLE h) override { return S(h).addr; }
    uint64_t SymRangeStart(ELF_SYM_HANDLE h) override { return S(h).addr; }
    // The first symbol located in the file decides, so symbols that share a file number should
    // agree on fileFound. A file that no symbol names counts as not found.
    bool FileFound(uint32_t fileNo) override {
        for (const FixtureSymbol& s : symbols)
            if (s.loc.file == fileNo) return s.fileFound;
        return false;
    }
    bool ResolvesLocation(const QString&) override { return false; }
    QString Descriptor(const CSrcLoc& loc) override { return QStringLiteral("f%1.c:%2").arg(loc.file).arg(loc.line); }
    int TargetAddrBytes() override { return 4; }
    uint32_t ActiveFile() override { return activeFile; }
    QString ActiveDocPath() override { return QStringLiteral("/src/main.c"); }
    QStringList DocTextLines(const QString&, bool) override { return doc; }
    // Only records the call. The counter tells a search handed on once from one handed on twice
    // with the same pattern.
    void ContinueTextSearch(const QString& pattern) override {
        continued = pattern;
        ++continuedCount;
    }
    int continuedCount = 0;
};

FixtureSymbol Fn(const QString& name) {
    FixtureSymbol s;
    s.name = name;
    return s;
}

QStringList g_loggedErrors;
// A free function cannot reach the members of the fixture, so the lines collect in a global list
// that a case has to clear for itself.
void RecordLine(const QString& line, int) { g_loggedErrors << line; }

class QuickFind : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the settings that an earlier pop-up left in the map, so options and placement
        // start from their defaults.
        CSettingsGroup::ClearMap();
        CQuickFindWidget::Source = &source;
    }
    void TearDown() override {
        // The pop-up goes first, while Source still points to a live object. The QPointer reads as
        // null if the pop-up has deleted itself, and deleting null does nothing.
        delete popup.data();
        CQuickFindWidget::Source = nullptr;
    }
    CQuickFindWidget* Open(int mode, QWidget* owner = nullptr) {
        popup = new CQuickFindWidget(nullptr, mode);
        // Set before show, so that code run by showing the window already finds its owner.
        popup->Owner = owner;
        popup->show();
        return popup;
    }
    // Reads the filtered rows from the model in list order, so it also works while the list itself
    // is hidden.
    QStringList Rows() const {
        QStringList rows;
        for (int r = 0; r < popup->completionModel->rowCount(); ++r)
            rows << popup->completionModel->index(r, 0).data().toString();
        return rows;
    }
    // sendEvent delivers the key before it returns and needs no keyboard focus, so a case can
    // check the result on its next line.
    void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(target, &press);
    }

    FixtureSource source;
    QPointer<CQuickFindWidget> popup;
};

TEST_F(QuickFind, SymbolsSortWithoutCaseAndRankExactCaseMatchesFirst) {
    for (const char* name : {"xinit", "Init", "deinit_all", "init", "main"}) source.Add(Fn(name));
    Open(QUICK_FIND_FUNCTION);
    // Empty text: every function, alphabetical without regard to case; names
    // equal without case come in the reverse of the program file's order.
    EXPECT_EQ(Rows(), (QStringList{"deinit_all", "init", "Init", "main", "xinit"}));
    EXPECT_EQ(popup->labelMatchInfo->text(), "1 of 5");
    popup->lineEdit->setText("init");
    // "Init" matches only with case ignored, so it falls behind every name that contains "init" as
    // typed, even the much longer "deinit_all".
    EXPECT_EQ(Rows(), (QStringList{"init", "xinit", "deinit_all", "Init"}));
    EXPECT_EQ(popup->listView->currentIndex().row(), 0);
    popup->buttonMatchCase->setChecked(true);  // not offered in this mode, but the filter follows it
    EXPECT_EQ(Rows(), (QStringList{"init", "xinit", "deinit_all"}));
    EXPECT_EQ(popup->WindowName(), "Functions");
    EXPECT_EQ(popup->labelTitle->text(), "Find Function");
}

TEST_F(QuickFind, PatternOptionsEscapeWildcardAndRegularExpression) {
    for (const char* name : {"a.c", "abc", "axc_long", "b"}) source.Add(Fn(name));
    Open(QUICK_FIND_FUNCTION);
    struct Case {
        // Null stands for a plain search, in which the dot is an ordinary character: "a.c" finds
        // one name there, but three as a regular expression. The expression is not tied to the
        // ends of the name, so "axc_long" matches too.
        QToolButton* option;
        QString text;
        QStringList rows;
    };
    const Case cases[] = {
        {nullptr, "a.c", {"a.c"}},
        {popup->buttonUseRegexp, "a.c", {"a.c", "abc", "axc_long"}},
        {popup->buttonUseWildcards, "a?c", {"a.c", "abc", "axc_long"}},
        {popup->buttonUseWildcards, "a*g", {"axc_long"}},
        {popup->buttonUseRegexp, "a(", {}},  // does not compile: matches nothing
    };
    for (const Case& c : cases) {
        // Clears what the previous case switched on. The first two cases share the text "a.c", so
        // setText changes nothing the second time and the rows must be filtered again by the
        // option button alone.
        for (QToolButton* b : {popup->buttonUseRegexp, popup->buttonUseWildcards, popup->buttonMatchWord})
            b->setChecked(false);
        if (c.option) c.option->setChecked(true);
        popup->lineEdit->setText(c.text);
        EXPECT_EQ(Rows(), c.rows) << c.text.toStdString();
    }
    EXPECT_EQ(popup->labelMatchInfo->text(), "No Matches");
    // The three options exclude each other.
    popup->buttonUseRegexp->setChecked(true);
    popup->buttonMatchWord->setChecked(true);
    EXPECT_FALSE(popup->buttonUseRegexp->isChecked());
    EXPECT_FALSE(popup->buttonUseWildcards->isChecked());
}

TEST_F(QuickFind, SourceFilesWithTheSameNameShowTheirFolders) {
    Open(QUICK_FIND_SRC_FILE);
    popup->SetSrcFiles({"/p/b/main.c", "/p/util.c", "/p/a/../a/main.c", "/p/Zeta.c"});
    // A folder is added only where a name occurs twice. The path with ".." is reduced to
    // /p/a/main.c before sorting, and sorting ignores case, which puts "Zeta.c" after "util.c".
    EXPECT_EQ(popup->Candidates(), (QStringList{"main.c (/p/a)", "main.c (/p/b)", "util.c", "Zeta.c"}));
    // Runs parallel to the candidates: the path at an index belongs to the candidate at the same
    // index.
    EXPECT_EQ(popup->SourceFilePaths(), (QStringList{"/p/a/main.c", "/p/b/main.c", "/p/util.c", "/p/Zeta.c"}));
    ActionRecorder actions({ID_FILE_OPEN});
    popup->lineEdit->setText("util");
    popup->AcceptMatch();
    // A recorded run is the number of the action, a colon and its argument, here the full path and
    // not the shown name.
    EXPECT_EQ(actions.runs, QStringList{"2: /p/util.c"});
}

TEST_F(QuickFind, TextModeListsOneRowPerMatchAndSelectsEachInTheEditor) {
    source.doc = {"int x;", "void f(void) {", "    x = x + x;", "}", "int y = x;"};
    Open(QUICK_FIND_TEXT);
    // Nothing is listed for an empty text.
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(popup->labelMatchInfo->text(), "No Matches");
    popup->buttonShowMatches->setChecked(true);
    popup->buttonMatchWord->setChecked(true);
    // Points hold the column in x and the row in y, both counted from 0. Row 2 has an x at columns
    // 4, 8 and 12, so a cursor at 6 leads to the match at 8, and Down then goes on to 12.
    popup->CursorTextPosAtOpen = QPoint(6, 2);  // after the first x of row 2
    QList<QList<QVariant>> selected;
    // Connected before the text is typed, because typing already selects a match.
    QObject::connect(popup, &CQuickFindWidget::MatchSelected,
                     [&](uint32_t file, QPoint pos, int len) { selected << QList<QVariant>{file, pos, len}; });
    popup->lineEdit->setText("x");
    EXPECT_EQ(Rows(), (QStringList{"int x;", "x = x + x;", "x = x + x;", "x = x + x;", "int y = x;"}));
    // The first match at or after the cursor becomes current: the second x of row 2.
    EXPECT_EQ(popup->listView->currentIndex().row(), 2);
    EXPECT_EQ(popup->labelMatchInfo->text(), "3 of 5");
    // Guards the call below, as last() must not be called on an empty list.
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last(), (QList<QVariant>{7u, QPoint(8, 2), 1}));
    selected.clear();
    Key(popup->lineEdit, Qt::Key_Down);  // moves through the match list
    EXPECT_EQ(selected.last(), (QList<QVariant>{7u, QPoint(12, 2), 1}));
    // The current-match view shows the match row in the middle with its indentation.
    popup->buttonShowCurrentMatch->setChecked(true);
    // Nine rows with the match in the middle: entry i shows document row i - 2 for this match in
    // row 2. Entry 2 is therefore row 0, and entries 0 and 1 lie before the document and stay
    // empty.
    ASSERT_EQ(popup->listWidgetContext->count(), 9);
    EXPECT_EQ(popup->listWidgetContext->item(4)->text(), "    x = x + x;");
    EXPECT_EQ(popup->listWidgetContext->item(2)->text(), "int x;");
    EXPECT_EQ(popup->listWidgetContext->item(0)->text(), "");
    EXPECT_EQ(popup->listWidgetContext->currentRow(), 4);
    // F3 on the last match wraps to the first; Shift+F3 goes back.
    popup->listView->setCurrentIndex(popup->completionModel->index(4, 0));
    Key(popup, Qt::Key_F3);
    EXPECT_EQ(popup->listView->currentIndex().row(), 0);
    Key(popup, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(popup->listView->currentIndex().row(), 4);
    // Up on the first row hands the focus back to the search field.
    popup->listView->setCurrentIndex(popup->completionModel->index(0, 0));
    // The list has to hold the focus first, or the check below would pass without the key doing
    // anything.
    popup->listView->setFocus();
    Key(popup, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), popup->lineEdit);
    // Choosing hands the whole-word pattern to the find dialog and closes.
    popup->AcceptMatch();
    // With whole words on, the typed text is handed over as a regular expression between word
    // boundaries.
    EXPECT_EQ(source.continued, "\\b(x)\\b");
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());
}

TEST_F(QuickFind, FindNextAndPreviousDoNothingOnAnEmptyList) {
    Open(QUICK_FIND_FUNCTION);
    popup->lineEdit->setText("nothing");
    // There is no current row to step from and no first or last row to wrap to, so both calls must
    // leave the selection invalid.
    popup->OnButtonFindNextPressed();
    popup->OnButtonFindPrevPressed();
    EXPECT_FALSE(popup->listView->currentIndex().isValid());
}

TEST_F(QuickFind, ModeShortcutOpensTheWindowButAClickDoesNothing) {
    source.Add(Fn("main"));
    ActionRecorder actions({ID_FIND_TEXT, ID_FIND_TEXT_IN_FILES, ID_FIND_SRC_FILE, ID_FIND_FUNC,
                            ID_FIND_GLOBAL_DATA, ID_WINDOW_SHOW});  // the mode shortcuts come from the action table
    Open(QUICK_FIND_FUNCTION);
    popup->CursorTextPosAtOpen = QPoint(3, 9);
    // Created before the key is sent, because the shortcut closes the pop-up and the signal comes
    // on the way.
    QSignalSpy restored(popup.data(), &CQuickFindWidget::MatchSelected);
    popup->buttonFindFunc->pressed();  // a mouse press on the mode that is on
    EXPECT_TRUE(actions.runs.isEmpty());
    EXPECT_TRUE(popup->isVisible());
    Key(popup, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(actions.runs, QStringList{"112: Functions|1"});
    ASSERT_EQ(restored.count(), 1);
    // Leaving for the window sends the editor back to the position it had at opening. The length
    // of 0 means that nothing is selected there.
    EXPECT_EQ(restored[0][1].toPoint(), QPoint(3, 9));
    EXPECT_EQ(restored[0][2].toInt(), 0);

    actions.runs.clear();
    Open(QUICK_FIND_TEXT);
    popup->lineEdit->setText("needle");
    Key(popup, Qt::Key_F, Qt::ControlModifier);
    // In Text mode the action receives the typed text, so the search can go on in the other window
    // with the same words.
    EXPECT_EQ(actions.runs, QStringList{"32: needle"});
}

TEST_F(QuickFind, LosingActivationAcceptsATextSearchAndCancelsTheOthersOnce) {
    source.doc = {"alpha beta"};
    Open(QUICK_FIND_FUNCTION);
    popup->CursorTextPosAtOpen = QPoint(2, 5);
    QSignalSpy restored(popup.data(), &CQuickFindWidget::MatchSelected);
    // Sent by hand, since real activation changes depend on the window system.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(popup, &deactivate);
    // Closing the window can itself bring another deactivation; the cursor must still be put back
    // a single time.
    ASSERT_EQ(restored.count(), 1);
    EXPECT_EQ(restored[0][1].toPoint(), QPoint(2, 5));
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());

    Open(QUICK_FIND_TEXT);
    popup->lineEdit->setText("beta");
    // Attached after typing, so the selection made by the typing itself is not counted.
    QSignalSpy selected(popup.data(), &CQuickFindWidget::MatchSelected);
    QApplication::sendEvent(popup, &deactivate);
    // The first pop-up was in function mode and handed nothing on, so the one call belongs to this
    // text search.
    EXPECT_EQ(source.continuedCount, 1);
    EXPECT_EQ(source.continued, "beta");
    EXPECT_EQ(selected.count(), 0) << "the editor keeps the selection of the last match";
}

TEST_F(QuickFind, LeavingTextModeResetsItsOptionsButNotWildcards) {
    Open(QUICK_FIND_TEXT);
    popup->lineEdit->setText("abc");
    for (QToolButton* b : {popup->buttonMatchCase, popup->buttonUseWildcards}) b->setChecked(true);
    popup->buttonMatchWord->setChecked(false);
    popup->buttonFindFunc->pressed();
    EXPECT_EQ(CQuickFindWidget::Mode, QUICK_FIND_FUNCTION);
    EXPECT_EQ(popup->lineEdit->text(), "");
    EXPECT_FALSE(popup->buttonMatchCase->isChecked());
    // The option stays in force after the change of mode, and the function list is then filtered
    // with wildcards too.
    EXPECT_TRUE(popup->buttonUseWildcards->isChecked());
    // Text mode opens with this button off; the change to the function mode has switched it on, so
    // the candidates are visible.
    EXPECT_TRUE(popup->buttonShowMatches->isChecked());
    EXPECT_TRUE(popup->frameOptions->isHidden());
    // The Text mode's options were stored on leaving and come back with it.
    popup->buttonFindText->pressed();
    EXPECT_TRUE(popup->buttonMatchCase->isChecked());
    EXPECT_FALSE(popup->frameOptions->isHidden());
}

TEST_F(QuickFind, ChoosingAFunctionShowsSourceAndDisassemblyOrLogsWhy) {
    // The three symbols cover the outcomes of a choice. A location whose file is not found runs
    // the source action and then the disassembly, a symbol without location and address runs
    // neither and logs two errors, and a location with its file present runs the source action
    // alone.
    source.Add({"lost_file", true, {3, 40, 1, 0}, false, 0x08000100});
    source.Add({"no_line", true, {0, 0, 0, 0}, false, ~0ull});
    source.Add({"present", true, {4, 12, 1, 0}, true, 0x08000200});
    ActionRecorder actions({ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY});
    LogSetConsoleSink(RecordLine);
    g_loggedErrors.clear();
    struct Case {
        QString name;
        QStringList runs;
        QString error;
    };
    const Case cases[] = {
        {"lost_file", {"185: f3.c:40", "188: f3.c:40"}, {}},
        {"no_line", {}, "Cannot show disassembly for symbol no_line"},
        {"present", {"185: f4.c:12"}, {}},
    };
    for (const Case& c : cases) {
        actions.runs.clear();
        g_loggedErrors.clear();
        Open(QUICK_FIND_FUNCTION);
        popup->lineEdit->setText(c.name);
        Key(popup->lineEdit, Qt::Key_Return);
        EXPECT_EQ(actions.runs, c.runs) << c.name.toStdString();
        if (!c.error.isEmpty()) {
            // Source is tried before disassembly, so its error comes first. The size is asserted
            // because both entries are read by index.
            ASSERT_EQ(g_loggedErrors.size(), 2) << c.name.toStdString();
            EXPECT_TRUE(g_loggedErrors[0].contains("Cannot show source for symbol no_line"));
            EXPECT_TRUE(g_loggedErrors[1].contains(c.error));
        }
        EXPECT_TRUE(popup.isNull() || !popup->isVisible());
    }
    // Takes the recorder off the log again, so lines logged later no longer collect in the global
    // list.
    LogSetConsoleSink(nullptr);
}

TEST_F(QuickFind, StoredSettingsAreClampedAndTextModeStartsCollapsed) {
    CSettingsGroup settings({"AppData", "QuickFind"});
    // Offsets are fractions of the owner's size and are held within -1 to 1, so 3 becomes 1 and -7
    // becomes -1. The value must be in the map before the pop-up is created.
    settings.SetValue("AnchorOffset", QPointF(3, -7));
    Open(QUICK_FIND_TEXT);
    EXPECT_EQ(popup->AnchorOffset, QPointF(1, -1));
    EXPECT_FALSE(popup->buttonShowMatches->isChecked());
    EXPECT_FALSE(popup->buttonShowCurrentMatch->isChecked());
    EXPECT_TRUE(popup->frameMatchList->isHidden());
    EXPECT_TRUE(popup->frameCurrentMatch->isHidden());
    // With both parts folded away the height is capped at the minimum, so the window cannot be
    // stretched into empty space.
    EXPECT_EQ(popup->maximumHeight(), popup->minimumSizeHint().height());
}

TEST_F(QuickFind, PlacementKeepsTheNearestCornerAcrossOwnerSizes) {
    QWidget owner;
    owner.setGeometry(100, 100, 1000, 500);
    owner.show();
    Open(QUICK_FIND_FUNCTION, &owner);
    popup->resize(200, 150);
    // Read back after the resize, since the minimum size of the pop-up may make it wider than the
    // 200 asked for.
    const int w = popup->width();
    // Top-right corner 20 pixels left of and 10 below the owner's top-right corner.
    const QPoint ownerTopRight = owner.mapToGlobal(QPoint(999, 0));
    // Edges are counted inclusively: the right edge is the left one plus w - 1. With w = 200 the
    // left edge lies 20 + 199 = 219 pixels left of the owner's corner.
    popup->move(ownerTopRight + QPoint(-20 - (w - 1), 10));
    // Hiding stores the anchor: the nearest corner, and the distance as a share of the owner's
    // size, -20 / 1000 = -0.02 across and 10 / 500 = 0.02 down.
    popup->hide();
    EXPECT_EQ(popup->Anchor, 1);
    EXPECT_NEAR(popup->AnchorOffset.x(), -0.02, 1e-9);
    EXPECT_NEAR(popup->AnchorOffset.y(), 0.02, 1e-9);
    // Twice the size doubles the distances: 0.02 * 2000 = 40 and 0.02 * 1000 = 20. GetAnchorPos
    // counts from the owner's top-left corner, so w = 200 gives x = 1999 - 40 - 199 = 1760.
    owner.resize(2000, 1000);
    // Before the edge snapping of the move: 40 left of and 20 below the top-right corner.
    EXPECT_EQ(popup->GetAnchorPos(), QPoint(1999 - 40 - (w - 1), 20));
    // A pop-up as large as its owner and lying on it takes the top-left anchor.
    popup->setGeometry(QRect(owner.mapToGlobal(QPoint(0, 0)), owner.size()));
    // All four corners are equally near here, at distance 0, and the tie goes to anchor 0.
    popup->StoreAnchor();
    EXPECT_EQ(popup->Anchor, 0);
}

TEST_F(QuickFind, MatchesArePaintedAtTheirOwnPositionInEveryRow) {
    // One line with three matches gives three rows of equal text, which differ only in the match
    // that is painted.
    source.doc = {"ab ab ab"};
    Open(QUICK_FIND_TEXT);
    popup->buttonShowMatches->setChecked(true);
    popup->resize(400, 300);
    popup->lineEdit->setText("ab");
    ASSERT_EQ(Rows().size(), 3);
    // Without a current row, no selection colouring can mix with the match colour being looked
    // for.
    popup->listView->setCurrentIndex(QModelIndex());
    QApplication::processEvents();
    const QImage image = popup->listView->viewport()->grab().toImage();
    // The match colour is a strong red; antialiased glyph edges only approach it.
    auto isMatchColour = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; };
    // Confirms that the preference colour passes the test for red; otherwise the scan below would
    // find nothing for a reason unrelated to painting.
    ASSERT_TRUE(isMatchColour(GuiUtil::GetPreferenceColor(COLOR_MATCH_HIGHLIGHT).rgb()));
    const int h = CQuickFindWidget::ItemSize.height();
    QList<int> firstRed;
    for (int row = 0; row < 3; ++row) {
        int found = -1;
        // Scans column by column, so the first hit is the leftmost red pixel of the row. Row r
        // covers the pixel lines from r * h up to (r + 1) * h, and -1 remains if no red is found.
        for (int x = 0; x < image.width() && found < 0; ++x)
            for (int y = row * h; y < (row + 1) * h && found < 0; ++y)
                if (isMatchColour(image.pixel(x, y))) found = x;
        firstRed << found;
    }
    const QFontMetrics metrics(popup->listView->font());
    // Neighbouring matches start three characters apart, so the red must move by the width of "ab
    // " from row to row. Two pixels of tolerance cover rounding and soft glyph edges.
    const int step = metrics.horizontalAdvance("ab ");
    ASSERT_GE(firstRed[0], 0);
    EXPECT_NEAR(firstRed[1] - firstRed[0], step, 2);
    EXPECT_NEAR(firstRed[2] - firstRed[1], step, 2);
}

TEST_F(QuickFind, ItemWidthIsMeasuredOnlyForLongerTexts) {
    source.Add(Fn("iiiiiiiiii"));
    // The leading z sorts this name after the ten i's. With 9 characters against 10 it is not
    // measured, although it would come out wider.
    source.Add(Fn("zWWWWWWWW"));  // fewer characters, wider in pixels
    Open(QUICK_FIND_FUNCTION);
    const QFontMetrics metrics(popup->listView->font());
    // Secures the premise: if the shorter text were not the wider one in this font, the check
    // below would prove nothing.
    ASSERT_GT(metrics.horizontalAdvance("zWWWWWWWW"), metrics.horizontalAdvance("iiiiiiiiii"));
    EXPECT_EQ(CQuickFindWidget::ItemSize.width(), metrics.horizontalAdvance("iiiiiiiiii") + 12);
}

}  // namespace
