#pragma once
// Expressions read by the real Kelvo through its automation port and by
// gdb-multiarch on a twin kelvo-sim at the same halt (cast_values_client.py),
// on the sweep's programs of any core, and the number a shown value starts with.
#include <optional>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

/// The core a program runs on: Kelvo's device, the twin kelvo-sim's options and
/// gdb's commands after its load (";" between).
struct ExpressionCore {
    std::string device = "Cortex-M3";
    std::string sim = "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000";
    std::string gdbStart = "set $sp = *(unsigned int *)0";
};

/// Kelvo's and gdb's reading of each expression at the first halt at `location`
/// of the sweep's program `program` (client options first: "--watch" adds the
/// Watched Data road, "--conditions" takes the expressions as conditions).
inline ExpressionReads ReadExpressionsAt(const std::string& program, const std::string& location,
                                         const std::vector<std::string>& exprs,
                                         const std::vector<std::string>& options = {},
                                         const ExpressionCore& core = {}) {
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + program + ".elf";
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::vector<std::string> args{XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_CAST_VALUES_CLIENT,
                                  "--gdb-start", core.gdbStart};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& a : {std::string(KELVO_BINARY), std::string(KELVO_SIM_PATH), std::string(KELVO_PEER_GDB),
                                dir.path().string(), elf, core.device, core.sim, location})
        args.push_back(a);
    args.insert(args.end(), exprs.begin(), exprs.end());
    const ToolResult run = RunTool(args);
    return ParseExpressionReads(run.out + run.err);
}

/// The number a Watched Data value or gdb's print starts with: a character's
/// code before its glyph, a pointer's address, true and false as 1 and 0.
inline std::optional<long double> LeadingNumber(std::string text) {
    if (text.rfind("(", 0) == 0 && text.find(')') != std::string::npos) text = text.substr(text.find(')') + 1);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.rfind("true", 0) == 0) return 1;
    if (text.rfind("false", 0) == 0) return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const bool hex = text.rfind("0x", 0) == 0;
    const long double v = hex ? (long double)std::strtoull(begin, &end, 16)
                          : text.rfind("-", 0) == 0 ? (long double)std::strtoll(begin, &end, 10)
                          : text.find_first_of(".eEn") < text.find(' ') ? std::strtold(begin, &end)
                                                                         : (long double)std::strtoull(begin, &end, 10);
    if (end == begin) return std::nullopt;
    return v;
}

}  // namespace kelvo::test
