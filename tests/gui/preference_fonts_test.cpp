// Preference fonts: the font text form, derived defaults that follow the fonts
// they are derived from, temporary versus saved choices, metrics, and the
// colours and fonts as the settings file holds them (read back with Python).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QSettings>

#include "kelvo_test_support.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "settings_store.h"

using kelvo::test::RunTool;
using kelvo::test::TempDir;

namespace {

// Checks the font and colour preferences of GuiUtil through a fixture that puts all of them back
// to their defaults before a case starts. The cases read and write font texts, change one font and
// look at the fonts derived from it, compare text metrics around a change, and carry choices
// through the settings file. The last argument of SetPreferenceFont and SetPreferenceColor
// separates a choice that gets saved from one that ends with the program. Saving takes two steps,
// SaveColorsAndFonts into the CSettingsGroup map and then SaveAll into the file; loading runs the
// other way, LoadAll before LoadColorsAndFonts.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        // QSettings::setPath affects only QSettings objects created after it, so it has to come
        // before anything opens the store. It keeps the cases away from the settings of the user
        // who runs them.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir_.path().string()));
        CSettingsGroup::ClearMap();
        // As the main window does at start-up.
        GuiUtil::SetPreferenceFont(FONT_APP, *GuiUtil::GetApplicationFont(), false);
        // The preferences live in GuiUtil and not in the fixture, so a choice made by an earlier
        // case in the same process would otherwise carry over into this one.
        for (int id = 0; id < PREF_FONT_COUNT; ++id) GuiUtil::ResetPreferenceFont(id, true);
        for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);
    }
    // QFontInfo names the family the system really picked. Comparing picked families keeps the
    // checks valid on a machine that lacks a requested font and substitutes another.
    static QString Family(const QFont& f) { return QFontInfo(f).family(); }
    // Measured, as some fixed-pitch families do not say so.
    static bool FixedPitch(const QFont& f) {
        const QFontMetrics m(f);
        return m.horizontalAdvance(u'i') == m.horizontalAdvance(u'M');
    }
    TempDir dir_;
};

}  // namespace

TEST_F(Fonts, FontTextsAndStyleWords) {
    // legacyWeight uses the 0 to 99 scale of Qt 5, where 50 is normal and 75 bold, and is
    // converted before the comparison. A null family marks a text that does not have exactly three
    // comma-separated parts; its font is not examined.
    struct Case {
        const char* text;
        bool valid;
        const char* family;
        // Zero means the size is not compared, because a QFont cannot hold 0 points. The rows pin
        // the accepted range at both ends: 1 and 59 are valid, 0 and 60 are not.
        int points;
        int legacyWeight;
        bool italic;
    } cases[] = {
        {"Consolas,  10pt,  Bold Italic", true, "Consolas", 10, 75, true},
        {"\"DejaVu Sans\", 12pt, Normal", true, "DejaVu Sans", 12, 50, false},
        {"Consolas,  1pt,  Light Oblique", true, "Consolas", 1, 25, true},
        {"Consolas,  59pt,  Medium", true, "Consolas", 59, 63, false},
        {"Consolas,  0pt,  Bold", false, "Consolas", 0, 75, false},
        {"Consolas,  60pt,  Bold", false, "Consolas", 60, 75, false},
        {"Consolas,  tenpt,  Bold", false, "Consolas", 0, 75, false},
        {"Consolas,  10pt,  Wobbly", false, "Consolas", 10, 50, false},
        {"Consolas,  10pt,  Bold Wobbly", false, "Consolas", 10, 75, false},
        {"Consolas,  10pt,  ", false, "Consolas", 10, 50, false},
        {"Consolas,  10pt,  ExtraLight", true, "Consolas", 10, 25, false},
        {"Consolas,  10pt", false, nullptr, 0, 0, false},
        {"Consolas,  10pt,  Bold, x", false, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected answer, so a parser that never writes the flag
        // fails the case.
        bool valid = !c.valid;
        // A refused text can still give a font made of the parts that could be read: "60pt" is
        // invalid yet yields size 60, and "Bold Wobbly" is invalid yet yields weight 75.
        const QFont font = GuiUtil::ParseFontText(QString::fromLatin1(c.text), &valid);
        EXPECT_EQ(valid, c.valid);
        if (!c.family) continue;
        EXPECT_EQ(font.family(), QLatin1String(c.family));
        if (c.points > 0) EXPECT_EQ(font.pointSize(), c.points);
        EXPECT_EQ(font.weight(), GuiUtil::WeightOfLegacy(c.legacyWeight));
        EXPECT_EQ(font.italic(), c.italic);
    }
    // The code is the legacy weight times four, plus 1 for italic or oblique: Medium Italic is 63
    // * 4 + 1 = 253. Semibold and black both end at the bold weight, 300. An empty style counts as
    // plain 200 here, although ParseFontText refuses a text with an empty style.
    struct Style {
        const char* text;
        int code;
    } styles[] = {{"Semibold", 75 * 4}, {"Regular", 50 * 4}, {"Light Oblique", 25 * 4 + 1}, {"black", 75 * 4},
                  {"Medium Italic", 63 * 4 + 1}, {"", 50 * 4}};
    EXPECT_EQ(GuiUtil::WeightOfLegacy(75), QFont::Bold);
    EXPECT_EQ(GuiUtil::WeightOfLegacy(50), QFont::Normal);
    EXPECT_EQ(GuiUtil::WeightOfLegacy(25), QFont::Light);
    for (const Style& s : styles) EXPECT_EQ(GuiUtil::ParseFontStyle(QLatin1String(s.text)), s.code) << s.text;

    // Written forms: two blanks after each comma, weight 50 is Normal, above it Bold.
    QFont normal(QStringLiteral("DejaVu Sans"), 12);
    normal.setWeight(QFont::Normal);
    QFont bold(normal);
    bold.setWeight(QFont::Bold);
    bold.setItalic(true);
    EXPECT_EQ(GuiUtil::GetFontText(normal), QStringLiteral("DejaVu Sans,  12pt,  Normal"));
    EXPECT_EQ(GuiUtil::GetFontText(bold), QStringLiteral("DejaVu Sans,  12pt,  Bold Italic"));
    GuiUtil::SetPreferenceFont(FONT_CONSOLE, bold, false);
    EXPECT_EQ(GuiUtil::GetFontStyleText(FONT_CONSOLE), QStringLiteral("DejaVu Sans,  12pt,  Bold Italic"));
    bool valid = false;
    // The written text must parse back to a font that FontsDiffer takes as equal, since this text
    // is the form in which the settings file keeps a font.
    EXPECT_FALSE(GuiUtil::FontsDiffer(GuiUtil::ParseFontText(GuiUtil::GetFontStyleText(FONT_CONSOLE), &valid), bold));
    EXPECT_TRUE(valid);
}

TEST_F(Fonts, DefaultsFollowTheFontsTheyDeriveFrom) {
    const QFont& app = GuiUtil::GetFont(FONT_APP);
    EXPECT_EQ(app.pointSize(), 8);
    EXPECT_EQ(QApplication::font().pointSize(), 8);  // the application font of the whole program
    const QFont mono = GuiUtil::GetFont(FONT_APP_MONO);
    EXPECT_TRUE(FixedPitch(mono)) << Family(mono).toStdString();
    EXPECT_FALSE(FixedPitch(app));
    EXPECT_FALSE(GuiUtil::FontsDiffer(GuiUtil::GetMonospacedFont(mono), mono));  // a fixed-pitch family stays

    // Differs from the default in family and in size (11 against 8), so a derived font that failed
    // to follow would show in either check.
    QFont serif(QStringLiteral("DejaVu Serif"), 11);
    GuiUtil::SetPreferenceFont(FONT_APP, serif, true);
    for (int id : {FONT_CONSOLE, FONT_ITEM_NAME, FONT_TABLE_HEADER}) {
        EXPECT_EQ(Family(GuiUtil::GetFont(id)), Family(serif)) << id;
        EXPECT_EQ(GuiUtil::GetFont(id).pointSize(), 11) << id;
        EXPECT_FALSE(GuiUtil::IsFontModified(id)) << id;  // still the default, which moved
    }
    // These take the size of the application font but must keep a fixed pitch, so their family
    // cannot be compared with the serif one.
    for (int id : {FONT_APP_MONO, FONT_ASM_CODE, FONT_EXEC_CNT_ASM, FONT_EXEC_CNT_SRC, FONT_ITEM_VALUE,
                   FONT_LINE_NUMBERS, FONT_SRC_CODE}) {
        EXPECT_TRUE(FixedPitch(GuiUtil::GetFont(id))) << id;
        EXPECT_EQ(GuiUtil::GetFont(id).pointSize(), 11) << id;
    }
    EXPECT_TRUE(GuiUtil::IsFontModified(FONT_APP));
    EXPECT_FALSE(GuiUtil::IsFontModified(11));

    // A font equal to its default is not stored, in either store.
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 20), true);
    EXPECT_TRUE(GuiUtil::HasPersistentFont(FONT_SRC_CODE));
    EXPECT_EQ(GuiUtil::GetFont(FONT_LINE_NUMBERS).pointSize(), 20);  // follows font 9
    // The fonts form a chain: line numbers follow the source code font, which follows the
    // monospaced application font, which follows FONT_APP. Giving the source code font the value
    // its default has now removes the stored choice, and the line numbers drop from 20 back to 11
    // points.
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, GuiUtil::GetFont(FONT_APP_MONO), true);
    EXPECT_FALSE(GuiUtil::HasPersistentFont(FONT_SRC_CODE));
    EXPECT_FALSE(GuiUtil::IsFontModified(FONT_SRC_CODE));
    EXPECT_EQ(GuiUtil::GetFont(FONT_LINE_NUMBERS).pointSize(), 11);
}

TEST_F(Fonts, MetricsFollowFontChanges) {
    // Ids outside the font table, 11 and -1 here, measure as 0 instead of failing.
    EXPECT_EQ(GuiUtil::GetTextWidth(11, QStringLiteral("abc")), 0);
    EXPECT_EQ(GuiUtil::GetTextWidth(-1, QStringLiteral("abc")), 0);
    EXPECT_EQ(GuiUtil::GetLineHeight(11), 0);
    const int small = GuiUtil::GetTextWidth(FONT_ITEM_NAME, QStringLiteral("Registers"));
    const int line = GuiUtil::GetLineHeight(FONT_ITEM_NAME);
    const int average = GuiUtil::GetAverageCharWidth();
    EXPECT_GT(small, 0);
    QFontMetrics m(GuiUtil::GetFont(FONT_ITEM_NAME));
    EXPECT_GE(average, m.horizontalAdvance(u'i'));
    // The upper bound allows 3 percent over the width of M in whole pixels: an M of 7 pixels gives
    // 721 / 100 = 7, one of 40 gives 41.
    EXPECT_LE(average, m.horizontalAdvance(u'M') * 103 / 100);
    // The item name font goes from 8 to 24 points, a factor of three. Asking for more than double
    // leaves room for rounding and another family, while metrics still held from the old font
    // would fail.
    GuiUtil::SetPreferenceFont(FONT_ITEM_NAME, QFont(QStringLiteral("DejaVu Sans"), 24), false);
    EXPECT_GT(GuiUtil::GetTextWidth(FONT_ITEM_NAME, QStringLiteral("Registers")), small * 2);
    EXPECT_GT(GuiUtil::GetLineHeight(FONT_ITEM_NAME), line * 2);
    EXPECT_GT(GuiUtil::GetAverageCharWidth(), average * 2);

    // A large size is used because stroke widths are whole pixels, and at small sizes normal and
    // bold could round to the same number.
    QFont thin(QStringLiteral("DejaVu Sans"), 40), heavy(thin);
    heavy.setBold(true);
    EXPECT_GE(GuiUtil::GetTextStrokeWidth(thin), 1);
    EXPECT_GT(GuiUtil::GetTextStrokeWidth(heavy), GuiUtil::GetTextStrokeWidth(thin));
}

TEST_F(Fonts, OnlyPersistentChoicesAreSavedAndLoadedBack) {
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 14), true);
    // The temporary 20 points lie over the persistent 14 without replacing them, so the file must
    // show 14pt.
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 20), false);  // zoom
    GuiUtil::SetPreferenceColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), false);                  // script
    GuiUtil::SetPreferenceColor(COLOR_TABLE_GRID_LINES, QColor(0xAB, 0xCD, 0xEF), true);            // user
    // Goes into the map without passing through GuiUtil, so no persistent colour stands behind it.
    // SaveColorsAndFonts has to drop the key, as the expected output does not contain it.
    CSettingsGroup({"AppData", "Preferences", "Colors"}).SetValue("COLOR_SYNTAX_TEXT", "#010203");  // stale
    GuiUtil::SaveColorsAndFonts();
    CSettingsGroup::SaveAll();

    // configparser lowers the case of keys unless optionxform is replaced. It also leaves quotes
    // in place, so the quotes that QSettings puts around a value with commas appear in the output.
    const auto r = RunTool({"python3", "-c",
                            "import configparser,sys\n"
                            "c=configparser.RawConfigParser(); c.optionxform=str\n"
                            "c.read(sys.argv[1])\n"
                            "for k,v in c.items('AppData'): print(k+'='+v)\n",
                            CSettingsGroup::StoreFileName().toStdString()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Preferences\\Colors\\COLOR_TABLE_GRID_LINES=#abcdef\n"
              "Preferences\\Fonts\\FONT_SRC_CODE=\"DejaVu Sans Mono,  14pt,  Normal\"\n");

    // Next run: the saved choices come back; a bad colour text reads as black, a bad font text is skipped.
    CSettingsGroup({"AppData", "Preferences", "Colors"}).SetValue("COLOR_SYNTAX_KEYWORD", "no colour");
    // 99 points are beyond the limit of 59, so the whole entry is passed over and FONT_CONSOLE
    // keeps following its default.
    CSettingsGroup({"AppData", "Preferences", "Fonts"}).SetValue("FONT_CONSOLE", "Sans,  99pt,  Bold");
    CSettingsGroup::SaveAll();
    // The map is emptied and read again, and then GuiUtil is reset, so that the values checked
    // below can come from nowhere but the file.
    CSettingsGroup::ClearMap();
    CSettingsGroup::LoadAll();
    for (int id = 0; id < PREF_FONT_COUNT; ++id) GuiUtil::ResetPreferenceFont(id, true);
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);
    GuiUtil::LoadColorsAndFonts();
    EXPECT_EQ(GuiUtil::GetFont(FONT_SRC_CODE).pointSize(), 14);
    EXPECT_EQ(GuiUtil::GetFont(FONT_SRC_CODE, true).pointSize(), 14);
    EXPECT_FALSE(GuiUtil::HasPersistentFont(FONT_CONSOLE));
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES), QColor(0xAB, 0xCD, 0xEF));
    // The default colour: the choice made by the script was temporary and never reached the file.
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE), QColor(0x77, 0xFF, 0x6D));
    EXPECT_EQ(GuiUtil::GetPreferenceColor(31), QColor(Qt::black));
}
