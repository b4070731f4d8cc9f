// Parser messages: codes and texts, the callback, the catalogue mapping and the
// application's receiver with its duplicate filter.

#include <gtest/gtest.h>

#include <QThread>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_log.h"
#include "elf_file.h"
#include "elf_message.h"
#include "msg_parser.h"
#include "parser_log.h"

namespace {

std::vector<ELF_MESSAGE> g_Sent;
std::vector<std::string> g_SentText;

void Collect(const ELF_MESSAGE* m) {
    g_Sent.push_back(*m);
    g_SentText.emplace_back(m->text ? m->text : "");
}

ELF_MESSAGE Message(int code, std::initializer_list<const char*> args = {}) {
    ELF_MESSAGE m{};
    m.code = code;
    m.classBits = 0x42;
    m.text = ELF_GetErrorText(code);
    for (const char* a : args) m.args[m.argCount++] = a;
    return m;
}

std::string Formatted(const ELF_MESSAGE& m) {
    MSG_ENTRY e;
    if (MSG_FormatParserMessage(&m, &e) != 0) return "<none>";
    return e.text;
}

}  // namespace

TEST(ElfMessage, CodeTextsAndNames) {
    EXPECT_STREQ(ELF_GetErrorText(65), "file not tagged with ELF magic number");
    EXPECT_STREQ(ELF_GetErrorText(43), "Invalid ELF file handle");
    EXPECT_STREQ(ELF_GetErrorText(76), "failed to initialize libdwarf library");
    EXPECT_STREQ(ELF_GetErrorText(42), "");
    EXPECT_STREQ(ELF_GetErrorText(77),
                 "debug information entries nest deeper than 1024 levels: the rest of their compilation unit is not read");
    EXPECT_STREQ(ELF_GetErrorText(78), "call frame information nests remembered states deeper than 64 levels: "
                                        "the frame rules of its code are not read");
    EXPECT_STREQ(ELF_GetErrorText(79), "");
    EXPECT_STREQ(ELF_GetErrorText(-1), "");
    EXPECT_EQ(std::string(ELF_GetErrorText(64)).rfind("More information: ", 0), 0u);
    EXPECT_NE(std::string(ELF_GetErrorText(64)).find("/Compressed_Sections_in_ELF_Files"), std::string::npos);

    EXPECT_STREQ(ELF_GetLanguageName(2), "C++");
    EXPECT_STREQ(ELF_GetLanguageName(5), "Rust");
    EXPECT_STREQ(ELF_GetLanguageName(3), "");
    EXPECT_STREQ(ELF_GetDebugSectionName(0), ".debug_info");
    EXPECT_STREQ(ELF_GetDebugSectionName(11), ".eh_frame");
    EXPECT_STREQ(ELF_GetDebugSectionName(22), ".debug_str_offsets");
    EXPECT_STREQ(ELF_GetDebugSectionName(23), "");
    EXPECT_STREQ(ELF_GetDebugSectionName(-1), "");
}

TEST(ElfMessage, SendersReachTheCallback) {
    g_Sent.clear();
    g_SentText.clear();
    ELF_MessageCallback = nullptr;
    ELF_ReportError(72);  // dropped silently
    ELF_MessageCallback = Collect;
    ELF_ReportError(72);
    ELF_ReportWarning(45);
    ELF_LogPrintf("unit %d of %s", 3, "main.c");
    const std::string longLine(3000, 'L');
    ELF_LogPrintf("%s", longLine.c_str());
    ELF_MessageCallback = nullptr;
    ASSERT_EQ(g_Sent.size(), 4u);
    EXPECT_EQ(g_Sent[0].code, 72);
    EXPECT_EQ(g_Sent[0].classBits, 0x44u);
    EXPECT_EQ(g_SentText[0], "file could not be opened for reading");
    EXPECT_EQ(g_Sent[0].argCount, 0);
    EXPECT_EQ(g_Sent[0].args[0], nullptr);
    EXPECT_EQ(g_Sent[1].classBits, 0x42u);
    EXPECT_EQ(g_Sent[2].code, 0);
    EXPECT_EQ(g_Sent[2].classBits, 0x19u);
    EXPECT_EQ(g_SentText[2], "unit 3 of main.c");
    EXPECT_EQ(g_SentText[3].size(), 2047u);
}

TEST(MsgParser, CodesMapToTheirRows) {
    // code ranges and the catalogue rows that show them
    struct {
        int firstCode, lastCode, firstId;
    } ranges[] = {{1, 6, 103},   {7, 7, 110},   {8, 8, 111},   {9, 9, 112},   {10, 10, 109}, {11, 12, 113},
                  {13, 14, 116}, {15, 15, 115}, {16, 26, 118}, {27, 50, 255}, {51, 52, 130}, {54, 54, 132},
                  {55, 61, 279}, {62, 62, 129}, {65, 76, 0}};
    int mapped = 0;
    for (const auto& r : ranges)
        for (int c = r.firstCode; c <= r.lastCode; ++c, ++mapped) EXPECT_EQ(MSG_ParserCodeToId(c), r.firstId + c - r.firstCode) << c;
    EXPECT_EQ(mapped, 73);
    for (int c : {0, 53, 63, 64, 77, 78, -5}) EXPECT_EQ(MSG_ParserCodeToId(c), -1) << c;

    // The parser's own texts name the same problem as the row that shows them.
    for (int c = 43; c <= 61; ++c) {
        if (c == 53) continue;
        const int id = MSG_ParserCodeToId(c);
        if (c <= 50) {
            EXPECT_STRCASEEQ(ELF_GetErrorText(c), MessageCatalogue[id].message) << c;
        }
    }
    for (int c = 65; c <= 75; ++c) EXPECT_STRCASEEQ(ELF_GetErrorText(c), MessageCatalogue[MSG_ParserCodeToId(c)].message) << c;
}

TEST(MsgParser, FormatsWithArgumentTexts) {
    MSG_ENTRY e;
    ELF_MESSAGE m = Message(65);
    ASSERT_EQ(MSG_FormatParserMessage(&m, &e), 0);
    EXPECT_STREQ(e.text, "error (0): File not tagged with ELF magic number.");
    EXPECT_EQ(e.flags, 0x44u);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.argCount, 0);

    ELF_MESSAGE none = Message(53);
    std::memset(&e, 0x5A, sizeof e);
    EXPECT_EQ(MSG_FormatParserMessage(&none, &e), -1);
    EXPECT_EQ(e.id, 0x5A5A5A5A);  // untouched
    EXPECT_EQ(MSG_FormatParserMessage(nullptr, &e), -1);
    EXPECT_EQ(MSG_FormatParserMessage(&m, nullptr), -1);

    EXPECT_EQ(Formatted(Message(5, {"C:\\src\\main.c"})), "warning (107): The ELF parser encountered an invalid location list reference.");
    EXPECT_EQ(Formatted(Message(3, {".debug_str"})), "warning (105): ELF data section .debug_str is empty..");
    EXPECT_EQ(Formatted(Message(6, {"DW_AT_name", "/home/u/src/main.c", nullptr})),
              "warning (108): Attribute DW_AT_name of symbol main.c has unsupported format ?.");
    EXPECT_EQ(Formatted(Message(62, {"0x1F40", "debug.info"})),
              "warning (129): The DWARF parser reports that a debugging information entry (DIE) at section offset "
              "0x1F40, section debug.info, could not be parsed/generated.");
    // The PC of row 262 arrives as text: shown as written, with one "0x".
    EXPECT_EQ(Formatted(Message(34, {"0x8000123"})), "No call frame information for PC 0x8000123.");
    EXPECT_EQ(Formatted(Message(34, {"8000123"})), "No call frame information for PC 0x8000123.");
    EXPECT_EQ(Formatted(Message(34)), "No call frame information for PC 0x?.");

    const std::string longArg(300, 'w');
    ELF_MESSAGE big = Message(3, {longArg.c_str()});
    ASSERT_EQ(MSG_FormatParserMessage(&big, &e), 0);
    EXPECT_EQ(std::strlen(e.text), 255u);

    ELF_MESSAGE args = Message(1, {"a/b", "c\\d", nullptr, "plain"});
    EXPECT_STREQ(MSG_GetParserArgument(&args, 0), "b");
    EXPECT_STREQ(MSG_GetParserArgument(&args, 1), "d");
    EXPECT_STREQ(MSG_GetParserArgument(&args, 2), "?");
    EXPECT_STREQ(MSG_GetParserArgument(&args, 3), "plain");
    EXPECT_STREQ(MSG_GetParserArgument(&args, 4), "");
    EXPECT_STREQ(MSG_GetParserArgument(&args, -1), "");
}

namespace {

std::vector<std::string> g_Lines;
void CaptureFile(const char* data, int size) { g_Lines.emplace_back(data, static_cast<size_t>(size)); }

class ParserLog : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        LogSetOptions("/tmp/kelvo.log", "", "0", false);
        LogSetFileWriter(CaptureFile);
        g_GuiThreadId = QThread::currentThreadId();
        g_Lines.clear();
        ELF_LastOpenedFile = reinterpret_cast<ELF_FILE*>(&fileA_);
    }
    void TearDown() override {
        ELF_LastOpenedFile = nullptr;
        LogReset();
        g_GuiThreadId = nullptr;
    }
    int fileA_ = 0, fileB_ = 0;
};

}  // namespace

TEST_F(ParserLog, RepeatedMessagesAreDroppedPerProgramFile) {
    ELF_MESSAGE w = Message(3, {".debug_str"});
    LogParserMessage(&w);
    LogParserMessage(&w);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_NE(g_Lines[0].find("[W]  ELF  "), std::string::npos) << g_Lines[0];
    EXPECT_NE(g_Lines[0].find("Warning (105): ELF data section .debug_str is empty..\n"), std::string::npos) << g_Lines[0];

    ELF_MESSAGE other = Message(3, {".debug_line"});
    LogParserMessage(&other);
    EXPECT_EQ(g_Lines.size(), 2u);

    ELF_LastOpenedFile = reinterpret_cast<ELF_FILE*>(&fileB_);  // another program file
    LogParserMessage(&w);
    EXPECT_EQ(g_Lines.size(), 3u);

    // Off the GUI thread nothing is dropped.
    std::thread worker([&] {
        LogParserMessage(&w);
        LogParserMessage(&w);
    });
    worker.join();
    EXPECT_EQ(g_Lines.size(), 5u);
    LogParserMessage(nullptr);
    EXPECT_EQ(g_Lines.size(), 5u);
}

TEST_F(ParserLog, MessagesWithoutRowUseTheirOwnText) {
    ELF_MESSAGE dwarf5 = Message(53);
    LogParserMessage(&dwarf5);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_NE(g_Lines[0].find("Compilation unit with DWARF5 debug information detected"), std::string::npos) << g_Lines[0];

    // A log line (0x19) goes to the log file and standard output only.
    ELF_MESSAGE line{};
    line.classBits = 0x19;
    line.text = "loaded 12 units";
    LogParserMessage(&line);
    ASSERT_EQ(g_Lines.size(), 2u);
    EXPECT_NE(g_Lines[1].find("[i]  ELF  "), std::string::npos);

    // Without an active destination nothing is logged (and nothing remembered).
    LogReset();
    LogSetFileWriter(CaptureFile);
    ELF_MESSAGE info = Message(3, {"x"});
    LogParserMessage(&info);
    EXPECT_EQ(g_Lines.size(), 2u);
}
