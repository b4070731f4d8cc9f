/*
 * Keeps the one pointer through which breakpoint marks are asked for, aimed at an object that
 * answers with default marks until another is installed.
 */
#include "source_breakpoints.h"

namespace {

// Until the breakpoint window answers, no line or address has a point.
class CNoSourceBreakpoints : public ISourceBreakpoints {
public:
    SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc&) override { return {}; }
    SrcPointMarks BreakpointAtAddr(uint64_t) override { return {}; }
    SrcPointMarks TracepointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks TracepointAtAddr(uint64_t) override { return {}; }
    void ShiftSrcBreakpoints(uint32_t, int, int) override {}
};

CNoSourceBreakpoints g_None;
ISourceBreakpoints* g_Installed = &g_None;

}  // namespace

ISourceBreakpoints* SourceBreakpoints() { return g_Installed; }

// Only the pointer is kept, so an installed object has to be replaced, by null for instance,
// before it is destroyed.
void SetSourceBreakpoints(ISourceBreakpoints* breakpoints) { g_Installed = breakpoints ? breakpoints : &g_None; }
