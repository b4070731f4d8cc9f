// Project files: settings written into OnProjectLoad, saved, reopened and run again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <string>

#include "hfile.h"
#include "kelvo_test_support.h"
#include "project.h"
#include "script_events.h"
#include "script_host.h"
#include "sysvar.h"

namespace {

// The commands a generated project uses, bound to the system variables as the
// command layer binds them.
int64_t SetVariable(int id, uint64_t argument) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (CheckScriptStringArg(argument, nullptr, 0)) {
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(static_cast<uintptr_t>(argument)));
        text.replace(QLatin1String("\\\""), QLatin1String("\""));
        text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        return SYSVAR_SetValueText(e, text, false);
    }
    return SYSVAR_SetValue(e, argument, false);
}

void RegisterCommands() {
    RegisterApiFunction([](const uint64_t* a, int) -> int64_t { return SetVariable(static_cast<int>(a[0]), a[1]); },
                        QStringLiteral("__api__ int Edit.SysVar (int Id, const char* sValue);"), true, true);
    RegisterApiFunction([](const uint64_t* a, int) -> int64_t { return SetVariable(VAR_RESET_MODE, a[0]); },
                        QStringLiteral("__api__ int Debug.SetResetMode (const char* sMode);"), true, true);
    RegisterApiFunction([](const uint64_t* a, int) -> int64_t { return SetVariable(VAR_MEM_ZONE_RUNNING, a[0]); },
                        QStringLiteral("__api__ int Project.SetMemZoneRunning (const char* sZone);"), true, true);
    RegisterApiFunction([](const uint64_t* a, int) -> int64_t { return SetVariable(VAR_ACCESS_WIDTH, a[0]); },
                        QStringLiteral("__api__ int Target.SetAccessWidth (const char* sWidth);"), true, true);
    RegisterApiFunction([](const uint64_t*, int) -> int64_t { return 0; },
                        QStringLiteral("__api__ int File.Open (const char* sPath);"), false, true);
    RegisterApiFunction([](const uint64_t*, int) -> int64_t { return 0; },
                        QStringLiteral("__api__ int Project.SetDevice (const char* sDevice);"), false, true);
}

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetScriptApiRegistrar(RegisterCommands);
        SYSVAR_ResetAll();
    }
    void TearDown() override {
        CloseProjectScript();
        SetScriptApiRegistrar(nullptr);
        SetProjectScriptPath(QString());
        SYSVAR_ResetAll();
    }
    QString Path(const char* name) { return QString::fromStdString((dir / name).string()); }
    kelvo::test::TempDir dir;
};

QString OnProjectLoadBody(const QString& text) {
    int start = 0, end = 0;
    if (CProject::FindScriptFunctionBody(text, 0, &start, &end) != 0) return QStringLiteral("<none>");
    return text.mid(start, end - start);
}

TEST_F(ProjectTest, SettingsRoundTripThroughTheFile) {
    CProject* project = CProject::Instance();
    ASSERT_EQ(project->CreateFromScript(nullptr, {QStringLiteral("Project.SetDevice (\"STM32F407VG\");"),
                                                   QStringLiteral("File.Open (\"$(ProjectDir)/demo.elf\");")}),
              0)
        << FormatScriptError().toStdString();
    const QString path = Path("demo.hdebug");
    ASSERT_EQ(project->SaveAs(path), 0);
    ASSERT_TRUE(QFile::exists(path));

    // Change settings: a bound command, a string with a brace and a quote, a number.
    SYSVAR_SetValue(SYSVAR_GetById(VAR_RESET_MODE), 2, false);
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL), QStringLiteral("odd}na\"me"), false);
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING), QStringLiteral("AHB-AP (Cortex-M)"), false);
    SYSVAR_SetValue(SYSVAR_GetById(VAR_ELF_LOW_ADDR), 0x8000, false);
    ASSERT_EQ(project->WriteSysVars(), 0) << FormatScriptError().toStdString();
    ASSERT_FALSE(g_ScriptText.isEmpty()) << FormatScriptError().toStdString();

    // Reopen and run OnProjectLoad on defaults: the same settings come back.
    SYSVAR_ResetAll();
    ASSERT_EQ(OpenProjectScript(path), 0) << FormatScriptError().toStdString();
    ASSERT_EQ(CallScriptEvent(0), 0) << FormatScriptError().toStdString();
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), 2u);
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)), QStringLiteral("odd}na\"me"));
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)), QStringLiteral("AHB-AP (Cortex-M)"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR), 0x8000u);

    // Back to a default removes the line; the rest of the file is untouched.
    const QString before = HFile::ReadText(path);
    ASSERT_EQ(project->WriteSysVar(path, VAR_ELF_LOW_ADDR, 0x1000), 0);
    const QString after = HFile::ReadText(path);
    EXPECT_FALSE(after.contains(QStringLiteral("VAR_ELF_LOW_ADDR")));
    EXPECT_TRUE(after.contains(QStringLiteral("odd}na\\\"me")));
    EXPECT_EQ(after.size(), before.size() - QStringLiteral("  Edit.SysVar (VAR_ELF_LOW_ADDR, 0x00008000);\n").size());
    // Every handler of the generated file is still there after the edits.
    for (int id = 1; id <= SCRIPT_EVENT_MAX_ID; ++id) {
        EXPECT_TRUE(after.contains(QStringLiteral("//void ") + GetScriptEventFunctionName(id))) << id;
    }
    // No temporary files stay behind.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files), QStringList({"demo.hdebug"}));
}

TEST_F(ProjectTest, SettingsWriterCases) {
    const QString head = QStringLiteral("void OnProjectLoad (void) {\n");
    struct Case {
        const char* what;
        QString text;
        QStringList lines;
        QStringList patterns;
        bool prepend;
        QString body;  // the OnProjectLoad body afterwards
    } cases[] = {
        {"user line replaces the old one",
         head + QStringLiteral("  //\n  // Dialog-generated settings\n  //\n  //\n  // User settings\n  //\n  Edit.SysVar (VAR_SWO_PORTMASK, 3);\n}\n"),
         {QStringLiteral("Edit.SysVar (VAR_SWO_PORTMASK, 7);")}, {CProject::GetSysVarPattern(VAR_SWO_PORTMASK)}, true,
         QStringLiteral("  //\n  // Dialog-generated settings\n  //\n  //\n  // User settings\n  //\n  Edit.SysVar (VAR_SWO_PORTMASK, 7);\n")},
        {"generated line goes under its header, before older ones",
         head + QStringLiteral("  //\n  // Dialog-generated settings\n  //\n  Project.SetDevice (\"A\");\n  //\n  // User settings\n  //\n}\n"),
         {QStringLiteral("Project.SetTIFSpeed (\"4 MHz\");")}, {}, true,
         QStringLiteral("  //\n  // Dialog-generated settings\n  //\n  Project.SetTIFSpeed (\"4 MHz\");\n  Project.SetDevice (\"A\");\n  //\n  // User settings\n  //\n")},
        {"appended without the prepend flag",
         head + QStringLiteral("  //\n  // User settings\n  //\n  Util.Log (\"x\");\n}\n"),
         {QStringLiteral("Util.Log (\"y\");")}, {}, false,
         QStringLiteral("  //\n  // User settings\n  //\n  Util.Log (\"x\");\n  Util.Log (\"y\");\n")},
        {"empty body takes the lines", head + QStringLiteral("}\nvoid Other(void) { }\n"),
         {QStringLiteral("Util.Log (\"z\");")}, {}, true, QStringLiteral("  Util.Log (\"z\");\n")},
        {"braces and quotes in strings and comments do not end the body",
         head + QStringLiteral("  Util.Log (\"}\");\n  // }\n  /* { */\n  Util.Log (\"a\\\"}\");\n}\nvoid Other(void) { }\n"),
         {QStringLiteral("Util.Log (\"w\");")}, {QStringLiteral("Util.Log (\"a")}, true,
         QStringLiteral("  Util.Log (\"w\");\n  Util.Log (\"}\");\n  // }\n  /* { */\n")},
        {"name in a comment before the function is passed over",
         QStringLiteral("// OnProjectLoad() { is below\n") + head + QStringLiteral("  A.B ();\n}\n"),
         {QStringLiteral("C.D ();")}, {}, false, QStringLiteral("  A.B ();\n  C.D ();\n")},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        CProject::RemoveMatchingLines(text, c.patterns, true);
        QStringList generated, user;
        CProject::SplitSettingsLines(c.lines, &generated, &user);
        ASSERT_TRUE(CProject::Instance()->InsertSectionLines(text, c.prepend, 0, user)) << c.what;
        ASSERT_TRUE(CProject::Instance()->InsertSectionLines(text, c.prepend, 1, generated)) << c.what;
        EXPECT_EQ(OnProjectLoadBody(text).toStdString(), c.body.toStdString()) << c.what;
        EXPECT_TRUE(text.contains(QStringLiteral("Other")) || !c.text.contains(QStringLiteral("Other"))) << c.what;
    }
}

TEST_F(ProjectTest, CommandNamesAndPaths) {
    EXPECT_EQ(GetCommandNames({QStringLiteral("Project.SetDevice (\"x\");"), QString(), QStringLiteral("  (1);"),
                               QStringLiteral("Debug.Continue"), QStringLiteral("x = A.B(1);")}),
              QStringList({"Project.SetDevice", "", "", "Debug.Continue", "A.B"}));
    // Beside the project, from its own name: a dot in a folder's name, no dot, several dots,
    // a leading dot, blanks and non-ASCII letters; what earlier versions wrote for a name
    // with an extension stays where they wrote it.
    const struct {
        const char* project;
        const char* user;
    } kUserFiles[] = {
        {"/p/demo.hdebug", "/p/demo.hdebug.user"},
        {"/p/demo", "/p/demo.hdebug.user"},
        {"/p/a.b/p1", "/p/a.b/p1.hdebug.user"},
        {"/p/a.b/p2.hdebug", "/p/a.b/p2.hdebug.user"},
        {"/p/board.v2.hdebug", "/p/board.v2.hdebug.user"},
        {"/p/board.txt", "/p/board.hdebug.user"},
        {"/p/.hidden", "/p/.hidden.hdebug.user"},
        {"/p/my project/ä ö.hdebug", "/p/my project/ä ö.hdebug.user"},
        {"proj", "proj.hdebug.user"},
        {"", ""},
    };
    for (const auto& c : kUserFiles)
        EXPECT_EQ(CProject::GetUserFilePath(QString::fromUtf8(c.project)).toStdString(), c.user) << c.project;
    CProject* project = CProject::Instance();
    project->ClearSvdFiles();
    project->AddSvdFile(QStringLiteral("a.svd"));
    project->AddSvdFile(QStringLiteral("a.svd"));
    project->AddSvdFile(QString());
    EXPECT_EQ(project->svdFiles.size(), 2);
}

// The probe's script beside a project has the project's name with the
// extension "holvex"; "hdebug" elsewhere in the path is a folder's name.
TEST_F(ProjectTest, ProbeScriptReplacesOnlyTheExtension) {
    std::filesystem::create_directories(dir / "hdebug-demos");
    const QString project = Path("hdebug-demos/board.hdebug");
    QFile(Path("hdebug-demos/board.holvex")).open(QIODevice::WriteOnly);
    SetProjectScriptPath(project);
    EXPECT_EQ(CProject::Instance()->GetProbeScriptPath(), Path("hdebug-demos/board.holvex"));
    // Without the file beside it, none; a project without an extension has its own, a folder's
    // dot left alone.
    QFile::remove(Path("hdebug-demos/board.holvex"));
    EXPECT_EQ(CProject::Instance()->GetProbeScriptPath(), QString());
    SetProjectScriptPath(Path("hdebug-demos/board"));
    EXPECT_EQ(CProject::Instance()->GetProbeScriptPath(), QString());
    std::filesystem::create_directories(dir / "v1.2");
    QFile(Path("v1.2/board.holvex")).open(QIODevice::WriteOnly);
    SetProjectScriptPath(Path("v1.2/board"));
    EXPECT_EQ(CProject::Instance()->GetProbeScriptPath(), Path("v1.2/board.holvex"));
}

}  // namespace

#include "project_cmdline.h"

namespace {

TEST(ProjectCmdLine, LinesFromOptions) {
    QStringList lines{QStringLiteral("old")};
    ProjectCmdLineOptions none;
    EXPECT_EQ(GetCmdLineSettingsLines(none, &lines, true), 0);
    EXPECT_EQ(lines, QStringList({"old"}));
    EXPECT_EQ(GetCmdLineSettingsLines(none, &lines, false), 1);
    EXPECT_TRUE(lines.isEmpty());

    ProjectCmdLineOptions o;
    o.device = QStringLiteral("STM32F407VG");
    o.hostInterface = QStringLiteral("USB");
    o.targetInterface = QStringLiteral("SWD");
    o.programFile = QStringLiteral("demo.elf");
    o.jtagConfig = QStringLiteral("1,2,3");
    ASSERT_EQ(GetCmdLineSettingsLines(o, &lines, true), 1);
    EXPECT_EQ(lines, QStringList({"Project.SetDevice (\"STM32F407VG\");", "Project.SetHostIF (\"USB\", \"\");",
                                  "Project.SetTargetIF (\"SWD\");", "File.Open (\"demo.elf\");"}));
    o.jtagConfig = QStringLiteral("0,4");
    ASSERT_EQ(GetCmdLineSettingsLines(o, &lines, true), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Project.SetJTAGConfig (0, 4);"))) << lines.join(u'\n').toStdString();
}

}  // namespace

namespace {

CProject::CommandInfo Info(const QString& name) {
    CProject::CommandInfo info;
    info.known = name.startsWith(QLatin1String("Project.")) || name.startsWith(QLatin1String("Debug."));
    info.repeatable = name == QLatin1String("Project.AddSvdFile");
    info.execution = name == QLatin1String("Debug.Continue");
    return info;
}

TEST(ProjectCommands, RepeatedAndStartupExecutionCommands) {
    CProject::SetCommandInfoSource(Info);
    const QString text = QStringLiteral(
        "void OnProjectLoad (void) {\n"
        "  Project.SetDevice (\"A\");\n  Project.SetDevice (\"B\");\n  Project.SetDevice (\"C\");\n"
        "  Project.AddSvdFile (\"a\");\n  Project.AddSvdFile (\"b\");\n"
        "  // Project.SetHostIF (\"USB\", \"\");\n  Project.SetHostIF (\"IP\", \"\");\n  Util.Log (\"x\");\n  Util.Log (\"y\");\n"
        "}\n"
        "void OnStartupComplete (void) {\n  Debug.Continue ();\n  /* Debug.Continue (); */\n  Debug.Continue ();\n}\n");
    // Bodies are read only when they run, so the load succeeds without the commands.
    ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
    QStringList repeated;
    CProject::Instance()->GetRepeatedCommands(&repeated);
    EXPECT_EQ(repeated, QStringList({"Project.SetDevice"}));
    QStringList exec{QStringLiteral("Debug.Continue")};
    CProject::Instance()->GetStartupExecCommands(&exec);
    EXPECT_EQ(exec, QStringList({"Debug.Continue"}));
    exec.clear();
    CProject::Instance()->GetStartupExecCommands(&exec);
    EXPECT_EQ(exec, QStringList({"Debug.Continue"}));
    CloseProjectScript();
    CProject::SetCommandInfoSource(nullptr);
}

}  // namespace
