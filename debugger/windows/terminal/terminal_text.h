#pragma once
/// The terminal's text without widgets: output pieces become coloured lines
/// (ANSI sequences parsed, carriage returns dropped, tabs expanded, control
/// characters removed or escaped), an unfinished last line stays open until
/// its newline arrives, and output past the data limit is dropped.

#include "ansi_colors.h"
#include "text_viewer.h"

#include <QColor>
#include <QString>

struct TerminalTextOptions {
    int tabWidth = 8;                   ///< PREF_TERMINAL_TAB_WIDTH (1..100)
    bool suppressControlChars = true;   ///< PREF_TERMINAL_NO_CONTROL_CHARS
    quint32 dataLimitKb = 10000;        ///< PREF_TERMINAL_DATA_LIMIT, 1000 characters a unit
};

class CTerminalText {
public:
    enum class AddResult {
        Dropped,       ///< the limit was already passed: nothing stored
        Stored,
        LimitReached,  ///< stored, and this text passed the limit (warn once)
    };

    /// Stores one piece of output. Valid colours apply to this piece only.
    AddResult AddText(const QString& text, const QColor& foreground, const QColor& background,
                      const TerminalTextOptions& options);
    /// Removes every line, the open line and the colours (the colour kinds stay).
    void Clear();

    CTextViewerStore& Store() { return store_; }
    const CTextViewerStore& Store() const { return store_; }
    quint64 CharCount() const { return charCount_; }
    bool HasOpenLine() const { return openLine_ != nullptr || !pendingRaw_.isEmpty(); }

    /// CSV of the lines: "LineNo,Text", then one row per line, rows joined by "\n".
    QString ExportCsv() const;

    /// Expands tabs and removes or escapes control characters in place,
    /// keeping the colour runs on their characters. `column` is where the text
    /// starts on its line: tab stops count from the line's start.
    static void ProcessControlChars(CFormattedTextLine& line, int tabWidth, bool suppress, int column = 0);
    /// The line written between two runs of the program after a reset.
    static QString ResetSeparator();

private:
    /// Parses `raw` with the current colours and appends it to the open line,
    /// which it starts when there is none. Only the new text is parsed: output
    /// without line ends costs time in proportion to its length.
    void AppendToOpenLine(QString raw, const TerminalTextOptions& options);

    CTextViewerStore store_;
    AnsiColorState colorState_;
    /// The last stored line while its line end has not arrived (owned by the store).
    CFormattedTextLine* openLine_ = nullptr;
    /// An escape sequence at the end of the open line whose final character has
    /// not arrived yet: parsed once it is complete, or as text at the line end.
    QString pendingRaw_;
    quint64 charCount_ = 0;
};
