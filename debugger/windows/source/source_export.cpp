/*
 * Builds the text of a source window export, one comma-joined line per editor row. The header
 * fixes the column order, and the row function must join its fields in that same order. Each mark
 * column starts as blanks and takes at most one mark, so an empty column still keeps its place.
 */
#include "source_export.h"

#include "text_util.h"

QString SourceExportHeader() {
    return QStringLiteral("LineNo,ExecIndicator,BreakPointIndicator,TracePointIndicator,LineExpansionIndicator,Address,SrcLine");
}

QString SourceExportLine(const SourceExportRow& row, bool showExec, bool innermostSelected) {
    const SidebarRowState& m = row.marks;
    const QString lineNo = row.isSource ? QString::number(row.lineNumber) : QStringLiteral("  ");

    QString exec = QStringLiteral("  ");
    // The PC arrow needs the innermost frame selected. With an outer frame selected, the PC row
    // falls through and gets " >" only if it is also the selected frame's row.
    if (showExec && m.Has(SidebarRowState::IS_PC_ROW) && innermostSelected) exec = QStringLiteral("->");
    else if (showExec && m.Has(SidebarRowState::IS_SELECTED_FRAME_ROW)) exec = QStringLiteral(" >");

    const bool fromLocation = m.Has(SidebarRowState::BP_FROM_LOCATION);
    QString bp = QStringLiteral(" ");
    // States 1 and 2 win over an address breakpoint, which shows only when BpState() is neither.
    if (m.BpState() == 1) bp = fromLocation ? QStringLiteral("b") : QStringLiteral("B");
    else if (m.BpState() == 2) bp = fromLocation ? QStringLiteral("x") : QStringLiteral("X");
    else if (m.Has(SidebarRowState::HAS_ADDR_BREAKPOINT)) bp = QStringLiteral("b");

    const bool elsewhere = m.Has(SidebarRowState::TP_MARKER_ELSEWHERE);
    QString tp = QStringLiteral(" ");
    if (m.TpState() == 1) tp = elsewhere ? QStringLiteral("t") : QStringLiteral("T");
    else if (m.TpState() == 2) tp = elsewhere ? QStringLiteral("x") : QStringLiteral("X");
    else if (m.Has(SidebarRowState::TP_WITHOUT_LOCATION)) tp = QStringLiteral("x");

    QString expansion = QStringLiteral(" ");
    if (m.Has(SidebarRowState::HAS_CODE)) expansion = row.expanded ? QStringLiteral("-") : QStringLiteral("+");

    // The ten blanks match "0x" plus eight padded digits: 0x8000 gives "0x00008000". A larger
    // address widens the field instead of being cut.
    const QString address = row.address == ~uint64_t{0}
                                ? QString(10, u' ')
                                : QStringLiteral("0x%1").arg(row.address, 8, 16, QLatin1Char('0'));
    return QStringList{lineNo, exec, bp, tp, expansion, address, UtilQuoteEscaped(row.text)}.join(u',');
}
