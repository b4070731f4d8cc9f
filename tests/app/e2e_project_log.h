#pragma once
// What the end-to-end tests read back: values a project script wrote to Kelvo's
// log, and the demofirm symbols binutils place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {

inline std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

/// The address nm gives a symbol of the ELF file (without the Thumb bit), all
/// ones when absent.
inline uint64_t NmAddress(const std::string& elf, const std::string& symbol) {
    const ToolResult r = RunTool({KELVO_PEER_ARM_NM, elf});
    for (const std::string& line : SplitLines(r.out))
        if (line.size() > 11 && line.substr(11) == symbol) return std::strtoull(line.c_str(), nullptr, 16) & ~1ull;
    return ~0ull;
}

/// The value the script logged after `label` ("Kelvo-e2e <label>=0x...": the log
/// starts a message with a capital), all ones when absent.
inline uint64_t Logged(const std::string& log, const std::string& label) {
    const std::regex pattern("[Kk]elvo-e2e " + label + "=(0x[0-9A-Fa-f]+)");
    std::smatch m;
    return std::regex_search(log, m, pattern) ? std::strtoull(m[1].str().c_str(), nullptr, 16) : ~0ull;
}

}  // namespace kelvo::test
