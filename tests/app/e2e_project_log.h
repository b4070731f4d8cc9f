#pragma once
// What the end-to-end tests read back: values a project script wrote to Kelvo's log.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace kelvo::test {

inline std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

/// The value the script logged after `label` ("Kelvo-e2e <label>=0x...": the log
/// starts a message with a capital), all ones when absent.
inline uint64_t Logged(const std::string& log, const std::string& label) {
    const std::regex pattern("[Kk]elvo-e2e " + label + "=(0x[0-9A-Fa-f]+)");
    std::smatch m;
    return std::regex_search(log, m, pattern) ? std::strtoull(m[1].str().c_str(), nullptr, 16) : ~0ull;
}

}  // namespace kelvo::test
