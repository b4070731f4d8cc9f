// Parser cross-check: every program of the differential corpus and of
// corpus/parse_cases.txt is parsed by this engine's parser and by acorn (ECMAScript 3);
// both trees, printed fully parenthesised, must agree except the listed cases.

#include "es_test_host.h"
#include "es_tree_print.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

namespace {

// An entry with both a reason and an expected tree is a listed difference, and any other entry
// must match acorn's tree exactly.
struct ParseCase {
    QString name;
    QString source;
    QString reason;
    QString expected;
};

// The prefix does two jobs: it goes in front of every name, and a non-empty one makes the parser
// drop the expect blocks. A file that cannot be opened gives an empty list.
std::vector<ParseCase> Load(const QString &file, const QString &prefix)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<ParseCase> cases;
    bool inExpect = false;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("=== "))) {
            QString head = line.mid(4);
            // The header "=== a ! b" leaves head "a ! b" with bang at 1, so the name is "a" and
            // the reason "b". Without " ! " the whole head is the name and the reason stays empty.
            qsizetype bang = head.indexOf(QLatin1String(" ! "));
            cases.push_back(ParseCase{prefix + (bang < 0 ? head : head.left(bang)).trimmed(),
                                      QString(), bang < 0 ? QString() : head.mid(bang + 3), QString()});
            inExpect = false;
        } else if (cases.empty() || line.startsWith(QLatin1String("# skip "))) {
            // Lines ahead of the first header are dropped here, which keeps cases.back() below
            // from being called on an empty vector.
            continue;
        } else if (line == QLatin1String("--- expect")) {
            inExpect = true;
        } else if (inExpect && prefix.isEmpty()) {
            // Lines are joined without a trailing newline and blank ones are left out, so the text
            // can be compared directly with a printed tree.
            if (!line.isEmpty())
                cases.back().expected += (cases.back().expected.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        } else if (inExpect) {
            continue;   // the differential corpus's expectations are outputs, not trees
        } else {
            // Blank lines count as source too, so an entry without a program may still hold
            // newlines. That is why the override test trims before it asks for emptiness.
            cases.back().source += line + QLatin1Char('\n');
        }
    }
    return cases;
}

QString OurTree(const QString &source)
{
    ESTestHost host;
    std::lock_guard<std::recursive_mutex> lock(ESEngineMutex());
    host.cx->sourceText = source;
    try {
        ESCompiler compiler(host.cx);
        compiler.StartText(source);
        const ESNode *root = compiler.ParseProgram();
        return ESPrintTree(compiler, root);
    } catch (ESException &) {
        // A rejected program becomes a tree text of its own, so it agrees only when the other side
        // gives this same text.
        return QStringLiteral("!error");
    }
}

TEST(JsParserCrossCheck, AgainstAcorn)
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
    if (!QFile::exists(QStringLiteral("/usr/share/nodejs/acorn"))) GTEST_SKIP() << "node-acorn is not installed";
    std::vector<ParseCase> cases = Load(QStringLiteral(KELVO_JS_CORPUS_DIR "/parse_cases.txt"), QString());
    std::vector<ParseCase> corpus = Load(QStringLiteral(KELVO_JS_CORPUS_DIR "/differential.txt"), QStringLiteral("corpus:"));
    // Entries "corpus:<name>" without a program in parse_cases.txt list a difference of
    // a corpus program's tree; they carry the reason and this parser's tree.
    std::map<QString, ParseCase> overrides;
    for (auto it = cases.begin(); it != cases.end();) {
        if (it->name.startsWith(QLatin1String("corpus:")) && it->source.trimmed().isEmpty()) {
            overrides[it->name] = *it;
            // erase returns the entry after the removed one, so only the other branch advances the
            // iterator.
            it = cases.erase(it);
        } else {
            ++it;
        }
    }
    for (ParseCase &c : corpus) {
        auto o = overrides.find(c.name);
        if (o != overrides.end()) {
            c.reason = o->second.reason;
            c.expected = o->second.expected;
            // Used overrides are removed, so whatever remains after the loop names no corpus
            // program and fails the check below.
            overrides.erase(o);
        }
    }
    EXPECT_TRUE(overrides.empty()) << "listed differences of unknown corpus cases";
    cases.insert(cases.end(), corpus.begin(), corpus.end());
    ASSERT_GT(cases.size(), 120u);

    QTemporaryDir dir;
    QJsonArray list;
    for (const ParseCase &c : cases) list.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("src"), c.source}});
    QFile input(dir.filePath(QStringLiteral("cases.json")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(QJsonDocument(list).toJson());
    // Closing flushes the JSON to disk before node opens the file.
    input.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral("/usr/share/nodejs"));
    p.setProcessEnvironment(env);
    p.start(node, {QStringLiteral(KELVO_JS_CORPUS_DIR "/acorn_tree.js"), input.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QJsonObject trees = QJsonDocument::fromJson(p.readAllStandardOutput()).object();

    int agreed = 0;
    for (const ParseCase &c : cases) {
        QString ours = OurTree(c.source);
        // A name missing from node's answer yields an empty string, which shows up as a mismatch
        // against a printed tree.
        QString theirs = trees.value(c.name).toString();
        if (!c.reason.isEmpty() && !c.expected.isEmpty()) {
            EXPECT_EQ(ours.toStdString(), c.expected.toStdString()) << c.name.toStdString();
            // A listed difference that has gone away fails too, so the list cannot keep stale
            // entries.
            EXPECT_NE(ours.toStdString(), theirs.toStdString()) << "acorn now agrees on " << c.name.toStdString();
            continue;
        }
        EXPECT_EQ(ours.toStdString(), theirs.toStdString()) << c.name.toStdString() << "\n" << c.source.toStdString();
        if (ours == theirs) ++agreed;
    }
    // Listed differences never reach the counter, so at least 121 programs must agree without an
    // exception.
    EXPECT_GT(agreed, 120);
}

} // namespace
