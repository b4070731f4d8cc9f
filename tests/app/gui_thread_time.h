#pragma once
// The processor time the GUI thread spends while something runs on it: what a
// handler holding the GUI costs, in a figure a loaded machine cannot inflate (a
// wall-clock gap grows with every process that shares the cores).
#include <QTest>

#include <ctime>
#include <functional>

namespace kelvo::test {

/// The calling thread's processor time so far (ms).
inline qint64 ThreadProcessorMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

/// The calling thread's processor time (ms) from now until `done` holds (the
/// product's echo), or over `ms` when nothing is to come: a handler that should
/// not run would spend its budget there. Call it on the GUI thread: the events it
/// waits through run there.
inline qint64 GuiThreadProcessorMs(const std::function<bool()>& done, int ms = 30000) {
    const qint64 start = ThreadProcessorMs();
    (void)QTest::qWaitFor(done, ms);
    return ThreadProcessorMs() - start;
}

}  // namespace kelvo::test
