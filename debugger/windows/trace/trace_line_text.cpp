/*
 * Produces the text of the trace window's lines and moves positions through them.
 * InstTrace_GetLineText turns a position into an instruction index, then an address, and puts
 * together marker space, timestamp and instruction text, the last with its source text in an
 * aligned column. InstTrace_LineDown and InstTrace_LineUp step one visible line, and
 * InstTrace_GetSelectedText uses the downward step to gather a selection. Since the trace is
 * stored newest first and shown newest at the bottom, moving down lowers line and run indices.
 */
#include "trace_line_text.h"

#include <QRegularExpression>

#include <algorithm>

#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_syms_at_addr.h"
#include "instinfo.h"
#include "text_util.h"

namespace {

bool KnownAddr(uint64_t a) { return a < ITRACE_NO_ADDR_LIMIT; }

QChar HexSeparator(int value) {
    if (value == 1) return QChar(0x2008);
    return DisassemblyBlockSeparatorChar(value);
}

// The name of the function that starts exactly at addr, else empty.
QString TraceLineTextFuncStartingAt(uint64_t addr) {
    const ELF_SYM_HANDLE h = ELFW_GetFuncByAddr(addr, true);
    if (h && ELFW_GetSymAddrRange(h).start == addr) return ELFW_GetSymDisplayName(h);
    return {};
}

}  // namespace

// Eight question marks, split in the middle when a separator is set: value 1 gives four, U+2008,
// then four.
QString InstTrace_UnknownAddrText(int hexBlockSeparator) {
    QString text(8, QLatin1Char('?'));
    const QChar sep = HexSeparator(hexBlockSeparator);
    if (hexBlockSeparator != 0 && !sep.isNull()) text.insert(4, sep);
    return text;
}

// Tries the source line first, then the function starting at addr, then the one containing it.
// Addresses that do not start a line get no text, so the source stands once per line piece.
QString InstTrace_GetSrcText(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx) {
    if (!ELFW_IsLineStartAddr(addr)) return {};
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(addr);
    QString text;
    if (loc.IsValid() && ELFW_GetFileStatus(loc.file) != 0 && ctx.sourceLine) text = ctx.sourceLine(loc).trimmed();
    if (text.isEmpty()) text = TraceLineTextFuncStartingAt(addr);
    if (text.isEmpty()) {
        if (const ELF_SYM_HANDLE h = ELFW_GetFuncByAddr(addr, false)) text = ELFW_GetSymDisplayName(h);
    }
    return text;
}

// Measures the instructions that belong to the same source line piece, so that the column depends
// on the widest of them and not on addr alone.
int InstTrace_GetSrcColumn(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx) {
    if (addr == ~0ull) return 0;
    // The instructions of every line-table entry of the address: from the entry's
    // start to the next line start.
    QList<uint64_t> addrs;
    for (const CSrcLoc& entry : ELFW_GetLineEntriesByAddr(addr)) {
        for (uint64_t start : ELFW_GetAddrsBySrcLoc(entry)) {
            if (start > addr) continue;
            // Finds where the piece ends; all ones means that no later line start is known.
            const uint64_t next = ELFW_GetNextLineAddr(start);
            if (next != ~0ull && next <= addr) continue;  // another piece of the line
            uint64_t a = start;
            // start is itself a line start, so the test for the next one must skip it. The bound
            // of 256 and the stop at size 0 end the walk where no end address is known or an
            // instruction cannot be sized.
            for (int n = 0; n < 256 && (a == start || !ELFW_IsLineStartAddr(a)) && (next == ~0ull || a < next); ++n) {
                addrs.append(a);
                const uint32_t size = INSTINFO_GetInstSize(a);
                if (size == 0) break;
                a += size;
            }
        }
    }
    // Without line entries the instruction's own text sets the width.
    if (addrs.isEmpty()) addrs.append(addr);
    int widest = 0;
    for (uint64_t a : addrs) {
        if (!INSTINFO_HasCachedDisasm(a)) INSTINFO_GetInstSize(a);
        widest = std::max(widest, int(INSTINFO_GetCachedDisasmText(a).size()));
    }
    const int A = int(ctx.layout.addrSize), I = int(ctx.layout.maxInstSize);
    // The width is rounded down to tens, so small differences do not move the column: with A = 4,
    // I = 4, encodings shown and a widest text of 23, it is 8 + 12 + 20 + 14 = 54, the same as for
    // 20 to 29.
    return 2 * A + (ctx.encodings ? 4 + 2 * I : 0) + widest / 10 * 10 + 14;
}

QString InstTrace_GetInstText(uint64_t addr, const ITRACE_TEXT_CONTEXT& ctx) {
    QString text;
    if (KnownAddr(addr)) {
        if (!INSTINFO_HasCachedDisasm(addr)) INSTINFO_GetInstSize(addr);
        // The layout is copied because annotations are turned off for this text alone; the context
        // keeps its setting.
        DisassemblyTextLayout layout = ctx.layout;
        layout.annotationsShown = false;
        text = DisassemblyInstText(addr, ctx.encodings, false, false, layout);
    } else {
        text = InstTrace_UnknownAddrText(ctx.layout.blockSeparator);
    }
    const QString source = InstTrace_GetSrcText(addr, ctx);
    if (!source.isEmpty()) {
        const int column = InstTrace_GetSrcColumn(addr, ctx);
        // A text that already reaches the column is not cut; the source text then follows it
        // directly.
        if (text.size() < column) text += QString(column - text.size(), QLatin1Char(' '));
        text += source;
    }
    return text;
}

QString InstTrace_GetLineText(const TRIPLE& pos, const ITRACE_TEXT_CONTEXT& ctx) {
    const int kind = ITRACE_Classify(pos);
    if (kind == 0) return {};
    if (kind == 2) return QStringLiteral("  ") + (ctx.headerText ? ctx.headerText(pos.item) : QString());
    const int64_t g = ITRACE_GetInstIndex(pos);
    const uint64_t a = ITRACE_GetInstAddr(g);
    QString text;
    // These two spaces count towards the timestamp column below, so the instruction text starts at
    // the same place with or without them as long as the stamp fits.
    if (KnownAddr(a) && ctx.hasMarker && ctx.hasMarker(a)) text = QStringLiteral("  ");
    if (ctx.timestampColumns != 0) {
        if (ctx.timestampText) text += ctx.timestampText(g - 1, true);
        if (text.size() < ctx.timestampColumns) text += QString(ctx.timestampColumns - text.size(), QLatin1Char(' '));
    }
    if (!ctx.instTexts) return text + InstTrace_GetInstText(a, ctx);
    // The texts are stored by address alone, so a map must not be reused after encodings, layout
    // or source texts change. Marker and timestamp stay outside it, as they can differ between two
    // executions of one address.
    auto it = ctx.instTexts->constFind(a);
    if (it == ctx.instTexts->cend()) it = ctx.instTexts->insert(a, InstTrace_GetInstText(a, ctx));
    return text + *it;
}

bool InstTrace_LineDown(TRIPLE& pos) {
    if (ITRACE_Classify(pos) == 0) return false;
    const ITRACE_ITEM* run = ITRACE_GetItem(pos.item);
    if (!run) return false;
    if (pos.line > 0) {
        --pos.line;
        return true;
    }
    if (pos.line == -1 && run->expanded && ITRACE_GetItemInstCount(pos.item) > 0) {
        pos.line = ITRACE_GetItemInstCount(pos.item) - 1;
        return true;
    }
    // Run 0 is the newest, so below its last visible line there is nothing.
    if (pos.item == 0) return false;
    --pos.item;
    pos.line = -1;
    return true;
}

// The reverse walk: lines count up to the oldest one, then comes the header, then the older run
// above.
bool InstTrace_LineUp(TRIPLE& pos) {
    if (ITRACE_Classify(pos) == 0) return false;
    const ITRACE_ITEM* run = ITRACE_GetItem(pos.item);
    if (!run) return false;
    if (pos.line >= 0 && pos.line + 1 < ITRACE_GetItemInstCount(pos.item)) {
        ++pos.line;
        return true;
    }
    if (pos.line >= 0) {
        pos.line = -1;
        return true;
    }
    if (pos.item + 1 >= ITRACE_GetTotalItems()) return false;
    ++pos.item;
    const ITRACE_ITEM* older = ITRACE_GetItem(pos.item);
    // The bottom line of an expanded run is its newest instruction; a collapsed run shows just its
    // header.
    pos.line = older && older->expanded ? 0 : -1;
    return true;
}

// first has to be the upper position, because the walk goes down until it meets last or the newest
// line. Equal positions select nothing.
QString InstTrace_GetSelectedText(const TRIPLE& first, const TRIPLE& last, bool columnSelect,
                                  const ITRACE_TEXT_CONTEXT& ctx) {
    if (first == last || ITRACE_Classify(first) == 0 || ITRACE_Classify(last) == 0) return {};
    QStringList pieces;
    const auto sameLine = [](const TRIPLE& a, const TRIPLE& b) { return a.item == b.item && a.line == b.line; };
    const int lo = std::min(first.column, last.column), hi = std::max(first.column, last.column);
    TRIPLE p = first;
    for (;;) {
        const QString t = InstTrace_GetLineText(p, ctx);
        const bool isFirst = sameLine(p, first), isLast = sameLine(p, last);
        // A column selection takes the same character range from each line; lines shorter than lo
        // add an empty piece, which keeps the line count.
        if (columnSelect) pieces.append(t.mid(lo, hi - lo));
        else if (isFirst && isLast) pieces.append(t.mid(lo, hi - lo));
        else if (isFirst) pieces.append(t.mid(first.column));
        else if (isLast) pieces.append(t.left(last.column));
        else pieces.append(t);
        if (isLast || !InstTrace_LineDown(p)) break;
    }
    return pieces.join(QLatin1Char('\n'));
}

// Takes the text between the nearest word boundaries on both sides: in "add r0, r1" column 5 lies
// between 4 and 6, which gives "r0".
QString InstTrace_WordAt(const QString& text, int column) {
    static const QRegularExpression boundary(QStringLiteral("(\\b)|(\\n)|(\\r)"));
    const qsizetype e = text.indexOf(boundary, column);
    const qsizetype b = text.lastIndexOf(boundary, column);
    if (b < 0 || e < 0 || b >= e) return {};
    return text.mid(b, e - b).trimmed();
}

// Accepts a column only inside the part of the line that holds the disassembly, so address,
// timestamp and source text give false. The outputs are optional and are written only on success.
bool InstTrace_HoverWord(const QString& lineText, int column, const QString& disasm, QString* word, bool* inOperands) {
    const QString text = disasm.trimmed();
    if (text.isEmpty() || column < 0) return false;
    const qsizetype at = lineText.indexOf(text);
    if (at < 0 || column < at || column >= at + text.size()) return false;
    int start = 0, length = 0;
    const QString w = UtilGetWordAt(lineText, column, &start, &length);
    if (w.trimmed().isEmpty()) return false;
    // In "08000100  BL foo" the disassembly begins at 10 and the mnemonic ends at 12, so "foo",
    // starting at 13, counts as an operand and "BL" does not.
    const qsizetype mnemonicEnd = at + UtilFirstWord(text).size();
    if (word) *word = w;
    if (inOperands) *inOperands = start >= mnemonicEnd;
    return true;
}
