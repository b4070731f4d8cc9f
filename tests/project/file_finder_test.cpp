// Path macros, environment references and file resolution.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>

#include "qt_test_app.h"
#include "file_finder.h"
#include "kelvo_test_support.h"
#include "project.h"
#include "script_host.h"

namespace {

class FileFinderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureQtApplication<QCoreApplication>("file_finder_test");
    }
    void SetUp() override {
        root = QString::fromStdString(dir.path().string());
        QDir(root).mkpath(QStringLiteral("app/Plugins/OS"));
        QDir(root).mkpath(QStringLiteral("proj/src"));
        QDir(root).mkpath(QStringLiteral("search"));
        QDir(root).mkpath(QStringLiteral("outside"));
        Touch(QStringLiteral("app/Plugins/OS/FreeRTOS.JS"));
        Touch(QStringLiteral("proj/src/main.c"));
        Touch(QStringLiteral("search/util.c"));
        Touch(QStringLiteral("outside/shared.c"));
        Touch(QStringLiteral("proj/demo.hdebug"));
        CFileFinder::SetApplicationDir(root + QStringLiteral("/app"));
        SetProjectScriptPath(root + QStringLiteral("/proj/demo.hdebug"));
        CFileFinder::Instance()->Clear();
    }
    void TearDown() override {
        SetProjectScriptPath(QString());
        CFileFinder::Instance()->Clear();
    }
    void Touch(const QString& relative) { kelvo::test::WriteFile((root + QLatin1Char('/') + relative).toStdString(), "x"); }
    kelvo::test::TempDir dir;
    QString root;
};

TEST_F(FileFinderTest, MacrosExpandOnlyByName) {
    const QDate d = QDate::currentDate();
    struct Case {
        QString text;
        QString expanded;
    } cases[] = {
        {QStringLiteral("$(projectdir)/src/main.c"), root + QStringLiteral("/proj/src/main.c")},
        {QStringLiteral("$(ProjectDir)/src/main.c"), root + QStringLiteral("/proj/src/main.c")},
        {QStringLiteral("$(PluginDir)x.js"), root + QStringLiteral("/app/Plugins/x.js")},
        {QStringLiteral("$(DateYYYY)"), QString::number(d.year())},
        {QStringLiteral("$(Date)").left(0) + QStringLiteral("$(DateMM)$(DateDD)"), d.toString(QStringLiteral("MMdd"))},
        {QStringLiteral("$(NOT_A_MACRO)/x"), QStringLiteral("$(NOT_A_MACRO)/x")},
        {QStringLiteral("no macro"), QStringLiteral("no macro")},
    };
    for (const Case& c : cases) EXPECT_EQ(CFileFinder::ExpandMacros(c.text), c.expanded) << c.text.toStdString();
    EXPECT_EQ(CFileFinder::GetMacroValue(QStringLiteral("$(projectdir)")), QString()) << "exact case only";
    EXPECT_EQ(CFileFinder::GetMacroValue(QStringLiteral("$(Time)")).size(), 6);

    // Environment references only in ExpandPath; unset ones stay.
    qputenv("KELVO_FINDER_TEST", "/opt/tools");
    qunsetenv("KELVO_FINDER_UNSET");
    EXPECT_EQ(CFileFinder::ExpandMacros(QStringLiteral("%KELVO_FINDER_TEST%/bin")), QStringLiteral("%KELVO_FINDER_TEST%/bin"));
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("%KELVO_FINDER_TEST%/bin")), QStringLiteral("/opt/tools/bin"));
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(KELVO_FINDER_TEST)/bin")), QStringLiteral("/opt/tools/bin"));
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("%KELVO_FINDER_UNSET%/bin")), QStringLiteral("%KELVO_FINDER_UNSET%/bin"));

    EXPECT_EQ(CFileFinder::CollapsePath(root + QStringLiteral("/proj/src/main.c"), QStringLiteral("$(ProjectDir)")),
              QStringLiteral("$(ProjectDir)/src/main.c"));
    EXPECT_EQ(CFileFinder::CollapsePath(root + QStringLiteral("/other.c"), QStringLiteral("$(ProjectDir)")),
              root + QStringLiteral("/other.c"));
}

TEST_F(FileFinderTest, ResolvesThroughFoldersAliasesAndParentSegments) {
    CFileFinder* finder = CFileFinder::Instance();
    // Relative to the project folder; a path through ".." shows where it leads.
    EXPECT_EQ(finder->ResolveRelativePath(QStringLiteral("src/main.c"), true), root + QStringLiteral("/proj/src/main.c"));
    EXPECT_EQ(finder->ResolveRelativePath(QStringLiteral("../outside/shared.c"), true), root + QStringLiteral("/outside/shared.c"));
    EXPECT_TRUE(finder->resolvedViaProjectFolder);
    // A root path comes first.
    finder->rootPaths << root + QStringLiteral("/search");
    EXPECT_EQ(finder->ResolveRelativePath(QStringLiteral("util.c"), true), root + QStringLiteral("/search/util.c"));
    finder->rootPaths.clear();
    // A missing absolute source found by name in a search path.
    finder->searchPaths << root + QStringLiteral("/search");
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/build/server/util.c"), true), root + QStringLiteral("/search/util.c"));
    // Aliases: the smaller key wins.
    finder->AddFileAlias(QStringLiteral("b/x.c"), root + QStringLiteral("/search/util.c"));
    finder->AddFileAlias(QStringLiteral("B/X.C"), root + QStringLiteral("/proj/src/main.c"));
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("b/x.c"), true), root + QStringLiteral("/proj/src/main.c"));
    // A plug-in without extension, folder entry in other letter case.
    EXPECT_EQ(finder->ResolvePluginPath(QStringLiteral("FreeRTOS")), root + QStringLiteral("/app/Plugins/OS/FreeRTOS.JS"));
    // Not found: the path comes back unchanged.
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/nowhere/gone.c"), true), QStringLiteral("/nowhere/gone.c"));
    EXPECT_TRUE(finder->reportedPaths.contains(QStringLiteral("/nowhere/gone.c")));
}

TEST_F(FileFinderTest, ProgramSourcesAreCountedAndSubstituted) {
    CFileFinder* finder = CFileFinder::Instance();
    finder->searchPaths << root + QStringLiteral("/search");
    const QString source = QStringLiteral("C:\\Build\\util.c");
    finder->programSourcePaths.insert(source);
    finder->AddPathSubstitute(QStringLiteral("c:/build"), root + QStringLiteral("/search"));
    int resolved = 0;
    const auto connection = QObject::connect(finder, &CFileFinder::SrcFilePathResolved, [&](QString, QString) { ++resolved; });
    // The key matches only in other letter case: normalised, kept letters, still found by name.
    EXPECT_EQ(finder->ResolveFile(source, true), root + QStringLiteral("/search/util.c"));
    EXPECT_TRUE(finder->programSourcePaths.contains(QStringLiteral("C:/Build/util.c")));
    EXPECT_EQ(finder->resolvedSourcePaths.size(), 1);
    EXPECT_EQ(resolved, 1);
    QObject::disconnect(connection);
}

}  // namespace
