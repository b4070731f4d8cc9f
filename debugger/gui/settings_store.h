#pragma once
/// The application settings: one in-memory map from key path to value for the
/// whole run, filled from the persistent store (QSettings, organisation
/// "Tolvan", application "Kelvo") at start-up and written back at exit.
/// Components address their keys through a CSettingsGroup ("AppData", then
/// the owner's object name, then the key). Every change is also written
/// through to the persistent store once the event that made it has been
/// handled (QSettings writes its file atomically; the changes of one event are
/// one write), so a crash loses at most the changes of the event it ends.

#include <QString>
#include <QStringList>
#include <QVariant>

class CSettingsGroup {
public:
    CSettingsGroup() = default;
    explicit CSettingsGroup(const QStringList& groups) : groups_(groups) {}

    void BeginGroup(const QString& name) { groups_ << name; }
    void EndGroup() {
        if (!groups_.isEmpty()) groups_.removeLast();
    }
    /// The groups and the key joined by "/", every "//" folded to "/".
    QString GetKeyPath(const QString& key) const;
    void SetValue(const QString& key, const QVariant& value);
    QVariant Value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool Contains(const QString& key) const;
    void Remove(const QString& key);
    /// The last path element ("/" included) of each stored key that contains the group's prefix.
    QStringList ChildKeys() const;

    /// Copies the persistent store into the map (keys missing from the store stay).
    static void LoadAll();
    /// Replaces the persistent store by the map.
    static void SaveAll();
    /// Path of the persistent store's file.
    static QString StoreFileName();
    /// Drops every key of the map (for tests and a fresh start).
    static void ClearMap();

private:
    QStringList groups_;
};
