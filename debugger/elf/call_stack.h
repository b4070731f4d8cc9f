#pragma once
/// The call stack's notifications, the part every debug window listens to:
/// a frame's values were evaluated, or the unwinding of the stack finished.
/// The unwinder itself emits them; until it exists nothing does.

#include <QObject>

class CCallStack : public QObject {
    Q_OBJECT
public:
    /// The one call stack, constructed on first use (GUI thread).
    static CCallStack* GetInstance();

signals:
    /// `count` values with their status bytes (0 valid) of the frame at `stackPos`.
    void EvalFrameDone(int stackPos, quint32 count, quint64* values, quint8* status);
    void UnwindComplete();

private:
    CCallStack() = default;
};
