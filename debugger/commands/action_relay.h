#pragma once
/// Runs a command slot between the two announcements of the invocation
/// protocol: one trigger of the action emits ActionTriggered(action), runs the
/// slot, then emits ActionPerformed(action). Every window that owns command
/// actions holds one relay and forwards its two signals (the console listens).

#include <QAction>
#include <QObject>

class CActionRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Connects `action`'s triggered() to `slot` of `receiver` with the two
    /// announcements around it.
    template <typename Receiver, typename Slot>
    void ConnectAction(QAction* action, Receiver* receiver, Slot slot) {
        connect(action, &QAction::triggered, this, [this, action] { emit ActionTriggered(action); });
        connect(action, &QAction::triggered, receiver, slot);
        connect(action, &QAction::triggered, this, [this, action] { emit ActionPerformed(action); });
    }

    /// The same with the after-announcement only: for commands whose output is
    /// their text (Util.Log), which the console must not echo before they run,
    /// but whose errors it still prints.
    template <typename Receiver, typename Slot>
    void ConnectActionAnnouncedAfter(QAction* action, Receiver* receiver, Slot slot) {
        connect(action, &QAction::triggered, receiver, slot);
        connect(action, &QAction::triggered, this, [this, action] { emit ActionPerformed(action); });
    }

signals:
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);
};
