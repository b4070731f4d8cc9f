#pragma once
// The CSV lines of Kelvo's window exports, as the end-to-end tests read them.
#include <string>
#include <vector>

namespace kelvo::test {

/// The fields of one CSV line of Kelvo's exports (quotes removed, "" kept as ").
inline std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

}  // namespace kelvo::test
