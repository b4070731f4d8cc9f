// The semihosting settings: parsing and the text form, numbers, the dialog's
// and the check's reading of permissions, remembered answers, the project line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app_log.h"
#include "kelvo_test_support.h"
#include "project.h"
#include "script_host.h"
#include "semihost_settings.h"

namespace {

QStringList g_log;
void Collect(const QString& line, int) { g_log << line; }

struct Asked {
    int count = 0;
    QString operation, name, from;
    SemihostAnswer answer;
};
Asked g_asked;
SemihostAnswer FakeAsk(const QString& operation, const QString& name, const QString& from) {
    ++g_asked.count;
    g_asked.operation = operation;
    g_asked.name = name;
    g_asked.from = from;
    return g_asked.answer;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        SemihostSettings::Clear();
        g_log.clear();
        g_asked = Asked{};
        LogSetConsoleSink(Collect);
        SemihostSetAskHook(&FakeAsk);
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        SemihostSetAskHook(nullptr);
        g_ProjectScriptPath.clear();
    }
    static QString Pairs() {
        QStringList out;
        for (const auto& p : SemihostSettings::Pairs()) out << "(" + p.first + "|" + p.second + ")";
        return out.join(QString());
    }
};

TEST_F(Settings, ParseKeepsOrderDropsEmptyPartsAndTrims) {
    struct Case {
        const char* text;
        const char* pairs;
    } cases[] = {
        {"A=1,,B=2", "(A|1)(B|2)"},
        {",,,", ""},
        {"A,A=,=3,B=2", "(B|2)"},
        {"  InputViaTerminal =  1 , BPAddress= 0x1000", "(InputViaTerminal|1)(BPAddress|0x1000)"},
        {"A=1=2", "(A|1)"},
        {"AllowRemove=1,AllowRemove=0", "(AllowRemove|1)(AllowRemove|0)"},
        {"TargetCmdLine=prog -v x", "(TargetCmdLine|prog -v x)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SemihostSettings::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(Pairs(), QString::fromUtf8(c.pairs)) << c.text;
    }
    SemihostSettings::Parse(QStringLiteral("AllowRemove=1,AllowRemove=0"));
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("AllowRemove=1,AllowRemove=0"));
}

TEST_F(Settings, NumbersReadWithPrefixesAndWriteInDecimalOrHex) {
    struct Read {
        const char* value;
        uint64_t number;
    } reads[] = {{"0x10", 16}, {"0X1f", 31}, {"010", 8}, {"12", 12}, {"abc", 0}, {"0", 0}, {"0xFFFFFFFF", 0xFFFFFFFF}};
    for (const Read& r : reads) {
        SemihostSettings::Parse(QStringLiteral("BPAddress=") + r.value);
        EXPECT_EQ(SemihostSettings::GetNumber(QStringLiteral("BPAddress")), r.number) << r.value;
    }
    EXPECT_EQ(SemihostSettings::GetNumber(QStringLiteral("ModeBP")), SemihostSettings::kMissing);
    EXPECT_EQ(SemihostSettings::GetValueOrZero(QStringLiteral("ModeBP")), 0u);

    SemihostSettings::Clear();
    SemihostSettings::SetNumber(QStringLiteral("ModeSVC"), 9);
    SemihostSettings::SetNumber(QStringLiteral("BKPTNumber"), 10);
    SemihostSettings::SetNumber(QStringLiteral("BPAddress"), 4096);
    SemihostSettings::SetNumber(QStringLiteral("ModeSVC"), 2);  // replaces in place
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("ModeSVC=2,BKPTNumber=0xA,BPAddress=0x1000"));
    SemihostSettings::RemoveKey(QStringLiteral("BKPTNumber"));
    SemihostSettings::RemoveKey(QStringLiteral("Missing"));
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("ModeSVC=2,BPAddress=0x1000"));
}

TEST_F(Settings, ValidateReportsUnknownKeysAndBadNumbersButKeepsThem) {
    SemihostSettings::Parse(QStringLiteral("Colour=red,ModeBP=yes,TargetCmdLine=a b,ExitMode=1"));
    SemihostSettings::Validate();
    EXPECT_TRUE(g_log.join("|").contains(QStringLiteral("Unknown semihosting setting: Colour"))) << g_log.join("|").toStdString();
    EXPECT_TRUE(g_log.join("|").contains(QStringLiteral("Invalid semihosting setting value: ModeBP=yes")));
    EXPECT_EQ(g_log.size(), 2) << g_log.join("|").toStdString();
    EXPECT_EQ(SemihostSettings::Pairs().size(), 4);
    EXPECT_EQ(SemihostSettings::GetNumber(QStringLiteral("ModeBP")), 0u);
}

TEST_F(Settings, DialogStateAndCheckReadPermissionsDifferently) {
    // Only 1 shows as "Yes" in the dialog; the check allows any non-zero value.
    struct Case {
        const char* text;
        int dialog;
        int check;
    } cases[] = {{"", 0, 0}, {"AllowOpenRead=1", 1, 1}, {"AllowOpenRead=2", 2, 1}, {"AllowOpenRead=0", 2, 2}};
    for (const Case& c : cases) {
        SemihostSettings::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(SemihostSettings::GetPermission(QStringLiteral("AllowOpenRead")), c.dialog) << c.text;
        g_asked = Asked{};
        g_asked.answer.yes = true;
        EXPECT_EQ(SemihostSettings::CheckPermission(SH_OP_OPEN, SH_MODE_READ, QStringLiteral("f"), QString()), c.check == 2 ? 2 : 1) << c.text;
        EXPECT_EQ(g_asked.count, c.check == 0 ? 1 : 0) << c.text;
    }
}

TEST_F(Settings, PermissionTable) {
    struct Case {
        const char* settings;
        int op, mode;
        int expected;  // 1 go, 2 refused
        int asks;
        const char* logged;
    } cases[] = {
        {"AllowOpenRead=1", SH_OP_OPEN, SH_MODE_READ, 1, 0, ""},
        {"AllowOpenRead=1", SH_OP_OPEN, SH_MODE_WRITE | SH_MODE_TRUNCATE, 2, 1, "Command SysOpen not executed: rejected by user."},
        {"AllowOpenRead=1,AllowOpenWrite=1", SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, 1, 0, ""},
        {"AllowOpenRead=1,AllowOpenWrite=0", SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, 2, 0,
         "Command SysOpen with mode read/write not permitted."},
        {"AllowOpenRead=0", SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, 2, 0, "Command SysOpen with mode read/write not permitted."},
        {"AllowOpenWrite=0", SH_OP_OPEN, SH_MODE_WRITE | SH_MODE_APPEND, 2, 0, "Command SysOpen with mode write only not permitted."},
        {"AllowOpenRead=0", SH_OP_OPEN, SH_MODE_READ, 2, 0, "Command SysOpen with mode read only not permitted."},
        {"AllowOpenRead=0,AllowOpenWrite=0", SH_OP_OPEN, 0, 1, 0, ""},  // no access: goes ahead, then fails to open
        {"AllowRemove=1,AllowRemove=0", SH_OP_REMOVE, 0, 1, 0, ""},
        {"AllowRemove=0", SH_OP_REMOVE, 0, 2, 0, "Command SysRemove with mode unspecified not permitted."},
        {"AllowRename=0", SH_OP_RENAME, 0, 2, 0, "Command SysRename with mode unspecified not permitted."},
        {"", SH_OP_RENAME, 0, 2, 1, "Command SysRename not executed: rejected by user."},
        {"AllowRemove=0", SH_OP_WRITE, 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SemihostSettings::Parse(QString::fromUtf8(c.settings));
        g_log.clear();
        g_asked = Asked{};
        EXPECT_EQ(SemihostSettings::CheckPermission(c.op, c.mode, QStringLiteral("new.txt"), QStringLiteral("old.txt")),
                  c.expected)
            << c.settings << " op " << c.op;
        EXPECT_EQ(g_asked.count, c.asks) << c.settings << " op " << c.op;
        if (*c.logged) EXPECT_TRUE(g_log.join("|").contains(QString::fromUtf8(c.logged))) << g_log.join("|").toStdString();
        else EXPECT_TRUE(g_log.isEmpty()) << g_log.join("|").toStdString();
    }
}

TEST_F(Settings, QuestionTextsAndEscapedNames) {
    g_asked.answer.yes = true;
    SemihostSettings::CheckPermission(SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, QStringLiteral("a.bin"), QString());
    EXPECT_EQ(g_asked.operation, QStringLiteral("open a file for reading and writing"));
    EXPECT_EQ(g_asked.from, QString());
    SemihostSettings::CheckPermission(SH_OP_OPEN, SH_MODE_WRITE, QStringLiteral("a.bin"), QString());
    EXPECT_EQ(g_asked.operation, QStringLiteral("open a file for writing"));
    SemihostSettings::CheckPermission(SH_OP_RENAME, 0, QStringLiteral("to"), QStringLiteral("from"));
    EXPECT_EQ(g_asked.operation, QStringLiteral("rename a file"));
    EXPECT_EQ(g_asked.name, QStringLiteral("to"));
    EXPECT_EQ(g_asked.from, QStringLiteral("from"));
    // A name cannot add lines to the question.
    SemihostSettings::CheckPermission(SH_OP_REMOVE, 0, QString::fromUtf8("x\n\nDo you want?\r\t\x1b[2J\\n\u2028y"),
                                      QString());
    EXPECT_EQ(g_asked.name, QStringLiteral("x\\n\\nDo you want?\\r\\t\\x1B[2J\\\\n\\u2028y"));
    EXPECT_FALSE(g_asked.name.contains(QLatin1Char('\n')));
}

TEST_F(Settings, RememberedAnswersAreStoredAndWrittenToTheProject) {
    kelvo::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "p.kelvoproj").string());
    kelvo::test::WriteFile(dir / "p.kelvoproj",
                           "void OnProjectLoad (void) {\n  Project.ConfigSemihosting (\"AllowRename=1\");\n}\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    g_ProjectScriptPath = path;
    SemihostSettings::Parse(QStringLiteral("InputViaTerminal=1"));
    g_asked.answer = {false, true};
    EXPECT_EQ(SemihostSettings::CheckPermission(SH_OP_RENAME, 0, QStringLiteral("b"), QStringLiteral("a")), 2);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("InputViaTerminal=1,AllowRename=0"));
    const std::string text = kelvo::test::ReadFile(dir / "p.kelvoproj");
    EXPECT_NE(text.find("Project.ConfigSemihosting (\"InputViaTerminal=1,AllowRename=0\");"), std::string::npos) << text;
    EXPECT_EQ(text.find("AllowRename=1"), std::string::npos) << text;
    // The next rename is refused without a question.
    g_asked = Asked{};
    EXPECT_EQ(SemihostSettings::CheckPermission(SH_OP_RENAME, 0, QStringLiteral("b"), QStringLiteral("a")), 2);
    EXPECT_EQ(g_asked.count, 0);

    // Remembered yes for a read/write open stores both keys.
    g_asked.answer = {true, true};
    EXPECT_EQ(SemihostSettings::CheckPermission(SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, QStringLiteral("f"), QString()), 1);
    EXPECT_EQ(SemihostSettings::GetPermission(QStringLiteral("AllowOpenRead")), 1);
    EXPECT_EQ(SemihostSettings::GetPermission(QStringLiteral("AllowOpenWrite")), 1);

    // Empty settings remove the line instead of writing an empty argument.
    SemihostSettings::Clear();
    EXPECT_EQ(SemihostSettings::SaveToProject(), 0);
    const std::string cleared = kelvo::test::ReadFile(dir / "p.kelvoproj");
    EXPECT_EQ(cleared.find("Project.ConfigSemihosting"), std::string::npos) << cleared;
    EXPECT_NE(cleared.find("OnProjectLoad"), std::string::npos) << cleared;
}

TEST_F(Settings, StorePermissionKeysByMode) {
    SemihostSettings::StorePermission(SH_OP_OPEN, SH_MODE_WRITE, 2);
    SemihostSettings::StorePermission(SH_OP_OPEN, SH_MODE_READ, 1);
    SemihostSettings::StorePermission(SH_OP_REMOVE, 0, 1);
    SemihostSettings::StorePermission(SH_OP_CLOSE, 0, 1);
    SemihostSettings::StorePermission(SH_OP_OPEN, 0, 1);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("AllowOpenWrite=0,AllowOpenRead=1,AllowRemove=1"));
    SemihostSettings::StorePermission(SH_OP_OPEN, SH_MODE_READ | SH_MODE_WRITE, 0);
    EXPECT_EQ(SemihostSettings::ToText(), QStringLiteral("AllowRemove=1"));
}

}  // namespace
