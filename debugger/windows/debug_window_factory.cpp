/*
 * Turns a window class name into a window by looking the name up in a table of small creation
 * functions and calling the one found. All rows share one signature, so classes that are built in
 * different ways can be called alike. A row asks the class for its window through a static
 * function, constructs a new one on every call, or looks for an existing window first and builds
 * one only when there is none. The table is filled at the first request and kept from then on. A
 * name without a row yields a null function pointer, which becomes a null window.
 */
#include "debug_window_factory.h"

#include <QHash>

#include "breakpoint_window.h"
#include "call_graph_window.h"
#include "callstack_window.h"
#include "code_profile_window.h"
#include "console_window.h"
#include "data_sampling_window.h"
#include "find_results_window.h"
#include "disassembly_window.h"
#include "functions_window.h"
#include "globals_window.h"
#include "inst_trace_window.h"
#include "locals_window.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "power_sampling_window.h"
#include "rtos_window.h"
#include "smartview_window.h"
#include "source_files_window.h"
#include "source_window.h"
#include "terminal_window.h"
#include "timeline_window.h"
#include "watch_window.h"
#include "window.h"

namespace {
using CreateWindowFn = CWindow* (*)(QWidget* parent, const QString& name);

// One row per window class that exists. The breakpoint window, the console and the terminal exist once
// per process: a window made earlier is adopted instead of a second one.
const QHash<QString, CreateWindowFn>& Factories() {
    // A function-local static is filled once, at the first call, and later calls only read it. The
    // lambdas capture nothing, which lets them convert to the plain function pointer type; a row
    // with a capture would not compile. Keys are compared exactly, case included, and of two rows
    // with the same key the later one would win.
    static const QHash<QString, CreateWindowFn> factories = {
        {QStringLiteral("CBreakpointWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CBreakpointWindow::GetInstance(parent, name); }},
        {QStringLiteral("CConsoleWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CConsoleWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CFindResultsWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CFindResultsWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CSourceWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CSourceWindow::GetOrCreate(parent, name); }},
        {QStringLiteral("CSourceFilesWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CSourceFilesWindow::GetInstance(parent); }},
        {QStringLiteral("CCallStackWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CCallStackWindow::GetInstance(parent); }},
        {QStringLiteral("CCallGraphWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CCallGraphWindow::GetInstance(parent); }},
        {QStringLiteral("CFunctionsWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CFunctionsWindow::GetInstance(parent); }},
        {QStringLiteral("CGlobalsWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CGlobalsWindow::GetInstance(parent); }},
        {QStringLiteral("CLocalsWindow"),
         [](QWidget* parent, const QString&) -> CWindow* { return CLocalsWindow::GetInstance(parent); }},
        {QStringLiteral("CWatchWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return new CWatchWindow(parent, name); }},
        {QStringLiteral("CDisassemblyWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* {
             // An existing window is moved under the asked parent instead of being built again,
             // and the name is not used on this path. Moving a QWidget to another parent hides it,
             // so it has to be shown again afterwards.
             if (CDisassemblyWindow* w = CDisassemblyWindow::Existing()) {
                 w->setParent(parent);
                 return w;
             }
             return new CDisassemblyWindow(parent, name);
         }},
        {QStringLiteral("CInstTraceWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* {
             if (CInstTraceWindow* w = CInstTraceWindow::Existing()) {
                 w->setParent(parent);
                 return w;
             }
             return new CInstTraceWindow(parent, name);
         }},
        {QStringLiteral("CCodeProfileWindow"),
         [](QWidget* parent, const QString&) -> CWindow* {
             // GetInstance is reached only when there is no window yet; an existing one is given
             // the new parent here explicitly.
             if (CCodeProfileWindow* w = CCodeProfileWindow::Existing()) {
                 w->setParent(parent);
                 return w;
             }
             return CCodeProfileWindow::GetInstance(parent);
         }},
        {QStringLiteral("CSmartViewWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return new CSmartViewWindow(parent, name); }},
        {QStringLiteral("CMemoryWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return new CMemoryWindow(parent, name); }},
        {QStringLiteral("CMemoryUsageWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return new CMemoryUsageWindow(parent, name); }},
        {QStringLiteral("CDataSamplingWindow"),
         [](QWidget* parent, const QString&) -> CWindow* {
             // Instance may hand back a window that still sits under an earlier parent, so the
             // parent is compared afterwards and changed only if it differs. The pointer is used
             // at once, so Instance must return a window here.
             CWindow* w = CDataSamplingWindow::Instance(parent);
             if (w->parentWidget() != parent) w->setParent(parent);
             return w;
         }},
        {QStringLiteral("CPowerSamplingWindow"),
         [](QWidget* parent, const QString&) -> CWindow* {
             CWindow* w = CPowerSamplingWindow::Instance(parent);
             if (w->parentWidget() != parent) w->setParent(parent);
             return w;
         }},
        {QStringLiteral("CTimelineWindow"),
         [](QWidget* parent, const QString&) -> CWindow* {
             CWindow* w = CTimelineWindow::Instance(parent);
             if (w->parentWidget() != parent) w->setParent(parent);
             return w;
         }},
        {QStringLiteral("CRTOSWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* {
             // An existing window is returned under the parent it already has; parent and name
             // matter only for a newly built one.
             if (CRTOSWindow* w = CRTOSWindow::Instance()) return w;
             return new CRTOSWindow(parent, name);
         }},
        {QStringLiteral("CTerminalWindow"),
         [](QWidget* parent, const QString& name) -> CWindow* { return CTerminalWindow::GetOrCreate(parent, name); }},
    };
    return factories;
}
}  // namespace

CWindow* CreateDebugWindow(const QString& className, QWidget* parent, const QString& name) {
    // For a missing key QHash::value gives a value-initialised entry, here a null function
    // pointer, so an unknown name must be caught before the call.
    const CreateWindowFn create = Factories().value(className);
    return create ? create(parent, name) : nullptr;
}
