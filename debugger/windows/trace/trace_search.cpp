/*
 * Compiles the search options into one regular expression and applies it line by line to the
 * trace. Each line's text is cut into the character ranges its locations select, and each range is
 * searched separately, so match columns count from the start of the searched text and not of the
 * painted line. Finding one match walks up or down from a given position, while finding all starts
 * at the oldest run's header and goes down. The rest words the result title and maintains the
 * history lists; no state is kept between calls.
 */
#include "trace_search.h"

#include <algorithm>

namespace {

// The searched text of a line: the header line, or the instruction text of its
// address (without the marker and the timestamp column).
QString SearchedText(const TRIPLE& pos, const ITRACE_TEXT_CONTEXT& ctx, uint64_t* addr) {
    // A header has no address, so *addr keeps the value the caller gave it.
    if (pos.line < 0) return InstTrace_GetLineText(pos, ctx);
    *addr = ITRACE_GetInstAddr(ITRACE_GetInstIndex(pos));
    return InstTrace_GetInstText(*addr, ctx);
}

// Appends the matches within [from, from + size) of t. A startColumn of -1 means the start of the
// range, and other values are clamped into it, so a column left or right of the range needs no
// special case in the caller.
void SearchRange(const TRIPLE& pos, const QString& t, const QRegularExpression& re, int from, int size, int startColumn,
                 bool backward, bool firstOnly, QList<ITRACE_MATCH>& out) {
    const int end = from + size;
    if (startColumn == -1) startColumn = from;
    startColumn = std::clamp(startColumn, from, end);
    if (!backward) {
        const QString examined = t.mid(startColumn, end - startColumn);
        for (qsizetype o = 0; o <= examined.size();) {
            const QRegularExpressionMatch m = re.match(examined, o);
            if (!m.hasMatch()) break;
            out.append({{pos.item, pos.line, startColumn + int(m.capturedStart())}, int(m.capturedLength())});
            if (firstOnly) break;
            // Going on one character after the match's start, not after its end, finds overlapping
            // matches: "aa" in "aaa" is reported at 0 and 1. It also guarantees progress when a
            // pattern matches the empty string.
            o = m.capturedStart() + 1;
        }
        return;
    }
    // Backward: the last match of the range that starts before startColumn.
    const QString examined = t.mid(from, size);
    ITRACE_MATCH last{{-1, -1, -1}, 0};
    // The expression engine only searches forwards, so the matches are walked from the left and
    // the latest one is kept. With matches at 3 and 9 in a range from 0, a startColumn of 9 yields
    // 3, because the start must lie strictly before it.
    for (qsizetype o = 0; o < startColumn - from;) {
        const QRegularExpressionMatch m = re.match(examined, o);
        if (!m.hasMatch() || m.capturedStart() >= startColumn - from) break;
        last = {{pos.item, pos.line, from + int(m.capturedStart())}, int(m.capturedLength())};
        o = m.capturedStart() + 1;
    }
    if (last.pos.item != -1) out.append(last);
}

}  // namespace

QRegularExpression InstTrace_BuildRegExp(const ITRACE_SEARCH& s) {
    QString pattern;
    // Wildcards take precedence over a regular expression, and both over whole word. The
    // unanchored conversion lets a wildcard pattern match inside a line instead of having to cover
    // all of it.
    if (s.useWildcards) pattern = QRegularExpression::wildcardToRegularExpression(s.text, QRegularExpression::UnanchoredWildcardConversion);
    else if (s.useRegexp) pattern = s.text;
    else if (s.matchWholeWord) pattern = QStringLiteral("\\b(") + QRegularExpression::escape(s.text) + QStringLiteral(")\\b");
    else pattern = QRegularExpression::escape(s.text);
    return QRegularExpression(pattern, s.matchCase ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption);
}

QList<QPair<int, int>> InstTrace_LocationRanges(const QString& t, int loc, int S, const ITRACE_TEXT_CONTEXT& ctx) {
    const int A = int(ctx.layout.addrSize), I = int(ctx.layout.maxInstSize), n = int(t.size());
    const bool E = ctx.encodings;
    // The column where the disassembly starts. With 4-byte addresses and instructions of at most 4
    // bytes it is 8 + 12 + 3 = 23 with encodings and 8 + 3 = 11 without. It has to follow the
    // layout of the instruction text.
    const int m = 2 * A + (E ? 2 * I + 4 : 0) + 3;
    const int all = ITRACE_LOOK_ADDRESS | ITRACE_LOOK_ENCODING | ITRACE_LOOK_ASSEMBLY | ITRACE_LOOK_SOURCE;
    if ((loc & all) == all) return {{0, n}};
    QList<QPair<int, int>> r;
    // Limits a range to the text's end; a range that would start beyond it gets size 0, not a
    // negative one.
    const auto add = [&](int from, int to) { r.append({from, std::max(0, std::min(to, n) - from)}); };
    if (loc & ITRACE_LOOK_ADDRESS) add(0, E ? 2 * A + 3 : 2 * A);
    if (loc & ITRACE_LOOK_ENCODING) E ? add(2 * A + 3, m) : add(2 * A, 2 * A + 3);
    if (loc & ITRACE_LOOK_ASSEMBLY) add(m, S);
    if (loc & ITRACE_LOOK_SOURCE) add(S, n);
    std::sort(r.begin(), r.end());
    QList<QPair<int, int>> merged;
    for (const auto& x : r) {
        // Touching ranges are joined too, so a match may span neighbouring locations when both are
        // selected: {0, 11} and {11, 12} become {0, 23}.
        if (!merged.isEmpty() && x.first <= merged.last().first + merged.last().second) {
            const int end = std::max(merged.last().first + merged.last().second, x.first + x.second);
            merged.last().second = end - merged.last().first;
        } else {
            merged.append(x);
        }
    }
    return merged;
}

QList<ITRACE_MATCH> InstTrace_SearchLine(const TRIPLE& pos, const QRegularExpression& re, int startColumn,
                                         bool backward, bool firstOnly, int locations, const ITRACE_TEXT_CONTEXT& ctx) {
    QList<ITRACE_MATCH> out;
    uint64_t addr = ~0ull;
    const QString t = SearchedText(pos, ctx, &addr);
    QList<QPair<int, int>> ranges;
    if (pos.line < 0) {
        if (locations & ITRACE_LOOK_HEADER) ranges.append({0, int(t.size())});
    } else {
        ranges = InstTrace_LocationRanges(t, locations, InstTrace_GetSrcColumn(addr, ctx), ctx);
    }
    // Backward, the rightmost range comes first, so that the first hit is the nearest one to the
    // left of startColumn.
    if (backward) std::reverse(ranges.begin(), ranges.end());
    for (const auto& [from, size] : ranges) {
        SearchRange(pos, t, re, from, size, startColumn, backward, firstOnly, out);
        if (firstOnly && !out.isEmpty()) break;
    }
    return out;
}

// The start column itself is included going forward but excluded going backward, so repeating a
// forward search from a match's own column finds that match again.
ITRACE_MATCH InstTrace_Find(const ITRACE_SEARCH& s, TRIPLE pos, bool backward, const ITRACE_TEXT_CONTEXT& ctx) {
    if (s.text.isEmpty() || ITRACE_GetTotalItems() == 0) return {};
    const QRegularExpression re = InstTrace_BuildRegExp(s);
    while (ITRACE_Classify(pos) != 0) {
        const QList<ITRACE_MATCH> found = InstTrace_SearchLine(pos, re, pos.column, backward, true, s.locations, ctx);
        if (!found.isEmpty()) return found.first();
        const bool moved = backward ? InstTrace_LineUp(pos) : InstTrace_LineDown(pos);
        if (!moved) break;
        // Only the starting line is searched in part. The huge column is clamped to each range's
        // end, which opens the whole line to a backward search.
        pos.column = backward ? 0x7FFFFFFF : 0;
    }
    return {};
}

QList<ITRACE_MATCH> InstTrace_FindAll(const ITRACE_SEARCH& s, const ITRACE_TEXT_CONTEXT& ctx,
                                      const std::function<bool(int percent)>& progress) {
    QList<ITRACE_MATCH> all;
    const int32_t total = ITRACE_GetTotalItems();
    if (s.text.isEmpty() || total == 0) return all;
    const QRegularExpression re = InstTrace_BuildRegExp(s);
    // Headers count as lines as well: 950 instructions in 50 runs give a step of 10. Below 100
    // lines the step is 0, which turns progress off.
    const int64_t step = (int64_t(ITRACE_GetTotalInsts()) + total) / 100;
    int64_t lines = 0;
    int percent = 0;
    TRIPLE pos{total - 1, -1, 0};
    do {
        all.append(InstTrace_SearchLine(pos, re, -1, false, false, s.locations, ctx));
        if (step > 0 && ++lines == step) {
            lines = 0;
            // Stopping early still returns the matches collected so far.
            if (progress && !progress(++percent)) break;
        }
    } while (InstTrace_LineDown(pos));
    return all;
}

QString InstTrace_FindAllTitle(const ITRACE_SEARCH& s) {
    QString t = QStringLiteral("Find all '") + s.text + QLatin1Char('\'');
    if (s.matchCase) t += QStringLiteral(", Match Case");
    if (s.matchWholeWord) t += QStringLiteral(", Whole Word");
    if (s.useRegexp) t += QStringLiteral(", Use Regexp");
    t += QStringLiteral(", ");
    // The order must match the location bits: names[i] belongs to bit 1 << i.
    static const char* const names[5] = {"Address", "Encoding", "Assembly Code", "Source Line", "Function Header"};
    QStringList looked;
    for (int i = 0; i < 5; ++i)
        if (s.locations & (1 << i)) looked << QLatin1String(names[i]);
    if (!looked.isEmpty()) t += QStringLiteral("Look in: ") + looked.join(QStringLiteral(", "));
    return t;
}

bool InstTrace_RecordFound(const QString& text, QStringList& found, QStringList& items) {
    // The comparison respects case, so "mov" and "MOV" are separate entries.
    if (text.isEmpty() || found.contains(text, Qt::CaseSensitive)) return false;
    found.append(text);
    items.prepend(text);
    while (items.size() > ITRACE_HISTORY_SIZE) items.removeLast();
    return true;
}

QStringList InstTrace_HistoryItems(const QStringList& stored) {
    QStringList items;
    for (const QString& t : stored) {
        if (items.size() >= ITRACE_HISTORY_SIZE) break;
        if (!items.contains(t, Qt::CaseSensitive)) items.append(t);
    }
    return items;
}
