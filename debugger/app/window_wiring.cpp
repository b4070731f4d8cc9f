// How the main window wires a debug window: the dock's visibility and floating
// state reach the window, the main window's and the project's notifications reach
// its slots, and what one window selects reaches every other window.

#include "dock_window.h"
#include "main_window.h"
#include "project.h"

void CMainWindow::ConnectWindow(CWindow* window) {
    if (CDockWindow* dock = window->GetDock()) {
        connect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
        connect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged);
    }
    connect(this, &CMainWindow::InitComplete, window, &CMainWindow::OnGuiInitComplete);
    connect(this, &CMainWindow::WindowOpened, window, &CMainWindow::OnWindowOpened);
    connect(this, &CMainWindow::WindowClosed, window, &CMainWindow::OnWindowClosed);
    CProject* project = CProject::Instance();
    connect(project, &CProject::AboutToOpen, window, &CMainWindow::OnProjectFileAboutToOpen);
    connect(project, &CProject::Opened, window, &CMainWindow::OnProjectFileOpened);
    connect(project, &CProject::Closed, window, &CMainWindow::OnProjectFileClosed);
    // The window slots are protected: name them through this class.
    auto connectSelection = [](CWindow* from, CWindow* to) {
        connect(from, &CWindow::InstSelected, to, &CMainWindow::OnInstSelected);
        connect(from, &CWindow::BacktraceSelectionChanged, to, &CMainWindow::OnBacktraceSelectionChanged);
        connect(from, &CWindow::SrcLocSelected, to, &CMainWindow::OnSrcLocSelected);
        connect(from, &CWindow::TimeSelected, to, &CMainWindow::OnTimeSelected);
        connect(from, &CWindow::SymbolSelected, to, &CMainWindow::OnSymbolSelected);
        connect(from, &CWindow::FuncSelected, to, &CMainWindow::OnFuncSelected);
        connect(from, &CWindow::BacktraceSelected, to, &CMainWindow::OnBacktraceSelected);
        connect(from, &CWindow::TimeReferencesChanged, to, &CMainWindow::OnTimeReferencesChanged);
    };
    for (CWindow* other : windows_) {
        if (other == window || other == this) continue;
        connectSelection(window, other);
        connectSelection(other, window);
    }
}
