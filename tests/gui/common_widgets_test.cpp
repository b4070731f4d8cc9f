// Pop-up menus (the menu-open flag, Copy/Paste icons, titled separators), the
// shared rich tool tip (delays, merged requests, layout of its bands, screen
// edges, the watchdog), tool bars and their user-file lines, and the small
// widget utilities (tinted arrows, grouped numbers, shortcut texts), and the
// scroll bar that skips repaints which would show nothing new, and the cache
// of laid-out line texts against QPainter's own drawText.
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "menu_separator.h"
#include "popup_menu.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "steady_scroll_bar.h"
#include "string_hash.h"
#include "text_layout_cache.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "tool_bar.h"
#include "tool_tip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <functional>

TEST(PopupMenu, FlagIsSetOnlyWhileTheMenuRuns) {
    QWidget owner;
    owner.resize(200, 200);
    owner.show();
    CPopupMenu menu(&owner);
    QAction* first = menu.addAction("First");
    menu.addAction("Second");
    bool openInside = false;
    QTimer::singleShot(50, [&] {
        openInside = CPopupMenu::IsMenuOpen();
        first->trigger();
        menu.close();
    });
    EXPECT_FALSE(CPopupMenu::IsMenuOpen());
    CPopupMenu::Exec(&menu, owner.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(openInside);
    EXPECT_FALSE(CPopupMenu::IsMenuOpen());
    // Dismissed without a choice: null, and the flag is cleared too.
    QTimer::singleShot(50, [&] { menu.close(); });
    EXPECT_EQ(CPopupMenu::Exec(&menu, owner.mapToGlobal(QPoint(10, 10))), nullptr);
    EXPECT_FALSE(CPopupMenu::IsMenuOpen());
    EXPECT_FALSE(CPopupMenu::CheckboxIcon().isNull());
    // Built at a position over no widget: no parent.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    CPopupMenu nowhere(screen.bottomRight() - QPoint(1, 1));
    EXPECT_EQ(nowhere.parentWidget(), nullptr);
}

TEST(PopupMenu, CopyPasteIconsAndSeparators) {
    QMenu menu;
    QAction* copyText = menu.addAction("Copy &Text");
    QAction* copy = menu.addAction("&Copy");
    QAction* later = menu.addAction("Select and Copy");
    QAction* paste = menu.addAction("&Paste");
    EXPECT_EQ(CPopupMenu::FindAction(&menu, "Copy"), copyText);
    EXPECT_EQ(CPopupMenu::FindAction(&menu, "copy"), nullptr);
    CPopupMenu::AddCopyPasteActions(&menu);
    EXPECT_FALSE(copyText->icon().isNull());  // the first match takes the icon
    EXPECT_TRUE(copy->icon().isNull());
    EXPECT_TRUE(later->icon().isNull());
    EXPECT_FALSE(paste->icon().isNull());
    QMenu plain;
    QAction* other = plain.addAction("Other");
    CPopupMenu::AddCopyPasteActions(&plain);
    EXPECT_TRUE(other->icon().isNull());

    GuiUtil::AddSeparator(&menu, QString());
    GuiUtil::AddSeparator(&menu, "Registers");
    ASSERT_EQ(menu.actions().size(), 6);
    EXPECT_TRUE(menu.actions().at(4)->isSeparator());
    auto* titled = qobject_cast<QWidgetAction*>(menu.actions().at(5));
    ASSERT_NE(titled, nullptr);
    auto* bar = qobject_cast<CMenuSeparator*>(titled->defaultWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Title, QStringLiteral("Registers"));
    EXPECT_EQ(bar->height(), GuiUtil::GetLineHeight(FONT_APP) + 4);
    // The bar is painted in the palette's mid colour, the title in its light colour.
    bar->resize(120, bar->height());
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixel(5, bar->height() / 2), bar->palette().color(QPalette::Mid).rgb());
    bool titleDrawn = false;
    for (int x = 10; x < 60; ++x)
        titleDrawn |= image.pixel(x, bar->height() / 2) != bar->palette().color(QPalette::Mid).rgb();
    EXPECT_TRUE(titleDrawn);
}

namespace {

void RunEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(ToolTip, ContentAndLayout) {
    CToolTip* tip = CToolTip::Instance();
    EXPECT_EQ(tip, CToolTip::Instance());
    tip->Hide();
    tip->Title = "pc";
    tip->SetDetails("Program counter.  Holds the address of the next instruction.");
    EXPECT_EQ(tip->HeaderText(), QStringLiteral("pc - Program counter"));
    EXPECT_EQ(tip->BodyText(), QString());
    tip->Title = "A rather long register name for a test";
    EXPECT_EQ(tip->HeaderText(), QStringLiteral("A rather long register name for a test"));
    EXPECT_EQ(tip->BodyText(), tip->GetDetails());
    tip->SetDetails("This description is long enough to need wrapping onto a second line of text");
    for (const QString& line : tip->GetDetails().split(u'\n')) EXPECT_LE(line.size(), 46);
    EXPECT_GT(tip->GetDetails().count(u'\n'), 0);
    tip->SetLines({"Address", "Size", "Type"}, {"0x20000000"});
    EXPECT_EQ(tip->GetValues(), (QStringList{"0x20000000", "", ""}));
    tip->SetLines({"A"}, {"1", "2"});
    EXPECT_EQ(tip->GetValues(), QStringList{"1"});
    tip->Hide();
    EXPECT_TRUE(tip->Title.isEmpty());
    EXPECT_TRUE(tip->GetNames().isEmpty());
    EXPECT_TRUE(tip->IsHidePending());
}

TEST(ToolTip, DelaysMergedRequestsAndScreenEdges) {
    QMainWindow main;
    main.setObjectName("MainWindow");
    main.setGeometry(QGuiApplication::primaryScreen()->geometry());
    main.show();
    QTest::mouseMove(&main, QPoint(100, 100));
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title = "r0";
    tip->SetLines({"Value"}, {"0x1"});
    tip->ShowAt(QPoint(100, 100), 100);
    tip->ShowAt(QPoint(150, 120), 100);  // merged into the pending show
    RunEventsFor(40);
    EXPECT_FALSE(tip->isVisible());
    RunEventsFor(120);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->pos(), QPoint(162, 137));
    EXPECT_EQ(tip->size(), tip->sizeHint());

    // A move of 2 pixels changes nothing, of 3 pixels shows it again there, after 200 ms as it is visible.
    tip->ShowAt(QPoint(152, 122), 0);
    EXPECT_FALSE(tip->IsShowPending());
    tip->ShowAt(QPoint(153, 120), 0);
    EXPECT_TRUE(tip->IsShowPending());
    RunEventsFor(100);
    EXPECT_EQ(tip->pos(), QPoint(162, 137));
    RunEventsFor(180);
    EXPECT_EQ(tip->pos(), QPoint(165, 137));

    // Near the bottom-right corner it flips to the left of and above the mouse.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint corner = screen.bottomRight() - QPoint(5, 5);
    tip->ShowAt(corner, 0);
    RunEventsFor(250);
    const QRect placed(tip->pos(), tip->size());  // where it was moved (the platform may add a frame)
    EXPECT_EQ(placed.right(), corner.x() - 13);
    EXPECT_EQ(placed.bottom(), corner.y() - 1);

    // Hidden at the next turn of the event loop; then switched off by the preference.
    tip->HideLater();
    RunEventsFor(20);
    EXPECT_FALSE(tip->isVisible());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_TOOLTIPS), 0, false);
    tip->ShowAt(QPoint(300, 300), 0);
    RunEventsFor(50);
    EXPECT_FALSE(tip->isVisible());
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_TOOLTIPS), 1, false);

    // The watchdog hides the tip once the mouse is outside every window of the program.
    tip->ShowAt(QPoint(300, 300), 0);
    RunEventsFor(30);
    ASSERT_TRUE(tip->isVisible());
    main.hide();
    RunEventsFor(700);
    EXPECT_FALSE(tip->isVisible());
}

TEST(ToolTip, FitsBesideCursor) {
    CToolTip* tip = CToolTip::Instance();
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    EXPECT_TRUE(tip->FitsBesideCursor(QPoint(10, 10), "short"));
    EXPECT_FALSE(tip->FitsBesideCursor(QPoint(10, 10), QString(screenWidth, u'W')));
}

TEST(ToolBar, LinesPlacementAndClosing) {
    QMainWindow main;
    main.setObjectName("MainWindow");
    auto* debug = new CToolBar(&main);
    debug->setWindowTitle("Debug");
    debug->addAction("Run");
    auto* file = new CToolBar(&main);
    file->setWindowTitle("File");
    file->addAction("Open");
    auto* hidden = new CToolBar(&main);
    hidden->setWindowTitle("View");
    hidden->addAction("Zoom");
    auto* empty = new CToolBar(&main);
    empty->setWindowTitle("Empty");
    main.addToolBar(Qt::TopToolBarArea, empty);
    main.addToolBarBreak();
    main.addToolBar(Qt::TopToolBarArea, file);
    main.addToolBar(Qt::TopToolBarArea, debug);
    main.addToolBar(Qt::TopToolBarArea, hidden);
    main.resize(800, 400);
    main.show();
    hidden->hide();
    QApplication::processEvents();
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_FALSE(debug->IsEmpty());
    // File and Debug side by side in the second row; the hidden one takes no place.
    EXPECT_EQ(CToolBar::GetRows().size(), 2);
    EXPECT_EQ(file->GetStateValue(CToolBar::kY), 1);
    EXPECT_EQ(debug->GetStateValue(CToolBar::kY), 1);
    EXPECT_EQ(debug->GetStateValue(CToolBar::kFloating), 4);
    EXPECT_EQ(file->GetStateValue(CToolBar::kX), 0);
    EXPECT_EQ(debug->GetStateValue(CToolBar::kX), 1);
    EXPECT_EQ(hidden->GetStateValue(CToolBar::kX), -1);
    EXPECT_EQ(debug->GetStateLine(),
              QStringLiteral("OpenToolbar=\"Debug\", Floating=0, x=1, y=1"));

    // Reading lines back.
    EXPECT_TRUE(debug->ParseState("OpenToolbar=\"Debug\", Floating=0, x=1, y=0"));
    EXPECT_EQ(debug->values[0], int(UtilHashString("Debug")));
    EXPECT_EQ(debug->values[1], 4);
    EXPECT_EQ(debug->values[2], 1);
    EXPECT_EQ(debug->values[3], 0);
    EXPECT_TRUE(debug->ParseState("OpenToolbar=\"Debug\", Floating=1, x=-1, y=7 // x=9, y=9"));
    EXPECT_EQ(debug->values[1], 22);
    EXPECT_EQ(debug->values[2], 0);
    EXPECT_EQ(debug->values[3], 7);
    EXPECT_TRUE(debug->ParseState("OpenToolbar=\"Debug\", y=3 # x=5"));
    EXPECT_EQ(debug->values[2], 0);
    EXPECT_EQ(debug->values[3], 3);
    EXPECT_FALSE(file->ParseState("OpenToolbar=\"Debug\", Floating=1, x=4, y=4"));
    EXPECT_EQ(file->values[1], 0);
    EXPECT_FALSE(debug->ParseState("Floatin=1, OpenToolbar=\"Debug\""));

    // Closing runs Toolbar.Close with the title and leaves the tool bar open.
    QWidget form;
    auto* close = new QAction(&form);
    close->setObjectName("actionToolbarClose");
    QString closed;
    QObject::connect(close, &QAction::triggered, [&] {
        if (CheckActionInvocation(ID_TOOLBAR_CLOSE)) closed = GetActionParameter(ID_TOOLBAR_CLOSE);
    });
    CreateGuiAction(&form);
    debug->close();
    EXPECT_EQ(closed, QStringLiteral("Debug"));
    EXPECT_TRUE(debug->isVisible());
}

TEST(WidgetUtilities, ArrowsFollowTheirColours) {
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);
    GuiUtil::InitResources();
    auto dominantHue = [](const QPixmap& p) {
        const QImage image = p.toImage();
        return image.pixelColor(image.width() * 2 / 3, image.height() / 2).hsvHue();
    };
    const QPixmap& focused = GuiUtil::GetPixmap("arrow-pc.png", true);
    const QPixmap& unfocused = GuiUtil::GetPixmap("arrow-pc.png", false);
    ASSERT_FALSE(focused.isNull());
    EXPECT_EQ(&focused, &GuiUtil::GetPixmap("arrow-pc.png", true));  // cached
    EXPECT_EQ(dominantHue(focused), GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).hsvHue());
    GuiUtil::SetPreferenceColor(COLOR_PC_ACTIVE, QColor(Qt::red), true);
    EXPECT_EQ(dominantHue(GuiUtil::GetPixmap("arrow-pc.png", true)), 0);  // drawn again in the new colour
    EXPECT_EQ(dominantHue(GuiUtil::GetPixmap("arrow-pc.png", false)), dominantHue(unfocused));
    EXPECT_TRUE(GuiUtil::GetPixmap("", false).isNull());
    EXPECT_TRUE(GuiUtil::GetPixmap("no-such-icon.png", false).isNull());

    const QImage tinted = GuiUtil::TintPixmap(GuiUtil::MakeColorSwatch(Qt::gray), QColor(0, 0, 255)).toImage();
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);  // transparency kept
    EXPECT_EQ(tinted.pixelColor(7, 7).hsvHue(), 240);
}

TEST(WidgetUtilities, GroupedNumbersShortcutsAndRects) {
    // Draw with a font whose digits are known: each group ends half a digit left of the next.
    QImage image(200, 20, QImage::Format_RGB32);
    struct Case {
        uint64_t value;
        int groups;
    } cases[] = {{1234567, 3}, {1000, 2}, {999, 1}};
    for (const Case& c : cases) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setFont(QFont("DejaVu Sans Mono", 10));
        const int digit = painter.fontMetrics().horizontalAdvance(u'0');
        GuiUtil::DrawGroupedNumber(c.value, &painter, QRect(0, 0, 190, 20), digit, false);
        painter.end();
        // Count the runs of inked columns separated by gaps wider than a digit's side bearings.
        int runs = 0, blank = 99;
        for (int x = 0; x < 200; ++x) {
            bool ink = false;
            for (int y = 0; y < 20; ++y) ink |= qGray(image.pixel(x, y)) < 128;
            if (ink && blank >= digit / 2) ++runs;
            blank = ink ? 0 : blank + 1;
        }
        EXPECT_EQ(runs, c.groups) << c.value;
        int last = 0;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 20; ++y)
                if (qGray(image.pixel(x, y)) < 128) last = x;
        EXPECT_LE(last, 189) << c.value;
        EXPECT_GE(last, 189 - digit) << c.value;
    }
    EXPECT_EQ(GuiUtil::GetShortcutText(Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier), QStringLiteral("Ctrl+Alt+F5"));
    EXPECT_EQ(GuiUtil::GetShortcutText(Qt::Key_A, Qt::ShiftModifier | Qt::MetaModifier), QStringLiteral("Shift+A"));
    EXPECT_EQ(GuiUtil::RectToString(QRect(10, 20, 100, 50)), QStringLiteral("10,20,109,69"));
    EXPECT_TRUE(GuiUtil::GetScreenInfoText().startsWith("Desktop Screen Info:\nPrimaryScreen:\t\t0\n"));
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 0, false);
    EXPECT_FALSE(GuiUtil::IsSessionSaveExcluded(1));
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 2, false);
    EXPECT_FALSE(GuiUtil::IsSessionSaveExcluded(1));
    EXPECT_TRUE(GuiUtil::IsSessionSaveExcluded(2));
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS), 0xFFFFFFFF, false);
    EXPECT_TRUE(GuiUtil::IsSessionSaveExcluded(0));
}

TEST(SteadyScrollBar, RepaintsARangeOrStepChangeOnlyWhenItShows) {
    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    };
    // From a long range, whose slider has its least length, at the start.
    const struct {
        const char* what;
        std::function<void(QScrollBar*)> change;
        bool shows;
    } kCases[] = {
        {"a longer range", [](QScrollBar* b) { b->setRange(0, 2000000); }, false},
        {"a larger page step", [](QScrollBar* b) { b->setPageStep(150); }, false},
        {"a larger single step", [](QScrollBar* b) { b->setSingleStep(7); }, false},
        {"a short range: a longer slider", [](QScrollBar* b) { b->setRange(0, 50); }, true},
        {"a range moving the start", [](QScrollBar* b) { b->setRange(-1000000, 1000000); }, true},
        {"an empty range", [](QScrollBar* b) { b->setRange(0, 0); }, true},
        {"a value change", [](QScrollBar* b) { b->setValue(500000); }, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        host.resize(60, 320);
        // A plain scroll bar beside it always repaints: once it has, an update
        // the steady one asked for would have been painted too.
        CSteadyScrollBar steady(Qt::Vertical, &host);
        QScrollBar plain(Qt::Vertical, &host);
        for (QScrollBar* b : {static_cast<QScrollBar*>(&steady), &plain}) {
            b->setRange(0, 1000000);
            b->setPageStep(100);
        }
        steady.setGeometry(0, 10, 16, 300);
        plain.setGeometry(30, 10, 16, 300);
        // Both bars' first paints are over before the change is counted.
        PaintCount steadyFirst, plainFirst;
        steady.installEventFilter(&steadyFirst);
        plain.installEventFilter(&plainFirst);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY_WITH_TIMEOUT(steadyFirst.n > 0 && plainFirst.n > 0, 10000);
        QCoreApplication::processEvents();
        steady.removeEventFilter(&steadyFirst);
        plain.removeEventFilter(&plainFirst);
        const QImage before = steady.grab().toImage();
        PaintCount steadyPaints, plainPaints;
        steady.installEventFilter(&steadyPaints);
        plain.installEventFilter(&plainPaints);
        c.change(&steady);
        c.change(&plain);
        QTRY_VERIFY_WITH_TIMEOUT(plainPaints.n > 0, 10000);
        QCoreApplication::processEvents();
        EXPECT_EQ(steadyPaints.n > 0, c.shows);
        steady.removeEventFilter(&steadyPaints);
        // What it paints now against what it painted before the change.
        EXPECT_EQ(steady.grab().toImage() == before, !c.shows);
    }
}

TEST(TextLayoutCache, DrawsAsDrawTextDoes) {
    // The trace window's font: monospaced, letter spacing rounding the advance.
    QFont mono(QStringLiteral("DejaVu Sans Mono"), 10);
    const QFontMetricsF exact(mono);
    const qreal advance = exact.horizontalAdvance(QLatin1Char('0'));
    mono.setLetterSpacing(QFont::AbsoluteSpacing, std::ceil(advance) - advance);
    const QFont sans(QStringLiteral("DejaVu Sans"), 9);
    const int h = QFontMetrics(mono).height();
    const struct {
        const char* what;
        QRect rect;
        QString text;
    } kCases[] = {
        {"an instruction line", QRect(3, 2, 400, h), QStringLiteral("08000288  CMP      R2, #0")},
        {"trailing blanks", QRect(3, 2, 400, h), QStringLiteral("10 000      ")},
        {"wider than its box: clipped", QRect(3, 2, 60, h), QStringLiteral("R1, =0xE000ED2C ; [0x080002EC]")},
        {"lower than its box: clipped", QRect(3, 2, 400, h - 4), QStringLiteral("gjpqy _start")},
        {"a box far left", QRect(-37, 5, 300, h), QStringLiteral("HardFault_Handler")},
        {"a markup-like name", QRect(0, 0, 300, h), QStringLiteral("<unknown> & more")},
        {"a tab (to drawText)", QRect(0, 0, 300, h), QStringLiteral("a\tb")},
        {"no text", QRect(0, 0, 300, h), QString()},
    };
    CTextLayoutCache cache;
    // The text drawn with drawText or through the cache; without flags (-1), the
    // cache's own default (left, centred vertically).
    const auto draw = [&](const QFont& font, const QRect& r, const QString& text, bool cached, int flags = -1) {
        QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(0x30, 0x70, 0x30));
        if (cached) {
            cache.SetFont(p.font());
            if (flags == -1) cache.DrawText(p, r, text);
            else cache.DrawText(p, r, text, flags);
        } else {
            p.drawText(r, flags == -1 ? int(Qt::AlignLeft | Qt::AlignVCenter) : flags, text);
        }
        return image;
    };
    for (const QFont& font : {mono, sans}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.what);
            const QImage plain = draw(font, c.rect, c.text, false);
            EXPECT_EQ(draw(font, c.rect, c.text, true), plain) << "laid out anew";
            EXPECT_EQ(draw(font, c.rect, c.text, true), plain) << "from the cache";
        }
    }
    // Table cells: boxes one or more pixels higher or lower than the font's
    // line, texts right-aligned (numbers, leading blanks, right-to-left script).
    const struct {
        const char* what;
        int flags;
        QString text;
    } kCells[] = {
        {"left", Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("_CalcPrimes gjpqy")},
        {"right", Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("12,345")},
        {"right, leading blanks", Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("  N/A")},
        {"right, right-to-left", Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8("abc \u05e9\u05dc\u05d5\u05dd")},
        {"centred (to drawText)", Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("93.50 %")},
        {"top (to drawText)", Qt::AlignLeft | Qt::AlignTop, QStringLiteral("93.50 %")},
    };
    for (const QFont& font : {mono, sans})
        for (int height = h - 3; height <= h + 6; ++height)
            for (const auto& c : kCells) {
                SCOPED_TRACE(std::string(c.what) + ", box height " + std::to_string(height));
                const QRect r(3, 2, 300, height);
                const QImage plain = draw(font, r, c.text, false, c.flags);
                EXPECT_EQ(draw(font, r, c.text, true, c.flags), plain) << "laid out anew";
                EXPECT_EQ(draw(font, r, c.text, true, c.flags), plain) << "from the cache";
            }
    // Elided forms are kept per text, mode and width, as the metrics make them.
    const QFontMetrics sansMetrics(sans);
    cache.SetFont(sans);
    const QString longName = QStringLiteral("a_function_name_much_longer_than_its_cell");
    for (int width : {40, 80, 400})
        for (Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle})
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(cache.ElidedText(sansMetrics, longName, mode, width), sansMetrics.elidedText(longName, mode, width))
                    << width << " " << mode;
    // The same text in another font: the layouts of the first are dropped.
    const QString text = QStringLiteral("08000284  LDR      R1, [R4]");
    const QRect r(3, 2, 400, h);
    draw(mono, r, text, true);
    ASSERT_GT(cache.Size(), 0);
    EXPECT_EQ(draw(sans, r, text, true), draw(sans, r, text, false));
    EXPECT_NE(draw(sans, r, text, false), draw(mono, r, text, false));
}
