// kelvo-sim's hottest functions lie together at the start of its code in the order of
// simserver/server/hot_code.order, as binutils' nm reads them from the linked program:
// a list that names functions the build no longer has, or a link that lost the order,
// leaves the handlers scattered again without any result changing.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

struct Symbol {
    unsigned long long address = 0;
    unsigned long long size = 0;
};

std::map<std::string, Symbol> CodeSymbols(const std::string& program) {
    const ToolResult nm = RunTool({KELVO_HOST_NM, "--defined-only", "--print-size", program});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    std::map<std::string, Symbol> out;
    for (const std::string& line : SplitLines(nm.out)) {
        std::istringstream in(line);
        std::string address, size, type, name;
        if (!(in >> address >> size >> type >> name)) continue;
        if (type != "t" && type != "T" && type != "W" && type != "w") continue;
        out[name] = {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
    }
    return out;
}

std::vector<std::string> ListedNames() {
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(ReadFile(KELVO_HOT_CODE_ORDER)))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

}  // namespace

TEST(HotCodeOrder, TheListedFunctionsLieTogetherInTheirOrder) {
    KELVO_REQUIRE_PEER(KELVO_HOST_NM);
    const std::vector<std::string> listed = ListedNames();
    ASSERT_GT(listed.size(), 50u);
    const std::map<std::string, Symbol> symbols = CodeSymbols(KELVO_SIM_PATH);

    std::vector<std::pair<std::string, Symbol>> found;
    std::string missing;
    for (const std::string& name : listed) {
        const auto it = symbols.find(name);
        if (it != symbols.end()) {
            found.emplace_back(name, it->second);
        } else if (missing.size() < 2000) {
            missing += "\n  " + name;
        }
    }
    // A few names may go with a change of the handlers; many gone means the list is stale.
    EXPECT_GE(found.size() * 10, listed.size() * 9)
        << found.size() << " of " << listed.size()
        << " listed functions are in kelvo-sim: write the list again (tools/order_hot_code.py); missing:"
        << missing;
    ASSERT_FALSE(found.empty());

    unsigned long long sizes = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        sizes += found[i].second.size;
        if (i > 0) {
            ASSERT_LT(found[i - 1].second.address, found[i].second.address)
                << found[i].first << " lies before " << found[i - 1].first << ", listed before it";
        }
    }
    // Together: nothing but alignment padding between them.
    const unsigned long long span = found.back().second.address + found.back().second.size - found.front().second.address;
    EXPECT_LE(span, sizes + 64 * found.size()) << "the listed functions take " << sizes << " bytes over " << span;
}
