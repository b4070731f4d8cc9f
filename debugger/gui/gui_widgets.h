#pragma once
/// Widget helpers of the window layer: the main window, icons and pixmaps from
/// the application's resources (cached; the program-counter arrows drawn in
/// their preference colours), small generated pictures, painting helpers, and
/// the small functions that place, style and decorate widgets the same way
/// everywhere.

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <cstdint>

class QDialog;
class QImage;
class QPainter;
class QToolBar;
class QWidget;

namespace GuiUtil {

/// The first top-level widget named "MainWindow", or null.
QWidget* GetMainWindow();
/// Gives `widget` the focus after an edit inside `area` ended, unless the focus has
/// gone to a widget outside `area` meanwhile: an edit that ends because the user
/// clicked another input leaves that input the focus and its keys.
void FocusAfterEdit(QWidget* widget, const QWidget* area);
/// A path (with "/" or "\\") is loaded as a file; other names are looked up in
/// ":/Resources/Icons/" then ":/Resources/Logos/". The arrow icons are tinted
/// with their preference colour (focused or not). Cached by a 32-bit key.
const QPixmap& GetPixmap(const QString& name, bool focused = false);
/// The cached icon of an icon file name.
const QIcon& GetIcon(const QString& name);
/// Each pixel keeps its alpha and (brightened) value and takes the colour's hue and saturation.
QPixmap TintPixmap(const QPixmap& pixmap, const QColor& color);
QPixmap MakeColorSwatch(const QColor& color);
QPixmap MakeColorArrow(const QColor& color);
QPixmap MakeTwoColorPixmap(const QColor& first, const QColor& second, int width, int height);
/// The image, 10 pixels wider, drawn right of a margin filled with `fill`.
void AddImageLeftMargin(QImage& image, const QColor& fill);
/// A tree expander box with a minus (expanded) or plus sign.
void DrawBorder(const QRect& rect, QPainter* painter, bool expanded);
/// The value right-aligned in groups of three digits, half a digit apart.
void DrawGroupedNumber(uint64_t value, QPainter* painter, const QRect& rect, int digitWidth, bool bold);
QDialog* FindParentDialog(QWidget* widget);
void SetBackgroundColor(QWidget* widget, const QColor& color);
void ApplyBackgroundColor(QWidget* widget, QPalette::ColorRole role);
/// Moves a widget, keeping its size, so that it is centred over its parent.
void PlaceOverParent(QWidget* widget);
void PlaceOverWidget(QWidget* widget, QWidget* other);
/// Dialog title bar with only the close button, the text font, the grid colour.
void SetTableStyleSheet(QWidget* dialog);
void SetWidgetFont(QWidget* widget, const QFont& font);
/// Fixed height 26; actions with a menu pop it up at once.
void InitToolBar(QToolBar* toolBar);
/// A plain separator for an empty title, else a titled CMenuSeparator.
void AddSeparator(QWidget* widget, const QString& title);
/// "Ctrl+Shift+Alt+" (the ones held) and the key's portable text.
QString GetShortcutText(int key, Qt::KeyboardModifiers modifiers);
/// "left,top,right,bottom".
QString RectToString(const QRect& rect);
/// The screens' geometry, for the log.
QString GetScreenInfoText();
/// Whether bits of `mask` are set in the preference "Session information not to be saved".
bool IsSessionSaveExcluded(int mask);
/// Makes sure the icon resources are registered (static libraries need it).
void InitResources();

}  // namespace GuiUtil
