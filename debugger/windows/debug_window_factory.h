#pragma once
/// Creation of the debug windows by class name. The main window asks here for
/// every window of its creation table; a class without a real window yet gets
/// null, and the main window shows a placeholder for it.

#include <QString>

class CWindow;
class QWidget;

/// A new window of class `className` named `name` under `parent`, or null when
/// the class has no window yet.
CWindow* CreateDebugWindow(const QString& className, QWidget* parent, const QString& name);
