// The export commands typed into the console with the main window's slots:
// Export.Disassembly for each entity and its errors (bad path, bad entity, end
// below start, unreadable options, assembler source off Cortex-M), the
// exports of windows that are not there yet failing by name, the trace export
// through a temporary file, and the sample tables of the sampling windows
// written as CSV.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_console.h"
#include "demofirm_core_support.h"
#include "device.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "plugin_script_manager.h"
#include "source_window.h"
#include "unattended_gate.h"

#include <map>
#include <sstream>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

struct CDeviceTestAccess {
    static void SetCoreId(CDevice* d, uint32_t id) { d->m_coreId = id; }
};

namespace {


class ExportCommands : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        MainWindowTest::SetUp();
        InitDemofirmCoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        AnalyseProgramCode();
    }
    void TearDown() override {
        DeinitDemofirmCoreSupport();
        MainWindowTest::TearDown();
    }
    // Runs a console line: the action's result and error text.
    std::pair<qint64, QString> Run(const QString& line, int id) {
        EXPECT_EQ(CCommandConsole::Instance()->ExecuteCommand(line), 1) << line.toStdString();
        return {GetActionResult(id), GetActionFailureText(id)};
    }
    QTemporaryDir dir;
};

TEST_F(ExportCommands, DisassemblyForEachEntityAndItsErrors) {
    struct Case {
        const char* entity;
        const char* options;
        bool written;
        const char* error;   // the start of the reported text
        const char* first;   // the first instruction line's address
    };
    const Case cases[] = {
        {"main", "2", true, "", "08000194"},
        {"whole program", "2", true, "", nullptr},
        {"", "2", true, "", nullptr},
        {"0x08000194-0x080001A0", "2", true, "", "08000194"},
        {"0x08000194,12", "2", true, "", "08000194"},
        {"0x080001A0-0x08000194", "2", false, "Failed to export window contents", nullptr},
        {"no_such_function", "2", false, "Failed to export window contents", nullptr},
        {"main", "two", false, "Invalid options", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("out%1.csv").arg(n++));
        const auto [result, error] =
            Run(QStringLiteral("Export.Disassembly(\"%1\", \"%2\", %3)").arg(path, QLatin1String(c.entity), QLatin1String(c.options)),
                ID_EXPORT_DASM);
        EXPECT_EQ(QFile::exists(path), c.written) << c.entity;
        if (*c.error) {
            EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << c.entity << ": " << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << c.entity << ": " << error.toStdString();
        }
        EXPECT_EQ(result == -1, !c.written) << c.entity;
        if (!c.written || !c.first) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith("Instruction,Address,Encoding"));
        EXPECT_TRUE(lines[1].startsWith(QByteArray("    1,") + c.first)) << lines[1].toStdString();
    }
    // A file that cannot be written: the export fails and says so (not a success).
    const auto [result, error] = Run(QStringLiteral("Export.Disassembly(\"/proc/none/x.csv\", \"main\", 2)"), ID_EXPORT_DASM);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(error.startsWith(QLatin1String("Failed to export window contents"))) << error.toStdString();
}

// A range running past the top of a 32-bit core's address space ends with the
// last address there: no line names an address the core cannot have.
TEST_F(ExportCommands, DisassemblyRangeEndsAtTheTopOfTheAddressSpace) {
    const struct {
        const char* entity;
        int lines;         // instruction lines
        const char* last;  // the last line's address
    } cases[] = {
        {"0xFFFFFF00,0x200", 128, "FFFFFFFE"},
        {"0xFFFFFFF0-0xFFFFFFFF", 8, "FFFFFFFE"},
        {"0xFFFFFFFC,0x10", 2, "FFFFFFFE"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("top%1.csv").arg(n++));
        const auto [result, error] =
            Run(QStringLiteral("Export.Disassembly(\"%1\", \"%2\", 2)").arg(path, QLatin1String(c.entity)), ID_EXPORT_DASM);
        ASSERT_EQ(result, 0) << c.entity << ": " << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        EXPECT_EQ(lines.size() - 1, c.lines) << c.entity;
        EXPECT_EQ(lines.last().split(',').value(1), QByteArray(c.last)) << c.entity;
    }
    // A range that starts beyond the core's addresses lists nothing and says so.
    const auto [result, error] =
        Run(QStringLiteral("Export.Disassembly(\"%1\", \"0x100000000,0x10\", 2)").arg(dir.filePath(QStringLiteral("above.csv"))),
            ID_EXPORT_DASM);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(error.startsWith(QLatin1String("Failed to export window contents"))) << error.toStdString();
}

TEST_F(ExportCommands, AssemblerSourceOnlyOnCortexM) {
    // No device selected: the core family is none of the Cortex-M ones.
    const auto [result, error] =
        Run(QStringLiteral("Export.Disassembly(\"%1\", \"\", 0)").arg(dir.filePath(QStringLiteral("a.s"))), ID_EXPORT_DASM);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(error.startsWith(QLatin1String("disassembly export as assembly code is only available on Cortex-M")))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.s"))));
}

// On a Cortex-M core the program is written as assembler source (the whole
// program, whatever the entity); a folder that does not exist is refused.
TEST_F(ExportCommands, AssemblerSourceOfTheWholeProgram) {
    CDeviceTestAccess::SetCoreId(CDevice::GetInstance(), 3u << 24);
    const QString path = dir.filePath(QStringLiteral("demofirm.s"));
    auto [result, error] = Run(QStringLiteral("Export.Disassembly(\"%1\", \"main\", 1)").arg(path), ID_EXPORT_DASM);
    EXPECT_EQ(result, 0) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("/*****")) << "the header comment";
    EXPECT_TRUE(text.contains("File    : demofirm.s\n"));
    EXPECT_TRUE(text.contains("    Remove NOPs at end of function:"));
    EXPECT_TRUE(text.contains("    .syntax unified\n"));
    EXPECT_TRUE(text.contains("\nmain:\n")) << "every function, not only the entity's";
    EXPECT_TRUE(text.contains("\n_CalcPrimes:\n"));
    std::tie(result, error) =
        Run(QStringLiteral("Export.Disassembly(\"/nonexistent-folder/x/a.s\", \"\", 0)"), ID_EXPORT_DASM);
    EXPECT_EQ(result, -1);
    CDeviceTestAccess::SetCoreId(CDevice::GetInstance(), 0);
}

// The vector table of the assembler source holds every entry of the program's
// table, as objdump shows the section: the initial stack pointer as a number,
// each handler as the label of the function nm places at the handler's address
// (the entry without its Thumb bit), an empty entry as 0. Handlers are entries
// with their Thumb bit set, and each must be taken for one.
TEST_F(ExportCommands, AssemblerSourceWritesTheWholeVectorTable) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    CDeviceTestAccess::SetCoreId(CDevice::GetInstance(), 3u << 24);
    const QString path = dir.filePath(QStringLiteral("vectors.s"));
    const auto [result, error] = Run(QStringLiteral("Export.Disassembly(\"%1\", \"\", 0)").arg(path), ID_EXPORT_DASM);
    CDeviceTestAccess::SetCoreId(CDevice::GetInstance(), 0);
    ASSERT_EQ(result, 0) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');

    // objdump's words of the table's section, in order.
    std::vector<uint32_t> words;
    bool inSection = false;
    for (const std::string& l :
         kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_OBJDUMP, "-s", "-j", ".vectors", KELVO_DEMOFIRM_ELF}).out)) {
        if (l.rfind("Contents of section", 0) == 0) {
            inSection = true;
            continue;
        }
        std::istringstream row(l);
        std::string address, word;
        if (!inSection || !(row >> address)) continue;
        for (int i = 0; i < 4 && row >> word && word.size() == 8; ++i) {
            const uint32_t bytes = uint32_t(std::stoul(word, nullptr, 16));  // as stored: little-endian
            words.push_back(__builtin_bswap32(bytes));
        }
    }
    ASSERT_GT(words.size(), 16u);
    std::map<std::string, uint64_t> addressOf;
    for (const std::string& l : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF}).out)) {
        std::istringstream row(l);
        std::string value, kind, name;
        if (row >> value >> kind >> name) addressOf[name] = std::stoull(value, nullptr, 16);
    }

    // The table's lines: from its label to the empty line that ends it.
    const qsizetype label = lines.indexOf(QStringLiteral("_vectors:"));
    ASSERT_GE(label, 0);
    std::vector<std::string> entries;
    for (qsizetype i = label + 1; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
        entries.push_back(lines[i].trimmed().toStdString());
    ASSERT_EQ(entries.size(), words.size()) << "the table ends at entry " << entries.size();
    EXPECT_EQ(entries[0], ".word 0x" + QString::number(words[0], 16).toUpper().toStdString());
    for (size_t i = 1; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        if (words[i] == 0) {
            EXPECT_EQ(entries[i], ".word 0");
            continue;
        }
        ASSERT_EQ(entries[i].rfind(".word ", 0), 0u) << entries[i];
        const std::string name = entries[i].substr(6);
        ASSERT_TRUE(addressOf.count(name)) << entries[i];
        EXPECT_EQ(addressOf[name], words[i] & ~1u) << entries[i];
    }
}

// The code profile is exported by its window: a file where the folder exists,
// the command's error and no file where it does not.
TEST_F(ExportCommands, CodeProfileIsWrittenByItsWindow) {
    const QString path = dir.filePath(QStringLiteral("profile.txt"));
    auto [result, error] = Run(QStringLiteral("Export.CodeProfile(\"%1\", 0, \"\")").arg(path), 263);
    EXPECT_EQ(result, 0) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    const QString missing = QStringLiteral("/nonexistent-folder/x/profile.txt");
    std::tie(result, error) = Run(QStringLiteral("Export.CodeProfile(\"%1\", 0, \"\")").arg(missing), 263);
    EXPECT_EQ(result, -1);
    EXPECT_NE(error, QStringLiteral("Command disabled"));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(ExportCommands, TraceExportOfNoTraceFailsAndWritesNothing) {
    // The trace window exists from the start: nothing was traced, and a file of
    // the header alone would pass for a trace's export, so the command fails and
    // writes nothing (no temporary file either).
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    auto [result, error] = Run(QStringLiteral("Export.Trace(\"%1\", 0)").arg(path), 265);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "no temporary file left";
    // A file that cannot be written fails and leaves nothing behind.
    std::tie(result, error) = Run(QStringLiteral("Export.Trace(\"%1\", 0)").arg(dir.filePath(QStringLiteral("no/t.csv"))), 265);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no/t.csv"))));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "no temporary file left";
}

// The trace and code profile exports write through a temporary file and a
// rename, which must never put a regular file in place of a pipe (or a
// device): such a target is refused and reported. A write that fails (here
// the process's file size limit) is reported too and leaves no file.
TEST_F(ExportCommands, ExportsRefuseSpecialFilesAndReportWriteFailures) {
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link-to-pipe"));
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString big = dir.filePath(QStringLiteral("too-big.csv"));
    const struct {
        const char* line;
        int id;
    } commands[] = {{"Export.Trace(\"%1\", 0)", 265}, {"Export.CodeProfile(\"%1\", 0, \"\")", 263}};
    const auto isFifo = [&] {
        struct stat st{};
        return ::lstat(fifo.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    for (const auto& c : commands) {
        for (const QString& target : {fifo, link}) {
            SCOPED_TRACE(std::string(c.line) + " into " + target.toStdString());
            const auto [result, error] = Run(QString::fromLatin1(c.line).arg(target), c.id);
            EXPECT_EQ(result, -1) << "a pipe is no file an export replaces";
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(isFifo()) << "the pipe is still there";
        }
        // A regular file whose writing fails: a file size limit of 16 bytes.
        SCOPED_TRACE(std::string(c.line) + " past the file size limit");
        struct rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto [result, error] = Run(QString::fromLatin1(c.line).arg(big), c.id);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, -1) << "a failed write is a failed export";
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(big)) << "a cut file of " << QFileInfo(big).size() << " bytes";
        QFile::remove(big);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("link-to-pipe"), QStringLiteral("pipe")}))
        << "no temporary file left";
}

TEST_F(ExportCommands, SampleTablesOfTheSamplingWindows) {
    // The windows exist from the main window's start-up on; their tables export
    // even when empty: the header line only.
    const struct {
        const char* line;
        int id;
        const char* header;
    } cases[] = {
        {"Export.PowerGraphs(\"%1\")", 266, "Index,Time,Ch 0 [mA]\n"},
        {"Export.DataGraphs(\"%1\")", 267, "Index,Time\n"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("samples.csv"));
        QFile::remove(path);
        const auto [result, error] = Run(QString::fromLatin1(c.line).arg(path), c.id);
        EXPECT_EQ(result, 0) << c.line << ": " << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.line;
        EXPECT_EQ(file.readAll().toStdString(), c.header) << c.line;
        // A folder that cannot be written: the command fails and nothing is left behind.
        const QString bad = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
        const auto [badResult, badError] = Run(QString::fromLatin1(c.line).arg(bad), c.id);
        EXPECT_EQ(badResult, -1) << c.line;
        EXPECT_FALSE(QFile::exists(bad));
    }
}

}  // namespace

namespace {

struct CsvRow {
    std::string opcode, operands;
};

/// The export's instruction rows by address, as Python's csv module reads the file.
std::map<uint64_t, CsvRow> ReadExport(const QString& path) {
    const kelvo::test::ToolResult py = kelvo::test::RunTool(
        {"python3", "-c",
         "import csv, sys\n"
         "for row in csv.DictReader(open(sys.argv[1], newline='')):\n"
         "    if row['Address']: print(row['Address'] + '\\t' + row['Opcode'] + '\\t' + row['Operands'])\n",
         path.toStdString()});
    EXPECT_EQ(py.exitCode, 0) << py.err;
    std::map<uint64_t, CsvRow> rows;
    for (const std::string& line : kelvo::test::SplitLines(py.out)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        rows[std::stoull(line.substr(0, a), nullptr, 16)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return rows;
}

}  // namespace

// The shipped disassembly script (it claims the 16-bit nop), set by
// Project.SetDisassemblyPlugin: the whole program's export then differs from
// objdump -d exactly on objdump's nop lines, which show the script's text;
// without it the export matches objdump there too.
TEST_F(ExportCommands, DisassemblyScriptChangesExactlyTheNopLines) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    KELVO_REQUIRE_PEER(std::string("/usr/bin/python3"));
    std::map<uint64_t, objdump_text::Line> insts;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (!l.data) insts[l.addr] = l;
    std::set<uint64_t> nops;
    for (const auto& [a, l] : insts)
        if (l.encoding == "bf00") nops.insert(a);
    ASSERT_GT(insts.size(), 50u);
    ASSERT_FALSE(nops.empty()) << "demofirm has nops";

    const QString plain = dir.filePath(QStringLiteral("plain.csv")), scripted = dir.filePath(QStringLiteral("scripted.csv"));
    ASSERT_EQ(Run(QStringLiteral("Export.Disassembly(\"%1\", \"\", 2)").arg(plain), ID_EXPORT_DASM).second, QString());
    const QString script = QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/dasm.js");
    ASSERT_TRUE(QFile::exists(script));
    CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("Project.SetDisassemblyPlugin(\"%1\")").arg(script));
    ASSERT_EQ(Run(QStringLiteral("Export.Disassembly(\"%1\", \"\", 2)").arg(scripted), ID_EXPORT_DASM).second, QString());
    CJavaScriptManager::Instance()->DeleteAll();

    const std::map<uint64_t, CsvRow> before = ReadExport(plain), after = ReadExport(scripted);
    int failures = 0;
    auto fail = [&](uint64_t a, const std::string& what) {
        if (++failures <= 30) ADD_FAILURE() << std::hex << "0x" << a << ": " << what;
    };
    std::set<uint64_t> changed;
    for (const auto& [a, row] : after) {
        const auto it = before.find(a);
        if (it == before.end()) fail(a, "a row only with the script");
        else if (it->second.opcode != row.opcode || it->second.operands != row.operands) changed.insert(a);
    }
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [a, l] : insts) {
        const auto it = after.find(a);
        if (it == after.end()) {
            if (l.encoding == "0000") continue;  // padding after a function, outside every function's range
            fail(a, "objdump's instruction has no export row");
            continue;
        }
        const CsvRow& row = it->second;
        if (nops.count(a)) {
            if (row.opcode != "nop" || row.operands != "; idle slot") fail(a, "nop row " + row.opcode + " " + row.operands);
            const CsvRow& own = before.at(a);
            const auto [ours, theirs] = objdump_text::ComparableRowTexts(own.opcode + " " + own.operands, l, true);
            if (ours != theirs) fail(a, "without the script: " + ours + " | objdump " + theirs);
            continue;
        }
        const auto [ours, theirs] = objdump_text::ComparableRowTexts(row.opcode + " " + row.operands, l, true);
        if (ours != theirs) fail(a, "text " + ours + " | objdump " + theirs);
    }
    EXPECT_EQ(changed, nops) << "the script changes exactly the nop rows";
    EXPECT_EQ(failures, 0);
}

// The disassembly window's script actions: Load Plugin asks for a file (never
// unattended) and sets it as the project's disassembly script; Edit Plugin
// lists it and opens it in the source window; Reload Plugin(s), offered once a
// script is loaded, reads the edited file again, and the export shows its new text.
TEST_F(ExportCommands, TheWindowLoadsEditsAndReloadsItsScript) {
    const QString shipped = QStringLiteral(KELVO_RTOSFIRM_SCRIPTS "/dasm.js");
    QFile in(shipped);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString original = QString::fromUtf8(in.readAll());
    ASSERT_TRUE(original.contains(QStringLiteral("idle slot")));
    const QString script = dir.filePath(QStringLiteral("dasm.js"));
    auto write = [&](const QString& text) {
        QFile out(script);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    };
    write(original);
    auto* dasm = qobject_cast<CDisassemblyWindow*>(window->DisassemblyWindow());
    ASSERT_NE(dasm, nullptr);
    QAction* load = dasm->findChild<QAction*>(QStringLiteral("actionAsmLoadPlugin"));
    QAction* reload = dasm->findChild<QAction*>(QStringLiteral("actionAsmReloadPlugins"));
    ASSERT_TRUE(load && reload);
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    scripts->DeleteAll();
    dasm->UpdateActions();
    EXPECT_TRUE(load->isEnabled());
    EXPECT_FALSE(reload->isEnabled()) << "no script to reload";

    // Unattended, no dialog opens and nothing is loaded.
    Unattended::SetUnattended(true);
    load->trigger();
    Unattended::SetUnattended(false);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(scripts->HasScripts(PluginScriptDasm));

    QString caption;
    const bool asked = DriveModalDialog<QFileDialog>(load, [&](QFileDialog* d) {
        caption = d->windowTitle();
        d->selectFile(script);
        QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(caption, QStringLiteral("Set Disassembly Support Plugin"));
    ASSERT_TRUE(scripts->HasScripts(PluginScriptDasm));
    EXPECT_EQ(scripts->GetScripts(PluginScriptDasm).front()->FileName(), script);
    dasm->UpdateActions();
    EXPECT_TRUE(reload->isEnabled());

    // The context menu's Edit Plugin entry names the script and opens it.
    std::unique_ptr<QMenu> menu(dasm->CreateContextMenu());
    QMenu* edit = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Edit Plugin")) edit = a->menu();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isEnabled());
    ASSERT_EQ(edit->actions().size(), 1);
    EXPECT_EQ(edit->actions().front()->text(), script);
    edit->actions().front()->trigger();
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetFilePaths().contains(script); }, 5000))
        << source->GetFilePaths().join(QLatin1Char(' ')).toStdString();

    // A nop's row shows the script's text, and after an edit and Reload the new one.
    uint64_t nop = 0;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (!l.data && l.encoding == "bf00" && !nop) nop = l.addr;
    ASSERT_NE(nop, 0u);
    auto nopRow = [&](const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_EQ(Run(QStringLiteral("Export.Disassembly(\"%1\", \"0x%2,2\", 2)").arg(path).arg(nop, 0, 16),
                      ID_EXPORT_DASM).second,
                  QString());
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(nopRow("before.csv").contains(QStringLiteral("idle slot")));
    write(QString(original).replace(QStringLiteral("idle slot"), QStringLiteral("idle again")));
    reload->trigger();
    const QString after = nopRow("after.csv");
    EXPECT_TRUE(after.contains(QStringLiteral("idle again"))) << after.toStdString();
    scripts->DeleteAll();
}

// A window's export that a script or the automation port runs only writes its
// file; the same command given by a person (the window's Export... entry, the
// console) opens the file in the source window, and an open document of it is
// read anew whoever exported.
TEST_F(ExportCommands, WindowExportOfAScriptOpensNoSourceTab) {
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    const QString path = QDir::cleanPath(dir.filePath(QStringLiteral("watch.csv")));
    const QString command = QStringLiteral("Window.Export(\"Watched Data 1\", \"%1\")").arg(path);
    {
        Unattended::CScriptedCommandScope scripted;
        EXPECT_EQ(Run(command, ID_WINDOW_EXPORT).second, QString());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(source->GetFilePaths().contains(path)) << source->GetFilePaths().join(u' ').toStdString();
    EXPECT_EQ(Run(command, ID_WINDOW_EXPORT).second, QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetFilePaths().contains(path); }, 5000))
        << "typed by a person, the file is shown: " << source->GetFilePaths().join(u' ').toStdString();
    {
        Unattended::CScriptedCommandScope scripted;
        EXPECT_EQ(Run(command, ID_WINDOW_EXPORT).second, QString());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(source->GetFilePaths().contains(path)) << "the open document stays, read anew";
}
