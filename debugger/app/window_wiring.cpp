// How the main window wires a debug window: the main window's and the project's
// notifications reach its slots, its status reaches the main window, the dock's
// visibility and floating state reach the window, and what one window selects
// reaches every window.

#include "command_console.h"
#include "dock_window.h"
#include "main_window.h"
#include "project.h"

namespace {

// The window base's own slot: the main window overrides it, so naming it through
// CMainWindow would give a slot pointer that only main windows take.
struct WindowSlots : CWindow {
    using CWindow::OnSysVarChanged;
    using CWindow::OnStartupComplete;
    using CWindow::OnRunToSymbolDone;
    using CWindow::OnBacktraceSelected;
    using CWindow::OnProjectFileOpened;
    using CWindow::OnProjectFileClosed;
    using CWindow::OnInstCacheUpdated;
    using CWindow::OnProgramFileOpened;
    using CWindow::OnInstSelected;
    using CWindow::OnSrcLocSelected;
    using CWindow::OnSymbolSelected;
    using CWindow::OnFuncSelected;
    using CWindow::OnPluginLoaded;
    using CWindow::OnPluginUnloaded;
    using CWindow::OnPluginReconfigured;
};

}  // namespace

// Windows are wired as they are created (and as multi-instance windows are
// added), each to every window already present in both directions and to itself
// once: the same connections as one pass over the finished list, made early
// enough that nothing emitted during start-up is lost.
void CMainWindow::ConnectWindow(CWindow* window) {
    // The window slots are protected: name them through this class.
    connect(this, &CMainWindow::SysVarEdited, window, &WindowSlots::OnSysVarChanged);
    CProject* project = CProject::Instance();
    connect(project, &CProject::AboutToOpen, window, &CMainWindow::OnProjectFileAboutToOpen);
    connect(project, &CProject::Opened, window, &WindowSlots::OnProjectFileOpened);
    connect(project, &CProject::Closed, window, &WindowSlots::OnProjectFileClosed);
    connect(this, &CMainWindow::PluginLoaded, window, &WindowSlots::OnPluginLoaded);
    connect(this, &CMainWindow::PluginUnloaded, window, &WindowSlots::OnPluginUnloaded);
    connect(this, &CMainWindow::PluginReconfigured, window, &WindowSlots::OnPluginReconfigured);
    connect(this, &CMainWindow::DebugSnapshotLoaded, window, &CMainWindow::OnDebugSnapshotLoaded);
    connect(this, &CMainWindow::InstCacheUpdated, window, &WindowSlots::OnInstCacheUpdated);
    connect(this, &CMainWindow::StartupComplete, window, &WindowSlots::OnStartupComplete);
    connect(this, &CMainWindow::RunToSymbolDone, window, &WindowSlots::OnRunToSymbolDone);
    connect(window, &CWindow::StatusTextChanged, this, &CMainWindow::OnWindowStatusTextChanged);
    connect(window, &CWindow::FloatingStateChanged, this, &CMainWindow::OnWindowFloatingStateChanged);
    connect(window, &CWindow::FileExported, this, &CMainWindow::OnFileExported);
    connect(this, &CMainWindow::WindowOpened, window, &CMainWindow::OnWindowOpened);
    connect(this, &CMainWindow::WindowClosed, window, &CMainWindow::OnWindowClosed);
    connect(this, &CMainWindow::InitComplete, window, &CMainWindow::OnGuiInitComplete);
    if (CDockWindow* dock = window->GetDock()) {
        connect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
        connect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged);
        connect(dock, &QDockWidget::dockLocationChanged, this, &CMainWindow::OnDockLocationChanged);
    }
    connect(window, &CWindow::SizeChanged, this, &CMainWindow::OnSizeChanged);
    connect(this, &CMainWindow::ProgramFileOpened, window, &WindowSlots::OnProgramFileOpened);
    connect(this, &CMainWindow::ProgramFileDownloaded, window, &CMainWindow::OnProgramFileDownloaded);
    connect(this, &CMainWindow::ProgramFileAboutToDownload, window, &CMainWindow::OnProgramFileAboutToDownload);
    ConnectWindowSelection(window);
}

void CMainWindow::ConnectWindowSelection(CWindow* window) {
    auto connectSelection = [](CWindow* from, CWindow* to) {
        connect(from, &CWindow::InstSelected, to, &WindowSlots::OnInstSelected);
        connect(from, &CWindow::BacktraceSelectionChanged, to, &CMainWindow::OnBacktraceSelectionChanged);
        connect(from, &CWindow::SrcLocSelected, to, &WindowSlots::OnSrcLocSelected);
        connect(from, &CWindow::TimeSelected, to, &CMainWindow::OnTimeSelected);
        connect(from, &CWindow::SymbolSelected, to, &WindowSlots::OnSymbolSelected);
        connect(from, &CWindow::FuncSelected, to, &WindowSlots::OnFuncSelected);
        connect(from, &CWindow::BacktraceSelected, to, &WindowSlots::OnBacktraceSelected);
        connect(from, &CWindow::TimeReferencesChanged, to, &CMainWindow::OnTimeReferencesChanged);
    };
    for (CWindow* other : windows_) {
        connectSelection(window, other);
        if (other != window) connectSelection(other, window);
    }
}

// The console echoes the commands of these windows and prints their errors. The
// multi-instance kinds take part with their first window; later instances take
// their turn as they get the focus. Functions, Memory Usage, Timeline and the
// console itself are not listeners.
void CMainWindow::AddConsoleCommandListeners() {
    CCommandConsole* console = CCommandConsole::Instance();
    auto named = [this](const char* name) -> CWindow* {
        // The source window is the central widget: it carries no dock name.
        if (QLatin1String(name) == QLatin1String("Source")) return sourceWindow_;
        for (CWindow* window : windows_)
            if (window != this && window->GetName() == QLatin1String(name)) return window;
        return nullptr;
    };
    console->AddCommandListener(this);
    for (const char* name : {"Break & Tracepoints", "Terminal", "Call Stack"}) console->AddCommandListener(named(name));
    for (const QList<CWindow*>& instances : multiWindows_)
        if (!instances.isEmpty()) console->AddCommandListener(instances.first());
    for (const char* name : {"Disassembly", "Global Data", "Local Data", "Instruction Trace", "Call Stack", "Call Graph",
                             "Source", "Source Files", "Find Results", "Code Profile", "Data Sampling",
                             "Power Sampling", "RTOS"})
        console->AddCommandListener(named(name));
}
