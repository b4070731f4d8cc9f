// The script commands' target access against kelvo-sim serving demofirm (a
// Cortex-M4, flash at 0x08000000, RAM at 0x20000000) through the GDB client:
// sized reads through the main window's Target.Read commands compared with the
// image binutils makes of the same ELF, writes cut to their width, the memory
// guard while the target runs, the halted and start-up waits; fills, a saved
// memory file, a loaded data file and a written register run from a project
// script and read back by gdb-multiarch; system variables and preferences.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstring>
#include <fstream>

#include "action_ids.h"
#include "app_log.h"
#include "data_sample_store.h"
#include "power_sample_store.h"
#include "action_invocation.h"
#include "script_host.h"
#include "script_target_access.h"
#include "sim_session.h"
#include "sysvar.h"
#include "trace_store.h"

namespace kelvo::test {
namespace {

using TargetAccessOnSim = SimSession;

TEST_F(TargetAccessOnSim, SizedReadsMatchTheImage) {
    const std::string image = Image();
    ASSERT_GE(image.size(), 64u);
    const struct {
        quint64 offset;
        int size;
    } cases[] = {{0, 4}, {4, 4}, {8, 8}, {6, 2}, {5, 1}, {13, 1}, {16, 8}};
    for (const auto& c : cases) {
        quint8 bytes[8] = {};
        const qint64 result = ReadTargetValue(kFlash + c.offset, c.size, bytes, false);
        EXPECT_EQ(result, c.size) << c.offset;
        EXPECT_EQ(ScriptReadValue(c.size, result, bytes), LittleEndian(image, c.offset, c.size))
            << "offset " << c.offset << " size " << c.size;
    }
    quint8 bytes[8] = {};
    EXPECT_EQ(ReadTargetValue(kFlash, 3, bytes, false), -1);  // no such command width
}

TEST_F(TargetAccessOnSim, WritesAreCutToTheirWidth) {
    EXPECT_GE(WriteTargetValue(kRam, 4, 0x11223344, false), 0);
    EXPECT_GE(WriteTargetValue(kRam, 1, 0x1FF, false), 0);       // only 0xFF
    EXPECT_GE(WriteTargetValue(kRam + 2, 2, 0xABCDEF, false), 0);  // only 0xCDEF
    quint8 bytes[8] = {};
    ASSERT_EQ(ReadTargetValue(kRam, 4, bytes, false), 4);
    EXPECT_EQ(ScriptReadValue(4, 4, bytes), 0xCDEF33FFu);
    EXPECT_GE(WriteTargetValue(kRam, 8, 0x0102030405060708ull, false), 0);
    ASSERT_EQ(ReadTargetValue(kRam, 8, bytes, false), 8);
    EXPECT_EQ(ScriptReadValue(8, 8, bytes), 0x0102030405060708ull);
}

TEST_F(TargetAccessOnSim, GuardAndWaitsFollowTheTarget) {
    EXPECT_TRUE(CanAccessTargetMemory());
    EXPECT_TRUE(WaitForTargetHaltedOrTO());
    // Connected, and the initial program operation not done yet: start-up pending.
    SYSVAR_SetValue(SYSVAR_GetById(7), 0, false);
    EXPECT_TRUE(IsDebugSessionStartupPending());
    SYSVAR_SetValue(SYSVAR_GetById(7), 1, false);
    EXPECT_FALSE(IsDebugSessionStartupPending());
    EXPECT_EQ(WaitForDebugSessionStartupCompletion(), 0);

    ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dev_->halted.load(); }, 5000));
    EXPECT_FALSE(WaitForTargetHaltedOrTO());  // gives up after 100 ms
    // The GDB server reads memory while the target runs: the guard lets the read through.
    ASSERT_TRUE(dev_->IsBMASupported());
    EXPECT_TRUE(CanAccessTargetMemory());
    quint8 bytes[4] = {};
    EXPECT_EQ(ReadTargetValue(kFlash, 4, bytes, false), 4);
    // Closing the main window ends a wait at once.
    g_MainWindowClosing = true;
    EXPECT_FALSE(CanAccessTargetMemory());
    EXPECT_FALSE(WaitForTargetHaltedOrTO());
    g_MainWindowClosing = false;
    ASSERT_EQ(Run(Job(HT_HALT)), 0);
}

// The script commands of this test, as the script API will register them:
// strings arrive as addresses in the script heap.
const char* Text(uint64_t argument) { return reinterpret_cast<const char*>(uintptr_t(argument)); }

void RegisterTargetCommands() {
    struct Row {
        ScriptNativeFn fn;
        const char* prototype;
        bool unchecked;
    } rows[] = {
        {[](const uint64_t* a, int) -> int64_t { return FillTargetMemory(a[0], uint32_t(a[1]), uint8_t(a[2])); },
         "__api__ int Target.FillMemory (__int64 Addr, unsigned int Size, unsigned char Value);", false},
        {[](const uint64_t* a, int) -> int64_t {
             return FillTargetMemoryEx(a[0], uint32_t(a[1]), uint8_t(a[2]), a[3]);
         },
         "__api__ int Target.FillMemoryEx (__int64 Addr, unsigned int Size, unsigned char Width, __int64 Value);",
         false},
        {[](const uint64_t* a, int) -> int64_t { return SaveTargetMemory(Text(a[0]), a[1], uint32_t(a[2])); },
         "__api__ int Target.SaveMemory (const char* sFilePath, __int64 Addr, unsigned int Size);", false},
        {[](const uint64_t* a, int) -> int64_t { return LoadTargetMemory(Text(a[0]), a[1]); },
         "__api__ int Target.LoadMemory (const char* sFilePath, __int64 Addr);", false},
        {[](const uint64_t* a, int) -> int64_t { return WriteTargetRegister(Text(a[0]), a[1], false); },
         "__api__ int Target.SetReg (const char* sRegName, unsigned int Value);", false},
        {[](const uint64_t* a, int) -> int64_t { return int64_t(ReadTargetRegister(Text(a[0]), false)); },
         "__api__ int Target.GetReg (const char* sRegName);", false},
        {[](const uint64_t* a, int) -> int64_t { return HAPI::EditSysVar(int(a[0]), a[1]); },
         "__api__ int Edit.SysVar (int VarID, __int64 Value);", true},
    };
    for (const Row& r : rows) RegisterApiFunction(r.fn, QString::fromLatin1(r.prototype), r.unchecked, true);
}

std::string Hex(const std::string& bytes) {
    std::string text;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", c);
        text += b;
    }
    return text;
}

TEST_F(TargetAccessOnSim, ScriptCommandsReadBackThroughGdb) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string saved = (dir_ / "saved.bin").string();
    const std::string loadFile = (dir_ / "load.bin").string();
    {
        std::ofstream out(loadFile, std::ios::binary);
        out << "LOADED-DATA";
    }
    SetScriptApiRegistrar(RegisterTargetCommands);
    const std::string script =
        "U64 F(void) {\n"
        "  U64 failures;\n"
        "  failures = 0;\n"
        "  if (Target.FillMemory(0x20000400, 8, 0x1A5) < 0) { failures = failures + 1; }\n"
        "  if (Target.FillMemoryEx(0x20000408, 5, 2, 0x1234) < 0) { failures = failures + 1; }\n"
        "  if (Target.FillMemoryEx(0x20000410, 7, 3, 0xAABBCC) < 0) { failures = failures + 1; }\n"
        "  if (Target.LoadMemory(\"" + loadFile + "\", 0x20000418) < 0) { failures = failures + 1; }\n"
        "  if (Target.SetReg(\"R3\", 0x12345678) < 0) { failures = failures + 1; }\n"
        "  if (Target.SaveMemory(\"" + saved + "\", 0x20000400, 0x24) < 0) { failures = failures + 1; }\n"
        "  if (Target.GetReg(\"r3\") != 0x12345678) { failures = failures + 0x100; }\n"
        "  return failures;\n"
        "}\n";
    ASSERT_EQ(LoadProjectScript(QString::fromStdString(script)), 0) << FormatScriptError().toStdString();
    int64_t failures = -1;
    ASSERT_EQ(CallScriptFunction(QStringLiteral("F"), 1000, {}, &failures), 0) << FormatScriptError().toStdString();
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
    EXPECT_EQ(failures, 0);

    const std::string expected = std::string(8, '\xA5') + "\x34\x12\x34\x12\x34" + std::string(3, '\0') +
                                 "\xCC\xBB\xAA\xCC\xBB\xAA\xCC" + std::string(1, '\0') + "LOADED-DATA";
    // The saved file holds exactly the range; gdb-multiarch, connected after us,
    // dumps the same bytes and sees the register.
    const std::string file = ReadFile(saved);
    ASSERT_EQ(file.size(), 0x24u);
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    const std::string dumped = (dir_ / "gdb.bin").string();
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-nx", "-batch", "-ex", "set architecture armv7e-m", "-ex",
                                    "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                    "dump binary memory " + dumped + " 0x20000400 0x20000424", "-ex",
                                    "info registers r3", "-ex", "detach"});
    ASSERT_EQ(gdb.exitCode, 0) << gdb.out << gdb.err;
    EXPECT_EQ(Hex(file), Hex(ReadFile(dumped)));
    EXPECT_NE(gdb.out.find("0x12345678"), std::string::npos) << gdb.out;
    // Bytes the commands did not touch are whatever RAM held; compare the written ones.
    for (size_t i = 0; i < expected.size() && i < file.size(); ++i)
        if (i < 0x0D || (i >= 0x10 && i < 0x17) || i >= 0x18)
            EXPECT_EQ(uint8_t(file[i]), uint8_t(expected[i])) << "offset " << i;
}

TEST_F(TargetAccessOnSim, FillCommandArgumentsAreChecked) {
    struct Case {
        QStringList arguments;
        const char* error;  ///< empty: accepted
    } cases[] = {
        // address, size, width, value
        {{"0x20000400", "4", "1", "0"}, ""},
        {{"0x20000400", "4", "3", "0"}, ""},
        {{"0x20000400", "4", "8", "0"}, ""},
        {{"0x20000400", "4", "0x101", "0"}, ""},  // 257 reads as width 1
        {{"0x20000400", "4", "0", "0"}, "Invalid parameter: 0"},
        {{"0x20000400", "4", "5", "0"}, "Invalid parameter: 5"},
        {{"xyz", "4", "1", "1"}, "Invalid parameter: xyz"},
        {{"0x20000400", "many", "1", "1"}, "Invalid parameter: many"},
        {{"0x20000400", "4", "1", "lots"}, "Invalid parameter: lots"},
    };
    for (const Case& c : cases) {
        QVariantList args;
        for (const QString& a : c.arguments) args << a;
        ExecuteActionEx(ID_TARGET_FILL_MEMORY_EX, args);
        const QString error = GetActionFailureText(ID_TARGET_FILL_MEMORY_EX);
        if (*c.error) EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.arguments.join(',').toStdString();
        else EXPECT_TRUE(error.isEmpty()) << c.arguments.join(',').toStdString() << ": " << error.toStdString();
    }
    // Size 0 opens the file, then there is nothing to hold the bytes: the
    // failed dump leaves no file behind.
    const std::string path = (dir_ / "empty.bin").string();
    ExecuteActionEx(ID_TARGET_SAVE_MEMORY, {QString::fromStdString(path), "0x20000400", "0"});
    EXPECT_TRUE(GetActionFailureText(ID_TARGET_SAVE_MEMORY).contains(QLatin1String("Out of memory"))) << GetActionFailureText(ID_TARGET_SAVE_MEMORY).toStdString();
    EXPECT_FALSE(std::filesystem::exists(path));
    // Unknown registers are refused; SetReg needs a number.
    ExecuteActionEx(ID_TARGET_SET_REG, {"NoSuchReg", "1"});
    EXPECT_TRUE(GetActionFailureText(ID_TARGET_SET_REG).contains(QLatin1String("Invalid parameter"))) << GetActionFailureText(ID_TARGET_SET_REG).toStdString();
    ExecuteActionEx(ID_TARGET_SET_REG, {"R0", "one"});
    EXPECT_TRUE(GetActionFailureText(ID_TARGET_SET_REG).contains(QLatin1String("Not a number"))) << GetActionFailureText(ID_TARGET_SET_REG).toStdString();
}

TEST_F(TargetAccessOnSim, SystemVariablesFromScripts) {
    SYSVAR_ResetAll();
    QSignalSpy edited(window_, &CMainWindow::SysVarEdited);
    EXPECT_EQ(HAPI::EditSysVar(128, 1), -1);
    EXPECT_EQ(edited.count(), 0) << "an id out of range runs nothing";
    // A number for a 32-bit variable keeps its low 32 bits; for a 64-bit one all 64.
    EXPECT_GE(HAPI::EditSysVar(VAR_SWO_PORTMASK, 0x1FFFFFFFFull), 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_SWO_PORTMASK), 0xFFFFFFFFu);
    EXPECT_GE(HAPI::EditSysVar(VAR_TRACE_CORE_CLOCK, 0x123456789ABull), 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_CORE_CLOCK), 0x123456789ABull);
    // A number for a string variable stores nothing, and the command still runs.
    const QString symbol = SYSVAR_GetString(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL));
    const int before = edited.count();
    EXPECT_GE(HAPI::EditSysVar(VAR_BREAK_AT_THIS_SYMBOL, 42), 0);
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)), symbol);
    EXPECT_EQ(edited.count(), before + 1);

    // Texts from the script heap are parsed by the variable's type.
    SetScriptApiRegistrar(RegisterTargetCommands);
    ASSERT_EQ(LoadProjectScript(QStringLiteral("U64 F(void) {\n"
                                               "  Edit.SysVar(5, \"0x10000000A\");\n"
                                               "  return Edit.SysVar(2, \"reset_handler\");\n"
                                               "}\n")),
              0)
        << FormatScriptError().toStdString();
    int64_t result = -1;
    ASSERT_EQ(CallScriptFunction(QStringLiteral("F"), 1000, {}, &result), 0) << FormatScriptError().toStdString();
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
    EXPECT_GE(result, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_BREAK_AT_THIS_PC), 0x10000000Aull);
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)).toStdString(), "reset_handler");

    // Preferences: 64 bits kept; an unknown id refused.
    QSignalSpy preference(window_, &CMainWindow::UserPreferenceEdited);
    EXPECT_EQ(EditPreference(PREF_DATA_SAMPLING_DATA_LIMIT, 0x123456789ABLL), 0);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_DATA_SAMPLING_DATA_LIMIT), 0x123456789ABull);
    EXPECT_EQ(preference.count(), 1);
    EXPECT_EQ(EditPreference(128, 1), -1);
    SYSVAR_ResetAll();
}

struct SamplingLog {
    static inline QStringList lines;
    static void Sink(const QString& line, int) { lines << line; }
};

// A sampling store's size is a preference of any size: one that no machine's
// memory holds leaves that store empty with one warning, and the session goes
// on; a size the memory holds is then taken as before.
TEST_F(TargetAccessOnSim, SamplingStoresTakeOnlyWhatTheMemoryHolds) {
    const struct {
        int id;
        long long huge;
        const char* says;
        long long sane;
        const TraceFifo* store;
        uint64_t saneBytes;
    } cases[] = {
        {PREF_DATA_SAMPLING_DATA_LIMIT, 0x123456789ABLL,
         "Data limit (KB) 1250999896491 is more than a quarter of this machine's memory", 16, &DataSampleFifo, 16000},
        {PREF_MAX_POWER_SAMPLES, 0x0FFFFFFFFFFFFFFFLL,
         "Maximum sample count 1152921504606846975 is more than a quarter of this machine's memory", 1000, &PowerSampleFifo,
         8000},
    };
    for (const char* window : {"Data Sampling", "Power Sampling"})
        ASSERT_TRUE(RunActionEx(ID_WINDOW_SHOW, {QString::fromLatin1(window)}).ok) << window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        SamplingLog::lines.clear();
        LogSetConsoleSink(SamplingLog::Sink);
        EXPECT_EQ(EditPreference(c.id, c.huge), 0);
        LogSetConsoleSink(nullptr);
        EXPECT_EQ(SamplingLog::lines.filter(QString::fromUtf8(c.says)).size(), 1) << SamplingLog::lines.join(u'\n').toStdString();
        EXPECT_EQ(c.store->size, 0u);
        EXPECT_EQ(c.store->buffer, nullptr);
        EXPECT_EQ(EditPreference(c.id, c.sane), 0);
        EXPECT_GE(c.store->size, c.saneBytes);
        EXPECT_NE(c.store->buffer, nullptr);
    }
    SYSVAR_ResetAll();
}

// The instruction trace grows up to its limit while the target runs: the largest
// limit keeps as many instructions as a quarter of the memory the kernel reports
// holds (an address and a timestamp record, 24 bytes, each), with one warning; the
// variable keeps what was set, and a limit the memory holds is kept as it stands.
TEST_F(TargetAccessOnSim, TheTraceLimitKeepsOnlyWhatTheMemoryHolds) {
    uint64_t totalKib = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;)
        if (key == "MemTotal:") meminfo >> totalKib;
    ASSERT_GT(totalKib, 0u);
    const uint64_t held = totalKib * 1024 / 4 / 24;
    SamplingLog::lines.clear();
    LogSetConsoleSink(SamplingLog::Sink);
    EXPECT_GE(HAPI::EditSysVar(VAR_TRACE_MAX_INST_CNT, ~0ull), 0);
    LogSetConsoleSink(nullptr);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT), ~0ull);
    // The kernel counts in KiB, the limit in pages: a page's worth apart at most.
    EXPECT_NEAR(double(TRC_GetMaxInstCount()), double(held), 4096.0 / 24 + 1);
    EXPECT_EQ(SamplingLog::lines
                  .filter(QStringLiteral("Maximum number of traced instructions 18446744073709551615 is more than a "
                                         "quarter of this machine's memory holds: the newest %1 are kept")
                              .arg(TRC_GetMaxInstCount()))
                  .size(),
              1)
        << SamplingLog::lines.join(u'\n').toStdString();
    EXPECT_GE(HAPI::EditSysVar(VAR_TRACE_MAX_INST_CNT, 5000000), 0);
    EXPECT_EQ(TRC_GetMaxInstCount(), 5000000u);
    SYSVAR_ResetAll();
    EXPECT_GE(HAPI::EditSysVar(VAR_TRACE_MAX_INST_CNT, TRC_DEFAULT_MAX_INSTS), 0);
}

TEST_F(TargetAccessOnSim, BreakpointWindowWait) {
    // Nothing pending (no breakpoint window registered): true at once.
    EXPECT_TRUE(WaitForBpWinUpdateComplete());
    static int pending = 0;
    SetBreakpointWindowPendingSource([] { return pending; });
    pending = 1;
    QTimer::singleShot(50, [] { pending = 0; });
    EXPECT_TRUE(WaitForBpWinUpdateComplete());
    pending = 1;
    g_MainWindowClosing = true;
    EXPECT_FALSE(WaitForBpWinUpdateComplete());
    g_MainWindowClosing = false;
    pending = 0;
    SetBreakpointWindowPendingSource(nullptr);
}

TEST(ScriptReadValues, FailureValuesByWidth) {
    const quint8 bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90};
    const struct {
        int size;
        qint64 result;
        quint64 value;
    } cases[] = {
        {8, 8, 0x90ABCDEF12345678ull}, {8, 0, 0x90ABCDEF12345678ull}, {8, -1, ~0ull},
        {4, 4, 0x12345678u},           {4, 0, 0xFFFFFFFFu},           {4, -1, 0xFFFFFFFFu},
        {2, 2, 0x5678u},               {2, 0, 0x5678u},               {2, -1, 0xFFFFu},
        {1, 1, 0x78u},                 {1, -1, 0xFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptReadValue(c.size, c.result, bytes), c.value) << c.size << "/" << c.result;
}

}  // namespace
}  // namespace kelvo::test
