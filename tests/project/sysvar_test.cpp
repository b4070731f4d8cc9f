// System variables: the generated table, lookups, formats, parses and preferences.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

#include "sysvar.h"

namespace {

class SysVarTest : public ::testing::Test {
protected:
    void SetUp() override { SYSVAR_ResetAll(); }
    void TearDown() override { SYSVAR_ResetAll(); }
};

SYSVAR_ENTRY* Row(int id) { return SYSVAR_GetById(id); }

TEST_F(SysVarTest, TableLayoutAndTypes) {
    int counts[8] = {};
    const SYSVAR_TYPE* types[8] = {&SYSVAR_TYPE_SELECTION, &SYSVAR_TYPE_U32,       &SYSVAR_TYPE_I32,
                                   &SYSVAR_TYPE_SPEED,     &SYSVAR_TYPE_U64,       &SYSVAR_TYPE_U64_HEX,
                                   &SYSVAR_TYPE_U64_NAMED, &SYSVAR_TYPE_STRING};
    int projectSettings = 0;
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        const SYSVAR_ENTRY* e = Row(id);
        ASSERT_EQ(e->Id, id);
        for (int t = 0; t < 8; ++t) counts[t] += e->Type == types[t];
        projectSettings += e->IsProjectSetting != 0;
        EXPECT_EQ(std::strncmp(e->Name, id < 50 ? "VAR_" : "PREF_", id < 50 ? 4 : 5), 0) << e->Name;
        // Slots lie in their blocks at the same offset.
        const ptrdiff_t offset = e->pDefault - SYSVAR_Defaults;
        EXPECT_EQ(e->pSaved - SYSVAR_SavedValues, offset);
        if (id < 23 || id > 25) EXPECT_EQ(e->pValue - SYSVAR_Values, offset);
        EXPECT_LT(offset + SYSVAR_GetValueSize(e), SYSVAR_BLOCK_SIZE + 1);
        if (SYSVAR_GetValueSize(e) == 8) EXPECT_EQ(offset % 8, 0);
        if (id == 50) EXPECT_EQ(offset, SYSVAR_SESSION_BYTES);
    }
    const int expected[8] = {91, 17, 4, 2, 7, 1, 2, 4};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(counts[t], expected[t]) << t;
    EXPECT_EQ(projectSettings, 15);
    EXPECT_EQ(Row(VAR_TIF_SPEED)->Category, 6);
    EXPECT_STREQ(Row(PREF_DASM_REG_NAME_FORMAT)->DisplayName, "Register name format ");
}

TEST_F(SysVarTest, LookupsByIdNameAndFormerName) {
    struct Case {
        const char* text;
        int id;
    } cases[] = {{"0x10", 16}, {"16", 16}, {"vaR_reset_MODE", 16}, {"PREF_SHOW_SIDEBAR_SRC", 81},
                 {"PREF_DATA_GRAPH_DATA_LIMIT", 60}, {"128", -1}, {"-1", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(SYSVAR_IdFromText(QString::fromUtf8(c.text)), c.id) << c.text;
    EXPECT_EQ(SYSVAR_FindById(QStringLiteral("PREF_SHOW_SIDEBAR_SRC")), nullptr);
    EXPECT_EQ(SYSVAR_FindById(QStringLiteral("16")), Row(VAR_RESET_MODE));
    EXPECT_EQ(SYSVAR_GetById(128), nullptr);
    EXPECT_EQ(SYSVAR_GetById(-1), nullptr);
    EXPECT_TRUE(SYSVAR_GetOptions(Row(VAR_TIF_SCAN_CHAIN_POS)).isEmpty());
    EXPECT_EQ(SYSVAR_GetOptions(Row(VAR_VECTORTABLE_ADDR)),
              QStringList({"SysVarMin", "SysVarMax", "Automatic", "Auto", "auto"}));
    EXPECT_EQ(SYSVAR_GetRangeText(Row(VAR_RESET_MODE)), QStringLiteral("0 - 2"));
    EXPECT_EQ(SYSVAR_GetRangeText(Row(VAR_TIF_SPEED)), QStringLiteral("0 - 50000000"));
    EXPECT_EQ(SYSVAR_GetRangeText(Row(VAR_TRACE_PORT_DELAY_0)), QStringLiteral("-100000 - 100000"));
    EXPECT_EQ(SYSVAR_GetRangeText(Row(VAR_VECTORTABLE_SIZE)), QStringLiteral("0 - 1"));
    int64_t v = 0;
    EXPECT_EQ(SYSVAR_OptionNameToValue(Row(VAR_RESET_MODE), QStringLiteral("rEsEt & rUn"), &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(SYSVAR_OptionNameToValue(Row(VAR_RESET_MODE), QStringLiteral("Run"), &v), -1);
    EXPECT_EQ(SYSVAR_GetValueSize(Row(VAR_ELF_LOW_ADDR)), 8);
    EXPECT_EQ(SYSVAR_GetValueSize(Row(VAR_TRACE_CORE_CLOCK)), 8);
    EXPECT_EQ(SYSVAR_GetValueSize(Row(VAR_TIF_SPEED)), 4);
    EXPECT_TRUE(SYSVAR_IsString(Row(VAR_TRACE_FILE_PATH)));
    EXPECT_TRUE(SYSVAR_IsSelection(Row(VAR_TIF_SPEED)));
    EXPECT_FALSE(SYSVAR_IsSelection(Row(VAR_SWO_SPEED)));
}

TEST_F(SysVarTest, FormatsByType) {
    struct Case {
        int id;
        uint64_t value;
        const char* text;
        int status;
    } cases[] = {
        {VAR_RESET_MODE, 1, "Reset & Break At Symbol", 0},
        {VAR_ELF_LOW_ADDR, 0x1000, "0x00001000", 0},
        {VAR_ELF_LOW_ADDR, 0x100000000ull, "0x0000000100000000", 0},
        {VAR_VECTORTABLE_ADDR, ~0ull, "Automatic", 0},
        {VAR_VECTORTABLE_SIZE, 0, "Automatic", 0},
        {VAR_VECTORTABLE_ADDR, 0x20000000, "0x20000000", 0},
        {PREF_MAX_STRUCT_DEPTH, 0, "Value 0 is out of range (Min: 1, Max: 100)", -3},
        {VAR_TRACE_PORT_DELAY_0, static_cast<uint32_t>(-200), "-200", 0},
        {VAR_TRACE_PORT_DELAY_0, 200000, "Value 200000 is out of range (Min: -100000, Max: 100000)", -3},
        {VAR_TRACE_CORE_CLOCK, 18446744073709551615ull, "18446744073709551615", 0},
        {VAR_SWO_SPEED, 4000000, "4 MHz", 0},
        // The interface speed text: at most 9 significant digits before the unit.
        {VAR_SWO_SPEED, 1234567891, "1.23456789 GHz", 0},
        {VAR_TIF_SPEED, 12345, "", -2},
    };
    for (const Case& c : cases) {
        SYSVAR_ENTRY* e = Row(c.id);
        ASSERT_EQ(SYSVAR_SetValue(e, c.value, false), 0);
        char buffer[100] = {};
        EXPECT_EQ(e->Type->Format(e, 0, buffer, sizeof buffer), c.status) << e->Name;
        if (c.status != -2) EXPECT_STREQ(buffer, c.text) << e->Name;
    }
    SYSVAR_SetValue(Row(VAR_TIF_SPEED), 1000, false);
    // A value that is no option formats as its speed text, and the current value stays.
    EXPECT_EQ(SYSVAR_GetValueText(Row(VAR_TIF_SPEED), 4000), QStringLiteral("4 kHz"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SPEED), 1000u);
    EXPECT_EQ(SYSVAR_GetValueText(Row(VAR_RESET_MODE), 7), QStringLiteral("7 Hz"));
}

TEST_F(SysVarTest, ParsesByType) {
    struct Case {
        int id;
        const char* text;
        int status;
        uint64_t value;  // stored when status is 0, else the value stays
    } cases[] = {
        {PREF_TERMINAL_TAB_WIDTH, "-5", -2, 8},
        {PREF_TERMINAL_TAB_WIDTH, "0x10", 0, 16},
        {PREF_TERMINAL_TAB_WIDTH, "abc", -4, 8},
        {PREF_TERMINAL_TAB_WIDTH, "0", -3, 8},
        {PREF_TERMINAL_TAB_WIDTH, "101", -3, 8},
        {VAR_TRACE_PORT_DELAY_0, "-200", 0, static_cast<uint32_t>(-200)},
        {VAR_TRACE_PORT_DELAY_0, "-200000", -3, 2000},
        {VAR_VECTORTABLE_ADDR, "Automatic", 0, ~0ull},
        {VAR_VECTORTABLE_ADDR, "Auto", 0, ~0ull},
        {VAR_VECTORTABLE_ADDR, "auto", 0, ~0ull},
        {VAR_VECTORTABLE_ADDR, "AUTO", -1, ~0ull},
        {VAR_VECTORTABLE_ADDR, "0x20000000", 0, 0x20000000},
        {VAR_RESET_MODE, "Reset & Run", 0, 2},
        {VAR_RESET_MODE, "reset & run", 0, 2},
        {VAR_RESET_MODE, "1", 0, 1},
        {VAR_RESET_MODE, "\"Reset & Halt\"", 0, 0},
        {VAR_SWO_SPEED, "Automatic", 0, 0},
        {VAR_SWO_SPEED, "fast", -3, 0},
        // A speed with a unit is truncated to whole Hz, as every speed text is read.
        {VAR_SWO_SPEED, "1.0005 kHz", 0, 1000},
        {VAR_SWO_SPEED, " 2 MHz", 0, 2000000},
        {VAR_TRACE_CORE_CLOCK, "18446744073709551615", 0, 18446744073709551615ull},
        {VAR_TRACE_CORE_CLOCK, "010", 0, 8},
        {VAR_TRACE_CORE_CLOCK, "-1", -1, 100000000},
        {VAR_ELF_LOW_ADDR, "0xFFFFFFFF00000000", 0, 0xFFFFFFFF00000000ull},
    };
    for (const Case& c : cases) {
        SYSVAR_ResetAll();
        SYSVAR_ENTRY* e = Row(c.id);
        EXPECT_EQ(SYSVAR_SetValueText(e, QString::fromUtf8(c.text), false), c.status) << e->Name << " " << c.text;
        EXPECT_EQ(SYSVAR_GetValueU64(c.id), c.value) << e->Name << " " << c.text;
        EXPECT_TRUE(SYSVAR_IsAssigned(c.id)) << "assigned also when refused";
    }
    bool ok = false;
    EXPECT_EQ(SYSVAR_ParseValueText(Row(VAR_TIF_SPEED), QStringLiteral("1000"), &ok), 1000u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SYSVAR_ParseValueText(Row(VAR_TIF_SPEED), QStringLiteral("3"), &ok), 2000u);
    EXPECT_EQ(SYSVAR_ParseValueText(Row(VAR_TIF_SPEED), QStringLiteral("4000"), &ok), ~0ull);
    EXPECT_FALSE(ok);
}

TEST_F(SysVarTest, StringsEditsAndModification) {
    SYSVAR_ENTRY* path = Row(VAR_TRACE_FILE_PATH);
    EXPECT_EQ(SYSVAR_SetValueText(path, QString(101, u'a'), false), -1);
    EXPECT_EQ(SYSVAR_SetValueText(path, QString(100, u'b'), false), 0);
    EXPECT_EQ(SYSVAR_GetString(path), QString(99, u'b'));
    SYSVAR_ENTRY* sym = Row(VAR_BREAK_AT_THIS_SYMBOL);
    SYSVAR_SetValueText(sym, QStringLiteral("mainloop"), false);
    EXPECT_TRUE(SYSVAR_IsModified(sym));
    SYSVAR_SetValueText(sym, QStringLiteral("main"), false);
    EXPECT_FALSE(SYSVAR_IsModified(sym));
    EXPECT_EQ(SYSVAR_EditValue(Row(VAR_VECTORTABLE_ADDR), ~0ull), 0);
    EXPECT_EQ(SYSVAR_EditValue(Row(VAR_VECTORTABLE_SIZE), 0), 0);
    EXPECT_EQ(SYSVAR_EditValue(Row(PREF_MAX_STRUCT_DEPTH), 0), -1);
    EXPECT_EQ(SYSVAR_EditValue(path, 1), -1);
    EXPECT_EQ(SYSVAR_GetValueU64(200), ~0ull);
}

TEST_F(SysVarTest, PreferencesKeepAllBitsAndEveryId) {
    QTemporaryDir dir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("KelvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("sysvar_test"));

    SYSVAR_LoadPreferences();
    for (int id = PREF_ASK_MAX_SYM_MEMBERS + 1; id < SYSVAR_COUNT; ++id) EXPECT_TRUE(SYSVAR_IsAssigned(id)) << id;
    EXPECT_FALSE(SYSVAR_IsAssigned(PREF_ASK_MAX_SYM_MEMBERS)) << "a session setting: not read from the preferences";
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_DATA_SAMPLING_DATA_LIMIT), 16000u);

    SYSVAR_SetValue(Row(PREF_DATA_SAMPLING_DATA_LIMIT), 0x123456789ABull, true);
    SYSVAR_SetValue(Row(PREF_MAX_POWER_SAMPLES), 0xFFFFFFFF00000001ull, true);
    SYSVAR_SetValue(Row(PREF_ASK_MAX_SYM_MEMBERS), 0, true);
    SYSVAR_SetValue(Row(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFFu, true);
    SYSVAR_SetValue(Row(PREF_TAB_SPACING), 5, false);  // not persisted: not saved
    SYSVAR_SavePreferences();
    SYSVAR_ResetAll();
    SYSVAR_LoadPreferences();
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_DATA_SAMPLING_DATA_LIMIT), 0x123456789ABull);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_MAX_POWER_SAMPLES), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_ASK_MAX_SYM_MEMBERS), SYSVAR_GetDefaultU64(Row(PREF_ASK_MAX_SYM_MEMBERS)))
        << "the large-array question comes back at the next start";
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFFu);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TAB_SPACING), 2u);
}

}  // namespace
