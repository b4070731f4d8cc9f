/*
 * Answers the source window's margin queries from the breakpoint window's lists and passes the
 * breakpoint window's own requests on to the source window. CWindowSourcePoints turns each entry
 * it looks up into SrcPointMarks through a Marks overload, and InstallSourcePoints registers the
 * one instance, held in g_points. The free functions fetch the source window anew on each call and
 * fall back to an empty text, false or no action when there is none.
 */
#include "source_points.h"

#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "point_entries.h"
#include "source_breakpoints.h"
#include "source_window.h"

namespace {

// An entry that is not valid is reported as Off, whatever its State field holds.
SrcPointMarks Marks(const CBreakpoint& bp) {
    SrcPointMarks m;
    m.state = uint8_t(bp.IsValid() ? bp.State : BP_STATE_OFF);
    m.fromLocation = bp.IsSrcLocMember != 0;
    return m;
}

SrcPointMarks Marks(const TP& tp) {
    SrcPointMarks m;
    m.state = TpIsValid(tp) ? tp.State : uint8_t(BP_STATE_OFF);
    m.operation = tp.Kind;
    m.loc = TpSrcLoc(tp);
    return m;
}

class CWindowSourcePoints : public ISourceBreakpoints {
public:
    explicit CWindowSourcePoints(CBreakpointWindow* w) : w_(w) {}
    SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc& loc) override { return Marks(w_->GetBreakpointAtSrcLoc(loc)); }
    SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc& loc) override {
        return Marks(w_->GetAddrBreakpointOnSrcLine(loc));
    }
    SrcPointMarks BreakpointAtAddr(uint64_t addr) override {
        return Marks(w_->BreakpointsModel()->GetBreakpointAtAddr(addr));
    }
    SrcPointMarks TracepointAtSrcLoc(const CSrcLoc& loc) override {
        // File and line alone decide, the column is not compared; with several tracepoints on a
        // line the first in list order wins.
        for (const TP& t : w_->BreakpointsModel()->Tracepoints())
            if (t.FileId == loc.file && t.Line == loc.line) return Marks(t);
        return {};
    }
    SrcPointMarks TracepointAtAddr(uint64_t addr) override { return Marks(w_->GetTracepointAtAddr(addr)); }
    void ShiftSrcBreakpoints(uint32_t fileNo, int line, int delta) override {
        w_->ShiftSrcBreakpoints(CSrcLoc{fileNo, uint32_t(line), 0, 0}, delta);
    }

private:
    // Not owned and used without a null check, so the window must outlive its installation.
    CBreakpointWindow* w_;
};

std::unique_ptr<CWindowSourcePoints> g_points;

}  // namespace

void InstallSourcePoints(CBreakpointWindow* window) {
    if (window) {
        g_points = std::make_unique<CWindowSourcePoints>(window);
        SetSourceBreakpoints(g_points.get());
    } else {
        // Unregistered before it is destroyed, so the source window is never left with a pointer
        // to a freed object.
        SetSourceBreakpoints(nullptr);
        g_points.reset();
    }
}

QString SourceLineText(const CSrcLoc& loc) {
    CSourceWindow* source = CSourceWindow::Instance();
    return source ? source->GetFileTextLine(loc) : QString();
}

void ReloadChangedSourceDocuments() {
    if (CSourceWindow* source = CSourceWindow::Instance()) source->ReloadChangedDocuments();
}

bool IsSourceDocumentModified(uint32_t fileId) {
    CSourceWindow* source = CSourceWindow::Instance();
    return source && source->IsDocumentModified(fileId);
}

void NotifyBreakpointMarginsChanged() {
    if (CSourceWindow* source = CSourceWindow::Instance()) source->UpdateSidebar();
}
