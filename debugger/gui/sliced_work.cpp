#include "sliced_work.h"

#include <utility>

CSlicedWork::CSlicedWork(QObject* parent) : QObject(parent) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

bool CSlicedWork::Start(Slice slice, std::function<void()> done) {
    Finish();
    slice_ = std::move(slice);
    done_ = std::move(done);
    if (!Step()) return false;
    timer_.start();
    return true;
}

bool CSlicedWork::Step() {
    if (!slice_ || inSlice_) return bool(slice_);
    inSlice_ = true;
    const bool more = slice_();
    inSlice_ = false;
    if (cancelled_) {  // from within the slice, which could not be dropped while it ran
        cancelled_ = false;
        slice_ = nullptr;
        return false;
    }
    if (more) return true;
    timer_.stop();
    slice_ = nullptr;
    // Taken first: the end may start the next job.
    if (std::function<void()> done = std::exchange(done_, nullptr)) done();
    return false;
}

void CSlicedWork::Finish() {
    if (inSlice_) return;
    while (Step()) {
    }
}

void CSlicedWork::Cancel() {
    timer_.stop();
    done_ = nullptr;
    if (inSlice_) cancelled_ = true;
    else slice_ = nullptr;
}
