#pragma once
/// The waits of the screenshot programs between their steps: each step runs once what
/// the one before showed is on the screen (its window mapped and exposed, and the
/// events that paint it handled), or once a modal dialog it opened is, instead of
/// after a fixed pause, which a loaded machine outran (a picture of a window half
/// drawn, or of none).
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace kelvo::test {

/// The widget's top-level window is mapped, exposed and painted.
inline bool IsOnScreen(QWidget* widget) {
    QWidget* top = widget ? widget->window() : nullptr;
    return top && top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed();
}

/// Runs `action` once `ready` holds (checked every 10 ms on the GUI thread) and the
/// events queued by then (the paints) are handled.
inline void WhenReady(std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        action();
    });
    timer->start(10);
}

/// Runs `action` once every widget given is on the screen.
inline void WhenShown(QList<QPointer<QWidget>> widgets, std::function<void()> action) {
    WhenReady(
        [widgets] {
            for (const QPointer<QWidget>& w : widgets)
                if (!IsOnScreen(w)) return false;
            return true;
        },
        std::move(action));
}

/// Runs `action` with the modal dialog once one is open and on the screen that was not
/// open when the wait was set (of the class named, when one is: a first start's
/// new-project wizard may be open too). Set it before the command that opens the dialog
/// and waits in it.
inline void WhenModalDialogShown(std::function<void(QDialog*)> action, const char* className = nullptr) {
    const QPointer<QWidget> before = QApplication::activeModalWidget();
    const auto wanted = [before, className]() -> QDialog* {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == before || (className && !dialog->inherits(className))) return nullptr;
        return IsOnScreen(dialog) ? dialog : nullptr;
    };
    WhenReady([wanted] { return wanted() != nullptr; },
              [wanted, action = std::move(action)] {
                  if (QDialog* dialog = wanted()) action(dialog);
              });
}

/// A main window shown with no recent project opens the new-project wizard, as on a
/// first start, and waits in it: no one answers it here, so it is rejected whenever it is
/// the open modal, unless the program set the application property
/// "kelvoScreenshotDrivesWizard" (it opens the wizard to take its picture).
inline void RejectFirstStartWizard() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == QLatin1String("ProjectWizard") &&
            !qApp->property("kelvoScreenshotDrivesWizard").toBool())
            dialog->reject();
    });
    timer->start(10);
}

}  // namespace kelvo::test
