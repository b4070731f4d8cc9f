// What other windows ask the breakpoint window: the point at a line or an
// address, margin icons, and location texts turned into places.
#include <QSet>

#include "app_log.h"
#include "bp_locations.h"
#include "source_points.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "device.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "enum_names.h"
#include "expression.h"
#include "gui_widgets.h"
#include "msg_catalogue.h"
#include "point_entries.h"
#include "symbol.h"

namespace {
QVariant Pixmap(const char* name) { return QVariant(GuiUtil::GetPixmap(QString::fromLatin1(name))); }
}  // namespace

CBreakpoint CBreakpointWindow::GetBreakpointAtSrcLoc(const CSrcLoc& loc) const { return model_->GetBreakpointAtSrcLoc(loc); }

// Finds a breakpoint set by address whose code belongs to the line. Members of a source breakpoint
// are passed over, because GetBreakpointAtSrcLoc already answers for the line they belong to.
CBreakpoint CBreakpointWindow::GetAddrBreakpointOnSrcLine(const CSrcLoc& loc) const {
    for (const CBreakpoint& bp : model_->GetBreakpoints()) {
        if (bp.Address == kNone64 || bp.IsSrcLocMember) continue;
        // One address can have several line entries, so each is compared. File and line decide;
        // the column is ignored.
        for (const CSrcLoc& entry : ELFW_GetLineEntriesByAddr(bp.Address))
            if (entry.file == loc.file && entry.line == loc.line) return bp;
    }
    return CBreakpoint();
}

// The line's own breakpoint wins and gets the full-size icon. Only when it gives no icon does a
// point set by address on that line show, with the small one.
QVariant CBreakpointWindow::GetBreakpointIconAtSrcLoc(const CSrcLoc& loc) const {
    const CBreakpoint bp = GetBreakpointAtSrcLoc(loc);
    if (bp.State == BP_STATE_ON) return Pixmap("breakpoint-17.png");
    if (bp.State == BP_STATE_DISABLED) return Pixmap("breakpoint-disabled-17.png");
    const CBreakpoint byAddr = GetAddrBreakpointOnSrcLine(loc);
    if (byAddr.State == BP_STATE_ON) return Pixmap("breakpoint-small.png");
    if (byAddr.State == BP_STATE_DISABLED) return Pixmap("breakpoint-small-disabled.png");
    return QVariant();
}

// With bySrcLine the icon is that of the whole source line holding the address. An address without
// a valid source location falls through to the lookup by address, where the small icon marks a
// member of a source breakpoint.
QVariant CBreakpointWindow::GetBreakpointIcon(U64 addr, bool bySrcLine) const {
    if (bySrcLine) {
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(addr);
        if (loc.IsValid()) return GetBreakpointIconAtSrcLoc(loc);
    }
    const CBreakpoint bp = model_->GetBreakpointAtAddr(addr);
    if (bp.State == BP_STATE_ON) return Pixmap(bp.IsSrcLocMember ? "breakpoint-small.png" : "breakpoint-17.png");
    if (bp.State == BP_STATE_DISABLED)
        return Pixmap(bp.IsSrcLocMember ? "breakpoint-small-disabled.png" : "breakpoint-disabled-17.png");
    return QVariant();
}

namespace {
bool Matches(const CBreakpoint& bp, BP_STATES state, BP_TYPES type) {
    // A missing breakpoint compares as off and hardware.
    const uint32_t s = bp.IsValid() ? bp.State : BP_STATE_OFF;
    const int32_t impl = bp.IsValid() ? bp.ActualImpl : BP_TYPE_HARD;
    return s == state && (type == BP_TYPE_ANY || impl == int32_t(type));
}
}  // namespace

// Asking for BP_STATE_OFF is also true where there is no breakpoint at all, so callers can use it
// to ask whether a place is free.
bool CBreakpointWindow::IsBreakpointSetAtSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) const {
    return Matches(GetBreakpointAtSrcLoc(loc), state, type);
}

bool CBreakpointWindow::IsBreakpointSetAtAddr(U64 addr, BP_STATES state, BP_TYPES type) const {
    return Matches(model_->GetBreakpointAtAddr(addr), state, type);
}

TP CBreakpointWindow::GetTracepointAtAddr(U64 addr) const {
    for (const TP& t : model_->Tracepoints())
        if (t.Addr == addr) return t;
    return TpEmpty();
}

QList<WP> CBreakpointWindow::GetDataBreakpointsAtAddr(U64 addr) const {
    // kNone64 means no address here, so it must not be turned into a text and matched.
    if (addr == kNone64) return {};
    return model_->GetMatchingDataBreakpoints({BpFullAddrText(addr)});
}

bool CBreakpointWindow::HasBreakpoints() const { return !model_->GetBreakpoints().isEmpty(); }
bool CBreakpointWindow::HasDataBreakpoints() const { return !model_->DataBreakpoints().isEmpty(); }
bool CBreakpointWindow::HasTracepoints() const { return !model_->Tracepoints().isEmpty(); }

// Tries the text as an expression first and as a location second. A parse error, a failed
// evaluation or a result without an address all leave kNone64 and lead to the second attempt.
U64 CBreakpointWindow::EvalAddressExpression(const QString& expr) {
    CExpression e(expr);
    U64 addr = kNone64;
    if (e.GetStatus() >= 0 && e.Evaluate(CSrcLoc{}) >= 0) addr = e.GetResult().GetAddress();
    return addr != kNone64 ? addr : ELFW_GetLocationAddr(expr);
}

CSrcLoc CBreakpointWindow::FindExecutableSrcLoc(const CSrcLoc& loc) {
    // A document being edited no longer matches the line table, so its location is taken as given.
    if (IsSourceDocumentModified(loc.file) || ELFW_SrcLocHasCode(loc)) return loc;
    for (uint32_t line = loc.line + 1; line <= loc.line + 1000; ++line) {
        const CSrcLoc next{loc.file, line, 0, 0};
        // Going through the address and back gives the location as the line table records it, not
        // just the file and line tried here.
        if (ELFW_SrcLocHasCode(next)) return ELFW_GetSrcLocByAddr(ELFW_GetAddrBySrcLoc(next));
    }
    return CSrcLoc{};
}

// Returns the place to use. errorText is emptied first, so text left from an earlier call cannot
// pass for a new error.
CSrcLoc CBreakpointWindow::ParseSrcLocText(const QString& text, QString& errorText) {
    errorText.clear();
    CSrcLoc parsed = BpParseSrcLocText(text);
    char buffer[256];
    if (parsed.status == CSrcLoc::STATUS_OK) {
        const CSrcLoc loc = FindExecutableSrcLoc(parsed);
        // The text parsed, but neither the line nor those searched after it have code.
        if (!loc.IsValid()) errorText = QString::fromUtf8(MSG_GetPlainText(155, buffer, sizeof buffer)) + u'.';
        return loc;
    }
    // The message number follows from the status, so the statuses up to STATUS_SYMBOL_WITHOUT_LINE
    // and the messages from 161 on must stay in the same order.
    if (parsed.status <= CSrcLoc::STATUS_SYMBOL_WITHOUT_LINE)
        errorText = QString::fromUtf8(MSG_GetPlainText(161 + int(parsed.status), buffer, sizeof buffer));
    return parsed;
}

void CBreakpointWindow::ReportDataBreakpointErrors() const {
    // Every job that sets the points again meets a refusal again: each refused
    // data breakpoint is reported once, until it is cleared or set after all.
    static QSet<QString> reported;
    QSet<QString> refused;
    for (const WP& w : CDevice::GetInstance()->CopyWPList()) {
        const QString text = QString::fromLatin1(DataBreakpointErrorToText(uint32_t(w.Result)));
        if (text.isEmpty()) continue;
        // The result is part of the key: the same data breakpoint refused for another reason is
        // reported again.
        const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
                                .arg(w.Addr).arg(w.AddrMask).arg(w.AccessType).arg(w.AccessSize).arg(w.Data)
                                .arg(w.DataMask).arg(w.Result);
        refused.insert(key);
        if (!reported.contains(key))
            LogError(QStringLiteral("Error setting data breakpoint @ 0x%1: %2")
                         .arg(QString::number(w.Addr, 16).toUpper(), text));
    }
    // Replacing the set, not adding to it, forgets points that are no longer refused, so a later
    // refusal of them is logged anew.
    reported = refused;
}
