#pragma once
/// Searching the instruction trace, free of widgets: the character ranges of a
/// line the "Look in" locations select, the matches of one line (overlapping
/// ones included, never across a range boundary), and find next / previous /
/// all over the lines shown, without wrapping at either end.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

#include "trace_line_text.h"

/// Location bits of a search.
enum : int {
    ITRACE_LOOK_ADDRESS = 0x01,
    ITRACE_LOOK_ENCODING = 0x02,
    ITRACE_LOOK_ASSEMBLY = 0x04,
    ITRACE_LOOK_SOURCE = 0x08,
    ITRACE_LOOK_HEADER = 0x10,
};

struct ITRACE_SEARCH {
    QString text;
    bool matchWholeWord = false, matchCase = false, useWildcards = false, useRegexp = false;
    int locations = -1;  ///< ITRACE_LOOK_ bits
};

struct ITRACE_MATCH {
    TRIPLE pos;  ///< column in the line's searched text (instruction text, or the header line)
    int length = 0;
};

/// The pattern of the options: wildcards or a regular expression as typed, else
/// the literal text (between word boundaries for a whole word).
QRegularExpression InstTrace_BuildRegExp(const ITRACE_SEARCH& s);
/// The ranges {start, size} of an instruction text the locations select, merged
/// where they overlap or touch.
QList<QPair<int, int>> InstTrace_LocationRanges(const QString& text, int locations, int srcColumn,
                                                const ITRACE_TEXT_CONTEXT& ctx);
/// The matches of one line from startColumn: forward all of them (or the first),
/// backward the last one starting before startColumn.
QList<ITRACE_MATCH> InstTrace_SearchLine(const TRIPLE& pos, const QRegularExpression& re, int startColumn,
                                         bool backward, bool firstOnly, int locations, const ITRACE_TEXT_CONTEXT& ctx);
/// The nearest match from start (downwards towards newer instructions, or
/// upwards when backward); pos item -1 when there is none.
ITRACE_MATCH InstTrace_Find(const ITRACE_SEARCH& s, TRIPLE start, bool backward, const ITRACE_TEXT_CONTEXT& ctx);
/// Every match from the oldest line down to the newest. progress (may be null)
/// is told the percentage after every hundredth of the lines (never with fewer
/// than 100 lines) and stops the walk by returning false.
QList<ITRACE_MATCH> InstTrace_FindAll(const ITRACE_SEARCH& s, const ITRACE_TEXT_CONTEXT& ctx,
                                      const std::function<bool(int percent)>& progress = {});

/// The first line of a find-all tab: "Find all 'text'", the options, "Look in: "
/// and the locations.
QString InstTrace_FindAllTitle(const ITRACE_SEARCH& s);

/// The texts found during this program run (first found first) and the combo
/// box's items (newest first, at most 30): a found text not yet in `found` is
/// appended there and put at the top of `items`. True when the items changed.
bool InstTrace_RecordFound(const QString& text, QStringList& found, QStringList& items);
/// The stored history as items: duplicates dropped (the first stays), at most 30.
QStringList InstTrace_HistoryItems(const QStringList& stored);
constexpr int ITRACE_HISTORY_SIZE = 30;
