#pragma once
/// Widget helpers of the window layer: the main window, icons and pixmaps from
/// the application's resources (cached), and small widget utilities.

#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace GuiUtil {

/// The first top-level widget named "MainWindow", or null.
QWidget* GetMainWindow();
/// A path (with "/" or "\\") is loaded as a file; other names are looked up in
/// ":/Resources/Icons/" then ":/Resources/Logos/". Cached per name and flag.
QPixmap GetPixmap(const QString& name, bool flag = false);
/// The cached icon of an icon file name.
QIcon GetIcon(const QString& name);
/// Moves a widget, keeping its size, so that it is centred over its parent.
void PlaceOverParent(QWidget* widget);
/// Makes sure the icon resources are registered (static libraries need it).
void InitResources();

}  // namespace GuiUtil
