// The Type column of Local Data, Global Data and Watched Data over a program
// halted in a function on kelvo-sim, each row's text as gdb-multiarch's whatis
// names the same name (a second client of the server): qualifiers of a pointer
// after its star, typedef names kept, arrays of arrays through a typedef, function
// pointers, and a static local without its storage class.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "arm_binutils.h"
#include "core_plugin.h"
#include "cortex_m4_core_support.h"
#include "export_csv.h"
#include "gui_actions.h"
#include "model_view_window.h"
#include "native_plugin_gate.h"
#include "sim_session.h"

using namespace kelvo::test;

namespace {

const std::string kDeclared = KELVO_DECLARED_TYPES_ELF;

class DeclaredTypesOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        KELVO_REQUIRE_PEER(kDeclared);
        program_ = kDeclared;
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kDeclared)), 0);
        // Halted past Inspect's prologue, where its locals have their homes.
        const ToolResult line =
            RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kDeclared, "-ex", "info line Inspect"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <"))) << line.out;
        ASSERT_NO_FATAL_FAILURE(ContinueToBreakpoint(std::stoull(m[1].str(), nullptr, 16)));
        window_->resize(1280, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        Settle();
    }
    void TearDown() override {
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    static int Command(const char* name) { return FindActionIdByCommandName(QLatin1String(name)); }
    void Settle() {
        EXPECT_EQ(RunAction(Command("Window.WaitForUpdateComplete"), QString()), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    // The top-level rows of a window's export: name -> Type column.
    std::map<std::string, std::string> ExportedTypes(const char* window) {
        EXPECT_EQ(RunAction(Command("Window.Show"), QLatin1String(window)), 0);
        // Raised over the docks beside it: a window's rows are read while it shows.
        if (auto* shown = qobject_cast<CModelViewWindow*>(window_->FindWindowByName(QLatin1String(window)))) {
            shown->GetDock()->show();
            shown->GetDock()->raise();
        }
        Settle();
        std::string base = window;
        std::replace(base.begin(), base.end(), ' ', '_');
        if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots)
            window_->grab().save(QString::fromStdString(std::string(shots) + "/declared_types_" + base + ".png"));
        const std::string file = (dir_ / (base + ".csv")).string();
        EXPECT_EQ(RunAction(Command("Window.Export"), QLatin1String(window), QString::fromStdString(file)), 0);
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        const std::vector<std::string> header = CsvFields(line);
        const auto column = [&](const char* name) { return size_t(std::find(header.begin(), header.end(), name) - header.begin()); };
        const size_t typeColumn = column("Type");
        const size_t nameColumn = std::min(column("Name"), column("Expression"));
        EXPECT_LT(typeColumn, header.size()) << line;
        EXPECT_LT(nameColumn, header.size()) << line;
        std::map<std::string, std::string> types;
        int rows = 0;
        while (std::getline(in, line))
            if (const std::vector<std::string> f = CsvFields(line);
                f.size() > std::max(typeColumn, nameColumn) && f[0] == "0")
                types[f[nameColumn]] = f[typeColumn], ++rows;
        EXPECT_GT(rows, 0) << window << ": no rows";
        return types;
    }
    // gdb's whatis of each expression, in Inspect's frame.
    std::vector<std::string> GdbWhatis(const std::vector<std::string>& expressions) {
        std::vector<std::string> commands;
        for (const std::string& e : expressions) commands.insert(commands.end(), {"echo \\n<<type>> ", "whatis " + e});
        commands.insert(commands.end(), {"echo kelvo-done\\n", "disconnect"});
        const std::string out = GdbBatch(kDeclared, port_, commands, "kelvo-done");
        std::vector<std::string> types;
        static const std::regex type(R"(<<type>>\s*type = ([^\n]*))");
        for (std::sregex_iterator it(out.begin(), out.end(), type), end; it != end; ++it) types.push_back((*it)[1]);
        EXPECT_EQ(types.size(), expressions.size()) << out;
        return types;
    }
};

// Each form in each window that lists it: globals in Global Data, Inspect's
// locals (its static too) in Local Data, both kinds named in Watched Data.
// Before, "char * const" was shown as "const char *", typedef names as what they
// name, "static int" for the static local and a typedef'd array of arrays as
// "int [3][2]".
TEST_F(DeclaredTypesOnSim, EachWindowNamesEachDeclaredTypeAsGdbsWhatis) {
    const std::vector<std::string> globals = {
        "g_charConst", "g_constCharConst", "g_volatileConst", "g_constChar", "g_ptrToConstPtr", "g_point",
        "g_pointPtr",  "g_anon",           "g_u32",           "g_rows",      "g_grid",          "g_plain",
        "g_op",        "g_fn",             "g_charArrayPtr",  "g_cvU32",     "g_fileStatic",
    };
    const std::vector<std::string> locals = {
        "seed", "charConst", "constCharConst", "volatileConst", "point", "pointPtr", "u", "rows", "grid", "op", "calls",
    };
    std::vector<std::string> all = globals;
    all.insert(all.end(), locals.begin(), locals.end());
    const std::vector<std::string> gdb = GdbWhatis(all);
    ASSERT_EQ(gdb.size(), all.size());
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < all.size(); ++i) expected[all[i]] = gdb[i];

    ASSERT_EQ(RunAction(Command("Window.Show"), QStringLiteral("Watched Data 1")), 0);
    for (const std::string& e : all) ASSERT_EQ(RunAction(Command("Watch.Add"), QString::fromStdString(e)), 0);
    Settle();
    const std::map<std::string, std::string> watched = ExportedTypes("Watched Data 1");
    const std::map<std::string, std::string> local = ExportedTypes("Local Data");
    const std::map<std::string, std::string> global = ExportedTypes("Global Data");
    // Watched Data names a static local by its scope ("\"file.c\"::Inspect::calls").
    const auto shown = [](const std::map<std::string, std::string>& rows, const std::string& name) {
        for (const auto& [shownName, type] : rows)
            if (shownName == name || (shownName.size() > name.size() + 2 && shownName.ends_with("::" + name))) return type;
        return std::string("<no row>");
    };
    for (const std::string& name : all) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shown(watched, name), expected[name]) << "Watched Data";
    }
    for (const std::string& name : globals) EXPECT_EQ(shown(global, name), expected[name]) << "Global Data: " << name;
    for (const std::string& name : locals) EXPECT_EQ(shown(local, name), expected[name]) << "Local Data: " << name;
}

}  // namespace
