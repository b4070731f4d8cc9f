// The find dialog's searches without widgets. Find All over C files of the
// tree: the lines with a match equal `grep -c` and the matches, overlapping
// ones included, equal Python's re with a lookahead, for plain text, whole
// words, case, wildcards and regular expressions. Then step-wise search
// forward and backward, and an invalid pattern.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "source_find.h"

namespace {

using kelvo::test::RunTool;

// The fixture names come from entryList without their directory, so filePath joins it back on.
// Sorting by name keeps the order the same from run to run, and the demo source is put last.
QStringList Files() {
    QStringList files;
    const QDir fixtures(QStringLiteral(KELVO_SOURCE_DIR "/tests/symbols/fixtures"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.c")}, QDir::Files, QDir::Name))
        files << fixtures.filePath(name);
    files << QStringLiteral(KELVO_SOURCE_DIR "/demo/Src/demofirm.c");
    return files;
}

// EXPECT_TRUE is used because gtest's ASSERT macros cannot stand in a function that returns a
// value. A file that does not open therefore yields one empty line and a recorded failure.
QStringList Lines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QString text = QString::fromUtf8(f.readAll());
    // Text ending in a newline would split into one more, empty string: "a\nb\n" gives "a" and "b"
    // only after the chop.
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n');
}

TEST(SourceFind, FindAllCountsEqualGrepAndPython) {
    KELVO_REQUIRE_PEER(std::string("/usr/bin/grep"));
    KELVO_REQUIRE_PEER(std::string(KELVO_PYTHON));
    struct Case {
        const char* text;
        // The four flags are, in order, match case, whole words, wildcards and regular expression,
        // as the peers' options beside them show. With none set the search is for plain text in
        // any case, hence grep's -i and -F.
        SrcFindOptions options;
        std::vector<std::string> grep;  // grep options and pattern for the same search
        // Wildcards are spelled out for both peers: '*' stands for a run of characters and '?' for
        // exactly one, so "*Prime?" becomes ".*Prime.". Brackets of a plain text need escaping
        // here, but not for grep -F.
        const char* python;             // the same search for Python's re ("(?i)" first: any case)
    } cases[] = {
        {"int", {}, {"-i", "-F", "-e", "int"}, "(?i)int"},
        {"int", {true, false, false, false}, {"-F", "-e", "int"}, "int"},
        {"Int", {}, {"-i", "-F", "-e", "Int"}, "(?i)Int"},
        {"i", {true, true, false, false}, {"-w", "-F", "-e", "i"}, R"(\bi\b)"},
        {"return", {true, true, false, false}, {"-w", "-F", "-e", "return"}, R"(\breturn\b)"},
        {"a[i]", {true, false, false, false}, {"-F", "-e", "a[i]"}, R"(a\[i\])"},
        {"ee", {true, false, false, false}, {"-F", "-e", "ee"}, "ee"},
        {"*Prime?", {true, false, true, false}, {"-E", "-e", ".*Prime."}, ".*Prime."},
        {"g_?a*", {true, false, true, false}, {"-E", "-e", "g_.a.*"}, "g_.a.*"},
        {"[0-9]+", {true, false, false, true}, {"-E", "-e", "[0-9]+"}, "[0-9]+"},
        {"(int|char) +[a-z_]+", {true, false, false, true}, {"-E", "-e", "(int|char) +[a-z_]+"}, "(int|char) +[a-z_]+"},
        {"v(oid|olatile)", {false, false, false, true}, {"-i", "-E", "-e", "v(oid|olatile)"}, "(?i)v(oid|olatile)"},
    };
    const QStringList files = Files();
    // Without the fixture directory the list would hold the demo source alone and the comparison
    // would pass on very little.
    ASSERT_GE(files.size(), 3);
    // One peer run per case over all files: "path:count" lines.
    const std::string script =
        "import re,sys\n"
        "t=sys.argv[1]\n"
        "p=re.compile('(?i)(?=(' + t[4:] + '))' if t.startswith('(?i)') else '(?=(' + t + '))')\n"
        "for f in sys.argv[2:]:\n"
        "  n=0\n"
        "  for l in open(f, encoding='utf-8').read().split('\\n'):\n"
        "    n+=sum(1 for m in p.finditer(l) if m.group(1))\n"
        "  print(f + ':' + str(n))\n";
    const auto counts = [](const std::string& out) {
        std::map<std::string, int> byFile;
        for (const std::string& line : kelvo::test::SplitLines(out)) {
            // The last colon is the separator, since a path may hold colons of its own:
            // "/a:b/x.c:12" gives "/a:b/x.c" and 12.
            const size_t colon = line.rfind(':');
            if (colon != std::string::npos) byFile[line.substr(0, colon)] = std::stoi(line.substr(colon + 1));
        }
        return byFile;
    };
    for (const Case& c : cases) {
        const QRegularExpression pattern = SrcFindPattern(QString::fromLatin1(c.text), c.options);
        ASSERT_TRUE(pattern.isValid()) << c.text;
        // With -c grep counts lines rather than matches, and -H prints the file name even if only
        // one file is given.
        std::vector<std::string> grepArgv = {"/usr/bin/grep", "-c", "-H"};
        grepArgv.insert(grepArgv.end(), c.grep.begin(), c.grep.end());
        // The order is fixed by the script: after -c and its text, argv[1] is the pattern and the
        // files start at argv[2].
        std::vector<std::string> pythonArgv = {KELVO_PYTHON, "-c", script, c.python};
        for (const QString& file : files) {
            grepArgv.push_back(file.toStdString());
            pythonArgv.push_back(file.toStdString());
        }
        // grep's exit code is not checked because it is 1 when no line matches, which is a valid
        // result here. A file missing from its output is caught below.
        const auto grepLines = counts(RunTool(grepArgv).out);
        const auto python = RunTool(pythonArgv);
        ASSERT_EQ(python.exitCode, 0) << python.err;
        const auto pythonMatches = counts(python.out);
        for (const QString& file : files) {
            int lines = 0, matches = 0;
            for (const QString& line : Lines(file)) {
                const auto found = SrcFindAllInLine(pattern, line);
                // A line with three matches adds one to lines, for grep, and three to matches, for
                // Python. On "isPrime(" the wildcard "*Prime?" matches from 'i', 's' and 'P', so
                // it adds one and three.
                lines += found.isEmpty() ? 0 : 1;
                matches += int(found.size());
            }
            const std::string f = file.toStdString();
            // Both maps are checked first because at() throws for a file that a peer did not
            // report.
            ASSERT_TRUE(grepLines.count(f) && pythonMatches.count(f)) << f;
            EXPECT_EQ(lines, grepLines.at(f)) << c.text << " in " << f;
            EXPECT_EQ(matches, pythonMatches.at(f)) << c.text << " in " << f;
        }
    }
    // Overlapping matches: "aaaa" holds "aa" three times.
    EXPECT_EQ(SrcFindAllInLine(SrcFindPattern("aa", {}), QStringLiteral("aaaa")),
              (QList<QPair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    // A pattern that can match nothing gives only its non-empty matches.
    EXPECT_EQ(SrcFindAllInLine(SrcFindPattern("x*", {false, false, false, true}), QStringLiteral("axxb")),
              (QList<QPair<int, int>>{{1, 2}, {2, 1}}));
}

TEST(SourceFind, StepWiseForwardAndBackward) {
    const QStringList lines = {"one two one", "", "two", "one"};
    const QRegularExpression one = SrcFindPattern("one", {});
    struct Case {
        QPoint from;
        bool backward;
        QPoint at;
        // 0 means nothing found. The search does not wrap round: {1, 3} forward and {0, 0}
        // backward both end without a match.
        int length;
    } cases[] = {
        {{0, 0}, false, {0, 0}, 3},   {{1, 0}, false, {8, 0}, 3},  {{9, 0}, false, {0, 3}, 3},
        {{0, 3}, false, {0, 3}, 3},   {{1, 3}, false, {1, 3}, 0},  {{8, 0}, true, {0, 0}, 3},
        {{9, 0}, true, {8, 0}, 3},    {{0, 3}, true, {8, 0}, 3},   {{-1, 3}, true, {0, 3}, 3},
        {{0, 0}, true, {0, 0}, 0},    {{0, 99}, false, {0, 3}, 3}, {{0, -5}, false, {0, 0}, 3},
    };
    for (const Case& c : cases) {
        // The search takes its start from this variable and leaves the match position in it, so
        // each case works on a copy.
        QPoint pos = c.from;
        const int length = SrcFindInLines(one, lines, &pos, c.backward);
        EXPECT_EQ(length, c.length) << c.from.x() << "," << c.from.y() << (c.backward ? " back" : "");
        if (c.length) EXPECT_EQ(pos, c.at) << c.from.x() << "," << c.from.y() << (c.backward ? " back" : "");
    }
    // With no lines at all even the default position (0, 0) lies outside the text, and the result
    // is still 0.
    QPoint pos;
    EXPECT_EQ(SrcFindInLines(one, {}, &pos, false), 0);
}

TEST(SourceFind, AnInvalidPatternSaysSo) {
    QString error;
    const QRegularExpression bad = SrcFindPattern("a(b", {false, false, false, true}, &error);
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("a(b"))) << error.toStdString();
    // The searched line holds the very characters of the pattern, so an invalid expression must
    // not fall back to a plain text search.
    EXPECT_TRUE(SrcFindAllInLine(bad, QStringLiteral("a(b")).isEmpty());
    QPoint pos;
    EXPECT_EQ(SrcFindInLines(bad, {QStringLiteral("a(b")}, &pos, false), 0);
    // As plain text the same characters are found.
    EXPECT_EQ(SrcFindAllInLine(SrcFindPattern("a(b", {}), QStringLiteral("xa(b")).size(), 1);
}

}  // namespace
