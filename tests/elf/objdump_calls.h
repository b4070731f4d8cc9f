#pragma once
// objdump -d's call instructions of a program, read as the call-graph tests'
// reference: every call instruction with where it goes, and per function the
// calls that name a callee (another function's first address) or go through a
// register, in address order.

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

struct ObjdumpCall {
    uint64_t site;
    int64_t callee;  // callee's start address; -1 through a register
    bool operator==(const ObjdumpCall&) const = default;
};

struct ObjdumpFunction {
    std::string name;
    uint64_t start = 0;
    std::vector<ObjdumpCall> calls;
};

struct ObjdumpCalls {
    std::map<uint64_t, ObjdumpFunction> functions;  // by start address
    std::map<uint64_t, int64_t> instructions;       // every call's site: its destination, -1 through a register
};

inline ObjdumpCalls ReadObjdumpCalls(const std::string& objdump, const std::string& elf, bool arm) {
    std::vector<std::string> argv = {objdump, "-d", elf};
    if (!arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
    const kelvo::test::ToolResult r = kelvo::test::RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    static const std::regex header(R"(^([0-9a-f]+) <([^>]+)>:$)");
    // "    8006:\tf000 f83b \tbl\t8080 <mixed>", "   1016e:\t9782 \tc.jalr\ta5"
    static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)");
    static const std::regex destination(R"(^(?:ra,)?([0-9a-f]+) <([^>]+)>$)");
    ObjdumpCalls out;
    ObjdumpFunction* f = nullptr;
    for (const std::string& text : kelvo::test::SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_match(text, m, header)) {
            const uint64_t start = std::stoull(m[1].str(), nullptr, 16);
            f = &out.functions[start];
            f->name = m[2].str();
            f->start = start;
            continue;
        }
        if (!f || !std::regex_match(text, m, line)) continue;
        const std::string mnemonic = m[2].str(), ops = m[3].str();
        const bool call = arm ? (mnemonic == "bl" || mnemonic == "blx")
                              : (mnemonic == "c.jal" || mnemonic == "c.jalr" ||
                                 ((mnemonic == "jal" || mnemonic == "jalr") && ops.starts_with("ra,")));
        if (!call) continue;
        const uint64_t site = std::stoull(m[1].str(), nullptr, 16);
        std::smatch d;
        if (std::regex_match(ops, d, destination)) {
            const uint64_t target = std::stoull(d[1].str(), nullptr, 16);
            out.instructions[site] = int64_t(target);
            // "bl 80e0 <count_down+0x14>": a call into a function's middle names no callee.
            if (target != f->start && d[2].str().find('+') == std::string::npos)
                f->calls.push_back({site, int64_t(target)});
        } else if (ops.find('<') == std::string::npos) {
            out.instructions[site] = -1;
            f->calls.push_back({site, -1});
        }
    }
    return out;
}
