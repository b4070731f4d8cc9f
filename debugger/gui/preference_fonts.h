#pragma once
/// The 11 preference fonts (ids 0..10) with their derived defaults, the
/// effective fonts windows draw with and the persistent ones saved at exit,
/// the font metrics painting code measures with, the font text form
/// ("Consolas,  10pt,  Bold") and the loading and saving of all preference
/// colours and fonts in the application settings.

#include <QFont>
#include <QString>

/// One preference font.
struct PREF_FONT {
    int id;
    const char* key;
    const char* label;
    const char* description;
};

constexpr int PREF_FONT_COUNT = 11;
enum PREF_FONT_ID : int {
    FONT_APP = 0,
    FONT_APP_MONO = 1,
    FONT_ASM_CODE = 2,
    FONT_CONSOLE = 3,
    FONT_EXEC_CNT_ASM = 4,
    FONT_EXEC_CNT_SRC = 5,
    FONT_ITEM_NAME = 6,
    FONT_ITEM_VALUE = 7,
    FONT_LINE_NUMBERS = 8,
    FONT_SRC_CODE = 9,
    FONT_TABLE_HEADER = 10,
};

namespace GuiUtil {

/// The table entry of an id (a blank entry for other ids).
const PREF_FONT& GetFontEntry(int fontId);
/// Effective (or, with `persistent`, persistent) font of an id; its default when none is set.
const QFont& GetFont(int fontId, bool persistent = false);
/// The default of an id, derived from the effective font it follows; cached.
const QFont& GetDefaultFont(int fontId);
/// Stores a font that differs from the id's default, else resets the id; id 0 becomes the application font.
void SetPreferenceFont(int fontId, const QFont& font, bool persistent);
void ResetPreferenceFont(int fontId, bool persistent);
void ClearFontCaches();
bool IsFontModified(int fontId);
/// Resolved family, point size, weight and italic flag compared.
bool FontsDiffer(const QFont& a, const QFont& b);
/// The application's font as resolved, at 8 points; made once.
QFont* GetApplicationFont();
/// Releases the application font and the metrics (at quit).
void ReleaseFontResources();
QFont GetResolvedFont(const QFont& font);
/// The font itself when its family is a known fixed-pitch one, else the font
/// system's type-writer substitute at the same size and style.
QFont GetMonospacedFont(const QFont& font);
/// "Family,  Npt,  Style" of the effective font of an id.
QString GetFontStyleText(int fontId);
/// The same text form of any font (its resolved weight and italic flag).
QString GetFontText(const QFont& font);
/// Whether the id has a persistent choice (one that is saved).
bool HasPersistentFont(int fontId);
/// Reads a font text; `valid` is true for three parts, a size of 1..59 points and a
/// style whose every word names a weight or a slant ("Bold Italic", "Regular").
QFont ParseFontText(const QString& text, bool* valid);
/// The font weight (100..900) of an old-scale weight (50 normal, 75 bold).
int WeightOfLegacy(int legacyWeight);
/// Old-scale weight (50 normal, 75 bold) times 4, plus 1 when italic.
int ParseFontStyle(const QString& style);
int GetTextWidth(int fontId, const QString& text);
int GetLineHeight(int fontId);
/// Letter-frequency weighted width of a character in the table text font.
int GetAverageCharWidth();
/// Pixel width of the stem of an "I" in the font (at least 1).
int GetTextStrokeWidth(const QFont& font);
/// Reads the colours and fonts of "AppData/Preferences" from the settings store.
void LoadColorsAndFonts();
/// Writes the persistent colours and fonts that differ from their defaults.
void SaveColorsAndFonts();

}  // namespace GuiUtil
