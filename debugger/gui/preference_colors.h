#pragma once
/// The 43 preference colours (ids 0..42) with their defaults, the effective
/// colours windows paint with and the persistent ones saved at exit, plus the
/// colours derived from the application palette.

#include <QColor>
#include <QString>
#include <cstdint>

/// One preference colour.
struct PREF_COLOR {
    uint32_t id;
    uint32_t color;  ///< 0xAARRGGBB
    const char* key;
    const char* displayName;
    const char* description;
};

constexpr int PREF_COLOR_COUNT = 43;
enum PREF_COLOR_ID : int {
    COLOR_CALL_SITE_ACTIVE = 2,
    COLOR_CALL_SITE_INACTIVE = 3,
    COLOR_PC_ACTIVE = 19,
    COLOR_PC_INACTIVE = 20,
    COLOR_PC_BACKTRACE = 21,
    COLOR_SELECTION_HIGHLIGHT = 24,
    COLOR_SELECTION_HIGHLIGHT_TEXT = 25,
    COLOR_SYNTAX_REGISTER = 27,
    COLOR_SYNTAX_LABEL = 28,
    COLOR_SYNTAX_MNEMONIC = 29,
    COLOR_SYNTAX_IMMEDIATE = 30,
    COLOR_SYNTAX_KEYWORD = 31,
    COLOR_SYNTAX_DIRECTIVE = 32,
    COLOR_SYNTAX_STRING = 33,
    COLOR_SYNTAX_COMMENT = 34,
    COLOR_TABLE_GRID_LINES = 41,
    COLOR_MATCH_HIGHLIGHT = 42,
};

namespace GuiUtil {

QColor GetPreferenceColor(int colorId);
void SetPreferenceColor(int colorId, const QColor& color, bool persistent);
void ResetPreferenceColor(int colorId);
/// The entry of an id in the default, effective or persistent table (a blank entry for other ids).
const PREF_COLOR& GetDefaultColorEntry(int colorId);
const PREF_COLOR& GetEffectiveColorEntry(int colorId);
const PREF_COLOR& GetPersistentColorEntry(int colorId);

QColor GetPcArrowColor(bool focused);
QColor GetCallSiteColor(bool focused);
QColor GetSelectionColor(bool hasFocus);
QColor GetSelectionTextColor(bool hasFocus);
const QColor& GetBaseColor();
const QColor& GetShiftedBaseColor(int kind);
const QColor& GetTextColor(bool enabled);
const QColor& GetAltRowColor();
const QColor& GetBlendedBaseColor();
/// Lightens a dark colour (HSL lightness <= 128) or darkens a light one by `amount` per channel.
QColor ShiftColor(const QColor& color, int amount);

/// Hook for pixmaps drawn in a preference colour: called with the colour id when it changes.
extern void (*g_PreferenceColorChanged)(int colorId);

}  // namespace GuiUtil
