#include "gui_widgets.h"

#include <QApplication>
#include <QHash>
#include <QWidget>

static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace GuiUtil {

void InitResources() {
    static const bool done = (InitIconResources(), true);
    (void)done;
}

QWidget* GetMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainWindow")) return w;
    return nullptr;
}

QPixmap GetPixmap(const QString& name, bool flag) {
    InitResources();
    static QHash<QString, QPixmap> cache[2];
    if (name.isEmpty()) return QPixmap();
    QHash<QString, QPixmap>& slot = cache[flag ? 1 : 0];
    auto it = slot.find(name);
    if (it != slot.end()) return it.value();
    QPixmap pixmap;
    if (name.contains(u'/') || name.contains(u'\\')) {
        pixmap.load(name);
    } else if (!pixmap.load(QStringLiteral(":/Resources/Icons/") + name)) {
        pixmap.load(QStringLiteral(":/Resources/Logos/") + name);
    }
    slot.insert(name, pixmap);
    return pixmap;
}

QIcon GetIcon(const QString& name) {
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it.value();
    const QPixmap pixmap = GetPixmap(name);
    const QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    cache.insert(name, icon);
    return icon;
}

void PlaceOverParent(QWidget* widget) {
    if (!widget || !widget->parentWidget()) return;
    const QRect frame = widget->parentWidget()->frameGeometry();
    widget->move(frame.center().x() - widget->width() / 2, frame.center().y() - widget->height() / 2);
}

}  // namespace GuiUtil
