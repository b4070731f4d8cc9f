#pragma once
// gcc's own figures for a build with -fstack-usage and -fcallgraph-info=su: the
// .su and .ci files beside the objects, read as the call-graph tests' reference.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

struct GccGraph {
    std::map<std::string, int32_t> stack;                   // -fstack-usage, static frames
    std::map<std::string, std::vector<std::string>> calls;  // -fcallgraph-info edges in order, "__indirect_call" included
};

inline GccGraph ReadGccGraph(const std::string& objs) {
    GccGraph g;
    static const std::regex su(R"(^.*:(\w+)\t(\d+)\tstatic$)");
    static const std::regex edge(R"re(^edge: \{ sourcename: "(\w+)" targetname: "(\w+)")re");
    for (const auto& entry : std::filesystem::directory_iterator(objs)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".su" && ext != ".ci") continue;
        std::ifstream in(entry.path());
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (ext == ".su" && std::regex_match(text, m, su)) g.stack[m[1].str()] = std::stoi(m[2].str());
            if (ext == ".ci" && std::regex_search(text, m, edge)) g.calls[m[1].str()].push_back(m[2].str());
        }
    }
    return g;
}

// Worst stack below a function by gcc's graph, when every chain below it ends in
// a function without calls within 30 levels: own + the largest callee total.
// Self-calls do not count (the analysis makes no edge for them).
inline bool GccTotal(const GccGraph& g, const std::string& f, int level, std::set<std::string>& path, int32_t* total) {
    if (level > 30 || path.count(f) || !g.stack.count(f)) return false;
    path.insert(f);
    int32_t below = 0;
    bool ok = true;
    if (auto it = g.calls.find(f); it != g.calls.end())
        for (const std::string& callee : it->second) {
            if (callee == f) continue;
            int32_t t = 0;
            if (callee == "__indirect_call" || !GccTotal(g, callee, level + 1, path, &t)) {
                ok = false;
                break;
            }
            below = std::max(below, t);
        }
    path.erase(f);
    *total = g.stack.at(f) + below;
    return ok;
}
