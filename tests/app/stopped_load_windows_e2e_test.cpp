// A load the user stops at its diagnostics, on the real Kelvo under an X server with
// a person's keys (xdotool): a project opens demofirm, its diagnostics answered
// Continue (Alt+C); then a second project, typed into the Console, opens another
// program, and its diagnostics are answered Edit Project File (Alt+E). Every window
// that lists the program's contents then lists the program that is open, against
// arm-none-eabi-nm and readelf of it: Functions (each function by name and address),
// Global Data, Source Files (the program's compilation units), Disassembly (its
// instructions' addresses lie in the program's code) and Code Profile (its functions);
// none keeps a row of demofirm.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "export_csv.h"
#include "guide_session_run.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

std::string ProjectOpening(const std::string& elf) {
    return "void OnProjectLoad (void) {\n  File.Open (\"" + elf + "\");\n}\n";
}

// An export's rows: each field by its column's title.
std::vector<std::map<std::string, std::string>> ReadExportedCsv(const std::string& path) {
    std::vector<std::map<std::string, std::string>> rows;
    const std::vector<std::string> lines = SplitLines(ReadFile(path));
    if (lines.empty()) return rows;
    const std::vector<std::string> titles = CsvFields(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string> fields = CsvFields(lines[i]);
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < titles.size() && c < fields.size(); ++c) row[titles[c]] = fields[c];
        rows.push_back(row);
    }
    return rows;
}

// nm's symbols of a kind (T/t functions, B/b/D/d data): address by name.
std::map<std::string, uint64_t> NmSymbols(const std::string& elf, const std::string& kinds) {
    std::map<std::string, uint64_t> out;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        char kind = 0;
        char name[512] = {};
        unsigned long long address = 0;
        if (std::sscanf(line.c_str(), "%llx %c %511s", &address, &kind, name) == 3 && kinds.find(kind) != std::string::npos)
            out[std::regex_replace(name, std::regex(R"(\.[0-9]+$)"), "")] = address & ~1ull;  // idle.0: idle
    }
    return out;
}

TEST(StoppedLoad, EveryWindowListsTheProgramTheStoppedLoadOpened) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    KELVO_REQUIRE_PEER(KELVO_RTOS_SYMBOLS_ELF);
    TempDir dir;
    WriteFile(dir / "before.hdebug", ProjectOpening(KELVO_DEMOFIRM_ELF));
    WriteFile(dir / "stopped.hdebug", ProjectOpening(KELVO_RTOS_SYMBOLS_ELF));
    const auto file = [&](const char* name) { return (dir / name).string(); };
    // Each window's export, again until it holds the text (its rows follow the open).
    const struct {
        const char* window;
        const char* csv;
        const char* holds;
    } kWindows[] = {
        {"Functions", "functions.csv", "main"},       {"Global Data", "globals.csv", "OS_Global"},
        {"Source Files", "sources.csv", "rtos_symbols.c"}, {"Disassembly", "disassembly.csv", "0000"},
        {"Code Profile", "profile.csv", "main"},
    };
    std::string steps = "box first 60 alt+c Project Load Diagnostics\nopen\n"
                        "typed File.Open(\"" + file("stopped.hdebug") + "\");\n"
                        "box stopped 60 alt+e Project Load Diagnostics\n";
    for (const auto& w : kWindows)
        steps += std::string("call Window.Show(\"") + w.window + "\");\nexport " + file(w.csv) + " " + w.holds + " " + w.window + "\n";
    steps += "exit\n";
    GuideSessionMode mode;
    mode.attended = true;
    const std::string out = RunGuideSession(dir.path(), "stopped", steps, {"-project", file("before.hdebug")}, mode);
    auto v = PrintedValues(out);
    ASSERT_EQ(v["first"], "shown") << out;
    ASSERT_EQ(v["first-closed"], "yes") << "Alt+C answered the first project's diagnostics\n" << out;
    ASSERT_EQ(v["stopped"], "shown") << out;
    ASSERT_EQ(v["stopped-closed"], "yes") << "Alt+E answered the second project's diagnostics\n" << out;

    const auto functions = NmSymbols(KELVO_RTOS_SYMBOLS_ELF, "TtWw");
    const auto data = NmSymbols(KELVO_RTOS_SYMBOLS_ELF, "BbDdCcRr");
    const auto demofirm = NmSymbols(KELVO_DEMOFIRM_ELF, "TtWw");
    const auto demofirmData = NmSymbols(KELVO_DEMOFIRM_ELF, "BbDdCcRr");
    // The name a row gives, without a function's parameters.
    const auto bare = [](std::string name) { return name.substr(0, name.find('(')); };
    std::map<std::string, int> counted;
    for (const auto& w : kWindows) {
        SCOPED_TRACE(w.window);
        const auto rows = ReadExportedCsv(file(w.csv));
        EXPECT_FALSE(rows.empty()) << "no rows exported";
        for (const auto& row : rows) {
            const std::string name = bare(row.count("Name") ? row.at("Name") : row.count("Function") ? row.at("Function") : "");
            if (std::string(w.window) == "Functions" || std::string(w.window) == "Code Profile") {
                if (name.empty() || name[0] == '[' || name == "Total") continue;  // the profile's own rows
                EXPECT_TRUE(functions.count(name)) << name << ": no function of the open program";
                if (std::string(w.window) == "Functions")
                    EXPECT_EQ(std::stoull(row.at("Address"), nullptr, 16), functions.count(name) ? functions.at(name) : 0)
                        << name;
            } else if (std::string(w.window) == "Global Data") {
                // (A constant the compiler keeps no copy of has no symbol.)
                EXPECT_FALSE(demofirmData.count(name) && !data.count(name)) << "demofirm's " << name << " is still listed";
            } else if (std::string(w.window) == "Source Files") {
                EXPECT_EQ(row.at("File").find("demofirm"), std::string::npos) << row.at("File");
            } else {
                const std::string address = row.count("Address") ? row.at("Address") : "";
                if (address.empty()) continue;
                const uint64_t a = std::stoull(address, nullptr, 16);
                EXPECT_LT(a, 0x08000000u) << "an address of demofirm's flash: " << address;
            }
            ++counted[w.window];
        }
        EXPECT_GT(counted[w.window], 0) << "no row of the open program";
    }
    // The program's own globals are listed.
    std::set<std::string> globals;
    for (const auto& row : ReadExportedCsv(file("globals.csv"))) globals.insert(row.at("Name"));
    for (const char* name : {"OS_Global", "pxCurrentTCB", "z_tls_current"})
        EXPECT_TRUE(globals.count(name) && data.count(name)) << name << " is not listed";
    // demofirm's functions are gone from the Functions window.
    for (const auto& row : ReadExportedCsv(file("functions.csv"))) {
        const std::string name = bare(row.at("Name"));
        if (demofirm.count(name) && !functions.count(name)) ADD_FAILURE() << "demofirm's " << name << " is still listed";
    }
    for (const auto& [window, n] : counted) std::printf("%-13s %d rows of the open program\n", window.c_str(), n);
}

}  // namespace
}  // namespace kelvo::test
