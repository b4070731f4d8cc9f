#include "source_breakpoints.h"

#include "breakpoint_window.h"
#include "breakpoints_model.h"

namespace {

SrcPointMarks MarksOf(const CBreakpoint& bp) {
    SrcPointMarks marks;
    marks.state = uint8_t(bp.State);
    marks.fromLocation = bp.IsSrcLocMember != 0;
    return marks;
}

SrcPointMarks MarksOf(const TP& tp) {
    SrcPointMarks marks;
    marks.state = tp.State;
    marks.operation = tp.Kind;
    marks.loc = CSrcLoc{tp.FileId, tp.Line, tp.Column, 0};
    return marks;
}

// The breakpoint window's answers; before it exists no line has a point.
class CBreakpointWindowAnswers : public ISourceBreakpoints {
public:
    SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc& loc) override {
        const CBreakpointWindow* w = CBreakpointWindow::Existing();
        return w ? MarksOf(w->GetBreakpointAtSrcLoc(loc)) : SrcPointMarks{};
    }
    SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc& loc) override {
        const CBreakpointWindow* w = CBreakpointWindow::Existing();
        return w ? MarksOf(w->GetAddrBreakpointOnSrcLine(loc)) : SrcPointMarks{};
    }
    SrcPointMarks BreakpointAtAddr(uint64_t addr) override {
        const CBreakpointWindow* w = CBreakpointWindow::Existing();
        return w ? MarksOf(w->BreakpointsModel()->GetBreakpointAtAddr(addr)) : SrcPointMarks{};
    }
    SrcPointMarks TracepointAtSrcLoc(const CSrcLoc& loc) override {
        const CBreakpointWindow* w = CBreakpointWindow::Existing();
        if (!w) return {};
        for (const TP& tp : w->BreakpointsModel()->Tracepoints())
            if (tp.FileId == loc.file && tp.Line == loc.line) return MarksOf(tp);
        return {};
    }
    SrcPointMarks TracepointAtAddr(uint64_t addr) override {
        const CBreakpointWindow* w = CBreakpointWindow::Existing();
        return w ? MarksOf(w->GetTracepointAtAddr(addr)) : SrcPointMarks{};
    }
    void ShiftSrcBreakpoints(uint32_t fileNo, int line, int delta) override {
        if (CBreakpointWindow* w = CBreakpointWindow::Existing())
            w->ShiftSrcBreakpoints(CSrcLoc{fileNo, uint32_t(line), 0, 0}, delta);
    }
};

CBreakpointWindowAnswers g_BreakpointWindow;
ISourceBreakpoints* g_Installed = &g_BreakpointWindow;

}  // namespace

ISourceBreakpoints* SourceBreakpoints() { return g_Installed; }

void SetSourceBreakpoints(ISourceBreakpoints* breakpoints) {
    g_Installed = breakpoints ? breakpoints : &g_BreakpointWindow;
}
