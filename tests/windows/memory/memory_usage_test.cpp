// The memory usage window offscreen on maps built here: which columns show,
// the fixed break of a squeezed gap at every zoom, merging of tiny regions,
// zoom, selection by click, the colours of the boxes in grabbed pixels, and
// emptying the map while regions are laid out and selected (under ASan).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include "memory_map.h"
#include "memory_usage_window.h"

namespace {

class MemoryUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        window = std::make_unique<CMemoryUsageWindow>(nullptr, QStringLiteral("Memory Usage"));
        window->resize(600, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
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
    for (int zoom : {UsageLayout::kZoomMax / 2, UsageLayout::kZoomMax * 3 / 4, UsageLayout::kZoomMax}) {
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

}  // namespace
