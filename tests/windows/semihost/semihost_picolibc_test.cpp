// A picolibc program (fixtures/semihost_files.c) for a Cortex-M4, an RV32 and
// an RV64 core, run twice: under QEMU with QEMU's own semihosting in a scratch
// folder (the reference), and on QEMU's gdbstub with the debugger's service
// answering at picolibc's sys_semihost through the device controller, the
// GDB client and the stand-in plug-in. Terminal text, the files left behind
// and the exit code must equal the reference's. Standard input comes from the
// terminal's input line, and a name outside the folder is refused when no one
// can be asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_window.h"
#include "core_plugin.h"
#include "core_semihosting.h"
#include "core_stand_in.h"
#include "gdb_server_session.h"
#include "native_plugin_gate.h"
#include "semihost_service.h"
#include "semihost_settings.h"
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
};

std::vector<Program> Programs() {
    return {
        {"CortexM4", KELVO_SEMIHOST_ARM_ELF, KELVO_PEER_QEMU_ARM, {"-M", "netduinoplus2"}, true, 0x0E0000FF, KELVO_PEER_ARM_NM},
        {"RV32", KELVO_SEMIHOST_RV32_ELF, KELVO_PEER_QEMU_RISCV32, {"-M", "virt", "-bios", "none"}, false, 0x13FFFFFF,
         KELVO_PEER_RISCV_NM},
        {"RV64", KELVO_SEMIHOST_RV64_ELF, KELVO_PEER_QEMU_RISCV64, {"-M", "virt", "-bios", "none"}, false, 0x1300FFFF,
         KELVO_PEER_RISCV_NM},
    };
}

uint64_t SymbolOf(const Program& p, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({p.nm, p.elf}).out)) {
        char type = 0;
        char sym[128] = {};
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &value, &type, sym) == 3 && name == sym) return value & ~1ull;
    }
    return ~0ull;
}

/// Every file of a folder with its content.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadFile(e.path());
    return out;
}

class SemihostPicolibc : public ::testing::TestWithParam<Program>, protected GdbServerSession {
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
        if (CSemiHost* s = CSemiHost::Instance()) s->Stop();
        SemihostSettings::Clear();
        if (dev) Disconnect();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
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
        // No question may wait for a person: each answers No by itself.
        Unattended::SetUnattended(true);
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> argv = {p.qemu};
        argv.insert(argv.end(), p.machine.begin(), p.machine.end());
        for (const std::string& a : {std::string("-S"), std::string("-gdb"), "tcp:127.0.0.1:" + std::to_string(port),
                                     std::string("-display"), std::string("none"), std::string("-serial"),
                                     std::string("none"), std::string("-monitor"), std::string("none"),
                                     std::string("-kernel"), std::string(p.elf)})
            argv.push_back(a);
        Connect(std::make_unique<BackgroundProcess>(argv, dir_ / "kelvo"), port);
        ASSERT_TRUE(dev && dev->connected.load());
        CConsoleWindow::GetOrCreate(nullptr, QStringLiteral("Console"))->Clear();
        CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"))->Clear();
        QCoreApplication::processEvents();
        const uint64_t entry = SymbolOf(p, "sys_semihost");
        ASSERT_NE(entry, ~0ull);
        SemihostSettings::Parse(QString::fromStdString(settings) + QStringLiteral(",BPAddress=0x") +
                                QString::number(entry, 16));
        service_ = CSemiHost::GetInstance();
        service_->SetFileRoot(dir_ / "kelvo" / "files");
        service_->Start();
        ASSERT_TRUE(service_->Active());
        ASSERT_TRUE(PumpUntil([&] { return dev->Config().semihostingBpAddr == entry; }));
    }

    /// Lets the program run until the service reports its exit: the code, -1 when it never came.
    int RunToExit(const std::function<void()>& whileWaiting = {}) {
        if (RunJob(Job(HT_CONTINUE)) != 0) return -1;
        int code = -1;
        PumpUntil([&] {
            QCoreApplication::processEvents();
            if (whileWaiting && service_->WaitingForInput()) whileWaiting();
            const QString console = CConsoleWindow::Instance()->GetText();
            const int at = console.indexOf(QStringLiteral("Target application exited with"));
            if (at < 0) return false;
            const int open = console.indexOf(QStringLiteral("(0x"), at), close = console.indexOf(u')', open);
            code = console.mid(open + 3, close - open - 3).toInt(nullptr, 16);
            return true;
        }, 60000);
        return code;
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

TEST_P(SemihostPicolibc, StandardInputFromTheTerminalsInputLine) {
    StartOnGdbStub("InputViaTerminal=1,TargetCmdLine=prog input");
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    ASSERT_NE(terminal, nullptr);
    bool typed = false;
    const int code = RunToExit([&] {
        if (typed) return;
        typed = true;
        terminal->InputLine()->setText(QStringLiteral("typed line"));
        QTest::keyClick(terminal->InputLine(), Qt::Key_Return);
    });
    EXPECT_TRUE(typed);
    EXPECT_EQ(code, 4) << Terminal();
    EXPECT_NE(Terminal().find("stdin: typed line\n"), std::string::npos) << Terminal();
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
