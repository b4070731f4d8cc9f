#include "status_bar.h"

#include <QCoreApplication>
#include <QThread>

CStatusBar* CStatusBar::GetInstance() {
    static CStatusBar* instance = new CStatusBar(nullptr);
    return instance;
}

CStatusBar::CStatusBar(QObject* parent) : QObject(parent) {
    timer_.setInterval(50);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CStatusBar::OnTimerTimeout);
}

void CStatusBar::Rearm() {
    // A timer needs an event loop's thread; without an application object the
    // state is still kept and shown by the next refresh.
    if (QCoreApplication::instance() && thread() == QThread::currentThread() && !timer_.isActive()) timer_.start();
}

void CStatusBar::SetTempStatusMessage(const QString& text) {
    tempMessage_ = text;
    Rearm();
}

void CStatusBar::SetStatusMessage(const QString& text) {
    // A new state of the target or the connection takes the place of a passing
    // note (a download's completion), which would otherwise stand for good.
    if (text == statusMessage_ && tempMessage_.isEmpty()) return;
    statusMessage_ = text;
    tempMessage_.clear();
    Rearm();
}

void CStatusBar::SetProgressMessage(const QString& text) {
    progressMessage_ = text;
    Rearm();
}

void CStatusBar::SetConnectionInfo(const QString& text) {
    connectionInfo_ = text;
    Rearm();
}

void CStatusBar::SetActiveWindowStatus(const QString& text) {
    windowStatus_ = text;
    Rearm();
}

QString CStatusBar::ShownStatusText() const {
    if (progressVisible_ && !progressMessage_.isEmpty()) return progressMessage_;
    return tempMessage_.isEmpty() ? statusMessage_ : tempMessage_;
}

void CStatusBar::StartProgressCallback(int minimum, int maximum, const QString& message) {
    GetInstance()->SetProgressMessage(message);
    GetInstance()->StartProgress(minimum, maximum);
}
void CStatusBar::SetProgressValueCallback(int value) { GetInstance()->SetProgressValue(value); }
void CStatusBar::EndProgressCallback() { GetInstance()->EndProgress(); }

void CStatusBar::StartProgress(int minimum, int maximum, bool deferred) {
    canceled_ = false;
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = minimum;
    finished_ = false;
    pendingStart_ = deferred;
    if (!deferred) progressVisible_ = true;
    Rearm();
}

void CStatusBar::SetProgressValue(int value) {
    value_ = value;
    Rearm();
}

void CStatusBar::EndProgress() {
    canceled_ = false;
    finished_ = true;
    Rearm();
}

void CStatusBar::OnTimerTimeout() {
    if (pendingStart_) {
        progressVisible_ = true;
        pendingStart_ = false;
    }
    if (finished_) progressVisible_ = false;
    emit Refreshed();
}
