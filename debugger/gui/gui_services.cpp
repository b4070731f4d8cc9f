#include "gui_services.h"

#include "file_worker.h"
#include "settings_access.h"
#include "settings_store.h"
#include "status_bar.h"

namespace {
// What the project layer keeps (project trust answers, preferences, the snapshot
// dialog's choices) lives in the application's settings store: it writes the
// settings file, and rewrites it whole from its map when the program ends, so a
// key written beside it would be lost then.
const ProjectSettingsStore kProjectSettingsStore{
    [](const QString& key) { return CSettingsGroup().Value(key); },
    [](const QString& key, const QVariant& value) { CSettingsGroup().SetValue(key, value); },
    [](const QString& group) {
        CSettingsGroup answers(group.split(QLatin1Char('/')));
        for (const QString& key : answers.ChildKeys()) answers.Remove(key);
    }};
}  // namespace

void GUI_InstallSettingsStore() { PROJECT_SetSettingsStore(kProjectSettingsStore); }

void GUI_RegisterServices() {
    HFile::SetLoadProgress({
        [](const QString& text) { CStatusBar::GetInstance()->SetTempStatusMessage(text); },
        [](int minimum, int maximum) { CStatusBar::GetInstance()->StartProgress(minimum, maximum); },
        [](int value) { CStatusBar::GetInstance()->SetProgressValue(value); },
        [] { CStatusBar::GetInstance()->EndProgress(); },
    });
}
