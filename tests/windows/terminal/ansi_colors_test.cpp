// ANSI colour runs: the sequence rules as a table, and the stripped text of real
// coloured output (gcc diagnostics, ls, a 256-colour loop) against ansi2txt.
#include <gtest/gtest.h>

#include "ansi_colors.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"

#include <string>

namespace {

const QString ESC = QStringLiteral("\x1b");

// Used for input and expected text alike, so a case can also expect an ESC that stays in the text.
// A case text cannot contain a literal '~'.
QString Esc(const char* text) {
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('~'), ESC);  // '~' stands for ESC in the case texts
    return s;
}

// Start and length count characters of the stripped text, not of the input with its sequences.
struct Run {
    int start, length;
    int fg, bg;  // palette index, -1 invalid, or 0x1000000 | rgb for other colours
};

// The palette is searched before the rgb form is used, so a colour given by number or by rgb still
// yields an index when it equals a palette entry: 255, 0, 0 gives 9. The added bit lies above the
// 24 colour bits, which keeps a dark rgb value such as 0x000005 apart from index 5.
int Code(const QColor& c) {
    if (!c.isValid()) return -1;
    for (int i = 0; i < 16; ++i)
        if (c == AnsiPaletteColor(i)) return i;
    return 0x1000000 | int(c.rgb() & 0xFFFFFF);
}

// Earlier lines only prepare the state; the text and runs they produce are not compared.
struct ParseCase {
    const char* name;
    std::vector<const char*> lines;  // parsed in turn with one state
    const char* text;                // the last line's text
    std::vector<Run> runs;           // the last line's runs
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; failures then print the case name instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class AnsiParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AnsiParse, RunsAndText) {
    const ParseCase& c = GetParam();
    // Lives outside the loop so that colour and bold pass from one line to the next, while runs is
    // emptied for each line.
    AnsiColorState state;
    QString text;
    QList<TextSpan> runs;
    for (const char* line : c.lines) {
        text = Esc(line);
        runs.clear();
        AnsiParseColorRuns(state, text, runs);
    }
    EXPECT_EQ(text, Esc(c.text));
    // Must stop the test on a mismatch, because the loop indexes runs by the expected count.
    ASSERT_EQ(runs.size(), qsizetype(c.runs.size()));
    for (size_t i = 0; i < c.runs.size(); ++i) {
        EXPECT_EQ(runs[i].start, c.runs[i].start) << "run " << i;
        EXPECT_EQ(runs[i].length, c.runs[i].length) << "run " << i;
        EXPECT_EQ(Code(runs[i].foreground), c.runs[i].fg) << "run " << i;
        EXPECT_EQ(Code(runs[i].background), c.runs[i].bg) << "run " << i;
    }
}

constexpr int kRgb = 0x1000000;

// A sequence ends the current run even at length 0, so a line that starts with one has an empty
// first run in the colours carried in: after "~[31ma", the line "~[1mb" gives {0, 0, 1, -1}, then
// {0, 1, 9, -1}. Bold lifts foreground 1 to 9, and parameter 4 lifts background 0 to 8, but a
// background set by 100 is already 8 and stays. Runs of equal colour are not merged, as "a~[2Jb"
// shows. An unfinished sequence remains as text: "ab~[3" is five characters with its ESC.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiParse,
    ::testing::Values(
        ParseCase{"RedThenReset", {"~[31mred~[0mplain"}, "redplain", {{0, 0, -1, -1}, {0, 3, 1, -1}, {3, 5, -1, -1}}},
        ParseCase{"BoldWithColour", {"~[1;31mx"}, "x", {{0, 0, -1, -1}, {0, 1, 9, -1}}},
        ParseCase{"BoldInALaterSequence", {"~[31ma~[1mb~[1mc"}, "abc",
                  {{0, 0, -1, -1}, {0, 1, 1, -1}, {1, 1, 9, -1}, {2, 1, 9, -1}}},
        ParseCase{"BoldCarriesToTheNextLine", {"~[31ma", "~[1mb"}, "b", {{0, 0, 1, -1}, {0, 1, 9, -1}}},
        ParseCase{"EmptyParameterResets", {"~[31ma", "~[mb"}, "b", {{0, 0, 1, -1}, {0, 1, -1, -1}}},
        ParseCase{"Colour256Red", {"~[38;5;196mx"}, "x", {{0, 0, -1, -1}, {0, 1, 9, -1}}},  // 255, 0, 0 is palette 9
        ParseCase{"Colour256Cube", {"~[38;5;94mx"}, "x", {{0, 0, -1, -1}, {0, 1, kRgb | 0x663300, -1}}},
        ParseCase{"Colour256Grey", {"~[38;5;244mx"}, "x", {{0, 0, -1, -1}, {0, 1, 8, -1}}},
        ParseCase{"TrueColour", {"~[38;2;10;20;30mx"}, "x", {{0, 0, -1, -1}, {0, 1, kRgb | 0x0A141E, -1}}},
        ParseCase{"TrueColourOutOfRange", {"~[48;2;10;300;30mx"}, "x", {{0, 0, -1, -1}, {0, 1, -1, -1}}},
        ParseCase{"BackgroundMadeBright", {"~[40;4mx"}, "x", {{0, 0, -1, -1}, {0, 1, -1, 8}}},
        ParseCase{"BrightClearedKeepsNormal", {"~[41ma~[24mb"}, "ab", {{0, 0, -1, -1}, {0, 1, -1, 1}, {1, 1, -1, 1}}},
        ParseCase{"Kind2NotAdjusted", {"~[100ma~[4mb"}, "ab", {{0, 0, -1, -1}, {0, 1, -1, 8}, {1, 1, -1, 8}}},
        ParseCase{"ClearScreenRemoved", {"a~[2Jb"}, "ab", {{0, 1, -1, -1}, {1, 1, -1, -1}}},
        ParseCase{"UnfinishedStays", {"ab~[3"}, "ab~[3", {{0, 5, -1, -1}}},
        ParseCase{"NoSequence", {"plain"}, "plain", {{0, 5, -1, -1}}},
        ParseCase{"MissingExtendedParameters", {"~[38;5mx~[48mz~[38;2;1;2m"}, "xz",
                  {{0, 0, -1, -1}, {0, 1, -1, -1}, {1, 1, -1, -1}, {2, 0, -1, -1}}},
        ParseCase{"BrightForeground", {"~[92mx"}, "x", {{0, 0, -1, -1}, {0, 1, 10, -1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks both ends of each range. Entries 16 to 231 are a 6x6x6 cube: 94 - 16 = 78 = 2*36 + 1*6 +
// 0, which gives 0x66, 0x33, 0x00 in the cases above. Entries 232 to 255 are greys from 8 in steps
// of 10, so 255 is 8 + 23*10 = 238. Numbers outside the table give an invalid colour.
TEST(AnsiColors, Table256) {
    EXPECT_EQ(AnsiColor256(15), AnsiPaletteColor(15));
    EXPECT_EQ(AnsiColor256(16), QColor(0, 0, 0));
    EXPECT_EQ(AnsiColor256(231), QColor(255, 255, 255));
    EXPECT_EQ(AnsiColor256(232), QColor(8, 8, 8));
    EXPECT_EQ(AnsiColor256(255), QColor(238, 238, 238));
    EXPECT_FALSE(AnsiColor256(256).isValid());
    EXPECT_FALSE(AnsiColor256(-1).isValid());
}

// Real coloured output: the text left after parsing equals what ansi2txt leaves.
TEST(AnsiColors, StrippedTextEqualsAnsi2txt) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ANSI2TXT);
    kelvo::test::TempDir dir;
    std::string samples;
    // gcc's coloured diagnostics of a broken file.
    kelvo::test::WriteFile(dir / "broken.c", "int main(void) { int x = ; return y; }\n");
    // Diagnostics go to stderr, hence err here and out for ls. Colour is forced because the output
    // is captured, not sent to a terminal.
    samples += kelvo::test::RunTool({"gcc", "-fdiagnostics-color=always", "-c", (dir / "broken.c").string(),
                                     "-o", (dir / "broken.o").string()}).err;
    // ls with colours over a few kinds of entries.
    std::filesystem::create_directory(dir / "folder");
    // A folder, an executable script and a symbolic link are made before ls runs, as ls colours
    // these kinds differently.
    kelvo::test::WriteFile(dir / "run.sh", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(dir / "run.sh", dir / "link");
    samples += kelvo::test::RunTool({"ls", "--color=always", "-l", dir.path().string()}).out;
    // Every entry of the 256-colour table, foreground and background.
    for (int i = 0; i < 256; ++i)
        samples += "\x1b[38;5;" + std::to_string(i) + "mfg" + std::to_string(i) + "\x1b[48;5;" + std::to_string(i) +
                   "mbg\x1b[0m\n";
    ASSERT_GT(samples.size(), 1000u);

    const auto expected = kelvo::test::RunTool({KELVO_PEER_ANSI2TXT}, samples);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const std::vector<std::string> want = kelvo::test::SplitLines(expected.out);
    const std::vector<std::string> lines = kelvo::test::SplitLines(samples);
    // Line i is compared with want[i] below, so both splits must have equally many lines.
    ASSERT_EQ(lines.size(), want.size());
    // One state serves all the lines, so a colour left open at a line end continues as it would in
    // a terminal.
    AnsiColorState state;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString text = QString::fromUtf8(lines[i]);
        QList<TextSpan> runs;
        AnsiParseColorRuns(state, text, runs);
        EXPECT_EQ(text.toStdString(), want[i]) << "line " << i;
        // The runs must tile the text without gap or overlap: each starts where the previous one
        // ended, and the last ends at the text's size. For "redplain" that is 0 + 0 + 3 + 5 = 8.
        // Lengths count QString's UTF-16 units, not the UTF-8 bytes of the sample.
        int covered = 0;
        for (const TextSpan& run : runs) {
            EXPECT_EQ(run.start, covered) << "line " << i;
            covered += run.length;
        }
        EXPECT_EQ(covered, text.size()) << "line " << i;
    }
}

}  // namespace
