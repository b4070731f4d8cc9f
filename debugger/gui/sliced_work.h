#pragma once
/// `CSlicedWork`: work done a bounded slice at a time from the event loop, so
/// that what is queued meanwhile (the automation port's statements, input,
/// repaints) is served between two slices. A caller that needs the result
/// finishes the rest at once.

#include <QObject>
#include <QTimer>

#include <functional>

class CSlicedWork : public QObject {
public:
    /// One slice; false once nothing is left.
    using Slice = std::function<bool()>;

    explicit CSlicedWork(QObject* parent = nullptr);

    /// Runs the first slice at once (a small job is done before this returns)
    /// and the others from the event loop; `done` follows the last. Work still
    /// going is finished first. True while slices are left. Not from within a slice.
    bool Start(Slice slice, std::function<void()> done = {});
    bool Active() const { return slice_ && !cancelled_; }
    /// Runs what is left at once, then `done`. Nothing from within a slice.
    void Finish();
    /// Drops what is left; `done` is not called.
    void Cancel();

private:
    /// One slice; at the last, the end (`done`). False once nothing is left.
    bool Step();

    Slice slice_;
    std::function<void()> done_;
    QTimer timer_;
    bool inSlice_ = false, cancelled_ = false;
};
