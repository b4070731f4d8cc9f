/*
 * Answers font questions for tables by forwarding to GuiUtil, and derives one row height that fits
 * both the name and the value font.
 */
#include "table_fonts.h"

#include <QFontMetrics>

#include <algorithm>

namespace TableFonts {

QFont GetFont(int fontId) { return GuiUtil::GetFont(fontId); }

int GetLineHeight(int fontId) { return GuiUtil::GetLineHeight(fontId); }

// Line heights of 15 and 17 give a row of 20 pixels.
int GetRowHeight() { return std::max(GetLineHeight(FONT_ITEM_VALUE), GetLineHeight(FONT_ITEM_NAME)) + 3; }

int GetTextWidth(int fontId, const QString& text) { return GuiUtil::GetTextWidth(fontId, text); }

int GetAverageCharWidth(int fontId) {
    return fontId == FONT_ITEM_NAME ? GuiUtil::GetAverageCharWidth()
                                    : QFontMetrics(GuiUtil::GetFont(fontId)).averageCharWidth();
}

}  // namespace TableFonts
