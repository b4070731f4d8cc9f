// The generated action table against its data file and against the facts the
// catalogue states about it (counts, positions, flags, notes, examples).
#include <gtest/gtest.h>

#include "action_ids.h"
#include "action_table.h"
#include "command_names.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <cstdint>

namespace {

struct ActionPrototypeFacts {
    int count;
    unsigned mask;
};
const ActionPrototypeFacts kFacts[] = {
#define KELVO_ACTION_PROTOTYPE_FACTS
#include "action_table_rows.inc"
#undef KELVO_ACTION_PROTOTYPE_FACTS
};

QString Flags(const CActionInfo& r) {
    const uint8_t bits[] = {r.consoleListed,  r.repeatable, r.notInStartupComplete, r.rawTextArguments,
                            r.resetAfterRun,  r.echoResult, r.echoAfterRun,         r.untypedArguments,
                            r.escapedArguments};
    QString s;
    for (int i = 0; i < 9; ++i) s += bits[i] ? QChar(QLatin1String("crstxvaue")[i]) : QChar(u'-');
    return s;
}

int IdOf(const char* command) {
    for (int id = 0; id < kActionIdCount; ++id)
        if (ParseApiFunctionName(GetActionInfo(id).prototype) == QLatin1String(command)) return id;
    return -1;
}

QSet<QString> CommandsWhere(bool (*pred)(const CActionInfo&)) {
    QSet<QString> names;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo r = GetActionInfo(id);
        if (r.id == id && pred(r)) names << (r.prototype.isEmpty() ? r.objectName : ParseApiFunctionName(r.prototype));
    }
    return names;
}

}  // namespace

TEST(ActionTable, EveryRowMatchesItsLineOfTheDataFile) {
    QFile file(QStringLiteral(KELVO_ACTION_TABLE_TSV));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int position = 0, rows = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList c = line.split(u'\t');
        ASSERT_EQ(c[0].toInt(), position) << line.toStdString();
        const CActionInfo r = GetActionInfo(position);
        if (c.size() == 2) {
            EXPECT_EQ(r.id, kActionIdCount) << "unused id " << position << " reads as the default row";
        } else {
            ++rows;
            SCOPED_TRACE(line.toStdString());
            EXPECT_EQ(r.id, position);
            EXPECT_EQ(Flags(r), c[1]);
            EXPECT_EQ(r.apiFunction != nullptr, c[2] != QLatin1String("-"));
            EXPECT_EQ(r.sysVarId, c[3].toInt());
            EXPECT_EQ(r.objectName, c[4]);
            EXPECT_EQ(r.shortcut, c[5]);
            EXPECT_EQ(r.prototype, c[6]);
            EXPECT_EQ(r.argumentNames, c[7]);
            EXPECT_EQ(r.description, c[8]);
            EXPECT_EQ(r.toolTip, c[9]);
            EXPECT_EQ(r.action, nullptr);
        }
        ++position;
    }
    EXPECT_EQ(position, kActionIdCount);
    EXPECT_EQ(rows, 436);  // ids 0..436 without 79
}

TEST(ActionTable, CatalogueExamples) {
    struct Case {
        int id;
        const char* object;
        const char* shortcut;
        const char* flags;
        const char* tip;
    } cases[] = {
        {0, "actionFileNewProject", "Ctrl+N", "c---x-a--", "Create new project"},
        {2, "actionFileOpen", "Ctrl+O", "cr--x-a--", "Open document"},
        {5, "actionFileOpenExample", "", "c---x-a--", "Opens the example project dialog"},  // (same)
        {23, "actionEditSysVar", "", "cr--x-au-", "Edit system variable"},
        {75, "actionHelpManual", "F1", "c---x----", "Show user guide"},
        {436, "actionWinSetDisplayFormatHex", "Alt+2", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const CActionInfo r = GetActionInfo(c.id);
        EXPECT_EQ(r.objectName, QLatin1String(c.object)) << c.id;
        EXPECT_EQ(r.shortcut, QLatin1String(c.shortcut)) << c.id;
        if (c.flags) {
            EXPECT_EQ(Flags(r), QLatin1String(c.flags)) << c.id;
        }
        if (c.tip) {
            EXPECT_EQ(r.toolTip, QLatin1String(c.tip)) << c.id;
        }
    }
    EXPECT_EQ(GetActionInfo(ID_FILE_OPEN).prototype, QStringLiteral("__api__ int File.Open (const char* sFilePath);"));
    EXPECT_EQ(GetActionInfo(ID_SRC_OPEN_INCLUDE_FILE).prototype, QStringLiteral("__api__ int Source.OpenIncludeFile(const char* sFilePath)"));
}

TEST(ActionTable, DefaultRowForIdsOutsideTheTable) {
    for (int id : {-1, 79, 437, 100000, INT32_MIN}) {
        const CActionInfo r = GetActionInfo(id);
        EXPECT_EQ(r.id, 437) << id;
        EXPECT_EQ(Flags(r), QStringLiteral("----x----")) << id;
        EXPECT_TRUE(r.prototype.isEmpty() && r.objectName.isEmpty() && r.shortcut.isEmpty() &&
                    r.description.isEmpty() && r.toolTip.isEmpty() && r.argumentNames.isEmpty());
        EXPECT_EQ(r.action, nullptr);
        EXPECT_EQ(r.sysVarId, 0);
        EXPECT_EQ(r.apiFunction, nullptr);
        EXPECT_EQ(r.argumentFormatter, nullptr);
    }
}

TEST(ActionTable, CopiesLeaveTheTableUnchanged) {
    CActionInfo copy = GetActionInfo(ID_FILE_NEW_PROJECT);
    copy.shortcut = QStringLiteral("F12");
    copy.consoleListed = 0;
    EXPECT_EQ(GetActionInfo(ID_FILE_NEW_PROJECT).shortcut, QStringLiteral("Ctrl+N"));
    EXPECT_EQ(GetActionInfo(ID_FILE_NEW_PROJECT).consoleListed, 1);
}

TEST(ActionTable, SystemVariableLinks) {
    const QMap<QString, int> expected{{"Target.SetAccessWidth", 0}, {"Project.SetMemZoneRunning", 4},
                                      {"Project.SetBPType", 11},    {"Debug.SetConnectMode", 12},
                                      {"Debug.SetResetMode", 16},   {"Project.SetDCX", 17},
                                      {"Project.SetSWO", 18},       {"Project.ConfigDisassembly", 42}};
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo r = GetActionInfo(id);
        if (r.id != id) continue;
        const QString name = ParseApiFunctionName(r.prototype);
        EXPECT_EQ(r.sysVarId, expected.value(name, 128)) << id;
    }
    EXPECT_EQ(FindActionBySysVar(16), IdOf("Debug.SetResetMode"));
    EXPECT_EQ(FindActionBySysVar(0), IdOf("Target.SetAccessWidth"));  // not the unused id 79
    EXPECT_EQ(FindActionBySysVar(14), -1);
    EXPECT_EQ(FindActionBySysVar(128), 0);
}

TEST(ActionTable, FlagRulesStatedByTheCatalogue) {
    // Watch.Insert hands its row text on as given; Window.Insert reads what is no number as row 0.
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return r.untypedArguments != 0; }),
              (QSet<QString>{"Edit.SysVar", "Watch.Insert"}));
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return r.rawTextArguments != 0; }),
              (QSet<QString>{"Edit.Copy", "Edit.SelectAll"}));
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return r.notInStartupComplete != 0; }),
              (QSet<QString>{"Debug.Continue", "Debug.Reset", "Debug.StepInto", "Debug.StepOver", "Debug.StepOut",
                             "Debug.SetNextPC", "Debug.SetNextStatement", "Debug.RunTo", "Exec.HolvexScriptFunc"}));
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return !r.prototype.isEmpty() && !r.apiFunction; }),
              (QSet<QString>{"File.SelectInExplorer", "File.Locate", "Edit.Copy", "Edit.SelectAll", "Break.OnChange",
                             "Source.OpenIncludeFile", "Trace.SetSyncWithCode", "DataGraph.Add"}));
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return r.prototype.isEmpty() && (r.apiFunction || r.argumentFormatter); }),
              QSet<QString>{});
    EXPECT_EQ(CommandsWhere([](const CActionInfo& r) { return !r.prototype.isEmpty() && !r.resetAfterRun; }),
              (QSet<QString>{"Show.Data", "Show.MemoryMap", "Show.Source", "Show.Definition", "Show.Declaration",
                             "Show.Disassembly", "Show.CallGraph", "Show.InstTrace", "Show.Memory", "Show.Line",
                             "Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData", "Watch.Quick"}));
    // The two formatters stay distinct.
    const CActionInfo sysVar = GetActionInfo(IdOf("Edit.SysVar"));
    const CActionInfo open = GetActionInfo(IdOf("File.Open"));
    EXPECT_NE(sysVar.argumentFormatter, open.argumentFormatter);
    EXPECT_NE(open.argumentFormatter, nullptr);
    // Rows of different windows share keys; each keeps its own text.
    int f9 = 0;
    for (int id = 0; id < kActionIdCount; ++id) f9 += GetActionInfo(id).shortcut == QLatin1String("F9");
    EXPECT_GE(f9, 4);
}

TEST(ActionTable, NamesAreUniqueIgnoringCase) {
    QSet<QString> objects, commands;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo r = GetActionInfo(id);
        if (r.id != id) continue;
        EXPECT_FALSE(objects.contains(r.objectName.toLower())) << r.objectName.toStdString();
        objects << r.objectName.toLower();
        const QString name = ParseApiFunctionName(r.prototype).toLower();
        if (name.isEmpty()) continue;
        EXPECT_FALSE(commands.contains(name)) << name.toStdString();
        commands << name;
    }
}

// The generator read each prototype as a C declaration; the runtime parser cuts
// the same text by the console grammar. Both must see the same parameters.
TEST(ActionTable, RuntimeParserAgreesWithTheCPrototypes) {
    static_assert(std::size(kFacts) == kActionIdCount);
    QMap<QString, int> typeCounts;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& r = g_ActionTable[id];
        if (r.prototype.isEmpty()) {
            EXPECT_EQ(kFacts[id].count, -1) << id;
            continue;
        }
        const QStringList params = ParseApiParameterList(r.prototype, r.escapedArguments);
        ASSERT_EQ(params.size(), kFacts[id].count) << r.prototype.toStdString();
        for (int i = 0; i < params.size(); ++i) {
            const bool text = params[i].contains(QLatin1String("char")) && params[i].contains(u'*');
            EXPECT_EQ(text, ((kFacts[id].mask >> i) & 1u) != 0) << r.prototype.toStdString() << " #" << i;
            QString type = params[i].simplified();
            type.truncate(type.lastIndexOf(u' '));
            typeCounts[type.remove(u' ').replace(QLatin1String("unsigned"), QLatin1String("unsigned "))
                           .replace(QLatin1String("const"), QLatin1String("const "))]++;
        }
    }
    const QMap<QString, int> expected{{"const char*", 155}, {"int", 54},         {"__int64", 45},
                                      {"unsigned int", 37}, {"unsigned char", 22}, {"unsigned char*", 6},
                                      {"__int32", 1},       {"__int16", 1},       {"__int8", 1}};
    EXPECT_EQ(typeCounts, expected);
}
