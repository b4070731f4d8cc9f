// Debug.evaluate of a plug-in script, loaded after the start-up has installed
// the symbol and plug-in services, on a program halted on kelvo-sim: every
// expression's value as the script sees it (rendered by the script itself)
// equals gdb-multiarch's print at the same halt. gdb runs the program to the
// halt before the session attaches and prints the table after the session has
// detached; the core stays halted in between. Two programs: rtosfirm halted in
// one of its tasks (its task table) and a program of globals of further kinds
// (float, double, signed char, bit-fields, enumerations). TargetInterface's
// peekWord, peekBytes, findByte and findNotByte at the same halt equal x/.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "arm_binutils.h"
#include "device_data_manager.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"
#include "sim_session.h"
#include "symbol.h"
#include "symbol_frame.h"
#include "symbol_services.h"

namespace kelvo::test {
namespace {

struct Program {
    const char* name;
    const char* elf;
    const char* flash;  ///< kelvo-sim's code region
    const char* halt;   ///< gdb's commands up to the halt
    const char* memory; ///< the symbol whose bytes the target reads are compared at
    std::vector<const char*> expressions;
};

const Program kPrograms[] = {
    // Halted in SensorTask's second step: the table holds saved frames of the
    // other tasks. Globals, array elements, struct members and whole structs,
    // enums, char* and char, pointer arithmetic and addresses.
    {"rtosfirm",
     KELVO_RTOSFIRM_ELF,
     "RX,08000000,40000",
     "break TaskStep_Sensor\ncontinue\ncontinue",
     "tasks",
     {"current", "ticks + switches", "tasks[2].priority", "tasks[1].state", "tasks[current].state", "tasks[0].name",
      "*tasks[3].name", "tasks[3].sp", "tasks[1].sp + 3", "*(tasks[1].sp + 14)", "tasks[3].sp[13]", "&tasks[2]",
      "&tasks[1].counter", "tasks[current].counter * 2 + 1", "tasks[2]", "tasks"}},
    // Halted in the third call of Halt: the run-time changes are in memory.
    {"values",
     KELVO_PLUGIN_VALUES_ELF,
     "RX,00000000,10000",
     "break Halt\ncontinue\ncontinue\ncontinue",
     "g_sample",
     {"g_float", "g_double", "g_schar", "g_mode", "g_text", "g_count", "g_table", "g_table[2]", "g_table[1] * g_table[2]",
      "g_sample.gain", "g_sample.offset", "g_sample.trim", "g_sample.tag", "g_sample.f", "g_sample.f.level",
      "g_sample.f.code", "g_sample.f.ready", "g_sample.mode", "g_sample.label", "g_current->label", "g_current->f.level",
      "*g_current", "&g_table[3]", "&g_table[0] + 3"}},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The value as gdb's print shows it, with strings unquoted and addresses as
// decimal numbers (the script sees both as plain values). The engine writes a
// fraction with six digits only, so a fraction goes out as an integer count of
// 2^-20 (the fixtures' fractions are exact in it).
const char* const kRenderer =
    "function show(v) {\n"
    "  if (typeof v == 'number' && v != Math.floor(v)) return String(v * 1048576) + 'p-20';\n"
    "  if (typeof v != 'object' || v == null) return String(v);\n"
    "  var parts = [];\n"
    "  if (v[0] != undefined) {\n"
    "    for (var i = 0; i < v.length; i++) parts.push(show(v[i]));\n"
    "  } else {\n"
    "    for (var k in v) if (k != 'length') parts.push(k + ' = ' + show(v[k]));\n"
    "  }\n"
    "  return '{' + parts.join(', ') + '}';\n"
    "}\n"
    "function printInstAsm(address, inst, value) { return undefined; }\n";

std::string Decimal(const std::string& hex) { return std::to_string(std::stoull(hex, nullptr, 16)); }

/// gdb's value text in the script's rendering: `0x… <sym> "text"` as text, a
/// char `73 'I'` as its number, pointer casts dropped, addresses in decimal.
/// A char pointer inside a structure or array reaches the script as an empty
/// text (only a top-level one is read), so there gdb's text is dropped.
std::string Normalised(std::string v) {
    const bool aggregate = !v.empty() && v[0] == '{';
    v = std::regex_replace(v, std::regex(R"re(0x[0-9a-f]+(?: <[^>]*>)? "([^"]*)")re"), aggregate ? "" : "$1");
    v = std::regex_replace(v, std::regex(R"((-?\d+) '(?:[^'\\]|\\.)*')"), "$1");
    v = std::regex_replace(v, std::regex(R"(\([^()]*\*\) )"), "");
    static const std::regex fraction(R"(-?\d+\.\d+(?:e[-+]?\d+)?)");
    std::string scaled;
    auto rest = v.cbegin();
    for (std::sregex_iterator m(v.begin(), v.end(), fraction), end; m != end; ++m) {
        scaled.append(rest, (*m)[0].first);
        scaled += std::to_string(std::llround(std::stod((*m)[0].str()) * 1048576)) + "p-20";
        rest = (*m)[0].second;
    }
    v = scaled.append(rest, v.cend());
    static const std::regex address(R"(0x([0-9a-f]+)(?: <[^>]*>)?)");
    std::string out;
    auto from = v.cbegin();
    for (std::sregex_iterator m(v.begin(), v.end(), address), end; m != end; ++m) {
        out.append(from, (*m)[0].first);
        out += Decimal((*m)[1].str());
        from = (*m)[0].second;
    }
    return out.append(from, v.cend());
}

class EvaluateOnSim : public SimSession, public ::testing::WithParamInterface<Program> {
protected:
    void SetUp() override {
        if (!*GetParam().elf) GTEST_SKIP() << GetParam().name << " not built (no ARM cross compiler)";
        SimSession::SetUp();
    }
    // What the program's start-up hands the symbol layers before the main window opens.
    void BeforeConnect() override {
        ELFW_RegisterServices();
        CDeviceDataManager::GetInstance();
        APP_InstallSymbolServices();
    }
    void TearDown() override {
        CJavaScriptManager::Instance()->DeleteAll();
        SimSession::TearDown();
        SYM_SetMemoryReader(nullptr);
        SYM_SetLocationReader(nullptr);
        SYM_SetRegisterReader(nullptr);
        ELFW_Close();
    }
    std::unique_ptr<BackgroundProcess> StartServer(uint16_t port) override {
        const Program& p = GetParam();
        std::filesystem::create_directories(dir_ / "sim");
        auto sim = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{KELVO_SIM_PATH, "--port", std::to_string(port), "--TelnetPort",
                                     std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", p.flash, "--mem",
                                     "RW,20000000,10000", p.elf},
            dir_ / "sim");
        std::vector<std::string> commands;
        for (const std::string& c : SplitLines(std::string(p.halt) + "\n")) commands.push_back(c);
        commands.insert(commands.end(), {"delete", "echo <<halted>>\\n", "detach"});
        halt_ = GdbBatch(p.elf, port, commands, "<<halted>>");
        return sim;
    }
    /// The script that renders values (a disassembly script: it needs no init).
    CJavaScript* LoadRenderer() {
        const std::filesystem::path file = dir_ / "render.js";
        WriteFile(file, kRenderer);
        const QString name = QString::fromStdString(file.string());
        if (CJavaScriptManager::Instance()->CreateScript(PluginScriptDasm, name) != 0) return nullptr;
        return CJavaScriptManager::Instance()->FindScript(name);
    }
    std::string halt_;
};

TEST_P(EvaluateOnSim, ScriptValuesEqualGdbPrint) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    ASSERT_NE(halt_.find("<<halted>>"), std::string::npos) << halt_;
    ASSERT_EQ(halt_.find("exited"), std::string::npos) << halt_;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(p.elf)), 0);

    CJavaScript* script = LoadRenderer();
    ASSERT_NE(script, nullptr);
    std::vector<std::string> ours;
    for (const char* e : p.expressions) {
        ESCompletion result;
        const QString call = QStringLiteral("show(Debug.evaluate(%1))").arg(CJavaScript::QuoteArgument(QString::fromUtf8(e)));
        ASSERT_EQ(script->Execute(call, &result), 0) << e;
        ours.push_back(script->Context()->ToString(result.value).toStdString());
    }
    CJavaScriptManager::Instance()->DeleteAll();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);

    std::vector<std::string> commands;
    for (size_t i = 0; i < p.expressions.size(); ++i)
        commands.insert(commands.end(), {"echo <<v" + std::to_string(i) + ">>", "output " + std::string(p.expressions[i]),
                                         "echo <<end>>\\n"});
    commands.push_back("detach");
    const std::string gdb = GdbBatch(p.elf, port_, commands, "<<end>>");
    for (size_t i = 0; i < p.expressions.size(); ++i) {
        const std::string open = "<<v" + std::to_string(i) + ">>";
        const size_t at = gdb.find(open);
        ASSERT_NE(at, std::string::npos) << gdb;
        const size_t from = at + open.size();
        const std::string theirs = gdb.substr(from, gdb.find("<<end>>", from) - from);
        EXPECT_EQ(ours[i], Normalised(theirs)) << p.expressions[i] << " (gdb: " << theirs << ")";
    }
}

// Names that are no variable: a function gives its address (as gdb's value of
// &name), a name the program lacks gives undefined (and the log only says so).
TEST_P(EvaluateOnSim, FunctionNamesGiveTheirAddressAndUnknownNamesUndefined) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    ASSERT_NE(halt_.find("<<halted>>"), std::string::npos) << halt_;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(p.elf)), 0);
    CJavaScript* script = LoadRenderer();
    ASSERT_NE(script, nullptr);
    const struct {
        const char* expression;
        const char* gdbValue;  // what gdb prints for it; none: the script sees undefined
    } kCases[] = {{"main", "(unsigned long)&main"}, {"Reset_Handler", "(unsigned long)&Reset_Handler"},
                  {"NoSuchName", nullptr}};
    std::vector<std::string> ours;
    for (const auto& c : kCases) {
        ESCompletion result;
        ASSERT_EQ(script->Execute(QStringLiteral("String(Debug.evaluate(\"%1\"))").arg(c.expression), &result), 0);
        ours.push_back(script->Context()->ToString(result.value).toStdString());
    }
    CJavaScriptManager::Instance()->DeleteAll();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    std::vector<std::string> commands;
    for (const auto& c : kCases)
        if (c.gdbValue) commands.insert(commands.end(), {"echo <<v>>", std::string("output ") + c.gdbValue, "echo <<end>>\\n"});
    commands.push_back("detach");
    const std::string gdb = GdbBatch(p.elf, port_, commands, "<<end>>");
    size_t at = 0;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].expression);
        if (!kCases[i].gdbValue) {
            EXPECT_EQ(ours[i], "undefined");
            continue;
        }
        at = gdb.find("<<v>>", at);
        ASSERT_NE(at, std::string::npos) << gdb;
        at += 5;
        EXPECT_EQ(ours[i], gdb.substr(at, gdb.find("<<end>>", at) - at)) << gdb;
    }
}

// TargetInterface's reads at the same halt against gdb's x/: peekWord, the
// bytes of peekBytes, and findByte / findNotByte over them.
TEST_P(EvaluateOnSim, TargetReadsEqualGdbExamine) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    ASSERT_NE(halt_.find("<<halted>>"), std::string::npos) << halt_;
    const uint64_t address = NmSymbolAddress(p.elf, p.memory);
    ASSERT_NE(address, ~0ull) << p.memory;
    constexpr int kBytes = 48;
    CJavaScript* script = LoadRenderer();
    ASSERT_NE(script, nullptr);
    auto run = [&](const std::string& call) {
        ESCompletion result;
        EXPECT_EQ(script->Execute(QString::fromStdString(call), &result), 0) << call;
        return script->Context()->ToString(result.value).toStdString();
    };
    const std::string a = std::to_string(address), n = std::to_string(kBytes);
    const std::string word = run("TargetInterface.peekWord(" + a + ")");
    const std::string bytes = run("show(TargetInterface.peekBytes(" + a + ", " + n + "))");
    // The bytes the searches look for: the 5th byte's value, and the first byte's (skipped by findNotByte).
    const std::string first = run("TargetInterface.peekBytes(" + a + ", 1)[0]");
    const std::string fifth = run("TargetInterface.peekBytes(" + a + " + 4, 1)[0]");
    const std::string found = run("TargetInterface.findByte(" + a + ", " + n + ", " + fifth + ")");
    const std::string notFound = run("TargetInterface.findNotByte(" + a + ", " + n + ", " + first + ")");
    CJavaScriptManager::Instance()->DeleteAll();
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);

    const std::string gdb =
        GdbBatch(p.elf, port_,
                 {"echo <<x word>>\\n", "x/1uw " + a, "echo <<end>>\\n", "echo <<x bytes>>\\n",
                  "x/" + n + "ub " + a, "echo <<end>>\\n", "detach"},
                 "<<end>>");
    std::map<std::string, std::vector<std::string>> examined = GdbExaminedBlocks(gdb);
    const std::vector<std::string> gdbWord = examined["word"], gdbBytes = examined["bytes"];
    ASSERT_EQ(gdbWord.size(), 1u) << gdb;
    ASSERT_EQ(gdbBytes.size(), size_t(kBytes)) << gdb;
    EXPECT_EQ(word, gdbWord[0]);
    std::string joined;
    for (const std::string& b : gdbBytes) joined += (joined.empty() ? "" : ", ") + b;
    EXPECT_EQ(bytes, "{" + joined + "}");
    const auto index = [&](const std::string& value, bool equal) {
        for (size_t i = 0; i < gdbBytes.size(); ++i)
            if ((gdbBytes[i] == value) == equal) return std::to_string(i);
        return std::string("-1");
    };
    EXPECT_EQ(found, index(gdbBytes[4], true));
    EXPECT_EQ(notFound, index(gdbBytes[0], false));
    EXPECT_EQ(first, gdbBytes[0]);
    EXPECT_EQ(fifth, gdbBytes[4]);
}

INSTANTIATE_TEST_SUITE_P(Programs, EvaluateOnSim, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
