// The example project dialog: the description file read whole (non-ASCII text
// included), the first example selected with the destination's last folder
// replaced, the copy that keeps sub-folders and never overwrites, and example
// folders that lead outside the examples folder refused. The shipped Examples
// folder is read as the application reads it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "example_catalogue.h"
#include "example_dialog.h"

namespace {

// Parent folders are created first because QFile::open() does not make them. WriteOnly also
// truncates, so a second call on the same path replaces the old content, which the tests use to
// stand in for a user's edit. The file is closed when the function returns, so the text is on disk
// for the next reader. An ASSERT in here ends this helper, not the calling test.
void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparisons against
// non-empty text therefore also prove that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own temporary tree, with "Examples" one level below its root. "outside" is a
// real sibling of "Examples", so a refused path is refused for where it leads and not because
// nothing is there.
class ExampleDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        examples_ = dir_.filePath("Examples");
        // The third entry points out of the folder on purpose: the catalogue lists it, and the
        // refusal comes later, when the folder is resolved. The literal is split after \xb6
        // because a hex escape takes every hex digit that follows and would swallow the "de".
        Write(examples_ + "/Description.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Examples>\n"
              "<Example><DisplayName>Blinky</DisplayName><File>Blinky</File>"
              "<Description>Blinks an LED \xc3\xa0 la m\xc3\xb6" "de \xe2\x80\x94 &lt;b&gt;fast&lt;/b&gt;</Description>"
              "<Link>https://example.org/blinky</Link></Example>\n"
              "<Other><DisplayName>skipped</DisplayName></Other>\n"
              "<Example><DisplayName>Counter</DisplayName><File>Counter</File><Description>Counts</Description>"
              "</Example>\n"
              "<Example><DisplayName>Escape</DisplayName><File>../outside</File></Example>\n"
              "</Examples>\n");
        // Blinky has a project file and a sub-folder, Counter has no project file, and the folder
        // outside has a project file that a wrong copy would pick up.
        Write(examples_ + "/Blinky/Blinky.hdebug", "void OnProjectLoad (void) {}\n");
        Write(examples_ + "/Blinky/Src/main.c", "int main(void) { return 0; }\n");
        Write(examples_ + "/Counter/readme.txt", "no project here\n");
        Write(dir_.filePath("outside/Secret.hdebug"), "secret\n");
    }
    QTemporaryDir dir_;
    QString examples_;
};

TEST_F(ExampleDialogTest, DescriptionFileIsReadWhole) {
    const QList<ExampleEntry> entries = ParseExampleCatalogue(ReadAll(examples_ + "/Description.xml"));
    // Blinky, Counter and Escape give three entries. The size is asserted, not just expected,
    // because the lines below index into the list.
    ASSERT_EQ(entries.size(), 3) << "only Example elements, all of them after the non-ASCII text";
    EXPECT_EQ(entries[0].description, QString::fromUtf8("Blinks an LED \xc3\xa0 la m\xc3\xb6" "de \xe2\x80\x94 <b>fast</b>"));
    EXPECT_EQ(entries[1].displayName, "Counter");
    EXPECT_EQ(entries[1].link, "") << "a missing element is empty";
    EXPECT_EQ(ExampleDescriptionHtml(entries[1]), "Counts") << "no link: the description alone";
    EXPECT_EQ(ExampleDescriptionHtml(entries[0]),
              entries[0].description +
                  "<br><br>More Information:<br><a href='https://example.org/blinky'>https://example.org/blinky</a>");
    EXPECT_TRUE(ParseExampleCatalogue("").isEmpty());
    EXPECT_TRUE(ParseExampleCatalogue("<Examples><Example>").isEmpty()) << "not well-formed";
}

TEST_F(ExampleDialogTest, SelectionReplacesTheLastFolderOfTheDestination) {
    // The examples folder is passed in, so the dialog lists the fixture's catalogue.
    CExampleDialog dialog(nullptr, examples_);
    ASSERT_EQ(dialog.comboBoxExampleSelection->count(), 3) << "the form's placeholder item is gone";
    EXPECT_EQ(dialog.comboBoxExampleSelection->currentText(), "Blinky");
    EXPECT_EQ(dialog.Destination(), QDir::homePath() + "/Documents/Tolvan Kelvo/Blinky");
    EXPECT_TRUE(dialog.textBrowserExampleDescription->toPlainText().contains("More Information:"));
    // Going to Counter and back replaces the last folder twice. If the name were appended instead,
    // the path would end in Blinky/Counter/Blinky.
    dialog.comboBoxExampleSelection->setCurrentIndex(1);
    dialog.comboBoxExampleSelection->setCurrentIndex(0);
    EXPECT_EQ(dialog.Destination(), QDir::homePath() + "/Documents/Tolvan Kelvo/Blinky") << "the parent stays";
    // An unknown name gives an entry whose file is empty, so callers can test that field.
    EXPECT_EQ(dialog.FindExample("nothing").file, "");
}

TEST_F(ExampleDialogTest, CopyKeepsFoldersNeverOverwritesAndStillOpens) {
    CExampleDialog dialog(nullptr, examples_);
    const QString destination = dir_.filePath("copy/Blinky");
    QString project;
    // 0 means that a project file was found at the destination, and its path comes back through
    // the pointer.
    ASSERT_EQ(dialog.CopyExample(destination, "Blinky", &project), 0);
    EXPECT_EQ(project, destination + "/Blinky.hdebug");
    EXPECT_EQ(ReadAll(destination + "/Src/main.c"), "int main(void) { return 0; }\n");
    // The user's edits survive a second copy of the same example, which opens the project again.
    Write(destination + "/Blinky.hdebug", "edited\n");
    ASSERT_EQ(dialog.CopyExample(destination, "Blinky", &project), 0);
    EXPECT_EQ(ReadAll(destination + "/Blinky.hdebug"), "edited\n");
    EXPECT_EQ(project, destination + "/Blinky.hdebug");
    // No project file: -1 (the dialog then starts a new project).
    EXPECT_EQ(dialog.CopyExample(dir_.filePath("copy/Counter"), "Counter", &project), -1);
    // -1 does not mean that nothing was copied: the readme has arrived although there is no
    // project to open.
    EXPECT_TRUE(QFile::exists(dir_.filePath("copy/Counter/readme.txt")));
}

TEST_F(ExampleDialogTest, FoldersOutsideTheExamplesAreRefused) {
    // One link stands for a whole folder and one for a single file, both with names inside the
    // examples folder but targets outside it. They are made before the dialog is built and before
    // any path is resolved.
    ASSERT_TRUE(QFile::link(dir_.filePath("outside"), examples_ + "/Linked"));
    ASSERT_TRUE(QFile::link(dir_.filePath("outside/Secret.hdebug"), examples_ + "/Blinky/Linked.hdebug"));
    CExampleDialog dialog(nullptr, examples_);
    // "Blinky/../../outside" starts in a valid example but climbs two levels and ends beside the
    // examples folder, so checking the start of the text would not be enough. "Blinky/Src" shows
    // that a sub-folder of an example is accepted.
    const struct {
        const char* folder;
        bool accepted;
    } cases[] = {
        {"Blinky", true},      {"../outside", false}, {"Blinky/../../outside", false},
        {"Linked", false},     {"/tmp", false},       {"Missing", false},
        {"Blinky/Src", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!ResolveExampleFolder(examples_, c.folder).isEmpty(), c.accepted) << c.folder;
        QString project;
        // The hash turns names with slashes and dots into one plain folder name per case. Nothing
        // else creates that folder, so its absence afterwards shows that the refusal came before
        // any folder was made.
        const QString target = dir_.filePath(QStringLiteral("refused/") + QString::number(qHash(QString(c.folder))));
        if (!c.accepted) {
            EXPECT_EQ(dialog.CopyExample(target, c.folder, &project), -1) << c.folder;
            EXPECT_FALSE(QDir(target).exists()) << c.folder << ": nothing copied";
        }
    }
    // A file inside an example that links out of it is not copied either.
    QString project;
    // The linked file is left out without failing the copy: the result is still 0 and the project
    // is Blinky's own file, not the link.
    ASSERT_EQ(dialog.CopyExample(dir_.filePath("withlink"), "Blinky", &project), 0);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("withlink/Linked.hdebug")));
    EXPECT_EQ(project, dir_.filePath("withlink/Blinky.hdebug"));
}

TEST_F(ExampleDialogTest, EmptyListCopiesTheWholeExamplesFolder) {
    // This replaces the catalogue written by SetUp with an empty file, which parses to an empty
    // list.
    Write(examples_ + "/Description.xml", "");
    CExampleDialog dialog(nullptr, examples_);
    EXPECT_EQ(dialog.comboBoxExampleSelection->count(), 0);
    QString project;
    // An empty folder name stands for the examples folder itself. The project is then found one
    // level down, in Blinky, the one example here that has a project file.
    EXPECT_EQ(dialog.CopyExample(dir_.filePath("all"), "", &project), 0);
    EXPECT_EQ(project, dir_.filePath("all/Blinky/Blinky.hdebug"));
}

// The Examples folder shipped with the debugger lists demofirm's project.
TEST(ShippedExamples, DemofirmExampleCopiesItsProject) {
    // The macro has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    CExampleDialog dialog(nullptr, QStringLiteral(KELVO_EXAMPLES_DIR));
    // This guards first(), which must not be called on an empty list.
    ASSERT_GE(dialog.Entries().size(), 1);
    const ExampleEntry demofirm = dialog.Entries().first();
    EXPECT_EQ(demofirm.file, "Demofirm");
    QTemporaryDir dir;
    QString project;
    ASSERT_EQ(dialog.CopyExample(dir.filePath("Demofirm"), demofirm.file, &project), 0);
    EXPECT_TRUE(ReadAll(project).contains("Project.SetHostIF (\"Simulator\""));
}

}  // namespace
