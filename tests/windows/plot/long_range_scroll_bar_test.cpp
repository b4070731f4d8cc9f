// The 64-bit scroll bar: positions that share one slider position still notify,
// the end of the bar is exactly INT64_MAX, and step changes keep the position.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>

#include "long_range_scroll_bar.h"

// A bar holds one position twice: as the exact 64-bit Value and as the int that Qt's slider can
// show, tied together by Scale. The tests write from either side, through SetValue or Qt's own
// setValue, then check the other number and the valueChanged notices.
TEST(LongRangeScrollBar, InitRangeMapsTheSliderOntoInt64) {
    CLongRangeScrollBar bar;
    bar.InitRange();
    EXPECT_EQ(bar.maximum(), INT_MAX);
    EXPECT_EQ(bar.Maximum, static_cast<uint64_t>(INT64_MAX));
    EXPECT_DOUBLE_EQ(bar.Scale, 2147483647.0 / 9223372036854775807.0);
}

TEST(LongRangeScrollBar, SetValueKeepsTheExact64BitPosition) {
    struct Case {
        uint64_t value;
        int slider;
    };
    const uint64_t max = static_cast<uint64_t>(INT64_MAX);
    // Scale is about 2^-32, so 4294967296 lies about one slider unit up, while 0 and 1 share unit
    // 0.
    const Case cases[] = {{0, 0}, {1, 0}, {4294967296ULL, 1}, {max / 2, INT_MAX / 2}, {max, INT_MAX}};
    CLongRangeScrollBar bar;
    bar.InitRange();
    for (const Case& c : cases) {
        bar.SetValue(c.value);
        EXPECT_EQ(bar.Value, c.value);
        EXPECT_NEAR(bar.value(), c.slider, 1) << c.value;
    }
}

TEST(LongRangeScrollBar, ValuesOnOneSliderPositionStillNotify) {
    CLongRangeScrollBar bar;
    bar.InitRange();
    QSignalSpy spy(&bar, &QScrollBar::valueChanged);
    bar.SetValue(0);
    EXPECT_EQ(spy.count(), 0) << "the same position and slider emit nothing";
    bar.SetValue(1);
    EXPECT_EQ(spy.count(), 1) << "a 64-bit change under one slider position still notifies";
    EXPECT_EQ(bar.Value, 1u);
    bar.SetValue(1);
    EXPECT_EQ(spy.count(), 1);
}

TEST(LongRangeScrollBar, SliderMovesSetTheScaledPositionAndTheEndIsExact) {
    CLongRangeScrollBar bar;
    bar.InitRange();
    // A double cannot hold INT64_MAX and rounds it to 2^63, so a plain division by Scale cannot
    // give this end value.
    bar.setValue(INT_MAX);  // as a drag to the end
    EXPECT_EQ(bar.Value, static_cast<uint64_t>(INT64_MAX));
    bar.setValue(1000);
    EXPECT_EQ(bar.Value, static_cast<uint64_t>(1000 / bar.Scale));
    const uint64_t before = bar.Value;
    bar.setSingleStep(77);
    bar.setPageStep(12345);
    EXPECT_EQ(bar.Value, before) << "a step change leaves the position";
}

TEST(LongRangeScrollBar, ListenersReadTheUpdatedPosition) {
    CLongRangeScrollBar bar;
    bar.InitRange();
    uint64_t seen = 0;
    // The slot ignores its int argument and reads Value, so Value must be stored before the signal
    // goes out.
    QObject::connect(&bar, &QScrollBar::valueChanged, [&](int) { seen = bar.Value; });
    bar.setValue(INT_MAX);
    EXPECT_EQ(seen, static_cast<uint64_t>(INT64_MAX));
}
