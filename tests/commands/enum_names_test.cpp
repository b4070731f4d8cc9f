// The enumeration-name registry: order, kinds, shared display texts, aliases,
// numbers, run-time entries and the value-to-text functions.
#include <gtest/gtest.h>

#include "enum_names.h"

#include <string>

namespace {
std::string NameAt(int index) {
    const EnumEntry* e = GetEnumEntry(index, 0);
    return e ? e->name : "<none>";
}
std::string Lookup(const char* text, int kind) {
    const int index = EnumNameToIndex(QString::fromUtf8(text), kind);
    return index < 0 ? "<none>" : NameAt(index);
}
}  // namespace

TEST(EnumNames, BuiltInEntriesInRegistryOrder) {
    // A lower bound, because RegisterEnumValue can add entries at run time. ASSERT stops the test
    // if the registry is too short for the table below, whose last index is 199.
    ASSERT_GE(GetEnumCount(), 200);
    struct Case {
        int index;
        const char* name;
        int64_t value;
        const char* display;
        int kind;
    } cases[] = {
        {0, "RM_RESET_HALT", 0, "Reset & Halt", 0},
        {16, "AW_ANY", 0, "Automatic", 3},
        {34, "BP_TYPE_FLASH", 3, "Flash", 5},
        {35, "BP_TYPE_Pending", 5, "Pending", 5},
        {37, "FREQ_AUTO", 0, "Automatic", 6},
        {38, "FREQ_ADAPTIVE", 65535, "Adaptive", 6},
        {39, "FREQ_1_HZ", 1, "1 Hz", 6},
        {56, "FREQ_500_KHZ", 500000, "500 kHz", 6},
        {68, "FREQ_50_MHZ", 50000000, "50 MHz", 6},
        {69, "1", 1, "yes", 0},
        {82, "DISABLED", 0, "no", 0},
        {120, "DISABLE_SAVE_ANY", -1, "Do Not Save Any Session Information", 0},
        {148, "VECTOR_TABLE_BASE_ADDRESS_AUTO", -1, "Automatic", 12},
        {156, "SIM_CORE_CORTEX_A12", 1, "Cortex-A12", 15},
        {196, "SIM_CORE_CORTEX_X1C", 41, "Cortex-X1C", 15},
        {199, "SIM_CORE_RV64", 44, "RV64", 15},
    };
    for (const Case& c : cases) {
        const EnumEntry* e = GetEnumEntry(c.index, 0);
        ASSERT_NE(e, nullptr) << c.index;
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->value, c.value) << c.name;
        EXPECT_STREQ(e->displayText, c.display);
        EXPECT_EQ(e->kind, c.kind) << c.name;
    }
    EXPECT_EQ(GetEnumEntry(-1, 0), nullptr);
    EXPECT_EQ(GetEnumEntry(GetEnumCount(), 0), nullptr);
}

// The first match in registry order wins. "Automatic" is the display text at 16, 37 and 148, so
// without a filter it yields AW_ANY; "Binary" yields a different constant once kind 2 is asked
// for. Letter case and enclosing quotes are ignored, and "Flash" is not found under kind 3 because
// its entry has kind 5.
TEST(EnumNames, LookupByNameOrDisplayText) {
    struct Case {
        const char* text;
        int kind;
        const char* name;
    } cases[] = {
        {"Binary", 0, "NUMBER_BASE_BINARY"},   {"Binary", 2, "DISPLAY_FORMAT_BINARY"},
        {"Automatic", 0, "AW_ANY"},            {"None", 0, "TRACE_SOURCE_NONE"},
        {"Off", 0, "BP_STATE_OFF"},            {"Disabled", 0, "BP_STATE_DISABLED"},
        {"yes", 0, "1"},                       {"no", 0, "0"},
        {"aw_byte", 0, "AW_BYTE"},             {"\"1 Byte\"", 3, "AW_BYTE"},
        {"AW_AUTO", 0, "AW_ANY"},              {"AW_AUTO", 5, "AW_ANY"},  // aliases resolve without the kind filter
        {"BP_TYPE_PENDING", 0, "BP_TYPE_Pending"}, {"Read", 0, "AT_READ_ONLY"},
        {"RM_BREAK_AT_MAIN", 0, "RM_BREAK_AT_SYMBOL"},
        {"PREF_SHOW_SIDEBAR_SRC", 0, "<none>"},  // the current name is no registry entry
        {"Flash", 3, "<none>"},                {"nothing", 0, "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Lookup(c.text, c.kind), c.name) << c.text << " kind " << c.kind;
    // With a kind given, the first argument no longer counts through the whole registry: 3 under
    // kind 5 is BP_TYPE_FLASH, which stands at index 34.
    const EnumEntry* flash = GetEnumEntry(3, 5);
    ASSERT_NE(flash, nullptr);
    EXPECT_STREQ(flash->name, "BP_TYPE_FLASH");
    EXPECT_EQ(GetEnumEntry(7, 5), nullptr);
    EXPECT_EQ(EnumNameToDisplayText("AW_WORD"), QStringLiteral("4 Bytes"));
    EXPECT_EQ(EnumNameToDisplayText("nothing"), QString());
}

// Numbers follow C notation, so 010 is octal and gives 8. Other text is looked up by name or
// display text. A result of -1 alone does not tell failure from a value: DISABLE_SAVE_ANY gives
// it, and so does "junk".
TEST(EnumNames, ParseEnumText) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"2", 2},          {"0x10", 16},   {"010", 8},   {"-5", -5},      {"yes", 1},
        {"\"AW_WORD\"", 4}, {"Adaptive", 65535},           {"DISABLE_SAVE_ANY", -1},
        {"VECTOR_TABLE_BASE_ADDRESS_AUTO", -1},            {"junk", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseEnumText(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(EnumNames, RunTimeEntriesComeAfterBuiltIns) {
    // Static, so that the lambda below can write to it without a capture.
    static std::string declared;
    g_DeclareScriptConstant = [](const char* name, int64_t value) { declared = std::string(name) + "=" + std::to_string(value); };
    const int before = GetEnumCount();
    RegisterEnumValue("MY_CONST", "Automatic", 77);  // repeats a built-in display text
    // A null name still makes an entry, stored with an empty name, but does not reach the hook:
    // declared keeps MY_CONST, and the hook could not build a std::string from null.
    RegisterEnumValue(nullptr, nullptr, 5);
    // Unset here because the hook is global and would also see the 300 registrations below.
    g_DeclareScriptConstant = nullptr;
    EXPECT_EQ(GetEnumCount(), before + 2);
    EXPECT_EQ(declared, "MY_CONST=77");
    EXPECT_EQ(Lookup("Automatic", 0), "AW_ANY");
    EXPECT_EQ(Lookup("my_const", 0), "MY_CONST");
    EXPECT_STREQ(GetEnumEntry(before + 1, 0)->name, "");
    // Earlier pointers stay valid while the registry grows.
    const EnumEntry* first = GetEnumEntry(0, 0);
    // Callers may hold on to an EnumEntry pointer, so the storage must not move its entries as it
    // grows.
    for (int i = 0; i < 300; ++i) RegisterEnumValue("GROW", "grow", i);
    EXPECT_EQ(GetEnumEntry(0, 0), first);
    EXPECT_STREQ(first->name, "RM_RESET_HALT");
}

// Unmapped values give an empty string, not null. These functions have texts of their own:
// breakpoint type 5 is BP_TYPE_PENDING here but BP_TYPE_Pending in the registry.
TEST(EnumNames, ValueToText) {
    EXPECT_STREQ(BreakpointTypeToText(5), "BP_TYPE_PENDING");
    EXPECT_STREQ(BreakpointTypeToText(7), "");
    EXPECT_STREQ(AccessWidthToText(4), "AW_WORD");
    EXPECT_STREQ(AccessWidthToText(3), "");
    EXPECT_STREQ(TargetInterfaceToText(7), "cJTAG");
    EXPECT_STREQ(HostInterfaceToText(4), "GDB_Server");
    EXPECT_STREQ(DisplayFormatToText(8), "DISPLAY_FORMAT_CHAR");
    EXPECT_STREQ(AccessTypeToText(3), "AT_NO_ACCESS");
    EXPECT_STREQ(BreakpointStateToText(3), "BP_STATE_ON_HIDDEN");
    // Bit 31 marks the word as an error; without it the text is empty, as for 0x00000001. With it,
    // the low bits select the reason: none set gives "unknown error", and a bit without a text,
    // such as 0x100, gives an empty string.
    struct Case {
        uint32_t word;
        const char* text;
    } cases[] = {
        {0x80000000u, "unknown error"},
        {0x80000001u, "no more events"},
        {0x80000006u, "no more address comparison units"},
        {0x800000C0u, "access mask invalid or not supported by target device"},  // bit 7 before bit 6
        {0x80000040u, "value mask invalid or not supported by target device"},
        {0x80000100u, ""},
        {0x00000001u, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(DataBreakpointErrorToText(c.word), c.text) << std::hex << c.word;
}
