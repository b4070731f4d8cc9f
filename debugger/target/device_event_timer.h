#pragma once
/// `CDeviceEventTimer`: the GUI thread's delivery timer of the target-to-GUI
/// ring. Single-shot with 1 ms; each tick delivers up to 10 records and starts
/// again while records keep coming, so the GUI stays responsive under a flood.

#include <QTimer>

class CDeviceEventTimer : public QTimer {
public:
    explicit CDeviceEventTimer(QObject* parent = nullptr);
    ~CDeviceEventTimer() override;

protected:
    void timerEvent(QTimerEvent* event) override;
};
