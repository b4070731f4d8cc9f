#pragma once
/// The application's settings as the project layer reads and writes them: through
/// the store the start-up installs (the in-memory settings map, which rewrites the
/// settings file whole when the program ends), so nothing this layer keeps is lost
/// by that rewrite. Without a store (tests of this layer alone), QSettings.
#include <QString>
#include <QVariant>

struct ProjectSettingsStore {
    QVariant (*read)(const QString& key) = nullptr;
    void (*write)(const QString& key, const QVariant& value) = nullptr;
    void (*removeGroup)(const QString& group) = nullptr;
};
void PROJECT_SetSettingsStore(const ProjectSettingsStore& store);

/// The value under `key` ("AppData/..." paths), or an invalid QVariant.
QVariant PROJECT_SettingValue(const QString& key);
void PROJECT_SetSetting(const QString& key, const QVariant& value);
/// Removes every key under `group`.
void PROJECT_RemoveSettingsGroup(const QString& group);
