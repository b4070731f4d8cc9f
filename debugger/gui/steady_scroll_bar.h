#pragma once
/// `CSteadyScrollBar`: a QScrollBar that repaints on a range or step change only
/// when its look changes. A plain scroll bar repaints itself on every such
/// change, even when its slider stays where it was; a view that grows its
/// content in many small steps (the instruction trace's rebuild) then pays a
/// whole scroll bar paint per step for nothing.
#include <QRect>
#include <QScrollBar>
#include <QStyle>

#include <optional>

class CSteadyScrollBar : public QScrollBar {
public:
    CSteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// What the style paints a scroll bar from: its rectangle, the slider's
    /// rectangle, whether it sits at either end, its state and the hovered or
    /// pressed part.
    struct Look {
        QRect rect, slider;
        bool atMinimum = false, atMaximum = false, empty = false;
        QStyle::State state;
        QStyle::SubControls active;
        bool operator==(const Look& o) const {
            return rect == o.rect && slider == o.slider && atMinimum == o.atMinimum && atMaximum == o.atMaximum &&
                   empty == o.empty && state == o.state && active == o.active;
        }
    };
    Look CurrentLook() const;

    std::optional<Look> painted_;
};
