/*
 * Answers colour requests from parallel tables indexed by colour id. Reading an effective or
 * persistent colour, changing one or resetting one first makes sure the tables are filled. A reset
 * copies the default row into the other two and turns a palette placeholder into a real colour, a
 * change writes the effective row and, on request, the persistent one, and both end by calling the
 * hook. The base, text and row shades further down come from the application palette alone and are
 * computed once into static slots, so changing a preference colour leaves them as they are.
 */
#include "preference_colors.h"

#include <QApplication>
#include <QPalette>

namespace GuiUtil {
// Null means no hook, and both callers test for that. It runs after the tables hold the new
// colour, even when that equals the old one. If it is installed before the first lookup, the
// initial fill calls it for each id in rising order while higher ids are still zero, so it should
// read just the id it is given.
void (*g_PreferenceColorChanged)(int colorId) = nullptr;
}

namespace {

// Placeholders resolved from the palette when a colour is reset.
constexpr uint32_t kPaletteBase = 0xFF000001, kPaletteText = 0xFF000002, kPaletteHighlight = 0xFF000003,
                   kPaletteHighlightedText = 0xFF000004, kPaletteGrid = 0xFF000005;

// The position of a row must equal its id, since lookups index the table and do not search it. It
// is not const because ResetPreferenceColor replaces placeholders in it. A row missing at the end
// would still compile and leave a zeroed entry with null strings.
PREF_COLOR g_Defaults[PREF_COLOR_COUNT] = {
    {0, 0xFFF8FFFF, "COLOR_ASM_BACKG", "Background", "Disassembly window background color"},
    {1, 0xFFE5F1FF, "COLOR_ASM_LABEL_BACKG", "Label Background", "Color used for highlighting disassembly labels"},
    {2, 0xFFFFFCD6, "COLOR_CALL_SITE_ACTIVE", "Callsite Line", "Callsite highlight"},
    {3, 0xFFFFFCD6, "COLOR_CALL_SITE_INACTIVE", "Callsite Line (Inactive)", "Callsite highlight, inactive window"},
    {4, kPaletteBase, "COLOR_CHANGE_LEVEL_1_BG", "Change Level 1 Fill Color", "Change Level 1 background color"},
    {5, kPaletteBase, "COLOR_CHANGE_LEVEL_2_BG", "Change Level 2 Fill Color", "Change Level 2 background color"},
    {6, kPaletteBase, "COLOR_CHANGE_LEVEL_3_BG", "Change Level 3 Fill Color", "Change Level 3 background color"},
    {7, 0xFFFF0000, "COLOR_CHANGE_LEVEL_1_FG", "Change Level 1 Text Color", "Change Level 1 foreground color"},
    {8, 0xFFAA0000, "COLOR_CHANGE_LEVEL_2_FG", "Change Level 2 Text Color", "Change Level 2 foreground color"},
    {9, 0xFF770000, "COLOR_CHANGE_LEVEL_3_FG", "Change Level 3 Text Color", "Change Level 3 foreground color"},
    {10, 0xFFE3FFC1, "COLOR_EXEC_PROFILE_GOOD_INSTR", "Execution Profile - Good Instruction", "Execution Profile - good instruction"},
    {11, 0xFFFFD700, "COLOR_EXEC_PROFILE_BAD_INSTR", "Execution Profile - Bad Instruction", "Execution Profile - bad instruction"},
    {12, kPaletteText, "COLOR_LOGGING_INFO", "Console Text (Info)", "Color used for logging informative messages"},
    {13, 0xFF7F0800, "COLOR_LOGGING_WARNING", "Console Text (Warning)", "Color used for logging warning messages"},
    {14, 0xFFB22222, "COLOR_LOGGING_ERROR", "Console Text (Error)", "Color used for logging error messages"},
    {15, 0xFF009900, "COLOR_LOGGING_SCRIPT", "Console Text (Script)", "Color used for script event logging"},
    {16, 0xFF00008B, "COLOR_LOGGING_HOLVEX", "Console Text (Holvex)", "Color used for Holvex logging"},
    {17, 0xFF0094FF, "COLOR_LOGGING_APP", "Console Text (External Process)", "Color used for logging output of external processes"},
    {18, 0xFFD89000, "COLOR_LOGGING_APP_ERROR", "Console Text (External Process, Error)", "Color used for logging error output of external processes"},
    {19, 0xFF77FF6D, "COLOR_PC_ACTIVE", "PC Line", "Program counter highlight"},
    {20, 0xFFE3FFC1, "COLOR_PC_INACTIVE", "PC Line (Inactive)", "Program counter highlight, inactive window"},
    {21, 0xFFFFFF00, "COLOR_PC_BACKTRACE", "PC Backtrace Highlight", "PC backtrace highlight"},
    {22, 0xFFF7FFE4, "COLOR_PROGRESS_BAR_PROGRESS", "Progress Bar Progress", "Color used for rendering the progress slice of a p-bar"},
    {23, kPaletteBase, "COLOR_PROGRESS_BAR_REMAINING", "Progress Bar Remaining", "Color used for rendering the remaining slice of a p-bar"},
    {24, kPaletteHighlight, "COLOR_SELECTION_HIGHLIGHT", "Selection Background", "Selection Background"},
    {25, kPaletteHighlightedText, "COLOR_SELECTION_HIGHLIGHT_TEXT", "Selection Foreground", "Selection Foreground"},
    {26, 0xFFE0E0E0, "COLOR_SELECTION_SRC_VIEWER", "Cursor Line", "Cursor Line Background"},
    {27, 0xFF00008B, "COLOR_SYNTAX_REGISTER", "Syntax Register", "Syntax color of register names in the disassembly window"},
    {28, 0xFF000000, "COLOR_SYNTAX_LABEL", "Syntax Label", "Syntax color of labels in the disassembly window"},
    {29, 0xFF8B008B, "COLOR_SYNTAX_MNEMONIC", "Syntax Mnemonic", "Syntax color of mnemonics in the disassembly window"},
    {30, 0xFF8B0000, "COLOR_SYNTAX_IMMEDIATE", "Syntax Immediate", "Syntax color of immediate values in the disassembly window"},
    {31, 0xFF0000FA, "COLOR_SYNTAX_KEYWORD", "Syntax Keyword", "Syntax color of C keywords"},
    {32, 0xFF0000FA, "COLOR_SYNTAX_DIRECTIVE", "Syntax Directive", "Syntax color of C directives"},
    {33, 0xFFB22222, "COLOR_SYNTAX_STRING", "Syntax String", "Syntax color of source code strings"},
    {34, 0xFF008000, "COLOR_SYNTAX_COMMENT", "Syntax Comment", "Syntax color of C comments"},
    {35, 0xFF000000, "COLOR_SYNTAX_TEXT", "Syntax Text", "Source code text color"},
    {36, 0xFF64005C, "COLOR_SYMBOL_GLOBAL_VAR", "Symbol Icon Global Variable", "Color used for rendering icons of global variables"},
    {37, 0xFF64005C, "COLOR_SYMBOL_LOCAL_VAR", "Symbol Icon Local Variable", "Color used for rendering icons of local variables"},
    {38, 0xFF000000, "COLOR_SYMBOL_CONSTANT", "Symbol Icon Constant", "Color used for rendering icons of constants"},
    {39, 0xFF000000, "COLOR_SYMBOL_MEMBER", "Symbol Icon Member", "Color used for rendering icons of symbol members"},
    {40, 0xFF000000, "COLOR_SYMBOL_FUNCTION", "Symbol Icon Function", "Color used for rendering icons of functions"},
    {41, kPaletteGrid, "COLOR_TABLE_GRID_LINES", "Table Grid Lines", "Table grid line color"},
    {42, 0xFFCC0000, "COLOR_MATCH_HIGHLIGHT", "Text Match Highlight", "Text match highlighting color"},
};
// Zeroed rows have null strings too. The names arrive when ResetPreferenceColor copies a whole
// default row; SetPreferenceColor writes just colour and id and relies on that copy.
PREF_COLOR g_Effective[PREF_COLOR_COUNT] = {};
PREF_COLOR g_Persistent[PREF_COLOR_COUNT] = {};
// Returned by reference for ids outside 0..42, with empty rather than null strings.
const PREF_COLOR kNoEntry = {0, 0, "", "", ""};

bool ValidId(int id) { return id >= 0 && id < PREF_COLOR_COUNT; }

QPalette Palette() { return QApplication::palette(); }

// A cache slot counts as empty while it holds the transparent colour.
const QColor& Cached(QColor& slot, QColor (*compute)()) {
    // A filled slot keeps its colour even if the application palette changes later. The compute
    // argument is a plain function pointer, so the lambdas passed in cannot capture and must fetch
    // their inputs themselves.
    if (slot == QColor(Qt::transparent) || !slot.isValid()) slot = compute();
    return slot;
}

// Until the first colour is asked for, the effective and persistent tables are
// empty (transparent black). They start from the defaults, resolved against the
// application palette at that first use.
void EnsureResolved() {
    static bool resolved = false;
    if (resolved) return;
    // Set before the loop because ResetPreferenceColor calls EnsureResolved itself; with the flag
    // still false the two would call each other without end.
    resolved = true;
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);
}

}  // namespace

namespace GuiUtil {

QColor ShiftColor(const QColor& color, int amount) {
    // Lightness is the mean of the largest and smallest channel, so (250, 0, 0) has 125 and counts
    // as dark. Shifted by 20 it becomes (255, 20, 20), with red stopped at the limit. White is
    // light, and 40 turns it into (215, 215, 215). The alpha of the input is dropped.
    const bool dark = color.lightness() <= 128;
    auto shift = [&](int c) { return dark ? qMin(255, c + amount) : qMax(0, c - amount); };
    return QColor(shift(color.red()), shift(color.green()), shift(color.blue()), 255);
}

QColor GetPreferenceColor(int colorId) {
    EnsureResolved();
    return ValidId(colorId) ? QColor::fromRgba(g_Effective[colorId].color) : QColor(Qt::black);
}

const PREF_COLOR& GetDefaultColorEntry(int colorId) { return ValidId(colorId) ? g_Defaults[colorId] : kNoEntry; }
// The reference points into the live table, so a caller that keeps it sees later changes; copy the
// entry for a snapshot.
const PREF_COLOR& GetEffectiveColorEntry(int colorId) {
    EnsureResolved();
    return ValidId(colorId) ? g_Effective[colorId] : kNoEntry;
}
const PREF_COLOR& GetPersistentColorEntry(int colorId) {
    EnsureResolved();
    return ValidId(colorId) ? g_Persistent[colorId] : kNoEntry;
}

// Resets the effective and the persistent colour together. The resolved value also goes into the
// default row, so a placeholder lasts only until the first reset, and later resets give that same
// colour even after SetPreferenceColor has put another highlight into the palette.
void ResetPreferenceColor(int colorId) {
    EnsureResolved();
    if (!ValidId(colorId)) return;
    // Copies the id and strings along with the colour, which may still be a placeholder here and
    // is overwritten below.
    g_Effective[colorId] = g_Persistent[colorId] = g_Defaults[colorId];
    const QPalette p = Palette();
    QRgb rgb = g_Defaults[colorId].color;
    // The placeholders are the near-blacks 0xFF000001 to 0xFF000005, so none of these can serve as
    // a real default. Plain black, 0xFF000000, matches no case and passes unchanged.
    switch (rgb) {
    case kPaletteBase: rgb = p.color(QPalette::Active, QPalette::Base).rgba(); break;
    case kPaletteText: rgb = p.color(QPalette::Active, QPalette::Text).rgba(); break;
    case kPaletteHighlight: rgb = p.color(QPalette::Active, QPalette::Highlight).rgba(); break;
    case kPaletteHighlightedText: rgb = p.color(QPalette::Active, QPalette::HighlightedText).rgba(); break;
    case kPaletteGrid: rgb = ShiftColor(p.color(QPalette::Active, QPalette::Base), 40).rgba(); break;
    default: break;
    }
    g_Effective[colorId].color = g_Persistent[colorId].color = g_Defaults[colorId].color = rgb;
    if (g_PreferenceColorChanged) g_PreferenceColorChanged(colorId);
}

void SetPreferenceColor(int colorId, const QColor& color, bool persistent) {
    // Must precede the write, or the first later lookup would fill the tables and overwrite the
    // colour set here. It also resolves the highlight placeholders before the palette is changed
    // below.
    EnsureResolved();
    if (!ValidId(colorId)) return;
    // These two colours also go into the application palette, for widgets that paint from it. The
    // Inactive group stays untouched, and the selection getters use it when there is no focus.
    if (colorId == COLOR_SELECTION_HIGHLIGHT || colorId == COLOR_SELECTION_HIGHLIGHT_TEXT) {
        QPalette p = Palette();
        p.setColor(QPalette::Active, colorId == COLOR_SELECTION_HIGHLIGHT ? QPalette::Highlight : QPalette::HighlightedText, color);
        QApplication::setPalette(p);
    }
    // The stored colour is always opaque: a half-transparent red, 0x80FF0000, becomes 0xFFFF0000.
    const uint32_t rgb = (color.rgba() & 0x00FFFFFFu) | 0xFF000000u;
    g_Effective[colorId].color = rgb;
    g_Effective[colorId].id = static_cast<uint32_t>(colorId);
    if (persistent) g_Persistent[colorId].color = rgb;
    if (g_PreferenceColorChanged) g_PreferenceColorChanged(colorId);
}

QColor GetPcArrowColor(bool focused) { return GetPreferenceColor(focused ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE); }
QColor GetCallSiteColor(bool focused) {
    return GetPreferenceColor(focused ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
}
// The colour without focus is read from the palette on each call, so unlike the cached shades it
// follows a palette change.
QColor GetSelectionColor(bool hasFocus) {
    return hasFocus ? GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT) : Palette().color(QPalette::Inactive, QPalette::Highlight);
}
QColor GetSelectionTextColor(bool hasFocus) {
    return hasFocus ? GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                    : Palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

const QColor& GetBaseColor() {
    static QColor slot(Qt::transparent);
    return Cached(slot, [] { return Palette().color(QPalette::Base); });
}
const QColor& GetShiftedBaseColor(int kind) {
    static QColor s20(Qt::transparent), s30(Qt::transparent), pale(Qt::transparent);
    if (kind == 0) return Cached(s20, [] { return ShiftColor(GetBaseColor(), 20); });
    if (kind == 1) return Cached(s30, [] { return ShiftColor(GetBaseColor(), 30); });
    // Any kind other than 0 and 1 ends here. Hue 0.14 is about 50 degrees, a yellow, at 5 percent
    // saturation; the base gives just the brightness, so white shifted by 5 is 250 and the value
    // 250 / 255, about 0.98.
    return Cached(pale, [] { return QColor::fromHsvF(0.14f, 0.05f, ShiftColor(GetBaseColor(), 5).valueF(), 1.0f); });
}
const QColor& GetTextColor(bool enabled) {
    static QColor text(Qt::transparent), faded(Qt::transparent);
    if (enabled) return Cached(text, [] { return Palette().color(QPalette::Text); });
    // Black text fades to (120, 120, 120), while white text is darkened to (135, 135, 135).
    return Cached(faded, [] { return ShiftColor(Palette().color(QPalette::Text), 120); });
}
const QColor& GetAltRowColor() {
    static QColor slot(Qt::transparent);
    return Cached(slot, [] { return Palette().color(QPalette::Window); });
}
const QColor& GetBlendedBaseColor() {
    static QColor slot(Qt::transparent);
    return Cached(slot, [] {
        const QColor a = GetBaseColor(), b = GetAltRowColor();
        // The mean of each channel, rounded down: 255 and 240 give 495 >> 1 = 247.
        return QColor((a.red() + b.red()) >> 1, (a.green() + b.green()) >> 1, (a.blue() + b.blue()) >> 1, 255);
    });
}

}  // namespace GuiUtil
