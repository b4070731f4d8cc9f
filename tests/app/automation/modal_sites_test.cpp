// Every modal box or dialog in debugger/ is listed in modal_sites.tsv with the
// reason it cannot stop a run that has nobody to answer it. A new exec(),
// QMessageBox, QFileDialog, QInputDialog, QColorDialog or QFontDialog call
// fails here until it is routed through the unattended gate (or shown to be
// reached only by the user's own click) and listed; a listed "gate" site whose
// function no longer checks the gate fails too, and so does a stale row.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Site {
    std::string how;   // gate, box or user
    std::string why;
    std::string body;  // the function's text up to the call
};
using Key = std::pair<std::string, std::string>;  // path, function

const std::regex kModalCall(
    R"((\.|->)exec\(\)|(^|[^A-Za-z_0-9.>:])exec\(\)|(\.|->)Exec\(|QMessageBox::(question|warning|critical|information|about)|)"
    R"(QFileDialog::get|QInputDialog::get|QColorDialog::getColor|QFontDialog::getFont)");
const std::regex kGateCheck(R"(ModalBlocked|RefusedWithoutUser|DialogBlocked|IsScriptedCommand|IsUnattended|FileChoiceBlocked)");
const std::regex kStringLiteral(R"("(\\.|[^"\\])*")");

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '~'; }

// The function a line at the left margin starts ("Type Class::Name(..."), empty when none.
std::string FunctionStartedBy(const std::string& line) {
    if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_') ||
        line.rfind("namespace", 0) == 0)
        return {};
    const size_t paren = line.find('(');
    if (paren == std::string::npos || line.find(';') < paren) return {};
    size_t start = paren;
    while (start > 0 && IsNameChar(line[start - 1])) --start;
    return line.substr(start, paren - start);
}

// Only lines with one of these words can open a box (the regular expression is slow).
bool MayOpenBox(const std::string& line) {
    for (const char* word : {"exec(", "Exec(", "QMessageBox::", "Dialog::get"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code of a line without its comment and with its string texts emptied.
std::string CodeOf(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) return {};
    std::string code = std::regex_replace(line, kStringLiteral, "\"\"");
    const size_t comment = code.find("//");
    return comment == std::string::npos ? code : code.substr(0, comment);
}

std::map<Key, Site> FoundSites(const fs::path& root) {
    std::map<Key, Site> found;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root / "debugger"))
        if (e.path().extension() == ".cpp" && e.path().filename() != "crash_helper_main.cpp") files.push_back(e.path());
    for (const fs::path& file : files) {
        const std::vector<std::string> lines = Lines(file);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!MayOpenBox(lines[i]) || !std::regex_search(CodeOf(lines[i]), kModalCall)) continue;
            size_t head = i;
            while (head > 0 && FunctionStartedBy(lines[head]).empty()) --head;
            const std::string function = FunctionStartedBy(lines[head]);
            std::string body;
            for (size_t k = head; k <= i; ++k) body += lines[k] + "\n";
            const std::string path = fs::relative(file, root).generic_string();
            Site& site = found[{path, function}];
            site.body += body;
            if (site.how.empty() || site.how == "user")
                site.how = std::regex_search(body, kGateCheck)                          ? "gate"
                           : std::regex_search(CodeOf(lines[i]), std::regex(R"((\.|->)Exec\()")) ? "box"
                                                                                      : "user";
        }
    }
    return found;
}

std::map<Key, Site> ListedSites(const fs::path& table) {
    std::map<Key, Site> listed;
    for (const std::string& line : Lines(table)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream in(line);
        for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
        EXPECT_EQ(cols.size(), 4u) << line;
        if (cols.size() != 4) continue;
        listed[{cols[0], cols[1]}] = Site{cols[2], cols[3], {}};
    }
    return listed;
}

TEST(ModalSites, EveryModalBoxIsListedWithHowTheGateKeepsItShut) {
    const fs::path root = KELVO_SOURCE_DIR;
    const std::map<Key, Site> found = FoundSites(root);
    const std::map<Key, Site> listed = ListedSites(root / "tests/app/automation/modal_sites.tsv");
    ASSERT_GT(found.size(), 40u) << "the scan found too few sites to be the real tree";
    for (const auto& [key, site] : found) {
        const auto row = listed.find(key);
        if (row == listed.end()) {
            ADD_FAILURE() << key.first << " " << key.second
                          << " opens a modal box that modal_sites.tsv does not list: route it through "
                             "Unattended::ModalBlocked and list it";
            continue;
        }
        const Site& want = row->second;
        if (want.how == "gate")
            EXPECT_EQ(site.how, "gate") << key.first << " " << key.second << " no longer checks the unattended gate";
        else if (want.how == "box")
            EXPECT_NE(site.how, "user") << key.first << " " << key.second << " no longer runs a gated box";
        else
            EXPECT_TRUE(want.how == "user" && want.why != "-" && !want.why.empty())
                << key.first << " " << key.second << ": a user-only site says why";
    }
    for (const auto& [key, site] : listed)
        EXPECT_TRUE(found.count(key)) << key.first << " " << key.second << " is listed but opens no box any more";
}

}  // namespace
