#pragma once
/// `CInput`: which device gave the most recent input (wheel, keyboard, mouse
/// button), and whether a key press would change text if it reached an editor
/// (read-only views tell editing keys from navigation keys with it).
#include <QObject>

class QKeyEvent;

class CInput : public QObject {
public:
    enum Kind { None = 0, Wheel = 1, Key = 2, MouseButton = 3 };
    /// The one observer; the first call installs it on the application.
    static CInput* Instance();
    static bool IsEditKey(const QKeyEvent* event);
    int lastInputKind = None;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CInput() = default;
};

/// Whether the focus is on a control that turns values with keys (tool button, combo box, slider).
bool IsFocusOnValueControl();
