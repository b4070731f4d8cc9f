#pragma once
// Triggers a menu action (or runs a call) that opens a modal dialog, and runs
// `drive` on that dialog once it is the active modal widget (while exec() waits).

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <functional>

template <typename Dialog>
bool DriveModalDialog(const std::function<void()>& trigger, const std::function<void(Dialog*)>& drive) {
    bool driven = false;
    std::function<void()> step = [&] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, step);
            return;
        }
        driven = true;
        drive(dialog);
    };
    QTimer::singleShot(0, step);
    trigger();
    return driven;
}

template <typename Dialog>
bool DriveModalDialog(QAction* action, const std::function<void(Dialog*)>& drive) {
    return DriveModalDialog<Dialog>([action] { action->trigger(); }, drive);
}
