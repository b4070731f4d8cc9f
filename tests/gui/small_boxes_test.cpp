// The small boxes of the settings dialogs: spin boxes grouping digits with the
// decimal block separator both ways, and the colour box listing colours by
// name, marking changed ones and recording each change as a command.
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_invocation.h"
#include "gui_actions.h"
#include "number_format.h"
#include "preference_colors.h"
#include "small_boxes.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace {

TEST(SpinBox, DigitGroupsUseTheDecimalBlockSeparatorBothWays) {
    const char16_t saved = UtilDecBlockSeparator();
    CSpinBox spin;
    spin.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    spin.setRange(-2000000000, 2000000000);
    struct Case {
        char16_t separator;
        int value;
        QString text;
    };
    for (const Case& c : {Case{u'\'', 1234567, QStringLiteral("1'234'567")}, Case{0, 1234567, QStringLiteral("1234567")},
                          Case{0x2008, -9876543, QStringLiteral("-9\u2008876\u2008543")},
                          Case{u'_', 999, QStringLiteral("999")}}) {
        UtilSetDecBlockSeparator(c.separator);
        spin.setValue(0);
        spin.setValue(c.value);
        EXPECT_EQ(spin.text(), c.text);
        // Typed back in with the separators, the text reads as the same number.
        spin.setValue(0);
        spin.findChild<QLineEdit*>()->setText(c.text);
        spin.interpretText();
        EXPECT_EQ(spin.value(), c.value) << c.text.toStdString();
    }
    UtilSetDecBlockSeparator(u'\'');
    QString typed = QStringLiteral("12'3");
    int pos = 4;
    EXPECT_EQ(static_cast<QAbstractSpinBox&>(spin).validate(typed, pos), QValidator::Acceptable);
    EXPECT_EQ(typed, QStringLiteral("12'3")) << "the text itself is left as typed";
    UtilSetDecBlockSeparator(saved);
}

TEST(ColorBox, ListsByNameMarksChangesAndRecordsThem) {
    QObject owner;
    auto* editColor = new QAction(&owner);
    LinkAction(ID_EDIT_COLOR, editColor);
    QStringList recorded;
    QObject::connect(editColor, &QAction::triggered, [&] { recorded = GetActionParameters(ID_EDIT_COLOR); });
    CColorBox box;
    // Listed by display name, not by id.
    box.SetColorIds({COLOR_SYNTAX_KEYWORD, COLOR_PC_ACTIVE, COLOR_SELECTION_HIGHLIGHT});
    QStringList names;
    for (int i = 0; i < box.comboBoxColor->count(); ++i) names << box.comboBoxColor->itemText(i);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    const int row = box.comboBoxColor->findData(COLOR_SYNTAX_KEYWORD);
    ASSERT_GE(row, 0);
    box.comboBoxColor->setCurrentIndex(row);
    EXPECT_EQ(box.GetCurrentColorId(), COLOR_SYNTAX_KEYWORD);
    EXPECT_FALSE(box.buttonResetColor->isEnabled());
    box.SetColor(COLOR_SYNTAX_KEYWORD, QColor(0x12, 0xAB, 0xCD));
    EXPECT_EQ(recorded, (QStringList{"COLOR_SYNTAX_KEYWORD", "#12abcd"}));
    EXPECT_TRUE(box.buttonResetColor->isEnabled());
    EXPECT_TRUE(box.comboBoxColor->itemData(row, Qt::FontRole).value<QFont>().bold());
    box.OnButtonResetColorClicked();
    EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_SYNTAX_KEYWORD).rgb(), 0xFF0000FAu);
    EXPECT_EQ(recorded, (QStringList{"COLOR_SYNTAX_KEYWORD", "#0000fa"}));
    EXPECT_FALSE(box.buttonResetColor->isEnabled());
    EXPECT_FALSE(box.comboBoxColor->itemData(row, Qt::FontRole).value<QFont>().bold());
    box.SetColorIds({});
    EXPECT_FALSE(box.comboBoxColor->isEnabled());
    EXPECT_FALSE(box.frameColorChooser->isEnabled());
    EXPECT_EQ(UtilComboBoxItems(box.comboBoxColor), QStringList());
    EXPECT_EQ(UtilComboBoxItems(nullptr), QStringList());
}

}  // namespace
