/*
 * Supplies the window layer with cached images, small drawn symbols, and helpers for placing,
 * styling and describing widgets. An image request first makes sure the resources and the colour
 * callback are set up, then looks in a cache, and only then loads and, for certain arrows, tints
 * the picture. When a preference colour changes, the callback removes the affected arrows from
 * that cache, and the next request draws them again. Most of the other helpers keep no state and
 * work only on the widget or painter they are given.
 */
#include "gui_widgets.h"

#include <QApplication>
#include <cmath>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "menu_separator.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "string_hash.h"
#include "sysvar.h"
#include "sysvar_ids.h"

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function at global scope.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

QHash<uint32_t, QPixmap>& PixmapCache() {
    static QHash<uint32_t, QPixmap> cache;
    return cache;
}

// Swaps the halves of the hash and puts the focus state into the lowest bit: 0x12345678 gives
// 0x56781234 unfocused and 0x56781235 focused. OnPreferenceColorChanged must build its keys the
// same way to find the entries.
uint32_t PixmapKey(const QString& name, bool focused) {
    const uint32_t h = UtilHashString(name);
    return ((h << 16) | (h >> 16)) ^ (focused ? 1u : 0u);
}

// The arrows drawn in a preference colour: names, focused colour, unfocused colour.
struct ArrowIcon {
    const char* name;
    int focusedColor;
    int unfocusedColor;
};
// The names are compared exactly with the one passed to GetPixmap, so a new tinted arrow needs its
// own row here.
constexpr ArrowIcon kArrows[] = {
    {"arrow-pc.png", COLOR_PC_ACTIVE, COLOR_PC_INACTIVE},
    {"arrow-pc-12.png", COLOR_PC_ACTIVE, COLOR_PC_INACTIVE},
    {"arrow-pc-yellow.png", COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE},
    {"arrow-pc-yellow-12.png", COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE},
};

// A colour change drops the arrows drawn in it; they are drawn again on request.
void OnPreferenceColorChanged(int colorId) {
    // The loop does not stop at the first match, because several arrows share a colour.
    for (const ArrowIcon& arrow : kArrows) {
        const QString name = QLatin1String(arrow.name);
        if (arrow.focusedColor == colorId) PixmapCache().remove(PixmapKey(name, true));
        if (arrow.unfocusedColor == colorId) PixmapCache().remove(PixmapKey(name, false));
    }
}

const QColor kOutline(0x77, 0x77, 0x77);

}  // namespace

namespace GuiUtil {

void InitResources() {
    // The initialiser of a static local runs once, so this can be called before each image request
    // at little cost.
    static const bool done = (InitIconResources(), g_PreferenceColorChanged = OnPreferenceColorChanged, true);
    (void)done;
}

// Finds the window by its object name; null while no top-level widget has that name.
QWidget* GetMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainWindow")) return w;
    return nullptr;
}

void FocusAfterEdit(QWidget* widget, const QWidget* area) {
    // The focus moves before the old focus widget is told it lost it: here it already
    // names the widget the user went to.
    const QWidget* now = QApplication::focusWidget();
    // Focus is taken only if nobody has it or it is still in the area. The area is compared
    // separately because isAncestorOf is false for the widget itself. The area must not be null.
    if (now && now != area && !area->isAncestorOf(now)) return;
    widget->setFocus();
}

// The reference points into the cache, where a later insert or removal can invalidate it. Copy the
// pixmap if it is needed for longer; copies share their data.
const QPixmap& GetPixmap(const QString& name, bool focused) {
    InitResources();
    QHash<uint32_t, QPixmap>& cache = PixmapCache();
    const uint32_t key = PixmapKey(name, focused);
    auto it = cache.find(key);
    if (it != cache.end()) return it.value();
    QPixmap pixmap(0, 0);
    // A name with a slash or backslash is loaded as a path. Others are looked up among the icons,
    // then the logos. A failed load is cached as a null pixmap, so it is not tried again.
    if (name.contains(u'/') || name.contains(u'\\')) {
        pixmap.load(name);
    } else if (!name.isEmpty() && !pixmap.load(QStringLiteral(":/Resources/Icons/") + name)) {
        pixmap.load(QStringLiteral(":/Resources/Logos/") + name);
    }
    for (const ArrowIcon& arrow : kArrows)
        if (name == QLatin1String(arrow.name))
            pixmap = TintPixmap(pixmap, GetPreferenceColor(focused ? arrow.focusedColor : arrow.unfocusedColor));
    return cache.insert(key, pixmap).value();
}

const QIcon& GetIcon(const QString& name) {
    static QHash<uint32_t, QIcon> cache;
    const uint32_t key = UtilHashString(name);
    auto it = cache.find(key);
    if (it != cache.end()) return it.value();
    // Uses the focused variant. A null pixmap becomes an empty icon, so callers can test isNull().
    const QPixmap& pixmap = GetPixmap(name, true);
    return cache.insert(key, pixmap.isNull() ? QIcon() : QIcon(pixmap)).value();
}

// Replaces hue and saturation but keeps the shading and alpha of each pixel. Brightness grows by
// 15 percent up to 255: 150 becomes 172, and 240 is capped. A grey colour has hue -1, which
// fromHsv accepts.
QPixmap TintPixmap(const QPixmap& pixmap, const QColor& color) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const int hue = color.hsvHue();
    const int saturation = qMin(255, static_cast<int>(color.hsvSaturation() * 1.05));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int value = qMin(255, static_cast<int>(pixel.value() * 1.15));
            image.setPixelColor(x, y, QColor::fromHsv(hue, saturation, value, pixel.alpha()));
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap MakeColorSwatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(kOutline);
    painter.setBrush(color);
    // The one-pixel outline extends the shape by a pixel to the right and below, so it covers 2 to
    // 13 and leaves two free pixels on each side.
    painter.drawRoundedRect(QRect(2, 2, 11, 11), 1, 1);
    return pixmap;
}

QPixmap MakeColorArrow(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(kOutline);
    painter.setBrush(color);
    const QPoint triangle[] = {{2, 2}, {14, 8}, {2, 14}};
    painter.drawPolygon(triangle, 3);
    return pixmap;
}

QPixmap MakeTwoColorPixmap(const QColor& first, const QColor& second, int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Without a pen, no outline shows along the diagonal the two triangles share.
    painter.setPen(Qt::NoPen);
    painter.setBrush(first);
    const QPoint upper[] = {{0, 0}, {width, 0}, {0, height}};
    painter.drawPolygon(upper, 3);
    painter.setBrush(second);
    const QPoint lower[] = {{width, 0}, {width, height}, {0, height}};
    painter.drawPolygon(lower, 3);
    return pixmap;
}

// An image of 100 x 20 becomes 110 x 20, with the old picture starting at x = 10. The inner block
// ends the painter before the new image is assigned.
void AddImageLeftMargin(QImage& image, const QColor& fill) {
    QImage wider(image.width() + 10, image.height(), image.format());
    wider.fill(fill);
    {
        QPainter painter(&wider);
        painter.drawImage(10, 0, image);
    }
    image = wider;
}

// Draws the box of a tree node, with a minus when expanded and a plus otherwise. For a 9 x 9
// rectangle at (10, 10) the outline spans 10 to 19 and the strokes 12 to 17, crossing at (15, 15).
void DrawBorder(const QRect& rect, QPainter* painter, bool expanded) {
    painter->setPen(QColor(0x99, 0x99, 0x99));
    painter->setBrush(Qt::white);
    painter->drawRect(rect);
    painter->setPen(QColor(0x22, 0x22, 0x22));
    painter->setBrush(Qt::NoBrush);
    const int y = (rect.top() + rect.bottom()) / 2 + (rect.top() > 0 ? 1 : 0);
    painter->drawLine(rect.left() + 2, y, rect.right() - 1, y);
    if (!expanded) {
        const int x = (rect.left() + rect.right()) / 2 + 1;
        painter->drawLine(x, rect.top() + 2, x, rect.bottom() - 1);
    }
}

void DrawGroupedNumber(uint64_t value, QPainter* painter, const QRect& rect, int digitWidth, bool bold) {
    const QFont original = painter->font();
    if (original.bold() != bold) {
        QFont f = original;
        f.setBold(bold);
        painter->setFont(f);
    }
    int groups = 1;
    // Counts the groups of three digits, at most five, which also keeps the bound from
    // overflowing.
    for (uint64_t bound = 1000; groups < 5 && value >= bound; bound *= 1000) ++groups;
    // Starts one full width to the right, then steps left by the width of each group before
    // drawing it. 1234567 is drawn as 567, 234 and 1, with half a digit between groups; all but
    // the leading group are padded with zeros.
    QRect work = rect.translated(rect.width(), 0);
    for (int k = 0; k < groups; ++k) {
        const uint64_t group = k == 0 ? value % 1000
                                      : static_cast<uint64_t>(static_cast<double>(value) / std::pow(1000.0, k)) % 1000;
        const QString text = k == groups - 1 ? QString::number(group) : QStringLiteral("%1").arg(group, 3, 10, QLatin1Char('0'));
        work.translate(-digitWidth * static_cast<int>(text.size()), 0);
        painter->drawText(work, Qt::AlignLeft | Qt::AlignVCenter, text);
        work.translate(-digitWidth / 2, 0);
    }
    if (original.bold() != bold) painter->setFont(original);
}

// The search starts with the widget itself, so a dialog passed in is returned as it is.
QDialog* FindParentDialog(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* dialog = qobject_cast<QDialog*>(w)) return dialog;
    return nullptr;
}

// Replaces any style sheet the widget had. The QWidget selector also reaches its children.
void SetBackgroundColor(QWidget* widget, const QColor& color) {
    if (widget) widget->setStyleSheet(QStringLiteral("QWidget {background:") + color.name() + u'}');
}

void ApplyBackgroundColor(QWidget* widget, QPalette::ColorRole role) {
    // The palette colour is read once and fixed in the style sheet, so later palette changes are
    // not followed.
    if (widget) SetBackgroundColor(widget, widget->palette().color(role));
}

namespace {
// The reference must be in the coordinates move() uses: the screen's for a window, the parent's
// for a child.
void CentreOn(QWidget* widget, const QRect& reference) {
    const int cx = (reference.left() + reference.right()) / 2;
    const int cy = (reference.top() + reference.bottom()) / 2;
    widget->move(cx - widget->width() / 2, cy - widget->height() / 2);
}
}  // namespace

void PlaceOverParent(QWidget* widget) {
    if (widget && widget->parentWidget()) CentreOn(widget, widget->parentWidget()->frameGeometry());
}

void PlaceOverWidget(QWidget* widget, QWidget* other) {
    if (widget && other) CentreOn(widget, other->geometry());
}

void SetTableStyleSheet(QWidget* dialog) {
    if (!dialog) return;
    // Changing the flags hides a widget that is already visible, so call this before showing the
    // dialog.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    SetWidgetFont(dialog, GetFont(FONT_APP));
    dialog->setStyleSheet(QStringLiteral("gridline-color:") +
                          GetPreferenceColor(COLOR_TABLE_GRID_LINES).darker(120).name());
}

void SetWidgetFont(QWidget* widget, const QFont& font) {
    if (!widget) return;
    widget->setFont(font);
    // findChildren searches all levels, so children that had set a font of their own get this one
    // too.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->setFont(font);
}

void InitToolBar(QToolBar* toolBar) {
    toolBar->setFixedHeight(26);
    // Covers only the actions present now, so call it after the tool bar is filled.
    for (QAction* action : toolBar->actions()) {
        if (!action->menu()) continue;
        if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    }
}

void AddSeparator(QWidget* widget, const QString& title) {
    if (!widget) return;
    if (title.isEmpty()) {
        auto* separator = new QAction(widget);
        separator->setSeparator(true);
        widget->addAction(separator);
        return;
    }
    auto* bar = new CMenuSeparator(widget);
    bar->Title = title;
    widget->addAction(bar->CreateAction(widget));
}

QString GetShortcutText(int key, Qt::KeyboardModifiers modifiers) {
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    // Each modifier goes in front of the last, so the text reads Ctrl, Shift, Alt, key: F5 with
    // Ctrl and Alt gives "Ctrl+Alt+F5".
    if (modifiers & Qt::AltModifier) text.prepend(QStringLiteral("Alt+"));
    if (modifiers & Qt::ShiftModifier) text.prepend(QStringLiteral("Shift+"));
    if (modifiers & Qt::ControlModifier) text.prepend(QStringLiteral("Ctrl+"));
    return text;
}

// QRect's right and bottom are inclusive: 1920 x 1080 at the origin gives "0,0,1919,1079".
QString RectToString(const QRect& rect) {
    return QStringLiteral("%1,%2,%3,%4").arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
}

QString GetScreenInfoText() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    QString text = QStringLiteral("Desktop Screen Info:\n");
    text += QStringLiteral("PrimaryScreen:\t\t%1\n").arg(screens.indexOf(primary));
    // The siblings include the screen itself, so a virtual desktop needs more than one.
    text += QStringLiteral("VirtualDesktop:\t\t%1\n").arg(primary && primary->virtualSiblings().size() > 1 ? 1 : 0);
    if (primary) {
        text += QStringLiteral("AvailableGeometry:\t") + RectToString(primary->availableGeometry()) + u'\n';
        text += QStringLiteral("ScreenGeometry:\t\t") + RectToString(primary->geometry()) + u'\n';
    }
    text += QStringLiteral("Screens:\n");
    for (QScreen* screen : screens) {
        text += QStringLiteral("AvailableGeometry:\t") + RectToString(screen->availableGeometry()) + u'\n';
        text += QStringLiteral("ScreenGeometry:\t\t") + RectToString(screen->geometry()) + u'\n';
    }
    return text;
}

// A missing variable counts as excluded, and so do flags with all bits set, even for a mask of 0.
// Otherwise one common bit is enough: flags 6 exclude mask 2 but not mask 1.
bool IsSessionSaveExcluded(int mask) {
    const SYSVAR_ENTRY* entry = SYSVAR_GetById(PREF_SESSION_SAVE_FLAGS);
    if (!entry || !entry->pValue) return true;
    const uint32_t flags = static_cast<uint32_t>(SYSVAR_GetValueU64(PREF_SESSION_SAVE_FLAGS));
    return flags == 0xFFFFFFFFu || (flags & static_cast<uint32_t>(mask)) != 0;
}

}  // namespace GuiUtil
