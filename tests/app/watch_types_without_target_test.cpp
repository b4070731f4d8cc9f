// Watched Data before a session (demofirm opened, no target): an expression's type
// and size come from the program file, as gdb-multiarch's ptype and print sizeof
// give them on the ELF alone; no value is shown where none can be read, and no
// error is logged. A computed watch such as "NumPrimes + 1" showed no type and Size 0.
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "elfw_open.h"
#include "export_csv.h"
#include "gui_actions.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "window.h"

namespace {

using namespace kelvo::test;

class WatchTypesWithoutTarget : public MainWindowTest {
protected:
    void TearDown() override {
        ELFW_Close();
        MainWindowTest::TearDown();
    }
    static int Id(const char* command) { return FindActionIdByCommandName(QLatin1String(command)); }
};

TEST_F(WatchTypesWithoutTarget, TypesAndSizesOfExpressionsAreTheProgramFilesAsGdbsPtype) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
    // Each with gdb's answer on the file alone: a value of .bss is none, an address is one.
    struct Case {
        const char* expression;
        bool valueless;
    };
    const Case cases[] = {
        {"NumPrimes", true},         {"NumPrimes + 1", true},    {"NumPrimes * 2.0", true},
        {"NumPrimes == 3", true},    {"-NumPrimes", true},       {"(short)NumPrimes", true},
        {"NumPrimes << 2", true},    {"aIsPrime[2] + 1", true},  {"&aIsPrime[1]", false},
        {"!NumPrimes", true},        {"~aIsPrime[0]", true},     {"NumPrimes ? 1 : 2.5f", true},
        {"(long long)aIsPrime[3] % 3", true},
    };
    std::vector<const char*> expressions;
    for (const Case& c : cases) expressions.push_back(c.expression);
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    for (const char* e : expressions) ASSERT_EQ(RunAction(Id("Watch.Add"), QLatin1String(e)), 0);
    EXPECT_EQ(RunAction(Id("Window.WaitForUpdateComplete"), QString()), 0);
    TempDir dir;
    const std::string file = (dir.path() / "watch.csv").string();
    ASSERT_EQ(RunAction(Id("Window.Export"), QStringLiteral("Watched Data 1"), QString::fromStdString(file)), 0);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = CsvFields(line);
    const auto column = [&](const char* name) { return size_t(std::find(header.begin(), header.end(), name) - header.begin()); };
    const size_t typeColumn = column("Type"), sizeColumn = column("Size"), valueColumn = column("Value");
    ASSERT_LT(typeColumn, header.size()) << line;
    ASSERT_LT(sizeColumn, header.size()) << line;
    ASSERT_LT(valueColumn, header.size()) << line;
    struct Shown {
        std::string type, size, value;
    };
    std::vector<Shown> shown;
    while (std::getline(in, line))
        if (const std::vector<std::string> f = CsvFields(line); f.size() > typeColumn && f[0] == "0")
            shown.push_back({f[typeColumn], f[sizeColumn], f[valueColumn]});

    // gdb on the program file alone: no process, so no value, but every type.
    std::vector<std::string> args = {"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", KELVO_DEMOFIRM_ELF};
    for (const char* e : expressions)
        for (const std::string& c : {std::string("echo \\n<<type>> "), std::string("ptype ") + e, std::string("echo \\n<<size>> "),
                                     std::string("print sizeof(") + e + ")"})
            args.insert(args.end(), {"-ex", c});
    const ToolResult gdb = RunTool(args);
    const std::string out = gdb.out + gdb.err;
    std::vector<std::string> types, sizes;
    static const std::regex type(R"(<<type>>\s*type = ([^\n]*))"), size(R"(<<size>>\s*\$\d+ = (\d+))");
    for (std::sregex_iterator it(out.begin(), out.end(), type), end; it != end; ++it) types.push_back((*it)[1]);
    for (std::sregex_iterator it(out.begin(), out.end(), size), end; it != end; ++it) sizes.push_back((*it)[1]);
    ASSERT_EQ(types.size(), expressions.size()) << out;
    ASSERT_EQ(sizes.size(), expressions.size()) << out;
    ASSERT_EQ(shown.size(), expressions.size());
    for (size_t i = 0; i < expressions.size(); ++i) {
        SCOPED_TRACE(expressions[i]);
        EXPECT_EQ(shown[i].type, types[i]);
        EXPECT_EQ(shown[i].size, sizes[i]);
        if (cases[i].valueless) EXPECT_EQ(shown[i].value, "") << "no value without a target";
    }
}

}  // namespace
