#pragma once
// The tests' calls program as a long trace: main's loop calling Mid (which
// calls Leaf twice), SysTick with its call to Leaf every 20 iterations,
// repeated to the length asked, newest first as the trace store holds it.
// The program must be open (ELF_TablesFile) with the analysis' code ranges.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "instinfo.h"
#include "trace_analysis.h"

namespace calls_program {

// A function's instructions, in address order.
inline std::vector<uint64_t> Insts(const char* name) {
    for (uint32_t r = 0; r < TRC_GetCodeRangeCount(); ++r) {
        const TRC_CODE_RANGE* range = TRC_GetCodeRange(r);
        const char* symbol = ELF_GetElfSymName(ELF_TablesFile, range->symbol);
        if (!symbol || std::string(symbol) != name) continue;
        std::vector<uint64_t> out(size_t(range->end - range->start));
        const int n = INSTINFO_ListInsts(range->start, range->end, uint32_t(out.size()), out.data());
        out.resize(n == 0 ? out.size() : 0);
        // The list ends where the walk ended: drop the unused tail.
        while (!out.empty() && out.back() == 0) out.pop_back();
        return out;
    }
    return {};
}

inline std::vector<uint64_t> ProgramTrace(uint64_t length) {
    const auto mid = Insts("Mid"), leaf = Insts("Leaf"), tick = Insts("SysTick_Handler"), main = Insts("main");
    std::vector<uint64_t> loop;
    auto add = [&](const std::vector<uint64_t>& v, size_t first, size_t last) {
        loop.insert(loop.end(), v.begin() + long(first), v.begin() + long(std::min(last, v.size())));
    };
    for (int i = 0; i < 20; ++i) {
        add(mid, 0, 3), add(leaf, 0, 3), add(mid, 3, 6), add(leaf, 0, 3), add(mid, 6, 8);
        add(main, 0, 2);
        if (i == 10) add(tick, 0, 7), add(leaf, 0, 3), add(tick, 7, 11);
        add(main, 2, 3);
    }
    std::vector<uint64_t> out;
    out.reserve(length);
    while (out.size() < length) out.insert(out.end(), loop.begin(), loop.end());
    out.resize(length);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace calls_program
