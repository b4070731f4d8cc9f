#include "gui_services.h"

#include "file_worker.h"
#include "status_bar.h"

void GUI_RegisterServices() {
    HFile::SetLoadProgress({
        [](const QString& text) { CStatusBar::GetInstance()->SetTempStatusMessage(text); },
        [](int minimum, int maximum) { CStatusBar::GetInstance()->StartProgress(minimum, maximum); },
        [](int value) { CStatusBar::GetInstance()->SetProgressValue(value); },
        [] { CStatusBar::GetInstance()->EndProgress(); },
    });
}
