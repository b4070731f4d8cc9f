// The differential corpus (corpus/differential.txt): the engine's printed output must
// equal node's, mujs's and duktape's for every case, except the cases the corpus marks
// as intended differences, whose own expected output is checked instead.

#include "es_test_host.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// One corpus entry as LoadCorpus fills it. The source goes to this engine and to the peers; the
// other fields decide whether the peers are asked and which result counts as right.
struct CorpusCase {
    QString name;
    QString source;
    bool intendedDifference = false;
    QString reason;
    // Lines joined by a newline with none at the end, the form RunOurs returns.
    QString expected;   // for intended differences
    // Compared with the peer names the tests pass: node, mujs and duk.
    QStringList skippedPeers;
};

// Parses the corpus in one pass, always adding to the last case. A header such as "=== a/b ! why"
// gives the name "a/b", sets the flag and stores "why" as the reason. An unreadable file gives an
// empty list, which the callers assert against.
std::vector<CorpusCase> LoadCorpus()
{
    QFile f(QStringLiteral(KELVO_JS_CORPUS_DIR "/differential.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<CorpusCase> cases;
    bool inExpect = false;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Tested first, so a header ends an expect block and no script line may begin with this
        // mark.
        if (line.startsWith(QLatin1String("=== "))) {
            CorpusCase c;
            QString head = line.mid(4);
            qsizetype bang = head.indexOf(QLatin1String(" ! "));
            c.name = (bang < 0 ? head : head.left(bang)).trimmed();
            if (bang >= 0) {
                c.intendedDifference = true;
                c.reason = head.mid(bang + 3).trimmed();
            }
            cases.push_back(c);
            inExpect = false;
        } else if (cases.empty() || (line.startsWith(QLatin1Char('#')) && cases.empty())) {
            continue;
        } else if (line.startsWith(QLatin1String("# skip "))) {
            // From "# skip mujs: why", mid(7) leaves "mujs: why" and the section before the colon
            // is the peer name. Other # lines after the first header fall through to the source or
            // the expected text.
            cases.back().skippedPeers << line.mid(7).section(QLatin1Char(':'), 0, 0).trimmed();
        } else if (line == QLatin1String("--- expect")) {
            inExpect = true;
        } else if (inExpect) {
            // Blank lines are dropped, so the gap before the next header does not count as output;
            // an expected blank line cannot be written.
            if (!line.isEmpty()) cases.back().expected += (cases.back().expected.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        } else {
            cases.back().source += line + QLatin1Char('\n');
        }
    }
    return cases;
}

// Our output in the peers' form: lines, and "!error" when the evaluation failed.
QString RunOurs(const QString &source)
{
    // A fresh host for each call keeps globals of one case out of the next.
    ESTestHost host;
    QString out = host.Run(source);
    qsizetype bang = out.lastIndexOf(QLatin1Char('!'));
    // Only a mark at the start of a line is the error report: "a\n!TypeError: x @1" becomes
    // "a\n!error", while a printed "hi!" stays. Testing for position 0 first keeps the index from
    // going below zero.
    if (bang >= 0 && (bang == 0 || out[bang - 1] == QLatin1Char('\n'))) out = out.left(bang) + QStringLiteral("!error");
    while (out.endsWith(QLatin1Char('\n'))) out.chop(1);
    return out;
}

// Returns what was printed even when the program failed, since output before an error is compared
// too.
QString RunProcess(const QString &program, const QStringList &args, bool *failed)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    *failed = p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0;
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    while (out.endsWith(QLatin1Char('\n'))) out.chop(1);
    return out;
}

TEST(JsDifferential, CorpusIsWellFormed)
{
    std::vector<CorpusCase> cases = LoadCorpus();
    // Also catches a corpus that could not be read, which loads as an empty list.
    ASSERT_GE(cases.size(), 100u);
    QSet<QString> names;
    for (const CorpusCase &c : cases) {
        EXPECT_FALSE(names.contains(c.name)) << "duplicate case " << c.name.toStdString();
        names.insert(c.name);
        EXPECT_FALSE(c.source.trimmed().isEmpty()) << c.name.toStdString();
        if (c.intendedDifference) {
            EXPECT_FALSE(c.reason.isEmpty()) << c.name.toStdString();
            EXPECT_FALSE(c.expected.isEmpty()) << c.name.toStdString();
            EXPECT_EQ(RunOurs(c.source).toStdString(), c.expected.toStdString()) << c.name.toStdString();
        }
    }
}

// Runs the peer on every case and compares; intended differences must really differ
// from the peer (a stale entry is reported).
void CompareWithPeer(const QString &peer, const std::function<QString(const std::vector<CorpusCase> &, int, bool *)> &run)
{
    std::vector<CorpusCase> cases = LoadCorpus();
    ASSERT_FALSE(cases.empty());
    int compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CorpusCase &c = cases[i];
        if (c.skippedPeers.contains(peer)) continue;
        bool failed = false;
        QString theirs = run(cases, int(i), &failed);
        // Shell peers show failure through their exit status, so the marker is added here. The
        // node callback reports no failure, so its strings must already carry the marker.
        if (failed && !theirs.endsWith(QLatin1String("!error"))) theirs += (theirs.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("!error");
        QString ours = RunOurs(c.source);
        if (c.intendedDifference) {
            EXPECT_NE(ours.toStdString(), theirs.toStdString())
                << peer.toStdString() << " now agrees on intended difference " << c.name.toStdString();
            continue;
        }
        ++compared;
        EXPECT_EQ(ours.toStdString(), theirs.toStdString()) << peer.toStdString() << " differs on " << c.name.toStdString()
                                                            << "\n" << c.source.toStdString();
    }
    // Keeps skip marks and intended differences from quietly emptying the comparison.
    EXPECT_GT(compared, 80);
}

// The name "a/b" becomes "a_b.js", since a slash would point into a folder that does not exist.
// The file is closed on return, before the peer opens it.
QString WriteCase(QTemporaryDir &dir, const CorpusCase &c)
{
    QString path = dir.filePath(QString(c.name).replace(QLatin1Char('/'), QLatin1Char('_')) + QStringLiteral(".js"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(c.source.toUtf8());
    return path;
}

TEST(JsDifferential, AgainstNode)
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
    QTemporaryDir dir;
    std::vector<CorpusCase> cases = LoadCorpus();
    QJsonArray list;
    // One node process runs the whole corpus. Its results come back keyed by name, so duplicate
    // names would overwrite each other.
    for (const CorpusCase &c : cases) list.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("src"), c.source}});
    QString input = dir.filePath(QStringLiteral("cases.json"));
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(list).toJson());
    f.close();
    bool failed = false;
    QString json = RunProcess(node, {QStringLiteral(KELVO_JS_CORPUS_DIR "/run_node.js"), input}, &failed);
    ASSERT_FALSE(failed);
    QJsonObject results = QJsonDocument::fromJson(json.toUtf8()).object();
    CompareWithPeer(QStringLiteral("node"), [&](const std::vector<CorpusCase> &all, int i, bool *bad) {
        *bad = false;
        // A name absent from the results gives an empty string, which then shows up as a
        // difference.
        return results.value(all[size_t(i)].name).toString();
    });
}

// GTEST_SKIP returns from this function only, so the tests that call it must do nothing
// afterwards.
void AgainstShellEngine(const char *program)
{
    QString exe = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (exe.isEmpty()) GTEST_SKIP() << program << " is not installed";
    QTemporaryDir dir;
    // The folder is captured by reference and outlives the comparison, which writes and runs one
    // script at a time.
    CompareWithPeer(QString::fromLatin1(program), [&](const std::vector<CorpusCase> &all, int i, bool *bad) {
        return RunProcess(exe, {WriteCase(dir, all[size_t(i)])}, bad);
    });
}

TEST(JsDifferential, AgainstMujs) { AgainstShellEngine("mujs"); }
TEST(JsDifferential, AgainstDuktape) { AgainstShellEngine("duk"); }

} // namespace
