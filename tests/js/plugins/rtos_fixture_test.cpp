// rtos.js on rtosfirm, halted in each of its tasks and in idle, on QEMU
// (netduinoplus2) and on kelvo-sim, both driven by gdb-multiarch. gdb prints
// the task table and dumps the target's memory at the halt; the script then
// runs in our engine over exactly that memory, and its rows and task registers
// must equal what gdb reads: names, priorities, states, saved SP, the running
// row, and for every blocked task the SP, LR and PC of its saved frame (gdb's
// backtrace from those registers must reach the task's own function).
// smartview.js's task and memory pages, over the same memory, must equal gdb's x/.

#include "plugin_host.h"
#include "recording_task_list.h"
#include "plugin_rtos.h"
#include "plugin_smartview.h"
#include "plugin_script_manager.h"

#include "app_log.h"
#include "arm_binutils.h"
#include "kelvo_test_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <regex>
#include <sstream>

namespace kelvo::test {
namespace {

const std::string kElf = KELVO_RTOSFIRM_ELF;
const std::string kScripts = KELVO_RTOSFIRM_SCRIPTS;
// The two sizes match the address ranges of the dump commands in HaltCommands, 0x20000000 to
// 0x20002000 and 0x08000000 to 0x08002000; change them together, as the test asserts that each
// dumped image has this size.
constexpr uint64_t kRam = 0x20000000, kRamSize = 0x2000;
constexpr uint64_t kFlash = 0x08000000, kFlashSize = 0x2000;
// Indexed by slot in the target's tasks[] array, so the order has to follow that array: entry i is
// looked for in the backtrace of tasks[i].
const char* const kTaskFunctions[] = {"IdleTask", "BlinkTask", "SensorTask", "LoggerTask"};

// The first four values come from the target's task table, the rest from the registers after gdb
// has loaded the saved frame. For the running task the frame fields stay 0 and the backtrace
// empty, since the gdb script skips it.
struct GdbTask {
    std::string name, state;
    uint64_t priority = 0, sp = 0;
    uint64_t frameSp = 0, frameLr = 0, framePc = 0;
    std::string backtrace;
};

// A current of -1 means that gdb never printed its "kelvo current=" line; the test stops there
// before using it as an index.
struct Halt {
    int current = -1;
    std::vector<GdbTask> tasks;
    std::string ram, flash;
    /// The values of each x/ block ("ram", "t0" …), as gdb prints them.
    std::map<std::string, std::vector<std::string>> examined;
};

/// The commands that halt in `task` (its second step) and print what the test compares.
std::vector<std::string> HaltCommands(const std::string& task, const std::filesystem::path& dir) {
    // The first continue stops at the task's first step, the second at its next one. Deleting the
    // breakpoint leaves the target halted, and everything after that reads this one halt. The
    // memory is dumped before any register is changed.
    std::vector<std::string> c = {"break TaskStep_" + task, "continue", "continue", "delete",
                                  "dump binary memory " + (dir / "ram.bin").string() + " 0x20000000 0x20002000",
                                  "dump binary memory " + (dir / "flash.bin").string() + " 0x08000000 0x08002000",
                                  "printf \"kelvo current=%d\\n\", current"};
    // The state takes three commands because output prints an enum by its name but adds no line
    // end; together they form one "kelvo t0 state=..." line for Parse.
    for (int i = 0; i < 4; ++i) {
        const std::string t = "tasks[" + std::to_string(i) + "]";
        c.push_back("printf \"kelvo t" + std::to_string(i) + " name=%s prio=%u sp=%u\\n\", " + t + ".name, " + t +
                    ".priority, " + t + ".sp");
        c.push_back("echo kelvo t" + std::to_string(i) + " state=");
        c.push_back("output " + t + ".state");
        c.push_back("echo \\n");
    }
    // What the SmartView pages show, as gdb's x/ reads it.
    c.insert(c.end(), {"echo <<x ram>>\\n", "x/8xw 0x20000000", "echo <<end>>\\n"});
    for (int i = 0; i < 4; ++i) {
        const std::string t = "tasks[" + std::to_string(i) + "]";
        c.insert(c.end(), {"echo <<x t" + std::to_string(i) + ">>\\n", "x/xw &" + t + ".sp", "x/uw &" + t + ".counter",
                           "echo <<end>>\\n"});
    }
    // Each blocked task's saved frame loaded into the halted core, as gdb sees it.
    for (int i = 0; i < 4; ++i) {
        // Views the saved stack pointer as an array of 32-bit words. It reads target memory and
        // not $sp, so the registers set for one task do not disturb the next one.
        const std::string f = "((unsigned int*)tasks[" + std::to_string(i) + "].sp)";
        const std::string n = std::to_string(i);
        // Words 8 to 15 are the frame the core stacks on an exception, so LR, PC and xPSR are
        // words 13, 14 and 15. Bit 9 of xPSR tells that the core added a padding word for
        // alignment: a saved SP of 0x20000400 gives 0x20000440 without it and 0x20000444 with it.
        // The running task is left out because its registers are live, not saved. The whole block
        // is one entry, as an if spans several lines.
        c.push_back("if " + n + " != current\nset $pc = " + f + "[14]\nset $lr = " + f + "[13]\nset $sp = " + f +
                    " + 16 + ((" + f + "[15] >> 9) & 1)\nprintf \"kelvo f" + n +
                    " sp=%u lr=%u pc=%u\\n\", $sp, $lr, $pc\necho <<bt " + n + ">>\\n\nbt\necho <<end>>\\n\nend");
    }
    return c;
}

// Turns gdb's mixed output into a Halt: lines starting with "kelvo " give the numbers and names,
// the marked blocks give backtraces and x/ values, and the two dump files give the memory. Other
// gdb messages are ignored.
Halt Parse(const std::string& out, const std::filesystem::path& dir) {
    Halt h;
    h.tasks.resize(4);
    // Splits "name=Blink prio=2 sp=536871936" into three key and value pairs. A value ends at the
    // first white space, so task names must not contain any.
    static const std::regex item(R"((\w+)=(\S*))");
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("kelvo ", 0) != 0) continue;
        std::istringstream in(line.substr(6));
        std::string head;
        in >> head;
        if (head.rfind("current=", 0) == 0) {
            h.current = std::stoi(head.substr(8));
            continue;
        }
        // The head is a letter and a slot: "t2" is the table entry of task 2, "f2" its loaded
        // frame.
        const int i = head[1] - '0';
        if (i < 0 || i > 3) continue;
        GdbTask& t = h.tasks[size_t(i)];
        std::string rest;
        std::getline(in, rest);
        // The letter has to be checked with the key, because sp occurs in both kinds of line and
        // goes to a different field for each.
        for (std::sregex_iterator m(rest.begin(), rest.end(), item), end; m != end; ++m) {
            const std::string key = (*m)[1], value = (*m)[2];
            if (head[0] == 't' && key == "name") t.name = value;
            if (head[0] == 't' && key == "prio") t.priority = std::stoull(value);
            if (head[0] == 't' && key == "sp") t.sp = std::stoull(value);
            if (head[0] == 't' && key == "state") t.state = value;
            if (head[0] == 'f' && key == "sp") t.frameSp = std::stoull(value);
            if (head[0] == 'f' && key == "lr") t.frameLr = std::stoull(value);
            if (head[0] == 'f' && key == "pc") t.framePc = std::stoull(value);
        }
    }
    // A backtrace covers several lines, so it is cut from the whole output and not from the line
    // loop. If gdb stopped before the end mark, the rest of the output is kept and shows up in the
    // failure message.
    for (int i = 0; i < 4; ++i) {
        const std::string open = "<<bt " + std::to_string(i) + ">>";
        const size_t at = out.find(open);
        if (at == std::string::npos) continue;
        const size_t end = out.find("<<end>>", at);
        h.tasks[size_t(i)].backtrace = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    h.examined = GdbExaminedBlocks(out);
    h.ram = ReadFile(dir / "ram.bin");
    h.flash = ReadFile(dir / "flash.bin");
    return h;
}

/// The symbol addresses the script asks for, from binutils' nm.
std::map<QString, uint64_t> Symbols() {
    std::map<QString, uint64_t> symbols;
    const ToolResult nm = RunTool({KELVO_PEER_ARM_NM, kElf});
    // Defined symbols have three fields, address, type and name. Undefined ones have no address,
    // so the third read fails and the line is passed over.
    for (const std::string& line : SplitLines(nm.out)) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name) symbols[QString::fromStdString(name)] = std::stoull(address, nullptr, 16);
    }
    return symbols;
}

// The halt whose memory the scripts see. ReadImage follows it without a check, so it must be set
// whenever a script reads memory; the test sets it once a halt is parsed and clears it before that
// halt goes out of scope.
const Halt* g_halt = nullptr;

// Copies from whichever image holds the address and returns the number of bytes copied, 0 if
// neither does. A read across the end is cut short: 8 bytes at 0x20001FFC give 4.
uint32_t ReadImage(uint64_t addr, uint32_t n, uint8_t* out) {
    const auto from = [&](uint64_t base, const std::string& image) -> uint32_t {
        if (addr < base || addr >= base + image.size()) return 0;
        const uint32_t got = uint32_t(std::min<uint64_t>(n, base + image.size() - addr));
        std::memcpy(out, image.data() + (addr - base), got);
        return got;
    };
    const uint32_t ram = from(kRam, g_halt->ram);
    return ram ? ram : from(kFlash, g_halt->flash);
}

class RtosFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_RTOSFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    }
    // The services, the table sink and the log hook refer to locals of the test body, which are
    // gone by now. They are unregistered here so that this also happens when an ASSERT left the
    // body early.
    void TearDown() override {
        CJavaScriptManager::Instance()->DeleteAll();
        PLUGIN_SetTargetServices({});
        PLUGIN_SetRtosSink(nullptr);
        LogSetConsoleSink(nullptr);
    }

    /// One gdb session against a fresh target halted at reset.
    std::string Session(const std::string& peer, const std::vector<std::string>& commands) {
        const std::string port = std::to_string(FreeTcpPort());
        std::unique_ptr<BackgroundProcess> target;
        if (peer == "qemu") {
            // -S keeps the CPU stopped until gdb continues it. Nothing waits for QEMU's port to
            // open, since gdb by default retries a refused TCP connection for a while.
            target = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb", "tcp:127.0.0.1:" + port,
                                         "-kernel", kElf, "-nographic"},
                dir_.path());
        } else {
            target = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{KELVO_SIM_PATH, "--port", port, "--TelnetPort", std::to_string(FreeTcpPort()), "+",
                                         "arm-cortex-m4", "--mem", "RX,08000000,40000", "--mem", "RW,20000000,10000",
                                         kElf},
                dir_.path());
            EXPECT_TRUE(target->WaitForOutput("Waiting for GDB connection...", 60)) << target->err();
        }
        // timeout ends a gdb whose breakpoint is never reached after 90 seconds, and kills it 5
        // seconds later if need be. -nx keeps the user's gdb init files out. gdb works through its
        // options in order, so symbols and connection are ready when the command file given last
        // runs.
        std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                         "set confirm off", "-ex", "file " + kElf, "-ex", "target remote 127.0.0.1:" + port};
        // A command file: the per-task blocks are multi-line `if`s.
        std::string script;
        for (const std::string& c : commands) script += c + "\n";
        const std::filesystem::path file = dir_.path() / ("session" + port + ".gdb");
        WriteFile(file, script);
        argv.insert(argv.end(), {"-x", file.string()});
        const ToolResult gdb = RunTool(argv);
        // The target is stopped only after gdb has ended. Both output streams are returned, so
        // gdb's error messages appear in the test's failure texts.
        target->stop();
        return gdb.out + gdb.err;
    }
    TempDir dir_;
};

TEST_P(RtosFixture, ScriptRowsAndRegistersEqualGdbInEveryTask) {
    const std::string peer = GetParam();
    if (peer == "qemu") KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    // The evaluate service captures this map by reference, so it has to live as long as the
    // scripts can call it.
    const std::map<QString, uint64_t> symbols = Symbols();
    PluginTargetServices services;
    services.readMemory = ReadImage;
    services.readWord = [](uint64_t addr, int size, uint64_t* value) {
        uint8_t bytes[8] = {};
        // A read that runs past an image fails as a whole and leaves the caller's value untouched.
        if (ReadImage(addr, uint32_t(size), bytes) != uint32_t(size)) return false;
        *value = 0;
        // The target is little-endian, so the bytes are joined from the last to the first: 78 56
        // 34 12 becomes 0x12345678. The buffer limits size to 8.
        for (int i = size - 1; i >= 0; --i) *value = *value << 8 | bytes[i];
        return true;
    };
    services.evaluate = [&symbols](const QString& expression) {
        PluginSymbolValue v;
        // The scripts ask for addresses as "&name" or "&name[0]".
        const QString prefix = QStringLiteral("&");
        // "&tasks[0]" becomes "tasks". The first character is cut off whatever it is; the prefix
        // test below then refuses an expression that did not start with "&". Anything unknown
        // returns the default value.
        QString name = expression.mid(prefix.size());
        if (name.endsWith(QLatin1String("[0]"))) name.chop(3);
        const auto it = symbols.find(name);
        if (expression.startsWith(prefix) && it != symbols.end()) {
            v.kind = PluginSymbolValue::Number;
            v.number = double(it->second);
        }
        return v;
    };
    PLUGIN_SetTargetServices(services);
    std::vector<QString> log;
    // The log hook's lambda captures nothing, so it reaches the local log through this static
    // pointer, which is set anew for each peer.
    static std::vector<QString>* s_log = nullptr;
    s_log = &log;
    LogSetConsoleSink([](const QString& line, int) { s_log->push_back(line); });
    // A new row gets as many cells as there are columns at that moment, and SetValue does not grow
    // it, so a script has to add its columns before its rows.
    RecordingTaskList rows;
    PLUGIN_SetRtosSink(&rows);
    const QString script = QString::fromStdString(kScripts + "/rtos.js");
    const QString smartViewScript = QString::fromStdString(kScripts + "/smartview.js");
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptSmartView, smartViewScript), 0);
    auto* smartView = dynamic_cast<CJavaScriptSmartView*>(CJavaScriptManager::Instance()->FindScript(smartViewScript));
    ASSERT_NE(smartView, nullptr);
    ASSERT_EQ(CJavaScriptManager::Instance()->CreateScript(PluginScriptRTOS, script), 0);
    CJavaScript* rtos = CJavaScriptManager::Instance()->GetRTOSScript();
    EXPECT_EQ(rtos->Name(), QStringLiteral("rtosfirm"));
    ASSERT_EQ(rtos->CallInit(), 0);

    for (const char* task : {"Idle", "Blink", "Sensor", "Logger"}) {
        SCOPED_TRACE(task);
        const std::filesystem::path dir = dir_.path() / task;
        std::filesystem::create_directories(dir);
        // Each task gets a fresh target and its own directory, so a dump left by an earlier halt
        // cannot be taken for this one.
        const std::string out = Session(peer, HaltCommands(task, dir));
        const Halt halt = Parse(out, dir);
        // These checks come before the scripts run: complete dumps, a known running task, and a
        // halt in the task that was asked for.
        ASSERT_EQ(halt.ram.size(), kRamSize) << out;
        ASSERT_EQ(halt.flash.size(), kFlashSize) << out;
        ASSERT_GE(halt.current, 0) << out;
        EXPECT_EQ(halt.tasks[size_t(halt.current)].name, task) << out;
        g_halt = &halt;

        ASSERT_EQ(rtos->CallFunction(PF_RTOS_UPDATE, {}, nullptr), 0);
        // The same table is used for all four halts, so exactly four rows also shows that the old
        // ones were cleared.
        ASSERT_EQ(rows.rows.size(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const GdbTask& t = halt.tasks[size_t(i)];
            const QStringList& row = rows.rows[i];
            EXPECT_EQ(row[1].toStdString(), t.name);
            EXPECT_EQ(row[2].toULongLong(), t.priority);
            // The script shows the state without the enum's prefix and perhaps in other case: a
            // cell "Ready" is compared as "TASK_READY".
            EXPECT_EQ("TASK_" + row[3].toUpper().toStdString(), t.state);
            EXPECT_EQ(row[4].toULongLong(nullptr, 16), t.sp);
            // The running task is the CPU's context; the others carry their saved SP.
            EXPECT_EQ(rows.handles[i], i == halt.current ? -1 : int64_t(t.sp));
            if (i == halt.current) continue;
            // Selecting a task replaces the recorded registers, so they are checked before the
            // next one is selected. Of the 17 only SP, LR and PC, at 13 to 15, are compared.
            ASSERT_EQ(rtos->CallFunction(PF_RTOS_SETACTIVETASK, {QString::number(i)}, nullptr), 0);
            ASSERT_EQ(rows.registers.size(), 17);
            EXPECT_EQ(rows.registers[13], t.frameSp);
            EXPECT_EQ(rows.registers[14], t.frameLr);
            EXPECT_EQ(rows.registers[15], t.framePc);
            // gdb unwinds from those registers into the task's own function.
            EXPECT_NE(t.backtrace.find(kTaskFunctions[i]), std::string::npos) << t.backtrace;
        }

        // The SmartView pages show what gdb's x/ reads at the same halt.
        const auto pageRows = [smartView](const QString& page) {
            std::vector<std::vector<std::string>> out;
            QStringList row;
            // The page is told of the target change before its rows are asked for, as the script
            // object lives on from the previous halt.
            smartView->CallFunction(PF_SV_ONTARGETCHANGED, {}, nullptr);
            // An empty row marks the end of the page. The limit of 100 stops a script that never
            // ends its page; the row count check then fails.
            for (smartView->GetFirstRow(page, &row); !row.isEmpty() && out.size() < 100; smartView->GetNextRow(page, &row)) {
                out.emplace_back();
                for (const QString& cell : row) out.back().push_back(cell.toStdString());
            }
            return out;
        };
        // Base 16 accepts text with or without 0x, so the script and gdb may write the same number
        // differently.
        const auto hex = [](const std::string& text) { return std::stoull(text, nullptr, 16); };
        const std::vector<std::string>& ram = halt.examined.at("ram");
        const auto memory = pageRows(QStringLiteral("Memory"));
        ASSERT_EQ(ram.size(), 8u) << out;
        ASSERT_EQ(memory.size(), 8u);
        for (size_t j = 0; j < 8; ++j) {
            // One row for each 32-bit word: row 3 must show address 0x2000000C.
            EXPECT_EQ(hex(memory[j][0]), kRam + 4 * j);
            EXPECT_EQ(hex(memory[j][1]), hex(ram[j])) << j;
        }
        const auto taskPage = pageRows(QStringLiteral("Tasks"));
        ASSERT_EQ(taskPage.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            // Each block holds the saved SP, printed in hex, and then the counter, printed in
            // decimal. So the first is compared as a number and the second as text.
            const std::vector<std::string>& x = halt.examined.at("t" + std::to_string(i));
            ASSERT_EQ(x.size(), 2u) << out;
            EXPECT_EQ(taskPage[i][0], std::to_string(i));
            EXPECT_EQ(hex(taskPage[i][1]), hex(x[0])) << i;
            EXPECT_EQ(taskPage[i][2], x[1]) << i;
        }
        g_halt = nullptr;
    }
    // The message is evaluated only if the check fails, so front() is not called on an empty log.
    EXPECT_TRUE(log.empty()) << log.front().toStdString();
}

// The value picks the target in Session, where anything but "qemu" starts kelvo-sim.
INSTANTIATE_TEST_SUITE_P(Peers, RtosFixture, ::testing::Values("qemu", "kelvo-sim"));

}  // namespace
}  // namespace kelvo::test
