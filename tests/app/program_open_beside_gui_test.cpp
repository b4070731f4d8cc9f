// Opening a program of many units rich in types (gen_many_units.py): the GUI
// serves a key press while the program opens, and the windows built from the
// program list what gdb-multiarch and binutils read from the same file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSortFilterProxyModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "call_graph_model.h"
#include "call_graph_window.h"
#include "code_profile_window.h"
#include "dock_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "demofirm_core_support.h"
#include "disassembly_window.h"
#include "device.h"
#include "elf_dwarf.h"
#include "elfw_addr_ranges.h"
#include "elfw_core_services.h"
#include "elfw_func_tree.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_sym_search.h"
#include "export_csv.h"
#include "file_finder.h"
#include "functions_model.h"
#include "functions_window.h"
#include "globals_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "project.h"
#include "snap_memitems.h"
#include "source_files_window.h"
#include "status_bar.h"
#include "table_roles.h"
#include "tree_view.h"
#include "unattended_gate.h"

namespace {

// Functions by their bare names, as readelf, nm and gdb list them (the windows
// name them with their type signatures by default): the preference set once the
// shown window's start-up has ended, as a person or a script sets it.
void ShowBareFunctionNames(CMainWindow* window) {
    QSignalSpy started(window, &CMainWindow::InitComplete);
    window->show();
    ASSERT_TRUE(g_GuiInitComplete || started.wait());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Edit.Preference")),
                        QStringLiteral("PREF_SHOW_FUNC_TYPE_SIGNATURES"), 0),
              0);
}

using kelvo::test::RunTool;

// Names the generator gives: a unit's file, its functions and its data.
const std::regex kUnitFile("^unit\\d{3}\\.c$");
const std::regex kUnitFunction("^(unit\\d+_run|unit\\d+_peek|step\\d+|notify\\d+)$");
const std::regex kUnitVariable("^(g_ctx\\d+|g_pool\\d+|g_labels\\d+|s_hits\\d+)$");

class ProgramOpenBesideGui : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_MANY_UNITS_ELF));
        MainWindowTest::SetUp();
        Unattended::SetUnattended(true);
    }
    void TearDown() override {
        window->OpenProgramFile(QString());
        Unattended::SetUnattended(false);
        MainWindowTest::TearDown();
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // gdb's names of one `info` listing that lie in the generator's units.
    static std::set<std::string> GdbNames(const std::string& command) {
        const kelvo::test::ToolResult gdb =
            RunTool({KELVO_PEER_GDB, "-nx", "-batch", "-ex", command, KELVO_MANY_UNITS_ELF});
        EXPECT_EQ(gdb.exitCode, 0) << gdb.err;
        std::set<std::string> names;
        const std::regex file("^File (.*):$"), symbol("^\\d+:\\s+.*?[\\s*]*(\\w+)(\\(|\\[|;)");
        bool ours = false;
        for (const std::string& l : Lines(gdb.out)) {
            std::smatch m;
            if (std::regex_search(l, m, file)) {
                const std::string path = m[1].str();
                ours = std::regex_match(path.substr(path.find_last_of('/') + 1), kUnitFile);
            }
            else if (l.empty() || l.rfind("Non-debugging", 0) == 0) ours = false;
            else if (ours && std::regex_search(l, m, symbol)) names.insert(m[1].str());
        }
        return names;
    }
    // Opens the file with a key press queued: the key is served while it opens.
    void KeyPressServedDuringOpen(const QString& path) {
        CWindow* console = window->FindWindowByName(QStringLiteral("Console"));
        ASSERT_NE(console, nullptr);
        auto* edit = console->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->clear();
        // Measured in the event loop's own turns (a timer's ticks) and in parts of
        // the open's time, not in milliseconds, so that a fast, slow or loaded
        // machine, which shortens or stretches all of them alike, gives the same
        // verdict: an open on the GUI thread turns the loop never (the key waits
        // for its end), a GUI thread that waits on the open (a lock the open holds)
        // stands still for most of it.
        QElapsedTimer clock;
        int turns = 0, servedInTurn = -1;
        qint64 served = -1;
        QObject::connect(edit, &QLineEdit::textChanged, [&](const QString& text) {
            if (served < 0 && text == QLatin1String("x")) {
                served = clock.elapsed();
                servedInTurn = turns;
            }
        });
        qint64 lastTurn = -1, longestGap = 0;
        bool progressShown = false;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTurn >= 0) longestGap = std::max(longestGap, now - lastTurn);
            lastTurn = now;
            ++turns;
            progressShown |= CStatusBar::GetInstance()->ProgressVisible();
        });
        clock.start();
        ticks.start();
        // Queued as a person's typing is: delivered by whichever event loop runs next.
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        ASSERT_EQ(window->OpenProgramFile(path), 0);
        const qint64 opened = clock.elapsed();
        const int turnsDuringTheOpen = turns;
        ticks.stop();
        std::printf("open %lld ms in %d turns of the event loop, key served after %lld ms in turn %d, longest gap %lld ms\n",
                    (long long)opened, turnsDuringTheOpen, (long long)served, servedInTurn, (long long)longestGap);
        ASSERT_GE(served, 0) << "the key was not served during the open (" << opened << " ms)";
        EXPECT_LE(servedInTurn, 1) << "the key waited for " << servedInTurn << " turns of the event loop";
        EXPECT_EQ(edit->text(), QStringLiteral("x"));
        EXPECT_GE(turnsDuringTheOpen, 2) << "the event loop did not turn during the open";
        EXPECT_LT(longestGap * 2, opened) << "the event loop stood still for " << longestGap << " ms of the open's "
                                          << opened << " ms";
        if (opened > 1300) {
            EXPECT_TRUE(progressShown) << "an open of " << opened << " ms showed no progress";
        }
        EXPECT_FALSE(CStatusBar::GetInstance()->ProgressVisible() && !CStatusBar::GetInstance()->ProgressFinished())
            << "the progress ends with the open";
        edit->clear();
    }
    template <typename Model>
    static std::set<std::string> TopLevelNames(Model* model, const std::regex& keep) {
        std::set<std::string> names;
        for (int r = 0; r < model->rowCount(); ++r) {
            const std::string name = model->index(r, 0).data().toString().toStdString();
            if (std::regex_match(name, keep)) names.insert(name);
        }
        return names;
    }
};

// The Functions window's bars switched on by its own menu entries: a filter typed
// into the Name cell of the filter bar leaves the functions whose names end in
// "_run", and the total bar, under the header's columns, counts them and sums
// their sizes as nm reads them from the same file. The cell is typed as a user
// does: its "*" erased, a pause, the whole filter; the bar's own passes while the
// editor stands open leave what the user typed alone.
TEST_F(ProgramOpenBesideGui, FunctionTotalsFollowATypedFilter) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    int count = 0;
    qulonglong size = 0;
    std::set<std::string> runNames;
    const kelvo::test::ToolResult nm = RunTool({KELVO_PEER_ARM_NM, "-S", "--defined-only", KELVO_MANY_UNITS_ELF});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    const std::regex sized("^[0-9a-f]+ ([0-9a-f]+) [Tt] (\\w+_run)$", std::regex::icase);
    for (const std::string& l : Lines(nm.out)) {
        std::smatch m;
        if (!std::regex_match(l, m, sized)) continue;
        ++count;
        size += std::stoull(m[1].str(), nullptr, 16);
        runNames.insert(m[2].str());
    }
    ASSERT_GE(count, KELVO_MANY_UNITS);

    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ShowBareFunctionNames(window);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Functions")), 0);
    auto* functions = dynamic_cast<CFunctionsWindow*>(window->FindWindowByName(QStringLiteral("Functions")));
    ASSERT_NE(functions, nullptr);
    QTreeView* view = functions->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() > count; }, 10000));
    for (const char* name : {"actionToggleFilterBar", "actionToggleTotalValueBar"}) {
        QAction* toggle = nullptr;
        for (QAction* a : functions->actions())
            if (a->objectName() == QLatin1String(name)) toggle = a;
        ASSERT_NE(toggle, nullptr) << name;
        ASSERT_FALSE(toggle->isChecked()) << name;
        toggle->trigger();
    }
    QTableWidget* filters = nullptr;
    QTableWidget* totals = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            filters = functions->findChild<QTableWidget*>(QStringLiteral("filterBarWidget"));
            totals = functions->findChild<QTableWidget*>(QStringLiteral("totalValueBarWidget"));
            return filters && totals && filters->isVisible() && totals->isVisible() && filters->item(0, 0);
        },
        5000));
    // The bar's column under a header section's middle.
    QHeaderView* header = view->header();
    const auto columnUnder = [header](QTableWidget* bar, int logical) {
        const QPoint middle(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
        return bar->columnAt(bar->viewport()->mapFromGlobal(header->viewport()->mapToGlobal(middle)).x());
    };
    const int nameColumn = columnUnder(filters, CFunctionsDataModel::kColName);
    ASSERT_GE(nameColumn, 0);
    const QPoint click = filters->viewport()->mapTo(window, filters->visualItemRect(filters->item(0, nameColumn)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->childAt(click) == filters->viewport(); }, 5000));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, click);
    QPointer<QLineEdit> editor;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }, 5000));
    EXPECT_EQ(editor->text(), QStringLiteral("*"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Backspace);
    EXPECT_TRUE(editor->text().isEmpty()) << editor->text().toStdString();
    // A user's pause between keys: the bar's passes run and the emptied cell stays empty.
    QTest::qWait(300);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->text().isEmpty()) << editor->text().toStdString();
    for (const char c : std::string("*_run")) QTest::keyClick(window->windowHandle(), c);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);

    const auto cellText = [](QTableWidget* bar, int column) {
        const QTableWidgetItem* item = column >= 0 ? bar->item(0, column) : nullptr;
        return item ? item->text().remove(QChar(0x2008)) : QString();
    };
    const int nameTotal = columnUnder(totals, CFunctionsDataModel::kColName);
    const int sizeTotal = columnUnder(totals, CFunctionsDataModel::kColSize);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == count; }, 5000)) << view->model()->rowCount();
    EXPECT_EQ(cellText(filters, nameColumn).toStdString(), "*_run");
    std::set<std::string> shown;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        shown.insert(view->model()->index(r, CFunctionsDataModel::kColName).data().toString().toStdString());
    EXPECT_EQ(shown, runNames);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellText(totals, nameTotal) == QStringLiteral("Total: %1").arg(count); }, 5000))
        << cellText(totals, nameTotal).toStdString();
    EXPECT_EQ(cellText(totals, sizeTotal), QString::number(size));
}

// A dense Intel HEX image of `size` bytes at `base` (32 data bytes a record,
// an extended linear address record at each 64 KiB), its bytes a fixed pattern.
void WriteDenseHex(const std::string& path, uint32_t base, uint32_t size) {
    std::ofstream out(path);
    auto record = [&out](int type, uint32_t address, const uint8_t* data, int n) {
        std::vector<uint8_t> b = {uint8_t(n), uint8_t(address >> 8), uint8_t(address), uint8_t(type)};
        b.insert(b.end(), data, data + n);
        int sum = 0;
        char text[8];
        out << ':';
        for (uint8_t x : b) {
            std::snprintf(text, sizeof text, "%02X", x);
            out << text;
            sum += x;
        }
        std::snprintf(text, sizeof text, "%02X\n", (-sum) & 0xFF);
        out << text;
    };
    uint8_t data[32];
    for (uint32_t off = 0; off < size; off += 32) {
        const uint32_t a = base + off;
        if ((a & 0xFFFF) == 0 || off == 0) {
            const uint8_t upper[2] = {uint8_t(a >> 24), uint8_t(a >> 16)};
            record(4, 0, upper, 2);
        }
        for (int i = 0; i < 32; ++i) data[i] = uint8_t((off + uint32_t(i)) * 2654435761u >> 24);
        record(0, a & 0xFFFF, data, 32);
    }
    out << ":00000001FF\n";
}

// A key typed into the console while a program opens is served at once: the
// open runs beside the GUI thread, whose event loop keeps turning, and the
// status bar shows the open's progress once it takes longer than a second.
// Cases: a program of many units, and a memory image of 8 MiB in Intel HEX
// (20 MB of text), whose bytes in the program-data store are those objcopy
// reads from the same file.
TEST_F(ProgramOpenBesideGui, KeyPressDuringTheOpenIsServedAtOnce) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJCOPY));
    QTemporaryDir dir;
    const std::string hex = dir.filePath(QStringLiteral("dense.hex")).toStdString();
    constexpr uint32_t kImageBase = 0x08000000, kImageSize = 8u << 20;
    WriteDenseHex(hex, kImageBase, kImageSize);
    const struct {
        const char* name;
        std::string path;
        bool elf;
    } cases[] = {{"many units", KELVO_MANY_UNITS_ELF, true}, {"dense HEX image", hex, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPressServedDuringOpen(QString::fromStdString(c.path));
        if (HasFatalFailure()) return;
        if (c.elf) {
            EXPECT_NE(ELFW_File, nullptr);
            continue;
        }
        const std::string bin = dir.filePath(QStringLiteral("dense.bin")).toStdString();
        const kelvo::test::ToolResult objcopy = RunTool({KELVO_PEER_ARM_OBJCOPY, "-I", "ihex", "-O", "binary", hex, bin});
        ASSERT_EQ(objcopy.exitCode, 0) << objcopy.err;
        std::ifstream in(bin, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), size_t(kImageSize));
        uint64_t stored = 0;
        for (uint32_t i = 0; i < SNAP_MemItems.count; ++i) {
            const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
            ASSERT_GE(item.address, kImageBase);
            ASSERT_LE(item.address - kImageBase + item.size, bytes.size());
            ASSERT_NE(item.data, nullptr);
            EXPECT_EQ(std::memcmp(item.data, bytes.data() + (item.address - kImageBase), size_t(item.size)), 0)
                << "item at 0x" << std::hex << item.address;
            stored += item.size;
        }
        EXPECT_EQ(stored, uint64_t(kImageSize));
    }
}

// A program of 2,000 functions, each from a file of its own: the Source Files
// window reads the files' instruction counts ahead from the event loop, the
// Functions window its rows' types (the open's end waits for neither), and an
// export at once lists every function nm lists and every file with objdump's
// count of its function's instructions. Another program opened
// while they are still being read serves a key press queued meanwhile (the
// read of the program before does not wait for the new tables on the GUI
// thread), and the rows are then the new program's.
TEST_F(ProgramOpenBesideGui, FilesReadAheadEndsForAnExportAndGivesWayToTheNextOpen) {
    KELVO_REQUIRE_PEER(std::string(KELVO_MANY_FILES_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    InitDemofirmCoreSupport();
    // objdump's instructions inside each file's function (nm's start and size).
    std::map<uint64_t, std::pair<uint64_t, std::string>> functions;
    const std::regex function("^([0-9a-f]+) ([0-9a-f]+) [Tt] (file\\d{4})$");
    for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_NM, "-S", KELVO_MANY_FILES_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(l, m, function))
            functions[std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1}] = {std::stoull(m[2].str(), nullptr, 16),
                                                                             m[3].str() + ".c"};
    }
    ASSERT_EQ(functions.size(), size_t(KELVO_MANY_FILES));
    std::map<std::string, int> expected;
    for (const auto& [start, f] : functions) expected[f.second] = 0;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_MANY_FILES_ELF}, true)) {
        auto it = functions.upper_bound(l.addr);
        if (l.data || it == functions.begin()) continue;
        --it;
        if (l.addr < it->first + it->second.first) ++expected[it->second.second];
    }

    auto* files = dynamic_cast<CSourceFilesWindow*>(window->FindWindowByName(QStringLiteral("Source Files")));
    ASSERT_NE(files, nullptr);
    // The Functions window shown: its rows' parameter types are read ahead too.
    ShowBareFunctionNames(window);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Functions")), 0);
    auto* funcs = dynamic_cast<CFunctionsWindow*>(window->FindWindowByName(QStringLiteral("Functions")));
    ASSERT_NE(funcs, nullptr);
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_FILES_ELF)), 0);
    EXPECT_TRUE(files->ReadingAhead()) << "the open's end waited for the files' counts";
    EXPECT_TRUE(funcs->ReadingAhead()) << "the open's end waited for the functions' types";
    const kelvo::test::TempDir dir;
    const QString functionsCsv = QString::fromStdString((dir.path() / "functions.csv").string());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Export")), QStringLiteral("Functions"),
                        functionsCsv),
              0);
    EXPECT_FALSE(funcs->ReadingAhead());
    std::set<std::string> nmNames, exportedNames;
    for (const auto& [start, f] : functions) nmNames.insert(f.second.substr(0, f.second.size() - 2));
    std::ifstream functionRows(functionsCsv.toStdString());
    for (std::string l; std::getline(functionRows, l);) {
        const std::vector<std::string> cells = kelvo::test::CsvFields(l);
        if (cells.size() > 1 && cells[0] == "0" && std::regex_match(cells[1], std::regex("file\\d{4}")))
            exportedNames.insert(cells[1]);
    }
    EXPECT_EQ(exportedNames, nmNames);
    const QString csv = QString::fromStdString((dir.path() / "files.csv").string());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Export")), QStringLiteral("Source Files"), csv), 0);
    EXPECT_FALSE(files->ReadingAhead());
    std::map<std::string, int> exported;
    std::ifstream in(csv.toStdString());
    std::vector<std::string> header;
    for (std::string l; std::getline(in, l);) {
        const std::vector<std::string> cells = kelvo::test::CsvFields(l);
        if (header.empty()) {
            header = cells;
            continue;
        }
        const auto column = [&](const char* name) {
            return size_t(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const size_t file = column("File"), insts = column("#Insts");
        ASSERT_LT(std::max(file, insts), cells.size()) << l;
        if (expected.count(cells[file])) exported[cells[file]] = std::stoi(cells[insts]);
    }
    EXPECT_EQ(exported, expected);

    // Opened once more (the rows are due again, their counts read ahead), then
    // the many-units program at once, a key press queued.
    ASSERT_EQ(window->OpenProgramFile(QString()), 0);
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_FILES_ELF)), 0);
    ASSERT_TRUE(files->ReadingAhead());
    KeyPressServedDuringOpen(QString::fromUtf8(KELVO_MANY_UNITS_ELF));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files->ReadingAhead(); }, 30000));
    const std::set<std::string> names = TopLevelNames(files->GetView()->model(), std::regex(".*"));
    EXPECT_TRUE(names.count("unit000.c"));
    EXPECT_FALSE(names.count("file0000.c"));
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// The Code Profile window shown on a program of many functions shows its tree at
// once; the trailing-NOP coverage filters follow from the event loop with the
// status bar's progress, so a key press queued meanwhile is served while they
// are still being found and applied, not after them. Once done, the progress has
// ended and Coverage.ExcludeNOPs finds every NOP excluded.
TEST_F(ProgramOpenBesideGui, KeyPressWhileTheCodeProfileFillsIsServed) {
    // The core support a device selection loads: the open then reads the code
    // into the instruction cache, and the window builds its tree from it.
    InitDemofirmCoreSupport();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CWindow* console = window->FindWindowByName(QStringLiteral("Console"));
    ASSERT_NE(console, nullptr);
    auto* edit = console->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->clear();
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Code Profile")), 0);
    CCodeProfileWindow* profile = CCodeProfileWindow::Existing();
    ASSERT_NE(profile, nullptr);
    int pendingWhenServed = -1;
    bool typed = false, progressShown = false;
    const QMetaObject::Connection served = QObject::connect(edit, &QLineEdit::textChanged, [&](const QString& text) {
        if (pendingWhenServed < 0 && text == QLatin1String("x")) {
            pendingWhenServed = profile->NopFillPending() ? 1 : 0;
            progressShown = CStatusBar::GetInstance()->ProgressVisible();
        }
    });
    // Typed as soon as the window has the program's tree: queued as a person's
    // typing is, delivered by whichever event loop runs next.
    const QMetaObject::Connection reset = QObject::connect(profile->Model(), &QAbstractItemModel::modelReset, profile, [&] {
        if (typed || profile->Model()->rowCount() == 0) return;
        typed = true;
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    });
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    const bool filled =
        QTest::qWaitFor([&] { return typed && !profile->NopFillPending() && pendingWhenServed >= 0; }, 60000);
    QObject::disconnect(served);
    QObject::disconnect(reset);
    ASSERT_TRUE(filled) << "typed " << typed << ", rows " << profile->Model()->rowCount() << ", fill pending "
                        << profile->NopFillPending() << ", served " << pendingWhenServed;
    EXPECT_EQ(pendingWhenServed, 1) << "the key waited for the window's fill";
    EXPECT_TRUE(progressShown) << "the fill showed no progress";
    EXPECT_FALSE(CStatusBar::GetInstance()->ProgressVisible() && !CStatusBar::GetInstance()->ProgressFinished())
        << "the progress ends with the fill";
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
    const qsizetype entered = CCodeProfileWindow::FilterHistory().size();
    EXPECT_GT(entered, 0) << "the program has trailing NOPs";
    EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Coverage.ExcludeNOPs"))), 0);
    EXPECT_EQ(CCodeProfileWindow::FilterHistory().size(), entered) << "the fill left trailing NOPs in the coverage";
    edit->clear();
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// The program's code analysis begins while the open builds its tables: when
// the open logs its end ("File.Open: completed"), before the refresh that
// follows it, the instruction cache answers for main's instruction already.
// The refresh then reports the analysis once and tells the windows once, and
// every instruction objdump -d lists has objdump's size in the cache, a direct
// branch objdump's destination.
TEST_F(ProgramOpenBesideGui, TheCodeIsAnalysedWhileTheTablesAreBuiltAsObjdumpDecodesIt) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    InitDemofirmCoreSupport();
    static uint64_t s_main;
    static int s_cachedAtCompletion;
    static QStringList s_lines;
    s_main = 0, s_cachedAtCompletion = -1, s_lines.clear();
    const std::regex mainSymbol("^([0-9a-f]+) [Tt] main$");
    for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_NM, KELVO_MANY_UNITS_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(l, m, mainSymbol)) s_main = std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1};
    }
    ASSERT_NE(s_main, 0u);
    LogSetConsoleSink([](const QString& line, int) {
        s_lines << line;
        CORE_INST_INFO rec{};
        if (line.contains(QLatin1String("File.Open: completed in"))) s_cachedAtCompletion = CORE_LoadCachedInst(s_main, &rec);
    });
    QSignalSpy updated(window, &CMainWindow::InstCacheUpdated);
    const int opened = window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF));
    LogSetConsoleSink(nullptr);
    ASSERT_EQ(opened, 0);
    EXPECT_GT(s_cachedAtCompletion, 0) << "main's instruction was not analysed during the open";
    EXPECT_EQ(updated.count(), 1);
    const QString report = QStringLiteral("Debug.ReadIntoInstCache: updated instruction information within");
    qsizetype completedAt = -1, reportAt = -1, reports = 0;
    for (qsizetype i = 0; i < s_lines.size(); ++i) {
        if (s_lines[i].contains(QLatin1String("File.Open: completed in"))) completedAt = i;
        if (s_lines[i].contains(report)) reportAt = i, ++reports;
    }
    EXPECT_EQ(reports, 1) << s_lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(reportAt, completedAt) << "the analysis is reported after the open's end";

    int failures = 0, branches = 0;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_MANY_UNITS_ELF}, true)) {
        if (l.data) continue;
        CORE_INST_INFO rec{};
        const int size = CORE_LoadCachedInst(l.addr, &rec);
        const bool dest = (rec.flags & CORE_CLASS_HAS_DEST) && l.target != ~uint64_t{0} && l.mnemonic[0] == 'b';
        branches += dest;
        if ((size != int(l.size) || (dest && rec.value64 != l.target)) && ++failures <= 30)
            ADD_FAILURE() << std::hex << "0x" << l.addr << ": cached size " << std::dec << size << ", destination 0x"
                          << std::hex << rec.value64 << "; objdump " << std::dec << l.size << " '" << l.mnemonic << " "
                          << l.operands << "'";
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(branches, 100);
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// Inlined code whose pieces lie nearer than the core's merge of near ranges
// (one instruction): each expansion holds exactly the ranges llvm-dwarfdump lists
// for it, right after the open, and the bytes between two of its pieces belong
// to the function around it, though its range joins them.
TEST_F(ProgramOpenBesideGui, AnExpansionHoldsItsListedPiecesNotTheGapsTheCoreJoins) {
    KELVO_REQUIRE_PEER(std::string(KELVO_SPLIT_INLINE_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_LLVM_DWARFDUMP));
    // Each inlined instance's non-empty pieces, as the file lists them.
    std::vector<std::vector<AddrRange>> instances;
    {
        const kelvo::test::ToolResult dump = RunTool({KELVO_PEER_LLVM_DWARFDUMP, "--debug-info", KELVO_SPLIT_INLINE_ELF});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        static const std::regex piece(R"(^\s*\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
        bool inlined = false;
        for (const std::string& line : Lines(dump.out)) {
            std::smatch m;
            if (line.find("DW_TAG_") != std::string::npos) {
                inlined = line.find("DW_TAG_inlined_subroutine") != std::string::npos;
                if (inlined) instances.emplace_back();
            }
            if (!inlined || !std::regex_search(line, m, piece)) continue;
            const uint64_t start = std::stoull(m[1].str(), nullptr, 16), end = std::stoull(m[2].str(), nullptr, 16);
            if (end > start) instances.back().push_back(AddrRange{start, end - start});
        }
    }
    InitDemofirmCoreSupport();
    const uint64_t gap = ELFW_CoreRangeMergeGap();
    ASSERT_GT(gap, 1u) << "the core support joins no near pieces";
    // The bytes between two pieces of one instance that the core's merge joins.
    std::vector<std::pair<size_t, uint64_t>> joinedGaps;
    for (size_t i = 0; i < instances.size(); ++i) {
        std::vector<AddrRange> sorted = instances[i];
        std::sort(sorted.begin(), sorted.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
        for (size_t k = 1; k < sorted.size(); ++k)
            for (uint64_t a = sorted[k - 1].start + sorted[k - 1].size; a < sorted[k].start; ++a)
                if (sorted[k].start - (sorted[k - 1].start + sorted[k - 1].size) <= gap) joinedGaps.emplace_back(i, a);
    }
    ASSERT_FALSE(joinedGaps.empty()) << "no inlined instance with pieces within " << gap << " bytes of each other";

    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_SPLIT_INLINE_ELF)), 0);
    // The instance an expansion handle is: the one whose pieces it holds.
    const auto instanceOf = [&](ELF_SYM_HANDLE h) -> int {
        QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(h);
        std::sort(pieces.begin(), pieces.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
        for (size_t i = 0; i < instances.size(); ++i) {
            std::vector<AddrRange> want = instances[i];
            std::sort(want.begin(), want.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
            if (std::equal(want.begin(), want.end(), pieces.begin(), pieces.end(), [](const AddrRange& a, const AddrRange& b) {
                    return a.start == b.start && a.size == b.size;
                }))
                return int(i);
        }
        return -1;
    };
    const auto expansionsAt = [&](uint64_t addr) {
        std::set<int> held;
        for (ELF_SYM_HANDLE h : ELFW_GetFuncsAtAddr(addr))
            if (h && ELFW_GetSymKind(h) == 0x1D) held.insert(instanceOf(h));
        return held;
    };
    for (size_t i = 0; i < instances.size(); ++i)
        for (const AddrRange& p : instances[i])
            for (uint64_t a = p.start; a < p.start + p.size; a += 2)
                EXPECT_TRUE(expansionsAt(a).count(int(i))) << std::hex << "0x" << a << " lies outside the expansion listed "
                                                           << "from 0x" << instances[i].front().start;
    for (const auto& [i, a] : joinedGaps) {
        EXPECT_FALSE(expansionsAt(a).count(int(i))) << std::hex << "0x" << a << " between two pieces of the expansion "
                                                    << "listed from 0x" << instances[i].front().start;
        EXPECT_NE(ELFW_GetFuncByAddr(a, true), 0u) << std::hex << "0x" << a;
    }
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// Every function's and inlined expansion's ranges right after the open are those
// llvm-dwarfdump lists for its entry: one pc range (DW_AT_high_pc an offset in
// DWARF 5, an address in DWARF 3), a range list (".debug_rnglists",
// ".debug_ranges"), or none for an abstract instance; in the order listed.
TEST_F(ProgramOpenBesideGui, EveryFunctionsAndExpansionsRangesAreWhatLlvmDwarfdumpLists) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_LLVM_DWARFDUMP));
    for (const char* elf : {KELVO_SPLIT_INLINE_ELF, KELVO_SPLIT_INLINE_D3_ELF}) {
        SCOPED_TRACE(elf);
        KELVO_REQUIRE_PEER(std::string(elf));
        // Entry offset -> its non-empty pieces as listed.
        std::map<uint64_t, std::vector<AddrRange>> listed;
        size_t withLists = 0, withoutCode = 0, withPc = 0;
        {
            const kelvo::test::ToolResult dump = RunTool({KELVO_PEER_LLVM_DWARFDUMP, "--debug-info", elf});
            ASSERT_EQ(dump.exitCode, 0) << dump.err;
            static const std::regex entry(R"(^0x([0-9a-f]+):\s+DW_TAG_(\w+))");
            static const std::regex attr(R"(^\s*DW_AT_(low_pc|high_pc|ranges)\s+\(0x([0-9a-f]+))");
            static const std::regex piece(R"(^\s*\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
            std::vector<AddrRange>* pieces = nullptr;
            uint64_t low = 0;
            bool lowSeen = false, listSeen = false;
            const auto close = [&] {
                if (!pieces) return;
                withLists += listSeen;
                withoutCode += pieces->empty();
                withPc += lowSeen && !listSeen;
                pieces = nullptr;
            };
            for (const std::string& line : Lines(dump.out)) {
                std::smatch m;
                if (std::regex_search(line, m, entry)) {
                    close();
                    const std::string tag = m[2].str();
                    lowSeen = listSeen = false;
                    if (tag == "subprogram" || tag == "inlined_subroutine")
                        pieces = &listed[std::stoull(m[1].str(), nullptr, 16)];
                    continue;
                }
                if (!pieces) continue;
                if (std::regex_search(line, m, attr)) {
                    const uint64_t v = std::stoull(m[2].str(), nullptr, 16);
                    if (m[1] == "low_pc") lowSeen = true, low = v;
                    else if (m[1] == "high_pc" && lowSeen && v > low) pieces->push_back(AddrRange{low, v - low});
                    else if (m[1] == "ranges") listSeen = true;
                }
                if (listSeen && std::regex_search(line, m, piece)) {
                    const uint64_t start = std::stoull(m[1].str(), nullptr, 16), end = std::stoull(m[2].str(), nullptr, 16);
                    if (end > start) pieces->push_back(AddrRange{start, end - start});
                }
            }
            close();
        }
        ASSERT_GT(withLists, 0u);
        ASSERT_GT(withoutCode, 0u);
        ASSERT_GT(withPc, 1u);

        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(elf)), 0);
        ASSERT_NE(ELFW_File, nullptr);
        size_t compared = 0;
        using Count = uint32_t (*)(const ELF_FILE*);
        using Get = ELF_SYM_HANDLE (*)(const ELF_FILE*, uint32_t);
        for (auto [count, get] : {std::pair<Count, Get>{ELF_GetNumFuncs, ELF_GetFunc},
                                  std::pair<Count, Get>{ELF_GetNumInlineFuncs, ELF_GetInlineFunc}}) {
            for (uint32_t n = 0; n < count(ELFW_File); ++n) {
                const ELF_SYM_HANDLE h = get(ELFW_File, n);
                const uint64_t offset = h & (ELF_HANDLE_INFO_BIT - 1);
                const auto it = listed.find(offset);
                ASSERT_NE(it, listed.end()) << std::hex << "0x" << offset;
                const QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(h);
                std::string got, want;
                for (const AddrRange& r : pieces) got += QStringLiteral(" [%1,+%2)").arg(r.start, 0, 16).arg(r.size).toStdString();
                for (const AddrRange& r : it->second) want += QStringLiteral(" [%1,+%2)").arg(r.start, 0, 16).arg(r.size).toStdString();
                EXPECT_EQ(got, want) << std::hex << "entry 0x" << offset;
                // The range the windows show: the first piece for a function entered there.
                const AddrRange range = ELFW_GetSymAddrRange(h);
                if (it->second.size() == 1) EXPECT_TRUE(range.start == it->second[0].start && range.size == it->second[0].size);
                if (it->second.empty()) EXPECT_EQ(range.size, 0u) << std::hex << "entry 0x" << offset;
                ++compared;
            }
        }
        EXPECT_GE(compared, 4u);
        window->OpenProgramFile(QString());
    }
}

// A program opened while the Disassembly window reads the image opened before it:
// demofirm's code as objcopy writes it in Intel HEX, then 200,000 records of four bytes
// that do not meet, so the store frees 200,000 items. The open empties the
// program-data store on its own thread while the GUI thread, in the open's event
// loop, reads the image for the window (the rows a page down asked for just before,
// the actions at its cursor as the device's events come). Each read finds the image
// whole or no image (under the address checker a read of the freed items is its
// report); afterwards main's row shows the instruction objdump lists there.
TEST_F(ProgramOpenBesideGui, AnOpenEmptiesNoImageTheDisassemblyStillReads) {
    KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJCOPY));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    InitDemofirmCoreSupport();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    uint64_t main = 0;
    const std::regex mainSymbol("^([0-9a-f]+) [Tt] main$");
    for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_NM, KELVO_DEMOFIRM_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(l, m, mainSymbol)) main = std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1};
    }
    ASSERT_NE(main, 0u);
    constexpr uint32_t kRecords = 200000;
    kelvo::test::TempDir dir;
    const std::string hex = (dir.path() / "image.hex").string();
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "ihex", KELVO_DEMOFIRM_ELF, hex}).exitCode, 0);
    {
        // objcopy's records up to its end record, then the pages, then the end record.
        std::ifstream in(hex);
        std::stringstream text;
        for (std::string l; std::getline(in, l) && l.rfind(":00000001FF", 0) != 0;) text << l << "\n";
        const auto record = [&](std::vector<uint8_t> bytes) {
            uint8_t sum = 0;
            for (const uint8_t b : bytes) sum = uint8_t(sum + b);
            bytes.push_back(uint8_t(-sum));
            text << ':';
            for (const uint8_t b : bytes) text << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
            text << "\n";
        };
        // Four bytes every eight from 0x20000000 on: no two records meet, so each is an item.
        for (uint32_t n = 0; n < kRecords; ++n) {
            const uint32_t address = 0x20000000 + 8 * n;
            if (n % 8192 == 0) record({2, 0, 0, 4, uint8_t(address >> 24), uint8_t(address >> 16)});
            record({4, uint8_t(address >> 8), uint8_t(address), 0, 0xDE, 0xAD, 0xBE, 0xEF});
        }
        text << ":00000001FF\n";
        std::ofstream(hex) << text.str();
    }
    const QString program = QString::fromUtf8(KELVO_DEMOFIRM_ELF);
    ASSERT_EQ(window->OpenProgramFile(program), 0);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Disassembly")), 0);
    CDisassemblyWindow* dasm = CDisassemblyWindow::Existing();
    ASSERT_NE(dasm, nullptr);
    QWidget* canvas = dasm->findChild<QWidget*>(QStringLiteral("canvasWidget"));
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->isVisible(); }, 5000));
    constexpr int kOpens = 4;
    for (int i = 0; i < kOpens; ++i) {
        ASSERT_EQ(window->OpenProgramFile(QString::fromStdString(hex)), 0) << "image " << i;
        dasm->ShowAddr(main, false, false);
        // A page down asks the window for the rows below; it reads their code in its
        // next turn of the event loop, which is the open's own.
        QTest::keyClick(canvas, Qt::Key_PageDown);
        ASSERT_EQ(window->OpenProgramFile(program), 0) << "program " << i;
        QCoreApplication::processEvents();
    }

    std::string mnemonic;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (l.addr == main && !l.data) mnemonic = l.mnemonic;
    ASSERT_FALSE(mnemonic.empty());
    dasm->ShowAddr(main, false, false);
    const int row = dasm->GetRowOfAddr(main);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(dasm->GetRowText(row).contains(QString::fromStdString(mnemonic), Qt::CaseInsensitive))
        << dasm->GetRowText(row).toStdString() << "; objdump " << mnemonic;
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// A second open asked for while one runs (a menu chosen meanwhile) is refused;
// the first completes.
TEST_F(ProgramOpenBesideGui, AnOpenAskedForMeanwhileIsRefused) {
    int second = 1;
    QTimer::singleShot(0, [&] { second = window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)); });
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    EXPECT_EQ(second, -1);
    EXPECT_NE(ELFW_File, nullptr);
}

// The device's notice of a device chosen (Project.SetDevice, as a project
// script runs it just before File.Open) reaches the main window while the
// program opens when the device controller's worker comes to the choice late,
// as on a loaded machine: the worker is held here until the open is under way.
// The notice configures the core support again, which rebuilds the core's
// tables of the program (its mapping symbols) from the file the open is
// reading, and changes what the open asks of the core: it is taken up once
// the open has ended, and the core's table then lists the mapping symbols nm
// lists, each once. (Taken up at once, the two rebuilt the one table together
// and the debugger crashed now and then.)
TEST_F(ProgramOpenBesideGui, ADeviceNoticeDuringTheOpenIsTakenUpAfterIt) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    const int setDevice = FindActionIdByCommandName(QStringLiteral("Project.SetDevice"));
    CDevice* device = CDevice::GetInstance();
    // The first choice loads the core support; its notice configures it again.
    QSignalSpy reconfigured(window, &CMainWindow::PluginReconfigured);
    ASSERT_EQ(RunAction(setDevice, QStringLiteral("STM32F401CB")), 0);
    ASSERT_TRUE(CORE_PluginInitialised());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reconfigured.isEmpty(); }, 10000));

    // Each configuration from now: whether an open was under way.
    std::vector<bool> configured;
    QObject::connect(window, &CMainWindow::PluginReconfigured, window,
                     [&] { configured.push_back(CMainWindow::ProgramOpenUnderWay()); });
    std::unique_lock<std::recursive_mutex> worker(device->DeviceWorkerLock());
    ASSERT_EQ(RunAction(setDevice, QStringLiteral("STM32F401CB")), 0);
    configured.clear();  // the command's own configuration, before the open
    QTimer release;
    release.setInterval(0);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (!CMainWindow::ProgramOpenUnderWay()) return;
        release.stop();
        worker.unlock();
    });
    release.start();
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    ASSERT_FALSE(worker.owns_lock()) << "the worker was held for the whole open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !configured.empty(); }, 10000));
    for (const bool underWay : configured) EXPECT_FALSE(underWay) << "configured while the open built the tables";

    // Mapping symbols ($a, $t, $d, with or without a suffix) in code sections, as nm shows them.
    const kelvo::test::ToolResult nm = RunTool({KELVO_PEER_ARM_NM, "--special-syms", KELVO_MANY_UNITS_ELF});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    const std::regex mapping("^([0-9a-f]+) t (\\$[atd](\\..*)?)$");
    std::multiset<std::pair<uint64_t, std::string>> listed, table;
    for (const std::string& l : Lines(nm.out)) {
        std::smatch m;
        if (std::regex_match(l, m, mapping)) listed.insert({std::stoull(m[1].str(), nullptr, 16), m[2].str()});
    }
    ASSERT_FALSE(listed.empty());
    for (uint32_t i = 0; i < CORE_MappingEntryCount(); ++i) {
        const char* name = nullptr;
        uint64_t start = 0;
        ASSERT_EQ(CORE_GetMappingEntry(i, &name, nullptr, &start, nullptr, nullptr), 0);
        table.insert({start, name ? name : ""});
    }
    EXPECT_EQ(table.size(), listed.size());
    EXPECT_TRUE(table == listed);
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
}

// The main window's start-up step (its first paint starts it) waits for an
// open under way, which serves events meanwhile: started by the open's wait,
// it found no program open yet and began a new project, whose question about
// the project's changes nobody had asked for. It runs once the open ended, and
// the open program and the changed project stay as they are.
TEST_F(ProgramOpenBesideGui, TheWindowsStartUpStepWaitsForAnOpenUnderWay) {
    Unattended::SetUnattended(false);  // a person's start-up: it offers a new project when nothing is open
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetSimulatorMemory")),
                        QStringLiteral("RX,08000000,100000;RW,20000000,20000")),
              0);
    ASSERT_TRUE(CProject::Instance()->isModified);
    // Any modal box that comes is recorded and cancelled, so that the case ends.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            boxes << dialog->windowTitle();
            dialog->reject();
        }
    });
    closer.start(10);
    bool opening = false;
    int stepsDuringTheOpen = 0, steps = 0;
    QObject::connect(window, &CMainWindow::InitComplete, [&] {
        ++steps;
        if (opening) ++stepsDuringTheOpen;
    });
    window->show();
    opening = true;
    const int opened = window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF));
    opening = false;
    ASSERT_EQ(opened, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps > 0; }, 5000)) << "the start-up step never ran";
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(stepsDuringTheOpen, 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(", ")).toStdString();
    EXPECT_NE(ELFW_File, nullptr);
    EXPECT_EQ(QFileInfo(CProject::Instance()->programFile).canonicalFilePath().toStdString(),
              QFileInfo(QString::fromUtf8(KELVO_MANY_UNITS_ELF)).canonicalFilePath().toStdString());
    EXPECT_TRUE(CProject::Instance()->isModified);
}

// The Functions, Global Data, Source Files and Call Graph windows list the
// generator's functions, variables and files as gdb and nm read them.
TEST_F(ProgramOpenBesideGui, WindowsListWhatGdbAndNmRead) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);

    const std::set<std::string> gdbFunctions = GdbNames("info functions");
    const std::set<std::string> gdbVariables = GdbNames("info variables");
    ASSERT_EQ(gdbFunctions.size(), size_t(4 * KELVO_MANY_UNITS));
    ASSERT_EQ(gdbVariables.size(), size_t(4 * KELVO_MANY_UNITS));

    // A window hidden during the open builds its rows when it is shown, as the
    // user sees it: on the main window shown.
    ShowBareFunctionNames(window);
    for (const char* name : {"Functions", "Global Data"})
        ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QString::fromLatin1(name)), 0);
    auto* functions = dynamic_cast<CFunctionsWindow*>(window->FindWindowByName(QStringLiteral("Functions")));
    ASSERT_NE(functions, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return functions->GetView()->model()->rowCount() > 0; }, 10000));
    EXPECT_EQ(TopLevelNames(functions->GetView()->model(), kUnitFunction), gdbFunctions);

    auto* globals = dynamic_cast<CGlobalsWindow*>(window->FindWindowByName(QStringLiteral("Global Data")));
    ASSERT_NE(globals, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return globals->GetView()->model()->rowCount() > 0; }, 10000));
    EXPECT_EQ(TopLevelNames(globals->GetView()->model(), kUnitVariable), gdbVariables);

    auto* files = dynamic_cast<CSourceFilesWindow*>(window->FindWindowByName(QStringLiteral("Source Files")));
    ASSERT_NE(files, nullptr);
    std::set<std::string> units;
    for (int n = 0; n < KELVO_MANY_UNITS; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "unit%03d.c", n);
        units.insert(name);
    }
    EXPECT_EQ(TopLevelNames(files->GetView()->model(), kUnitFile), units);

    // The call graph has a row for each function symbol of the code (nm's T and t).
    std::set<std::string> nmFunctions;
    const kelvo::test::ToolResult nm = RunTool({KELVO_PEER_ARM_NM, KELVO_MANY_UNITS_ELF});
    ASSERT_EQ(nm.exitCode, 0);
    const std::regex text("^[0-9a-f]+ [Tt] (\\w+)$");
    for (const std::string& l : Lines(nm.out)) {
        std::smatch m;
        if (std::regex_match(l, m, text) && std::regex_match(m[1].str(), kUnitFunction)) nmFunctions.insert(m[1].str());
    }
    EXPECT_EQ(nmFunctions, gdbFunctions);
    // The graph is the core support's analysis: the Cortex-M4's, as a project's device selects it.
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetDevice")), QStringLiteral("STM32F401CB")), 0);
    ASSERT_TRUE(CORE_PluginInitialised());
    auto* graph = dynamic_cast<CCallGraphWindow*>(window->FindWindowByName(QStringLiteral("Call Graph")));
    ASSERT_NE(graph, nullptr);
    graph->Init();
    // Roots at the top, callees below them: every function is a row at some level.
    std::set<std::string> inGraph;
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(graph->GetView()->model());
    ASSERT_NE(proxy, nullptr);
    auto* model = dynamic_cast<CCallGraphDataModel*>(proxy->sourceModel());
    ASSERT_NE(model, nullptr);
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        if (CCallGraphNode* node = model->NodeOf(parent)) model->PopulateChildren(node);  // made when expanded
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex row = model->index(r, 0, parent);
            const std::string name = row.data().toString().toStdString();
            if (std::regex_match(name, kUnitFunction)) inGraph.insert(name);
            if (depth < 12) walk(row, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    std::string missing, extra;
    for (const std::string& n : nmFunctions) if (!inGraph.count(n)) missing += " " + n;
    for (const std::string& n : inGraph) if (!nmFunctions.count(n)) extra += " " + n;
    EXPECT_EQ(inGraph, nmFunctions) << "missing:" << missing << "; extra:" << extra;
    CORE_DeinitPlugin();
    NativePlugin_ClearTrustedFolders();
}

// The order the Functions and Source Files windows first show their rows in,
// on the many-units program and on demofirm (names in both cases): by name,
// case not regarded, in the direction of the header's indicator; every
// function row with code is a FUNC symbol of readelf at the row's address with
// the row's size (a label's, of size 0, any); the files are those of readelf's
// line tables, the files found on disk before those that are not.
TEST_F(ProgramOpenBesideGui, TheFirstSortOrdersReadelfsFunctionsAndFilesByName) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_DEMOFIRM_ELF));
    ShowBareFunctionNames(window);
    const auto folded = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Rows out of order within their block, as " row n: previous / this".
    const auto misordered = [&](QTreeView* view, int column, const std::vector<std::string>& names,
                                const std::vector<int>& blocks) {
        const bool ascending = view->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        EXPECT_EQ(view->header()->sortIndicatorSection(), column);
        std::string out;
        for (size_t r = 1; r < names.size(); ++r) {
            if (blocks[r] != blocks[r - 1]) continue;
            const std::string a = folded(names[r - 1]), b = folded(names[r]);
            if (ascending ? b < a : a < b) out += " row " + std::to_string(r) + ": " + names[r - 1] + " / " + names[r];
        }
        return out;
    };
    struct Program {
        const char* elf;
        size_t functionsWithCode;  // at least
        size_t files;              // at least
        bool mixedCase;            // names that sort otherwise when case counts
        bool someMissing;          // files not on this machine (the C library's)
    };
    const Program programs[] = {{KELVO_MANY_UNITS_ELF, size_t(4 * KELVO_MANY_UNITS), size_t(KELVO_MANY_UNITS), false, true},
                                {KELVO_DEMOFIRM_ELF, 5, 3, true, false}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.elf);
        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(program.elf)), 0);
        for (const char* name : {"Functions", "Source Files"})
            ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QString::fromLatin1(name)), 0);
        auto* functions = dynamic_cast<CFunctionsWindow*>(window->FindWindowByName(QStringLiteral("Functions")));
        auto* files = dynamic_cast<CSourceFilesWindow*>(window->FindWindowByName(QStringLiteral("Source Files")));
        ASSERT_NE(functions, nullptr);
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return functions->GetView()->model()->rowCount() > 0; }, 10000));

        // readelf's functions: "  12: 08000195    80 FUNC    LOCAL  DEFAULT    2 name".
        std::multimap<uint64_t, std::pair<std::string, uint64_t>> readelfFuncs;
        const std::regex sym("^\\s*\\d+: ([0-9a-f]+)\\s+(\\d+) FUNC\\s+\\w+\\s+\\w+\\s+\\S+ (\\S+)$");
        for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_READELF, "-sW", program.elf}).out)) {
            std::smatch m;
            if (std::regex_search(l, m, sym))
                readelfFuncs.insert({std::stoull(m[1].str(), nullptr, 16) & ~1ull, {m[3].str(), std::stoull(m[2].str())}});
        }
        QAbstractItemModel* shown = functions->GetView()->model();
        std::vector<std::string> names;
        std::string unknown;
        size_t withCode = 0;
        for (int r = 0; r < shown->rowCount(); ++r) {
            const std::string name = shown->index(r, CFunctionsDataModel::kColName).data().toString().toStdString();
            names.push_back(name);
            const uint64_t size = shown->index(r, CFunctionsDataModel::kColSize).data(ROLE_RAW_VALUE).toULongLong();
            if (size == 0) continue;
            ++withCode;
            const uint64_t address = shown->index(r, CFunctionsDataModel::kColAddress).data(ROLE_RAW_VALUE).toULongLong();
            bool found = false;
            // A label of size 0 (crt0's) is given the size up to the next symbol.
            for (auto [it, end] = readelfFuncs.equal_range(address); it != end && !found; ++it)
                found = it->second.first == name && (it->second.second == size || it->second.second == 0);
            if (!found) unknown += " " + name;
        }
        EXPECT_EQ(unknown, "") << "rows that are no FUNC symbol of readelf at their address and size";
        EXPECT_GE(withCode, program.functionsWithCode);
        EXPECT_EQ(misordered(functions->GetView(), CFunctionsDataModel::kColName, names, std::vector<int>(names.size())), "");
        if (program.mixedCase) {
            std::vector<std::string> byCase = names;
            std::sort(byCase.begin(), byCase.end());
            EXPECT_NE(byCase, names) << "the program's names sort otherwise when case counts";
        }

        // readelf's file tables: "  1	1	0	0	unit000.c", "  0	1	(indirect line string, offset: 0x70): crt0.S".
        std::set<std::string> readelfFiles;
        const std::regex entry("^\\s*\\d+\\s+\\d+\\s+(?:.*\\): |\\d+\\s+\\d+\\s+)(\\S+)$");
        bool inTable = false;
        for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=line", program.elf}).out)) {
            std::smatch m;
            if (l.find("The File Name Table") != std::string::npos) inTable = true;
            else if (l.find_first_not_of(" \t") == std::string::npos) inTable = false;
            else if (inTable && std::regex_match(l, m, entry) && m[1].str().front() != '<')
                readelfFiles.insert(m[1].str().substr(m[1].str().find_last_of('/') + 1));
        }
        EXPECT_GE(readelfFiles.size(), program.files);
        QAbstractItemModel* listed = files->GetView()->model();
        std::set<std::string> fileNames;
        std::vector<std::string> fileOrder;
        std::vector<int> missing;  // 0 for a file on disk, 1 for one that is not
        for (int r = 0; r < listed->rowCount(); ++r) {
            fileOrder.push_back(listed->index(r, CSourceFilesDataModel::kColFile).data().toString().toStdString());
            fileNames.insert(fileOrder.back());
            const QString path = listed->index(r, CSourceFilesDataModel::kColPath).data().toString();
            missing.push_back(QFileInfo(path).isFile() ? 0 : 1);
        }
        EXPECT_EQ(fileNames, readelfFiles);
        EXPECT_GT(std::count(missing.begin(), missing.end(), 0), 0) << "files on disk";
        EXPECT_EQ(std::count(missing.begin(), missing.end(), 1) > 0, program.someMissing) << "files not on disk";
        const bool ascending = files->GetView()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        EXPECT_TRUE(ascending ? std::is_sorted(missing.begin(), missing.end()) : std::is_sorted(missing.rbegin(), missing.rend()))
            << "files on disk come first";
        EXPECT_EQ(misordered(files->GetView(), CSourceFilesDataModel::kColFile, fileOrder, missing), "");
    }
}

// A window that is hidden when the program opens builds its rows later, when
// it is shown, and an export of it lists every row all the same.
TEST_F(ProgramOpenBesideGui, AHiddenWindowBuildsItsRowsWhenShownOrExported) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    auto* globals = dynamic_cast<CGlobalsWindow*>(window->FindWindowByName(QStringLiteral("Global Data")));
    ASSERT_NE(globals, nullptr);
    ASSERT_NE(globals->GetDock(), nullptr);
    globals->GetDock()->hide();
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    EXPECT_EQ(globals->GetView()->model()->rowCount(), 0);

    const std::set<std::string> gdbVariables = GdbNames("info variables");
    const kelvo::test::TempDir dir;
    const QString csv = QString::fromStdString((dir.path() / "hidden_globals.csv").string());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Export")), QStringLiteral("Global Data"), csv), 0);
    EXPECT_TRUE(globals->GetDock()->isHidden());
    std::set<std::string> exported;
    std::ifstream in(csv.toStdString());
    const std::regex row("^0,\"?(\\w+)\"?,.*$");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, row) && std::regex_match(m[1].str(), kUnitVariable)) exported.insert(m[1].str());
    }
    EXPECT_EQ(exported, gdbVariables);
    EXPECT_EQ(TopLevelNames(globals->GetView()->model(), kUnitVariable), gdbVariables);

    // Shown after another open, it has the new program's rows.
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Show")), QStringLiteral("Global Data")), 0);
    EXPECT_EQ(TopLevelNames(globals->GetView()->model(), kUnitVariable), gdbVariables);
}

}  // namespace

// objdump's instructions of a program, by address.
std::map<uint64_t, objdump_text::Line> ObjdumpInstructions(const char* elf) {
    std::map<uint64_t, objdump_text::Line> out;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", elf}, true))
        if (!l.data) out[l.addr] = l;
    return out;
}

// The code analysis goes on after the open's end, a few pieces at a time from
// the event loop (the helper thread decoding ahead): right after the open it is
// still under way, and a whole-program disassembly export asked for then lists
// every instruction objdump -d lists inside nm's functions, with objdump's encoding.
TEST_F(ProgramOpenBesideGui, TheCodeAnalysisGoesOnAfterTheOpenAndAnExportGetsItWhole) {
    KELVO_REQUIRE_PEER(std::string(KELVO_MANY_FILES_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    InitDemofirmCoreSupport();
    const std::map<uint64_t, objdump_text::Line> files = ObjdumpInstructions(KELVO_MANY_FILES_ELF);
    // The export lists the functions' code: nm's functions, by start and size.
    std::map<uint64_t, uint64_t> functions;
    const std::regex function("^([0-9a-f]+) ([0-9a-f]+) [Tt] \\S+$");
    for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_NM, "-S", KELVO_MANY_FILES_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(l, m, function))
            functions[std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1}] = std::stoull(m[2].str(), nullptr, 16);
    }
    const auto inFunction = [&](uint64_t addr) {
        auto it = functions.upper_bound(addr);
        return it != functions.begin() && addr < std::prev(it)->first + std::prev(it)->second;
    };
    ASSERT_GT(files.size(), 5000u);

    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_FILES_ELF)), 0);
    EXPECT_TRUE(CORE_CodeAnalysisUnderWay()) << "the open's end waited for the code analysis";
    const kelvo::test::TempDir dir;
    const QString csv = QString::fromStdString((dir.path() / "code.csv").string());
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Export.Disassembly")), csv,
                        QStringLiteral("whole program"), QStringLiteral("2")),
              0);
    EXPECT_FALSE(CORE_CodeAnalysisUnderWay());
    std::map<uint64_t, std::string> exported;
    std::ifstream in(csv.toStdString());
    std::vector<std::string> header;
    const auto bare = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    for (std::string l; std::getline(in, l);) {
        if (l.empty()) continue;
        const std::vector<std::string> cells = kelvo::test::CsvFields(l);
        if (header.empty()) {
            header = cells;
            continue;
        }
        const auto column = [&](const char* name) {
            return size_t(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const size_t address = column("Address"), encoding = column("Encoding");
        ASSERT_LT(std::max(address, encoding), cells.size()) << l;
        exported[std::stoull(cells[address], nullptr, 16)] = bare(cells[encoding]);
    }
    int failures = 0;
    for (const auto& [addr, l] : files) {
        if (!inFunction(addr)) continue;
        const auto it = exported.find(addr);
        if ((it == exported.end() || it->second != bare(l.encoding)) && ++failures <= 20)
            ADD_FAILURE() << std::hex << "0x" << addr << ": exported '"
                          << (it == exported.end() ? std::string("none") : it->second) << "'; objdump '" << l.encoding
                          << "' (" << l.mnemonic << " " << l.operands << ")";
    }
    EXPECT_EQ(failures, 0) << failures << " of objdump's " << files.size() << " instructions";
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// A second program opened while the first one's analysis still has pieces left
// ends that analysis (its helper joined): the cache then holds the second
// program's instructions as objdump lists them, and nothing of the first.
TEST_F(ProgramOpenBesideGui, AnOpenWhileTheCodeAnalysisGoesOnKeepsOnlyTheNewProgramsCode) {
    KELVO_REQUIRE_PEER(std::string(KELVO_MANY_FILES_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
    InitDemofirmCoreSupport();
    const std::map<uint64_t, objdump_text::Line> files = ObjdumpInstructions(KELVO_MANY_FILES_ELF);
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_FILES_ELF)), 0);
    ASSERT_TRUE(CORE_CodeAnalysisUnderWay());
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
    // Every line objdump -d lists of the program opened (data too): a cached
    // record elsewhere in its code lies in the zeros objdump writes as "...".
    std::map<uint64_t, objdump_text::Line> units, lines;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_MANY_UNITS_ELF}, true)) {
        lines[l.addr] = l;
        if (!l.data) units[l.addr] = l;
    }
    ASSERT_FALSE(units.empty());
    const auto coveredByALine = [&](uint64_t addr) {
        auto it = lines.upper_bound(addr);
        return it != lines.begin() && addr < std::prev(it)->first + std::max<uint32_t>(std::prev(it)->second.size, 1);
    };
    const uint64_t unitsEnd = lines.rbegin()->first + lines.rbegin()->second.size;
    const uint64_t lowest = std::min(units.begin()->first, files.begin()->first);
    const uint64_t highest = std::max(unitsEnd, files.rbegin()->first + 4);
    size_t matched = 0, wrong = 0;
    for (uint64_t a = lowest; a < highest; a += 2) {
        CORE_INST_INFO rec{};
        const int size = CORE_LoadCachedInst(a, &rec);
        const auto it = units.find(a);
        if (it != units.end() && size == int(it->second.size)) {
            ++matched;
            continue;
        }
        const bool stale = size > 0 && (it != units.end() || coveredByALine(a) || a >= unitsEnd);
        if ((stale || it != units.end()) && ++wrong <= 20)
            ADD_FAILURE() << std::hex << "0x" << a << ": cached size " << std::dec << size << "; objdump "
                          << (it == units.end() ? std::string("lists no instruction there")
                                                : std::to_string(it->second.size) + " '" + it->second.mnemonic + "'");
    }
    EXPECT_EQ(matched, units.size()) << "objdump's instructions of the program opened found in the cache";
    EXPECT_EQ(wrong, 0u);
    window->OpenProgramFile(QString());
    DeinitDemofirmCoreSupport();
}

// The open takes the program's source paths at once and leaves their look on
// disk to the Source Files window's build, which a large program's open reads
// ahead after its end: asked before that build, the file finder answers as
// after it. many_files.elf's files (gdb-multiarch names them in a folder of the
// build, where they are not) are written to a search path, all but one: each
// written one is found there, the one left out is not.
TEST_F(ProgramOpenBesideGui, TheFinderFindsTheProgramsFilesWhenAskedBeforeTheFilesWindowBuilds) {
    KELVO_REQUIRE_PEER(std::string(KELVO_MANY_FILES_ELF));
    const kelvo::test::ToolResult gdb =
        RunTool({KELVO_PEER_GDB, "-nx", "-batch", "-ex", "info sources", KELVO_MANY_FILES_ELF});
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    std::set<std::string> names;  // the generated files' names, "file0000.c" on
    const std::regex generated("file\\d{4}\\.c");
    for (const std::string& l : Lines(gdb.out)) {
        std::istringstream paths(l);
        for (std::string path; std::getline(paths, path, ',');) {
            const std::string name = path.substr(path.find_last_of('/') + 1);
            if (std::regex_match(name, generated)) names.insert(name);
        }
    }
    ASSERT_EQ(names.size(), size_t(KELVO_MANY_FILES));
    const std::string left = *names.begin();
    const kelvo::test::TempDir dir;
    for (const std::string& name : names)
        if (name != left) std::ofstream(dir.path() / name) << "int x;\n";
    ASSERT_EQ(RunAction(ID_PROJ_ADD_SEARCH_PATH, QString::fromStdString(dir.path().string())), 0);
    auto* files = dynamic_cast<CSourceFilesWindow*>(window->FindWindowByName(QStringLiteral("Source Files")));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_FILES_ELF)), 0);
    ASSERT_TRUE(files->ReadingAhead()) << "the open's end waited for the Source Files window's build";
    CFileFinder* finder = CFileFinder::Instance();
    int found = 0;
    for (const std::string& name : names)
        found += finder->IsResolvedSourcePath(QString::fromStdString((dir.path() / name).string()));
    EXPECT_EQ(found, int(names.size()) - 1);
    EXPECT_FALSE(finder->IsResolvedSourcePath(QString::fromStdString((dir.path() / left).string())));
    finder->Clear();
}

// Look-ups by name the moment the open returns, as a script's next statement
// makes them: a type, a global, a function, a static function and a symbol
// only the ELF symbol table names (newlib's code, built without debugging
// information), each against gdb-multiarch's value for the same expression.
// The open builds the ELF symbols' list and name index beside its other steps:
// a second open of the same file must find them again, never a half-built index.
TEST_F(ProgramOpenBesideGui, NamesAreFoundAsGdbFindsThemTheMomentTheOpenEnds) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_NM));
    // gdb's non-debugging text symbols: the first that nm lists once, as a
    // global function, is the ELF-only case.
    const kelvo::test::ToolResult listed =
        RunTool({KELVO_PEER_GDB, "-nx", "-batch", "-ex", "info functions", KELVO_MANY_UNITS_ELF});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, int> nmGlobalFunctions;
    const std::regex nmText("^[0-9a-f]+ T ([A-Za-z_]\\w*)$");
    for (const std::string& l : Lines(RunTool({KELVO_PEER_ARM_NM, KELVO_MANY_UNITS_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(l, m, nmText)) ++nmGlobalFunctions[m[1].str()];
    }
    std::string elfOnly;
    bool nonDebugging = false;
    const std::regex gdbSymbol("^0x[0-9a-f]+\\s+([A-Za-z_]\\w*)$");
    for (const std::string& l : Lines(listed.out)) {
        std::smatch m;
        if (l.rfind("Non-debugging", 0) == 0) nonDebugging = true;
        else if (nonDebugging && std::regex_match(l, m, gdbSymbol) && nmGlobalFunctions[m[1].str()] == 1) {
            elfOnly = m[1].str();
            break;
        }
    }
    ASSERT_FALSE(elfOnly.empty()) << "gdb lists no non-debugging function nm lists once";
    const std::vector<std::string> expressions = {"sizeof(struct ctx7)", "sizeof(union word11)", "sizeof(ctx42_t)",
                                                  "&g_ctx42",          "&g_pool150",          "&unit99_run",
                                                  "&step5",            "&" + elfOnly,         "&main"};
    std::vector<std::string> commands = {KELVO_PEER_GDB, "-nx", "-batch"};
    for (const std::string& e : expressions) commands.insert(commands.end(), {"-ex", "print/d (long long)(" + e + ")"});
    commands.push_back(KELVO_MANY_UNITS_ELF);
    const kelvo::test::ToolResult gdb = RunTool(commands);
    ASSERT_EQ(gdb.exitCode, 0) << gdb.err;
    std::vector<qint64> theirs;
    const std::regex printed("^\\$\\d+ = (-?\\d+)$");
    for (const std::string& l : Lines(gdb.out)) {
        std::smatch m;
        if (std::regex_match(l, m, printed)) theirs.push_back(std::stoll(m[1].str()));
    }
    ASSERT_EQ(theirs.size(), expressions.size()) << gdb.out << gdb.err;

    const int evaluate = FindActionIdByCommandName(QStringLiteral("Elf.GetExprValue"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(window->OpenProgramFile(QString::fromUtf8(KELVO_MANY_UNITS_ELF)), 0);
        for (size_t i = 0; i < expressions.size(); ++i) {
            const ActionOutcome ours = RunActionEx(evaluate, {QString::fromStdString(expressions[i])});
            EXPECT_TRUE(ours.ok) << expressions[i] << " (open " << round + 1 << ")";
            EXPECT_EQ(ours.value, theirs[i]) << expressions[i] << " (open " << round + 1 << ")";
        }
    }
}
