#include "table_fonts.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

namespace TableFonts {

QFont GetFont(int) { return QApplication::font(); }

int GetLineHeight(int fontId) { return QFontMetrics(GetFont(fontId)).lineSpacing(); }

int GetRowHeight() { return std::max(GetLineHeight(FONT_ITEM_VALUE), GetLineHeight(FONT_ITEM_NAME)) + 3; }

int GetTextWidth(int fontId, const QString& text) { return QFontMetrics(GetFont(fontId)).horizontalAdvance(text); }

int GetAverageCharWidth(int fontId) { return QFontMetrics(GetFont(fontId)).averageCharWidth(); }

}  // namespace TableFonts
