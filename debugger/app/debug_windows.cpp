#include "debug_windows.h"

#include <QLabel>
#include <QVBoxLayout>

// Made by NewDebugWindow when CreateDebugWindow returns null. className is the class that was
// asked for, and GetClassName reports it.
CPlaceholderWindow::CPlaceholderWindow(QWidget* parent, const QString& name, const QString& className)
    : CWindow(parent, name), className_(className) {
    auto* label = new QLabel(tr("%1: not available yet").arg(name), this);
    label->setAlignment(Qt::AlignCenter);
    // Disabling the label greys its text; the window around it stays enabled.
    label->setEnabled(false);
    setCentralWidget(label);
}

// The windows in the order the main window creates them; the source window is the
// central widget, the rows with a kind create the first window of that kind.
const DebugWindowRow kDebugWindowRows[] = {
    {"CCallStackWindow", "dockWidgetCallStack", "Call Stack", "Call Stack", "actionWindowShowCallStack", -1},
    {"CRegisterWindow", nullptr, nullptr, nullptr, nullptr, MW_REGISTERS},
    {"CSourceFilesWindow", "dockWidgetSrcFiles", "Source Files", "Source Files", "actionWindowShowSrcFiles", -1},
    {"CDisassemblyWindow", "dockWidgetDisassembly", "Disassembly", "Disassembly", "actionWindowShowDisassembly", -1},
    {"CSourceWindow", nullptr, "Source", nullptr, nullptr, -1},
    {"CBreakpointWindow", "dockWidgetBreakpoints", "Break & Tracepoints", "Break && Tracepoints",
     "actionWindowShowBreakpoints", -1},
    {"CMemoryWindow", nullptr, nullptr, nullptr, nullptr, MW_MEMORY},
    {"CGlobalsWindow", "dockWidgetGlobals", "Global Data", "Global Data", "actionWindowShowGlobalData", -1},
    {"CLocalsWindow", "dockWidgetLocals", "Local Data", "Local Data", "actionWindowShowLocalData", -1},
    {"CWatchWindow", nullptr, nullptr, nullptr, nullptr, MW_WATCH},
    {"CSmartViewWindow", nullptr, nullptr, nullptr, nullptr, MW_SMARTVIEW},
    {"CFunctionsWindow", "dockWidgetFunctions", "Functions", "Functions", "actionWindowShowFunctions", -1},
    {"CCallGraphWindow", "dockWidgetCallGraph", "Call Graph", "Call Graph", "actionWindowShowCallGraph", -1},
    {"CMemoryUsageWindow", "dockWidgetMemoryUsage", "Memory Usage", "Memory Usage", "actionWindowShowMemoryUsage", -1},
    {"CCodeProfileWindow", "dockWidgetCodeProfile", "Code Profile", "Code Profile", "actionWindowShowCodeProfile", -1},
    {"CInstTraceWindow", "dockWidgetInstrTrace", "Instruction Trace", "Instruction Trace", "actionWindowShowInstTrace", -1},
    {"CTerminalWindow", "dockWidgetTerminal", "Terminal", "Terminal", "actionWindowShowTerminal", -1},
    {"CDataSamplingWindow", "dockWidgetDataGraph", "Data Sampling", "Data Sampling", "actionWindowShowDataGraph", -1},
    {"CPowerSamplingWindow", "dockWidgetPowerGraph", "Power Sampling", "Power Sampling", "actionWindowShowPowerGraph", -1},
    {"CTimelineWindow", "dockWidgetTimeline", "Timeline", "Timeline", "actionWindowShowTimeline", -1},
    {"CFindResultsWindow", "dockWidgetFindResults", "Find Results", "Find Results", "actionWindowShowFindResults", -1},
    {"CConsoleWindow", "dockWidgetConsole", "Console", "Console", "actionWindowShowConsole", -1},
    {"CRTOSWindow", "dockWidgetOS", "RTOS", "RTOS", "actionWindowShowOS", -1},
};
// Counted here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere.
const int kDebugWindowRowCount = sizeof(kDebugWindowRows) / sizeof(kDebugWindowRows[0]);

// Indexed by MultiWindowKind, so the rows have to keep the order of that enum. The prefix also
// builds the window names: "Memory" leads to "Memory 1" and "Memory 2".
const MultiWindowKindInfo kMultiWindowKinds[MW_KINDS] = {
    {"CRegisterWindow", "Registers", Qt::RightDockWidgetArea},
    {"CMemoryWindow", "Memory", Qt::BottomDockWidgetArea},
    {"CWatchWindow", "Watched Data", Qt::LeftDockWidgetArea},
    {"CSmartViewWindow", "SmartView", Qt::LeftDockWidgetArea},
};
