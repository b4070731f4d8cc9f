#pragma once
/// ANSI colour sequences in target output: one line becomes plain text plus its
/// colour runs, and the colours carry from one line to the next. Only
/// select-graphic-rendition sequences (final "m") change colours; every other
/// ESC "[" sequence is removed without effect. No widgets: the terminal window
/// runs each stored line through it.

#include "formatted_text_line.h"

#include <QColor>
#include <QList>
#include <QString>

/// The colours carried between lines (one per terminal window).
struct AnsiColorState {
    QColor foreground;  ///< invalid: the viewer's default
    QColor background;
    /// Set by parameter 4; turns a normal background colour into its bright form.
    bool brightBackground = false;
    /// How each colour was last chosen: 1 by 30..37 / 40..47, 2 by 90..97 /
    /// 100..107, 4 by 38 / 48; 0 before any. A reset leaves them.
    int foregroundKind = 0;
    int backgroundKind = 0;

    /// Applies one complete sequence (ESC "[" ... final) to the working colours
    /// and to this state's flag and kinds; a sequence not ending in "m" does nothing.
    void ApplySgr(const QString& sequence, QColor& foreground, QColor& background);
};

/// The 16 basic colours; entry k + 8 is the bright form of entry k.
QColor AnsiPaletteColor(int index);
/// An entry of the 256-colour table; an index outside 0..255 gives an invalid colour.
QColor AnsiColor256(int index);

/// The next complete sequence at or after `from`: true with its index and
/// length (ESC and final character included). An unfinished one is no sequence.
bool AnsiFindEscapeSequence(const QString& text, int from, int* start, int* length);

/// Removes the escape sequences from `text` in place and appends its colour
/// runs to `runs`: gapless from 0 to the end, zero-length runs included.
void AnsiParseColorRuns(AnsiColorState& state, QString& text, QList<TextSpan>& runs);
