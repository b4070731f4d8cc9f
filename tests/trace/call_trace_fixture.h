#pragma once
// Shared by the tests of the trace analysis: the core-support plug-in and a
// program loaded as the application loads them, the program's functions and
// instructions from binutils, and the call items of the analysis as texts
// "name@relative level[start,end)".

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "trace_analysis.h"

namespace call_trace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

struct Func {
    std::string name;
    uint64_t start = 0, size = 0;
    std::vector<uint64_t> insts;  ///< objdump's instruction addresses, data left out
};

/// nm -S's code symbols with a size, with objdump's instructions inside each.
inline std::map<std::string, Func> Functions(const char* elf) {
    std::map<std::string, Func> out;
    static const std::regex row(R"(^([0-9a-f]+) ([0-9a-f]+) [tTwW] (\S+)$)");
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, "-S", "-n", elf}).out)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const uint64_t size = std::stoull(m[2].str(), nullptr, 16);
        if (size) out[m[3].str()] = {m[3].str(), std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1}, size, {}};
    }
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", elf}, true)) {
        if (l.data) continue;
        for (auto& [name, f] : out)
            if (l.addr >= f.start && l.addr < f.start + f.size) f.insts.push_back(l.addr);
    }
    return out;
}

/// The plug-in of a Cortex-M4 and the program, as the application opens them.
class Loaded {
public:
    void Open(const char* elf) {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
        ASSERT_NE(ELF_TablesFile, nullptr);
        opened_ = true;
    }
    void Close() {
        TRC_AnalysisFree();
        if (!opened_) return;
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
        opened_ = false;
    }

private:
    bool opened_ = false;
};

/// The function name of a code range.
inline std::string RangeName(uint32_t range, const std::map<std::string, Func>& funcs) {
    const TRC_CODE_RANGE* r = TRC_GetCodeRange(range);
    if (!r) return "-";
    for (const auto& [name, f] : funcs)
        if (f.start == r->start) return name;
    return "?";
}

/// Every call item, levels relative to the lowest, by level and time.
inline std::vector<std::string> Items(const std::map<std::string, Func>& funcs) {
    std::vector<std::string> out;
    const TRC_ANALYSIS_STATS& st = TRC_GetAnalysisStats();
    for (uint32_t rel = 0; st.lowestLevel + rel < TRC_LEVEL_COUNT; ++rel) {
        TRC_CALL_ITEM_ABS item{};
        for (uint64_t i = 0; TRC_GetCallItemAbs(rel, i, &item) == 0; ++i)
            out.push_back(RangeName(item.range, funcs) + "@" + std::to_string(item.level) + "[" +
                          std::to_string(item.start) + "," + std::to_string(item.end) + ")");
    }
    return out;
}

}  // namespace call_trace
