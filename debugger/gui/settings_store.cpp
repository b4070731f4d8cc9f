#include "settings_store.h"

#include <QCoreApplication>
#include <QMap>
#include <QSettings>
#include <QThread>

namespace {

QMap<QString, QVariant>& Map() {
    static QMap<QString, QVariant> map;
    return map;
}

QSettings& Store() {
    // Opened once: QSettings keeps its own cache and syncs it to the file.
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tolvan"),
                              QStringLiteral("Kelvo"));
    return settings;
}

// The file is written once the event that made the changes has been handled:
// a window's close or a dialog's accept stores tens of keys, and a start and
// exit of the program stored about a hundred, each a rewrite of the whole file,
// flushed to the disk and renamed. Without an event loop to come back to (no
// application, another thread) the change is written at once.
void SyncSoon() {
    static bool pending = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        Store().sync();
        return;
    }
    if (pending) return;
    pending = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            pending = false;
            Store().sync();
        },
        Qt::QueuedConnection);
}

void WriteThrough(const QString& path, const QVariant* value) {
    QSettings& store = Store();
    if (value)
        store.setValue(path, *value);
    else
        store.remove(path);
    SyncSoon();
}

}  // namespace

QString CSettingsGroup::GetKeyPath(const QString& key) const {
    QString path;
    for (const QString& group : groups_) path += group + u'/';
    path += key;
    return path.replace(QLatin1String("//"), QLatin1String("/"));
}

void CSettingsGroup::SetValue(const QString& key, const QVariant& value) {
    const QString path = GetKeyPath(key);
    auto it = Map().find(path);
    if (it != Map().end() && it.value() == value && it.value().typeId() == value.typeId()) return;
    Map().insert(path, value);
    WriteThrough(path, &value);
}

QVariant CSettingsGroup::Value(const QString& key, const QVariant& defaultValue) const {
    return Map().value(GetKeyPath(key), defaultValue);
}

bool CSettingsGroup::Contains(const QString& key) const { return Map().contains(GetKeyPath(key)); }

void CSettingsGroup::Remove(const QString& key) {
    const QString path = GetKeyPath(key);
    if (Map().remove(path)) WriteThrough(path, nullptr);
}

QStringList CSettingsGroup::ChildKeys() const {
    const QString prefix = GetKeyPath(QString());
    QStringList names;
    for (auto it = Map().cbegin(); it != Map().cend(); ++it) {
        if (!it.key().contains(prefix)) continue;
        const qsizetype slash = it.key().lastIndexOf(u'/');
        names << (slash < 0 ? it.key() : it.key().mid(slash));
    }
    return names;
}

void CSettingsGroup::LoadAll() {
    QSettings& store = Store();
    store.sync();
    for (const QString& key : store.allKeys()) Map().insert(key, store.value(key));
}

void CSettingsGroup::SaveAll() {
    QSettings& store = Store();
    store.clear();
    for (auto it = Map().cbegin(); it != Map().cend(); ++it) store.setValue(it.key(), it.value());
    store.sync();
}

QString CSettingsGroup::StoreFileName() { return Store().fileName(); }

void CSettingsGroup::ClearMap() { Map().clear(); }
