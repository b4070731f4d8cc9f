#pragma once
/// The source window's export as comma-separated text, without widgets: a
/// header line and one line per editor row with its line number, the PC,
/// breakpoint, tracepoint and expansion marks of its margin, its address and
/// its text.

#include <QString>

#include <cstdint>

#include "source_margin.h"

/// One editor row as the export sees it.
struct SourceExportRow {
    bool isSource = true;
    int lineNumber = 0;
    SidebarRowState marks;
    bool expanded = false;
    uint64_t address = ~uint64_t{0};  ///< the row's first code address; all ones without code
    QString text;
};

/// "LineNo,ExecIndicator,BreakPointIndicator,TracePointIndicator,LineExpansionIndicator,Address,SrcLine".
QString SourceExportHeader();
/// The seven fields of a row joined by ",". `showExec`: the execution point is
/// shown (not connected, or halted); `innermostSelected`: the call stack's
/// selected frame is the innermost.
QString SourceExportLine(const SourceExportRow& row, bool showExec, bool innermostSelected);
