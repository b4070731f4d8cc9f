/*
 * Queues receiver and value pairs and delivers them by slot name; a receiver destroyed before its
 * turn is skipped, since its QPointer has become null.
 */
#include "deferred_calls.h"

#include <QList>
#include <QPair>
#include <QPointer>

namespace {
QList<QPair<QPointer<QObject>, int>>& Pending() {
    static QList<QPair<QPointer<QObject>, int>> list;
    return list;
}
}  // namespace

void AddDeferredCall(QObject* receiver, int value) { Pending().append({receiver, value}); }

void RunDeferredCalls() {
    // Emptying the list first lets a slot add calls without changing the list being walked.
    const auto calls = std::exchange(Pending(), {});
    for (const auto& call : calls)
        if (call.first) QMetaObject::invokeMethod(call.first, "OnDeferredCall", Q_ARG(int, call.second));
}

void ClearDeferredCalls() { Pending().clear(); }
