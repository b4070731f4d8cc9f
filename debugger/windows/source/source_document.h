#pragma once
/// The source editor's document without widgets: the text of one source file
/// split into view lines (one per document line, "\r" kept as part of its
/// line), the expansion lines inserted under a source line, the lexer state at
/// every line start, display columns with tabs, the widest line, and the
/// incremental update of all of it when a range of the text is replaced.
///
/// A view line is addressed by its index; an index outside the list yields a
/// shared empty record whose text start is -1, so callers never test for absence.

#include <QList>
#include <QMap>
#include <QRgb>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

/// A coloured run of a view line: character start and length in its text.
struct SRC_COLOR_TOKEN {
    int start = 0;
    int length = 0;
    QRgb color = 0;
};

struct SRC_VIEW_LINE {
    uint8_t isSource = 1;
    uint8_t expanded = 0;
    uint8_t asciiOnly = 1;
    int hasCode = -1;      ///< -1 unknown, 0 no, 1 yes (cached)
    int lexState = 0;      ///< lexer state at the start of the line
    int textStart = 0;     ///< source line: index into the document text; -1 in the empty record (as read through Line)
    int textLength = 0;    ///< characters up to, not including, the line feed
    int indent = -1;       ///< expansion line: cached indent in columns
    int kindMark = -1;     ///< -1 source line, 0 expansion line
    int ownerDistance = 0; ///< expansion line: rows back to its source line
    int expansionCount = 0;
    int lineNumber = 0;    ///< 1-based document line (an expansion line carries its owner's; as read through Line)
    int blockIndex = 0;    ///< expansion line: address gaps before it within its expansion
    uint64_t address = ~uint64_t{0};
    uint64_t lastAddress = ~uint64_t{0};
    QList<uint64_t> addresses;
    QString instText;      ///< expansion line: its instruction text
    QList<SRC_COLOR_TOKEN> tokens;
    bool tokensBuilt = false;
    int width = -1;        ///< cached display width (with indent) as counted in the widest-line histogram
};

class CSourceDocument {
public:
    /// Replaces the document: view lines split at "\n", lexer states, nothing expanded.
    void SetText(const QString& text, const QString& extension);
    void Clear() { SetText(QString(), QString()); }

    const QString& Text() const { return text_; }
    int Language() const { return language_; }
    int DocLineCount() const { return docLineCount_; }
    int ViewLineCount() const { return int(lines_.size()); }
    /// The record of a view line, or the shared empty record (text start -1).
    const SRC_VIEW_LINE& Line(int index) const;
    SRC_VIEW_LINE* MutableLine(int index);
    /// The characters of a row: into the document text or its instruction text.
    QStringView LineText(int index) const;

    /// First view line whose line number is not below `line` (binary search from
    /// index line - 1); the view-line count when none.
    int ViewLineOfDocLine(int line) const;
    /// The source line above an expansion line; n itself for n <= 0; 0 when none.
    int OwningSourceLine(int index) const;

    // ---- columns ----------------------------------------------------------------
    void SetTabWidth(int tabWidth);
    int TabWidth() const { return tabWidth_; }
    /// Expansion lines are indented under their source line when set.
    void SetIndentExpansions(bool on);
    /// Indent in columns of an expansion line (0 for a source line); cached.
    int ExpansionIndent(int index);
    /// Display width of a row: its text with tabs, plus an expansion line's indent.
    int LineWidth(int index);
    /// Character index of a display column on a row (the column reaching past a tab
    /// falls after it); 0 for c < 1, the length past the end.
    int CharIndexOfColumn(int index, int column) const;
    /// Display column after the first `charIndex` characters of a row.
    int ColumnOfCharIndex(int index, int charIndex) const;
    /// The row text as displayed: tabs expanded, an expansion line after its indent.
    QString ViewLineText(int index);
    /// The widest view line in display columns, kept current through edits and expansions.
    int MaxLineWidth();

    // ---- expansion --------------------------------------------------------------
    /// Inserts one expansion line per address after source line `source` and
    /// marks it expanded; block indices grow at every gap above `maxInstSize`.
    void InsertExpansion(int source, const QList<uint64_t>& addrs, const QList<QString>& texts, uint32_t maxInstSize);
    /// Removes the expansion lines of a source line and clears its flag.
    void RemoveExpansion(int source);
    /// Rows that are expanded source lines.
    int ExpandedCount() const { return expandedCount_; }

    // ---- edits ------------------------------------------------------------------
    /// The text from `pos` on, `removed` characters long, is replaced by `added`.
    /// Only the touched source lines are rebuilt; later lines are shifted and
    /// lexer states re-run until a start state matches the stored one. The
    /// document must have no expansion (collapse first). Returns the change in
    /// document lines.
    int ReplaceText(int pos, int removed, const QString& added);

private:
    using LinePtr = std::unique_ptr<SRC_VIEW_LINE>;
    std::unique_ptr<SRC_VIEW_LINE> MakeSourceLine(int start, int length, int number) const;
    void AppendSourceLine(int start, int length, int number);
    /// The record of an index with its start and line number taken from the arrays.
    SRC_VIEW_LINE& Synced(size_t index) const;
    int ComputeLineWidth(int index) const;
    void CountWidth(int width, int delta);
    void RebuildWidths();

    QString text_;
    QString extension_;
    int language_ = 0;
    int docLineCount_ = 0;
    int tabWidth_ = 2;
    bool indentExpansions_ = false;
    int expandedCount_ = 0;
    std::vector<LinePtr> lines_;
    /// Text start and line number of every row, index-aligned with `lines_`: an
    /// edit shifts all later rows, and two contiguous arrays make that cheap.
    std::vector<int> starts_;
    std::vector<int> numbers_;
    /// Display width -> rows of that width, so that the widest line stays known through edits.
    QMap<int, int> widthCounts_;
    bool widthsValid_ = false;
};
