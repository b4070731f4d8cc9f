#pragma once
/// What the source and disassembly windows ask of the breakpoints, and what the
/// breakpoints ask of the source window, without either window's header:
/// - the margin's questions and F9 (toggle at a line or instruction);
/// - the source window's answers (a line's text, whether its document is
///   modified in the editor) and its margin refresh, installed by the source
///   window when it exists.

#include <QString>
#include <QVariant>

#include <cstdint>

#include "elfw_src_loc.h"

namespace BreakpointService {

/// Sets a breakpoint on the line, or clears the one there (F9 in the margin).
void ToggleAtSrcLoc(const CSrcLoc& loc);
void ToggleAtAddr(uint64_t addr);
/// The margin icon of a line or an address (a pixmap), or an invalid variant.
QVariant IconAtSrcLoc(const CSrcLoc& loc);
QVariant IconAtAddr(uint64_t addr, bool bySrcLine);
/// Called after an edit added (delta > 0) or removed lines at `from`.
void ShiftSrcBreakpoints(const CSrcLoc& from, int delta);

/// The source window's side.
struct SourceHooks {
    QString (*lineText)(const CSrcLoc& loc) = nullptr;       ///< the text of a source line
    bool (*isDocumentModified)(uint32_t fileId) = nullptr;  ///< edited and not saved
    void (*marginsChanged)() = nullptr;                      ///< recompute margin icons
};
void SetSourceHooks(const SourceHooks& hooks);
const SourceHooks& GetSourceHooks();

}  // namespace BreakpointService

/// Tells the source window (when it listens) that breakpoints changed.
void NotifyBreakpointMarginsChanged();
