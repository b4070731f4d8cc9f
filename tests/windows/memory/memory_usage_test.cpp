// The memory usage window offscreen on maps built here: which columns show,
// the fixed break of a squeezed gap at every zoom, merging of tiny regions,
// zoom, selection by click, the colours of the boxes in grabbed pixels, and
// emptying the map while regions are laid out and selected (under ASan);
// navigation: zoom at the slider's ends, the wheel, panning and the rubber
// band, clicks, right presses, keys, tool tips, the context menu, the go-to
// dialog; painting of miniatures, groups, the selection frame and the band.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QLineEdit>

#include "input_dialog.h"
#include "preference_colors.h"
#include "memory_map.h"
#include "memory_usage_window.h"
#include "tool_tip.h"

namespace {

class MemoryUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        // Inside a frame, as in its dock: a window of its own never takes the focus.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window = std::make_unique<CMemoryUsageWindow>(host.get(), QStringLiteral("Memory Usage"));
        layout->addWidget(window.get());
        host->resize(600, 500);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        host.reset();
        MemoryMap::ResetMemoryMap();
    }
    static void Add(int type, uint64_t start, uint64_t size, uint32_t nameIndex = 0, const char* name = nullptr) {
        MemMapRegion r;
        r.Start = r.DisplayStart = start;
        r.Size = size;
        r.Type = uint8_t(type);
        r.NameIndex = nameIndex;
        ASSERT_EQ(MemoryMap::AddRegion(&r, name), 0);
    }
    static void Finish() {
        for (int t = 0; t < 3; ++t) MemoryMap::SortRegions(t);
        MemoryMap::FinishMemoryMap();
    }
    void Relayout() {
        window->Layout().Clear();
        window->OnScrollBarValueChanged();
        QApplication::processEvents();  // a map that was empty shows its canvas now
        window->OnScrollBarValueChanged();
    }
    static MemMapRegion* Region(int type, uint32_t i) {
        MemMapRegion* r = nullptr;
        MemoryMap::GetRegion(type, i, &r);
        return r;
    }
    std::unique_ptr<QWidget> host;
    std::unique_ptr<CMemoryUsageWindow> window;
};

TEST_F(MemoryUsageTest, ColumnsShowExactlyTheTypesWithRegions) {
    const struct {
        bool segments, sections, symbols;
        std::vector<int> columns;
    } cases[] = {
        {true, true, true, {0, 1, 2}},
        {false, true, true, {1, 2}},
        {false, false, true, {2}},
        {true, false, false, {0}},  // memory segments without a program file have their column
        {true, false, true, {0, 2}},
    };
    for (const auto& c : cases) {
        window->Clear();
        if (c.segments) MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x1000);
        if (c.sections) Add(REGION_SECTION, 0x20000000, 0x100);
        if (c.symbols) Add(REGION_SYMBOL, 0x20000010, 0x10);
        Finish();
        Relayout();
        EXPECT_EQ(window->Layout().ColumnTypes, c.columns);
        QApplication::processEvents();
        (void)window->GetCanvas()->grab();  // paints every column
    }
    window->Clear();
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(window->GetEmptyWindowText(0), QStringLiteral("No data"));
}

TEST_F(MemoryUsageTest, AGapIsAFixedBreakAtEveryZoom) {
    MemoryMap::AddMemorySegment("FLASH", 0x08000000, 0x1000);
    MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x1000);
    MemoryMap::AddMemorySegment("RAM2", 0x20001000, 0x1000);  // touching: no break
    Relayout();
    const int threeQuarters = static_cast<int>(int64_t{UsageLayout::kZoomMax} * 3 / 4);  // no int overflow
    for (int zoom : {UsageLayout::kZoomMax / 2, threeQuarters, UsageLayout::kZoomMax}) {
        window->ZoomSlider()->setValue(zoom);
        const UsageLayout& l = window->Layout();
        const QRectF flash = l.PixelBox(*Region(REGION_SEGMENT, 0));
        const QRectF ram = l.PixelBox(*Region(REGION_SEGMENT, 1));
        const QRectF ram2 = l.PixelBox(*Region(REGION_SEGMENT, 2));
        const double gapPixels = l.GapHeight() / l.ScaleY;
        EXPECT_NEAR(flash.top() - ram.bottom(), std::max(25.0, 2.0 / l.ScaleY), 1.0) << zoom;
        EXPECT_NEAR(gapPixels, std::max(25.0, 2.0 / l.ScaleY), 0.01);
        EXPECT_NEAR(ram.top() - ram2.bottom(), 0.0, 1.0) << "touching regions have no break";
    }
    // From plot y back to display addresses: inside the break, the region after it.
    const UsageLayout& l = window->Layout();
    EXPECT_EQ(l.DisplayOfPlotY(l.PlotYOf(0x1000) - l.GapHeight() / 2), 0x1000u);
    EXPECT_EQ(l.DisplayOfPlotY(l.PlotYOf(0x1800)), 0x1800u);
}

TEST_F(MemoryUsageTest, TinyRegionsMergeUntilAGapOrABiggerRegion) {
    for (uint32_t i = 0; i < 40; ++i) Add(REGION_SYMBOL, 0x1000 + i * 4, 4, i);
    Add(REGION_SYMBOL, 0x2000, 4, 40);  // after a gap
    Add(REGION_SYMBOL, 0x2004, 0x10000, 41);  // big enough for a label
    Finish();
    window->ZoomSlider()->setValue(UsageLayout::kZoomMax / 2);  // about 17 units a pixel: 4 bytes are tiny
    Relayout();
    const QList<UsageLayoutItem>& items = window->Layout().Items[REGION_SYMBOL];
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0].SizeClass, 2);
    EXPECT_EQ(items[0].First, Region(REGION_SYMBOL, 0));
    EXPECT_EQ(items[0].Last, Region(REGION_SYMBOL, 39)) << "forty tiny regions, one group";
    EXPECT_EQ(items[1].First, Region(REGION_SYMBOL, 40)) << "a gap starts a new item";
    EXPECT_EQ(items[2].First, Region(REGION_SYMBOL, 41));
    EXPECT_EQ(items[2].SizeClass, 0);
    // Zoomed fully in, each is labelled or a miniature of its own.
    window->ZoomSlider()->setValue(0);
    Relayout();
    for (const UsageLayoutItem& item : window->Layout().Items[REGION_SYMBOL]) EXPECT_EQ(item.First, item.Last);
}

TEST_F(MemoryUsageTest, ZoomSelectionAndColours) {
    MemoryMap::AddMemorySegment("RAM", 0x20000000, 0x400);
    Add(REGION_SYMBOL, 0x20000100, 0x100, 0);
    Finish();
    Relayout();
    window->ScaleToFitAllRegions();
    const int fitted = window->ZoomSlider()->value();
    window->OnActionZoomInTriggered();
    EXPECT_LT(window->ZoomSlider()->value(), fitted);
    window->OnActionZoomOutTriggered();
    EXPECT_EQ(window->ZoomSlider()->value(), fitted);
    window->ScaleToFitAllRegions();
    QApplication::processEvents();
    const UsageLayout& l = window->Layout();
    const QRectF symbol = l.PixelBox(*Region(REGION_SYMBOL, 0));
    const QRectF segment = l.PixelBox(*Region(REGION_SEGMENT, 0));
    ASSERT_GT(symbol.height(), 20);
    QTest::mouseClick(window->GetCanvas(), Qt::LeftButton, Qt::NoModifier, symbol.center().toPoint());
    EXPECT_EQ(l.Selection.First, Region(REGION_SYMBOL, 0));
    const QImage image = window->GetCanvas()->grab().toImage();
    const int dpr = int(image.devicePixelRatio());
    auto pixel = [&](QPointF p) { return image.pixelColor(int(p.x()) * dpr, int(p.y()) * dpr).rgb() & 0xFFFFFF; };
    EXPECT_EQ(pixel(symbol.topLeft() + QPointF(symbol.width() - 4, 4)), 0xFFFDF7u);
    EXPECT_EQ(pixel(segment.bottomLeft() + QPointF(segment.width() - 4, -4)), 0xF2F2F7u);
    // Emptying the map while a region is selected and laid out leaves nothing dangling.
    window->Clear();
    EXPECT_EQ(window->Layout().Selection.First, nullptr);
    EXPECT_TRUE(window->Layout().Items[REGION_SYMBOL].isEmpty());
    (void)window->GetCanvas()->grab();
    window->Init();  // no program file: only what the map keeps
    (void)window->GetCanvas()->grab();
}

// ---- navigation ----

class MemoryUsageNavigationTest : public MemoryUsageTest {
protected:
    // Three segments apart from each other, a symbol in the middle one, and 17
    // tiny symbols in a row that merge into one group when zoomed out.
    void SetUp() override {
        MemoryUsageTest::SetUp();
        Add(REGION_SEGMENT, 0x08000000, 0x10000, 0, nullptr);
        Add(REGION_SEGMENT, 0x20000000, 0x8000, 1, nullptr);
        Add(REGION_SEGMENT, 0x40000000, 0x1000, 2, nullptr);
        Add(REGION_SYMBOL, 0x20000100, 0x1000, 0);   // a labelled box
        for (uint32_t i = 0; i < 17; ++i) Add(REGION_SYMBOL, 0x20002000 + 4 * i, 4, 1 + i);
        Finish();
        Relayout();
        window->ScaleToFitAllRegions();
        host->activateWindow();
        window->GetCanvas()->setFocus();  // the window has the focus
        QApplication::processEvents();
        ASSERT_TRUE(window->HasFocus());
    }
    // The application's focus change, as the main window hands it to its windows.
    void SetFocus(QWidget* from, QWidget* to) {
        QMetaObject::invokeMethod(window.get(), "OnFocusChanged", Q_ARG(QWidget*, from), Q_ARG(QWidget*, to));
    }
    QPoint PixelOf(const MemMapRegion* r) const { return window->Layout().PixelBox(*r).center().toPoint(); }
    void Press(Qt::MouseButton button, QPoint at) {
        QMouseEvent e(QEvent::MouseButtonPress, at, window->GetCanvas()->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(window->GetCanvas(), &e);
    }
    void Move(QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, at, window->GetCanvas()->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window->GetCanvas(), &e);
    }
    void Release(Qt::MouseButton button, QPoint at) {
        QMouseEvent e(QEvent::MouseButtonRelease, at, window->GetCanvas()->mapToGlobal(at), button, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(window->GetCanvas(), &e);
    }
    void Key(int key) { QTest::keyClick(window->GetCanvas(), Qt::Key(key)); }
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(at, window->GetCanvas()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->GetCanvas(), &e);
    }
    const UsageLayoutItem& Selection() const { return window->Layout().Selection; }
    void ZoomOnto(const MemMapRegion* r, double times = 3) {
        window->ScaleToFitFile(uint64_t(r->DisplayStart + r->Size / 2 - r->Size * times / 2), uint64_t(r->Size * times));
        QApplication::processEvents();
    }
};

// At the slider's ends a zoom step leaves the scale as it is and only centres the view again.
TEST_F(MemoryUsageNavigationTest, ZoomStopsAtTheSlidersEnds) {
    struct Case {
        int value;
        bool zoomIn;
    } cases[] = {{0, true}, {UsageLayout::kZoomMax, false}};
    for (const Case& c : cases) {
        window->ZoomSlider()->setValue(c.value);
        const double scale = window->Layout().ScaleY;
        if (c.zoomIn) window->OnActionZoomInTriggered();
        else window->OnActionZoomOutTriggered();
        EXPECT_EQ(window->ZoomSlider()->value(), c.value);
        EXPECT_DOUBLE_EQ(window->Layout().ScaleY, scale);
    }
    // A step in between multiplies the scale by e^0.75.
    window->ZoomSlider()->setValue(UsageLayout::kZoomMax / 2);
    const double before = window->Layout().ScaleY;
    window->OnActionZoomOutTriggered();
    EXPECT_NEAR(window->Layout().ScaleY / before, std::exp(0.75), 1e-6);
}

// Ctrl and the wheel turned forward zoom in with the address under the mouse
// kept in place; without Ctrl the vertical bar moves as a wheel over it would.
TEST_F(MemoryUsageNavigationTest, WheelZoomsAroundTheMouseOrScrolls) {
    const MemMapRegion* ram = Region(REGION_SEGMENT, 1);
    ZoomOnto(ram);
    const QPoint at = PixelOf(ram) + QPoint(0, -20);
    Move(at, Qt::NoButton);
    const uint64_t address = window->Nav().CursorDisplayAddress;
    const int zoom = window->ZoomSlider()->value();
    Wheel(at, 120, Qt::ControlModifier);
    EXPECT_LT(window->ZoomSlider()->value(), zoom) << "forward zooms in";
    const UsageLayout& l = window->Layout();
    const QPointF now = l.PlotToPixel.map(QPointF(0, l.PlotYOf(address)));
    EXPECT_NEAR(now.y(), at.y(), 2.0) << "the address stays under the mouse";
    // Without Ctrl: the same change as a wheel over the bar itself.
    QScrollBar* bar = window->VerticalBar();
    bar->setValue(bar->maximum() / 2);
    const int start = bar->value();
    Wheel(at, -120, Qt::NoModifier);
    const int overCanvas = bar->value() - start;
    bar->setValue(start);
    QWheelEvent direct(QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &direct);
    EXPECT_NE(overCanvas, 0);
    EXPECT_EQ(overCanvas, bar->value() - start);
}

// A steep drag of more than 35 pixels pans; a flat one draws a rubber band whose
// address range fills the view on release; short drags do nothing.
TEST_F(MemoryUsageNavigationTest, DragsPanOrZoomTheBand) {
    const MemMapRegion* ram = Region(REGION_SEGMENT, 1);
    ZoomOnto(ram, 0.5);
    const QPoint centre = PixelOf(ram);
    // Short: nothing.
    Press(Qt::LeftButton, centre);
    Move(centre + QPoint(10, 20), Qt::LeftButton);
    EXPECT_EQ(window->Nav().DragMode, 0);
    Release(Qt::LeftButton, centre + QPoint(10, 20));
    // Steep: pans, the content follows the mouse.
    const int v = window->VerticalBar()->value();
    Press(Qt::LeftButton, centre);
    Move(centre + QPoint(3, 60), Qt::LeftButton);
    EXPECT_EQ(window->Nav().DragMode, 1);
    EXPECT_GT(window->VerticalBar()->value(), v) << "dragging down shows higher addresses";
    Release(Qt::LeftButton, centre + QPoint(3, 60));
    EXPECT_EQ(window->Nav().DragMode, 0);
    // Flat: a rubber band, then its range fills the view.
    const QPoint from = centre + QPoint(-30, -40), to = from + QPoint(60, 30);
    const UsageLayout& l = window->Layout();
    const uint64_t lo = l.DisplayOfPlotY(l.PixelToPlot.map(QPointF(to)).y());
    const uint64_t hi = l.DisplayOfPlotY(l.PixelToPlot.map(QPointF(from)).y());
    Press(Qt::LeftButton, from);
    Move(to, Qt::LeftButton);
    EXPECT_EQ(window->Nav().DragMode, 2);
    const QImage image = window->GetCanvas()->grab().toImage();
    const QColor inBand = image.pixelColor(QPoint(from.x() + 30, from.y() + 15) * int(image.devicePixelRatio()));
    EXPECT_NE(inBand.rgb() & 0xFFFFFF, 0xF2F2F7u) << "the band greys what it covers";
    Release(Qt::LeftButton, to);
    EXPECT_NEAR(l.ScaleY * l.PlotRect.height(), double(hi - lo + 1), double(hi - lo) * 0.01 + 2);
    const double middle = l.PlotYOf(lo + (hi - lo + 1) / 2 + 1);
    EXPECT_NEAR(middle, l.ViewRect.center().y(), l.ScaleY * 2);
    EXPECT_EQ(window->Nav().BandStart, QPointF());
}

// A click selects; one within 200 ms of the last does not, nor does one that
// moved 5 pixels; a right press selects at once, a whole merged group inside one.
TEST_F(MemoryUsageNavigationTest, ClicksAndRightPressesSelect) {
    const MemMapRegion* flash = Region(REGION_SEGMENT, 0);
    const MemMapRegion* ram = Region(REGION_SEGMENT, 1);
    Press(Qt::LeftButton, PixelOf(flash));
    Release(Qt::LeftButton, PixelOf(flash));
    EXPECT_EQ(Selection().First, flash);
    Press(Qt::LeftButton, PixelOf(ram));
    Release(Qt::LeftButton, PixelOf(ram));
    EXPECT_EQ(Selection().First, flash) << "a second click within 200 ms";
    QTest::qWait(250);  // the window times the clicks by the clock: only time passing ends the 200 ms
    Press(Qt::LeftButton, PixelOf(ram));
    Release(Qt::LeftButton, PixelOf(ram) + QPoint(3, 2));
    EXPECT_EQ(Selection().First, flash) << "moved 5 pixels: no click";
    Press(Qt::LeftButton, PixelOf(ram));
    Release(Qt::LeftButton, PixelOf(ram) + QPoint(2, 2));
    EXPECT_EQ(Selection().First, ram);
    // Right press: selects before a context menu would open.
    Press(Qt::RightButton, PixelOf(flash));
    EXPECT_EQ(Selection().First, flash);
    Release(Qt::RightButton, PixelOf(flash));
    // Zoomed out, the 17 tiny symbols are one group: a right press selects it whole.
    const UsageLayoutItem* group = nullptr;
    for (const UsageLayoutItem& item : window->Layout().Items[REGION_SYMBOL])
        if (item.First != item.Last) group = &item;
    ASSERT_NE(group, nullptr) << "the tiny symbols merge at this zoom";
    const QPoint inGroup = window->Layout().PlotToPixel.mapRect(window->Layout().Box(*group->First).united(window->Layout().Box(*group->Last))).center().toPoint();
    Press(Qt::RightButton, inGroup);
    EXPECT_EQ(Selection().First, Region(REGION_SYMBOL, 1));
    EXPECT_EQ(Selection().Last, Region(REGION_SYMBOL, 17));
    Release(Qt::RightButton, inGroup);
}

// Home and End select the highest and lowest top-level region, Page Up at the top
// and Page Down at the bottom likewise; Up from the highest keeps the selection.
TEST_F(MemoryUsageNavigationTest, KeysWalkTheTopLevelRegions) {
    const MemMapRegion* flash = Region(REGION_SEGMENT, 0);
    const MemMapRegion* ram = Region(REGION_SEGMENT, 1);
    const MemMapRegion* high = Region(REGION_SEGMENT, 2);
    Key(Qt::Key_Home);
    EXPECT_EQ(Selection().First, high);
    Key(Qt::Key_Up);
    EXPECT_EQ(Selection().First, high) << "nothing above the highest";
    Key(Qt::Key_Down);
    EXPECT_EQ(Selection().First, ram);
    Key(Qt::Key_End);
    EXPECT_EQ(Selection().First, flash);
    Key(Qt::Key_Up);
    EXPECT_EQ(Selection().First, ram);
    // Right goes to the symbols' column.
    ZoomOnto(Region(REGION_SYMBOL, 0));
    window->SelectRegion(REGION_SEGMENT, 0x20000180);
    Key(Qt::Key_Right);
    ASSERT_NE(Selection().First, nullptr);
    EXPECT_EQ(Selection().First->Type, REGION_SYMBOL);
    Key(Qt::Key_Left);
    EXPECT_EQ(Selection().First, ram);
    // Page keys at the ends of the bar.
    QScrollBar* bar = window->VerticalBar();
    bar->setValue(bar->maximum());
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Selection().First, high);
    bar->setValue(0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Selection().First, flash);
    // Return zooms to the selection.
    window->SelectRegion(REGION_SEGMENT, 0x40000000);
    Key(Qt::Key_Return);
    EXPECT_NEAR(window->Layout().ScaleY * window->Layout().PlotRect.height(), double(high->Size), high->Size * 0.01);
}

// Tool tips: a region names its address and size, a merged group lists its
// regions highest first; the delay is 900 ms, 75 ms while one shows.
TEST_F(MemoryUsageNavigationTest, ToolTipsOfRegionsAndGroups) {
    CToolTip* tip = CToolTip::Instance();
    window->ShowTooltipAt(PixelOf(Region(REGION_SEGMENT, 0)), QPoint(10, 10));
    EXPECT_EQ(tip->Title, QStringLiteral(": 08000000, 65.5k Byte"));  // a segment without a name
    const UsageLayoutItem* group = nullptr;
    for (const UsageLayoutItem& item : window->Layout().Items[REGION_SYMBOL])
        if (item.First != item.Last) group = &item;
    ASSERT_NE(group, nullptr);
    const QPoint inGroup = window->Layout().PlotToPixel.mapRect(window->Layout().Box(*group->First).united(window->Layout().Box(*group->Last))).center().toPoint();
    window->ShowTooltipAt(inGroup, QPoint(10, 10));
    EXPECT_TRUE(tip->Title.startsWith(QStringLiteral("17 Regions: 20002000, 68 Byte"))) << tip->Title.toStdString();
    ASSERT_EQ(tip->GetValues().size(), 17);
    EXPECT_EQ(tip->GetValues().first(), QStringLiteral("20002040, 4 Byte")) << "highest address first";
    EXPECT_EQ(tip->GetValues().last(), QStringLiteral("20002000, 4 Byte"));
    // Sizes as the table of sizes says.
    ZoomOnto(Region(REGION_SYMBOL, 0));
    window->ShowTooltipAt(PixelOf(Region(REGION_SYMBOL, 0)), QPoint(10, 10));
    EXPECT_TRUE(tip->Title.endsWith(QStringLiteral(", 4.1k Byte"))) << tip->Title.toStdString();
    tip->Hide();
    // The delay timer after the mouse rests, once the resize at start-up no longer suppresses tool tips
    // (a second by the clock: nothing but the time passing ends it).
    QTest::qWait(1100);
    Move(QPoint(40, 40), Qt::NoButton);
    EXPECT_TRUE(window->TooltipDelayTimer()->isActive());
    EXPECT_EQ(window->TooltipDelayTimer()->interval(), tip->isVisible() ? 75 : 900);
    window->TooltipDelayTimer()->stop();
    Key(Qt::Key_Home);  // a key suppresses tool tips for a second
    Move(QPoint(60, 60), Qt::NoButton);
    EXPECT_FALSE(window->TooltipDelayTimer()->isActive());
}

// The context menu lists the window's commands in order; an empty window opens none.
TEST_F(MemoryUsageNavigationTest, ContextMenuAndGoToDialog) {
    QStringList entries;
    bool opened = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        opened = true;
        for (QAction* a : menu->actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        menu->close();
    });
    window->OnContextMenuRequested(QPoint(20, 40));
    EXPECT_TRUE(opened);
    EXPECT_EQ(entries.join(","), QStringLiteral("actionMemUsageZoomIn,actionMemUsageZoomOut,actionMemUsageShowAll,-,"
                                                "actionMemUsageGotoDialog,actionMemUsageEditSegments,-,actionWinShowToolbar"));
    EXPECT_FALSE(window->Nav().MenuOpen);
    // Go To: cancelling runs nothing and clears the remembered input.
    QString shown;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = dialog->findChild<QLineEdit*>()->text();
        dialog->reject();
    });
    window->OnActionGotoDialogTriggered();
    EXPECT_EQ(shown, QStringLiteral("0"));
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = dialog->findChild<QLineEdit*>()->text();
        dialog->reject();
    });
    window->OnActionGotoDialogTriggered();
    EXPECT_EQ(shown, QString()) << "the cancelled run cleared the remembered input";
    // Empty: no menu.
    window->Clear();
    opened = false;
    QTimer::singleShot(50, [&] { opened = QApplication::activePopupWidget() != nullptr; if (opened) QApplication::activePopupWidget()->close(); });
    window->OnContextMenuRequested(QPoint(20, 40));
    QTest::qWait(100);  // the check's own 50 ms look: nothing tells that no menu opens
    EXPECT_FALSE(opened);
}

// Painting: a miniature is filled with its type's colour, a merged group has a
// box of its own, the selection frame is 2 pixels wide in the selection colour,
// darker when the window has lost the focus.
TEST_F(MemoryUsageNavigationTest, MiniaturesGroupsAndTheSelectionFrame) {
    const UsageLayout& l = window->Layout();
    const MemMapRegion* ram = Region(REGION_SEGMENT, 1);
    window->SelectRegion(REGION_SEGMENT, 0x20000000);
    QApplication::processEvents();
    QImage image = window->GetCanvas()->grab().toImage();
    const int dpr = int(image.devicePixelRatio());
    const QRectF box = l.PixelBox(*ram);
    auto at = [&](double x, double y) { return image.pixelColor(int(x) * dpr, int(y) * dpr); };
    const QColor focused = at(box.left(), box.center().y());
    EXPECT_EQ(focused.rgb() & 0xFFFFFF, GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT).rgb() & 0xFFFFFF);
    EXPECT_EQ(at(box.left() - 1, box.center().y()).rgb(), focused.rgb()) << "two pixels wide";
    EXPECT_NE(at(box.left() + 2, box.center().y()).rgb(), focused.rgb());
    SetFocus(window->GetCanvas(), nullptr);
    QApplication::processEvents();
    image = window->GetCanvas()->grab().toImage();
    EXPECT_NE(at(box.left(), box.center().y()).rgb(), focused.rgb());
    // A miniature: a symbol box too small for a label, a few pixels high.
    window->ZoomSlider()->setValue(0);
    window->ScaleToFitFile(Region(REGION_SYMBOL, 1)->DisplayStart, 0x200);
    QApplication::processEvents();
    const MemMapRegion* tiny = Region(REGION_SYMBOL, 1);
    const QRectF mini = l.PixelBox(*tiny);
    ASSERT_GE(mini.height(), 2);
    ASSERT_LT(mini.height(), l.LineHeight);
    image = window->GetCanvas()->grab().toImage();
    EXPECT_EQ(at(mini.right() - 3, mini.center().y()).rgb() & 0xFFFFFF, 0xFFFDF7u);
}

}  // namespace
