#pragma once
/// The fonts the table windows paint with, by preference font id (the
/// preference fonts of preference_fonts.h), and the row height they derive.

#include <QFont>

#include "preference_fonts.h"

namespace TableFonts {
QFont GetFont(int fontId);
/// Line height of a preference font in pixels.
int GetLineHeight(int fontId);
/// Height of one table row: the larger line height of the name and value fonts, plus 3.
int GetRowHeight();
int GetTextWidth(int fontId, const QString& text);
/// The letter-frequency weighted width for the table text font, else the font's average.
int GetAverageCharWidth(int fontId);
}  // namespace TableFonts
