#pragma once
/// The breakpoint window and the source window: the margin's questions answered
/// from the breakpoint window's lists (installed while the breakpoint window
/// exists), and what the breakpoint window asks of the source window (a line's
/// text, whether its document is edited, a margin refresh), which answer
/// "nothing" while there is no source window.

#include <QString>

#include "elfw_src_loc.h"

class CBreakpointWindow;

/// Installs the window's answers for the source window's margin (null: none).
void InstallSourcePoints(CBreakpointWindow* window);

QString SourceLineText(const CSrcLoc& loc);
/// The source window reads again the unedited documents whose files changed on disk.
void ReloadChangedSourceDocuments();
bool IsSourceDocumentModified(uint32_t fileId);
/// Recomputes the source window's margin icons after a change of points.
void NotifyBreakpointMarginsChanged();
