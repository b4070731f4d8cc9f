/*
 * Sends each settings read, write and group removal to the matching function of the installed
 * store, or to a default-constructed QSettings when that one pointer is null, so a store may
 * supply only some of the three.
 */
#include "settings_access.h"

#include <QSettings>

namespace {
ProjectSettingsStore g_store;
}  // namespace

void PROJECT_SetSettingsStore(const ProjectSettingsStore& store) { g_store = store; }

QVariant PROJECT_SettingValue(const QString& key) {
    if (g_store.read) return g_store.read(key);
    return QSettings().value(key);
}

void PROJECT_SetSetting(const QString& key, const QVariant& value) {
    if (g_store.write) return g_store.write(key, value);
    QSettings().setValue(key, value);
}

void PROJECT_RemoveSettingsGroup(const QString& group) {
    if (g_store.removeGroup) return g_store.removeGroup(group);
    QSettings().remove(group);
}
