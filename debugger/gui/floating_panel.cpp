/*
 * Drags a child panel inside its parent, snaps it to nearby edges and holds its distance to the
 * nearer ones when the parent is resized. Event filters on the panel and its parent drive this.
 * MoveTo records the gaps and anchors that FollowParentResize later reads.
 */
#include "floating_panel.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>

CDockableWidget::CDockableWidget(QWidget* parent) : QWidget(parent) {
    showTimer_.setParent(this);
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(250);
    connect(&showTimer_, &QTimer::timeout, this, &CDockableWidget::OnShowAndDelay);
    installEventFilter(this);
    if (parent) parent->installEventFilter(this);
}

void CDockableWidget::MoveTo(QPoint pos) {
    const QWidget* p = parentWidget();
    if (!p) return move(pos);
    const int W = p->rect().width(), H = p->rect().height();
    const int w = width(), h = height();
    int x = pos.x(), y = pos.y();
    // Compared in floating point: the far-off first placement must not overflow.
    if (double(x) + w > double(W) - 6)
        x = W - w + 1;
    else if (x < 7)
        x = 0;
    if (double(y) + h > double(H) - 6)
        y = H - h + 1;
    else if (y < 7)
        y = 0;
    move(x, y);
    // Taken after the move, from the snapped position. With W 800 and w 200, x 400 leaves a gap of
    // 200 and anchors right; x 300 ties and stays left.
    rightGap_ = (W - 1) - geometry().right();
    bottomGap_ = (H - 1) - geometry().bottom();
    anchoring_ = {};
    if (x > rightGap_) anchoring_ |= Qt::AlignRight;
    if (y > bottomGap_) anchoring_ |= Qt::AlignBottom;
}

void CDockableWidget::OnShowAndDelay() {
    MoveTo(pendingPos_);
    // (-1, -1) means nothing is pending, so later shows of the parent leave the panel alone.
    pendingPos_ = QPoint(-1, -1);
}

// Bypasses MoveTo to keep the recorded gaps: a right-anchored panel squeezed by a small parent
// regains its old gap once the parent grows.
void CDockableWidget::FollowParentResize() {
    const QWidget* p = parentWidget();
    const int W = p->width(), H = p->height();
    int x = this->x(), y = this->y();
    if (anchoring_ & Qt::AlignRight) x = W - width() - rightGap_;
    if (anchoring_ & Qt::AlignBottom) y = H - height() - bottomGap_;
    if (x + width() > W) x = W - width();
    if (y + height() > H) y = H - height();
    // Zero wins last, so a panel larger than its parent keeps its top left corner visible.
    move(std::max(x, 0), std::max(y, 0));
}

bool CDockableWidget::eventFilter(QObject* source, QEvent* event) {
    if (source == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            pressPos_ = me->globalPosition().toPoint();
            startPos_ = pos();
            QWidget* child = childAt(me->position().toPoint());
            dragBlocked_ = qobject_cast<QComboBox*>(child) || qobject_cast<QCheckBox*>(child) ||
                           qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child);
            if (parentWidget()) parentWidget()->setFocus();
            return true;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Global coordinates, measured from the press, stay valid while the panel itself moves
            // under the cursor.
            if (!dragBlocked_ && (me->buttons() & Qt::LeftButton))
                MoveTo(startPos_ + me->globalPosition().toPoint() - pressPos_);
            return true;
        }
        case QEvent::MouseButtonRelease: return true;
        // A new size changes the gaps, so snap and record again.
        case QEvent::Resize: MoveTo(pos()); return false;
        default: return false;
        }
    }
    if (source == parentWidget()) {
        if (event->type() == QEvent::Show && pendingPos_ != QPoint(-1, -1)) showTimer_.start();
        if (event->type() == QEvent::Resize) FollowParentResize();
    }
    return false;
}
