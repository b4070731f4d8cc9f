// The script API as project scripts reach it: the application's registration
// (APP_InstallScriptApi, as main() runs it) enters every script row into the
// project-script interpreter, and a real project script calls the commands. Per
// case: the texts the command's action got, the waits in their order and the
// value the script sees. The command slots are the test's own (CommandFixture);
// the waits are recorded in place of the device's.
#include "action_ids.h"
#include "command_fixture.h"

#include <QByteArray>
#include <QThread>

#include <string>
#include <vector>

#include "action_api.h"
#include "app_log.h"
#include "core_support.h"
#include "device_job.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_target_access.h"
#include "sysvar.h"

namespace {

std::vector<std::string> g_Waits;
int g_StartupOutcome = 0;
QStringList g_Errors;

std::string Job(uint32_t type, bool gui = false) { return "job " + std::to_string(type) + (gui ? " gui" : ""); }

void RecordJob(uint32_t type, bool gui) { g_Waits.push_back(Job(type, gui)); }
bool RecordHalted() {
    g_Waits.push_back("halted");
    return true;
}
bool RecordBreakpointWindow() {
    g_Waits.push_back("bpwin");
    return true;
}
int RecordStartup() {
    g_Waits.push_back("startup");
    return g_StartupOutcome;
}
void RecordError(const char* line) { g_Errors << QString::fromUtf8(line); }

class ScriptApi : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        APP_InstallScriptApi();
        ScriptApiHost host = GetScriptApiHost();
        host.waitForDeviceJob = RecordJob;
        host.waitHalted = RecordHalted;
        host.waitBreakpointWindow = RecordBreakpointWindow;
        host.waitStartup = RecordStartup;
        SetScriptApiHost(host);
        g_GuiThreadId = QThread::currentThreadId();  // the error hook runs on the GUI thread only
        LogSetErrorHook(RecordError);
        CORE_AddrSize = 4;
        g_Waits.clear();
        g_Errors.clear();
    }
    void TearDown() override {
        CloseProjectScript();
        LogSetErrorHook(nullptr);
        CORE_AddrSize = 0;
        SetScriptApiHost(DefaultScriptApiHost());
        SetScriptApiRegistrar(nullptr);
        SetScriptEnumSource(nullptr);
        CommandFixture::TearDown();
    }
    /// Loads one function per call expression, C0, C1, ...
    void LoadCalls(const std::vector<std::string>& calls) {
        std::string text;
        for (size_t i = 0; i < calls.size(); ++i)
            text += "U64 C" + std::to_string(i) + "(void) {\n  return " + calls[i] + ";\n}\n";
        ASSERT_EQ(LoadProjectScript(QString::fromStdString(text)), 0) << FormatScriptError().toStdString();
    }
    /// Runs function C<i> and returns what the script got.
    uint64_t Call(size_t i) {
        int64_t result = 0;
        EXPECT_EQ(CallScriptFunction(QStringLiteral("C%1").arg(i), 1000, {}, &result), 0)
            << FormatScriptError().toStdString();
        return uint64_t(result);
    }
};

constexpr uint64_t kMinusOne32 = 0xFFFFFFFFull;  // -1 as an int result reaches the script

struct Case {
    const char* call;                ///< script expression
    int id;                          ///< the action it runs
    QStringList texts;               ///< the arguments the action got
    std::vector<std::string> waits;  ///< in order
    uint64_t result;                 ///< what the script sees
    qint64 stored = 0;               ///< the result the slot stores
    bool fails = false;              ///< the slot reports an error
    int width = 4;                   ///< target address width in bytes
    int traceSource = 0;             ///< VAR_TRACE_SOURCE while it runs
    bool unavailable = false;        ///< the action cannot be triggered
};

// Rows of every group, every row that deviates from the common scheme, and the
// edge cases of code A, the enumerations, the flags and the result rules.
const Case kCases[] = {
    // File: paths as UTF-8, the download wait.
    {"File.Open(\"/tmp/\xC3\xA4pfel.elf\")", 2, {"/tmp/\xC3\xA4pfel.elf"}, {Job(HT_END_DOWNLOAD)}, 0},
    {"File.Open(\"/none.elf\")", 2, {"/none.elf"}, {}, kMinusOne32, -1, true},  // failed: no wait
    {"File.Load(\"a.hex\", 0x08000000)", 6, {"a.hex", "0x08000000"}, {Job(HT_END_DOWNLOAD)}, 0},
    {"File.SaveAs(\"a.c\", \"b.c\")", 15, {"a.c", "b.c"}, {}, 0},
    {"File.OpenRecent(-2)", 4, {"-2"}, {Job(HT_END_DOWNLOAD)}, 0},
    // Export: shortened name, unsigned options, 64-bit count.
    {"Export.Disassembly(\"d.txt\", \"main\", -1)", 264, {"d.txt", "main", "4294967295"}, {}, 0},
    {"Export.Trace(\"t.csv\", 1000)", 265, {"t.csv", "1000"}, {}, 0},
    {"Export.CodeProfile(\"*\", 3, \"all\")", 263, {"*", "3", "all"}, {}, 0},
    // Edit: colours and fonts by name, texts stored first.
    {"Edit.Color(3, \"#FF0000\")", 24, {"COLOR_CALL_SITE_INACTIVE", "#FF0000"}, {}, 0},
    {"Edit.Color(-1, \"red\")", 24, {"", "red"}, {}, 0},
    {"Edit.Font(FONT_CONSOLE, \"Mono,10\")", 25, {"FONT_CONSOLE", "Mono,10"}, {}, 0},
    {"Edit.Font(11, \"Mono,10\")", 25, {"", "Mono,10"}, {}, 0},
    {"Edit.DisplayFormat(\"counter\", 16)", 26, {"counter", "16"}, {}, 0},
    {"Edit.RefreshRate(\"counter\", -5)", 27, {"counter", "-5"}, {}, 0},
    {"Edit.MemZone(\"buffer\", \"AHB\")", 30, {"buffer", "AHB"}, {}, 0},
    // Find, Tools, Help, OS.
    {"Find.SourceFile(\"main.c\")", 34, {"main.c"}, {}, 0},
    {"Find.Function(\"\xC3\xBC" "ber\")", 35, {"\xC3\xBC" "ber"}, {}, 0},
    {"Tools.DebugSettings()", 37, {}, {Job(HT_CONFIGURE)}, 0},
    {"Help.About()", 74, {}, {}, 0},
    {"OS.AddContextSwitchSymbol(\"PendSV_Handler\")", 87, {"PendSV_Handler"}, {}, 0},
    // Util, Script.
    {"Util.Sleep(10)", 81, {"10"}, {}, 0},
    {"Util.LogHex(\"value\", 255)", 83, {"value", "0xFF"}, {}, 0},
    {"Util.Error(\"stop\", 1)", 84, {"stop", "1"}, {}, 0},
    {"Script.DefineConst(\"N\", \"1 + 2\")", 86, {"N", "1 + 2"}, {}, 0},
    // Watch, Window, Toolbar, Show.
    {"Watch.Insert(\"x\", -1)", 291, {"x", "-1"}, {}, 0},
    {"Window.Insert(\"Watch1\", \"y\", 3)", 119, {"Watch1", "y", "3"}, {}, 0},
    {"Window.WaitForUpdateComplete(500)", 129, {"500"}, {}, 0},
    {"Toolbar.PressButton(\"Debug\", 2)", 143, {"Debug", "2"}, {}, 0},
    {"Show.Memory(0x20000000)", 191, {"0x20000000"}, {}, 0},
    {"Show.Memory(0x1F)", 191, {"0x0000001F"}, {}, 0},
    {"Show.Memory(0x1F)", 191, {"0x000000000000001F"}, {}, 0, 0, false, 8},
    {"Show.Memory(0x1F)", 191, {"0x1F"}, {}, 0, 0, false, 0},  // width not known yet
    {"Show.Memory(0x123456789)", 191, {"0x123456789"}, {}, 0},  // padded, never cut
    {"Show.Line(42)", 192, {"42"}, {}, 0},
    // Trace: operation names, waits whatever the result.
    {"Trace.SetPoint(0, \"main\")", 200, {"TP_OP_START_TRACE", "main"}, {Job(HT_SET_TPS)}, 0},
    {"Trace.SetPoint(2, \"main\")", 200, {"", "main"}, {Job(HT_SET_TPS)}, kMinusOne32, -1, true},
    {"Trace.ClearAllPoints()", 204, {}, {Job(HT_CLEAR_ALL_TPS)}, kMinusOne32, -1, true},
    {"Trace.Reset()", 205, {}, {}, 0},
    // Profile, Coverage, Timeline.
    {"Profile.ExportCSV(\"*\", 1, 2, \"all\")", 268, {"*", "1", "2", "all"}, {}, 0},
    {"Coverage.ExcludeNOPs()", 282, {}, {}, 0},
    {"Timeline.Reset()", 88, {}, {}, 0},
    // Process: the stored result; -1 when the action cannot run.
    {"Process.Exec(\"ls\", \"-l\", 100)", 144, {"ls", "-l", "100"}, {}, 7, 7},
    {"Process.ExecMonitor(\"ls\", \"\", 100, 1)", 145, {"ls", "", "100", "1"}, {}, 3, 3},
    {"Process.Exec(\"ls\", \"-l\", 100)", 144, {}, {}, kMinusOne32, 0, false, 4, 0, true},
    // Elf, Register: 64-bit and sign-extended results; other ints are cut to 32 bits.
    {"Elf.GetBaseAddr()", 269, {}, {}, 0x123456789ull, 0x123456789ll},
    {"Elf.GetEntryPointPC()", 271, {}, {}, 0xFFFFFFFF00000001ull, qint64(0xFFFFFFFF00000001ull)},
    {"Elf.GetFileClass()", 270, {}, {}, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFEll},
    {"Elf.GetExprValue(\"a\")", 273, {"a"}, {}, 0x23456789ull, 0x123456789ll},
    {"Elf.SetConfig(-1)", 275, {"4294967295"}, {}, 0},
    {"Register.Addr(\"R0\")", 256, {"R0"}, {}, 0x1E000E000ull, 0x1E000E000ll},
    // Project: configuration waits, the conditional waits, hex, flags.
    {"Project.SetDevice(\"STM32F407VG\")", 146, {"STM32F407VG"}, {Job(HT_SET_CONFIG_PARAM)}, 0},
    {"Project.SetJTAGConfig(0, 4)", 154, {"0", "4"}, {Job(HT_SET_CONFIG_PARAM)}, 0},
    {"Project.ConfigSWO(\"2000000\", \"168000000\")", 155, {"2000000", "168000000"}, {}, 0},
    {"Project.ConfigSWO(\"2000000\", \"168000000\")", 155, {"2000000", "168000000"}, {Job(HT_START_SWO)}, 0, 0, false, 4, 3},
    {"Project.SetDCX(0)", 159, {"0"}, {Job(HT_STOP_DCX)}, 0},
    {"Project.SetDCX(2)", 159, {"2"}, {Job(HT_START_DCX)}, 0},
    {"Project.AddFileAlias(\"\xC3\xA4.c\", \"/src/\xC3\xB6.c\")", 163, {"\xC3\xA4.c", "/src/\xC3\xB6.c"}, {}, 0},
    {"Project.SetTraceFile(\"t.bin\", 1000, 5)", 174, {"t.bin", "1000", "1"}, {}, 0},
    {"Project.SetTraceFile(\"t.bin\", 0, 0)", 174, {"t.bin", "0", "0"}, {}, 0},
    {"Project.DisableSessionSave(31)", 177, {"0x1F"}, {}, 0},
    {"Project.SetSimulatorCore(0)", 180, {"0x0"}, {}, 0},
    {"Project.SetDisassemblyPlugin(\"d.so\")", 167, {"d.so"}, {}, 0},
    // Snapshot: addresses with the fewest digits; a 64-bit register.
    {"Snapshot.SaveU32(0x20000000, 5)", 69, {"0x20000000", "0x5"}, {}, 0, 0, false, 8},
    {"Snapshot.ReadU32(0x8)", 73, {"0x8"}, {}, 0xDEADBEEFull, 0xDEADBEEFll},
    {"Snapshot.ReadReg(\"PC\")", 72, {"PC"}, {}, 0x1122334455667788ull, 0x1122334455667788ll},
    // Target: configuration commands; the register routine without the memory guard.
    {"Target.SetAccessWidth(4)", 250, {"4"}, {Job(HT_SET_CONFIG_PARAM)}, 0},
    {"Target.SetEndianess(1)", 251, {"1"}, {Job(HT_SET_CONFIG_PARAM)}, 0},
    {"Target.EraseChip()", 255, {}, {Job(HT_ERASE_CHIP)}, 0},
    {"Target.AddMemorySegment(\"RAM\", 0x20000000, 0x1000)", 253, {"RAM", "0x20000000", "0x1000"}, {}, 0},
    {"Target.GetReg(\"R1\")", 236, {"R1", "false"}, {}, 0x1122334455667788ull, 0x1122334455667788ll},
    {"Target.SetReg(\"R1\", 0x10)", 235, {"R1", "0x10", "false"}, {}, 0},
    // Debug: start-up wait as the result, halted wait, step waits, mode names.
    {"Debug.Connect()", 44, {}, {"startup"}, 0},
    {"Debug.Start()", 42, {}, {}, kMinusOne32, -1, true},  // failed: no start-up wait
    {"Debug.Continue()", 47, {}, {Job(HT_CONTINUE)}, 0},
    {"Debug.Halt()", 48, {}, {Job(HT_HALT), "halted"}, 0},
    {"Debug.StepOver()", 51, {}, {Job(HT_STEP_OVER), Job(HT_STEP_INST)}, 0},
    {"Debug.SetNextStatement(\"main.c:12\")", 54, {"main.c:12"}, {Job(HT_WRITE_REGS)}, 0},
    {"Debug.SetResetMode(RM_BREAK_AT_MAIN)", 56, {"RM_BREAK_AT_SYMBOL"}, {}, 0},
    {"Debug.SetConnectMode(CM_ATTACH)", 57, {"CM_ATTACH"}, {}, 0},
    {"Debug.SetConnectMode(3)", 57, {""}, {}, 0},
    {"Debug.IsHalted()", 59, {}, {}, 1, 1},
    {"Debug.SaveSnapshot(\"s.hsnap\", 3)", 61, {"s.hsnap", "3"}, {}, 0},
    // Break: the breakpoint-window wait, names of access type, size and type, padding.
    {"Break.SetOnSrc(\"main.c:5\")", 206, {"main.c:5"}, {"bpwin"}, 0},
    {"Break.SetOnSrcEx(\"main.c:5\", 257)", 207, {"main.c:5", ""}, {"bpwin"}, 0},
    {"Break.SetEx(0x08000100, 257)", 222, {"0x08000100", "BP_TYPE_HARD"}, {"bpwin"}, 0},
    {"Break.SetType(\"main\", 257)", 232, {"main", "1"}, {"bpwin"}, 0},
    {"Break.Set(0x08000100)", 221, {"0x0000000008000100"}, {"bpwin"}, 0, 0, false, 8},
    {"Break.SetOnData(0x20000000, 0, AT_READ_WRITE, AW_WORD, 0x10, 0xFF)", 213,
     {"0x20000000", "0x00000000", "AT_READ_WRITE", "AW_WORD", "0x10", "0x000000FF"}, {"bpwin"}, 0},
    {"Break.SetOnSymbol(\"counter\", AT_WRITE_ONLY, AW_BYTE, 0x10, 0xFF)", 217,
     {"counter", "AT_WRITE_ONLY", "AW_BYTE", "0x10", "0x000000FF"}, {"bpwin"}, 0},
    {"Break.SetOnSymbol(\"counter\", 7, 3, 0, 0xFF)", 217, {"counter", "", "", "0x0", "0x00000000000000FF"},
     {"bpwin"}, 0, 0, false, 8},
    {"Break.EditOnSymbol(\"counter\", AT_READ_ONLY, AW_ANY, 0x10, 0xFF)", 230,
     {"counter", "AT_READ_ONLY", "AW_ANY", "0x10", "0x000000FF"}, {"bpwin"}, 0, 0, false, 8},
    {"Break.Edit(\"main.c:5\", \"x > 1\", 1, 2, \"task\", \"msg\", \"box\")", 228,
     {"main.c:5", "x > 1", "1", "2", "task", "msg", "box"}, {}, 0},
    {"Break.SetCmdOnAddr(0x08000100, \"OnHit\")", 234, {"0x08000100", "OnHit"}, {"bpwin"}, 0},
    {"Break.ClearAll()", 226, {}, {}, kMinusOne32, -1, true},
    // Exec: GUI events during the connect wait, the halted wait after a reset, stored results.
    {"Exec.Connect()", 257, {}, {Job(HT_CONNECT, true)}, 0},
    {"Exec.Reset()", 258, {}, {Job(HT_RESET), "halted"}, 0},
    {"Exec.Download(\"a.hex\")", 259, {"a.hex"}, {Job(HT_BEGIN_DOWNLOAD), Job(HT_WRITE_MEM), Job(HT_END_DOWNLOAD)}, 0},
    {"Exec.Command(\"SetSpeed 4000\")", 260, {"SetSpeed 4000"}, {Job(HT_EXEC_HOLVEX_CMD)}, 0},
    {"Exec.HolvexScriptFunc(\"Init\", \"1,2\")", 262, {"Init", "1,2"}, {}, 9, 9},
    {"Exec.HolvexScriptFunc(\"Init\", \"\")", 262, {"Init", ""}, {}, kMinusOne32, -1, true},
    // Retired command names call the same function.
    {"Watch(\"x\")", 290, {"x"}, {}, 0},
    {"Window.SetNumberBase(\"Watch1\", 16)", 117, {"Watch1", "16"}, {}, 0},
};

TEST_F(ScriptApi, CommandsFromAProjectScript) {
    std::vector<std::string> calls;
    for (const Case& c : kCases) calls.push_back(c.call);
    LoadCalls(calls);
    SYSVAR_ENTRY* traceSource = SYSVAR_GetById(VAR_TRACE_SOURCE);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        QStringList got;
        bool ran = false;
        Slot(c.id, [&] {
            ran = true;
            got = GetActionParameters(c.id);
            if (c.fails) ReportActionError(c.id, QStringLiteral("refused"));
            else SetActionResult(c.id, c.stored);
        });
        ResetActionInvocation(c.id);
        ClearActionData(c.id);
        SetActionResult(c.id, c.unavailable ? 0 : -99);  // nothing stored yet by this run
        if (c.unavailable) SetActionAvailable(c.id, false);
        CORE_AddrSize = uint32_t(c.width);
        SYSVAR_SetValue(traceSource, uint64_t(c.traceSource), false);
        g_Waits.clear();
        const uint64_t result = Call(i);
        SetActionAvailable(c.id, true);
        SYSVAR_SetValue(traceSource, 0, false);
        EXPECT_EQ(ran, !c.unavailable) << c.call;
        if (!c.unavailable) EXPECT_EQ(got, c.texts) << c.call << ": " << got.join('|').toStdString();
        EXPECT_EQ(g_Waits, c.waits) << c.call;
        EXPECT_EQ(result, c.result) << c.call << std::hex << ": 0x" << result;
        slots_.remove(c.id);
    }
}

// The memory and register commands run through the shared target routines: the
// texts their actions get (addresses padded to the address width, values cut to
// their width), the value the script sees by the stored result and bytes; behind
// the memory guard nothing runs while the main window closes.
TEST_F(ScriptApi, MemoryCommandsThroughTheirRoutines) {
    const struct {
        const char* call;
        int id;
        QStringList texts;
        qint64 stored;
        QByteArray data;
        uint64_t result;
    } cases[] = {
        {"Target.ReadU8(0x20000000)", 244, {"0x20000000", "false"}, 1, QByteArray("\xAB", 1), 0xAB},
        {"Target.ReadU16(0x20000002)", 243, {"0x20000002", "false"}, 2, QByteArray(), 0},  // no bytes stored
        {"Target.ReadU32(0x20000004)", 242, {"0x20000004", "false"}, 4, QByteArray("\x01\x02\x03\x04", 4), 0x04030201},
        {"Target.ReadU32(0x20000004)", 242, {"0x20000004", "false"}, 0, QByteArray(), 0xFFFFFFFF},
        {"Target.ReadU64(0x20000008)", 241, {"0x20000008", "false"}, 8, QByteArray("\x88\x77\x66\x55\x44\x33\x22\x11", 8),
         0x1122334455667788ull},
        {"Target.WriteU8(0x20000000, 0x1FF)", 240, {"0x20000000", "0xFF", "false"}, 0, QByteArray(), 0},
        {"Target.WriteU16(0x20000000, 0x12345)", 239, {"0x20000000", "0x2345", "false"}, 0, QByteArray(), 0},
        {"Target.WriteU32(0x20000000, 0xFFFFFFFF)", 238, {"0x20000000", "0xFFFFFFFF", "false"}, 0, QByteArray(), 0},
        {"Target.WriteU64(0x20000000, 0x1122334455667788)", 237, {"0x20000000", "0x1122334455667788", "false"}, 0,
         QByteArray(), 0},
        {"Target.FillMemory(0x20000000, 16, 0x1A5)", 246, {"0x20000000", "0x10", "0xA5"}, 0, QByteArray(), 0},
        {"Target.FillMemoryEx(0x20000000, 16, 2, 0x1234)", 247, {"0x20000000", "0x10", "0x2", "0x1234"}, 0, QByteArray(), 0},
        {"Target.ReadMemory(0x20000000, 0x10)", 245, {"0x20000000", "0x10", "false"}, 16, QByteArray(16, '\0'), 16},
        {"Target.SaveMemory(\"/tmp/m\xC3\xA4.bin\", 0x20000000, 4)", 248, {"/tmp/m\xC3\xA4.bin", "0x20000000", "0x4"}, 0,
         QByteArray(), 0},
        {"Target.LoadMemory(\"m.bin\", 0x20000000)", 249, {"m.bin", "0x20000000"}, 0, QByteArray(), 0},
    };
    std::vector<std::string> calls;
    for (const auto& c : cases) calls.push_back(c.call);
    LoadCalls(calls);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        QStringList got;
        Slot(c.id, [&] {
            got = GetActionParameters(c.id);
            SetActionResult(c.id, c.stored);
            SetActionResultData(c.id, c.data);
        });
        EXPECT_EQ(Call(i), c.result) << c.call;
        EXPECT_EQ(got, c.texts) << c.call << ": " << got.join('|').toStdString();
        slots_.remove(c.id);
    }
    // The guard: while the main window closes nothing runs and reads give all ones.
    g_MainWindowClosing = true;
    const int before = Runs(242) + Runs(238);
    EXPECT_EQ(Call(3), 0xFFFFFFFFu);
    EXPECT_EQ(Call(7), kMinusOne32);
    g_MainWindowClosing = false;
    EXPECT_EQ(Runs(242) + Runs(238), before);
}

// A string parameter that does not point into the script heap: message 71 names
// the command, the action stays untouched and the result is -1.
TEST_F(ScriptApi, StringOutsideTheScriptHeap) {
    LoadCalls({"0"});  // a heap to check against
    const struct {
        ScriptNativeFn fn;
        int id;
        const char* command;
        int64_t result;
    } cases[] = {
        {&HAPI::Native::FileOpenGen, 2, "FileOpen", int64_t(kMinusOne32)},
        {&HAPI::Native::FindSrcFileGen, 34, "FindSrcFile", int64_t(kMinusOne32)},
        {&HAPI::Native::BreakSetCommandOnAddrGen, 234, "BreakSetCommandOnAddr", int64_t(kMinusOne32)},
        {&HAPI::Native::TargetGetRegGen, 236, "TargetGetReg", -1},  // a 64-bit result
    };
    for (const auto& c : cases) {
        g_Errors.clear();
        const int before = Runs(c.id);
        const uint64_t args[2] = {5, 5};
        // BreakSetCmdOnAddr's string is its second parameter; the others' the first.
        EXPECT_EQ(c.fn(args, c.id == 234 ? 2 : 1), c.result) << c.command;
        EXPECT_EQ(Runs(c.id), before) << c.command;
        ASSERT_EQ(g_Errors.size(), 1) << c.command;
        EXPECT_TRUE(g_Errors[0].contains(QStringLiteral("String argument expected in command \"%1\": 0x5 (5)")
                                             .arg(QLatin1String(c.command))))
            << g_Errors[0].toStdString();
    }
    // Strings that are not checked reach their action as they are.
    g_Errors.clear();
    QStringList got;
    Slot(144, [&] { got = GetActionParameters(ID_PROCESS_EXEC); });
    const char* cmd = "true";
    const uint64_t args[3] = {reinterpret_cast<uintptr_t>(cmd), reinterpret_cast<uintptr_t>(cmd), 10};
    HAPI::Native::ProcessExecGen(args, 3);
    EXPECT_EQ(got, (QStringList{"true", "true", "10"}));
    EXPECT_TRUE(g_Errors.isEmpty()) << g_Errors.join('\n').toStdString();
}

// Edit.Preference and Edit.SysVar through their routines: a refused value is the
// script's failure; ids outside the table run nothing.
TEST_F(ScriptApi, PreferencesAndSystemVariables) {
    LoadCalls({"Edit.Preference(PREF_TERMINAL_DATA_LIMIT, 4096)", "Edit.Preference(128, 1)",
               "Edit.SysVar(VAR_BREAK_AT_THIS_SYMBOL, \"main\")", "Edit.SysVar(128, 0)"});
    QStringList got;
    bool refuse = false;
    Slot(22, [&] {
        got = GetActionParameters(ID_EDIT_PREFERENCE);
        if (refuse) ReportActionError(ID_EDIT_PREFERENCE, QStringLiteral("Invalid value"));
        else SetActionResult(ID_EDIT_PREFERENCE, 0);
    });
    EXPECT_EQ(Call(0), 0u);
    EXPECT_EQ(got.value(0), QStringLiteral("PREF_TERMINAL_DATA_LIMIT"));
    refuse = true;
    EXPECT_EQ(Call(0), kMinusOne32);  // the action's result, not "the id was accepted"
    const int preferenceRuns = Runs(22);
    EXPECT_EQ(Call(1), kMinusOne32);
    EXPECT_EQ(Runs(22), preferenceRuns);

    QStringList sysvar;
    Slot(23, [&] {
        sysvar = GetActionParameters(ID_EDIT_SYS_VAR);
        SetActionResult(ID_EDIT_SYS_VAR, 0);
    });
    EXPECT_EQ(Call(2), 0u);
    EXPECT_EQ(sysvar, (QStringList{"VAR_BREAK_AT_THIS_SYMBOL", "main"}));
    const int sysvarRuns = Runs(23);
    EXPECT_EQ(Call(3), kMinusOne32);
    EXPECT_EQ(Runs(23), sysvarRuns);
    SYSVAR_ResetAll();
}

// Every script row is registered with its prototype, each retired command name
// too; rows without an implementation stay out.
TEST_F(ScriptApi, RegistrationCoversTheTable) {
    LoadCalls({"0"});
    int rows = 0, aliases = 0, unbound = 0;
    for (int id = 0; id < kActionIdCount; ++id) {
        const CActionInfo& row = GetActionInfoRef(id);
        if (row.id != id || row.prototype.isEmpty()) continue;
        if (!row.apiFunction) {
            ++unbound;
            continue;
        }
        ++rows;
        aliases += int(GetCommandAliasPrototypes(id).size());
    }
    EXPECT_EQ(rows, 242);
    EXPECT_EQ(unbound, 8);
    // Each load enters them all.
    static int entered = 0;
    SetScriptApiRegistrar([] { entered = RegisterApiFunctions(); });
    LoadCalls({"0"});
    EXPECT_EQ(entered, rows + aliases);
    EXPECT_GT(aliases, 0);
    // A row without implementation is no script function.
    LoadCalls({"Edit.SelectAll()"});
    int64_t result = 0;
    EXPECT_NE(CallScriptFunction(QStringLiteral("C0"), 1000, {}, &result), 0);
}

}  // namespace
