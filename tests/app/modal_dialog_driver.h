#pragma once
// Triggers a menu action (or runs a call) that opens a modal dialog, and runs
// `drive` on that dialog once it is the active modal widget (while exec() waits).
// Calls nest: a drive may open a sub-dialog the same way.

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <functional>

template <typename Dialog>
bool DriveModalDialog(const std::function<void()>& trigger, const std::function<void(Dialog*)>& drive) {
    bool driven = false;
    // The poll lives as long as this call: when no dialog came, it ends with it.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || driven) return;
        poll.stop();
        driven = true;
        drive(dialog);
    });
    poll.start();
    trigger();
    return driven;
}

template <typename Dialog>
bool DriveModalDialog(QAction* action, const std::function<void(Dialog*)>& drive) {
    return DriveModalDialog<Dialog>([action] { action->trigger(); }, drive);
}
