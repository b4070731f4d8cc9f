#pragma once
/// The service's sides in the debugger: the device controller, its data
/// manager and the core-support plug-in as the target; the terminal window,
/// the console window, the status bar and the message boxes as the windows.

#include <filesystem>
#include <memory>

#include "semihost_service.h"

class QWidget;

std::unique_ptr<SemihostTarget> MakeDeviceSemihostTarget();
std::unique_ptr<SemihostSink> MakeWindowSemihostSink();
/// The main window (the settings dialog's parent).
QWidget* SemihostDialogParent();
/// The open project's folder, else the program file's folder, else empty.
std::filesystem::path SemihostDefaultFileRoot();
