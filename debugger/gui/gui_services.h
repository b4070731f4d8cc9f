#pragma once
/// Start-up registration of the window layer's services with the layers below
/// it: the status bar shows the image loaders' progress. Called once by the
/// application before any file loads.

void GUI_RegisterServices();
/// The application's settings store as the project layer's (trust answers,
/// preferences, the snapshot dialog's choices): installed by the main window as it
/// loads the settings, before it loads the preferences.
void GUI_InstallSettingsStore();
