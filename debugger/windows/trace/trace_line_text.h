#pragma once
/// Plain texts of the instruction trace's lines, free of widgets: what the
/// window paints, what the search matches, what the window copies and exports.
/// An instruction line is [marker] [timestamp column] address [encoding]
/// disassembly [source text at a common column]; a header line is two blanks
/// and the run's header text.

#include <QHash>
#include <QString>

#include <functional>

#include "disassembly_text.h"
#include "elfw_src_loc.h"
#include "itrace_blocks.h"

/// What the texts depend on besides the trace: the window's settings and the
/// services of other windows.
struct ITRACE_TEXT_CONTEXT {
    DisassemblyTextLayout layout;  ///< address size, longest instruction, hexadecimal block separator
    bool encodings = false;        ///< instruction encodings shown
    int timestampColumns = 0;      ///< width of the timestamp column, 0 when none is shown
    /// Whether a breakpoint or tracepoint in state 1 or 2 sits on the address (null: none).
    std::function<bool(uint64_t addr)> hasMarker;
    /// The timestamp text of a trace-store position (-1 the current PC).
    std::function<QString(int64_t position, bool grouping)> timestampText;
    /// The run's header text (without the two leading blanks).
    std::function<QString(int32_t item)> headerText;
    /// The text of a source line (empty when unavailable).
    std::function<QString(const CSrcLoc& loc)> sourceLine;
    /// Instruction texts made already, by address (null: none kept). Valid only
    /// while nothing they depend on changes, e.g. during one paint.
    QHash<uint64_t, QString>* instTexts = nullptr;
};

/// "????????", with the block separator after the fourth mark when one is set.
QString InstTrace_UnknownAddrText(int hexBlockSeparator);

/// The source text of an address that starts a source line: the trimmed line,
/// else the name of the function starting there, else of the function holding
/// it; empty when the address starts no line.
QString InstTrace_GetSrcText(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx);
/// The column at which the source texts of the address's line start: right of
/// the widest disassembly text of that line.
int InstTrace_GetSrcColumn(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx);
/// The address's disassembly line followed by its source text.
QString InstTrace_GetInstText(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx);

/// The full text of the trace line at pos (empty for none).
QString InstTrace_GetLineText(const TRIPLE& pos, const ITRACE_TEXT_CONTEXT& ctx);

/// The next line downwards (towards newer instructions) of the lines shown:
/// instruction line k to k - 1, line 0 to the next newer run's header, a header
/// to its run's top line when expanded, else the next newer run's header. Returns
/// false at the newest line.
bool InstTrace_LineDown(TRIPLE& pos);
/// The next line upwards (towards older instructions); false at the oldest line.
bool InstTrace_LineUp(TRIPLE& pos);

/// The selected text between the upper end first and the lower end last:
/// stream or column selection, lines joined with "\n".
QString InstTrace_GetSelectedText(const TRIPLE& first, const TRIPLE& last, bool columnSelect,
                                  const ITRACE_TEXT_CONTEXT& ctx);
/// The word of the line text at the column (empty on a word's first character).
QString InstTrace_WordAt(const QString& text, int column);

/// The word of an instruction line's disassembly text under the mouse column
/// (disasm is the instruction's cached disassembly text); inOperands tells
/// whether it lies after the mnemonic. False outside the disassembly text (the
/// marker, the timestamp, the address, the source text) or on no word.
bool InstTrace_HoverWord(const QString& lineText, int column, const QString& disasm, QString* word, bool* inOperands);
