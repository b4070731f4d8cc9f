// Script commands of the main window on kelvo-sim serving demofirm, checked
// against gdb-multiarch: expression values at main equal gdb's print on a
// second simulator halted at main; an S-record loaded by Exec.Download and
// dumped by Target.SaveMemory equals the record's data and gdb's dump of the
// same memory; File.Load puts an S-record where it is told; demofirm as objcopy
// writes it (S-record, Intel HEX, raw binary) lands as gdb dumps it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <thread>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "disassembly_window.h"
#include "elfw_open.h"
#include "project_services.h"
#include "hex_editor.h"
#include "memory_window.h"
#include "model_view_window.h"
#include "symbols_model.h"
#include "tree_view.h"
#include "source_editor.h"
#include "source_window.h"
#include "sim_session.h"
#include "symbol_services.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

QVariantList Args(const QStringList& texts) {
    QVariantList list;
    for (const QString& t : texts) list << t;
    return list;
}


std::string HexAddress(uint64_t value) { return "0x" + QString::number(value, 16).toStdString(); }

std::string GdbBatch(uint16_t port, const std::vector<std::string>& commands, const std::string& done) {
    return kelvo::test::GdbBatch(kElf, port, commands, done);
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
    const uint64_t main = NmSymbolAddress(kElf, "main");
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
    const char* expressions[] = {"NumPrimes", "&aIsPrime", "&aIsPrime[0]", "sizeof(aIsPrime)", "aIsPrime[3] + 5 * 2"};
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

// A watched value edited by the user's keys (double click on its Value cell,
// "100", Return): the expression that depends on it shows the value gdb
// prints after the same assignment on a second simulator halted at main.
TEST_F(CommandsOnSim, AnEditedWatchValueRefreshesTheExpressionsThatDependOnIt) {
    const uint64_t main = NmSymbolAddress(kElf, "main");
    ASSERT_NE(main, ~0ull);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);
    const size_t halts = rec_.halts.size();
    DEVICE_JOB runTo = Job(HT_RUN_TO, main, ~uint64_t{0});
    ASSERT_EQ(dev_->ScheduleJob(&runTo, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > halts && dev_->halted.load(); }, 20000));
    SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1, false);

    window_->resize(1280, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    for (const char* expression : {"NumPrimes", "NumPrimes + 1"})
        ASSERT_EQ(RunCommand(ID_WATCH_ADD, {QLatin1String(expression)}).second, QString());
    auto* watch = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QStringLiteral("Watched Data 1")));
    ASSERT_NE(watch, nullptr);
    watch->GetDock()->show();
    watch->GetDock()->raise();
    CTreeView* view = watch->GetView();
    const auto value = [&](int row) { return view->model()->index(row, CSymbolsDataModel::kColValue).data().toString(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && value(0) == "0" && value(1) == "1"; }, 10000))
        << value(0).toStdString() << " / " << value(1).toStdString();

    const QModelIndex cell = view->model()->index(0, CSymbolsDataModel::kColValue);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 2000))
        << "the double click opens the cell's editor";
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("100"));
    QTest::keyClick(editor, Qt::Key_Return);

    // gdb: the same assignment at main on a second simulator, and the expression.
    const uint16_t twinPort = FreeTcpPort();
    std::filesystem::create_directories(dir_ / "twin");
    BackgroundProcess twin({KELVO_SIM_PATH, "--port", std::to_string(twinPort), "--TelnetPort",
                            std::to_string(FreeTcpPort()), "+", "arm-cortex-m4", "--mem", "RX,08000000,100000",
                            "--mem", "RW,20000000,20000", kElf},
                           dir_ / "twin");
    const std::string out = GdbBatch(twinPort,
                                     {"break main", "continue", "set var NumPrimes = 100", "print/d NumPrimes",
                                      "print/d NumPrimes + 1", "echo kelvo-done\\n"},
                                     "kelvo-done");
    const std::vector<std::string> gdb = GdbValues(out);
    ASSERT_EQ(gdb.size(), 2u) << out;
    EXPECT_TRUE(QTest::qWaitFor([&] { return value(0).toStdString() == gdb[0]; }, 5000)) << value(0).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return value(1).toStdString() == gdb[1]; }, 5000))
        << "NumPrimes + 1 shows " << value(1).toStdString() << ", gdb prints " << gdb[1];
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

// File.Load of an S-record with an address moves the image so that its lowest
// address is the one given and downloads it once opened: gdb reads it there.
TEST_F(CommandsOnSim, LoadedSRecordLandsAtTheAddressGiven) {
    constexpr uint64_t kAt = 0x20000000;
    std::string blob;
    for (int i = 0; i < 80; ++i) blob += char((i * 29 + 7) & 0xFF);
    const auto bin = dir_ / "image.bin";
    const auto srec = dir_ / "image.srec";
    std::ofstream(bin, std::ios::binary) << blob;
    // Written for flash: the command moves it.
    const ToolResult conv = RunTool({KELVO_PEER_ARM_OBJCOPY, "-I", "binary", "-O", "srec", "--change-addresses",
                                     "0x08004000", bin.string(), srec.string()});
    ASSERT_EQ(conv.exitCode, 0) << conv.err;

    QSignalSpy downloaded(window_, &CMainWindow::ProgramFileDownloaded);
    ASSERT_EQ(RunCommand(ID_FILE_LOAD, {QString::fromStdString(srec.string()), "0x20000000"}),
              std::make_pair(qint64(0), QString()));
    ASSERT_TRUE(downloaded.wait(20000) || downloaded.count() > 0);
    // The session's memory reads go on after a program that is no ELF file: a
    // save of that memory gives the image.
    const auto dumped = dir_ / "dump.bin";
    const QStringList save = {QString::fromStdString(dumped.string()), "20000000", QString::number(blob.size())};
    EXPECT_EQ(RunCommand(ID_TARGET_SAVE_MEMORY, save), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(ReadFile(dumped), blob);

    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    const auto gdbDump = dir_ / "gdb.bin";
    const std::string out =
        GdbBatch(port_,
                 {"dump binary memory " + gdbDump.string() + " 0x20000000 " + std::to_string(kAt + blob.size()),
                  "echo kelvo-done\\n"},
                 "kelvo-done");
    EXPECT_EQ(ReadFile(gdbDump), blob) << out;
}

// demofirm as objcopy writes it in each image format, moved into RAM (the
// simulator's flash already holds the program), one format at one address, and
// downloaded: gdb dumps the same bytes as objcopy's binary of the moved program.
// Gaps between sections are filled so that every byte of a range is written.
TEST_F(CommandsOnSim, ObjcopyImagesOfTheProgramLandAsGdbDumpsThem) {
    struct Case {
        const char* format;
        const char* extension;
        uint64_t at;
        bool placed;  // a raw binary has no address: File.Load places it
    };
    const Case cases[] = {{"srec", "srec", 0x20001000, false},
                          {"ihex", "hex", 0x20002000, false},
                          {"binary", "bin", 0x20003000, true}};
    std::vector<std::string> images, dumps, commands;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string move = "--change-addresses=" + HexAddress(c.at - kFlash);
        const auto expected = dir_ / (std::string("expected-") + c.extension + ".bin");
        ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "--gap-fill=0xA5", move, kElf, expected.string()})
                      .exitCode,
                  0);
        images.push_back(ReadFile(expected));
        ASSERT_GT(images.back().size(), 0x400u);
        ASSERT_LT(images.back().size(), 0x1000u);
        const auto file = dir_ / (std::string("demofirm.") + c.extension);
        const ToolResult conv =
            RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", c.format, "--gap-fill=0xA5", move, kElf, file.string()});
        ASSERT_EQ(conv.exitCode, 0) << conv.err;
        const size_t before = rec_.jobs.size();
        const QString path = QString::fromStdString(file.string());
        if (c.placed)
            ASSERT_EQ(RunCommand(ID_FILE_LOAD, {path, QString::fromStdString(HexAddress(c.at))}),
                      std::make_pair(qint64(0), QString()));
        else
            ASSERT_EQ(RunCommand(ID_EXEC_DOWNLOAD, {path}), std::make_pair(qint64(0), QString()));
        auto ended = [&] {
            for (size_t i = before; i < rec_.jobs.size(); ++i)
                if (rec_.jobs[i].type == HT_END_DOWNLOAD) return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(ended, 20000));
        dumps.push_back((dir_ / (std::string("gdb-") + c.extension + ".bin")).string());
        commands.push_back("dump binary memory " + dumps.back() + " " + HexAddress(c.at) + " " + HexAddress(c.at + images.back().size()));
    }
    // gdb on the same simulator, once the debugger has let go of it.
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    commands.push_back("echo kelvo-done\\n");
    const std::string out = GdbBatch(port_, commands, "kelvo-done");
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ReadFile(dumps[i]), images[i]) << cases[i].format << "\n" << out;
}

// The program whose code, constant table and RAM data lie far apart, loaded by
// File.Load (open, then download) as the ELF and in objcopy's forms, each moved
// by its own offset that keeps flash in flash and RAM in RAM (the raw binary
// holds the flash part and is placed at its address): gdb dumps each piece as
// readelf's LOAD rows and objcopy's binary have it.
TEST_F(CommandsOnSim, ASeparatedProgramLoadedLandsAsGdbDumpsIt) {
    KELVO_REQUIRE_PEER(KELVO_SPLIT_SECTIONS_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    PROJECT_RegisterServices();  // as the application's start-up: an opened ELF fills the program-data table
    const std::string elf = KELVO_SPLIT_SECTIONS_ELF;
    const std::map<uint64_t, uint8_t> loaded = LoadedBytes(KELVO_PEER_ARM_READELF, elf);
    ASSERT_EQ(loaded.count(0x20008000), 1u);
    struct Case {
        const char* format;  // null: the ELF itself
        const char* extension;
        uint64_t offset;
    };
    const Case cases[] = {{nullptr, "elf", 0}, {"srec", "srec", 0x1000}, {"ihex", "hex", 0x2000}, {"binary", "bin", 0x80000}};
    std::map<uint64_t, uint8_t> expected;  // every case's bytes where it should land
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        std::string file = elf;
        QStringList args;
        if (c.format) {
            file = (dir_ / (std::string("split.") + c.extension)).string();
            std::vector<std::string> argv = {KELVO_PEER_ARM_OBJCOPY, "-O", c.format,
                                             "--change-addresses=" + HexAddress(c.offset)};
            if (std::string(c.extension) == "bin") argv.insert(argv.end(), {"-R", ".ram_data"});
            argv.insert(argv.end(), {elf, file});
            const ToolResult conv = RunTool(argv);
            ASSERT_EQ(conv.exitCode, 0) << conv.err;
        }
        args << QString::fromStdString(file);
        if (std::string(c.extension) == "bin") {
            const std::string image = ReadFile(file);
            ASSERT_GT(image.size(), 0x30000u);
            for (size_t i = 0; i < image.size(); ++i) expected[kFlash + c.offset + i] = uint8_t(image[i]);
            args << QString::fromStdString(HexAddress(kFlash + c.offset));
        } else {
            for (const auto& [address, byte] : loaded) expected[address + c.offset] = byte;
        }
        const size_t before = rec_.jobs.size();
        ASSERT_EQ(RunCommand(ID_FILE_LOAD, args), std::make_pair(qint64(0), QString()));
        auto ended = [&] {
            for (size_t i = before; i < rec_.jobs.size(); ++i)
                if (rec_.jobs[i].type == HT_END_DOWNLOAD) return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(ended, 30000));
    }
    // One dump per run of consecutive addresses, by gdb once the debugger has let go.
    std::vector<std::pair<uint64_t, std::string>> runs;
    for (const auto& [address, byte] : expected) {
        if (runs.empty() || runs.back().first + runs.back().second.size() != address) runs.push_back({address, {}});
        runs.back().second += char(byte);
    }
    ASSERT_EQ(Run(Job(HT_DISCONNECT)), 0);
    std::vector<std::string> commands;
    for (size_t i = 0; i < runs.size(); ++i)
        commands.push_back("dump binary memory " + (dir_ / ("gdb-" + std::to_string(i) + ".bin")).string() + " " +
                           HexAddress(runs[i].first) + " " + HexAddress(runs[i].first + runs[i].second.size()));
    commands.push_back("echo kelvo-done\\n");
    const std::string out = GdbBatch(port_, commands, "kelvo-done");
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(ReadFile(dir_ / ("gdb-" + std::to_string(i) + ".bin")) == runs[i].second)
            << "at " << HexAddress(runs[i].first) << ", " << runs[i].second.size() << " bytes\n" << out;
}

// The Show commands land where binutils say: the disassembly cursor on nm's
// address of main, the memory window on NumPrimes, the source window on
// addr2line's line of main with the name selected.
TEST_F(CommandsOnSim, ShowCommandsLandOnTheAddressesNmGives) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(kElf)), 0);
    SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1, false);
    const uint64_t main = NmSymbolAddress(kElf, "main"), numPrimes = NmSymbolAddress(kElf, "NumPrimes");
    ASSERT_NE(main, ~0ull);
    ASSERT_NE(numPrimes, ~0ull);

    EXPECT_EQ(RunCommand(ID_SHOW_DISASSEMBLY, {"main"}), std::make_pair(qint64(0), QString()));
    CDisassemblyWindow* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr);
    EXPECT_EQ(disassembly->GetCursorAddr(), main);

    EXPECT_EQ(RunCommand(ID_SHOW_DATA, {"NumPrimes"}), std::make_pair(qint64(0), QString()));
    auto* memory = dynamic_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->Editor()->View().CursorAddress, numPrimes);

    const ToolResult where = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kElf, "0x" + QString::number(main, 16).toStdString()});
    const size_t colon = where.out.rfind(':');
    ASSERT_NE(colon, std::string::npos) << where.out;
    const int line = std::atoi(where.out.c_str() + colon + 1);
    EXPECT_EQ(RunCommand(ID_SHOW_SOURCE, {"main"}).second.toStdString(), "");
    auto* source = dynamic_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Editor()->GetCursor().y() + 1, line);
    EXPECT_EQ(source->GetSelectedText(), QStringLiteral("main"));

    // What names nothing is refused with the command's own message.
    EXPECT_EQ(RunCommand(ID_SHOW_SOURCE, {"no_such_thing"}).second, QStringLiteral("No source info."));
    EXPECT_EQ(RunCommand(ID_SHOW_DISASSEMBLY, {"no_such_thing"}).second,
              QStringLiteral("Could not resolve the memory location of this expression."));
    EXPECT_EQ(RunCommand(ID_SHOW_DATA, {"no_such_thing"}).second,
              QStringLiteral("Could not resolve the data location of this symbol."));
    EXPECT_EQ(RunCommand(ID_SHOW_POINTER_VALUE_DATA, {"NumPrimes"}).second, QStringLiteral("Not a pointer symbol."));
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
