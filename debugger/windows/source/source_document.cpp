/*
 * Keeps a text as display rows: one per text line, with instruction rows inserted below a source
 * row when it is expanded. Three parallel vectors carry them, the records in lines_, the text
 * offsets in starts_ and the line numbers in numbers_, so an insertion or removal has to touch all
 * three alike. SetText builds everything; ReplaceText rebuilds the rows an edit touches and shifts
 * the rest. Both hand the lexer state down from row to row. widthCounts_ counts the rows of each
 * width and is kept current only while widthsValid_ is set.
 */
#include "source_document.h"

#include <algorithm>

#include "gui_util.h"
#include "source_lexer.h"
#include "text_util.h"

namespace {

bool IsAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 128) return false;
    return true;
}

// Shared by all documents as the answer to an index out of range. Line sets its start to -1, the
// mark by which LineText and LineWidth know it.
SRC_VIEW_LINE& EmptyLine() {
    static SRC_VIEW_LINE empty;
    return empty;
}

}  // namespace

std::unique_ptr<SRC_VIEW_LINE> CSourceDocument::MakeSourceLine(int start, int length, int number) const {
    auto line = std::make_unique<SRC_VIEW_LINE>();
    line->textStart = start;
    line->textLength = length;
    line->lineNumber = number;
    line->asciiOnly = IsAscii(QStringView(text_).mid(start, length)) ? 1 : 0;
    return line;
}

void CSourceDocument::SetText(const QString& text, const QString& extension) {
    text_ = text;
    extension_ = extension;
    language_ = GuiUtil::GetSourceLanguage(extension);
    lines_.clear();
    starts_.clear();
    numbers_.clear();
    widthCounts_.clear();
    widthsValid_ = false;
    expandedCount_ = 0;
    docLineCount_ = 0;
    // An empty text has no rows at all, not one empty row.
    if (text_.isEmpty()) return;
    // One row more than there are line feeds: a text ending in its second feed has three rows, the
    // last one empty.
    const size_t count = size_t(text_.count(u'\n')) + 1;
    lines_.reserve(count);
    starts_.reserve(count);
    numbers_.reserve(count);
    int start = 0;
    int number = 0;
    for (;;) {
        const int end = int(text_.indexOf(u'\n', start));
        if (end < 0) break;
        AppendSourceLine(start, end - start, ++number);
        start = end + 1;
    }
    AppendSourceLine(start, int(text_.size()) - start, ++number);
    docLineCount_ = number;
    // A row's start state is what the row above leaves behind, so the states can only be worked
    // out from the top, beginning with 0.
    if (language_ != 0) {
        int state = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            lines_[i]->lexState = state;
            state = NextLineStartState(language_, LineText(int(i)), state);
        }
    }
}

void CSourceDocument::AppendSourceLine(int start, int length, int number) {
    lines_.push_back(MakeSourceLine(start, length, number));
    starts_.push_back(start);
    numbers_.push_back(number);
}

// Although const, this writes to the record, which it reaches through a pointer. After an edit,
// textStart and lineNumber read straight from lines_ may be out of date, so they should be read
// through here.
SRC_VIEW_LINE& CSourceDocument::Synced(size_t index) const {
    // Edits shift the start and number arrays only; a record takes them when asked for.
    SRC_VIEW_LINE& line = *lines_[index];
    line.textStart = starts_[index];
    line.lineNumber = numbers_[index];
    return line;
}

const SRC_VIEW_LINE& CSourceDocument::Line(int index) const {
    if (index < 0 || index >= int(lines_.size())) {
        SRC_VIEW_LINE& empty = EmptyLine();
        empty.textStart = -1;
        return empty;
    }
    return Synced(size_t(index));
}

// Gives null where Line gives the shared empty record, so that no caller writes into that one.
SRC_VIEW_LINE* CSourceDocument::MutableLine(int index) {
    if (index < 0 || index >= int(lines_.size())) return nullptr;
    return &Synced(size_t(index));
}

// An instruction row yields its own string, a source row a view into text_. Neither is a copy: the
// view is good only until the text or the row changes.
QStringView CSourceDocument::LineText(int index) const {
    const SRC_VIEW_LINE& line = Line(index);
    if (line.textStart < 0) return {};
    if (!line.isSource) return QStringView(line.instText);
    return QStringView(text_).mid(line.textStart, line.textLength);
}

int CSourceDocument::ViewLineOfDocLine(int line) const {
    int low = std::max(line - 1, 0);
    int high = int(lines_.size());
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (numbers_[size_t(mid)] < line) low = mid + 1;
        else high = mid;
    }
    return low;
}

// Walks up to the nearest source row. An index past the end starts from the last row; 0 and
// negative ones come back unchanged.
int CSourceDocument::OwningSourceLine(int index) const {
    if (index <= 0) return index;
    for (int i = std::min(index, int(lines_.size()) - 1); i >= 0; --i)
        if (lines_[size_t(i)]->isSource) return i;
    return 0;
}

// ---- columns ------------------------------------------------------------------------

void CSourceDocument::SetTabWidth(int tabWidth) {
    if (tabWidth == tabWidth_) return;
    tabWidth_ = tabWidth;
    // Only marks the cached values as stale: ExpansionIndent works out an indent of -1 again, and
    // MaxLineWidth rebuilds the widths when next asked.
    for (auto& line : lines_) {
        line->tokens.clear();
        line->tokensBuilt = false;
        line->indent = -1;
    }
    widthsValid_ = false;
}

void CSourceDocument::SetIndentExpansions(bool on) {
    if (on == indentExpansions_) return;
    indentExpansions_ = on;
    for (auto& line : lines_) line->indent = -1;
    widthsValid_ = false;
}

int CSourceDocument::ExpansionIndent(int index) {
    SRC_VIEW_LINE* line = MutableLine(index);
    if (!line || line->isSource || !indentExpansions_) return 0;
    // Worked out on first use, -1 meaning not yet known. It is the owner's length less one, held
    // between 0 and 5: an owner of 3 characters gives 2, an empty one 0, a long one 5. The owner
    // is found by distance, so an expansion's rows must stay together right below it.
    if (line->indent < 0) {
        const SRC_VIEW_LINE& owner = Line(index - line->ownerDistance);
        line->indent = std::max(0, std::min(owner.textLength - 1, 5));
    }
    return line->indent;
}

int CSourceDocument::ComputeLineWidth(int index) const {
    const QStringView text = LineText(index);
    int column = 0;
    for (QChar c : text) {
        // A tab moves on to the next multiple of the tab width: with 4, column 5 becomes (5 / 4 +
        // 1) * 4 = 8. A tab width of 0 or less gives tabs no width.
        if (c == u'\t') column = tabWidth_ > 0 ? (column / tabWidth_ + 1) * tabWidth_ : column;
        else ++column;
    }
    return column;
}

int CSourceDocument::LineWidth(int index) {
    if (Line(index).textStart < 0) return 0;
    return ComputeLineWidth(index) + ExpansionIndent(index);
}

// Counts characters until their width reaches the column. For a tab followed by x and a tab width
// of 4, columns 1 to 4 give index 1 and column 5 gives 2; a column past the end gives the text's
// length. The indent of an instruction row is not included.
int CSourceDocument::CharIndexOfColumn(int index, int column) const {
    if (column < 1) return 0;
    const QStringView text = LineText(index);
    int width = 0;
    int i = 0;
    while (i < text.size() && width < column) {
        if (text[i] == u'\t') width += tabWidth_ > 0 ? tabWidth_ - width % tabWidth_ : 0;
        else ++width;
        ++i;
    }
    return i;
}

// The width of the text before the character; a negative index counts as 0 and one past the end
// gives the whole width.
int CSourceDocument::ColumnOfCharIndex(int index, int charIndex) const {
    const QStringView text = LineText(index).left(std::max(charIndex, 0));
    int column = 0;
    for (QChar c : text) {
        if (c == u'\t') column = tabWidth_ > 0 ? (column / tabWidth_ + 1) * tabWidth_ : column;
        else ++column;
    }
    return column;
}

QString CSourceDocument::ViewLineText(int index) {
    const QStringView text = LineText(index);
    if (text.isEmpty()) return QString();
    const QString expanded = UtilExpandTabs(text.toString(), tabWidth_, 0);
    const int indent = ExpansionIndent(index);
    return indent > 0 ? QString(indent, u' ') + expanded : expanded;
}

void CSourceDocument::CountWidth(int width, int delta) {
    auto it = widthCounts_.find(width);
    if (it == widthCounts_.end()) {
        if (delta > 0) widthCounts_.insert(width, delta);
        return;
    }
    it.value() += delta;
    // A width without rows has to leave the map, because MaxLineWidth takes the last key as the
    // widest row.
    if (it.value() <= 0) widthCounts_.erase(it);
}

void CSourceDocument::RebuildWidths() {
    widthCounts_.clear();
    for (int i = 0; i < int(lines_.size()); ++i) {
        const int width = LineWidth(i);
        // The counted width is kept in the record so that a later removal counts down exactly this
        // value, whatever the text has become by then.
        lines_[size_t(i)]->width = width;
        CountWidth(width, 1);
    }
    widthsValid_ = true;
}

int CSourceDocument::MaxLineWidth() {
    if (!widthsValid_) RebuildWidths();
    return widthCounts_.isEmpty() ? 0 : widthCounts_.lastKey();
}

// ---- expansion ------------------------------------------------------------------------

void CSourceDocument::InsertExpansion(int source, const QList<uint64_t>& addrs, const QList<QString>& texts,
                                      uint32_t maxInstSize) {
    // The pointer stays good through the removal and the insertion below: the vectors move
    // pointers to the records, not the records themselves.
    SRC_VIEW_LINE* owner = MutableLine(source);
    if (!owner || !owner->isSource) return;
    if (owner->expanded) RemoveExpansion(source);
    owner->addresses = addrs;
    if (!addrs.isEmpty()) owner->lastAddress = addrs.last();
    int block = 0;
    std::vector<LinePtr> rows;
    rows.reserve(size_t(addrs.size()));
    for (int k = 0; k < addrs.size(); ++k) {
        if (k > 0) {
            // A gap above maxInstSize opens a new block: with 4, the addresses 0x100, 0x104 and
            // 0x200 get blocks 0, 0 and 1. An address lower than the one before counts as gap 0.
            const uint64_t gap = addrs[k] >= addrs[k - 1] ? addrs[k] - addrs[k - 1] : 0;
            if (gap > maxInstSize) ++block;
        }
        auto row = std::make_unique<SRC_VIEW_LINE>();
        row->isSource = 0;
        row->hasCode = 0;
        row->kindMark = 0;
        // A missing text gives an empty string, so `texts` may be shorter than `addrs`.
        row->instText = texts.value(k);
        row->textLength = int(row->instText.size());
        row->address = addrs[k];
        row->ownerDistance = k + 1;
        row->lineNumber = owner->lineNumber;
        row->blockIndex = block;
        rows.push_back(std::move(row));
    }
    owner->expansionCount = int(rows.size());
    // Set even when there are no addresses, so such a line counts as expanded without having rows.
    owner->expanded = 1;
    ++expandedCount_;
    lines_.insert(lines_.begin() + source + 1, std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    // The start is a filler, but must not be negative, or LineText would take the row for a
    // missing one. The repeated line number keeps numbers_ in ascending order for
    // ViewLineOfDocLine.
    starts_.insert(starts_.begin() + source + 1, size_t(addrs.size()), 0);
    numbers_.insert(numbers_.begin() + source + 1, size_t(addrs.size()), owner->lineNumber);
    if (widthsValid_)
        for (int k = 0; k < addrs.size(); ++k) {
            const int width = LineWidth(source + 1 + k);
            lines_[size_t(source + 1 + k)]->width = width;
            CountWidth(width, 1);
        }
}

void CSourceDocument::RemoveExpansion(int source) {
    SRC_VIEW_LINE* owner = MutableLine(source);
    if (!owner || !owner->isSource || !owner->expanded) return;
    const int count = std::min(owner->expansionCount, int(lines_.size()) - source - 1);
    // The widths have to be counted down while the records still exist.
    if (widthsValid_)
        for (int k = 0; k < count; ++k) CountWidth(lines_[size_t(source + 1 + k)]->width, -1);
    lines_.erase(lines_.begin() + source + 1, lines_.begin() + source + 1 + count);
    starts_.erase(starts_.begin() + source + 1, starts_.begin() + source + 1 + count);
    numbers_.erase(numbers_.begin() + source + 1, numbers_.begin() + source + 1 + count);
    owner->expansionCount = 0;
    owner->expanded = 0;
    --expandedCount_;
}

// ---- edits ------------------------------------------------------------------------------

int CSourceDocument::ReplaceText(int pos, int removed, const QString& added) {
    // Expansions have to be removed before an edit: the binary search below needs ascending
    // starts, while instruction rows have start 0, and new line numbers are derived from row
    // indexes.
    const int oldCount = docLineCount_;
    if (lines_.empty() || pos < 0 || pos + removed > text_.size()) {
        // Nothing to update in place: build the lines from the whole text.
        QString text = text_;
        // The position is brought into the text, so one past the end appends.
        text.replace(std::clamp(pos, 0, int(text.size())), std::max(removed, 0), added);
        SetText(text, extension_);
        return docLineCount_ - oldCount;
    }
    // The line holding a text index: the last whose start is not past it.
    const auto lineAt = [this](int index) {
        // With starts 0, 4 and 9 the indexes 4 and 8 both give row 1.
        return int(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin()) - 1;
    };
    const int first = std::max(lineAt(pos), 0);
    // Looked up in the old text: removing the line feed that ends a row reaches the start of the
    // next, so that row is drawn in and the two are joined.
    const int last = std::max(lineAt(pos + removed), first);
    const int delta = int(added.size()) - removed;
    const int regionStart = starts_[size_t(first)];
    // The old end of the last touched row, moved by the change in length, is where the region ends
    // in the new text.
    const int regionEnd = starts_[size_t(last)] + lines_[size_t(last)]->textLength + delta;
    text_.replace(pos, removed, added);
    if (text_.isEmpty()) {
        SetText(QString(), extension_);
        return -oldCount;
    }
    // Nothing above the first touched row has changed, so its replacement begins in the same lexer
    // state.
    const int firstState = lines_[size_t(first)]->lexState;
    if (widthsValid_)
        for (int i = first; i <= last; ++i) CountWidth(lines_[size_t(i)]->width, -1);
    std::vector<LinePtr> rows;
    std::vector<int> starts, numbers;
    int start = regionStart;
    int number = first + 1;
    const auto add = [&](int length) {
        rows.push_back(MakeSourceLine(start, length, number));
        starts.push_back(start);
        numbers.push_back(number++);
    };
    // Splits the region at its line feeds. The feed at regionEnd closes the last row and stays
    // outside, and the add after the loop makes that row, so there is at least one and
    // rows.front() is valid.
    for (;;) {
        const int end = int(text_.indexOf(u'\n', start));
        if (end < 0 || end >= regionEnd) break;
        add(end - start);
        start = end + 1;
    }
    add(regionEnd - start);
    const int made = int(rows.size());
    // A line feed typed inside one row makes two out of it, so the delta is 2 - 1 = 1.
    const int lineDelta = made - (last - first + 1);
    rows.front()->lexState = firstState;
    // Rows replaced in place where the counts agree: no later row moves.
    const int kept = std::min(made, last - first + 1);
    for (int k = 0; k < kept; ++k) {
        lines_[size_t(first + k)] = std::move(rows[size_t(k)]);
        starts_[size_t(first + k)] = starts[size_t(k)];
        numbers_[size_t(first + k)] = numbers[size_t(k)];
    }
    if (made > kept) {
        lines_.insert(lines_.begin() + first + kept, std::make_move_iterator(rows.begin() + kept),
                      std::make_move_iterator(rows.end()));
        starts_.insert(starts_.begin() + first + kept, starts.begin() + kept, starts.end());
        numbers_.insert(numbers_.begin() + first + kept, numbers.begin() + kept, numbers.end());
    } else if (last - first + 1 > kept) {
        lines_.erase(lines_.begin() + first + kept, lines_.begin() + last + 1);
        starts_.erase(starts_.begin() + first + kept, starts_.begin() + last + 1);
        numbers_.erase(numbers_.begin() + first + kept, numbers_.begin() + last + 1);
    }
    // Later rows shift in two contiguous arrays; their records take the values when read.
    for (size_t i = size_t(first + made); i < starts_.size(); ++i) starts_[i] += delta;
    if (lineDelta != 0)
        for (size_t i = size_t(first + made); i < numbers_.size(); ++i) numbers_[i] += lineDelta;
    docLineCount_ += lineDelta;
    // Comes after the shift of the arrays, because LineWidth reads the rows through their current
    // starts.
    if (widthsValid_)
        for (int i = first; i < first + made; ++i) {
            const int width = LineWidth(i);
            lines_[size_t(i)]->width = width;
            CountWidth(width, 1);
        }
    // New rows get their states from the walk; below them it stops at the first match.
    if (language_ != 0) {
        const int n = int(lines_.size());
        for (int i = first; i + 1 < n; ++i) {
            const int next = NextLineStartState(language_, LineText(i), lines_[size_t(i)]->lexState);
            SRC_VIEW_LINE& below = *lines_[size_t(i + 1)];
            // Below the new rows an unchanged state means that all later ones stand too, since
            // each follows from the row above. Within the new rows the comparison would mean
            // nothing, as their states are not yet worked out.
            if (i + 1 >= first + made && below.lexState == next) break;
            below.lexState = next;
            below.tokens.clear();
            below.tokensBuilt = false;
        }
    }
    return lineDelta;
}
