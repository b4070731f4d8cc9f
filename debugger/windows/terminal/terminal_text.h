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
    bool HasOpenLine() const { return !partialLine_.isEmpty(); }

    /// CSV of the lines: "LineNo,Text", then one row per line, rows joined by "\n".
    QString ExportCsv() const;

    /// Expands tabs and removes or escapes control characters in place,
    /// keeping the colour runs on their characters.
    static void ProcessControlChars(CFormattedTextLine& line, int tabWidth, bool suppress);
    /// The line written between two runs of the program after a reset.
    static QString ResetSeparator();

private:
    CTextViewerStore store_;
    AnsiColorState colorState_;
    /// The colour state at the start of the open line: a re-parse of that line
    /// starts from here, so its own later sequences never recolour its start.
    AnsiColorState openLineState_;
    QString partialLine_;
    int partialCounted_ = 0;  ///< characters the open line added to the count
    quint64 charCount_ = 0;
};
