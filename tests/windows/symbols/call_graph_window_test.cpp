// The Call Graph window on a program with a known call structure (direct
// calls, a call through a table, mutual recursion, a chain deeper than the
// analysis follows), cross-built with gcc's own call graph beside it:
//   - each function's callee rows are gcc's -fcallgraph-info edges in call
//     order (grouped, "__indirect_call" being the "<fp-call>" row), Stack Local
//     is -fstack-usage's figure, the call sites are objdump's bl instructions;
//   - Stack Total and the path of greatest stack use agree with a longest-path
//     walk over the .ci/.su files where nothing below is cut;
//   - recursion, pointer-call and depth-limit rows, grouping by root functions,
//     Group Callees, the path to a named function, expanded rows kept across a
//     rebuild.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "call_graph_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elf_call_graph.h"
#include "elf_symbols.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "sysvar.h"
#include "tree_view.h"

using namespace kelvo::test;

namespace {

using Model = CCallGraphDataModel;

struct Gcc {
    std::map<std::string, int> stack;                       // .su, static frames
    std::map<std::string, std::vector<std::string>> calls;  // .ci edges in order
};

Gcc ReadGcc() {
    Gcc g;
    static const std::regex su(R"(^.*:(\w+)\t(\d+)\tstatic$)");
    static const std::regex edge(R"re(^edge: \{ sourcename: "(\w+)" targetname: "(\w+)")re");
    for (const auto& entry : std::filesystem::directory_iterator(CALLS_ARM_OBJS)) {
        const std::string ext = entry.path().extension().string();
        std::ifstream in(entry.path());
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (ext == ".su" && std::regex_match(text, m, su)) g.stack[m[1].str()] = std::stoi(m[2].str());
            if (ext == ".ci" && std::regex_search(text, m, edge)) g.calls[m[1].str()].push_back(m[2].str());
        }
    }
    return g;
}

// Greatest stack below a function over gcc's graph (self-calls make no edge);
// false when a chain below holds a pointer call, a recursion or more than 30 levels.
bool LongestPath(const Gcc& g, const std::string& f, int level, std::set<std::string>& onPath, int* total) {
    if (level > 30 || onPath.count(f) || !g.stack.count(f)) return false;
    onPath.insert(f);
    int below = 0;
    bool ok = true;
    if (auto it = g.calls.find(f); it != g.calls.end())
        for (const std::string& callee : it->second) {
            if (callee == f) continue;
            int t = 0;
            if (callee == "__indirect_call" || !LongestPath(g, callee, level + 1, onPath, &t)) {
                ok = false;
                break;
            }
            below = std::max(below, t);
        }
    onPath.erase(f);
    *total = g.stack.at(f) + below;
    return ok;
}

// objdump's direct calls: caller name -> (callee name, site) in order.
std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> ObjdumpCalls() {
    std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> out;
    static const std::regex header(R"(^[0-9a-f]+ <([^>]+)>:$)");
    static const std::regex call(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\tblx?\t(.*)$)");
    static const std::regex direct(R"(^[0-9a-f]+ <([^>+]+)>$)");
    std::string function;
    for (const std::string& text : SplitLines(RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", CALLS_ARM_ELF}).out)) {
        std::smatch m;
        if (std::regex_match(text, m, header)) {
            function = m[1].str();
            continue;
        }
        if (!std::regex_match(text, m, call)) continue;
        const uint64_t site = std::stoull(m[1].str(), nullptr, 16);
        const std::string ops = m[2].str();
        std::smatch d;
        if (std::regex_match(ops, d, direct)) {
            if (d[1].str() != function) out[function].push_back({d[1].str(), site});
        } else if (ops.find('<') == std::string::npos) {
            out[function].push_back({"<fp-call>", site});
        }
    }
    return out;
}

class CallGraphWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_GCC));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJDUMP));
        ASSERT_TRUE(*CALLS_ARM_ELF) << "fixture not built";
        NativePlugin_AddTrustedFolder(QFileInfo(QStringLiteral(CORESUPPORT_ARM)).absolutePath().toStdString().c_str());
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;  // Cortex-M4
        std::strncpy(record.pluginPath, CORESUPPORT_ARM, sizeof record.pluginPath - 1);
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        CORE_RegisterWithProgramFile();
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QStringLiteral(CALLS_ARM_ELF)), 0);
        window_ = CCallGraphWindow::GetInstance();
        model_ = window_->Model();
        SetRootsOnly(false);
    }
    void TearDown() override {
        g_CallGraphGroupCallees = 1;
        SetRootsOnly(true);
        ELF_FreeCallGraph();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
    }
    void SetRootsOnly(bool on) {
        SYSVAR_SetValue(&SYSVAR_Table[PREF_CG_GROUP_BY_ROOT_FUNCS], on ? 1 : 0, false);
        window_->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, on ? 1 : 0);
        window_->Init();
    }
    static std::string Text(const QModelIndex& index, int column, int role = Qt::DisplayRole) {
        return index.siblingAtColumn(column).data(role).toString().toStdString();
    }
    QModelIndex Top(const std::string& name) const {
        for (int r = 0; r < model_->rowCount(); ++r)
            if (Text(model_->index(r, 0), 0) == name) return model_->index(r, 0);
        return QModelIndex();
    }
    QModelIndex Child(const QModelIndex& parent, const std::string& name) const {
        for (int r = 0; r < model_->rowCount(parent); ++r)
            if (Text(model_->index(r, 0, parent), 0) == name) return model_->index(r, 0, parent);
        return QModelIndex();
    }
    std::vector<std::string> ChildNames(const QModelIndex& parent) const {
        std::vector<std::string> names;
        for (int r = 0; r < model_->rowCount(parent); ++r) names.push_back(Text(model_->index(r, 0, parent), 0));
        return names;
    }
    std::vector<std::string> Names(const QList<int>& rows) const {
        std::vector<std::string> names;
        for (int row : rows) {
            const uint32_t symbol = ELF_CallRows().at(size_t(row)).symbol;
            names.push_back(std::string(ELF_GetElfSymName(ELFW_File, symbol)));
        }
        return names;
    }

    CCallGraphWindow* window_ = nullptr;
    Model* model_ = nullptr;
};

TEST_F(CallGraphWindow, CalleesStackAndCallSitesMatchGccAndObjdump) {
    const Gcc gcc = ReadGcc();
    const auto objdump = ObjdumpCalls();
    ASSERT_GT(gcc.stack.size(), 40u) << "-fstack-usage output in " << CALLS_ARM_OBJS;
    size_t compared = 0;
    for (const auto& [name, own] : gcc.stack) {
        const QModelIndex top = Top(name);
        ASSERT_TRUE(top.isValid()) << name << " has no top-level row";
        EXPECT_EQ(Text(top, Model::kColStackLocal), std::to_string(own)) << name;
        // Grouped callees: gcc's edges in order, each callee once.
        std::vector<std::string> want;
        if (auto it = gcc.calls.find(name); it != gcc.calls.end())
            for (const std::string& callee : it->second) {
                const std::string row = callee == "__indirect_call" ? "<fp-call>" : callee;
                if (callee != name && std::find(want.begin(), want.end(), row) == want.end()) want.push_back(row);
            }
        EXPECT_EQ(ChildNames(top), want) << name;
        // Each child's call sites are objdump's calls to it, "0x"-prefixed in the export text.
        const auto calls = objdump.count(name) ? objdump.at(name) : std::vector<std::pair<std::string, uint64_t>>{};
        for (int r = 0; r < model_->rowCount(top); ++r) {
            const QModelIndex child = model_->index(r, 0, top);
            std::vector<std::string> sites;
            for (const auto& [callee, site] : calls)
                if (callee == Text(child, 0)) sites.push_back(QStringLiteral("0x%1").arg(site, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")).toStdString());
            std::string joined;
            for (const std::string& s : sites) joined += (joined.empty() ? "" : ", ") + s;
            EXPECT_EQ(Text(child, Model::kColCallSitePc, ROLE_EXPORT_TEXT), joined) << name << " -> " << Text(child, 0);
            EXPECT_FALSE(Text(child, Model::kColCalledFrom).empty()) << "a call site with line information";
        }
        compared++;
    }
    EXPECT_GT(compared, 40u);
    // twice calls leaf_plain twice: one row with both sites; without grouping two rows.
    const QModelIndex twice = Top("twice");
    EXPECT_EQ(ChildNames(twice), std::vector<std::string>{"leaf_plain"});
    EXPECT_NE(Text(model_->index(0, 0, twice), Model::kColCallSitePc).find(", "), std::string::npos);
    g_CallGraphGroupCallees = 0;
    window_->Init();
    EXPECT_EQ(ChildNames(Top("twice")), (std::vector<std::string>{"leaf_plain", "leaf_plain"}));
}

TEST_F(CallGraphWindow, StackTotalAndMaxPathFollowTheLongestPath) {
    const Gcc gcc = ReadGcc();
    size_t exact = 0;
    for (const auto& [name, own] : gcc.stack) {
        std::set<std::string> onPath;
        int want = 0;
        if (!LongestPath(gcc, name, 0, onPath, &want)) continue;
        const QModelIndex top = Top(name);
        ASSERT_TRUE(top.isValid()) << name;
        const std::string total = Text(top, Model::kColStackTotal);
        const int value = top.siblingAtColumn(Model::kColStackTotal).data(ROLE_RAW_VALUE).toInt();
        // A total computed first below another function's longer chain was cut
        // at the depth limit there: a lower bound, marked so.
        const bool lowerBound = total.back() == '+';
        EXPECT_EQ(top.siblingAtColumn(Model::kColStackTotal).data(ROLE_TOTAL_PARTIAL).toBool(), lowerBound) << name;
        if (lowerBound) {
            EXPECT_LT(value, want) << name;
            EXPECT_EQ(total, std::to_string(value) + "+") << name;
            continue;
        }
        EXPECT_EQ(total, std::to_string(want)) << name;
        EXPECT_EQ(value, want) << name;
        // The path of greatest stack use from this row adds up to the same figure.
        const QList<int> path = CCallGraphWindow::GetMaxStackPath(top);
        ASSERT_FALSE(path.isEmpty()) << name;
        int sum = 0;
        for (const std::string& f : Names(path)) sum += gcc.stack.at(f);
        EXPECT_EQ(sum, want) << name;
        if (model_->rowCount(top) == 0) {
            EXPECT_EQ(Text(top, Model::kColStackTotal), Text(top, Model::kColStackLocal)) << "a leaf: " << name;
            EXPECT_EQ(Text(top, Model::kColCodeTotal), Text(top, Model::kColCodeLocal)) << "a leaf: " << name;
        }
        exact++;
    }
    EXPECT_GT(exact, 8u);

    // The path from a child row starts at its top-level row; the window expands and selects its end.
    const QModelIndex mixed = Top("mixed");
    const QModelIndex twice = Child(mixed, "twice");
    ASSERT_TRUE(twice.isValid());
    const QList<int> path = CCallGraphWindow::GetMaxStackPath(twice);
    EXPECT_EQ(Names(path), (std::vector<std::string>{"mixed", "twice", "leaf_plain"}));
    window_->ExpandPath(path, true);
    const QModelIndex current = window_->ToSourceIndex(window_->GetView()->currentIndex());
    EXPECT_EQ(Text(current, 0), "leaf_plain");
    EXPECT_EQ(Text(current.parent(), 0), "twice");
}

TEST_F(CallGraphWindow, RecursionPointerCallsAndDepthLimitRows) {
    // is_even -> is_odd -> is_even: a recursion leaf under is_odd.
    const QModelIndex even = Top("is_even");
    const QModelIndex odd = Child(even, "is_odd");
    ASSERT_TRUE(odd.isValid());
    window_->ExpandPath({int(model_->NodeOf(even)->GraphRowNumber()), int(model_->NodeOf(odd)->GraphRowNumber())}, false);
    ASSERT_EQ(model_->rowCount(odd), 1);
    const QModelIndex again = model_->index(0, 0, odd);
    EXPECT_EQ(Text(again, 0), "is_even <recursion>");
    for (int column : {Model::kColStackTotal, Model::kColStackLocal, Model::kColCodeTotal})
        EXPECT_EQ(Text(again, column), "N/A") << column;
    EXPECT_FALSE(model_->hasChildren(again));
    EXPECT_TRUE(Text(even, Model::kColDepth).ends_with(" + R")) << Text(even, Model::kColDepth);
    EXPECT_EQ(Text(even, Model::kColStackTotal).back(), '+');

    // The call through the table.
    const QModelIndex via = Top("via_pointer");
    EXPECT_EQ(ChildNames(via), std::vector<std::string>{"<fp-call>"});
    EXPECT_TRUE(Text(via, Model::kColDepth).ends_with(" + FP")) << Text(via, Model::kColDepth);
    const QModelIndex fp = model_->index(0, 0, via);
    EXPECT_EQ(Text(fp, Model::kColStackLocal), "0");
    EXPECT_FALSE(model_->hasChildren(fp));

    // chain0: 33 calls deep, cut at 30 levels.
    const QModelIndex chain0 = Top("chain0");
    EXPECT_EQ(Text(chain0, Model::kColStackTotal).back(), '+');
    EXPECT_EQ(Text(chain0, Model::kColCodeTotal).back(), '+');
    const std::string depth = Text(chain0, Model::kColDepth);
    EXPECT_EQ(depth.substr(depth.size() - 4), " + ?");
}

TEST_F(CallGraphWindow, RootFunctionsPathsAndExpansionAcrossRebuilds) {
    // Grouped by root functions: only functions nothing calls (objdump's view).
    std::set<std::string> called;
    const auto objdump = ObjdumpCalls();
    for (const auto& [caller, calls] : objdump)
        for (const auto& call : calls) called.insert(call.first);
    const size_t all = size_t(model_->rowCount());
    SetRootsOnly(true);
    ASSERT_GT(model_->rowCount(), 0);
    EXPECT_LT(size_t(model_->rowCount()), all);
    for (int r = 0; r < model_->rowCount(); ++r) EXPECT_FALSE(called.count(Text(model_->index(r, 0), 0))) << Text(model_->index(r, 0), 0);
    EXPECT_TRUE(Top("_start").isValid());
    EXPECT_FALSE(Top("main").isValid());

    // The path to a named function: from the root through main down the chain.
    const QList<int> toChain5 = CCallGraphWindow::GetPathToFunc(QStringLiteral("chain5"));
    EXPECT_EQ(Names(toChain5), (std::vector<std::string>{"_start", "main", "chain0", "chain1", "chain2", "chain3",
                                                        "chain4", "chain5"}));
    EXPECT_TRUE(CCallGraphWindow::GetPathToFunc(QStringLiteral("no_such_function")).isEmpty());
    EXPECT_TRUE(CCallGraphWindow::GetPathToFunc(QStringLiteral("sink")).isEmpty()) << "a variable lies in no function";
    EXPECT_EQ(Names(CCallGraphWindow::GetPathToFunc(QStringLiteral("_start"))), std::vector<std::string>{"_start"});

    // Show.CallGraph's entry: expanded down to chain5, selected.
    window_->SelectFunction(QStringLiteral("chain5"));
    CTreeView* view = window_->GetView();
    QModelIndex current = window_->ToSourceIndex(view->currentIndex());
    EXPECT_EQ(Text(current, 0), "chain5");
    EXPECT_TRUE(view->isExpanded(window_->ToViewIndex(current.parent())));

    // A rebuild (Group Callees toggled, the instruction cache changed) keeps the expanded rows.
    window_->BackupState();
    ASSERT_GE(g_CallGraphExpandedPaths.size(), 7);
    EXPECT_EQ(Names(g_CallGraphExpandedPaths.last()), std::vector<std::string>{"_start"}) << "children first";
    window_->Init();
    EXPECT_FALSE(view->isExpanded(window_->ToViewIndex(Top("_start"))));
    window_->RestoreState(0);
    QModelIndex at = Top("_start");
    for (const char* name : {"main", "chain0", "chain1", "chain2", "chain3", "chain4"}) {
        EXPECT_TRUE(view->isExpanded(window_->ToViewIndex(at))) << name;
        at = Child(at, name);
        ASSERT_TRUE(at.isValid()) << name;
    }
}

// The grouping preference and Group Callees rebuild only a shown window; a
// hidden one keeps its rows until its next build.
TEST_F(CallGraphWindow, HiddenWindowRebuildsAtItsNextBuild) {
    ASSERT_FALSE(window_->IsVisible());
    const int all = model_->rowCount();
    SYSVAR_SetValue(&SYSVAR_Table[PREF_CG_GROUP_BY_ROOT_FUNCS], 1, false);
    window_->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
    EXPECT_EQ(g_CallGraphGroupByRootFuncs, 1);
    EXPECT_EQ(model_->rowCount(), all) << "not rebuilt while hidden";
    window_->Init();
    EXPECT_LT(model_->rowCount(), all);

    const QModelIndex twice = Top("twice");
    EXPECT_FALSE(twice.isValid()) << "called by mixed: no root";
    window_->FormAction(2)->setChecked(false);
    window_->OnActionGroupCalleesTriggered();
    EXPECT_EQ(g_CallGraphGroupCallees, 0);
    window_->Init();
    const QList<int> path = CCallGraphWindow::GetPathToFunc(QStringLiteral("twice"));
    window_->ExpandPath(path, true);
    const QModelIndex current = window_->ToSourceIndex(window_->GetView()->currentIndex());
    EXPECT_EQ(Text(current, 0), "twice");
    EXPECT_EQ(ChildNames(current), (std::vector<std::string>{"leaf_plain", "leaf_plain"}));
}

TEST_F(CallGraphWindow, WithoutProgramTheWindowIsEmpty) {
    ASSERT_FALSE(window_->IsEmpty());
    ELFW_Close();
    window_->Init();
    EXPECT_TRUE(window_->IsEmpty());
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_EQ(window_->GetEmptyWindowText(2), QStringLiteral("no symbols"));
    EXPECT_TRUE(CCallGraphWindow::GetPathToFunc(QStringLiteral("main")).isEmpty());
}

}  // namespace
