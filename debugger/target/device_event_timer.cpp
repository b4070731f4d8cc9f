/*
 * Links producers on any thread to event delivery in the GUI thread: a post queues a start of the
 * registered timer, whose ticks drain the ring and rearm until one finds nothing.
 */
#include "device_event_timer.h"

#include <QMetaObject>

#include <atomic>

#include "device_events.h"

namespace {

std::atomic<CDeviceEventTimer*> g_timer{nullptr};

// Called by producers on any thread: start the timer in its own thread.
void WakeGui() {
    if (CDeviceEventTimer* t = g_timer.load())
        QMetaObject::invokeMethod(t, [t] {
            // Tested in the timer's own thread; a running timer is left alone, so repeated posts
            // do not postpone its tick.
            if (!t->isActive()) t->start(1);
        }, Qt::QueuedConnection);
}

}  // namespace

CDeviceEventTimer::CDeviceEventTimer(QObject* parent) : QTimer(parent) {
    setSingleShot(true);
    setInterval(1);
    CDeviceEventWorker::Reset();
    CDeviceEventWorker::SetGuiThread();
    g_timer.store(this);
    CDeviceEventWorker::SetWakeGuiFunc(&WakeGui);
}

CDeviceEventTimer::~CDeviceEventTimer() {
    CDeviceEventWorker::SetWakeGuiFunc(nullptr);
    g_timer.store(nullptr);
}

void CDeviceEventTimer::timerEvent(QTimerEvent* event) {
    QTimer::timerEvent(event);
    const int taken = CDeviceEventWorker::DrainEvents();
    if (taken == 0) stop();
    else start(1);
}
