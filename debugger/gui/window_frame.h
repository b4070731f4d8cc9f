#pragma once
/// The form every debug window carries: the twelve window actions (display
/// formats, Clear, Add, tool-bar switch, Export, refresh policy) and the panel
/// that replaces the window's contents while it has nothing to show.

#include <QAction>
#include <QActionGroup>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

struct CWindowForm {
    QAction* actionWinSetDisplayFormatAuto = nullptr;
    QAction* actionWinSetDisplayFormatBinary = nullptr;
    QAction* actionWinSetDisplayFormatDec = nullptr;
    QAction* actionWinSetDisplayFormatHex = nullptr;
    QAction* actionWinSetDisplayFormatChar = nullptr;
    QAction* actionWinClear = nullptr;
    QAction* actionWinAdd = nullptr;
    QAction* actionWinShowToolbar = nullptr;
    QAction* actionWinExport = nullptr;
    QAction* actionWinSetRefreshWhenRunning = nullptr;
    QAction* actionWinSetRefreshWhenHalted = nullptr;
    QAction* actionWinRefresh = nullptr;
    QActionGroup* displayFormatGroup = nullptr;

    QFrame* buttonFrame = nullptr;
    QFrame* frameOuter = nullptr;
    QFrame* frameLabel = nullptr;
    QLabel* labelEmptyWindow = nullptr;
    QFrame* buttonFrameInner = nullptr;
    QPushButton* buttonEmptyWindow = nullptr;

    /// Builds the actions and the panel as children of the window.
    void SetupUi(QWidget* window);
    /// The twelve actions in declaration order.
    QList<QAction*> Actions() const;
};
