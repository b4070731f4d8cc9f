#pragma once
/// `CDockableWidget`: a small panel floating over its parent widget (the plots
/// place one over their drawing). It is dragged with the left button, snaps to
/// an edge it comes near, keeps its distance to the edges it is anchored to
/// while the parent is resized, and first goes to the parent's top-right corner.
#include <QTimer>
#include <QWidget>

class CDockableWidget : public QWidget {
    Q_OBJECT
public:
    explicit CDockableWidget(QWidget* parent);
    /// Moves the panel, snapping to an edge within 6 pixels of it.
    void MoveTo(QPoint pos);
    Qt::Alignment Anchoring() const { return anchoring_; }
    /// Where the panel goes 250 ms after its parent is next shown ((-1, -1): nowhere).
    void SetPendingPos(QPoint pos) { pendingPos_ = pos; }
    QPoint PendingPos() const { return pendingPos_; }

protected:
    bool eventFilter(QObject* source, QEvent* event) override;

private slots:
    void OnShowAndDelay();

private:
    void FollowParentResize();

    QTimer showTimer_;
    bool dragBlocked_ = false;
    QPoint pendingPos_{10000, -10000};
    int rightGap_ = 0;
    int bottomGap_ = 0;
    QPoint pressPos_;
    QPoint startPos_;
    Qt::Alignment anchoring_;
};
