// The symbol layer's hooks as start-up installs them: system variables and
// API constants in expressions, the text preferences, and the tool tip.
#include <gtest/gtest.h>

#include "device_data_manager.h"
#include "expression.h"
#include "symbol.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "tool_tip.h"

namespace {

// A char holding 65, as a constant.
CSymbol CharA() {
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_VALUE;
    loc.pieces[0].value = 65;
    return CSymbol(QStringLiteral("c"), DataType(1, QStringLiteral("char"), 0), loc);
}

TEST(SymbolServices, ExpressionsAndTextsFollowTheApplicationsSettings) {
    APP_InstallSymbolServices();
    SYSVAR_ENTRY* maxLen = SYSVAR_GetById(PREF_MAX_STRING_LEN);
    SYSVAR_ENTRY* charText = SYSVAR_GetById(PREF_SHOW_CHAR_TEXT);
    ASSERT_EQ(SYSVAR_SetValue(maxLen, 40, false), 0);
    ASSERT_EQ(SYSVAR_SetValue(charText, 1, false), 0);

    const struct {
        const char* expr;
        uint64_t value;
    } cases[] = {
        {"PREF_MAX_STRING_LEN", 40},
        {"PREF_MAX_STRING_LEN * 2 + RM_RESET_AND_RUN", 82},  // a system variable and an API constant
        {"PREF_SHOW_CHAR_TEXT", 1},
    };
    for (const auto& c : cases) {
        CExpression e(QString::fromUtf8(c.expr));
        ASSERT_GT(e.Evaluate(CSrcLoc{}), 0) << c.expr << ": " << e.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(e.GetResult().ReadValue(&ok), c.value) << c.expr;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(SYM_GetTextPrefs().maxStringLen, 40u);

    // "Show text value for type (u)char" decides the character decoration.
    CSymbol a = CharA();
    EXPECT_EQ(a.FormatValueText(10, false, true, false, false), QStringLiteral("65 ('A')"));
    ASSERT_EQ(SYSVAR_SetValue(charText, 0, false), 0);
    EXPECT_EQ(a.FormatValueText(10, false, true, false, false), QStringLiteral("65"));
    ASSERT_EQ(SYSVAR_SetValue(charText, 1, false), 0);

    // The rows go to the application's tool tip.
    EXPECT_EQ(a.GetToolTipText(false), QVariant(QString()));
    CToolTip* tip = CToolTip::Instance();
    EXPECT_EQ(tip->Title, QStringLiteral("c"));
    EXPECT_EQ(tip->GetNames(), QStringList({"Dec", "Hex", "Character", "Location", "Size", "Type"}));
    EXPECT_EQ(tip->GetValues().value(0), QStringLiteral("65"));
    EXPECT_EQ(tip->GetValues().value(2), QStringLiteral("'A'"));
    EXPECT_EQ(tip->GetValues().value(3), QStringLiteral("const"));
    tip->Hide();
    ASSERT_EQ(SYSVAR_SetValue(maxLen, SYSVAR_GetDefaultU64(maxLen), false), 0);

    // The running memory zone of the project reaches the data manager.
    SYSVAR_ENTRY* zone = SYSVAR_GetById(VAR_MEM_ZONE_RUNNING);
    ASSERT_EQ(SYSVAR_SetValueText(zone, QStringLiteral("AHB-AP"), false), 0);
    EXPECT_EQ(GetMemZoneName(nullptr, true), QByteArray("AHB-AP"));
    EXPECT_EQ(GetMemZoneName(nullptr, false), QByteArray());
    ASSERT_EQ(SYSVAR_SetValueText(zone, QStringLiteral("Default"), false), 0);
    EXPECT_EQ(GetMemZoneName(nullptr, true), QByteArray());
}

}  // namespace
