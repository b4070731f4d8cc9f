#pragma once
// The longest wait of the event loop while something runs on the GUI thread:
// a 10 ms timer notes the largest gap between its ticks.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kelvo::test {

/// The longest gap between event-loop ticks (ms) from now until `done` holds
/// or `ms` pass, and 200 ms beyond (the rest of what the event brings).
inline qint64 LongestEventLoopStall(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    beat.start();
    (void)QTest::qWaitFor(done, ms);
    QTest::qWait(200);
    return std::max(longest, since.elapsed());
}

}  // namespace kelvo::test
