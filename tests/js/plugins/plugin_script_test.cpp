// Plug-in scripts through the script manager: a table of good and bad scripts
// (what loads, what is reported, with which file and line), the result
// conversions, the time and step limits, the host classes against a target
// stand-in, the disassembly patterns and the Threads table operations.

#include "plugin_dasm.h"
#include "plugin_host.h"
#include "plugin_rtos.h"
#include "plugin_script_manager.h"
#include "plugin_smartview.h"

#include "app_log.h"
#include "es_plugin_limits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <map>

namespace {

// Holds one entry per line given to the console sink. Tests clear it just before the step they
// judge, so that counts and positions refer to that step alone.
std::vector<QString> g_log;

/// The processor time the calling thread has spent (ms). A runaway call holds the
/// thread that made it busy for as long as it runs, and a loaded machine does not
/// add to this as it does to the wall clock; the call's cap is itself a wall-clock
/// one, so no count of work stands for how long it held the thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500000000 ns give 2500.0.
    // Only differences between two readings on the same thread mean anything.
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The script manager, the target services and the log sink outlive a single test, so the fixture
// puts them into a known state before each test and takes them down after it.
class PluginScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        g_log.clear();
        LogSetConsoleSink([](const QString& line, int) { g_log.push_back(line); });
        PLUGIN_SetTargetServices({});
    }
    void TearDown() override {
        // The manager is a singleton, so a script left in it would still be registered when the
        // next test loads its own.
        CJavaScriptManager::Instance()->DeleteAll();
        PLUGIN_SetTargetServices({});
        PLUGIN_SetRtosSink(nullptr);
        LogSetConsoleSink(nullptr);
    }
    // Returns the full path that CreateScript and FindScript are given. The file is closed when f
    // goes out of scope, so its text is on disk before the caller loads it.
    QString Write(const QString& name, const QByteArray& text) {
        const QString path = dir_.filePath(name);
        // Names may carry a folder, as in "sub/x.js" or "lib/main.js", and opening a file for
        // writing does not create that folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    static QString Log() {
        QString all;
        for (const QString& l : g_log) all += l + QLatin1Char('\n');
        return all;
    }
    QTemporaryDir dir_;
};

// A complete set for tests that need an RTOS script to load without any report. Its getOSName
// gives the name "TinyOS", which the registry test looks for.
const char* const kRtosFunctions =
    "function init() {}\nfunction update() {}\nfunction getregs(h) { return [h, 2, 3]; }\n"
    "function getOSName() { return 'TinyOS'; }\nfunction getContextSwitchAddrs() { return [0x100, 0x200]; }\n";

// Loading and logging are judged separately, because a script may load and still be reported:
// "no_os_name" loads although its missing getOSName is logged.
struct LoadCase {
    const char* name;
    int kind;
    QByteArray text;
    bool loads;
    const char* logged;  ///< a text the log must hold ("" : the log stays empty)
};

// Each script is loaded alone; the text reported names the file and, where
// the engine knows it, the line.
const LoadCase kLoadCases[] = {
    {"rtos_good", PluginScriptRTOS, kRtosFunctions, true, ""},
    {"syntax_error_line_3", PluginScriptRTOS, "var a = 1;\nvar b = 2;\nvar c = (;\n", false, "syntax_error_line_3.js:3:"},
    {"top_level_calls_missing", PluginScriptRTOS, "var a = 1;\nnoSuchFunction();\n", false, "top_level_calls_missing.js:2:"},
    {"empty_file", PluginScriptRTOS, "", false, "failed to read script file contents or script file is empty"},
    {"endless_top_level", PluginScriptRTOS, "while (true) {}\n", false, "limit"},
    {"deep_recursion", PluginScriptRTOS, "function f(n) { return f(n + 1) + 1; }\nf(0);\n", false, "deep_recursion.js"},
    {"load_outside_folder", PluginScriptRTOS, "if (!load('../../../etc/passwd')) missing();\n", false, "refused: only files in the plugin's folder"},
    {"non_ascii", PluginScriptRTOS,
     "function getOSName() { return 'Zeitgeber \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac'; }\n", true, ""},
    {"no_os_name", PluginScriptRTOS, "function update() {}\n", true, "failed to execute function getOSName"},
    {"dasm_good", PluginScriptDasm, "function printInstAsm(a, i, v) { return 'x'; }\n", true, ""},
    {"smartview_missing_two", PluginScriptSmartView,
     "function init(){}\nfunction getName(){return 'SV';}\nfunction getPages(){return ['a'];}\n"
     "function getColHeaders(p){return ['c'];}\nfunction getFirstRow(p){return [];}\n",
     false, "mandatory function onTargetChanged not found"},
};

TEST_F(PluginScripts, LoadTableOfGoodAndBadScripts) {
    PluginTargetServices services;
    // The limit has to be in place before the scripts are made, because the endless row runs its
    // loop at the top level, inside CreateScript.
    services.timeLimitMs = [] { return 300u; };  // the endless top level
    PLUGIN_SetTargetServices(services);
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        const QString path = Write(QStringLiteral("sub/%1.js").arg(QLatin1String(c.name)), c.text);
        // CreateScript answers 0 for success, so the comparison turns its result into the bool
        // that the table holds.
        EXPECT_EQ(CJavaScriptManager::Instance()->CreateScript(c.kind, path) == 0, c.loads) << Log().toStdString();
        if (*c.logged) {
            EXPECT_TRUE(Log().contains(QLatin1String(c.logged))) << Log().toStdString();
        } else {
            EXPECT_TRUE(g_log.empty()) << Log().toStdString();
        }
        // Only one RTOS script may be registered at a time, so without this the second RTOS row
        // would be refused for that reason and not for its text.
        CJavaScriptManager::Instance()->DeleteAll();
    }
}

TEST_F(PluginScripts, ErrorsNameFileAndLine) {
    // A syntax error on line 3 of a file loaded at the top level.
    const QString bad = Write("bad.js", "var a = 1;\nvar b = 2;\nvar c = (;\n");
    EXPECT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, bad), -1);
    // One syntax error must give exactly one report. The check also guards the index in the next
    // line.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(bad + QStringLiteral(":3:"))) << g_log[0].toStdString();

    // A missing function called from a loaded script: short name (as the file system spells
    // it) and the line of the call.
    const QString path = Write("calls.js", "function update() {\n  var x = 1;\n  missing(x);\n}\n");
    // Loading succeeds because the body of update is not run yet; the unknown name matters only
    // once the call reaches it.
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, path), 0);
    // The script has no getOSName, which is reported while loading, so the log is emptied before
    // the call under test.
    g_log.clear();
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
    EXPECT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, nullptr), -1);
    ASSERT_FALSE(g_log.empty());
    EXPECT_TRUE(g_log.back().startsWith(QStringLiteral("calls.js:3:"))) << g_log.back().toStdString();
}

// A runaway RTOS or SmartView call ends within about a second also with no
// limit of the user's (those calls run on the GUI thread at every halt), and
// the plug-in is left alone afterwards until it is loaded anew.
TEST_F(PluginScripts, EndlessLoopIsStoppedAndReported) {
    struct Case {
        int kind;
        const char* text;
        int function;
        // 0 stands for no limit set by the user.
        uint32_t userLimitMs;
        uint64_t steps;  ///< the step ceiling (0: the default)
        const char* logged;
    };
    // Three limits compete: the step ceiling, the user's time limit and the call's own time cap.
    // The logged text of each row tells which of them has to end the loop.
    const Case cases[] = {
        {PluginScriptRTOS, "function update() { while (true) {} }\nfunction getOSName() { return 'L'; }\n",
         PF_RTOS_UPDATE, 0, 200000, "step limit"},
        {PluginScriptRTOS, "function update() { while (true) {} }\nfunction getOSName() { return 'L'; }\n",
         PF_RTOS_UPDATE, 100, 0, "100 ms"},
        // No user limit and the default step ceiling: the call's own time cap ends it.
        {PluginScriptRTOS, "function update() { while (true) {} }\nfunction getOSName() { return 'L'; }\n",
         PF_RTOS_UPDATE, 0, 0, "time limit"},
        // A user limit longer than the cap does not hold the GUI longer.
        {PluginScriptRTOS, "function update() { while (true) {} }\nfunction getOSName() { return 'L'; }\n",
         PF_RTOS_UPDATE, 20000, 0, "time limit"},
        {PluginScriptSmartView,
         "function init(){}\nfunction getName(){return 'SV';}\nfunction getPages(){return ['a'];}\n"
         "function getColHeaders(p){return ['c'];}\nfunction getFirstRow(p){ while (true) {} }\n"
         "function getNextRow(p){return [];}\nfunction onTargetChanged(){}\n",
         PF_SV_GETFIRSTROW, 0, 0, "time limit"},
    };
    const QString kNotAgain = QStringLiteral("not called again until it is reloaded");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.userLimitMs) + "/" + std::to_string(c.steps));
        // The lambda captures this copy by value, so the services hold the number itself and do
        // not depend on the loop's reference.
        const uint32_t limit = c.userLimitMs;
        PluginTargetServices services;
        services.timeLimitMs = [limit] { return limit; };
        PLUGIN_SetTargetServices(services);
        ESPluginLimits ceilings;
        // The ceilings object is new for every row, so a row with 0 steps gets the default back
        // and not the 200000 of the first row.
        if (c.steps) ceilings.steps = c.steps;
        // Has to come before CreateScript, since the ceilings are read when a script is made.
        PLUGIN_SetCeilings(ceilings);
        // Rows of the same kind write to the same file name. That works because opening truncates
        // the file and each row ends by deleting its scripts.
        const QString path = Write(QStringLiteral("loop%1.js").arg(c.kind), c.text);
        ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(c.kind, path), 0) << Log().toStdString();
        CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
        g_log.clear();
        // Starts with a valid value, so that the later isValid check proves the failed call has
        // reset it.
        QVariant v = 5;
        double held = ThreadCpuMs();
        // The abandoned run is a failed call, never a value.
        EXPECT_EQ(s->CallFunction(c.function, {}, &v), -1);
        // The clock covers only the calling thread, so the figure is meaningful because the call
        // keeps this thread busy until the loop is stopped.
        held = ThreadCpuMs() - held;
        EXPECT_LT(held, 1500) << "the GUI thread is held no longer than about a second";
        EXPECT_FALSE(v.isValid());
        EXPECT_TRUE(Log().contains(QLatin1String(c.logged))) << Log().toStdString();
        // The notice must come exactly once, together with the report of the limit itself.
        EXPECT_EQ(Log().count(kNotAgain), 1) << Log().toStdString();
        EXPECT_TRUE(s->StoppedAtLimit());
        // Every later call of any of its functions returns at once, without a new report.
        g_log.clear();
        held = ThreadCpuMs();
        // Under the 100 ms limit three real runs would take about 300 ms, well over the bound
        // below. For the quick step-limited row the empty log is the stronger sign that nothing
        // ran.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s->CallFunction(c.function, {}, &v), -1);
        EXPECT_LT(ThreadCpuMs() - held, 100) << "the script is not run again";
        EXPECT_TRUE(g_log.empty()) << Log().toStdString();
        if (c.kind == PluginScriptRTOS) {
            // getOSName has no loop in it, yet it is refused as well: the stop applies to the
            // whole script and not only to the function that ran away.
            EXPECT_EQ(s->CallFunction(PF_RTOS_GETOSNAME, {}, &v), -1);
            // Loaded anew, the script is called again.
            CJavaScriptManager::Instance()->DeleteAll();
            ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(c.kind, path), 0) << Log().toStdString();
            // DeleteAll has removed the script that s pointed to, so the pointer must be fetched
            // again before any further call.
            s = CJavaScriptManager::Instance()->FindScript(path);
            EXPECT_EQ(s->CallFunction(PF_RTOS_GETOSNAME, {}, &v), 0);
            EXPECT_EQ(v.toString(), QStringLiteral("L"));
        }
        CJavaScriptManager::Instance()->DeleteAll();
    }
    // The ceilings are shared by all scripts and TearDown leaves them alone, so they are put back
    // to the defaults here.
    PLUGIN_SetCeilings(ESPluginLimits{});
}

// Objects kept by a plug-in past its heap ceiling end the call with an error
// naming the line (not an out-of-memory end of the debugger); calls fail so
// until the script is made anew.
TEST_F(PluginScripts, AllocationLoopEndsAtTheHeapCeiling) {
    ESPluginLimits ceilings;
    // 8 shifted left by 20 bits is 8388608 bytes, small enough for the loop to reach quickly.
    ceilings.heapBytes = size_t(8) << 20;
    PLUGIN_SetCeilings(ceilings);  // read when a script is made
    // kept is a global, so everything pushed stays reachable and the heap can only grow. getOSName
    // puts its length into the name, which later shows whether the script's state is new.
    const QString grow = Write("grow.js",
                               "var kept = [];\n"
                               "function update() { while (true) kept.push({n: kept.length, s: 'x' + kept.length}); }\n"
                               "function getOSName() { return 'G' + kept.length; }\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, grow), 0) << Log().toStdString();
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(grow);
    g_log.clear();
    QVariant v = 5;
    EXPECT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, &v), -1);
    EXPECT_FALSE(v.isValid());
    ASSERT_FALSE(g_log.empty());
    // The call's own report (the plug-in's line), then the one that it is left alone.
    ASSERT_GE(g_log.size(), 2u);
    // The last entry is the notice that the script is left alone and the one before it is the
    // error itself. The size check above keeps this index in range.
    const QString report = g_log[g_log.size() - 2];
    EXPECT_TRUE(report.contains(QStringLiteral("heap limit reached"))) << Log().toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("grow.js:2"), Qt::CaseInsensitive)) << "the loop's line: " << Log().toStdString();
    // What the loop kept stays, so the plug-in is not called again until it is made anew.
    EXPECT_TRUE(Log().contains(QStringLiteral("not called again until it is reloaded"))) << Log().toStdString();
    g_log.clear();
    // The refusal covers a function that would need hardly any memory, and it is silent, as after
    // a time limit.
    EXPECT_EQ(s->CallFunction(PF_RTOS_GETOSNAME, {}, &v), -1);
    EXPECT_TRUE(g_log.empty()) << Log().toStdString();
    // Made anew, the script starts from an empty heap.
    CJavaScriptManager::Instance()->DeleteAll();
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, grow), 0) << Log().toStdString();
    ASSERT_EQ(CJavaScriptManager::Instance()->FindScript(grow)->CallFunction(PF_RTOS_GETOSNAME, {}, &v), 0)
        << Log().toStdString();
    // A length of 0 in the name proves that the top-level code ran again and nothing of the old
    // array survived.
    EXPECT_EQ(v.toString(), QStringLiteral("G0"));
    CJavaScriptManager::Instance()->DeleteAll();
    PLUGIN_SetCeilings(ESPluginLimits{});
}

// The engine never gives memory back while a context lives: a script that
// keeps what its updates make gets a new context once its heap passed the
// threshold, at the start of the next update, with init run again; the heap
// then starts small, the script's state anew, and the log says so.
TEST_F(PluginScripts, GrownContextIsMadeAnewAtTheNextUpdate) {
    // 256 shifted left by 10 bits is 262144 bytes. The threshold belongs to the class and not to
    // one script, so it is restored after the loop.
    CJavaScript::SetRecreateThreshold(size_t(256) << 10);
    // update packs two counters into one number: after one init, the third update returns 1000300.
    // At most 200 calls of 100 entries give 20000, so the length never runs into the init count.
    const QString keeper = Write("keeper.js",
                                 "var inits = 0;\nvar kept = [];\n"
                                 "function init() { inits++; }\n"
                                 "function update() { for (var i = 0; i < 100; i++) kept.push('entry ' + kept.length);\n"
                                 "  return inits * 1000000 + kept.length; }\n"
                                 "function getOSName() { return 'Keeper'; }\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, keeper), 0) << Log().toStdString();
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(keeper);
    ASSERT_EQ(s->CallInit(), 0);
    // Cleared after init so that the first entry found later stems from the updates.
    g_log.clear();
    size_t largest = 0;
    std::vector<int> lengths;
    for (int call = 0; call < 200; ++call) {
        QVariant v;
        ASSERT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, &v), 0) << Log().toStdString();
        lengths.push_back(int(v.toDouble()));
        // The context is asked for anew in each round, because an update may have replaced it and
        // a stored pointer would then refer to the old one.
        largest = std::max(largest, s->Context()->HeapBytes());
    }
    CJavaScript::SetRecreateThreshold(CJavaScript::kRecreateBytes);
    // Each update adds 100 entries; a new context counts from 100 again, with init run once more.
    const auto renewed = std::find_if(lengths.begin() + 1, lengths.end(), [](int v) { return v % 1000000 == 100; });
    ASSERT_NE(renewed, lengths.end()) << "the context was never made anew";
    EXPECT_EQ(*renewed / 1000000, 1) << "init ran in the new context";
    // Nothing may be lost before the renewal. If it is found at index 30, the element before it
    // belongs to the 30th update and must hold 3000 entries.
    EXPECT_EQ(*(renewed - 1) % 1000000, int(renewed - lengths.begin()) * 100);
    // The bound is 524288 bytes, twice the threshold. The size is checked only at the start of an
    // update, so the heap may pass the threshold by what one update adds.
    EXPECT_LT(largest, size_t(512) << 10) << "the heap stays near the threshold";
    EXPECT_EQ(s->Name(), QStringLiteral("Keeper"));
    ASSERT_FALSE(g_log.empty());
    // Looks at the first entry because 200 updates may renew the context more than once, each time
    // with a report.
    EXPECT_TRUE(g_log.front().contains(QStringLiteral("keeper.js: script context recreated after its heap reached")))
        << Log().toStdString();
}

TEST_F(PluginScripts, ResultConversions) {
    // Each row stores its value in UPD from outside and then has update return it, so one loaded
    // script serves to test the conversion of every kind of result.
    const QString path = Write("conv.js",
                               "function update() { return UPD; }\nvar UPD;\n"
                               "function getOSName() { return 'conv'; }\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, path), 0);
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
    struct Case {
        const char* value;
        QVariant expected;
        int result;
    };
    // Numbers in an array become 32-bit unsigned values: 2.7 is cut to 2, -1 wraps to 4294967295
    // and the text 'x' becomes 0. An empty array counts as a number list. A boolean, null or
    // undefined gives an invalid variant, but the call succeeds.
    const Case cases[] = {
        {"['a', 'b']", QStringList{"a", "b"}, 0},
        {"[1, 2.7, -1, 'x']", QVariant::fromValue(QList<uint32_t>{1, 2, 4294967295u, 0}), 0},
        {"[]", QVariant::fromValue(QList<uint32_t>{}), 0},
        {"'text'", QStringLiteral("text"), 0},
        {"2.5", 2.5, 0},
        {"true", QVariant(), 0},
        {"null", QVariant(), 0},
        {"undefined", QVariant(), 0},
        {"new Object()", QVariant(), -1},  // an object that is not an array fails the call, reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g_log.clear();
        ASSERT_EQ(s->Execute(QStringLiteral("UPD = %1;\n").arg(QLatin1String(c.value)), nullptr), 0);
        // A valid start value makes the rows that expect an invalid variant prove that the result
        // was really overwritten.
        QVariant v = 99;
        EXPECT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, &v), c.result);
        EXPECT_EQ(v, c.expected);
        // Reports and failures must go together: the log is empty exactly when the call is
        // expected to return 0.
        EXPECT_EQ(g_log.empty(), c.result == 0);
    }
    // Ids: a function the kind admits but the script lacks, and one outside the kind.
    EXPECT_EQ(s->CallFunction(PF_RTOS_GETTLS, {}, nullptr), -2);
    EXPECT_EQ(s->Invoke(PF_SV_GETPAGES, {}, nullptr), -2);
    g_log.clear();
    EXPECT_EQ(s->Invoke(PF_RTOS_GETTLS, {}, nullptr), -1);
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(s->CallInit(), -1);  // no init: -1 without a report
}

TEST_F(PluginScripts, RegistryRules) {
    const QString a = Write("a.js", kRtosFunctions);
    const QString b = Write("b.js", kRtosFunctions);
    CJavaScriptManager* m = CJavaScriptManager::Instance();
    ASSERT_EQ(m->CreateScript(PluginScriptRTOS, a), 0);
    EXPECT_EQ(m->CreateScript(PluginScriptRTOS, a), -1);  // the same file twice
    EXPECT_EQ(m->CreateScript(PluginScriptRTOS, b), -1);  // a second RTOS script
    // Both refusals are silent, so the return value is the caller's only sign of them.
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(m->GetRTOSScript()->Name(), QStringLiteral("TinyOS"));
    EXPECT_EQ(m->GetRTOSScript()->FoundFunctions(), (QList<int>{1, 2, 3, 6, 7, 8}));
    QList<uint64_t> addrs;
    // The cast holds because the script was created with the RTOS kind.
    EXPECT_EQ(static_cast<CJavaScriptRTOS*>(m->GetRTOSScript())->GetContextSwitchAddrs(&addrs), 0);
    EXPECT_EQ(addrs, (QList<uint64_t>{0x100, 0x200}));
    m->DeleteScript(m->FindScript(a));
    // Deleting the first script frees the single RTOS place, so the file refused above is now
    // accepted.
    EXPECT_EQ(m->CreateScript(PluginScriptRTOS, b), 0);
    EXPECT_TRUE(m->HasScripts(PluginScriptRTOS));
    EXPECT_FALSE(m->HasScripts(PluginScriptSmartView));
}

TEST_F(PluginScripts, LoadReadsOnlyBesideTheScript) {
    Write("lib/helper.js", "var HELPER = 7;\n");
    // The file really exists, so the later refusal can only be due to its place outside the
    // script's folder.
    Write("outside.js", "var OUTSIDE = 8;\n");
    // The name is found relative to the folder of main.js, and the global set by helper.js is
    // visible to getOSName later, which gives "h7".
    const QString path = Write("lib/main.js",
                               "load('helper.js');\nfunction getOSName() { return 'h' + HELPER; }\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, path), 0) << Log().toStdString();
    EXPECT_EQ(CJavaScriptManager::Instance()->FindScript(path)->Name(), QStringLiteral("h7"));
    const QString evil = Write("lib/evil.js", "load('../outside.js');\n");
    // A refused load answers false to the script and is reported.
    EXPECT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptDasm, evil), 0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("refused"))) << g_log[0].toStdString();
}

// ---- target access through TargetInterface ------------------------------------

struct FakeTarget {
    // Sparse: an address without an entry cannot be read, which is how the tests get failing
    // reads.
    std::map<uint64_t, uint8_t> memory;
    std::map<QByteArray, uint64_t> registers;
    uint32_t readable = 0xFFFFFFFF;  ///< bytes a read may obtain
    std::vector<QString> messages;
    // Address and value as handed to writeWord, before the value is split into bytes.
    std::vector<std::pair<uint64_t, uint64_t>> writes;
};
// Points to a local of the running test and owns nothing. The services read it at every call, so
// it must be set before a script touches the target.
FakeTarget* g_target = nullptr;

PluginTargetServices FakeServices() {
    PluginTargetServices s;
    // Returns how many bytes were obtained, stopping at the first hole or at the readable limit. A
    // request for 16 with readable at 8 yields 8, and the rest of the buffer stays untouched.
    s.readMemory = [](uint64_t addr, uint32_t n, uint8_t* out) {
        uint32_t got = 0;
        for (; got < n && got < g_target->readable; ++got) {
            auto it = g_target->memory.find(addr + got);
            if (it == g_target->memory.end()) break;
            out[got] = it->second;
        }
        return got;
    };
    s.readProgramData = s.readMemory;
    s.readWord = [](uint64_t addr, int size, uint64_t* value) {
        *value = 0;
        // Runs from the highest address down, so the word is little-endian: bytes 10 11 12 13
        // (hex) give 0x13121110. A single missing byte makes the whole word fail.
        for (int i = size - 1; i >= 0; --i) {
            auto it = g_target->memory.find(addr + uint64_t(i));
            if (it == g_target->memory.end()) return false;
            *value = (*value << 8) | it->second;
        }
        return true;
    };
    s.writeWord = [](uint64_t addr, int size, uint64_t value) {
        g_target->writes.emplace_back(addr, value);
        // The counterpart of readWord, lowest byte first: 0x2345 with size 2 is stored as 45 23.
        for (int i = 0; i < size; ++i) g_target->memory[addr + uint64_t(i)] = uint8_t(value >> (8 * i));
        return true;
    };
    // Addresses from 0x40000000 on take 2-byte accesses and lower ones 4-byte accesses, so one
    // pokeWord row can show the narrower write.
    s.regionAccessSize = [](uint64_t addr) { return addr >= 0x40000000 ? 2u : 4u; };
    s.getRegister = [](const QByteArray& name, uint64_t* value) {
        auto it = g_target->registers.find(name);
        if (it == g_target->registers.end()) return false;
        *value = it->second;
        return true;
    };
    s.setRegister = [](const QByteArray& name, uint64_t value) {
        // This name ends in the letter O and not in a zero, so it is a different register from
        // "R0". Its refusal produces the failed write that the table expects.
        if (name == "RO") return false;
        g_target->registers[name] = value;
        return true;
    };
    s.logMessage = [](const QString& text) { g_target->messages.push_back(text); };
    return s;
}

TEST_F(PluginScripts, TargetInterfaceTable) {
    FakeTarget target;
    g_target = &target;
    // Fills 16 bytes with 0x10 to 0x1F. The zero put at offset 8 afterwards is the only one, so a
    // search over 16 bytes finds it at 8 and one over the first 8 bytes gives -1.
    for (uint64_t i = 0; i < 16; ++i) target.memory[0x20000000 + i] = uint8_t(0x10 + i);
    target.memory[0x20000008] = 0;
    target.registers["R0"] = 0x1234;
    PLUGIN_SetTargetServices(FakeServices());
    const QString path = Write("ti.js", "function update() { return R; }\nvar R;\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, path), 0);
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
    struct Case {
        const char* expression;
        const char* expected;  ///< the result as text
        const char* logged;    ///< "" : nothing reported
    };
    // The script works with decimal text: offset 4 holds 0x14, 0x15 and 0x16, hence "20,21,22",
    // and 0x1234 in R0 reads as 4660. pokeWord hands back the full 74565 (0x12345) even where the
    // region takes only two bytes.
    const Case cases[] = {
        {"TargetInterface.peekWord(0x20000000)", "319951120", ""},  // 0x13121110
        {"TargetInterface.peekWord('x')", "undefined", "function argument 0 has invalid type STRING"},
        {"TargetInterface.peekWord()", "undefined", "Invalid number of function arguments: 0"},
        {"TargetInterface.peekWord(0x30000000)", "undefined", ""},
        {"TargetInterface.peekBytes(0x20000004, 3).join(',')", "20,21,22", ""},
        {"TargetInterface.peekBytes(0x20000000, 0)", "undefined",
         "expected a function argument at position 1 in range [1..0x7FFFFFFF]"},
        {"TargetInterface.peekBytes(0x20000000, '4')", "undefined",
         "invalid function argument(s). All arguments must have numeric type"},
        {"TargetInterface.findByte(0x20000000, 16, 0)", "8", ""},
        {"TargetInterface.findByte(0x20000000, 8, 0)", "-1", ""},
        {"TargetInterface.findNotByte(0x20000000, 16, 0x10)", "1", ""},
        {"TargetInterface.pokeWord(0x40000000, 0x12345)", "74565", ""},
        {"TargetInterface.getRegister('R0')", "4660", ""},
        {"TargetInterface.setRegister('R1', 5)", "5", ""},
        {"TargetInterface.setRegister('RO', 5)", "undefined", "could not write register RO"},
        {"TargetInterface.message(5)", "0", "function argument 0 has invalid type NUMBER"},
        {"PeekBytesData", "true", ""},
        {"Debug.enableOverrideInst([0],[0])", "[object Function]", "Illegal function invoked: Debug.prototype.enableOverrideInst"},
        {"Threads.clear()", "undefined", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        g_log.clear();
        // String() turns undefined into a text that can be compared, where a plain undefined would
        // arrive as an invalid variant. The code is a single line, so reports from it start with
        // "ti.js:1:".
        ASSERT_EQ(s->Execute(QStringLiteral("R = String(%1);\n").arg(QLatin1String(c.expression)), nullptr), 0)
            << Log().toStdString();
        QVariant v;
        ASSERT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, &v), 0);
        // The row marked "[object Function]" is judged by its report alone; its value is not
        // compared.
        if (QByteArray(c.expected) != "[object Function]") EXPECT_EQ(v.toString(), QLatin1String(c.expected));
        if (*c.logged) {
            ASSERT_EQ(g_log.size(), 1u);
            EXPECT_TRUE(g_log[0].contains(QLatin1String(c.logged))) << g_log[0].toStdString();
            EXPECT_TRUE(g_log[0].startsWith(QStringLiteral("ti.js:1:"))) << g_log[0].toStdString();
        } else {
            EXPECT_TRUE(g_log.empty()) << Log().toStdString();
        }
    }
    // The region at 0x40000000 takes 2 bytes, so the 0x12345 given to pokeWord reaches the target
    // as 0x2345.
    EXPECT_EQ(target.writes.back(), (std::pair<uint64_t, uint64_t>{0x40000000, 0x2345}));
    EXPECT_EQ(target.registers["R1"], 5u);
    // Only the bytes obtained are searched, and a second peekBytes reuses the array.
    target.readable = 8;
    ASSERT_EQ(s->Execute("var p1 = TargetInterface.peekBytes(0x20000000, 4); "
                         "var p2 = TargetInterface.peekBytes(0x20000000, 2); "
                         "R = String(p1 == p2) + p2.length + TargetInterface.findByte(0x20000000, 16, 0);\n",
                         nullptr),
              0)
        << Log().toStdString();
    QVariant v;
    ASSERT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, &v), 0);
    EXPECT_EQ(v.toString(), QStringLiteral("true2-1"));
    ASSERT_EQ(s->Execute("TargetInterface.message('hello'); R = 1;\n", nullptr), 0);
    EXPECT_EQ(target.messages, std::vector<QString>{QStringLiteral("hello")});
    // The object it points to is a local that ends with this test.
    g_target = nullptr;
}

// ---- disassembly plug-ins -----------------------------------------------------

TEST_F(PluginScripts, DisassemblyPatternsAndPrinting) {
    FakeTarget target;
    g_target = &target;
    // The bytes lie in memory order, low byte first: 00 BF is 0xBF00 at 0x1000 and 70 47 is 0x4770
    // at 0x1002. The word 01 02 03 04 starts at 0x1004.
    const uint8_t code[] = {0x00, 0xBF, 0x70, 0x47, 0x01, 0x02, 0x03, 0x04};  // nop; bx lr; a 4-byte word
    for (uint64_t i = 0; i < sizeof code; ++i) target.memory[0x1000 + i] = code[i];
    PLUGIN_SetTargetServices(FakeServices());
    // The mask 0x00 makes the first byte irrelevant, so the pattern stands for any two bytes that
    // end in BF. Each branch of printInstAsm serves one check below: text for 4 bytes, a number at
    // 0x1002 and PRINT otherwise.
    const QString path = Write(
        "dasm.js",
        "function init() { return Debug.enableOverrideInst([0x00, 0xBF], [0x00, 0xFF]); }\n"
        "function printInstAsm(addr, inst, v) {\n"
        "  if (inst.length == 4) return 'W' + inst.length + ':' + inst[3];\n"
        "  if (addr == 0x1002) return 42;\n"
        "  return PRINT;\n}\n"
        "var PRINT = 'mynop';\n"
        "function getInstInfo(addr, inst, v) {\n"
        "  if (addr == 0x1002) return null;\n"
        "  var o = new Object(); o.Size = inst.length; o.Mode = v; o.AccessAddr = addr; return o;\n}\n");
    CJavaScriptManager* m = CJavaScriptManager::Instance();
    ASSERT_EQ(m->CreateScript(PluginScriptDasm, path), 0) << Log().toStdString();
    // init registers the pattern, so it has to run before the first override-only request.
    ASSERT_EQ(m->FindScript(path)->CallInit(), 0);
    char text[64];
    // Override-only: the nop matches the pattern, bx lr (0x4770) does not.
    EXPECT_EQ(PLUGIN_DasmPrint(0x1000, 2, 0xBF00, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "mynop");
    // The empty log shows that the script was not asked at all: at this address it would have
    // returned 42, which is reported.
    EXPECT_EQ(PLUGIN_DasmPrint(0x1002, 2, 0x4770, 1, text, sizeof text), -1);
    EXPECT_TRUE(g_log.empty());
    // Without override-only the script is asked for everything; a number is refused.
    EXPECT_EQ(PLUGIN_DasmPrint(0x1002, 2, 0x4770, 0, text, sizeof text), -1);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("function printInstAsm must return a string or undefined")));
    // A 4-byte request after a 2-byte one sees exactly four bytes.
    EXPECT_EQ(PLUGIN_DasmPrint(0x1004, 4, 0, 0, text, sizeof text), 0);
    // The 4 after the colon is inst[3], the last byte of the word, so the array has grown from two
    // bytes to four with the right contents.
    EXPECT_STREQ(text, "W4:4");
    // Buffer limits: ten ASCII characters into 8 bytes, and UTF-8 never cut inside a character.
    CJavaScript* s = m->FindScript(path);
    // size is the whole buffer with the terminator included, so 8 leaves room for seven
    // characters. The two-byte character after "ab" needs a size of 5; with 4 it is dropped whole.
    // The three-byte one after "a" does not fit into 3.
    struct Cut {
        const char* text;
        uint32_t size;
        const char* expected;
    };
    const Cut cuts[] = {{"0123456789", 8, "0123456"}, {"", 8, ""}, {"ab\xc3\xa4", 4, "ab"},
                        {"ab\xc3\xa4", 5, "ab\xc3\xa4"}, {"a\xe2\x82\xac", 3, "a"}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(s->Execute(QStringLiteral("PRINT = '%1';\n").arg(QString::fromUtf8(c.text)), nullptr), 0);
        char small[8];
        // Filled with a non-zero byte, so that a zero already in the buffer cannot pass for the
        // terminator.
        std::memset(small, 'Z', sizeof small);
        EXPECT_EQ(PLUGIN_DasmPrint(0x1000, 2, 0, 0, small, c.size), 0);
        EXPECT_STREQ(small, c.expected);
    }
    PluginInstInfo info;
    // Every byte starts as 0xEE, so the zeros expected in flags and at the end of rest prove that
    // the call clears what the script does not set.
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(PLUGIN_DasmInfo(0x1000, 2, 77, 1, &info), 0);
    EXPECT_EQ(info.size, 2u);
    EXPECT_EQ(info.mode, 77u);
    EXPECT_EQ(info.accessAddr, 0x1000u);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.rest[87], 0);
    g_log.clear();
    // The script returns null here, which is refused with a report; as its text says, only an
    // object or undefined is accepted.
    EXPECT_EQ(PLUGIN_DasmInfo(0x1002, 2, 0, 0, &info), -1);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("must return object INST_INFO or undefined")));
    g_target = nullptr;
}

TEST(OverrideInstPatterns, MatchTable) {
    OverrideInstList list;
    // Only the second byte is set. The match of 10 BF below shows that the first one is ignored,
    // its mask being left at the initial value.
    OverrideInstPattern nop;
    nop.length = 2;
    nop.values[1] = 0xBF;
    nop.masks[1] = 0xFF;
    list.Add(nop);
    struct Case {
        std::vector<uint8_t> bytes;
        bool matches;
    };
    // The length must fit exactly: four bytes that begin with the pattern do not match, and
    // neither does an empty instruction.
    const Case cases[] = {{{0x00, 0xBF}, true}, {{0x10, 0xBF}, true}, {{0x00, 0xBE}, false},
                          {{0x00, 0xBF, 0x00, 0xBF}, false}, {{}, false}};
    for (const Case& c : cases) EXPECT_EQ(list.Matches(c.bytes.data(), uint32_t(c.bytes.size())), c.matches);
}

TEST_F(PluginScripts, EnableOverrideInstArguments) {
    // Four calls in one init: unequal lengths, two empty arrays, a number in place of an array,
    // and a value wider than a byte. Each result is kept in R, since a refused call does not end
    // the script.
    const QString path = Write("pat.js",
                               "function init() { R = [Debug.enableOverrideInst([1,2],[1,2,3]), "
                               "Debug.enableOverrideInst([],[]), Debug.enableOverrideInst(5,[1]), "
                               "Debug.enableOverrideInst([0x1FF],[0xFF])]; }\nvar R;\n"
                               "function printInstAsm() {}\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptDasm, path), 0);
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
    ASSERT_EQ(s->CallInit(), 0);
    // One report for each refused call and none for the fourth, which is accepted. The two empty
    // arrays get the same text as the unequal ones.
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("function argument 2 must have same length as function argument 3")));
    EXPECT_TRUE(g_log[1].contains(QStringLiteral("function argument 2 must have same length as function argument 3")));
    EXPECT_TRUE(g_log[2].contains(QStringLiteral("function argument 2 has invalid type")));
    ESCompletion c;
    // The completion carries the value of the last expression, which brings R out without a
    // function for it.
    ASSERT_EQ(s->Execute("R.join(',')\n", &c), 0);
    EXPECT_EQ(c.value.Text(), QStringLiteral("-1,-1,-1,0"));
    const uint8_t ff[] = {0xFF};
    // The value 0x1FF keeps only its low byte, so the stored pattern matches a single 0xFF.
    EXPECT_TRUE(static_cast<CJavaScriptDasmClass*>(s->Class(PCI_DASM))->Patterns().Matches(ff, 1));
}

// ---- SmartView ----------------------------------------------------------------

TEST_F(PluginScripts, SmartViewPagesAndRows) {
    // The second page name is escaped twice: the script text holds a"b\\c, which the engine reads
    // as a"b\c.
    const QString path = Write("sv.js",
                               "function init(){}\nfunction getName(){return 'Demo';}\n"
                               "function getPages(){return ['Tasks', 'a\"b\\\\c'];}\n"
                               "function getColHeaders(p){return ['Page', 'N'];}\nvar n = 0;\n"
                               "function getFirstRow(p){ n = 0; return [p, 1]; }\n"
                               "function getNextRow(p){ n++; return n < 3 ? [1, -1, 2.5] : []; }\n"
                               "function onTargetChanged(){}\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptSmartView, path), 0) << Log().toStdString();
    auto* sv = static_cast<CJavaScriptSmartView*>(CJavaScriptManager::Instance()->FindScript(path));
    EXPECT_EQ(sv->Name(), QStringLiteral("Demo"));
    ASSERT_EQ(sv->Pages().size(), 2);
    QStringList row;
    // A page name with a quote and a backslash reaches the script unchanged.
    ASSERT_EQ(sv->GetFirstRow(sv->Pages()[1], &row), 0);
    EXPECT_EQ(row, (QStringList{QStringLiteral("a\"b\\c"), QStringLiteral("1")}));
    ASSERT_EQ(sv->GetNextRow(sv->Pages()[0], &row), 0);
    // Cells go through the same 32-bit conversion as other number arrays: -1 becomes 4294967295
    // and 2.5 becomes 2. The row keeps all three cells although there are only two column headers.
    EXPECT_EQ(row, (QStringList{"1", "4294967295", "2"}));
}

// ---- Threads, against a recording table sink ----------------------------------

class RecordingSink : public IRtosTableSink {
public:
    struct Table {
        QStringList columns;
        QList<QStringList> rows;
        bool shown = false;
    };
    std::map<QString, Table> tables;
    // Keeps the order in which tables were made, which the map, sorted by name, cannot give to
    // FirstTableName.
    QStringList order;
    // May name a table that does not exist; Cur() then gives null, and the row and cell operations
    // answer -1.
    QString current;
    // Keyed by row number alone, without the table.
    std::map<int, int64_t> handles;
    QList<uint64_t> registers;
    QList<QRegularExpression> patterns;

    Table* Cur() { return tables.count(current) ? &tables[current] : nullptr; }
    // Removes the rows only. Columns, visibility and recorded handles stay.
    void Clear() override { for (auto& t : tables) t.second.rows.clear(); }
    int NewTable(const QString& name, bool defaults) override {
        // Set before the duplicate check, so asking for an existing table returns -1 but still
        // selects it.
        current = name;
        if (tables.count(name)) return -1;
        tables[name] = {};
        order.append(name);
        if (defaults) tables[name].columns = {"Name", "Priority", "State"};
        return 0;
    }
    void ShowTable(const QString& name, bool show) override { if (tables.count(name)) tables[name].shown = show; }
    bool HasTable(const QString& name) const override { return tables.count(name) != 0; }
    int TableCount() const override { return int(tables.size()); }
    QString FirstTableName() const override { return order.value(0); }
    void SetCurrentTable(const QString& name) override { current = name; }
    int NumRows() const override { auto it = tables.find(current); return it == tables.end() ? 0 : int(it->second.rows.size()); }
    int AddRow() override {
        if (!Cur()) return -1;
        // One cell per column from the start, so SetValue can write any cell of the new row by
        // index.
        Cur()->rows.append(QStringList(Cur()->columns.size(), QStringLiteral(" ")));
        return 0;
    }
    int SetValue(int row, int column, const QString& text) override {
        if (!Cur() || row >= Cur()->rows.size() || column >= Cur()->columns.size()) return -1;
        Cur()->rows[row][column] = text;
        return 0;
    }
    // The rows go with the columns, because their cells would no longer belong to any column.
    int RemoveAllColumns() override { if (Cur()) Cur()->columns.clear(), Cur()->rows.clear(); return 0; }
    int AddColumn(const QString& name) override {
        // The first column on an empty sink creates "Task List" and shows it. The comma joins both
        // calls into one statement, so the condition governs both.
        if (tables.empty()) NewTable(QStringLiteral("Task List"), false), ShowTable(QStringLiteral("Task List"), true);
        if (!Cur()) return -1;
        Cur()->columns.append(name);
        // Existing rows get an empty cell, which keeps every row as wide as the column list.
        for (QStringList& r : Cur()->rows) r.append(QString());
        return int(Cur()->columns.size()) - 1;
    }
    void SetSortByNumber(const QString&, bool) override {}
    void SetStatePatterns(const QList<QRegularExpression>& p) override { patterns = p; }
    bool IsTableVisible(const QString& name) const override { auto it = tables.find(name); return it != tables.end() && it->second.shown; }
    void SetTaskHandle(int row, int64_t handle) override { handles[row] = handle; }
    void SetTaskRegisters(const QList<uint64_t>& r) override { registers = r; }
};

TEST_F(PluginScripts, ThreadsTableOperations) {
    RecordingSink sink;
    PLUGIN_SetRtosSink(&sink);
    // The first register value is 0x100000007, which does not fit into 32 bits, so a conversion as
    // in the other number arrays would leave 7. update runs whatever text CODE holds, so one
    // script serves all rows.
    const QString path = Write("threads.js",
                               "function getregs(h) { return REGS; }\nvar REGS = [0x100000000 + 7, 2];\n"
                               "function update() { eval(CODE); }\nvar CODE = '';\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, path), 0) << Log().toStdString();
    CJavaScript* s = CJavaScriptManager::Instance()->FindScript(path);
    struct Case {
        const char* code;
        const char* logged;
    };
    // The rows build on each other: the table made by setColumns is used by each later add, so
    // their order matters. The last argument of add is the task's handle, its register list or
    // undefined.
    const Case cases[] = {
        {"Threads.add('a', 'b', 'c', 7)", ""},  // no table yet: nothing visible, handle 7 for row 0
        {"Threads.setColumns('Name', 'Priority', 'State')", ""},
        {"Threads.add('a', 'b', 'c', 7)", ""},
        {"Threads.add('x', 'y', 'z')", "function argument 2 has invalid type STRING"},
        {"Threads.add('t', null, 5)", "function argument 1 has invalid type NULL"},
        {"Threads.add('u', 'v', 'w', [1, 2, 3])", ""},
        {"Threads.add('r', 's', 't', undefined)", ""},
        {"Threads.setColumns2('Queues')", "invalid number of function argument(s)"},
        {"Threads.setColor('x')", "invalid number of function argument(s)"},
        {"Threads.setActiveTask('1')", "invalid number of function argument(s)"},
        {"Threads.setActiveTask(9)", "cannot activate task with undefined handle"},
        {"Threads.add2('Nope', 'a')", "invalid function argument Nope"},
        {"Threads.newqueue('')", "empty function argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_log.clear();
        // The code is placed between double quotes, so the rows may only use single quotes for
        // their own strings.
        ASSERT_EQ(s->Execute(QStringLiteral("CODE = \"%1\";\n").arg(QLatin1String(c.code)), nullptr), 0);
        // A refused Threads call is only reported; update itself still succeeds.
        EXPECT_EQ(s->CallFunction(PF_RTOS_UPDATE, {}, nullptr), 0);
        if (*c.logged) {
            ASSERT_EQ(g_log.size(), 1u) << Log().toStdString();
            EXPECT_TRUE(g_log[0].contains(QLatin1String(c.logged))) << g_log[0].toStdString();
        } else {
            EXPECT_TRUE(g_log.empty()) << Log().toStdString();
        }
    }
    const RecordingSink::Table& list = sink.tables["Task List"];
    // Three of the adds count: "a" made after setColumns, "u" and "r". The one before any table
    // existed and the two refused ones leave no row.
    ASSERT_EQ(list.rows.size(), 3);
    EXPECT_EQ(list.rows[0], (QStringList{"a", "b", "c"}));
    EXPECT_EQ(sink.handles[0], 7);
    // undefined in place of a handle is recorded as -1.
    EXPECT_EQ(sink.handles[2], -1);
    // A refused add leaves nothing behind for the row it would have filled.
    EXPECT_EQ(sink.handles.count(1), 0u);
    // The table exists although the setColumns2 call that named it was reported for its number of
    // arguments.
    EXPECT_TRUE(sink.tables.count("Queues"));
    // Row 1 carries its registers; row 0 asks getregs for handle 7, at full width.
    EXPECT_EQ(s->CallFunction(PF_RTOS_SETACTIVETASK, {"1"}, nullptr), 0);
    EXPECT_EQ(sink.registers, (QList<uint64_t>{1, 2, 3}));
    EXPECT_EQ(s->CallFunction(PF_RTOS_SETACTIVETASK, {"0"}, nullptr), 0);
    EXPECT_EQ(sink.registers, (QList<uint64_t>{0x100000007ull, 2}));
    EXPECT_EQ(s->CallFunction(PF_RTOS_SETACTIVETASK, {"2"}, nullptr), 0);
    // Row 2 has no handle, so the register list is emptied. getregs would have returned REGS for
    // any argument, so it was not used here.
    EXPECT_TRUE(sink.registers.isEmpty());
    // getregs returning a number is refused with its own text.
    g_log.clear();
    // Row 0 has a handle and no stored list, so activating it asks getregs again and meets the
    // number.
    ASSERT_EQ(s->Execute("REGS = 5;\n", nullptr), 0);
    EXPECT_EQ(s->CallFunction(PF_RTOS_SETACTIVETASK, {"0"}, nullptr), 0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("function return value must be a register list")));
}

TEST_F(PluginScripts, ThreadsRefuseOtherKinds) {
    RecordingSink sink;
    PLUGIN_SetRtosSink(&sink);
    // The Threads object can be reached from a disassembly script too, but its functions refuse to
    // work there.
    const QString path = Write("d.js", "function init() { Threads.clear(); }\n");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptDasm, path), 0);
    // The refused call is reported and init still runs to its end, so the result is 0.
    EXPECT_EQ(CJavaScriptManager::Instance()->FindScript(path)->CallInit(), 0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("Illegal function invoked: Threads.prototype.clear")));
}

}  // namespace
