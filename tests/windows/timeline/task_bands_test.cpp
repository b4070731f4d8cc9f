// The task bands' layout without widgets: one position per picosecond and per
// pixel unless a case says otherwise, the plot starting at x 0.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "task_bands.h"

namespace {

TaskBandInput Input(const std::vector<int64_t>& starts, int64_t count, double pixelWidth = 1, int width = 1000) {
    TaskBandInput in;
    auto s = std::make_shared<const std::vector<int64_t>>(starts);
    in.recordCount = int64_t(s->size());
    in.recordPos = [s](int64_t i) { return (*s)[size_t(i)]; };
    in.positionCount = count;
    in.itemTime = [](double p) { return int64_t(p); };
    in.positionAt = [](int64_t t) { return t; };
    in.pixelWidth = pixelWidth;
    in.widgetWidth = width;
    in.dataLeft = 0;
    in.dataRight = count;
    return in;
}

TEST(TaskBands, OneTaskDrawsNothing) {
    const TaskBandLayout l = LayoutTaskBands(Input({100}, 500));
    EXPECT_FALSE(l.drawn);
    EXPECT_TRUE(l.bands.isEmpty());
    EXPECT_TRUE(l.switchXs.isEmpty());
}

TEST(TaskBands, SwitchesCloserThanFourPixelsShareALine) {
    EXPECT_EQ(LayoutTaskBands(Input({0, 100, 103}, 500)).switchXs, (QList<int>{100}));
    EXPECT_EQ(LayoutTaskBands(Input({0, 100, 104}, 500)).switchXs, (QList<int>{100, 104}));
}

TEST(TaskBands, ATaskShorterThanAPixelHasNoBandButItsLine) {
    // 10 ps per pixel: the task from 400 to 405 is half a pixel wide.
    const TaskBandLayout l = LayoutTaskBands(Input({0, 400, 405, 800}, 1000, 10, 100));
    EXPECT_EQ(l.switchXs, (QList<int>{40, 80})) << "the short task's line at 40 stands for both switches";
    QList<std::pair<int, int>> bands;
    for (const TaskBand& b : l.bands) bands.append({int(b.left), int(b.right)});
    EXPECT_EQ(bands, (QList<std::pair<int, int>>{{40, 80}, {80, 100}}));
}

TEST(TaskBands, BandsAlternateAndTheFirstTaskShowsTheBackground) {
    const TaskBandLayout l = LayoutTaskBands(Input({0, 200, 500, 700}, 1000));
    ASSERT_TRUE(l.drawn);
    EXPECT_EQ(l.backgroundLeft, 0);
    EXPECT_EQ(l.backgroundRight, 999);
    ASSERT_EQ(l.bands.size(), 3) << "the task at the left edge gets none";
    EXPECT_EQ(l.bands[0].left, 200);
    EXPECT_EQ(l.bands[0].right, 500);
    EXPECT_EQ(l.bands[2].right, 1000) << "the last task runs to the end of the analysis";
    // Parity counts from the end of the table: 4 - 1, 4 - 2, 4 - 3.
    EXPECT_FALSE(l.bands[0].even);
    EXPECT_TRUE(l.bands[1].even);
    EXPECT_FALSE(l.bands[2].even);
    EXPECT_EQ(l.switchXs, (QList<int>{200, 500, 700}));
}

TEST(TaskBands, LabelsNeedRoomBesideTheirNeighbours) {
    const QList<int> xs = {100, 150, 400};
    int width = 70;  // a label of 70 pixels was drawn before
    EXPECT_EQ(TaskSwitchLabels(xs, 70, &width), (QList<int>{2}));
    width = 0;  // the first paint after start
    EXPECT_EQ(TaskSwitchLabels(xs, 70, &width), (QList<int>{0, 2}));
    EXPECT_EQ(width, 70);
}

}  // namespace
