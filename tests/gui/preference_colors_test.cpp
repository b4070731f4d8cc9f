// Preference colours: shifting, resetting against the palette, effective and
// persistent colours, ids outside the table.
#include <gtest/gtest.h>

#include "preference_colors.h"

#include <QApplication>
#include <QPalette>

// Checks the colour table behind the preferences: how a shade is derived, which defaults apply,
// and how current and persistent values part and meet. The table and the application palette are
// shared by all tests here, so their order matters: the defaults are read before the last test
// resets and changes them.
TEST(PreferenceColors, ShiftColor) {
    struct Case {
        QRgb in;
        int amount;
        QRgb out;
    } cases[] = {
        {0x000000, 40, 0x282828}, {0xFFFFFF, 40, 0xD7D7D7}, {0xF0F0F0, 20, 0xDCDCDC},
        {0x101010, 250, 0xFFFFFF}, {0x808080, 10, 0x8A8A8A},  // lightness exactly 128 is lightened
    };
    // Dark colours get lighter and light ones darker: 0xF0 is 240, less 20 gives 220 or 0xDC,
    // while 0x10 plus 250 stops at 0xFF. The alpha byte is added because rgba() includes it.
    for (const Case& c : cases)
        EXPECT_EQ(GuiUtil::ShiftColor(QColor::fromRgb(c.in), c.amount).rgba(), 0xFF000000u | c.out) << std::hex << c.in;
}

// Nothing resets the table at start-up: the first use finds the defaults.
TEST(PreferenceColors, DefaultsHoldBeforeAnyReset) {
    EXPECT_EQ(GuiUtil::GetPreferenceColor(7).rgba(), 0xFFFF0000u) << "change level 1 text";
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT),
              QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(GuiUtil::GetPersistentColorEntry(COLOR_PC_ACTIVE).color, 0xFF77FF6Du);
}

TEST(PreferenceColors, ResetSetAndPersist) {
    QPalette p = QApplication::palette();
    // White is fixed before the reset because the grid colour follows the base colour: white
    // shifted by 40 gives 0xD7D7D7 on every desktop theme.
    p.setColor(QPalette::Active, QPalette::Base, Qt::white);
    QApplication::setPalette(p);
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) GuiUtil::ResetPreferenceColor(id);
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES).rgb(), 0xFFD7D7D7u);
    EXPECT_EQ(GuiUtil::GetPersistentColorEntry(41).color, 0xFFD7D7D7u);
    EXPECT_EQ(GuiUtil::GetDefaultColorEntry(41).color, 0xFFD7D7D7u);
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgb(), 0xFF77FF6Du);
    EXPECT_STREQ(GuiUtil::GetDefaultColorEntry(19).key, "COLOR_PC_ACTIVE");

    // Without the last flag only the current colour changes; with it the persistent entry follows.
    GuiUtil::SetPreferenceColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), false);
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgb(), 0xFF123456u);
    EXPECT_EQ(GuiUtil::GetPersistentColorEntry(COLOR_PC_ACTIVE).color, 0xFF77FF6Du);
    GuiUtil::SetPreferenceColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), true);
    EXPECT_EQ(GuiUtil::GetPersistentColorEntry(COLOR_PC_ACTIVE).color, 0xFF123456u);
    EXPECT_EQ(GuiUtil::GetPcArrowColor(true).rgb(), 0xFF123456u);

    // Ids outside the table are ignored on writing and read as black with an empty key.
    GuiUtil::SetPreferenceColor(43, Qt::red, true);
    GuiUtil::SetPreferenceColor(-1, Qt::red, true);
    EXPECT_EQ(GuiUtil::GetPreferenceColor(43), QColor(Qt::black));
    EXPECT_STREQ(GuiUtil::GetDefaultColorEntry(43).key, "");

    // Setting this colour also changes the application palette.
    GuiUtil::SetPreferenceColor(COLOR_SELECTION_HIGHLIGHT, QColor(0x11, 0x22, 0x33), true);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Highlight), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(GuiUtil::GetSelectionColor(false), QApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
}
