// The file finder with a program file open: a relative source path that no
// folder of the project holds is the file the debug information names. demofirm's
// names its source twice, relative to the folder it was built in (the program's)
// and to the source tree (a root path here), and either may be found first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "file_finder.h"
#include "kelvo_test_support.h"
#include "project.h"

namespace {

TEST(FileFinderWithProgram, RelativeSourcePathsComeFromTheDebugInformation) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    ASSERT_GE(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    const QString source = QFileInfo(QStringLiteral(KELVO_DEMOFIRM_SOURCE)).canonicalFilePath();
    ASSERT_TRUE(ELFW_GetFileIdByPathEx(QStringLiteral("demofirm.c")) != 0xFFFFFFFFu);
    CFileFinder* finder = CFileFinder::Instance();
    finder->Clear();
    CProject::Instance()->SetProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF));
    finder->rootPaths << QStringLiteral(KELVO_SOURCE_DIR);
    struct Case {
        const char* requested;
        bool found;
    } cases[] = {
        {"demofirm.c", true},         // a bare file name of the program
        {"Src/demofirm.c", true},     // a relative path ending in it
        {"nothere/other.c", false},   // no file of the program: left as it was
    };
    for (const Case& c : cases) {
        const QString resolved = finder->ResolveFile(QString::fromLatin1(c.requested), false);
        if (c.found) EXPECT_EQ(QFileInfo(resolved).canonicalFilePath(), source) << c.requested << " -> " << resolved.toStdString();
        else EXPECT_EQ(resolved, QString::fromLatin1(c.requested));
    }
    finder->Clear();
    CProject::Instance()->SetProgramFile(QString());
    ELFW_Close();
}

}  // namespace
