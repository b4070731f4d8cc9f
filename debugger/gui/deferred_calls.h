#pragma once
/// Work postponed while a standard message box is open: an object and an
/// integer, delivered later by calling the object's OnDeferredCall(int) slot.

#include <QObject>

void AddDeferredCall(QObject* receiver, int value);
/// Delivers the pending calls in the order they were added; calls added during
/// the delivery wait for the next run.
void RunDeferredCalls();
/// Drops the pending calls without delivering them.
void ClearDeferredCalls();
