#pragma once
/// `CLongRangeScrollBar`: a QScrollBar that carries a 64-bit position beside the
/// slider's int position, so a time axis in picoseconds can scroll far beyond
/// the int range. Listeners connect to valueChanged(int) and read `Value`.
#include <QScrollBar>
#include <cstdint>

class CLongRangeScrollBar : public QScrollBar {
public:
    explicit CLongRangeScrollBar(QWidget* parent = nullptr);

    /// 64-bit range 0..INT64_MAX over the slider range 0..INT_MAX.
    void InitRange();
    /// Moves the bar to the 64-bit position v; emits valueChanged even when the
    /// slider cannot show the change.
    void SetValue(uint64_t v);

    uint64_t Maximum = 100;
    uint64_t Value = 0;
    double Scale = 1.0;  ///< slider units per 64-bit unit
    bool SettingValue = false;

protected:
    void sliderChange(SliderChange change) override;
};
