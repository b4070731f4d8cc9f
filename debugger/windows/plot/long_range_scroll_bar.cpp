#include "long_range_scroll_bar.h"

#include <climits>

CLongRangeScrollBar::CLongRangeScrollBar(QWidget* parent) : QScrollBar(parent) {}

void CLongRangeScrollBar::InitRange() {
    Maximum = static_cast<uint64_t>(INT64_MAX);
    QAbstractSlider::setRange(0, INT_MAX);
    Scale = static_cast<double>(maximum()) / static_cast<double>(Maximum);
}

void CLongRangeScrollBar::SetValue(uint64_t v) {
    const int s = static_cast<int>(Scale * static_cast<double>(v));
    const int old = value();
    SettingValue = true;
    const uint64_t previous = Value;
    Value = v;
    QAbstractSlider::setValue(s);
    SettingValue = false;
    // The slider did not move but the 64-bit position did: listeners must hear of it.
    if (s == old && v != previous) emit valueChanged(s);
}

void CLongRangeScrollBar::sliderChange(SliderChange change) {
    if (change != QAbstractSlider::SliderStepsChange && !SettingValue) {
        // The scaled division cannot reach the exact end; the end of the bar is the maximum.
        if (value() < maximum())
            Value = static_cast<uint64_t>(static_cast<double>(value()) / Scale);
        else
            Value = Maximum;
    }
    QScrollBar::sliderChange(change);
}
