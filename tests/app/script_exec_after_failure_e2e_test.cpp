// A project script function that fails as it runs (a division by zero, a call
// of a function the script does not have, an array index out of range, calls
// nested too deep), run with Script.Exec through the automation port of the
// real kelvo (-unattended, under an X server, -project): the failure ends that
// call, with its message once in the log, and every later Script.Exec runs as
// after a fresh start: the project's functions and the globals OnProjectLoad
// set give the values the test computes itself; parameters a call does not give
// read 0. The script's error handler,
// run on the error that reports a failed OnProjectLoad, leaves that failure
// standing: the start is still refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

constexpr int kBase = 1000;  // what OnProjectLoad puts in the global Base

constexpr const char* kProjectText = R"(U32 Base;
U32 Table[4];

void OnProjectLoad (void) {
  Base = 1000;
  Table[3] = 7;
  Util.Log ("Ready for the calls");
}

int Sum (int a, int b) {
  int v;
  v = a + b + Base;
  Util.LogHex ("Sum = ", v);
  return v;
}

int Good (void) {
  int v;
  v = Table[3] * 2 + Base;
  Util.LogHex ("Good = ", v);
  return v;
}

int DivZero (void) {
  int z;
  z = 0;
  return 10 / z;
}

int Div (int a, int b) {
  int v;
  v = a / b;
  Util.LogHex ("Div = ", v);
  return v;
}

int CallsUnknown (void) {
  return NoSuchFunction (1);
}

int OutOfRange (void) {
  Table[4] = 1;
  return 0;
}

int Deep (int n) {
  return Deep (n + 1);
}

int FewArguments (void) {
  Util.Log ("Before the short call");
  Sum (1);
  Util.Log ("After the short call");
  return 0;
}

int ExecThenSum (void) {
  Script.Exec ("DivZero");
  return Sum (1, 2);
}
)";

struct FailingCall {
    const char* name;
    const char* statement;  // fails as it runs
    const char* message;    // what the log says of it, once
    int a, b;               // the good call after it: Sum (a, b)
};

const FailingCall kFailingCalls[] = {
    {"div0", "Script.Exec(\"DivZero\");", "division by zero", 1, 2},
    {"div0-args", "Script.Exec(\"Div\", 6, 0);", "division by zero", 30, 4},
    {"unknown", "Script.Exec(\"CallsUnknown\");", "unknown identifier \"NoSuchFunction\"", 500, 6},
    {"range", "Script.Exec(\"OutOfRange\");", "array index out of range", 7, 7},
    {"deep", "Script.Exec(\"Deep\", 0);", "maximum script call depth exceeded", 123, 456},
    // Its parameter not given: it reads 0 (it was no name at all, and the run said it ended well).
    {"deep-bare", "Script.Exec(\"Deep\");", "maximum script call depth exceeded", 9, 8},
    // A call in the script short of an argument is dropped, the function runs on, and the
    // run is a failure that says why (it said the function was executed).
    {"few", "Script.Exec(\"FewArguments\");", "expected a value or an identifier", 3, 4},
};

// The values the script logged with `label`, in order ("<label>0x...").
std::vector<uint64_t> Logged(const std::string& log, const std::string& label) {
    std::vector<uint64_t> values;
    for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1))
        values.push_back(std::strtoull(log.c_str() + at + label.size(), nullptr, 16));
    return values;
}

TEST(ScriptExecAfterFailure, AFailedCallEndsItselfOnlyAndLaterCallsRunAfresh) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    TempDir dir;
    const std::string project = (dir / "failing.hdebug").string();
    WriteFile(project, kProjectText);
    std::string steps = "logwait loaded Ready for the calls\ntry first Script.Exec(\"Good\");\n";
    std::vector<uint64_t> sums;
    for (const FailingCall& c : kFailingCalls) {
        steps += std::string("try ") + c.name + " " + c.statement + "\n";
        steps += std::string("try ") + c.name + "-sum Script.Exec(\"Sum\", " + std::to_string(c.a) + ", " +
                 std::to_string(c.b) + ");\n";
        steps += std::string("try ") + c.name + "-good Script.Exec(\"Good\");\n";
        sums.push_back(uint64_t(c.a + c.b + kBase));
    }
    // Parameters not given read 0.
    steps += "try bare Script.Exec(\"Sum\");\ntry half Script.Exec(\"Sum\", 5);\n";
    sums.push_back(uint64_t(0 + 0 + kBase));
    sums.push_back(uint64_t(5 + 0 + kBase));
    // A nested call that fails leaves its caller running on.
    steps += "try nested Script.Exec(\"ExecThenSum\");\n"
             "try nested-div Script.Exec(\"Div\", 84, 2);\n"
             "exit\n";
    sums.push_back(uint64_t(1 + 2 + kBase));
    const std::string out = RunGuideSession(dir.path(), "failing", steps, {"-project", project});
    const std::string log = ReadFile(dir / "failing.log");
    const auto v = PrintedValues(out);
    auto printed = [&](const std::string& name) { return v.count(name) ? v.at(name) : std::string("-"); };
    ASSERT_EQ(printed("loaded"), "found") << out << log;
    for (const char* call : {"first", "nested-div", "bare", "half"}) EXPECT_EQ(printed(std::string(call) + "-error"), "") << out;
    // The only error line of the nested case is the inner call's; the outer one ran to its end.
    EXPECT_EQ(printed("nested-error").rfind("division by zero", 0), 0u) << out;
    EXPECT_NE(log.find("Script function \"ExecThenSum\" executed"), std::string::npos) << log;
    for (const FailingCall& c : kFailingCalls) {
        SCOPED_TRACE(c.name);
        const std::string error = printed(std::string(c.name) + "-error");
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error << "\n" << out;
        EXPECT_EQ(printed(std::string(c.name) + "-sum-error"), "") << out;
        EXPECT_EQ(printed(std::string(c.name) + "-good-error"), "") << out;
    }
    // What the good calls computed, as the test computes it.
    EXPECT_EQ(Logged(log, "Sum = "), sums) << log;
    const std::vector<uint64_t> goods(std::size(kFailingCalls) + 1, uint64_t(7 * 2 + kBase));
    EXPECT_EQ(Logged(log, "Good = "), goods) << log;
    EXPECT_EQ(Logged(log, "Div = "), std::vector<uint64_t>{42}) << log;
    // Each failure is told once, where it happened; none is taken for a syntax error later.
    EXPECT_EQ(log.find("syntax error"), std::string::npos) << log;
    auto count = [&](const std::string& text) { return Logged(log, text).size(); };
    EXPECT_EQ(count("division by zero"), 3u) << "DivZero, Div and DivZero nested, once each\n" << log;
    EXPECT_EQ(count("unknown identifier \"NoSuchFunction\""), 1u) << log;
    EXPECT_EQ(count("array index out of range"), 1u) << log;
    EXPECT_EQ(count("maximum script call depth exceeded"), 2u) << log;
    EXPECT_EQ(count("expected a value or an identifier"), 1u) << log;
    EXPECT_NE(log.find("After the short call"), std::string::npos) << log;
    EXPECT_EQ(printed("kelvo-exit"), "0") << out;
}

// OnProjectLoad fails, and the script's OnError handler runs on the error that
// reports it: the failure still stands for the start, which is refused.
TEST(ScriptExecAfterFailure, TheErrorHandlerRunOnAFailedLoadLeavesTheStartRefused) {
    KELVO_REQUIRE_PEER("/usr/bin/xvfb-run");
    TempDir dir;
    const std::string project = (dir / "halfset.hdebug").string();
    WriteFile(project, R"(void OnProjectLoad (void) {
  int z;
  Project.SetDevice ("STM32F401CB");
  Project.SetHostIF ("Simulator", "localhost:)" + std::to_string(FreeTcpPort()) + R"(");
  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);
  Project.SetSimulatorMemory ("RX,08000000,20000;RW,20000000,10000");
  z = 0;
  z = 1 / z;
}

void OnError (void) {
  Util.Log ("Handler of errors ran");
}
)");
    const std::string steps = "logwait failed Executing script function: OnProjectLoad\n"
                              "try start Debug.Start();\n"
                              "logwait refused Session not started: the project's OnProjectLoad failed (\n"
                              "exit\n";
    const std::string out = RunGuideSession(dir.path(), "halfset", steps, {"-project", project});
    const std::string log = ReadFile(dir / "halfset.log");
    const auto v = PrintedValues(out);
    auto printed = [&](const std::string& name) { return v.count(name) ? v.at(name) : std::string("-"); };
    EXPECT_NE(log.find("Handler of errors ran"), std::string::npos) << log;
    EXPECT_EQ(printed("refused"), "found") << out << log;
    EXPECT_EQ(log.find("Startup complete"), std::string::npos) << log;
    EXPECT_EQ(printed("kelvo-exit"), "0") << out;
}

}  // namespace
}  // namespace kelvo::test
