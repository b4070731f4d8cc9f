#pragma once
/// The fonts the table windows paint with, by preference font id, until the
/// preference fonts have their own store: every id answers the application font.
/// Line heights follow the font metrics as the painting code needs them.

#include <QFont>

enum TABLE_FONT_IDS : int { FONT_APP = 0, FONT_ITEM_NAME = 6, FONT_ITEM_VALUE = 7, FONT_TABLE_HEADER = 10 };

namespace TableFonts {
QFont GetFont(int fontId);
/// Line spacing of a preference font in pixels.
int GetLineHeight(int fontId);
/// Height of one table row: the larger line height of the name and value fonts, plus 3.
int GetRowHeight();
int GetTextWidth(int fontId, const QString& text);
int GetAverageCharWidth(int fontId);
}  // namespace TableFonts
