#pragma once
/// What the source window asks of the breakpoint window: the breakpoint and
/// tracepoint marks of a source line or an address, and the shift of location
/// breakpoints when lines are inserted or removed. The breakpoint window
/// installs its answers with `SetSourceBreakpoints`; until it does, no line has
/// a point. (What the breakpoint window asks of the source window is the source
/// window's own interface: GetFileTextLine, IsDocumentModified, UpdateSidebar.)

#include <cstdint>

#include "elfw_src_loc.h"

/// One point's marks as the margin needs them.
struct SrcPointMarks {
    uint8_t state = 0;          ///< BP_STATES (0 off, 1 on, 2 disabled, 3 hidden, 4 mixed, 5 unknown); tracepoints 0..2
    bool fromLocation = false;  ///< a breakpoint that is part of a source-location breakpoint
    uint8_t operation = 0;      ///< tracepoints: 0 starts the trace
    CSrcLoc loc;                ///< tracepoints: where they were set (zero for an address)
};

class ISourceBreakpoints {
public:
    virtual ~ISourceBreakpoints() = default;
    /// The breakpoint set on the line (state 0 when none).
    virtual SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc& loc) = 0;
    /// A breakpoint set by address on one of the line's addresses (not part of a location breakpoint).
    virtual SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc& loc) = 0;
    /// The code breakpoint at exactly this address.
    virtual SrcPointMarks BreakpointAtAddr(uint64_t addr) = 0;
    /// The first tracepoint of the line, and the tracepoint at the address.
    virtual SrcPointMarks TracepointAtSrcLoc(const CSrcLoc& loc) = 0;
    virtual SrcPointMarks TracepointAtAddr(uint64_t addr) = 0;
    /// Lines from `line` of the file moved by `delta` (an edit inserted or removed lines).
    virtual void ShiftSrcBreakpoints(uint32_t fileNo, int line, int delta) = 0;
};

/// The installed answers (never null: a stand-in without points when none is installed).
ISourceBreakpoints* SourceBreakpoints();
/// Installs the breakpoint window's answers; null restores the stand-in.
void SetSourceBreakpoints(ISourceBreakpoints* breakpoints);
