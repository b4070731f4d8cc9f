// The message catalogue: row data, templates and formatting.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "msg_catalogue.h"

namespace {

std::string Text(int id) { return MSG_GetText(id, nullptr, 0); }

// The conversion letters of a message, e.g. "sd" for "%s ... %d".
std::string Signature(const char* message) {
    std::string sig;
    for (const char* p = message; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        while (std::strchr("-+ #0123456789.", *p)) ++p;
        std::string len;
        while (std::strchr("hlLjzt", *p)) len += *p++;
        sig += len + *p;
    }
    return sig;
}

}  // namespace

TEST(MsgCatalogue, RowsMatchTheirIdsAndLevels) {
    MSG_Init();
    int documented = 0, remedies = 0;
    for (int i = 0; i < MSG_COUNT; ++i) {
        const MSG_ENTRY& e = MessageCatalogue[i];
        ASSERT_EQ(e.id, i);
        ASSERT_NE(e.message, nullptr);
        ASSERT_NE(e.description, nullptr);
        ASSERT_NE(e.cause, nullptr);
        ASSERT_NE(e.remedy, nullptr);
        // 286, after the parser's rows: a project script call ended at the host's limits.
        MSG_FLAGS want = i <= 102 || i == 286 ? 0x44 : i <= 186 ? 0x42 : i <= 254 ? 0x41 : (i >= 266 && i <= 268) ? 0x42 : 0x1A;
        EXPECT_EQ(e.flags, want) << "row " << i;
        if (*e.remedy) ++remedies;
        if (*e.description || *e.cause || *e.remedy) ++documented;
        // Every row with a remedy has a description and a cause, except row 185.
        if (*e.remedy && i != 185) {
            EXPECT_TRUE(*e.description && *e.cause) << "row " << i;
        }
    }
    EXPECT_EQ(remedies, 63);
    EXPECT_EQ(documented, 63);
    EXPECT_STREQ(MessageCatalogue[185].description, "");
    EXPECT_STREQ(MessageCatalogue[0].remedy, "Rebuild the ELF file");
    EXPECT_STREQ(MessageCatalogue[7].remedy,
                 "1. Check your file system access permissions 2. Check that the file is not in use by another process 3. "
                 "contact the system administrator");
    EXPECT_STREQ(MessageCatalogue[133].remedy,
                 "The list of available memory zones is printed along with this warning. If an incorrect input can be "
                 "ruled out, contact Tolvan support (see \\ref{Support})");
    EXPECT_STREQ(MessageCatalogue[113].description, "ELF data section \\em{debug_loc} has an unexpected byte size");
}

TEST(MsgCatalogue, SampleRowsAsWritten) {
    const std::map<int, const char*> rows = {
        {0, "File not tagged with ELF magic number"},
        {22, "Could not open file %s: file contains corrupt data record at line %d"},
        {78, "Failed to activate DCX "},
        {97, "Invalid flash loader configuration: Missing or excessive \"=\""},
        {101, "Process did not complete in expected time: %s %s, expected execution time: %dms"},
        {154, "Invalid trace timestamp detected at cycle %llu, buffer index %u"},
        {177, "Exported file %s too big for being automatically loaded into source viewer"},
        {209, "Ready"},
        {237, "Semihosting operation %s completed with result code %lld"},
        {253, "Holvex/Faltrix serial number: %u"},
        {262, "No call frame information for PC 0x%X"},
        {285, "Unknown cfi register table value type"},
    };
    for (const auto& [id, text] : rows) EXPECT_STREQ(MessageCatalogue[id].message, text) << "row " << id;
}

TEST(MsgCatalogue, Templates) {
    EXPECT_EQ(Text(29), "Not connected.");
    EXPECT_EQ(Text(0), "error (0): File not tagged with ELF magic number.");
    EXPECT_EQ(Text(103), "warning (103): Insufficient memory.");
    EXPECT_EQ(Text(204), "Connecting....");
    EXPECT_EQ(Text(78), "error (78): Failed to activate DCX .");
    EXPECT_EQ(Text(185), "warning (185): The system variable VAR_ALLOW_BMA_EMULATION is deprecated. Changing the value of "
                         "that system variable has no effect.");
    EXPECT_STREQ(MessageCatalogue[105].text, "warning (105): ELF data section %s is empty..");
    EXPECT_STREQ(MessageCatalogue[255].text, "Generic DWARF library error.");
    EXPECT_EQ(std::strlen(MessageCatalogue[88].text), 221u);
    EXPECT_EQ(MessageCatalogue[101].argCount, 3);
    EXPECT_EQ(MessageCatalogue[209].argCount, 0);
}

TEST(MsgCatalogue, EveryIdFormats) {
    // Arguments by the row's conversions: texts for %s, 7 for numbers.
    const std::map<std::string, std::function<std::string(int)>> call = {
        {"", [](int id) { return std::string(MSG_GetText(id, nullptr, 0)); }},
        {"s", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S")); }},
        {"ss", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", "S")); }},
        {"sss", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", "S", "S")); }},
        {"d", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, 7)); }},
        {"u", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, 7u)); }},
        {"X", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, 7u)); }},
        {"sd", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", 7)); }},
        {"ssd", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", "S", 7)); }},
        {"sllu", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", 7ULL)); }},
        {"slld", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, "S", 7LL)); }},
        {"lluu", [](int id) { return std::string(MSG_GetText(id, nullptr, 0, 7ULL, 7u)); }},
    };
    for (int id = 0; id < MSG_COUNT; ++id) {
        const std::string sig = Signature(MessageCatalogue[id].message);
        auto it = call.find(sig);
        ASSERT_NE(it, call.end()) << "row " << id << " has conversions " << sig;
        const std::string text = it->second(id);
        EXPECT_FALSE(text.empty()) << "row " << id;
        EXPECT_EQ(text.find('%'), std::string::npos) << "row " << id << ": " << text;
        EXPECT_EQ(text.back(), '.') << "row " << id;
        const MSG_ENTRY& e = MessageCatalogue[id];
        const bool documented = *e.description || *e.cause || *e.remedy;
        if (documented && !(e.flags & MSG_INFO)) {
            const std::string level = (e.flags & MSG_WARNING) ? "warning" : "error";
            EXPECT_EQ(text.rfind(level + " (" + std::to_string(id) + "): ", 0), 0u) << text;
        }
    }
    EXPECT_EQ(std::string(MSG_GetText(101, nullptr, 0, "tool", "-x", 250)),
              "error (101): Process did not complete in expected time: tool -x, expected execution time: 250ms.");
    EXPECT_EQ(std::string(MSG_GetText(154, nullptr, 0, 1ULL << 40, 3u)),
              "Invalid trace timestamp detected at cycle 1099511627776, buffer index 3.");
}

TEST(MsgCatalogue, BuffersAndIdsWithoutRow) {
    EXPECT_EQ(MSG_GetText(29, nullptr, 0), MSG_TextBuffer);
    EXPECT_STREQ(MSG_TextBuffer, "Not connected.");

    char buf[64];
    std::strcpy(buf, "unchanged");
    EXPECT_STREQ(MSG_GetText(MSG_COUNT, buf, sizeof buf), "");
    EXPECT_STREQ(MSG_GetText(-1, buf, sizeof buf), "");
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(MSG_GetText(87, buf, sizeof buf, "a.elf"), buf);
    EXPECT_STREQ(buf, "Program file not found: a.elf.");

    char small[8];
    EXPECT_STREQ(MSG_GetText(209, small, 4), "Rea");

    const std::string longArg(300, 'z');
    char out[256];
    MSG_GetText(87, out, sizeof out, longArg.c_str());
    EXPECT_EQ(std::strlen(out), 255u);

    EXPECT_STREQ(MSG_GetPlainText(133, MSG_TextBuffer, MSG_TEXT_SIZE, "FLASH"), "The target has no memory zone named \"FLASH\"");
    EXPECT_STREQ(MSG_GetPlainText(204, buf, sizeof buf), "Connecting...");
    EXPECT_STREQ(MSG_GetPlainText(300, buf, sizeof buf), "");
    EXPECT_STREQ(MSG_GetPlainText(204, nullptr, 0), "");
}
