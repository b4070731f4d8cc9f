// The keys of run control on the real main window never open, raise or focus a
// window the user did not ask for. Kelvo starts kelvo-sim itself on each program
// (Debug.Start); the Source window's editor is clicked, the Disassembly window is
// closed (or, in one pass, shown beside it), and at each kind of place (a line
// breakpoint on an inline expansion's first instruction, a loop on one line, a
// call, a SysTick handler, a throw) F5 runs to the place, then F10, F11,
// Shift+F11 or Ctrl+F10 (the cursor moved by keys to a later line) is pressed,
// then F10 once more. After each key: the focus is still the editor, the debug
// windows on the screen are those of before, and the last F10 is a source step
// (an instruction step would end one instruction on, where no statement begins);
// gdb-multiarch on a twin kelvo-sim, given the same cases (break and continue,
// next, step, finish, until, then next), ends where Kelvo's keys end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "core_plugin.h"
#include "device.h"
#include "device_events.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_session.h"
#include "native_plugin_gate.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

struct Place {
    const char* mark;  // the source line's "// at: " or "// line: " name
    bool stepOut;      // Shift+F11 leaves the place's function (main's own lines never return)
    int runToLines;    // Ctrl+F10's line: this many lines below the place
    // gdb's Run To Cursor: until (this frame's next reach of the line); in a
    // handler a temporary breakpoint, as gdb's until cannot plant its stop at
    // the EXC_RETURN value the handler returns to.
    const char* gdbRunTo = "until";
};

struct Program {
    const char* name;
    const char* elf;
    const char* source;
    std::vector<Place> places;
    // The Disassembly window on the screen beside the editor from the start (else
    // closed): a source step still leaves the focus in the editor.
    bool disassemblyShown = false;
};

const Program kPrograms[] = {
    {"inline_O2", KELVO_FRAME_INLINE_M4_GCC_O2_ELF, KELVO_FRAME_INLINE_SOURCE,
     {{"loop call", true, 1}, {"one-line loop", true, 5}, {"mix call", false, 1}, {"mix first", true, 2},
      {"spin loop", true, 17}}},
    {"systick_O0", KELVO_IRQ_SYSTICK_O0_ELF, KELVO_IRQ_SOURCES "/systick.c", {{"handler first", true, 1, "tbreak"}}},
    {"throw_catch_O0", KELVO_IRQ_THROW_CATCH_O0_ELF, KELVO_IRQ_SOURCES "/throw_catch.cpp", {{"throw", true, 1}}},
    {"inline_O2_disassembly_shown", KELVO_FRAME_INLINE_M4_GCC_O2_ELF, KELVO_FRAME_INLINE_SOURCE,
     {{"loop call", true, 1}, {"mix first", true, 2}}, true},
};

void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

std::string Base(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

/// The source's marked lines: name -> line number.
std::map<std::string, int> Marks(const std::string& source) {
    std::map<std::string, int> marks;
    std::ifstream in(source);
    int n = 0;
    for (std::string text; std::getline(in, text);) {
        ++n;
        for (const char* tag : {"// at: ", "// line: "}) {
            const size_t at = text.find(tag);
            if (at == std::string::npos) continue;
            std::string name = text.substr(at + std::strlen(tag));
            while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
            marks[name] = n;
        }
    }
    return marks;
}

/// binutils' decoded line table of the source: each row's address, line and statement flag.
struct Row {
    int line;
    bool stmt;
};
std::multimap<uint64_t, Row> LineTable(const std::string& elf, const std::string& file) {
    std::multimap<uint64_t, Row> rows;
    const ToolResult r = RunTool({KELVO_PEER_ARM_OBJDUMP, "--dwarf=decodedline", elf});
    for (const std::string& line : SplitLines(r.out)) {
        const std::vector<std::string> f = SplitFields(line, ' ');
        std::vector<std::string> w;
        for (const std::string& s : f)
            if (!s.empty()) w.push_back(s);
        if (w.size() < 3 || w[0] != file || w[2].rfind("0x", 0) != 0) continue;
        rows.emplace(std::stoull(w[2], nullptr, 16), Row{std::atoi(w[1].c_str()), w.back() == "x"});
    }
    return rows;
}

/// The line of the last row at or before the address (0 when none).
int LineAt(const std::multimap<uint64_t, Row>& rows, uint64_t pc) {
    auto at = rows.upper_bound(pc);
    return at == rows.begin() ? 0 : std::prev(at)->second.line;
}

/// Whether a row at exactly the address has the line (an expansion's first
/// instruction carries the call's line and the expanded function's lines).
bool RowOfLine(const std::multimap<uint64_t, Row>& rows, uint64_t pc, int line) {
    auto [first, last] = rows.equal_range(pc);
    for (auto it = first; it != last; ++it)
        if (it->second.line == line) return true;
    return false;
}

bool StatementStart(const std::multimap<uint64_t, Row>& rows, uint64_t pc) {
    auto [first, last] = rows.equal_range(pc);
    for (auto it = first; it != last; ++it)
        if (it->second.stmt) return true;
    return false;
}

struct StopCounter : CDeviceEventListener {
    uint64_t count = 0;
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++count; }
    void OnDeviceStepped(U64) override { ++count; }
};

class StepFocus : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        for (const std::string& peer :
             {std::string(GetParam().elf), std::string(KELVO_PEER_ARM_OBJDUMP), std::string(KELVO_PEER_GDB)})
            KELVO_REQUIRE_PEER(peer);
        window_ = StartMainWindowForSession();
        device_ = CDevice::GetInstance();
        ASSERT_EQ(RunAction(ID_SET_DEVICE, "Cortex-M4"), 0);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Simulator"), 0);
        const QString options = QStringLiteral("--port %1 --TelnetPort %2").arg(FreeTcpPort()).arg(FreeTcpPort());
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD, options), 0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_CORE, "Cortex-M4"), 0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, QStringLiteral("RWX,0,400000;RWX,20000000,400000")), 0);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromUtf8(GetParam().elf)), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QString::fromUtf8(device_->Config().simAddCmd) == options; }, 30000));
    }
    void TearDown() override {
        EndMainWindowSession(window_, device_);
    }
    bool Stopped() {
        return device_->halted.load() && !device_->srcStepInProgress.load() && device_->ValidPC() != kNone64;
    }
    uint64_t Pc() { return device_->ValidPC() & ~1ull; }
    /// Settles the windows after a stop: every update the stop began is done.
    void Settle() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0);
        QApplication::processEvents();
    }
    /// A key pressed where the keyboard's focus is, as a person presses it; true
    /// once the target has stopped again (Halt pressed when it runs on).
    bool PressAndWaitForStop(int key, Qt::KeyboardModifiers modifiers) {
        EXPECT_TRUE(Stopped());
        const uint64_t before = stops_.count;
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return false;
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        if (QTest::qWaitFor([&] { return stops_.count > before && Stopped(); }, 30000)) {
            Settle();
            return true;
        }
        RunAction(ID_DEBUG_HALT);
        QTest::qWaitFor([&] { return Stopped(); }, 10000);
        Settle();
        return false;
    }
    std::set<std::string> ShownWindows() const {
        std::set<std::string> shown;
        for (CWindow* w : window_->Windows())
            if (w != window_ && w->isVisible()) shown.insert(w->GetName().toStdString());
        return shown;
    }
    CMainWindow* window_ = nullptr;
    CDevice* device_ = nullptr;
    StopCounter stops_;
};

std::string Join(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? "none" : text;
}

TEST_P(StepFocus, KeysKeepTheFocusAndOpenNoWindow) {
    const Program& p = GetParam();
    const std::string file = Base(p.source);
    const std::map<std::string, int> marks = Marks(p.source);
    const std::multimap<uint64_t, Row> rows = LineTable(p.elf, file);
    ASSERT_FALSE(rows.empty()) << "objdump gave no line table of " << file;

    window_->resize(1400, 900);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    ASSERT_EQ(RunAction(ID_DEBUG_SET_RESET_MODE, "RM_BREAK_AT_SYMBOL"), 0);
    ASSERT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE, "CM_DOWNLOAD_RESET"), 0);
    ASSERT_EQ(RunAction(ID_DEBUG_START), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device_->connected.load() && SYSVAR_GetValueU64(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Stopped(); }, 20000));
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, "Source"), 0);
    ASSERT_EQ(RunAction(ID_WINDOW_SHOW, "Call Stack"), 0);
    const char* disassembly = "Disassembly";
    if (p.disassemblyShown) ASSERT_EQ(RunAction(ID_WINDOW_SHOW, disassembly), 0);
    else RunAction(ID_WINDOW_CLOSE, disassembly);
    Settle();
    ASSERT_EQ(ShownWindows().count(disassembly), size_t(p.disassemblyShown ? 1 : 0));
    auto* source = qobject_cast<CSourceWindow*>(window_->FindWindowByName(QStringLiteral("Source")));
    ASSERT_TRUE(source && source->Editor());
    QWidget* canvas = source->Editor()->Canvas();

    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"F10", Qt::Key_F10, Qt::NoModifier},
                        {"F11", Qt::Key_F11, Qt::NoModifier},
                        {"Shift+F11", Qt::Key_F11, Qt::ShiftModifier},
                        {"Ctrl+F10", Qt::Key_F10, Qt::ControlModifier}};
    std::printf("%-16s %-10s %-10s %-8s %-8s %s\n", "place", "key", "pressed", "focus", "windows", "end");
    int failures = 0;
    // Each case's gdb commands and Kelvo's ends (after F5, the key, the last F10),
    // replayed by gdb-multiarch on a twin kelvo-sim once Kelvo's are done.
    struct Replay {
        std::string where, place, key;
        uint64_t ends[3] = {};
    };
    std::vector<Replay> replays;
    for (const Place& place : p.places) {
        ASSERT_TRUE(marks.count(place.mark)) << place.mark;
        const int line = marks.at(place.mark);
        for (const Key& key : keys) {
            if (key.modifiers == Qt::ShiftModifier && !place.stepOut) continue;
            const std::string where = std::string(place.mark) + " / " + key.name;
            // The place by the user's line breakpoint and F5 from the editor.
            RunAction(ID_BREAK_CLEAR_ALL);  // refused when there is none
            ASSERT_EQ(RunAction(ID_BREAK_SET_ON_SRC, QStringLiteral("%1:%2").arg(QString::fromStdString(file)).arg(line)),
                      0)
                << where;
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 3));
            ASSERT_EQ(QApplication::focusWidget(), canvas) << where;
            const std::set<std::string> shown = ShownWindows();
            // Three sequences: F5 to the place, the key, then F10.
            struct Press {
                const char* name;
                int key;
                Qt::KeyboardModifiers modifiers;
            };
            std::vector<Press> presses = {{"F5", Qt::Key_F5, Qt::NoModifier}, {key.name, key.key, key.modifiers},
                                          {"then F10", Qt::Key_F10, Qt::NoModifier}};
            uint64_t start = 0;
            Replay replay{where, QStringLiteral("%1:%2").arg(QString::fromStdString(file)).arg(line).toStdString(),
                          key.key == Qt::Key_F11 ? (key.modifiers ? "finish" : "step") : "next"};
            for (const Press& press : presses) {
                if (std::string(press.name) == "Ctrl+F10") {
                    // The cursor on the later line by keys; the editor keeps the focus.
                    for (int i = 0; i < place.runToLines; ++i) QTest::keyClick(canvas, Qt::Key_Down);
                    QTest::keyClick(canvas, Qt::Key_Home);
                    const SRC_VIEW_LINE& at = source->Editor()->GetViewLine(source->Editor()->GetCursor().y());
                    replay.key = std::string(place.gdbRunTo) + " " + file + ":" + std::to_string(at.lineNumber);
                }
                const uint64_t from = Pc();
                const bool stopped = PressAndWaitForStop(press.key, press.modifiers);
                if (std::string(press.name) == "F5") {
                    ASSERT_TRUE(stopped) << where;
                    ASSERT_TRUE(RowOfLine(rows, Pc(), line)) << where << ": F5 stopped at 0x" << std::hex << Pc();
                    RunAction(ID_BREAK_CLEAR_ALL);  // refused when there is none
                    start = Pc();
                }
                QWidget* focus = QApplication::focusWidget();
                const std::set<std::string> now = ShownWindows();
                const bool focusKept = focus == canvas;
                const bool windowsKept = now == shown;
                bool endOk = stopped;
                if (std::string(press.name) == "then F10")
                    // An instruction step ends one Thumb instruction on, where no
                    // statement begins; a source step ends at a statement row or,
                    // as gdb's next, at an inline expansion's first instruction.
                    endOk = stopped && Pc() != from &&
                            (StatementStart(rows, Pc()) || (Pc() != from + 2 && Pc() != from + 4));
                replay.ends[&press - presses.data()] = Pc();
                char end[64];
                std::snprintf(end, sizeof end, "0x%llx line %d", static_cast<unsigned long long>(Pc()),
                              LineAt(rows, Pc()));
                std::printf("%-16s %-10s %-10s %-8s %-8s %s\n", place.mark, key.name, press.name,
                            focusKept ? "editor" : "moved", windowsKept ? "same" : "changed", end);
                if (!focusKept || !windowsKept || !endOk) {
                    ++failures;
                    ADD_FAILURE() << where << ", " << press.name << " (from 0x" << std::hex << from << " at 0x" << start
                                  << std::dec << "): focus " << (focus ? focus->metaObject()->className() : "nothing")
                                  << ", windows before " << Join(shown) << ", after " << Join(now) << ", end " << end
                                  << (endOk ? "" : " (not a source step's end)");
                    // The next case begins from the editor with the windows of before.
                    if (!p.disassemblyShown) RunAction(ID_WINDOW_CLOSE, disassembly);
                    Settle();
                    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 3));
                }
            }
            replays.push_back(replay);
        }
    }
    std::printf("%d failed presses\n", failures);

    // The same cases by gdb: a break on the line and continue, the key's command,
    // then next; each end equals Kelvo's.
    std::vector<std::string> commands = {"set confirm off", "set pagination off", "load",
                                         "set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"};
    const std::string pc = "printf \"<<pc=%u>>\\n\", $pc";
    for (const Replay& r : replays)
        for (const std::string& c : {std::string("delete"), "break " + r.place, std::string("continue"), pc,
                                     std::string("delete"), r.key, pc, std::string("next"), pc}) {
            commands.push_back(c);
            if (c.rfind("tbreak ", 0) == 0) commands.push_back("continue");
        }
    const uint16_t port = FreeTcpPort();
    TempDir dir;
    BackgroundProcess twin({KELVO_SIM_PATH, "+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000",
                            "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort()), p.elf},
                           dir.path());
    commands.push_back("echo <<done>>\\n");
    const std::string gdb = GdbBatch(p.elf, port, commands, "<<done>>");
    std::vector<uint64_t> theirs;
    for (const std::string& text : SplitLines(gdb)) {
        const size_t at = text.find("<<pc=");
        if (at != std::string::npos) theirs.push_back(std::stoull(text.substr(at + 5)));
    }
    ASSERT_EQ(theirs.size(), replays.size() * 3) << gdb;
    const char* stages[] = {"F5", "the key", "then F10"};
    for (size_t i = 0; i < replays.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(replays[i].ends[k], theirs[i * 3 + k])
                << replays[i].where << ", " << stages[k] << ": Kelvo 0x" << std::hex << replays[i].ends[k] << ", gdb ("
                << replays[i].key << ") 0x" << theirs[i * 3 + k];
}

INSTANTIATE_TEST_SUITE_P(Programs, StepFocus, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
