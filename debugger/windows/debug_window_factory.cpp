#include "debug_window_factory.h"

#include <QHash>

#include "console_window.h"
#include "window.h"

namespace {
using CreateWindowFn = CWindow* (*)(QWidget* parent, const QString& name);

template <class Window>
CWindow* Create(QWidget* parent, const QString& name) {
    return new Window(parent, name);
}

// One row per window class that exists, as {class name, Create<Class>}.
const QHash<QString, CreateWindowFn>& Factories() {
    static const QHash<QString, CreateWindowFn> factories = {
        {QStringLiteral("CConsoleWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CConsoleWindow::GetOrCreate(parent, name); }},
    };
    return factories;
}
}  // namespace

CWindow* CreateDebugWindow(const QString& className, QWidget* parent, const QString& name) {
    const CreateWindowFn create = Factories().value(className);
    return create ? create(parent, name) : nullptr;
}
