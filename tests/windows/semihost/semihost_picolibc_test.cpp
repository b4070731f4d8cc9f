// A picolibc program (fixtures/semihost_files.c) for a Cortex-M4, an RV32 and
// an RV64 core, run under QEMU with QEMU's own semihosting in a scratch
// folder (the reference), and with the debugger's service answering through
// the device controller, the GDB client and the stand-in plug-in: on QEMU's
// gdbstub at picolibc's sys_semihost (the stop point), and on kelvo-sim (whose
// own semihosting stays off) at the trap instructions themselves, BKPT 0xAB on
// the Cortex-M4 and the slli/ebreak/srai sequence on RISC-V. Terminal text,
// the files left behind and the exit code must equal the reference's. Standard input comes from the
// terminal's input line, and a name outside the folder is refused when no one
// can be asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_window.h"
#include "device_events.h"
#include "semihost_qemu_run.h"
#include "terminal_window.h"
#include "unattended_gate.h"

namespace fs = std::filesystem;

namespace kelvo::test {
namespace {

struct Program {
    const char* name;
    const char* elf;
    const char* qemu;
    std::vector<std::string> machine;
    bool arm;
    uint32_t coreId;
    const char* nm;
    std::vector<std::string> sim;  // kelvo-sim's core and memory options
};

std::vector<Program> Programs() {
    return {
        {"CortexM4", KELVO_SEMIHOST_ARM_ELF, KELVO_PEER_QEMU_ARM, {"-M", "netduinoplus2"}, true, 0x0E0000FF, KELVO_PEER_ARM_NM,
         {"+", "arm-cortex-m4", "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000"}},
        {"RV32", KELVO_SEMIHOST_RV32_ELF, KELVO_PEER_QEMU_RISCV32, {"-M", "virt", "-bios", "none"}, false, 0x13FFFFFF,
         KELVO_PEER_RISCV_NM, {"+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000"}},
        {"RV64", KELVO_SEMIHOST_RV64_ELF, KELVO_PEER_QEMU_RISCV64, {"-M", "virt", "-bios", "none"}, false, 0x1300FFFF,
         KELVO_PEER_RISCV_NM, {"+RV64", "+m", "+a", "+c", "--mem", "RW,80200000,200000"}},
    };
}

/// Every file of a folder with its content.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadFile(e.path());
    return out;
}

class SemihostPicolibc : public ::testing::TestWithParam<Program>, protected SemihostQemuRun {
protected:
    void SetUp() override {
        const Program& p = GetParam();
        KELVO_REQUIRE_PEER(std::string(p.elf));
        KELVO_REQUIRE_PEER(std::string(p.qemu));
        fs::create_directories(dir_ / "kelvo" / "files");
        fs::create_directories(dir_ / "reference");
    }
    void TearDown() override {
        Unattended::SetUnattended(false);
        Finish();
        if (CTerminalWindow* t = CTerminalWindow::Instance()) t->Clear();
    }

    /// The program under QEMU's own semihosting: its output and exit code.
    std::pair<std::string, int> Reference(const std::string& args) {
        const Program& p = GetParam();
        std::vector<std::string> argv = {"env", "-C", (dir_ / "reference").string(), "timeout", "-k", "5", "60", p.qemu};
        argv.insert(argv.end(), p.machine.begin(), p.machine.end());
        std::string config = "enable=on,target=native,chardev=shc";
        for (const std::string& a : SplitArgs(args)) config += ",arg=" + a;
        for (const std::string& a : {std::string("-display"), std::string("none"), std::string("-serial"),
                                     std::string("none"), std::string("-monitor"), std::string("none"),
                                     std::string("-chardev"), std::string("stdio,id=shc"),
                                     std::string("-semihosting-config"), config, std::string("-kernel"),
                                     std::string(p.elf)})
            argv.push_back(a);
        const ToolResult r = RunTool(argv);
        return {r.out, r.exitCode};
    }
    static std::vector<std::string> SplitArgs(const std::string& s) {
        std::vector<std::string> out;
        std::istringstream in(s);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    }

    /// Connects to the program halted at reset on QEMU's gdbstub, the service started.
    void StartOnGdbStub(const std::string& settings) {
        const Program& p = GetParam();
        UnattendedWithEmptyWindows();
        const uint64_t entry = SemihostSymbolOf(p.nm, p.elf, "sys_semihost");
        ASSERT_NE(entry, ~0ull);
        std::vector<std::string> qemu = {p.qemu};
        qemu.insert(qemu.end(), p.machine.begin(), p.machine.end());
        for (const char* a : {"-display", "none", "-serial", "none", "-monitor", "none", "-kernel"}) qemu.push_back(a);
        qemu.push_back(p.elf);
        service_ = Start(qemu, dir_ / "kelvo", p.arm, p.coreId, QString::fromStdString(settings), entry,
                         dir_ / "kelvo" / "files");
        ASSERT_NE(service_, nullptr);
    }

    /// The program on kelvo-sim as a GDB server, the service started without a stop point.
    void StartOnKelvoSim(const std::string& settings) {
        const Program& p = GetParam();
        KELVO_REQUIRE_PEER(std::string(KELVO_SIM_PATH));
        UnattendedWithEmptyWindows();
        service_ = ServeOnKelvoSim(KELVO_SIM_PATH, p.sim, p.elf, dir_ / "kelvo", p.arm, p.coreId,
                                   QString::fromStdString(settings), dir_ / "kelvo" / "files");
        ASSERT_NE(service_, nullptr) << Server().out() << Server().err();
    }

    std::string Terminal() const { return CTerminalWindow::Instance()->GetText().toStdString(); }

    TempDir dir_;
    CSemiHost* service_ = nullptr;
};

TEST_P(SemihostPicolibc, FilesCommandLineAndExitCodeAsUnderQemusOwnSemihosting) {
    const auto [refOut, refCode] = Reference("prog one two");
    ASSERT_EQ(refCode, 3) << refOut;
    StartOnGdbStub("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1,TargetCmdLine=prog one two");
    const int code = RunToExit();
    EXPECT_EQ(code, refCode) << Terminal();
    EXPECT_EQ(Terminal(), refOut);
    EXPECT_EQ(Files(dir_ / "kelvo" / "files"), Files(dir_ / "reference"));
    EXPECT_TRUE(fs::exists(dir_ / "kelvo" / "files" / "renamed.txt"));
}

TEST_P(SemihostPicolibc, TrapInstructionsOnKelvoSimAsUnderQemusOwnSemihosting) {
    const auto [refOut, refCode] = Reference("prog one two");
    ASSERT_EQ(refCode, 3) << refOut;
    StartOnKelvoSim("ModeBP=1,AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1,TargetCmdLine=prog one two");
    const int code = RunToExit();
    EXPECT_EQ(code, refCode) << Terminal() << CConsoleWindow::Instance()->GetText().toStdString();
    EXPECT_EQ(Terminal(), refOut);
    EXPECT_EQ(Files(dir_ / "kelvo" / "files"), Files(dir_ / "reference"));
}

// The input line's background where no text is drawn, as painted.
QColor InputLineColour(CTerminalWindow* terminal) {
    QLineEdit* line = terminal->InputLine();
    const QImage image = line->grab().toImage();
    return image.pixelColor(image.width() - 4, image.height() / 2);
}

// The input line waits in pale green while the program asks, and gets its
// base colour back once the typed line answered it, or once the session ended
// while it waited. Each character the program reads is a request of its own,
// answered by the first character of a line: the rest of the line is not kept
// for the next request, which waits for a line again.
TEST_P(SemihostPicolibc, StandardInputFromTheTerminalsInputLine) {
    const QColor waiting(0x98, 0xFB, 0x98);
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "disconnected while waiting");
        StartOnGdbStub("InputViaTerminal=1,TargetCmdLine=prog chars");
        CTerminalWindow* terminal = CTerminalWindow::Instance();
        ASSERT_NE(terminal, nullptr);
        const QColor base = InputLineColour(terminal);
        ASSERT_NE(base, waiting);
        QColor whileAsked;
        if (answer) {
            const QStringList lines = {QStringLiteral("ab"), QStringLiteral("cd")};
            int typed = 0;
            const int code = RunToExit([&] {
                if (typed == lines.size()) return;
                whileAsked = InputLineColour(terminal);
                terminal->InputLine()->setText(lines[typed++]);
                QTest::keyClick(terminal->InputLine(), Qt::Key_Return);
            });
            EXPECT_EQ(typed, 2) << "each character waits for a line of its own";
            EXPECT_EQ(code, 4) << Terminal();
            EXPECT_NE(Terminal().find("stdin: ac\n"), std::string::npos) << Terminal();
            if (const char* shots = std::getenv("KELVO_SHOT_DIR")) {
                terminal->resize(640, 300);
                terminal->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/terminal_after_input.png"));
            }
        } else {
            ASSERT_EQ(RunJob(Job(HT_CONTINUE)), 0);
            ASSERT_TRUE(PumpUntil([&] {
                QCoreApplication::processEvents();
                return CSemiHost::Instance()->WaitingForInput();
            }, 60000));
            whileAsked = InputLineColour(terminal);
            // As the session's stop does: the windows hear of it, then the connection ends.
            DeviceToGuiApi::NotifyAboutToDisconnect();
            Disconnect();
            PumpUntil([&] {
                QCoreApplication::processEvents();
                return !terminal->WaitingForInput();
            }, 5000);
        }
        EXPECT_EQ(whileAsked.name().toStdString(), waiting.name().toStdString());
        EXPECT_FALSE(terminal->WaitingForInput());
        EXPECT_EQ(InputLineColour(terminal).name().toStdString(), base.name().toStdString())
            << "the waiting colour is gone";
        Finish();
    }
}

// Unattended, the question for a name outside the folder answers No by itself.
TEST_P(SemihostPicolibc, NothingIsCreatedOutsideTheFolderWhenNoOneCanBeAsked) {
    StartOnGdbStub("AllowOpenWrite=1,TargetCmdLine=prog escape");
    EXPECT_EQ(RunToExit(), 5) << Terminal();
    EXPECT_NE(Terminal().find("escape refused\n"), std::string::npos) << Terminal();
    EXPECT_FALSE(fs::exists(dir_ / "kelvo" / "escape.txt"));
    EXPECT_TRUE(Files(dir_ / "kelvo" / "files").empty());
}

INSTANTIATE_TEST_SUITE_P(Cores, SemihostPicolibc, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
