// Script commands of the main window on kelvo-sim serving demofirm, checked
// against gdb-multiarch: expression values at main equal gdb's print on a
// second simulator halted at main; an S-record loaded by Exec.Download and
// dumped by Target.SaveMemory equals the record's data and gdb's dump of the
// same memory.
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <thread>

#include "action_invocation.h"
#include "elfw_open.h"
#include "sim_session.h"
#include "symbol_services.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

enum : int {
    ID_TARGET_SAVE_MEMORY = 248,
    ID_EXEC_DOWNLOAD = 259,
    ID_ELF_GET_EXPR_VALUE = 273,
};

QVariantList Args(const QStringList& texts) {
    QVariantList list;
    for (const QString& t : texts) list << t;
    return list;
}

uint64_t NmAddress(const std::string& symbol) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_NM, kElf});
    for (const std::string& line : SplitLines(r.out))
        if (line.size() > 11 && line.substr(11) == symbol) return std::strtoull(line.c_str(), nullptr, 16) & ~1ull;
    return ~0ull;
}

// gdb-multiarch in batch mode on a server: its output (tried a few times while
// the server starts).
std::string GdbBatch(uint16_t port, const std::vector<std::string>& commands, const std::string& done) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx",
                                     "-ex", "file " + kElf, "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) argv.insert(argv.end(), {"-ex", c});
    ToolResult gdb;
    for (int attempt = 0; attempt < 50; ++attempt) {
        gdb = RunTool(argv);
        if (gdb.out.find(done) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return gdb.out + gdb.err;
}

// The values of gdb's "$N = value" lines, in order.
std::vector<std::string> GdbValues(const std::string& out) {
    std::vector<std::string> values;
    for (const std::string& line : SplitLines(out))
        if (!line.empty() && line[0] == '$' && line.find(" = ") != std::string::npos)
            values.push_back(line.substr(line.find(" = ") + 3));
    return values;
}

class CommandsOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        APP_InstallSymbolServices();  // as the application's start-up does: symbols read the target
    }
    void TearDown() override {
        ELFW_Close();
        SYSVAR_ResetAll();
        SimSession::TearDown();
    }
    std::pair<qint64, QString> RunCommand(int id, const QStringList& args) {
        const ActionOutcome outcome = ExecuteActionEx(id, Args(args));
        return {outcome.value, GetActionFailureText(id)};
    }
};

TEST_F(CommandsOnSim, ExpressionValuesAtMainEqualGdbsPrint) {
    const uint64_t main = NmAddress("main");
    ASSERT_NE(main, ~0ull);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);
    // A run to an address ends in a halt.
    const size_t halts = rec_.halts.size();
    DEVICE_JOB runTo = Job(HT_RUN_TO, main, ~uint64_t{0});
    ASSERT_EQ(dev_->ScheduleJob(&runTo, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    uint8_t status = 1;
    ASSERT_EQ(dev_->PC(&status) & ~1ull, main);
    // As after a session's start-up: memory may be read for symbols.
    SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1, false);

    // The same program halted at main on a second simulator, asked by gdb.
    const uint16_t twinPort = FreeTcpPort();
    std::filesystem::create_directories(dir_ / "twin");
    BackgroundProcess twin({KELVO_SIM_PATH, "--port", std::to_string(twinPort), "--TelnetPort",
                            std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                            "--mem", "RW,20000000,20000", kElf},
                           dir_ / "twin");
    const char* expressions[] = {"NumPrimes", "&aIsPrime[0]", "sizeof(aIsPrime)", "aIsPrime[3] + 5 * 2"};
    std::vector<std::string> commands = {"break main", "continue"};
    for (const char* e : expressions) commands.push_back(std::string("print/d (long long)(") + e + ")");
    commands.push_back("echo kelvo-done\\n");
    const std::string out = GdbBatch(twinPort, commands, "kelvo-done");
    const std::vector<std::string> gdb = GdbValues(out);
    ASSERT_EQ(gdb.size(), std::size(expressions)) << out;
    for (size_t i = 0; i < std::size(expressions); ++i) {
        SCOPED_TRACE(expressions[i]);
        const auto r = RunCommand(ID_ELF_GET_EXPR_VALUE, {expressions[i]});
        EXPECT_EQ(r.second.toStdString(), "");
        EXPECT_EQ(std::to_string(r.first), gdb[i]);
    }
    EXPECT_EQ(RunCommand(ID_ELF_GET_EXPR_VALUE, {"NoSuchVariable"}).first, -1);
}

TEST_F(CommandsOnSim, DownloadedSRecordIsSavedAsGdbDumpsIt) {
    constexpr uint64_t kAt = 0x20000400;
    std::string blob;
    for (int i = 0; i < 96; ++i) blob += char((i * 37 + 11) & 0xFF);
    const auto bin = dir_ / "blob.bin";
    const auto srec = dir_ / "blob.srec";
    std::ofstream(bin, std::ios::binary) << blob;
    const ToolResult conv = RunTool({KELVO_PEER_ARM_OBJCOPY, "-I", "binary", "-O", "srec", "--change-addresses",
                                     "0x20000400", bin.string(), srec.string()});
    ASSERT_EQ(conv.exitCode, 0) << conv.err;

    ASSERT_EQ(RunCommand(ID_EXEC_DOWNLOAD, {QString::fromStdString(srec.string())}), std::make_pair(qint64(0), QString()));
    // The download runs as jobs; the dump follows once it has written the data.
    const auto dumped = dir_ / "dump.bin";
    const QStringList save = {QString::fromStdString(dumped.string()), "20000400", QString::number(blob.size())};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RunCommand(ID_TARGET_SAVE_MEMORY, save).first >= 0 && ReadFile(dumped) == blob; }, 20000))
        << "saved: " << ReadFile(dumped).size() << " bytes";

    // gdb on the same simulator, once the debugger has let go of it.
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    const auto gdbDump = dir_ / "gdb.bin";
    const std::string out =
        GdbBatch(port_,
                 {"dump binary memory " + gdbDump.string() + " 0x20000400 " + std::to_string(kAt + blob.size()),
                  "echo kelvo-done\\n"},
                 "kelvo-done");
    EXPECT_EQ(ReadFile(gdbDump), blob) << out;
}

// A read that fails writes nothing: no new file, an old one kept as it was.
TEST_F(CommandsOnSim, AFailedMemoryReadLeavesNoFileBehind) {
    const auto fresh = dir_ / "fresh.bin";
    const auto old = dir_ / "old.bin";
    std::ofstream(old, std::ios::binary) << "keep me";
    for (const auto& path : {fresh, old}) {
        SCOPED_TRACE(path.string());
        const auto r = RunCommand(ID_TARGET_SAVE_MEMORY, {QString::fromStdString(path.string()), "0x90000000", "16"});
        EXPECT_EQ(r.first, -1);
        EXPECT_FALSE(r.second.isEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(ReadFile(old), "keep me");
}

}  // namespace
}  // namespace kelvo::test
