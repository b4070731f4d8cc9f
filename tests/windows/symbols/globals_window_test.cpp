// The Global Data window's list on a program whose globals are described in
// several ways (initialised, constant, static in a function, arrays, structures)
// against gdb-multiarch's `info variables`, and which globals a text mentions.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "elfw_open.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "globals_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "symbol.h"

using namespace kelvo::test;

namespace {

class GlobalsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(GLOBALS_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QStringLiteral(GLOBALS_ELF)), 0);
    }
    void TearDown() override { ELFW_Close(); }
};

// gdb's debugging variables of file scope: "19:\tunsigned int NumPrimes;" lines
// under "File ...:" (static locals of functions are not globals).
std::set<std::string> GdbGlobals() {
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("file ") + GLOBALS_ELF, "-ex", "info variables"});
    std::set<std::string> names;
    std::regex line("^\\d+:\\s+.*?[\\s*&]+(\\w+)(\\[[^\\]]*\\])*;$");
    std::regex pointerToFunction("^\\d+:\\s+.*\\(\\*(\\w+)\\)\\(.*\\);$");
    bool debugging = true;
    for (const std::string& l : SplitLines(gdb.out)) {
        if (l.rfind("Non-debugging symbols", 0) == 0) debugging = false;
        std::smatch m;
        if (debugging && (std::regex_search(l, m, pointerToFunction) || std::regex_search(l, m, line))) names.insert(m[1].str());
    }
    return names;
}

TEST_F(GlobalsWindowTest, OneRowPerGlobalAsGdbListsThem) {
    const SymbolList list = CGlobalsWindow::GetGlobalSymbols();
    std::set<std::string> ours;
    std::multiset<std::string> rows;
    for (const auto& s : list) {
        ours.insert(s->GetName().toStdString());
        rows.insert(s->GetName().toStdString());
    }
    const std::set<std::string> gdb = GdbGlobals();
    ASSERT_FALSE(gdb.empty());
    for (const std::string& name : gdb) EXPECT_TRUE(ours.count(name)) << name << " is missing";
    for (const std::string& name : ours) EXPECT_TRUE(gdb.count(name)) << name << " is not a global for gdb";
    for (const std::string& name : ours) EXPECT_EQ(rows.count(name), 1u) << name << " listed twice";
}

TEST_F(GlobalsWindowTest, GlobalsMentionedAsWholeWords) {
    const SymbolList list = CGlobalsWindow::GetGlobalSymbols();
    ASSERT_GE(list.size(), 2u);
    const QString a = list[0]->GetName(), b = list[1]->GetName();
    struct Case {
        QString text;
        QStringList want;
    } const kCases[] = {
        {a + QStringLiteral(" = 1;"), {a}},
        {QStringLiteral("x") + a + QStringLiteral(" = 1;"), {}},          // inside a longer name
        {a + QStringLiteral("_2 + ") + b + QStringLiteral("[3]"), {b}},
        {QStringLiteral("/* ") + a + QStringLiteral(" */ ") + b, {a, b}},  // text, not C: a comment counts
        {QString(), {}},
    };
    for (const Case& c : kCases) {
        QStringList got;
        for (ELF_SYM_HANDLE h : CGlobalsWindow::GetGlobalsUsedInText(c.text)) got << ELFW_GetSymName(h);
        QStringList want = c.want;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.text.toStdString();
    }
}

}  // namespace
