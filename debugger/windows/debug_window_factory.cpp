#include "debug_window_factory.h"

#include <QHash>

#include "console_window.h"
#include "find_results_window.h"
#include "source_window.h"
#include "terminal_window.h"
#include "window.h"

namespace {
using CreateWindowFn = CWindow* (*)(QWidget* parent, const QString& name);

// One row per window class that exists. The console and the terminal exist once
// per process: a window made earlier is adopted instead of a second one.
const QHash<QString, CreateWindowFn>& Factories() {
    static const QHash<QString, CreateWindowFn> factories = {
        {QStringLiteral("CConsoleWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CConsoleWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CFindResultsWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CFindResultsWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CSourceWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CSourceWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CTerminalWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CTerminalWindow::GetOrCreate(parent, name); }},
    };
    return factories;
}
}  // namespace

CWindow* CreateDebugWindow(const QString& className, QWidget* parent, const QString& name) {
    const CreateWindowFn create = Factories().value(className);
    return create ? create(parent, name) : nullptr;
}
