#pragma once
// demofirm's source lines by a marker text, and the addresses gdb-multiarch
// gives "break demofirm.c:N" (shared by the breakpoint tests).
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {

inline int LineOf(const std::string& marker) {
    std::ifstream in(DEMOFIRM_SOURCE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(marker) != std::string::npos) return n;
    return 0;
}

inline std::set<uint64_t> GdbBreakAddrs(const std::string& elf, int line) {
    const ToolResult gdb = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex",
                                    "break demofirm.c:" + std::to_string(line), "-ex", "info breakpoints"});
    std::set<uint64_t> addrs;
    static const std::regex row(R"((?:^|\s)(0x[0-9a-fA-F]+)\s+in\s)");
    for (const std::string& l : SplitLines(gdb.out)) {
        std::smatch m;
        if (std::regex_search(l, m, row)) addrs.insert(std::stoull(m[1].str(), nullptr, 16));
    }
    return addrs;
}

}  // namespace kelvo::test
