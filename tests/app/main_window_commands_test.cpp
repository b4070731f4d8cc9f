// The command slots of the debug road offscreen, without a target: the frame's
// argument readers and state checks, the mode commands, the step and run-to
// commands up to the job they queue, the utility and script commands, and the
// target, interface and simulator settings as the device controller's worker
// applies them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <mutex>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "arm_binutils.h"
#include "console_window.h"
#include "device.h"
#include "device_test_util.h"
#include "device_config.h"
#include "device_job.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "enum_names.h"
#include "file_finder.h"
#include "project.h"
#include "register_window.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "script_command_runs.h"
#include "memory_map.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "script_host.h"
#include "script_api_host.h"
#include "sysvar.h"
#include "timeline_window.h"
#include "simulator_launch.h"
#include "trace_analysis.h"
#include "trace_store.h"
#include "unattended_gate.h"

namespace {

using namespace kelvo::test;

QStringList g_LogLines;
void CollectLogLine(const QString& line, int) { g_LogLines << line; }

// The queued jobs of a type, in queue order, looked at while the worker waits.
std::vector<DEVICE_JOB> QueuedJobs(uint32_t type) {
    CDevice* device = CDevice::GetInstance();
    std::vector<DEVICE_JOB> jobs;
    const uint32_t ring = GetDefaultJobPriority(type);
    for (uint32_t n = 0;; ++n) {
        const int slot = device->FindQueuedJob(type, 3, n);
        if (slot < 0) break;
        jobs.push_back(device->ReadJobSlot(ring, uint32_t(slot)));
    }
    return jobs;
}


class CommandSlots : public MainWindowTest {
protected:
    void SetUp() override {
        // No device database: a device named here loads no core-support plug-in.
        // The probe library is then missing too, and its box would wait for a
        // person whenever a slot first binds it: the slots run as a script's,
        // unattended (the box is logged), as some cases below say again.
        unsetenv("KELVO_HOLVEX_INSTALL_PATH");
        MainWindowTest::SetUp();
        Unattended::SetUnattended(true);
        GDB_InstallHostInterface();
        SYSVAR_ResetAll();
        // Which commands a session without a core-support plug-in may run is the
        // action-state rules' concern; the slots are tested here.
        for (int id : {ID_DEBUG_START, ID_DEBUG_STOP, ID_DEBUG_RESET, ID_DEBUG_STEP_INTO, ID_DEBUG_STEP_OVER,
                       ID_DEBUG_STEP_OUT, ID_DEBUG_SET_NEXT_PC, ID_DEBUG_SET_NEXT_STMNT, ID_DEBUG_RUN_TO})
            SetActionAvailable(id, true);
        g_LogLines.clear();
        LogSetConsoleSink(CollectLogLine);
    }
    void TearDown() override {
        LogSetConsoleSink(nullptr);
        Unattended::SetUnattended(false);
        CDevice* device = CDevice::GetInstance();
        device->connected = 0;
        device->halted = 0;
        device->srcStepInProgress = 0;
        ELFW_Close();
        SYSVAR_ResetAll();
        MainWindowTest::TearDown();
    }
    int LogLinesWith(const QString& text) const {
        return int(std::count_if(g_LogLines.begin(), g_LogLines.end(), [&](const QString& l) { return l.contains(text); }));
    }
    // Runs a slot the way a script does and returns (value, error text).
    std::pair<qint64, QString> Run(int id, const QStringList& args = {}) { return kelvo::test::RunAsScript(id, args); }
    // The argument texts a slot left on its action.
    QStringList StoredAfter(int id, const QStringList& args, const std::function<void()>& slot) {
        return kelvo::test::ArgumentsLeftBy(id, args, slot);
    }
    static DEV_CONFIG Config() { return CDevice::GetInstance()->Config(); }
    // Waits until the worker applied the queued configuration.
    static bool Applied(const std::function<bool(const DEV_CONFIG&)>& done) {
        return QTest::qWaitFor([&] { return done(Config()); }, 5000);
    }
};

// ---- the frame --------------------------------------------------------------------------

// Every command of the debug road has its slot: none answers "Command disabled".
TEST_F(CommandSlots, EveryCommandOfTheRoadHasItsSlot) {
    const int ids[] = {2,   4,   6,   252, 253, 22,  23,  24,  25,  150, 161, 162, 163, 164, 175, 176, 250, 251, 254,  42,  43,  49,  50,  51,  52,  53,  54,  55,  56,  57,
                       81,  82,  83,  84,  85,  86,  144, 145, 146, 147, 148, 149, 151, 152, 153, 154,
                       180, 181, 182};
    QStringList missing;
    for (int id : ids) {
        QAction* action = GetAction(id);
        if (!action || !window->ConnectedActions().contains(action)) missing << QString::number(id);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}

TEST_F(CommandSlots, ModesByNameDisplayTextOrNumberAreStoredCanonically) {
    const struct {
        int id;
        const char* given;
        int variable;
        uint64_t value;
        const char* stored;
    } cases[] = {
        {ID_DEBUG_SET_RESET_MODE, "Reset & Run", VAR_RESET_MODE, 2, "RM_RESET_AND_RUN"},
        {ID_DEBUG_SET_RESET_MODE, "rm_reset_and_run", VAR_RESET_MODE, 2, "RM_RESET_AND_RUN"},
        {ID_DEBUG_SET_RESET_MODE, "2", VAR_RESET_MODE, 2, "RM_RESET_AND_RUN"},
        {ID_DEBUG_SET_RESET_MODE, "RM_RESET_HALT", VAR_RESET_MODE, 0, "RM_RESET_HALT"},
        {ID_DEBUG_SET_RESET_MODE, "reset & halt", VAR_RESET_MODE, 0, "RM_RESET_HALT"},
        {ID_DEBUG_SET_RESET_MODE, "RM_BREAK_AT_MAIN", VAR_RESET_MODE, 1, "RM_BREAK_AT_SYMBOL"},
        {ID_DEBUG_SET_CONNECT_MODE, "CM_ATTACH", VAR_CONNECT_MODE, 1, "CM_ATTACH"},
        {ID_DEBUG_SET_CONNECT_MODE, "1", VAR_CONNECT_MODE, 1, "CM_ATTACH"},
        // Any registered name of value 2 is as good as the mode's own.
        {ID_DEBUG_SET_CONNECT_MODE, "RM_RESET_AND_RUN", VAR_CONNECT_MODE, 2, "CM_ATTACH_HALT"},
        {ID_DEBUG_SET_CONNECT_MODE, "Attach & Halt Program", VAR_CONNECT_MODE, 2, "CM_ATTACH_HALT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto slot = [&] {
            if (c.id == ID_DEBUG_SET_RESET_MODE)
                window->OnActionDebugSetResetModeTriggered();
            else
                window->OnActionDebugSetConnectModeTriggered();
        };
        SYSVAR_SetValue(SYSVAR_GetById(c.variable), c.value == 0 ? 1 : 0, false);
        EXPECT_EQ(StoredAfter(c.id, {c.given}, slot), QStringList{c.stored});
        EXPECT_EQ(GetActionResult(c.id), 0);
        EXPECT_EQ(SYSVAR_GetValueU64(c.variable), c.value);
        EXPECT_EQ(Run(c.id, {c.given}).first, 0);
    }
    // A number that is no mode changes nothing, returns 0 and stores an empty text.
    const uint64_t before = SYSVAR_GetValueU64(VAR_RESET_MODE);
    EXPECT_EQ(StoredAfter(ID_DEBUG_SET_RESET_MODE, {"5"}, [&] { window->OnActionDebugSetResetModeTriggered(); }),
              QStringList{""});
    EXPECT_EQ(GetActionResult(ID_DEBUG_SET_RESET_MODE), 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), before);
    // Neither a name nor a number; one argument too many.
    EXPECT_EQ(Run(ID_DEBUG_SET_RESET_MODE, {"sometimes"}), std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(Run(ID_DEBUG_SET_RESET_MODE, {"1", "2"}), std::make_pair(qint64(-1), QString("Wrong parameter count.")));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), before) << "nothing performed";
    // A command that reports nothing returns 0 after a failed invocation.
    EXPECT_EQ(Run(ID_DEBUG_SET_RESET_MODE, {"RM_RESET_HALT"}), std::make_pair(qint64(0), QString()));
}

TEST_F(CommandSlots, AnEscapeErrorIsLoggedWithItsPositionAndTheTextStillPrinted) {
    RunActionEx(ID_UTIL_LOG, {QStringLiteral("abc\\")});
    EXPECT_EQ(LogLinesWith("Invalid escaped character '\\' found in parameter 1 at position 4"), 1)
        << g_LogLines.join('\n').toStdString();
    EXPECT_EQ(LogLinesWith("Util.Log"), 1) << "the usage line comes first";
    RunActionEx(ID_UTIL_LOG_HEX, {QStringLiteral("Value: "), QStringLiteral("0xFF")});
    EXPECT_EQ(LogLinesWith("Value: 0xFF"), 1);
    EXPECT_EQ(Run(ID_UTIL_LOG_HEX, {"a", "b", "c"}).second, "Wrong parameter count.");
    EXPECT_EQ(LogLinesWith("abc"), 1) << "three arguments print nothing";
}

// ---- session state --------------------------------------------------------------------

TEST_F(CommandSlots, StateChecksInTheirOrderAndTheNoEchoMarkOfSteps) {
    CDevice* device = CDevice::GetInstance();
    const struct {
        uint8_t connected, halted, stepping;
        const char* stepError;
        const char* stepOutError;
    } states[] = {
        {0, 0, 0, "Not connected.", "Not connected."},
        {0, 1, 1, "Not connected.", "Not connected."},
        {1, 0, 1, "Program is running.", "Program is running."},
        {1, 1, 1, "Step in progress.", ""},
    };
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    for (const auto& s : states) {
        SCOPED_TRACE(s.stepError);
        device->connected = s.connected;
        device->halted = s.halted;
        device->srcStepInProgress = s.stepping;
        for (int id : {ID_DEBUG_STEP_INTO, ID_DEBUG_STEP_OVER}) {
            SetActionParameters(id, {});
            BeginActionInvocation(id);
            if (id == ID_DEBUG_STEP_INTO)
                window->OnActionDebugStepIntoTriggered();
            else
                window->OnActionDebugStepOverTriggered();
            EXPECT_TRUE(IsActionDataCleared(id)) << "the console prints nothing";
            EXPECT_EQ(GetActionResult(id), -1);
            EXPECT_EQ(GetActionFailureText(id), s.stepError);
        }
        EXPECT_EQ(Run(ID_DEBUG_STEP_OUT).second, s.stepOutError);
    }
    // A step-out while a step is in progress is queued again.
    EXPECT_EQ(Run(ID_DEBUG_STEP_OUT).first, 0);
    EXPECT_EQ(QueuedJobs(HT_STEP_OUT).size(), 2u);
    device->connected = 0;
    EXPECT_EQ(Run(ID_DEBUG_START).second, "");
    device->connected = 1;
    EXPECT_EQ(Run(ID_DEBUG_START), std::make_pair(qint64(-1), QString("Already connected.")));
    EXPECT_EQ(Run(ID_DEBUG_RESET).first, 0);
    EXPECT_EQ(QueuedJobs(HT_RESET).size(), 1u);
    device->connected = 0;
    EXPECT_EQ(Run(ID_DEBUG_RESET).second, "Not connected.");
    EXPECT_EQ(Run(ID_DEBUG_STOP).second, "Not connected.");
    device->DropQueuedJobs();
}

// ---- locations --------------------------------------------------------------------------

TEST_F(CommandSlots, LocationsOfSetNextPCSetNextStatementAndRunTo) {
    KELVO_REQUIRE_PEER(KELVO_HEX_NAMES_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    const std::string elf = KELVO_HEX_NAMES_ELF;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
    const uint64_t add = NmSymbolAddress(elf, "add"), main = NmSymbolAddress(elf, "main");
    ASSERT_NE(add, ~0ull);
    ASSERT_NE(main, ~0ull);
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    device->connected = 1;
    const struct {
        int id;
        const char* given;
        uint64_t address;  // all ones: refused with "Invalid parameter"
    } cases[] = {
        {ID_DEBUG_SET_NEXT_PC, "0x20000100", 0x20000100},
        {ID_DEBUG_SET_NEXT_PC, "20000100", 0x20000100},
        {ID_DEBUG_SET_NEXT_PC, "main", ~0ull},
        {ID_DEBUG_SET_NEXT_PC, "add", 0xADD},
        {ID_DEBUG_SET_NEXT_STMNT, "main", main},
        {ID_DEBUG_SET_NEXT_STMNT, "add", add},  // the function, not 0xADD
        {ID_DEBUG_SET_NEXT_STMNT, "0xadd", 0xADD},
        {ID_DEBUG_SET_NEXT_STMNT, "no_such_function", ~0ull},
        {ID_DEBUG_RUN_TO, "add", add},
        {ID_DEBUG_RUN_TO, "0x8000", 0x8000},
        {ID_DEBUG_RUN_TO, "main", main},
        {ID_DEBUG_RUN_TO, "", ~0ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.given);
        const uint32_t type = c.id == ID_DEBUG_RUN_TO ? HT_RUN_TO : HT_WRITE_REGS;
        const size_t before = QueuedJobs(type).size();
        const auto [value, error] = Run(c.id, {c.given});
        const std::vector<DEVICE_JOB> jobs = QueuedJobs(type);
        if (c.address == ~0ull) {
            EXPECT_EQ(value, -1);
            EXPECT_EQ(error, "Invalid parameter.");
            EXPECT_EQ(jobs.size(), before);
            continue;
        }
        EXPECT_EQ(value, 0);
        ASSERT_EQ(jobs.size(), before + 1);
        const DEVICE_JOB& job = jobs.back();
        if (type == HT_RUN_TO) {
            EXPECT_EQ(job.Arg0, c.address);
            EXPECT_EQ(job.Arg1, ~0ull) << "no stack condition";
        } else {
            ASSERT_EQ(job.Arg0, 1u) << "one register";
            uint32_t index = 0;
            uint64_t written = 0;
            std::memcpy(&index, job.pDyn0, 4);
            std::memcpy(&written, job.pDyn1, 8);
            EXPECT_EQ(index, 15u) << "the program counter";
            EXPECT_EQ(written, c.address);
        }
    }
    // Run-to does not look at the target's state: a running target is accepted.
    device->halted = 0;
    EXPECT_EQ(Run(ID_DEBUG_RUN_TO, {"main"}).first, 0);
    device->connected = 0;
    EXPECT_EQ(Run(ID_DEBUG_RUN_TO, {"main"}).second, "Not connected.");
    device->DropQueuedJobs();
}

// demofirm's line table and its debug information name demofirm.c by two
// paths; a location by file name takes the one that holds the code.
TEST_F(CommandSlots, AFileNameFindsTheLineOfEveryPathTheProgramKnows) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    uint64_t line57 = ~0ull;
    for (const auto& [address, line] : DecodedLineRows(KELVO_DEMOFIRM_ELF, "demofirm.c"))
        if (line == 57) line57 = std::min(line57, address);
    ASSERT_NE(line57, ~0ull);
    EXPECT_GE(ELFW_FindFileIdsByName("demofirm.c").size(), 1);
    for (const char* text : {"demofirm.c:57", "DEMOFIRM.C:57"}) {
        int32_t status = -1;
        EXPECT_EQ(ELFW_ParseLocation(QString::fromLatin1(text), &status).address, line57) << text;
        EXPECT_EQ(status, 1) << text;
    }
}

// ---- utilities and scripts ---------------------------------------------------------------

TEST_F(CommandSlots, SleepConvertsItsTimeAndAUserCommandEndsIt) {
    // As a script calls it (the console ends a wait on any other command).
    EXPECT_EQ(ExecuteActionEx(ID_UTIL_SLEEP, {QStringLiteral("1e3")}).ok, false);
    EXPECT_EQ(GetActionFailureText(ID_UTIL_SLEEP), "Not a number.");
    EXPECT_TRUE(ExecuteActionEx(ID_UTIL_SLEEP, {QStringLiteral("20")}).ok);
    EXPECT_EQ(LogLinesWith("Entering Util.Sleep loop"), 0) << "the loop lines go to the log file only";
    // A wait of six minutes ends when the user picks a command meanwhile.
    bool ran = false;
    QTimer::singleShot(50, [&] { ran = RunActionEx(ID_DEBUG_SET_RESET_MODE, {QStringLiteral("0")}).ok; });
    EXPECT_TRUE(ExecuteActionEx(ID_UTIL_SLEEP, {QStringLiteral("400000")}).ok);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(g_ScriptCallActive);
}

TEST_F(CommandSlots, DefineConstAndScriptExec) {
    EXPECT_EQ(Run(ID_SCRIPT_DEFINE_CONST, {"MY_RAM_BASE", "0x20000000 + 0x100"}).first, 0);
    EXPECT_EQ(ParseEnumText("MY_RAM_BASE"), 0x20000100);
    EXPECT_EQ(Run(ID_SCRIPT_DEFINE_CONST, {"BROKEN", "0x20000000 +"}).second, "Invalid parameter: 0x20000000 +");
    EXPECT_EQ(ParseEnumText("BROKEN"), -1);
    // A name a script cannot spell is refused, and no such constant appears.
    for (const char* name : {"X Y", "1X", "A-B", " X", ""}) {
        SCOPED_TRACE(name);
        const QString refusal = *name ? QStringLiteral("Invalid parameter: %1").arg(QLatin1String(name)) : QStringLiteral("Invalid parameter.");
        EXPECT_EQ(Run(ID_SCRIPT_DEFINE_CONST, {name, "3"}), std::make_pair(qint64(-1), refusal));
        if (*name) EXPECT_EQ(ParseEnumText(QLatin1String(name)), -1);
    }
    EXPECT_EQ(Run(ID_SCRIPT_DEFINE_CONST, {"_Base2", "3"}).first, 0);
    EXPECT_EQ(ParseEnumText("_Base2"), 3);

    APP_InstallScriptApi();
    ASSERT_EQ(LoadProjectScript(QStringLiteral("U64 Twice(U64 a, U64 b) { return a * 2 + b; }\n")), 0)
        << FormatScriptError().toStdString();
    EXPECT_EQ(Run(ID_SCRIPT_EXEC, {"Twice", "5", "x"}).first, 10) << "x is passed as 0";
    EXPECT_EQ(Run(ID_SCRIPT_EXEC, {"Twice", "0x10", "1"}).first, 33);
    EXPECT_EQ(LogLinesWith("Script function \"Twice\" executed"), 2);
    // A call that failed is a failure for the caller, not a 0 it cannot tell from a result.
    EXPECT_EQ(Run(ID_SCRIPT_EXEC, {"NoSuchFunction"}).first, -1);
    EXPECT_EQ(LogLinesWith("first parameter not a function name or function unknown"), 1);
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
}

// A value a project script gives Edit.SysVar that the variable refuses (an option it
// does not have, a text longer than it holds, a number that is no option) is the
// script's failure, with the command's message, and the variable keeps its value; the
// values it takes are set.
TEST_F(CommandSlots, ScriptValuesASystemVariableRefusesFailTheCall) {
    const QString longText = QString(101, QLatin1Char('x'));
    const struct {
        const char* function;
        int variable;
        QString text;
        int64_t result;  // what the script's call returns (an int, zero-extended)
        QString after;   // the variable's text afterwards
        const char* message;
    } cases[] = {
        {"LongPath", VAR_TRACE_FILE_PATH, longText, 0xFFFFFFFF, "before", "Invalid parameter: \"xxxx"},
        {"ShortPath", VAR_TRACE_FILE_PATH, "/tmp/t.bin", 0, "/tmp/t.bin", nullptr},
        {"LongSymbol", VAR_BREAK_AT_THIS_SYMBOL, longText, 0xFFFFFFFF, "before", "Invalid parameter: \"xxxx"},
        {"NoSuchMode", VAR_RESET_MODE, "Run", 0xFFFFFFFF, "Reset & Break At Symbol", "Invalid parameter: \"Run\""},
        {"RunMode", VAR_RESET_MODE, "Reset & Run", 0, "Reset & Run", nullptr},
        {"SmallLetters", VAR_RESET_MODE, "reset & run", 0, "Reset & Run", nullptr},
        // A number: no mode 7 either.
        {"ModeSeven", VAR_RESET_MODE, "7", 0xFFFFFFFF, "Reset & Break At Symbol", "Invalid parameter: "},
        {"ModeTwo", VAR_RESET_MODE, "2", 0, "Reset & Run", nullptr},
    };
    QString text = QStringLiteral("void OnProjectLoad (void) { }\n");
    for (const auto& c : cases) {
        const bool number = c.text.front().isDigit();
        text += QStringLiteral("int %1 (void) { return Edit.SysVar (%2, %3); }\n")
                    .arg(QLatin1String(c.function), QLatin1String(SYSVAR_GetById(c.variable)->Name),
                         number ? c.text : u'"' + c.text + u'"');
    }
    APP_InstallScriptApi();
    ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
    for (const auto& c : cases) {
        SYSVAR_ResetAll();
        SYSVAR_ENTRY* entry = SYSVAR_GetById(c.variable);
        if (SYSVAR_IsString(entry)) ASSERT_EQ(SYSVAR_SetValueText(entry, QStringLiteral("before"), false), 0);
        int64_t result = 0;
        EXPECT_EQ(CallScriptFunction(QLatin1String(c.function), 1000, {}, &result), 0) << c.function;
        EXPECT_EQ(result, c.result) << c.function;
        EXPECT_EQ(SYSVAR_GetValueText(entry).toStdString(), c.after.toStdString()) << c.function;
        const std::string failure = GetActionFailureText(ID_EDIT_SYS_VAR).toStdString();
        EXPECT_EQ(failure.rfind(c.message ? c.message : "", 0), 0u) << c.function << ": " << failure;
        EXPECT_EQ(failure.empty(), c.message == nullptr) << c.function << ": " << failure;
    }
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
    SYSVAR_ResetAll();
}

TEST_F(CommandSlots, UtilErrorWithoutAPersonShowsNoBox) {
    Unattended::SetUnattended(true);
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> hold(device->DeviceWorkerLock());
    device->connected = 1;
    RunActionEx(ID_UTIL_ERROR, {QStringLiteral("Flash ID wrong"), QStringLiteral("1")});
    EXPECT_EQ(LogLinesWith("Flash ID wrong"), 1) << "the question answered No; the text is the console's line";
    EXPECT_TRUE(QueuedJobs(HT_DISCONNECT).empty()) << "1 is a question: No keeps the session";
    RunActionEx(ID_UTIL_ERROR, {QStringLiteral("Voltage too low"), QStringLiteral("2")});
    EXPECT_EQ(QueuedJobs(HT_DISCONNECT).size(), 1u) << "2 stops the session";
    device->DropQueuedJobs();
}

// ---- settings ------------------------------------------------------------------------------

TEST_F(CommandSlots, SystemVariablesPreferencesColorsAndFonts) {
    // A variable by name in any case or by number; "false" as third argument leaves no echo.
    for (const QString& variable : {QStringLiteral("VAR_TIF_SCAN_CHAIN_POS"), QStringLiteral("var_tif_scan_chain_pos"),
                                    QString::number(VAR_TIF_SCAN_CHAIN_POS)}) {
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TIF_SCAN_CHAIN_POS), 0, false);
        EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {variable, "7"}).first, 0) << variable.toStdString();
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SCAN_CHAIN_POS), 7u);
    }
    EXPECT_EQ(StoredAfter(ID_EDIT_SYS_VAR, {"VAR_TIF_SCAN_CHAIN_POS", "8", "false"},
                          [&] { window->OnActionEditSysVarTriggered(); }),
              QStringList());
    EXPECT_TRUE(IsActionDataCleared(ID_EDIT_SYS_VAR));
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_NO_SUCH_THING", "1"}).second, "Unknown system variable: VAR_NO_SUCH_THING");

    // Colours: by name, display name or number; a colour name, #RRGGBB or an ARGB number.
    const struct {
        const char* colour;
        const char* text;
        QRgb rgb;  // 0: refused (the colours are painted opaque)
        const char* error;
    } colours[] = {
        {"COLOR_PC_ACTIVE", "red", 0xFFFF0000, ""},
        {"PC Line", "#102030", 0xFF102030, ""},
        {"19", "0xFF405060", 0xFF405060, ""},
        {"pc line", "0x00A0B0C0", 0x00A0B0C0, ""},
        {"COLOR_NOPE", "red", 0, "Unknown color: COLOR_NOPE"},
        {"43", "red", 0, "Unknown color: 43"},
        {"COLOR_PC_ACTIVE", "no colour", 0, "Invalid parameter: no colour"},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(std::string(c.colour) + " " + c.text);
        const auto [value, error] = Run(ID_EDIT_COLOR, {c.colour, c.text});
        EXPECT_EQ(error, c.error);
        if (c.rgb) {
            EXPECT_EQ(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgb() & 0xFFFFFFu, c.rgb & 0xFFFFFFu);
        }
    }
    EXPECT_EQ(StoredAfter(ID_EDIT_COLOR, {"19", "#0A0B0C"}, [&] { window->OnActionEditColorTriggered(); }),
              (QStringList{"COLOR_PC_ACTIVE", "0x0A0B0C"}));

    // Fonts: a size of 60 points is too large, a style word that names no weight
    // or slant (or no style at all) fails the text; the font reaches the table.
    struct FontCase {
        const char* text;
        bool accepted;
    } fonts[] = {
        {"Courier, 60pt, Normal", false}, {"Courier, 12pt, Wobbly", false}, {"Courier, 12pt, Bold Wobbly", false},
        {"Courier, 12pt, ", false},       {"Courier, 12pt, Bold Italic", true}, {"Courier, 12pt, SemiBold", true},
        {"Courier, 12pt, regular", true},
    };
    for (const FontCase& c : fonts) {
        SCOPED_TRACE(c.text);
        GuiUtil::SetPreferenceFont(FONT_SRC_CODE, QFont(QStringLiteral("Courier"), 9), false);
        const auto [value, error] = Run(ID_EDIT_FONT, {"FONT_SRC_CODE", c.text});
        EXPECT_EQ(error, c.accepted ? QString() : QStringLiteral("Invalid parameter: \"%1\"").arg(QLatin1String(c.text)));
        EXPECT_EQ(GuiUtil::GetFont(FONT_SRC_CODE).pointSize(), c.accepted ? 12 : 9);
    }
    EXPECT_EQ(Run(ID_EDIT_FONT, {"Line Numbers", "Courier, 11pt, Bold"}).first, 0);
    EXPECT_EQ(GuiUtil::GetFont(FONT_LINE_NUMBERS).pointSize(), 11);
    EXPECT_EQ(Run(ID_EDIT_FONT, {"FONT_BIG", "Courier, 11pt, Bold"}).second, "Unknown font: FONT_BIG");
    EXPECT_EQ(Run(ID_EDIT_PREFERENCE, {"PREF_NO_SUCH_THING", "1"}).second, "Unknown preference: \"PREF_NO_SUCH_THING\"");
}

// A text variable holds 100 bytes: a longer text is refused as an invalid parameter and the
// variable keeps what it had; a text of 100 keeps its first 99, one of 99 is taken whole.
TEST_F(CommandSlots, TextVariablesRefuseTextsLongerThanTheirStorage) {
    const QString before = QStringLiteral("before");
    for (const int variable : {VAR_BREAK_AT_THIS_SYMBOL, VAR_STARTUP_COMPLETION_POINT, VAR_MEM_ZONE_RUNNING,
                               VAR_TRACE_FILE_PATH}) {
        SYSVAR_ENTRY* entry = SYSVAR_GetById(variable);
        const QString name = QString::fromLatin1(entry->Name);
        const struct {
            int length;
            qint64 value;
            int kept;  // characters of the text the variable then holds; -1: the text before
        } cases[] = {{99, 0, 99}, {100, 0, 99}, {101, -1, -1}, {4000, -1, -1}};
        for (const auto& c : cases) {
            ASSERT_EQ(SYSVAR_SetValueText(entry, before, false), 0);
            const QString text = QString(c.length, QLatin1Char('x'));
            const auto [value, error] = Run(ID_EDIT_SYS_VAR, {name, text});
            const std::string label = name.toStdString() + " with " + std::to_string(c.length) + " characters";
            EXPECT_EQ(value, c.value) << label;
            EXPECT_EQ(error.toStdString(), c.value < 0 ? "Invalid parameter: \"" + text.toStdString() + '"' : "") << label;
            EXPECT_EQ(SYSVAR_GetString(entry).toStdString(), (c.kept < 0 ? before : text.left(c.kept)).toStdString())
                << label;
        }
    }
}

// ---- file search, register descriptions, target settings -------------------------------------

TEST_F(CommandSlots, RootPathsFindTheSourcesOfACopiedTree) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_SOURCE);
    CFileFinder* finder = CFileFinder::Instance();
    finder->Clear();
    // The program names its sources as the build saw them; a copy of the tree elsewhere.
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    const QString recorded = ELFW_GetFilePath(ELFW_FindFileIdByName("demofirm.c"));
    ASSERT_TRUE(recorded.endsWith("demo/Src/demofirm.c")) << recorded.toStdString();
    QTemporaryDir dir;
    const QString tree = dir.filePath("copy");
    const QString relative = recorded.mid(recorded.indexOf("demo/Src/"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tree + "/" + relative).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVO_DEMOFIRM_SOURCE), tree + "/" + relative));
    EXPECT_NE(finder->ResolveFile(relative, false), tree + "/" + relative) << "not found before";
    EXPECT_EQ(Run(ID_PROJ_ADD_ROOT_PATH, {dir.path() + "/copy/./x/.."}).first, 0);
    EXPECT_EQ(finder->rootPaths.last(), tree) << "cleaned";
    EXPECT_EQ(finder->ResolveFile(relative, false), tree + "/" + relative);
    // A relative root below an earlier one is stored as the folder found there;
    // one that exists nowhere as its cleaned text.
    EXPECT_EQ(Run(ID_PROJ_ADD_ROOT_PATH, {"demo/Src"}).first, 0);
    EXPECT_EQ(finder->rootPaths.last(), tree + "/demo/Src");
    EXPECT_EQ(Run(ID_PROJ_ADD_ROOT_PATH, {"no/such/./folder"}).first, 0);
    EXPECT_EQ(finder->rootPaths.last(), "no/such/folder");
    // Search folders are listed as often as they are added.
    Run(ID_PROJ_ADD_SEARCH_PATH, {"some//folder/"});
    Run(ID_PROJ_ADD_SEARCH_PATH, {"some//folder/"});
    EXPECT_EQ(finder->searchPaths.count("some/folder"), 2);
    // Register description files: only existing .svd or .xml files.
    QFile(dir.filePath("chip.txt")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("chip.svd")).open(QIODevice::WriteOnly);
    EXPECT_EQ(Run(ID_PROJ_ADD_SVD_FILE, {dir.filePath("chip.txt")}).second, "Invalid parameter.");
    EXPECT_EQ(Run(ID_PROJ_ADD_SVD_FILE, {dir.filePath("missing.svd")}).second, "File not found.");
    EXPECT_EQ(Run(ID_PROJ_ADD_SVD_FILE, {dir.filePath("chip.svd")}).first, 0);
    EXPECT_TRUE(CProject::Instance()->svdFiles.contains(dir.filePath("chip.svd")));
    finder->Clear();
}

TEST_F(CommandSlots, AccessWidthByteOrderAndPower) {
    for (const char* width : {"AW_HALF_WORD", "2 Bytes", "2"}) {
        SYSVAR_SetValue(SYSVAR_GetById(VAR_ACCESS_WIDTH), 0, false);
        EXPECT_EQ(Run(ID_TARGET_SET_ACCESS_WIDTH, {width}).first, 0) << width;
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH), 2u) << width;
    }
    EXPECT_EQ(Run(ID_TARGET_SET_ACCESS_WIDTH, {"3"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH), 3u) << "no range check";
    EXPECT_EQ(Run(ID_TARGET_SET_ACCESS_WIDTH, {"wide"}).second, "Invalid parameter.");
    EXPECT_EQ(Run(ID_TARGET_SET_ENDIANESS, {"0x1"}).second, "Invalid parameter.");
    EXPECT_EQ(Run(ID_TARGET_SET_ENDIANESS, {"2"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.endian == 1; }));
    EXPECT_EQ(Run(ID_TARGET_SET_ENDIANESS, {"0"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.endian == 0; }));
    EXPECT_EQ(Run(ID_TARGET_POWER_ON, {"yes"}).first, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return SYSVAR_GetValueU64(VAR_TARGET_POWER_ON) == 1; }, 2000));
    EXPECT_EQ(Run(ID_TARGET_POWER_ON, {"maybe"}).second, "Invalid parameter.");
}

// ---- external programs --------------------------------------------------------------------

TEST_F(CommandSlots, ExternalProgramsExitCodesTimeOutsAndOutput) {
    const struct {
        int id;
        QStringList args;
        qint64 result;
        const char* error;  // part of the error text, "" for none
    } cases[] = {
        {ID_PROCESS_EXEC, {"/bin/sh", "/dev/null", "5000"}, 0, ""},
        {ID_PROCESS_EXEC, {"/usr/bin/test", "3 -eq 4", "5000"}, 1, ""},
        {ID_PROCESS_EXEC_MONITOR, {"sh", "-c exit", "5000", "0"}, 0, ""},
        {ID_PROCESS_EXEC, {"/bin/sleep", "5", "200"}, -1, "did not complete in expected time: /bin/sleep 5"},
        {ID_PROCESS_EXEC, {"/bin/true", "", "3600000"}, 0, ""},
        {ID_PROCESS_EXEC, {"/bin/true", "", "3600001"}, -1, "Invalid parameter"},
        {ID_PROCESS_EXEC, {"/bin/true", "", "-1"}, -1, "Invalid parameter"},
        // Detached: at once, but a program that cannot start says so.
        {ID_PROCESS_EXEC, {"/bin/sleep", "0.1", "0"}, 0, ""},
        {ID_PROCESS_EXEC, {"/nonexistent/program", "", "0"}, -1, "Process could not be started: /nonexistent/program"},
        {ID_PROCESS_EXEC_MONITOR, {"no-such-program-here", "", "0", "1"}, -1, "Process could not be started"},
        {ID_PROCESS_EXEC, {"/bin/true", "", "5000", "9"}, -1, "Wrong parameter count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto [value, error] = Run(c.id, c.args);
        EXPECT_EQ(value, c.result);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        if (!*c.error) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }
    // A waited program's exit code, and its output in the console; a
    // double-quoted stretch is one argument (the quotes escaped in the text).
    g_LogLines.clear();
    EXPECT_EQ(Run(ID_PROCESS_EXEC, {"/usr/bin/printf", "<%s> a \\\"b c\\\"", "5000"}).first, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogLinesWith("<a><b c>") == 1; }, 5000)) << g_LogLines.join('|').toStdString();
    EXPECT_EQ(Run(ID_PROCESS_EXEC, {"/bin/sh", "-c \\\"exit 3\\\"", "5000"}).first, 3);
}

// ---- target, interface, simulator ----------------------------------------------------------

TEST_F(CommandSlots, HostInterfaceIdentifiersAndTables) {
    ASSERT_NE(HostInterfaceApiGdbServer, nullptr);
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"USB", "123456"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.hostIF == HOST_IF_USB && c.usbSerialNo == 123456 && c.useSerialNo == 1; }));
    EXPECT_EQ(HOSTIF_GetCurrentApi(), &HostInterfaceApiProbe);
    // A serial number that is none keeps the previous settings.
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"USB", "abc"}), std::make_pair(qint64(-1), QString("Invalid parameter: abc")));
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"gdb server", "127.0.0.1:3333"}).first, 0);
    EXPECT_EQ(HOSTIF_GetCurrentApi(), HostInterfaceApiGdbServer);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) {
        return c.hostIF == HOST_IF_GDB_SERVER && std::strcmp(c.gdbServerHostName, "127.0.0.1:3333") == 0;
    }));
    EXPECT_EQ(Config().usbSerialNo, 123456) << "the refused serial number changed nothing";
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"USB", ""}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.hostIF == HOST_IF_USB && c.useSerialNo == 0 && c.usbSerialNo == 0; }));
    // The simulator starts on this machine, on the port the value names (else on
    // a free port its launch takes: the address names none).
    const char* const kDefaultSimulatorAddress = "localhost";
    const struct {
        const char* kind;
        const char* value;
        const char* address;
    } simulators[] = {{"8", "somewhere:1", "localhost:1"},       {"Simulator", "", kDefaultSimulatorAddress},
                      {"Simulator", "localhost:24680", "localhost:24680"}, {"Simulator", "24681", "localhost:24681"},
                      {"Simulator", "localhost:x", kDefaultSimulatorAddress},    {"Simulator", ":70000", kDefaultSimulatorAddress}};
    for (const auto& sim : simulators) {
        EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {sim.kind, sim.value}).first, 0) << sim.value;
        EXPECT_TRUE(Applied([&](const DEV_CONFIG& c) {
            return c.hostIF == HOST_IF_SIMULATOR && std::strcmp(c.gdbServerHostName, sim.address) == 0;
        })) << sim.value << " -> " << Config().gdbServerHostName;
    }
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"Parallel port"}), std::make_pair(qint64(-1), QString("Unknown host interface.")));
    EXPECT_EQ(Run(ID_SET_HOST_INTERFACE, {"SWD"}).first, 0) << "any registered name: SWD is 1, USB";
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.hostIF == HOST_IF_USB; }));
    // The texts are stored back as given.
    EXPECT_EQ(StoredAfter(ID_SET_HOST_INTERFACE, {"Simulator", "x"}, [&] { window->OnActionSetHostIFTriggered(); }),
              (QStringList{"Simulator", "x"}));
}

TEST_F(CommandSlots, TargetInterfaceSpeedAndScanChain) {
    const struct {
        const char* given;
        int32_t hz;  // -1: "Invalid number"
    } speeds[] = {{"4000", 4000000}, {"4 MHz", 4000000}, {"4500 Hz", 4000}, {"4500", 4500000},
                  {"1500Hz", 1000}, {"1501Hz", 2000},    {"999 Hz", 1000},   {"Adaptive", 65535},
                  {"auto", 0},      {"fast", -1},
                  // The configuration holds a speed up to 2147483647 Hz: beyond it, by kHz or by unit, no speed.
                  {"2147483", 2147483000}, {"2147484", -1}, {"5000000", -1}, {"18446744073709551615", -1},
                  {"2147483647 Hz", -1}};
    for (const auto& s : speeds) {
        SCOPED_TRACE(s.given);
        const auto [value, error] = Run(ID_SET_TIF_SPEED, {s.given});
        if (s.hz < 0) {
            EXPECT_EQ(error, "Invalid number.");
            continue;
        }
        EXPECT_EQ(value, 0);
        EXPECT_TRUE(Applied([&](const DEV_CONFIG& c) { return c.speed == s.hz; })) << Config().speed;
        Run(ID_SET_TIF_SPEED, {"12345"});  // something else between the cases
    }
    EXPECT_EQ(Run(ID_SET_TARGET_INTERFACE, {"swd"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.targetIF == 1; }));
    EXPECT_EQ(Run(ID_SET_TARGET_INTERFACE, {"cJTAG"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.targetIF == 7; }));
    EXPECT_EQ(Run(ID_SET_TARGET_INTERFACE, {"Morse"}).second, "Unknown target interface.");

    EXPECT_EQ(Run(ID_SET_JTAG_CONFIG, {"2", "5"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.drPre == 2 && c.irPre == 5 && c.multipleTargets == 1; }));
    EXPECT_EQ(Run(ID_SET_JTAG_CONFIG, {"0", "0"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.drPre == 0 && c.irPre == 0 && c.multipleTargets == 0; }));
    // Each bad value is reported; the good one is still set, and parameter 12 follows it.
    EXPECT_EQ(Run(ID_SET_JTAG_CONFIG, {"3", "2000000000"}).second, "Invalid parameter: 2000000000");
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.drPre == 3 && c.multipleTargets == 1; }));
    EXPECT_EQ(Run(ID_SET_JTAG_CONFIG, {"1"}).second, "Wrong parameter count.");
}

TEST_F(CommandSlots, SimulatorCoreByNumberNameOrDisplayText) {
    const struct {
        const char* given;
        const char* stored;  // null: refused, the previous core stays
    } cases[] = {
        {"RV32", "RV32"},         {"RISC-V", "RISC-V"},     {"0x2C", "RV64"},     {"29", "Cortex-M4"},
        {"0x1D", "Cortex-M4"},    {"cortex-m0+", "Cortex-M0+"}, {"SIM_CORE_CORTEX_A9", "Cortex-A9"},
        {"44", "RV64"},           {"1D", nullptr},          {"Pentium", nullptr}, {"45", nullptr},
        {"0x44", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Run(ID_PROJ_SET_SIM_CORE, {"None"});
        ASSERT_TRUE(Applied([](const DEV_CONFIG& cfg) { return std::strcmp(cfg.simCore, "None") == 0; }));
        const auto [value, error] = Run(ID_PROJ_SET_SIM_CORE, {c.given});
        if (!c.stored) {
            EXPECT_EQ(error, "Invalid parameter.");
            // A store would reach the controller through its queue: none is queued or under way.
            CDevice* device = CDevice::GetInstance();
            EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(device); }, 10000));
            EXPECT_STREQ(Config().simCore, "None");
            continue;
        }
        EXPECT_EQ(value, 0);
        EXPECT_TRUE(Applied([&](const DEV_CONFIG& cfg) { return std::strcmp(cfg.simCore, c.stored) == 0; }))
            << Config().simCore;
    }
    EXPECT_EQ(Run(ID_PROJ_SET_SIM_MEMORY, {"RX,08000000,100000"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return std::strcmp(c.simMemory, "RX,08000000,100000") == 0; }));
    EXPECT_EQ(Run(ID_PROJ_SET_SIM_MEMORY, {""}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return c.simMemory[0] == 0; })) << "an empty text clears it";
    EXPECT_EQ(Run(ID_PROJ_SET_SIM_ADD_CMD, {"--port 4000"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return std::strcmp(c.simAddCmd, "--port 4000") == 0; }));
}

TEST_F(CommandSlots, DeviceFlashLoaderAndProbeFiles) {
    const struct {
        const char* given;
        const char* error;  // "" accepted
    } loaders[] = {
        {"0x08000000=Internal;", ""},
        {"0x08000000 = Internal ; 134217728=Second", ""},
        {"08000000=Internal", ""},
        {"0x08000000", "Invalid flash loader configuration: Missing or excessive \"=\"."},
        {"0x08000000=a=b", "Invalid flash loader configuration: Missing or excessive \"=\"."},
        {"flash=Internal", "Invalid flash loader configuration: Invalid address."},
        {"", "Invalid flash loader configuration."},
        {" ; ;", "Invalid flash loader configuration."},
        {"flash=Internal;0x0", "Invalid flash loader configuration: Missing or excessive \"=\"."},
    };
    for (const auto& l : loaders) {
        SCOPED_TRACE(l.given);
        const auto [value, error] = Run(ID_SET_FLASH_LOADER, {l.given});
        EXPECT_EQ(error, l.error);
        if (!*l.error) {
            EXPECT_TRUE(Applied([&](const DEV_CONFIG& c) { return std::strcmp(c.flashLoader, l.given) == 0; }));
        }
    }
    EXPECT_EQ(Run(ID_SET_DEVICE, {"STM32F401CB"}).first, 0);
    EXPECT_TRUE(Applied([](const DEV_CONFIG& c) { return std::strcmp(c.deviceName, "STM32F401CB") == 0; }));
    // Without a name the user would choose; a script or an unattended run cannot.
    Unattended::SetUnattended(true);
    EXPECT_EQ(Run(ID_SET_DEVICE, {""}).second, "Wrong parameter count.");

    QTemporaryDir dir;
    const QString script = dir.filePath("probe.hscr");
    QFile(script).open(QIODevice::WriteOnly);
    EXPECT_EQ(Run(ID_SET_HOLVEX_SCRIPT, {script}).first, 0);
    EXPECT_TRUE(Applied([&](const DEV_CONFIG& c) { return QString::fromUtf8(c.scriptFile) == script; }));
    EXPECT_TRUE(Run(ID_SET_HOLVEX_SCRIPT, {dir.filePath("missing.hscr")}).second.startsWith("File not found. "));
    EXPECT_TRUE(Run(ID_SET_HOLVEX_SCRIPT, {}).second.startsWith("File not found."));
    // The log file's missing folder is made when it is named.
    const QString log = dir.filePath("logs/probe.log");
    EXPECT_EQ(Run(ID_SET_HOLVEX_LOG_FILE, {log}).first, 0);
    EXPECT_TRUE(Applied([&](const DEV_CONFIG& c) { return QString::fromUtf8(c.logFile) == log; }));
}

// ---- files, memory map, relocation, instruction cache, data reset --------------------------

TEST_F(CommandSlots, OpenRecentAndLoadFindTheirFilesOrSayWhy) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_HEX_NAMES_ELF);
    const QString demofirm = QFileInfo(QStringLiteral(KELVO_DEMOFIRM_ELF)).absoluteFilePath();
    const QString hexNames = QFileInfo(QStringLiteral(KELVO_HEX_NAMES_ELF)).absoluteFilePath();
    ASSERT_EQ(Run(ID_FILE_OPEN, {hexNames}).first, 0);
    ASSERT_EQ(Run(ID_FILE_OPEN, {demofirm}).first, 0);
    ASSERT_GE(window->RecentPrograms().size(), 2);
    ASSERT_EQ(window->RecentPrograms().first(), demofirm) << "most recent first";
    // Index 1 is the program before; an index at the list's length does nothing.
    EXPECT_EQ(Run(ID_FILE_OPEN_RECENT_PROGRAM, {"1"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(CProject::Instance()->programFile, hexNames);
    EXPECT_EQ(Run(ID_FILE_OPEN_RECENT_PROGRAM, {QString::number(window->RecentPrograms().size())}).second, QString());
    EXPECT_EQ(CProject::Instance()->programFile, hexNames);
    EXPECT_EQ(Run(ID_FILE_OPEN_RECENT_PROGRAM, {"0"}).first, 0);
    EXPECT_EQ(CProject::Instance()->programFile, window->RecentPrograms().value(0));

    QTemporaryDir dir;
    const QString bin = dir.filePath("image.bin");
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02\x03\x04", 4);
    file.close();
    const struct {
        QStringList args;
        const char* error;
    } loads[] = {
        {{dir.filePath("missing.srec"), "0x20000000"}, "File not found: "},
        {{bin}, "Invalid Address Parameter"},
        {{bin, "twenty"}, "Invalid Address Parameter"},
        {{bin, "0xFFFFFFFFFFFFFFFF"}, "Invalid Address Parameter"},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.args.join(' ').toStdString());
        const auto [value, error] = Run(ID_FILE_LOAD, l.args);
        EXPECT_EQ(value, -1);
        EXPECT_TRUE(error.startsWith(l.error)) << error.toStdString();
    }
    EXPECT_EQ(CProject::Instance()->programFile, window->RecentPrograms().value(0)) << "nothing opened";
    // A binary image with its address opens there (no session: nothing to download to).
    EXPECT_EQ(Run(ID_FILE_LOAD, {bin, "0x20000000"}).first, 0);
    EXPECT_EQ(CProject::Instance()->programFile, bin);
    EXPECT_EQ(StoredAfter(ID_FILE_LOAD, {bin, "020"}, [&] { window->OnActionFileLoadTriggered(); }),
              (QStringList{bin, "020"}));

    // Without a path a person picks the file; nobody can in an unattended run.
    Unattended::SetUnattended(true);
    EXPECT_EQ(Run(ID_FILE_LOAD, {""}).second, "Wrong parameter count.");
    EXPECT_EQ(Run(ID_FILE_OPEN, {""}).second, "Wrong parameter count.");
}

// A file missing while the project script's OnProjectLoad runs is left to the
// load diagnostics (a program file only); elsewhere it is an error.
TEST_F(CommandSlots, AMissingFileDuringProjectLoadGoesToTheDiagnostics) {
    QTemporaryDir dir;
    CProject* project = CProject::Instance();
    project->diagMessageIds.clear();
    project->diagMessageArgs.clear();
    const struct {
        const char* name;
        bool inProjectLoad;
        bool diagnostic;
        bool error;
    } cases[] = {
        {"missing.elf", true, true, false},
        {"missing.c", true, false, false},
        {"missing.elf", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.inProjectLoad ? " in OnProjectLoad" : ""));
        project->diagMessageIds.clear();
        const int64_t before = g_ScriptCallId;
        if (c.inProjectLoad) g_ScriptCallId = SCRIPT_EVENT_PROJECT_LOAD;
        StoredAfter(ID_FILE_OPEN, {dir.filePath(c.name)}, [&] { window->OnActionFileOpenTriggered(); });
        g_ScriptCallId = before;
        EXPECT_EQ(project->diagMessageIds.contains(87), c.diagnostic);
        EXPECT_EQ(GetActionFailureText(ID_FILE_OPEN).startsWith("File not found"), c.error);
        EXPECT_EQ(IsActionDataCleared(ID_FILE_OPEN), !c.error) << "no echo while the project loads";
    }
    project->diagMessageIds.clear();
    project->diagMessageArgs.clear();
}

TEST_F(CommandSlots, MemoryMapFromAFileOrSegmentBySegment) {
    MemoryMap::ResetMemoryMap();
    const auto segments = [] {
        std::vector<std::pair<uint64_t, uint64_t>> list;
        for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SEGMENT); ++i) {
            MemMapRegion* r = nullptr;
            if (MemoryMap::GetRegion(REGION_SEGMENT, i, &r) == 0) list.emplace_back(r->Start, r->Size);
        }
        return list;
    };
    using Segments = std::vector<std::pair<uint64_t, uint64_t>>;
    // A bare address is decimal here; a size of 0 adds nothing and says nothing.
    EXPECT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"RAM", "20000000", "0x10000"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"Empty", "0x30000000", "0"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"Bad", "0x3000000g", "16"}).second, "Invalid parameter: 0x3000000g");
    EXPECT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"Bad", "0x30000000", "-"}).second, "Invalid parameter: -");
    EXPECT_EQ(segments(), (Segments{{20000000, 0x10000}}));

    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return dir.filePath(name);
    };
    const QString map = write("map.xml",
                              "<MemoryMap>\n"
                              "  <MemorySegment name=\"FLASH\" start=\"0x08000000\" size=\"0x100000\" access=\"ReadOnly\"/>\n"
                              "  <MemorySegment name=\"RAM\" start=\"0x20000000\" size=\"0x20000\" access=\"Read/Write\"/>\n"
                              "  <MemorySegment name=\"RAM\" start=\"0x20000000\" size=\"0x20000\" access=\"Read/Write\"/>\n"
                              "  <MemorySegment name=\"NoAccess\" start=\"0x40000000\" size=\"0x400\"/>\n"
                              "  <Comment text=\"not a segment\"/>\n"
                              "</MemoryMap>\n");
    static QStringList mapMessages;
    mapMessages.clear();
    MemoryMap::SetMapMessageCallback([](const char* text, uint32_t) {
        mapMessages << QString::fromUtf8(text);
        return 0;
    });
    EXPECT_EQ(Run(ID_TARGET_LOAD_MEMORY_MAP, {map}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(segments(), (Segments{{0x08000000, 0x100000}, {0x20000000, 0x20000}})) << "replaced, one of the twins";
    EXPECT_EQ(mapMessages, QStringList{"Cannot parse segment description. 'access' attribute expected but missing."});
    // Segments added afterwards join the file's.
    EXPECT_EQ(Run(ID_TARGET_ADD_MEMORY_SEGMENT, {"Periph", "0x40000000", "0x400"}).first, 0);
    EXPECT_EQ(segments().size(), 3u);
    // A missing file changes nothing; a file that is no XML clears the segments.
    EXPECT_TRUE(Run(ID_TARGET_LOAD_MEMORY_MAP, {dir.filePath("none.xml")}).second.startsWith("File not found"));
    EXPECT_EQ(segments().size(), 3u);
    EXPECT_EQ(Run(ID_TARGET_LOAD_MEMORY_MAP, {write("junk.xml", "\x01\x02 not xml")}).first, 0);
    EXPECT_EQ(segments(), Segments{});
    MemoryMap::ResetMemoryMap();
}

// Relocation ranges by "*", by two numbers and by section name (readelf's
// .text); a program opened afterwards reports its addresses moved.
TEST_F(CommandSlots, RelocatedSymbolsMoveTheProgramsAddresses) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    ELFW_Close();
    ASSERT_EQ(ELF_AddrCorrections.count, 0u);
    EXPECT_EQ(Run(ID_PROJ_RELOCATE_SYMBOLS, {".text", "ten"}).second, "Invalid parameter \"ten\"");
    EXPECT_EQ(ELF_AddrCorrections.count, 0u) << "nothing appended";
    EXPECT_EQ(Run(ID_PROJ_RELOCATE_SYMBOLS, {"0-0", "0x10"}).first, 0);
    EXPECT_EQ(Run(ID_PROJ_RELOCATE_SYMBOLS, {"*", "0x1000"}).first, 0);
    ASSERT_EQ(ELF_AddrCorrections.count, 2u);
    EXPECT_EQ(ELF_AddrCorrections.entries[0].start, 0u);
    EXPECT_EQ(ELF_AddrCorrections.entries[0].end, 0u) << "two zeros match nothing";
    EXPECT_EQ(ELF_AddrCorrections.entries[1].end, ~1ull);
    EXPECT_EQ(ELF_AddrCorrections.entries[1].offset, 0x1000);

    const uint64_t main = NmSymbolAddress(elf, "main");
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
    const QList<ELF_SYM_HANDLE> found = ELFW_FindSymsByName("main", 1, 0, 0, 1, 0);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(ELFW_GetSymAddrRange(found.first()).start & ~1ull, main + 0x1000);

    // A section name takes the section's range as readelf lists it.
    uint64_t textAddress = 0, textSize = 0;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_READELF, "-SW", elf}).out)) {
        char name[64] = {};
        unsigned long long address = 0, offset = 0, size = 0;
        const size_t bracket = line.find(']');
        if (bracket != std::string::npos &&
            std::sscanf(line.c_str() + bracket + 1, "%63s %*s %llx %llx %llx", name, &address, &offset, &size) == 4 &&
            std::string(name) == ".text")
            textAddress = address, textSize = size;
    }
    ASSERT_NE(textSize, 0u);
    EXPECT_EQ(Run(ID_PROJ_RELOCATE_SYMBOLS, {".text", "-16"}).first, 0);
    const ELF_ADDR_CORRECTION& text = ELF_AddrCorrections.entries[ELF_AddrCorrections.count - 1];
    EXPECT_EQ(text.start, textAddress);
    EXPECT_EQ(text.end, textAddress + textSize);
    EXPECT_EQ(text.offset, -16);
    EXPECT_STREQ(text.name, ".text");
    ELFW_Close();
    EXPECT_EQ(ELF_AddrCorrections.count, 0u) << "closing the program forgets the ranges";
}

TEST_F(CommandSlots, InstructionCacheRangesAreReadOnce) {
    SetActionAvailable(ID_DEBUG_READ_INTO_INST_CACHE, true);  // offered with a core-support plug-in
    INSTINFO_FreeCache();
    EXPECT_EQ(Run(ID_DEBUG_READ_INTO_INST_CACHE, {"0x08000000", "0x100"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(INSTINFO_AddedRanges().size(), 1u) << "listed without a session too";
    EXPECT_EQ(Run(ID_DEBUG_READ_INTO_INST_CACHE, {"134217728", "256"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(INSTINFO_AddedRanges().size(), 1u) << "the same range once";
    EXPECT_EQ(Run(ID_DEBUG_READ_INTO_INST_CACHE, {"0x08000000", "0x200"}).first, 0);
    EXPECT_EQ(INSTINFO_AddedRanges().size(), 2u);
    EXPECT_EQ(Run(ID_DEBUG_READ_INTO_INST_CACHE, {"0x0800000x", "0x200"}).second, "Invalid parameter: 0x0800000x");
    EXPECT_EQ(Run(ID_DEBUG_READ_INTO_INST_CACHE, {"0x08000000", "many"}).second, "Invalid parameter: many");
    EXPECT_EQ(INSTINFO_AddedRanges().size(), 2u);
    INSTINFO_FreeCache();
    EXPECT_TRUE(INSTINFO_AddedRanges().empty());
}

// A script that resets the timeline means it; without a person and outside a
// script the question is answered No and nothing is cleared or echoed.
TEST_F(CommandSlots, TimelineResetClearsOnlyWhenAnsweredOrScripted) {
    QSignalSpy cleared(window, &CWindow::BacktraceSelected);
    Unattended::SetUnattended(true);
    StoredAfter(ID_TIMELINE_RESET, {}, [&] { window->OnActionTimelineResetTriggered(); });
    EXPECT_EQ(GetActionFailureText(ID_TIMELINE_RESET), QString());
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_TRUE(IsActionDataCleared(ID_TIMELINE_RESET));
    EXPECT_EQ(LogLinesWith("Reset all trace and sampling data? (answered No without asking)"), 1);
    // The main window made the timeline at start-up; a reset empties its trace
    // through the main window and its call analysis.
    CTimelineWindow* timeline = CTimelineWindow::Existing();
    ASSERT_NE(timeline, nullptr);
    const uint64_t trace[] = {0x08000100, 0x08000102, 0x08000104};
    TRC_AppendTrace(3, trace, 0, nullptr, true, false, 0, nullptr);
    TRC_FeedInstructions(3, trace);
    {
        Unattended::CScriptedCommandScope script;
        EXPECT_EQ(Run(ID_TIMELINE_RESET), std::make_pair(qint64(0), QString()));
    }
    EXPECT_EQ(TRC_Insts.count, 0);
    EXPECT_EQ(TRC_GetAnalysisStats().fed, 0u);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(LogLinesWith("Reset all trace and sampling data?"), 1) << "the script was not asked";
    EXPECT_EQ(Run(ID_TIMELINE_RESET, {"now"}).second, "Wrong parameter count.");
}

// Opening a program clears what the timeline held of the program before: its
// trace and the call analysis fed from it.
TEST_F(CommandSlots, OpeningAProgramClearsTheTimeline) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    ASSERT_NE(CTimelineWindow::Existing(), nullptr);
    const uint64_t trace[] = {0x08000100, 0x08000102, 0x08000104};
    TRC_AppendTrace(3, trace, 0, nullptr, true, false, 0, nullptr);
    TRC_FeedInstructions(3, trace);
    ASSERT_GT(TRC_Insts.count, 0);
    ASSERT_GT(TRC_GetAnalysisStats().fed, 0u);
    ASSERT_EQ(Run(ID_FILE_OPEN, {QFileInfo(QStringLiteral(KELVO_DEMOFIRM_ELF)).absoluteFilePath()}).first, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return TRC_Insts.count == 0 && TRC_GetAnalysisStats().fed == 0; }, 10000))
        << TRC_Insts.count << " instructions, " << TRC_GetAnalysisStats().fed << " fed";
}

// The settings' consistency rules: instruction-based unwinding needs a core that
// has it, the running-mode memory zone a zone of the device, and the trace
// buffer instruction counts as timestamps.
TEST_F(CommandSlots, SettingsThatDependOnTheTargetAreKeptConsistent) {
    // No core known: instruction analysis is not offered (the value is set all the same).
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_CALLSTACK_UNWIND_INFO_SRC", "1"}).first, 0);
    EXPECT_EQ(LogLinesWith("Instruction based call stack unwinding not available"), 0);
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_CALLSTACK_UNWIND_INFO_SRC", "2"}).first, 0);
    EXPECT_EQ(LogLinesWith("Instruction based call stack unwinding not available for current architecture"), 1);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_CALLSTACK_UNWIND_INFO_SRC), 2u);

    // Memory zones of the connected device, as its probe library lists them.
    static const char* const kZones[] = {"Default", "AHB-AP"};
    struct ZoneRecord {
        const char* name;
        uint8_t rest[32];
    };
    HostInterfaceApi table = *HOSTIF_GetCurrentApi();
    table.HOLVEX_GetMemZones = [](void* zones, int capacity) {
        auto* records = static_cast<ZoneRecord*>(zones);
        for (int i = 0; i < 2 && i < capacity; ++i) records[i].name = kZones[i];
        return 2;
    };
    const HostInterfaceApi* before = HOSTIF_GetCurrentApi();
    HOSTIF_SetCurrentApi(&table);
    CDevice* device = CDevice::GetInstance();
    device->connected = 1;
    device->UpdateMemZones();
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_MEM_ZONE_RUNNING", "AHB-AP"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)), "AHB-AP");
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_MEM_ZONE_RUNNING", "APB"}).second,
              "The target has no memory zone named \"APB\". Available memory zones: Default, AHB-AP");
    EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)), "") << "cleared";
    // At a connection the same check logs the error instead.
    SYSVAR_SetValueText(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING), "APB", false);
    g_LogLines.clear();
    window->CheckMemZoneRunning(false);
    EXPECT_EQ(LogLinesWith("memory zone named \"APB\". Available memory zones: Default, AHB-AP"), 1);
    EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)), "");
    device->connected = 0;
    HOSTIF_SetCurrentApi(before);

    // The trace buffer records no time: "Time" becomes "Instruction Count", with one line.
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 3, false);
    g_LogLines.clear();
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_TRACE_SOURCE", "Trace Buffer"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT), 1u);
    EXPECT_EQ(LogLinesWith("is not supported in combination with trace source TRACE_SOURCE_ETB"), 1);
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_TRACE_SOURCE", "Trace Pins"}).first, 0);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), 2, false);
    EXPECT_EQ(Run(ID_EDIT_SYS_VAR, {"VAR_TRACE_SOURCE", "Trace Pins"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT), 2u) << "trace pins keep cycles";
}

// A project with two Registers windows: each window loads the register
// description files, and a broken file's complaint is printed once, not once a window.
TEST_F(MainWindowTest, ABrokenRegisterFileIsReportedOnceWhateverTheRegistersWindows) {
    QTemporaryDir dir;
    const struct {
        const char* file;
        const char* text;
        const char* complaint;
    } cases[] = {
        {"unclosed.svd", "<device><peripherals><peripheral><name>P</name></peripherals></device>\n",
         "Error parsing xml document"},
        {"board.svd", "<board><peripherals/></board>\n", "Unsupported root node tag in SVD file"},
    };
    for (int i = 0; i < 2; ++i) kelvo::test::RunAsScript(ID_WINDOW_SHOW, {QStringLiteral("Registers")});
    ASSERT_GE(CRegisterWindow::Count(), 2);
    CConsoleWindow* console = CConsoleWindow::Instance();
    ASSERT_NE(console, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QLatin1String(c.file));
        kelvo::test::WriteFile(path.toStdString(), c.text);
        console->Clear();
        EXPECT_EQ(kelvo::test::RunAsScript(ID_PROJ_ADD_SVD_FILE, {path}).first, 0);
        // The windows read the file beside the GUI: a script waits for them so.
        EXPECT_EQ(kelvo::test::RunAsScript(ID_WINDOW_WAIT_FOR_UPDATE, {QStringLiteral("0")}).first, 0);
        QCoreApplication::sendPostedEvents();  // the console's lines are queued
        EXPECT_EQ(console->GetText().count(QLatin1String(c.complaint)), 1) << console->GetText().toStdString();
        CProject::Instance()->ClearSvdFiles();
    }
}

}  // namespace
