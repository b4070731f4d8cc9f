// The console's text rules: time stamps, class names, the history keys.
#include <gtest/gtest.h>

#include "console_text.h"

namespace {

TEST(ConsoleText, Timestamps) {
    const struct {
        qint64 us;
        const char* text;
    } cases[] = {
        {0, "0.000 000"},
        {5123456, "5.123 456"},
        {61500000, "01:01.500 000"},
        {3601000000LL, "1:00:01.000 000"},
        {4294967296LL * 2, "2:23:09.934 592"},  // past 32 bits of microseconds
    };
    for (const auto& c : cases) EXPECT_EQ(ConsoleTimestampText(c.us).toStdString(), c.text) << c.us;
}

TEST(ConsoleText, ClassNamesAndColours) {
    const struct {
        int cls;
        const char* name;
        int color;
    } cases[] = {{-1, "Standard", -1}, {11, "Standard", 11}, {12, "Info", 12}, {13, "Warning", 13},
                 {14, "Error", 14},    {15, "Script", 15},   {16, "Holvex", 16}, {17, "Process", 17},
                 {18, "Process/Error", 18}, {19, "Standard", 19}, {43, "Standard", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ConsoleClassExportName(c.cls).toStdString(), c.name) << c.cls;
        EXPECT_EQ(ConsoleClassColorId(c.cls), c.color) << c.cls;
    }
}

TEST(ConsoleText, HistoryFirstRunUpShowsZero) {
    CConsoleHistory history;
    history.Load(QStringLiteral("0"));  // the stored default of a first run
    EXPECT_EQ(history.Up(), QStringLiteral("0"));
    CConsoleHistory empty;
    empty.Load(QString());
    EXPECT_TRUE(empty.Up().isNull());
    EXPECT_TRUE(empty.Down().isNull());
}

TEST(ConsoleText, HistoryKeysWalkAndWrap) {
    CConsoleHistory history;
    history.Load(QStringLiteral("c#b#a"));  // newest first
    // Up: newest to oldest, then the newest again.
    QStringList up;
    for (int i = 0; i < 4; ++i) up << history.Up();
    EXPECT_EQ(up, (QStringList{"c", "b", "a", "c"}));
    // Down from the start: the oldest first, towards the newest, wrapping to the oldest.
    CConsoleHistory fresh;
    fresh.Load(QStringLiteral("c#b#a"));
    QStringList down;
    for (int i = 0; i < 4; ++i) down << fresh.Down();
    EXPECT_EQ(down, (QStringList{"a", "b", "c", "a"}));
}

TEST(ConsoleText, HistoryEntriesAndPersistence) {
    CConsoleHistory history;
    history.Load(QStringLiteral("0"));
    history.Enter(QStringLiteral("Debug.Start();"));
    history.Enter(QStringLiteral("Debug.Start();"));
    EXPECT_EQ(history.Entries(), (QStringList{"Debug.Start();", "0"}));
    for (int i = 0; i < 12; ++i) history.Enter(QStringLiteral("Cmd%1").arg(i));
    EXPECT_EQ(history.Entries().size(), 11);
    EXPECT_EQ(history.Entries().first(), QStringLiteral("Cmd11"));
    EXPECT_EQ(history.Entries().last(), QStringLiteral("Cmd1"));
    EXPECT_EQ(history.Position(), -1);
    // A command with "#" comes back as several entries; empty parts are dropped.
    history.Enter(QStringLiteral("a#b"));
    CConsoleHistory reloaded;
    reloaded.Load(history.Save() + QStringLiteral("##"));
    EXPECT_EQ(reloaded.Entries().mid(0, 2), (QStringList{"a", "b"}));
    EXPECT_EQ(reloaded.Entries().size(), 12);
}

}  // namespace
