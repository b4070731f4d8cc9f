#include "steady_scroll_bar.h"

#include <QStyleOptionSlider>

CSteadyScrollBar::CSteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

CSteadyScrollBar::Look CSteadyScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.rect = option.rect;
    look.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = option.sliderValue == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum;
    look.empty = option.minimum == option.maximum;
    look.state = option.state;
    look.active = option.activeSubControls;
    return look;
}

void CSteadyScrollBar::sliderChange(SliderChange change) {
    // A value change always repaints (and runs the scroll bar's own page-step
    // handling); a range or step change only when it shows.
    if (change != SliderValueChange && painted_ && *painted_ == CurrentLook()) return;
    QScrollBar::sliderChange(change);
}

void CSteadyScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = CurrentLook();
    QScrollBar::paintEvent(event);
}
