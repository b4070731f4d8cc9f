#pragma once
/// The main window's tool bars.

#include <QToolBar>

class CToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBar(QWidget* parent = nullptr) : QToolBar(parent) {}
    /// True when the bar holds no action (a custom button is an action too).
    bool IsEmpty() const { return actions().isEmpty(); }
};
